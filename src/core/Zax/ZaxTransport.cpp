/*
 * Builds the central server mode's registry entry. The entry's BuildConfig turns the settings into
 * the module identifier, the program's own identifier and the server endpoint, and its
 * CreateConnector makes a TZaxConnector with the client options. The ZaxParameters helpers parse
 * the hexadecimal identifiers and HOST:PORT texts.
 */
#include "ZaxTransport.h"

#include "Common/LogType.h"
#include "Zax/ZaxConnector.h"

#include <QRandomGenerator>

namespace {

bool Hex24(const QString &_Text, quint32 &_Result)
{
    bool ok = false;
    // The text is parsed as hexadecimal after trimming, and any value above 24 bits is refused.
    const uint value = _Text.trimmed().toUInt(&ok, 16);
    if (!ok || value > 0xFFFFFF)
        return false;
    _Result = value;
    return true;
}

} // namespace

bool ZaxParameters::ModuleIdentifier(const QString &_Group, const QString &_Identifier, quint32 &_Result)
{
    // Both texts must be non-empty after trimming, and they are joined before parsing: "12A" and
    // "B3C" give 0x12AB3C.
    return !_Group.trimmed().isEmpty() && !_Identifier.trimmed().isEmpty()
        && Hex24(_Group.trimmed() + _Identifier.trimmed(), _Result);
}

bool ZaxParameters::OwnIdentifier(const QString &_Group, bool _MultiKonfex, quint32 &_Result)
{
    if (_MultiKonfex) {
        // bounded(0xFFF) gives 0 to 0xFFE, so random runs from 1 to 0xFFF. Example: 42 gives the
        // text "1102a", which is 0x1102A. In this mode the group is not used.
        const int random = 1 + int(QRandomGenerator::global()->bounded(0xFFF));
        return Hex24(QStringLiteral("11%1").arg(random, 3, 16, QLatin1Char('0')), _Result);
    }
    // Example: group "12A" gives 0x12AFFE.
    return !_Group.trimmed().isEmpty() && Hex24(_Group.trimmed() + QStringLiteral("FFE"), _Result);
}

bool ZaxParameters::SplitEndpoint(const QString &_Text, QString &_Host, quint16 &_Port)
{
    const QString text = _Text.trimmed();
    // The last colon splits host from port. With no colon, the whole text is the host and _Port is
    // left untouched.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        _Host = text;
        return !text.isEmpty();
    }
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    // Refuses a port outside 1 to 65535 and an empty host (":80"); on failure neither output is
    // changed. "srv:8080" gives host "srv" and port 8080.
    if (!ok || port == 0 || port > 65535 || colon == 0)
        return false;
    _Host = text.left(colon);
    _Port = quint16(port);
    return true;
}

TTransportDescriptor ZaxTransport(TZaxTransportOptions _Options)
{
    TTransportDescriptor descriptor = TTransportDescriptor::ForMode(cmZax);
    if (!_Options.ServerAddress.isEmpty()) {
        // With a fixed endpoint the server choice is not offered among the mode's settings.
        descriptor.Settings.removeIf(
            [](const TTransportSetting &_Setting) { return _Setting.Name == QLatin1String("ZAX_SERVER"); });
    }
    descriptor.BuildConfig = [_Options](const TSettingLookup &_Setting, TConnectorConfig &_Config) {
        const QString sender = QStringLiteral("BuildConfig (ZAX.Transport)");
        const QString group = _Setting(QStringLiteral("ZAX_GROUP_IDENTIFIER"));
        if (!ZaxParameters::ModuleIdentifier(
                group, _Setting(QStringLiteral("ZAX_IDENTIFIER")), _Config.ModuleIdentifier))
            Log(ltError, sender,
                QStringLiteral("The module identifier is not a hexadecimal number of 6 digits"));
        const bool multi = _Setting(QStringLiteral("ZAX_MULTIKONFEX")).trimmed() == QLatin1String("1");
        if (!ZaxParameters::OwnIdentifier(group, multi, _Config.OwnIdentifier))
            Log(ltError, sender,
                QStringLiteral("The group identifier is not a hexadecimal number of 3 digits"));
        // A fixed own identifier replaces the one just derived, including a random one.
        if (_Options.OwnIdentifier != 0)
            _Config.OwnIdentifier = _Options.OwnIdentifier;
        _Config.GroupIdentifier = group;
        if (!_Options.ServerAddress.isEmpty()) {
            _Config.ServerAddress = _Options.ServerAddress;
            _Config.ServerPort = _Options.ServerPort;
            return;
        }
        const QString uid = _Setting(QStringLiteral("ZAX_SERVER"));
        QString address;
        quint16 port = 0;
        // No lookup function, or a lookup that finds nothing, leaves the endpoint unset and logs
        // an error.
        if (_Options.ServerLookup && _Options.ServerLookup(uid, address, port)) {
            _Config.ServerAddress = address;
            _Config.ServerPort = port;
        } else {
            Log(ltError, sender, QStringLiteral("No central server endpoint for the server ") + uid);
        }
    };
    const TZaxClientOptions client = _Options.Client;
    // The client options are captured by value, so every connector made later gets the same
    // options.
    descriptor.CreateConnector = [client] { return std::make_shared<TZaxConnector>(client); };
    return descriptor;
}
