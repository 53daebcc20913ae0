#pragma once

// The rules of the registry's edit dialogs, free of any widget: the masks of the module's
// identifiers and SIM data, which identifier a module of a given server carries, and the checks
// a module and a server pass before they are saved. The dialogs attach them to their editors.
#include "DataModules/ModuleManagerDM.h"

#include <QString>

namespace RegistryRules {

// Whole-text patterns of the module dialog's editors.
extern const QString MacPattern; // six hexadecimal pairs joined by ":"
extern const QString HexCodePattern; // three hexadecimal digits (group code, identifier)
extern const QString IpPattern; // a dotted IPv4 address
extern const QString IccidPattern; // nineteen digits and a last digit or hexadecimal letter
// "+" or a digit, an optional blank, then up to thirty digits ("+36301234567", "+36 301234567").
extern const QString PhonePattern;
// Whether _Text matches _Pattern whole.
bool Matches(const QString &_Pattern, const QString &_Text);

// Which identifier a module carries, by its server and its own protocol.
enum TIdentifierKind : quint8 {
    ikMac, // the MAC identifier (cloud relay, receiver, cloud directory with protocol 0)
    ikZax, // group code and module identifier (central server, cloud directory with protocol 1)
    ikIp, // the IP address (direct-IP network)
};
TIdentifierKind IdentifierKind(const TServerParameters &_Server, int _Protocol);
// Whether the dialog shows the protocol choice (a cloud-directory account only).
bool ShowsProtocol(const TServerParameters &_Server);

// What the module dialog holds when the user saves.
struct TModuleEntry
{
    QString Name;
    QString Mac;
    QString GroupCode;
    QString Identifier;
    QString Ip;
    QString Password;
    QString Password2;
};

// A refused save: the message constant and the editor to focus ("NAME", "MAC_IDENTIFIER",
// "GROUP", "IDENTIFIER", "IP", "PASSWORD"); an empty constant lets the save go on.
struct TRefusal
{
    QString Constant;
    QString Item;
    bool Ok() const { return Constant.isEmpty(); }
};

// The identifier value a module of _Kind stores: group code + identifier, the IP address or
// the MAC identifier.
QString IdentifierValue(TIdentifierKind _Kind, const TModuleEntry &_Entry);
// The save checks of the module dialog, in order: a name, an identifier value, group code and
// identifier of six characters together (only where they are used), equal passwords.
TRefusal CheckModuleSave(TIdentifierKind _Kind, const TModuleEntry &_Entry);

// The port a server type starts with in the dialog (receiver 3535, central server 3333,
// cloud directory 18010, others 0).
int DefaultPort(const QString &_ServerType, int _Protocol);

} // namespace RegistryRules
