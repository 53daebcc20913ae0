#pragma once

// What the main window hands through the connection manager to a connector's Open: where
// the module is and who is asking. The USB transport ignores it; each network transport
// reads the fields its protocol needs.
#include <QString>
#include <QtGlobal>

struct TConnectorConfig
{
    QString ServerAddress;
    quint32 ServerPort = 0;
    quint32 OwnIdentifier = 0;
    quint32 ModuleIdentifier = 0;
    QString PartnerIdentifier;
    QString GroupIdentifier;
    QString OwnMacAddress;
    QString ModuleMacAddress;
    QString SimIdentifier;
    QString ModuleIpAddress;
};
