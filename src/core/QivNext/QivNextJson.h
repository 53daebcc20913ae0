#pragma once

// The cloud directory's JSON bodies: the requests the program sends and the reading of the
// answers. A reader never throws: an answer that is not a JSON object, or a member the program
// relies on that is missing or of the wrong kind, gives an error text naming the member.
#include "QivNext/QivNextTypes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace QivNextJson {

QByteArray AuthenticationRequest(const QString &_Company, const QString &_User, const QString &_Password);
QByteArray ClientRequest(const QString &_SessionId);
// The device list is always asked for in full: the hash is a single blank.
QByteArray GetDeviceListRequest(const QString &_SessionId);
QByteArray GetKonfexIdentifierRequest(const QString &_SessionId, const QString &_DeviceId);

// A body as it may be written to the log: the password and the session replaced by "***".
QString Masked(const QByteArray &_Body);

// The members every answer carries.
struct TResponse
{
    bool Successful = false;
    // Empty when the answer names no error (a JSON null included).
    QString ErrorMessage;
};

struct TAuthenticationResponse : TResponse
{
    QString SessionId;
};

struct TGetDeviceListResponse : TResponse
{
    QString Hash;
    QList<TDevice> Devices;
};

struct TGetKonfexIdentifierResponse : TResponse
{
    QString KonfexId;
    QString ServerHostName;
    int ServerPort = 0;
};

// Each returns false with _Error naming the first bad member ("devices[2].id"). A successful
// answer must carry what the task goes on with; an unsuccessful one only its flag.
bool Read(const QByteArray &_Body, TResponse &_Response, QString &_Error);
bool Read(const QByteArray &_Body, TAuthenticationResponse &_Response, QString &_Error);
bool Read(const QByteArray &_Body, TGetDeviceListResponse &_Response, QString &_Error);
bool Read(const QByteArray &_Body, TGetKonfexIdentifierResponse &_Response, QString &_Error);

} // namespace QivNextJson
