// The registry dialogs' rules without a window: which identifier a module of each server kind
// carries, the save checks (the six-character group code and identifier only where they are
// used), and the masks of the identifiers and the SIM data.
#include "DataModules/RegistryRules.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

using namespace RegistryRules;

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

TServerParameters Server(const QString &_Type, int _Protocol = 0)
{
    TServerParameters server;
    server.ConfigType = _Type;
    server.Protocol = _Protocol;
    return server;
}

TEST(RegistryRules, IdentifierKindFollowsTheServerAndTheModulesProtocol)
{
    struct TCase
    {
        const char *Title;
        TServerParameters Server;
        int ModuleProtocol;
        TIdentifierKind Kind;
        bool Protocol; // the protocol choice is shown
    };
    const TCase cases[] = {
        { "cloud relay", Server(TModuleDatabase::CloudServerType), 1, ikMac, false },
        { "receiver", Server(TModuleDatabase::NivoMonServerType, 0), 1, ikMac, false },
        { "central server", Server(TModuleDatabase::NivoMonServerType, 1), 0, ikZax, false },
        { "cloud directory, receiver module", Server(TModuleDatabase::QivNextServerType, 1), 0, ikMac, true },
        { "cloud directory, central module", Server(TModuleDatabase::QivNextServerType, 0), 1, ikZax, true },
        { "direct-IP network", Server(TModuleDatabase::NetworkServerType), 1, ikIp, false },
        { "no server", Server(QString()), 1, ikMac, false },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Title);
        EXPECT_EQ(IdentifierKind(c.Server, c.ModuleProtocol), c.Kind);
        EXPECT_EQ(ShowsProtocol(c.Server), c.Protocol);
    }
}

// Every kind of module can be saved with what it uses; each refusal names its message and the
// item to fix.
TEST(RegistryRules, ModuleSaveChecksOnlyWhatTheKindUses)
{
    const TModuleEntry mac { S("Garage"), S("AA:BB:CC:DD:EE:FF"), {}, {}, {}, S("pw"), S("pw") };
    const TModuleEntry zax { S("Gate"), {}, S("A1F"), S("00C"), {}, {}, {} };
    const TModuleEntry ip { S("Office"), {}, {}, {}, S("192.0.2.7"), {}, {} };
    struct TCase
    {
        const char *Title;
        TIdentifierKind Kind;
        TModuleEntry Entry;
        const char *Constant;
        const char *Item;
        QString Identifier;
    };
    TModuleEntry noName = mac;
    noName.Name = S("  ");
    TModuleEntry noMac = mac;
    noMac.Mac.clear();
    TModuleEntry shortCode = zax;
    shortCode.Identifier = S("0C");
    TModuleEntry noCode = zax;
    noCode.GroupCode.clear();
    noCode.Identifier.clear();
    TModuleEntry passwords = ip;
    passwords.Password = S("a");
    const TCase cases[] = {
        { "receiver or cloud module", ikMac, mac, "", "", S("AA:BB:CC:DD:EE:FF") },
        { "central-server module", ikZax, zax, "", "", S("A1F00C") },
        { "direct-IP module", ikIp, ip, "", "", S("192.0.2.7") },
        { "no name", ikMac, noName, "NameIsRequired", "NAME", S("AA:BB:CC:DD:EE:FF") },
        { "no MAC identifier", ikMac, noMac, "IdentifierRequired", "MAC_IDENTIFIER", QString() },
        { "no IP address", ikIp, mac, "IdentifierRequired", "IP", QString() },
        { "no group code or identifier", ikZax, noCode, "IdentifierRequired", "IDENTIFIER", QString() },
        { "five characters", ikZax, shortCode, "GroupIdentifierRequired", "GROUP", S("A1F0C") },
        { "passwords differ", ikIp, passwords, "NewPasswordsDifferrents", "PASSWORD", S("192.0.2.7") },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Title);
        const TRefusal refusal = CheckModuleSave(c.Kind, c.Entry);
        EXPECT_EQ(refusal.Constant, S(c.Constant));
        EXPECT_EQ(refusal.Item, S(c.Item));
        EXPECT_EQ(IdentifierValue(c.Kind, c.Entry), c.Identifier);
    }
}

TEST(RegistryRules, MasksAcceptExactlyTheirForms)
{
    struct TCase
    {
        const QString &Pattern;
        const char *Text;
        bool Accepted;
    };
    const TCase cases[] = {
        { MacPattern, "aa:BB:cc:00:11:ff", true },
        { MacPattern, "AA:BB:CC:DD:EE", false },
        { MacPattern, "AA-BB-CC-DD-EE-FF", false },
        { MacPattern, "AA:BB:CC:DD:EE:FF:", false },
        { HexCodePattern, "A1f", true },
        { HexCodePattern, "A1G", false },
        { HexCodePattern, "A1F0", false },
        { IpPattern, "192.0.2.7", true },
        { IpPattern, "255.255.255.255", true },
        { IpPattern, "256.0.0.1", false },
        { IpPattern, "192.0.2", false },
        { IccidPattern, "89360123456789012345", true },
        { IccidPattern, "8936012345678901234F", true },
        { IccidPattern, "893601234567890123F4", false },
        { IccidPattern, "8936012345678901234", false },
        // A telephone number is typed with or without a blank after its first character.
        { PhonePattern, "+36301234567", true },
        { PhonePattern, "+ 36301234567", true },
        { PhonePattern, "06301234567", true },
        { PhonePattern, "+36-30", false },
        { PhonePattern, "+ 36 30", false },
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Matches(c.Pattern, S(c.Text)), c.Accepted) << c.Text;
}

TEST(RegistryRules, DefaultPortsOfTheServerTypes)
{
    EXPECT_EQ(DefaultPort(TModuleDatabase::NivoMonServerType, 0), 3535);
    EXPECT_EQ(DefaultPort(TModuleDatabase::NivoMonServerType, 1), 3333);
    EXPECT_EQ(DefaultPort(TModuleDatabase::QivNextServerType, 1), 18010);
    EXPECT_EQ(DefaultPort(TModuleDatabase::CloudServerType, 0), 0);
    EXPECT_EQ(DefaultPort(TModuleDatabase::NetworkServerType, 0), 0);
}

} // namespace
