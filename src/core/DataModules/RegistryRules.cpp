/*
 * Holds the registry dialogs' whole-text masks and the rules that depend on a server: which
 * identifier a module carries, whether the protocol choice is offered, the starting port, and the
 * ordered save checks of a module entry. IdentifierValue and CheckModuleSave read the entry by the
 * kind that IdentifierKind gives.
 */
#include "RegistryRules.h"

#include "DataModules/ModuleDatabase.h"

#include <QRegularExpression>

namespace RegistryRules {

const QString MacPattern = QStringLiteral("([0-9a-fA-F]{2}:){5}[0-9a-fA-F]{2}");
const QString HexCodePattern = QStringLiteral("[0-9A-Fa-f]{3}");
const QString IpPattern
    = QStringLiteral("((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)");
const QString IccidPattern = QStringLiteral("\\d{19}(\\d|[A-Fa-f])");
const QString PhonePattern = QStringLiteral("[+0-9] ?[0-9]{0,30}");

bool Matches(const QString &_Pattern, const QString &_Text)
{
    // anchoredPattern makes the pattern cover the whole text, so "aa:bb:cc:dd:ee:ff" matches
    // MacPattern but the same text with a trailing blank does not.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(_Pattern));
    return expression.match(_Text).hasMatch();
}

TIdentifierKind IdentifierKind(const TServerParameters &_Server, int _Protocol)
{
    if (_Server.ConfigType == TModuleDatabase::NetworkServerType)
        return ikIp;
    // A NivoMonServerType server decides by its own Protocol, a QivNextServerType one by the
    // module's _Protocol; any other server type gives ikMac.
    if ((_Server.ConfigType == TModuleDatabase::NivoMonServerType && _Server.Protocol == 1)
        || (_Server.ConfigType == TModuleDatabase::QivNextServerType && _Protocol == 1))
        return ikZax;
    return ikMac;
}

bool ShowsProtocol(const TServerParameters &_Server)
{
    return _Server.ConfigType == TModuleDatabase::QivNextServerType;
}

QString IdentifierValue(TIdentifierKind _Kind, const TModuleEntry &_Entry)
{
    switch (_Kind) {
    case ikZax:
        return _Entry.GroupCode + _Entry.Identifier;
    case ikIp:
        return _Entry.Ip;
    case ikMac:
        break;
    }
    return _Entry.Mac;
}

TRefusal CheckModuleSave(TIdentifierKind _Kind, const TModuleEntry &_Entry)
{
    if (_Entry.Name.trimmed().isEmpty())
        return { QStringLiteral("NameIsRequired"), QStringLiteral("NAME") };
    if (IdentifierValue(_Kind, _Entry).isEmpty()) {
        // Indexed by the kind, so the order follows the enum: ikMac, ikZax, ikIp.
        static const char *const items[] = { "MAC_IDENTIFIER", "IDENTIFIER", "IP" };
        return { QStringLiteral("IdentifierRequired"), QString::fromLatin1(items[_Kind]) };
    }
    // Group code and identifier exist only for modules of a central server.
    if (_Kind == ikZax && (_Entry.GroupCode + _Entry.Identifier).size() != 6)
        return { QStringLiteral("GroupIdentifierRequired"), QStringLiteral("GROUP") };
    // Compared as entered, so two empty passwords pass.
    if (_Entry.Password != _Entry.Password2)
        return { QStringLiteral("NewPasswordsDifferrents"), QStringLiteral("PASSWORD") };
    return {};
}

int DefaultPort(const QString &_ServerType, int _Protocol)
{
    if (_ServerType == TModuleDatabase::NivoMonServerType)
        return _Protocol == 0 ? 3535 : _Protocol == 1 ? 3333 : 0;
    if (_ServerType == TModuleDatabase::QivNextServerType)
        return 18010;
    return 0;
}

} // namespace RegistryRules
