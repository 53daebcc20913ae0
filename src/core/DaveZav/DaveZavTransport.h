#pragma once

// The cloud relay transport's entry in the transport registry. The module is the SIM
// identifier of DAVEZAV_IDENTIFIER; the relay's endpoint comes from the registry's server
// record named by DAVEZAV_SERVER, or from a fixed endpoint (the command line's address, the
// tests, the demo), which makes DAVEZAV_SERVER unnecessary.
#include "Connection/TransportRegistry.h"
#include "DaveZav/DaveZavClient.h"

#include <functional>

struct TDaveZavTransportOptions
{
    TTCPClientOptions Client;
    // The endpoint of a registry server record by its UID; false when there is none the
    // cloud relay mode can use.
    std::function<bool(const QString &_ServerUid, QString &_Address, quint16 &_Port)> ServerLookup;
    // A fixed endpoint (address not empty): the registry is not asked.
    QString ServerAddress;
    quint16 ServerPort = 0;
};

TTransportDescriptor DaveZavTransport(TDaveZavTransportOptions _Options = {});
