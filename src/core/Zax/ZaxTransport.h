#pragma once

// The central server transport's entry in the transport registry. The module identifier is the
// hexadecimal number of ZAX_GROUP_IDENTIFIER followed by ZAX_IDENTIFIER; the program's own is
// the group followed by "FFE", or, with ZAX_MULTIKONFEX = 1, "11" followed by a random 001-FFF
// so that several programs can work side by side. The server's endpoint comes from the
// registry's server record named by ZAX_SERVER, or from a fixed endpoint (the command line's
// address, the tests, the demo), which makes ZAX_SERVER unnecessary.
#include "Connection/TransportRegistry.h"
#include "Zax/ZaxClient.h"

#include <functional>

struct TZaxTransportOptions
{
    TZaxClientOptions Client;
    // The endpoint of a registry server record by its UID; false when there is none the
    // central server mode can use.
    std::function<bool(const QString &_ServerUid, QString &_Address, quint16 &_Port)> ServerLookup;
    // A fixed endpoint (address not empty): the registry is not asked.
    QString ServerAddress;
    quint16 ServerPort = 0;
    // A fixed own identifier (one a cloud directory gave); 0: from the settings.
    quint32 OwnIdentifier = 0;
};

TTransportDescriptor ZaxTransport(TZaxTransportOptions _Options = {});

namespace ZaxParameters {
// The identifiers from the settings' texts; false when they are not hexadecimal or do not fit
// in 24 bits.
bool ModuleIdentifier(const QString &_Group, const QString &_Identifier, quint32 &_Result);
bool OwnIdentifier(const QString &_Group, bool _MultiKonfex, quint32 &_Result);
// "HOST" or "HOST:PORT"; the port stays as it is when none is given. False for a bad port.
bool SplitEndpoint(const QString &_Text, QString &_Host, quint16 &_Port);
} // namespace ZaxParameters
