/*
 * Builds the compact JSON request bodies for the cloud directory and reads its answers into the
 * response structs. Every Read first calls ReadCommon, which parses the body into one object and
 * takes the success flag and the error message. The typed overloads then read their own members
 * from that same object with a TObjectReader. All readers of one call write into a single error
 * string, and only the first failure is kept, so reading may go on while the message stays as it
 * was. Masked reuses the parser to overwrite secret members before a body is logged.
 */
#include "QivNextJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

QByteArray Body(const QJsonObject &_Object)
{
    // Compact form has no spaces or line breaks, so a body sent or logged is a single line.
    return QJsonDocument(_Object).toJson(QJsonDocument::Compact);
}

// Reads the members of one JSON object; the first bad member is remembered with its path.
class TObjectReader
{
public:
    // _Error is held by reference, so the readers of nested objects and their parent all write
    // into one message; _Path is put before every member name in it.
    TObjectReader(const QJsonObject &_Object, QString _Path, QString &_Error)
        : m_Object(_Object)
        , m_Path(std::move(_Path))
        , m_Error(_Error)
    { }

    // False once any reader sharing the error string has failed, not only this one.
    bool Ok() const { return m_Error.isEmpty(); }

    // A scalar as text: a string as it is, a number or a flag as JSON writes it, null or a
    // missing member as empty (an error when _Required).
    QString Text(const char *_Name, bool _Required = false)
    {
        const QJsonValue value = m_Object.value(QLatin1String(_Name));
        switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            // Sixteen significant digits keep whole numbers whole: 8080 gives "8080" and 1.5 gives
            // "1.5", with no trailing ".0".
            return QString::number(value.toDouble(), 'g', 16);
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Null:
        // A JSON null counts as missing, just as an absent member does.
        case QJsonValue::Undefined:
            if (_Required)
                Fail(_Name, QStringLiteral("missing"));
            return QString();
        // An array or an object where a scalar is expected.
        default:
            Fail(_Name, QStringLiteral("not a text"));
            return QString();
        }
    }

    // True only for JSON true or the text "true".
    bool Flag(const char *_Name, bool _Required = false)
    {
        const QJsonValue value = m_Object.value(QLatin1String(_Name));
        if (value.isUndefined() && _Required)
            Fail(_Name, QStringLiteral("missing"));
        // A number, false, null, another text or a missing member that is not required all give
        // false; a member of the wrong kind is never an error here.
        return value.toBool() || value.toString() == QLatin1String("true");
    }

    int Port(const char *_Name)
    {
        bool ok = false;
        // Text with _Required reports a missing member, and Ok() then keeps that message rather
        // than adding this one. The number 443 and the text " 443 " both give 443; 0, 70000 or
        // "abc" fail. The value comes back even on failure, so callers go by Ok().
        const int port = Text(_Name, true).trimmed().toInt(&ok);
        if (Ok() && (!ok || port <= 0 || port > 65535))
            Fail(_Name, QStringLiteral("not a port number"));
        return port;
    }

    // An array of objects; a missing member is an empty array unless _Required.
    QJsonArray Objects(const char *_Name, bool _Required = false)
    {
        const QJsonValue value = m_Object.value(QLatin1String(_Name));
        // A null array is treated like a missing one.
        if (value.isUndefined() || value.isNull()) {
            if (_Required)
                Fail(_Name, QStringLiteral("missing"));
            return {};
        }
        if (!value.isArray()) {
            Fail(_Name, QStringLiteral("not an array"));
            return {};
        }
        const QJsonArray array = value.toArray();
        // Every element is checked before the array is returned, so callers may call toObject on
        // each without a test; the first non-object fails with its index, as "devices[3]".
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!array.at(i).isObject()) {
                Fail(QStringLiteral("%1[%2]").arg(QLatin1String(_Name)).arg(i),
                    QStringLiteral("not an object"));
                return {};
            }
        }
        return array;
    }

    // Nested readers take this as their path: the path "devices[2]" and the name "id" give
    // "devices[2].id"; at the top level the name stands alone.
    QString PathOf(const QString &_Name) const { return m_Path.isEmpty() ? _Name : m_Path + u'.' + _Name; }

private:
    void Fail(const QString &_Name, const QString &_Why)
    {
        // Only the first failure is written; later ones are dropped.
        if (m_Error.isEmpty())
            m_Error = PathOf(_Name) + QStringLiteral(": ") + _Why;
    }
    void Fail(const char *_Name, const QString &_Why) { Fail(QLatin1String(_Name), _Why); }

    QJsonObject m_Object;
    QString m_Path;
    QString &m_Error;
};

bool ParseObject(const QByteArray &_Body, QJsonObject &_Object, QString &_Error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(_Body, &parseError);
    // Valid JSON that is an array or a scalar fails too, since every answer must be an object.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        _Error = QStringLiteral("the answer is not a JSON object");
        return false;
    }
    _Object = document.object();
    return true;
}

bool ReadCommon(
    const QByteArray &_Body, QJsonObject &_Object, QivNextJson::TResponse &_Response, QString &_Error)
{
    // Cleared first because readers only write into an empty string; a message left from an
    // earlier call would hide every new failure.
    _Error.clear();
    if (!ParseObject(_Body, _Object, _Error))
        return false;
    TObjectReader reader(_Object, QString(), _Error);
    // The flag is required, so an answer without "successful" fails whatever else it carries.
    _Response.Successful = reader.Flag("successful", true);
    _Response.ErrorMessage = reader.Text("errorMessage");
    // The text "null" is treated like a JSON null, so ErrorMessage stays empty.
    if (_Response.ErrorMessage == QLatin1String("null"))
        _Response.ErrorMessage.clear();
    return reader.Ok();
}

TDevice ReadDevice(const QJsonObject &_Object, const QString &_Path, QString &_Error)
{
    // _Path is "devices[i]", so a failure here reads as "devices[2].id".
    TObjectReader reader(_Object, _Path, _Error);
    TDevice device;
    device.Id = reader.Text("id", true);
    device.IsBlocked = reader.Flag("isBlocked");
    device.IsSuspended = reader.Flag("isSuspended");
    device.SerialNumber = reader.Text("serialNumber");
    device.FirmwareVersion = reader.Text("firmwareVersion");
    // Every "v" or "V" is removed, not only a leading one: "v1.2" gives "1.2".
    device.FirmwareVersion.remove(QLatin1Char('v'), Qt::CaseInsensitive);
    if (device.FirmwareVersion == QLatin1String("null"))
        device.FirmwareVersion.clear();
    device.DeviceType = reader.Text("deviceType");
    const QJsonArray infos = reader.Objects("connectionInfos");
    // The loop stops at the first failure; the device is still returned, partly filled, and the
    // caller decides by the shared error.
    for (qsizetype i = 0; i < infos.size() && reader.Ok(); ++i) {
        // Its path nests under the device's path, giving "devices[2].connectionInfos[0].icc";
        // Objects has already made sure each element is an object.
        TObjectReader info(
            infos.at(i).toObject(), reader.PathOf(QStringLiteral("connectionInfos[%1]").arg(i)), _Error);
        device.ConnectionInfos.append({ info.Text("accountNumber"), info.Text("icc") });
    }
    return device;
}

// The test is a substring search on the text built so far, so a value found inside an earlier one
// is skipped: "A1", "", "A1", "B2" give "A1,B2", and "123" after "41234" is dropped.
QString JoinDistinct(const QList<TConnectionInfo> &_Infos, QString TConnectionInfo::*_Member)
{
    QString result;
    for (const TConnectionInfo &info : _Infos) {
        const QString &value = info.*_Member;
        if (value.isEmpty() || result.contains(value))
            continue;
        if (!result.isEmpty())
            result += u',';
        result += value;
    }
    return result;
}

} // namespace

QString TDevice::AccountNumbers() const
{
    return JoinDistinct(ConnectionInfos, &TConnectionInfo::AccountNumber);
}

QString TDevice::Iccs() const
{
    return JoinDistinct(ConnectionInfos, &TConnectionInfo::Icc);
}

QString QivNextIdentifiers::CentralServerDevice(const QString &_Group, const QString &_Identifier)
{
    // The trimmed parts are joined with no separator: group " 1A2" and identifier "0F3 " give
    // "010000001A20F3".
    return QStringLiteral("01000000") + _Group.trimmed() + _Identifier.trimmed();
}

QString QivNextIdentifiers::ReceiverDevice(const QString &_Mac)
{
    // Only ":" is removed: "00:1A:2B:3C:4D:5E" gives "02001A2B3C4D5E", while dashes would stay.
    return QStringLiteral("02") + QString(_Mac.trimmed()).remove(u':');
}

namespace QivNextJson {

QByteArray AuthenticationRequest(const QString &_Company, const QString &_User, const QString &_Password)
{
    return Body({ { QStringLiteral("companyName"), _Company }, { QStringLiteral("userName"), _User },
        { QStringLiteral("password"), _Password } });
}

QByteArray ClientRequest(const QString &_SessionId)
{
    return Body({ { QStringLiteral("sessionId"), _SessionId } });
}

QByteArray GetDeviceListRequest(const QString &_SessionId)
{
    return Body(
        { { QStringLiteral("sessionId"), _SessionId }, { QStringLiteral("hash"), QStringLiteral(" ") } });
}

QByteArray GetKonfexIdentifierRequest(const QString &_SessionId, const QString &_DeviceId)
{
    return Body({ { QStringLiteral("sessionId"), _SessionId }, { QStringLiteral("deviceId"), _DeviceId } });
}

// A body that does not parse is shown only by its size, so none of its bytes reach the log.
// Members are replaced only where present, and the result is the re-serialised compact object, not
// the bytes as received.
QString Masked(const QByteArray &_Body)
{
    QJsonObject object;
    QString error;
    if (!ParseObject(_Body, object, error))
        return QStringLiteral("(%1 bytes)").arg(_Body.size());
    for (const char *secret : { "password", "sessionId" }) {
        if (object.contains(QLatin1String(secret)))
            object.insert(QLatin1String(secret), QStringLiteral("***"));
    }
    return QString::fromUtf8(Body(object));
}

bool Read(const QByteArray &_Body, TResponse &_Response, QString &_Error)
{
    QJsonObject object;
    return ReadCommon(_Body, object, _Response, _Error);
}

bool Read(const QByteArray &_Body, TAuthenticationResponse &_Response, QString &_Error)
{
    QJsonObject object;
    if (!ReadCommon(_Body, object, _Response, _Error))
        return false;
    TObjectReader reader(object, QString(), _Error);
    // The session is required only in a successful answer.
    _Response.SessionId = reader.Text("sessionId", _Response.Successful);
    return reader.Ok();
}

bool Read(const QByteArray &_Body, TGetDeviceListResponse &_Response, QString &_Error)
{
    QJsonObject object;
    if (!ReadCommon(_Body, object, _Response, _Error))
        return false;
    TObjectReader reader(object, QString(), _Error);
    _Response.Hash = reader.Text("hash");
    // The device list is required only when the answer is successful; otherwise a missing list is
    // empty.
    const QJsonArray devices = reader.Objects("devices", _Response.Successful);
    // ReadDevice writes into the same _Error, so the loop stops after the first bad device.
    for (qsizetype i = 0; i < devices.size() && reader.Ok(); ++i)
        _Response.Devices.append(
            ReadDevice(devices.at(i).toObject(), QStringLiteral("devices[%1]").arg(i), _Error));
    return reader.Ok();
}

bool Read(const QByteArray &_Body, TGetKonfexIdentifierResponse &_Response, QString &_Error)
{
    QJsonObject object;
    if (!ReadCommon(_Body, object, _Response, _Error))
        return false;
    // An unsuccessful answer need not carry the endpoint, so reading ends here as a success.
    if (!_Response.Successful)
        return true;
    TObjectReader reader(object, QString(), _Error);
    _Response.KonfexId = reader.Text("konfexId", true);
    _Response.ServerHostName = reader.Text("serverHostName", true);
    // Read after both texts: if either was missing, Port keeps that message instead of its own.
    _Response.ServerPort = reader.Port("serverPort");
    return reader.Ok();
}

} // namespace QivNextJson
