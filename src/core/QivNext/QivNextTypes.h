#pragma once

// What the cloud directory tells about an account's modules and about how to reach one of them.
#include <QList>
#include <QString>

struct TConnectionInfo
{
    QString AccountNumber;
    QString Icc;
};

struct TDevice
{
    QString Id;
    bool IsBlocked = false;
    bool IsSuspended = false;
    QString SerialNumber;
    QString FirmwareVersion;
    QString DeviceType;
    QList<TConnectionInfo> ConnectionInfos;

    // The distinct account numbers or ICC numbers of the connection infos joined with ",";
    // a value already contained in the text built so far is skipped.
    QString AccountNumbers() const;
    QString Iccs() const;
};

// Where and as whom the program reaches one module: the central server's or the receiver's
// endpoint and the program's own identifier there.
struct TQivNextConnectionParameters
{
    QString Host;
    int Port = 0;
    QString KonfexIdentifier;
};

namespace QivNextIdentifiers {
// The cloud's device identifier of a module reached through the central server (group code and
// module identifier, three hexadecimal digits each) or through the receiver (its MAC, with or
// without ":").
QString CentralServerDevice(const QString &_Group, const QString &_Identifier);
QString ReceiverDevice(const QString &_Mac);
} // namespace QivNextIdentifiers
