#pragma once

// What the slots need from the owner of the link (the connection manager): the connector in
// use, the mode it was made for, and whether a disconnect is under way. The slots only read
// these; they never open, close or replace the connector.
#include <QtGlobal>

#include <memory>

class TConnector;

// How the program reaches the module.
enum TConnectionMode : quint8 {
    cmNone = 0,
    cmUSB = 1, // the module's own USB port
    cmZax = 2, // the central server
    cmNivoMon = 3, // a monitoring receiver
    cmDaveZav = 4, // the cloud relay
    cmUDP = 5, // direct IP
};

class TConnectionContext
{
public:
    virtual ~TConnectionContext() = default;

    // The current connector, or null while there is none. A connector that is replaced gets a
    // new object with a new Identifier, which is how the slots notice the change.
    virtual std::shared_ptr<TConnector> Connector() const = 0;
    virtual TConnectionMode ConnectionMode() const = 0;
    // A disconnect was asked for and has not completed yet.
    virtual bool IsDisconnecting() const = 0;
};
