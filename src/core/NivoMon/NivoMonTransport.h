#pragma once

// The monitoring receiver transport's entry in the transport registry. The module is named by
// NIVOMON_IDENTIFIER (its hardware address), the partner identifier is "0000", and the own
// hardware address and group are left to the client (the computer's adapter address). The
// receiver's endpoint comes from the registry's server record named by NIVOMON_SERVER, or from
// a fixed endpoint (the command line's address, the tests, the demo), which makes
// NIVOMON_SERVER unnecessary.
#include "Connection/TransportRegistry.h"
#include "NivoMon/NivoMonClient.h"

#include <functional>

struct TNivoMonTransportOptions
{
    TNivoMonClientOptions Client;
    // The endpoint of a registry server record by its UID; false when there is none this mode
    // can use.
    std::function<bool(const QString &_ServerUid, QString &_Address, quint16 &_Port)> ServerLookup;
    // A fixed endpoint (address not empty): the registry is not asked.
    QString ServerAddress;
    quint16 ServerPort = 0;
};

TTransportDescriptor NivoMonTransport(TNivoMonTransportOptions _Options = {});
