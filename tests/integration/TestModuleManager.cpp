// The module and server registry on a real working copy made from the built template, checked
// with the sqlite3 command-line program: the built-in servers, the writes of modules and of a
// server of every type (hostile values included), the lookup lists and the connection settings
// of a picked module, registering a module after a connection, the server-in-use rule, the
// cloud server lookup, another program holding the file locked, and the cloud directory's
// device list import and connection parameters against the simulated directory.
#include "Common/AES.h"
#include "Common/Localizer.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleManagerDM.h"
#include "DataModules/SettingsDM.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "SqliteProcess.h"

#include "QivNext/QivNextClient.h"
#include "QivNext/SimQivNextServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace SqliteProcess;

// Turns a UTF-8 literal into a QString. Every field name, SQL text and expected value passes
// through it, so expected texts with non-ASCII letters compare equal to what the registry returns.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// The server type UIDs are taken from TModuleDatabase itself, so each comparison against
// UID_SERVER_TYPE or a type list follows whatever the registry writes, instead of repeating the
// values here.
const QString c_Cloud = TModuleDatabase::CloudServerType;
const QString c_NivoMon = TModuleDatabase::NivoMonServerType;
const QString c_QivNext = TModuleDatabase::QivNextServerType;
const QString c_Network = TModuleDatabase::NetworkServerType;

// The texts of one column of a list, in order.
QStringList Column(const TMemData &_Table, const char *_Field)
{
    // Reads the column row by row through RowText, in the table's current order. An empty table
    // gives an empty list, which several checks rely on to show that nothing was loaded.
    QStringList values;
    for (int row = 0; row < _Table.RecordCount(); ++row)
        values << _Table.RowText(row, S(_Field));
    return values;
}

class TModuleManagerTest : public ::testing::Test
{
protected:
    // Builds a fresh layout in the temporary directory on every test: a common directory holding a
    // copy of the built template named ModuleManager.mm3, and an empty user directory. The
    // settings are initialised before any registry exists, because the registry is built over them
    // in Start and reads and writes their connection fields.
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(QDir().mkpath(CommonDir()));
        ASSERT_TRUE(QDir().mkpath(UserDir()));
        ASSERT_TRUE(QFile::copy(S(KONFEX_DATABASE_TEMPLATE), CommonDir() + S("/ModuleManager.mm3")));
        TSettingsPaths paths;
        paths.AppdataPath = m_Dir.filePath(S("appdata"));
        paths.CommonAppdataPath = m_Dir.filePath(S("installation"));
        paths.ExecutableFileName = S("konfex");
        paths.LocalizationPath = m_Dir.filePath(S("Localization"));
        m_Settings = std::make_unique<TdmSettings>(paths);
        m_Settings->InitSettings();
    }
    // Destroys the registry at the end of each test while the settings and the temporary directory
    // still exist. The derived directory fixture detaches its client before it calls this.
    void TearDown() override { m_Registry.reset(); }

    QString CommonDir() const { return m_Dir.filePath(S("common")); }
    QString UserDir() const { return m_Dir.filePath(S("user")); }
    // The working copy in the user directory. It does not exist after SetUp; the first Start is
    // expected to create it from the common template, and the sqlite3 helpers read it from outside
    // the registry.
    QString File() const { return UserDir() + S("/ModuleManager.mm3"); }

    // Starts the registry as the program does; the working copy is made on the first start.
    TdmModuleManager &Start()
    {
        // Each call builds a new registry over the same settings, so a second Start reopens the
        // same file. The relay address is set before DataModuleCreate because the built-in cloud
        // server is checked to carry exactly this address. The mode and status callbacks read
        // m_Mode and m_Status when they are called, so a test may change either after Start.
        m_Registry = std::make_unique<TdmModuleManager>(*m_Settings);
        m_Registry->SetCloudRelayAddress(S("relay.example.net"));
        m_Registry->SetConnectionModeQuery([this] { return m_Mode; });
        m_Registry->SetStatusValue([this](const QString &_Name) { return m_Status.value(_Name); });
        m_Registry->DataModuleCreate(CommonDir(), UserDir());
        return *m_Registry;
    }
    // Dereferences the registry without a check, so it may be used only after Start.
    TdmModuleManager &R() const { return *m_Registry; }
    QString Setting(const char *_Name) const
    {
        // Reads a connection setting as text. GetModuleFromManager is checked by reading these
        // fields after it fills them, and SetSetting writes the ones AddModuleToManager reads.
        return m_Settings->mdSettings().FieldByName(S(_Name)).AsString();
    }
    void SetSetting(const char *_Name, const QString &_Value) const
    {
        m_Settings->mdSettings().FieldByName(S(_Name)).SetAsString(_Value);
    }

    // A server through the edit operations, as the server dialog writes it; its UID.
    QString AddServer(const QString &_Name, const QString &_Type, const QString &_Address = {}, int _Port = 0,
        int _Protocol = 0) const
    {
        // Follows the dialog's order: append, fill the server record, then fill the configuration
        // record that EditServerConfig returns for the type. A null result means the type keeps no
        // configuration row, as with the network type. PROTOCOL is looked up with FindField
        // because a configuration table may lack it; the cloud clone check selects a literal in
        // its place.
        R().AppendServer();
        TMemData &server = R().cdsServer();
        server.FieldByName(S("NAME")).SetAsString(_Name);
        server.FieldByName(S("UID_SERVER_TYPE")).SetAsString(_Type);
        if (TMemData *config = R().EditServerConfig(_Type)) {
            config->FieldByName(S("ADDRESS")).SetAsString(_Address);
            config->FieldByName(S("PORT")).SetAsInteger(_Port);
            if (TMemField *protocol = config->FindField(S("PROTOCOL")))
                protocol->SetAsInteger(_Protocol);
        }
        // The UID is taken from the record still being edited; it is the key each later query uses
        // to find the written row.
        const QString uid = server.FieldByName(S("UID")).AsString();
        R().PostServer();
        return uid;
    }
    // A module through the edit operations, as the module dialog writes it; its UID.
    QString AddModule(const QString &_Name, const QString &_Server, const QString &_Identifier,
        const QString &_Mac, int _Protocol = 1, const QString &_Password = {}) const
    {
        // Fills a module the way the module dialog does. The default protocol is 1, and a
        // non-empty password is stored in the encrypted form from TEncryptionAES, while an empty
        // one stays an empty field.
        R().AppendModule();
        TMemData &module = R().cdsModule();
        module.FieldByName(S("NAME")).SetAsString(_Name);
        module.FieldByName(S("UID_SERVER")).SetAsString(_Server);
        module.FieldByName(S("IDENTIFIER")).SetAsString(_Identifier);
        module.FieldByName(S("MAC_IDENTIFIER")).SetAsString(_Mac);
        module.FieldByName(S("PROTOCOL")).SetAsInteger(_Protocol);
        module.FieldByName(S("PASSWORD"))
            .SetAsString(_Password.isEmpty() ? QString() : TEncryptionAES::EncryptPassword(_Password));
        const QString uid = module.FieldByName(S("UID")).AsString();
        R().PostModule();
        return uid;
    }
    // Both read the working copy through the sqlite3 program. Row expects exactly one result and
    // puts the query text into the failure message, so a missing or doubled row names the
    // statement that found it.
    QJsonArray Rows(const QString &_Query) const { return SqliteRows(File(), _Query); }
    QJsonObject Row(const QString &_Query) const
    {
        const QJsonArray rows = Rows(_Query);
        EXPECT_EQ(rows.size(), 1) << _Query.toStdString();
        return rows.first().toObject();
    }
    void ExpectEveryTable() const
    {
        // Lists every table in sqlite_master by name. Called after writes that carry the
        // Apostrophe and Injection values, it shows that those writes neither dropped nor added a
        // table.
        EXPECT_EQ(Sqlite(File(), S("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;")),
            S("FUNCTIONS\nINFORMATIONS\nMODULE\nMODULE_TYPE\nSERVER\nSERVER_CONFIG_CLOUD\n"
              "SERVER_CONFIG_NIVOMON\nSERVER_CONFIG_QIVNEXT\nSERVER_LIMITATION\nSERVER_TYPE\n"));
    }

    // Removed with all its files when the fixture is destroyed. m_Log collects log output so tests
    // can check that secrets never reach the log.
    QTemporaryDir m_Dir;
    TLogCapture m_Log;
    std::unique_ptr<TdmSettings> m_Settings;
    std::unique_ptr<TdmModuleManager> m_Registry;
    // Returned by the connection mode query; cmNone until a test sets another mode.
    TConnectionMode m_Mode = cmNone;
    // Status values by name, such as TID and SIMID. QHash::value gives an empty string for a
    // missing name, so a new module takes nothing from a fixture that set none.
    QHash<QString, QString> m_Status;
};

TEST_F(TModuleManagerTest, BuiltInServersAreCreatedOnceAndRecreatedWhenRemoved)
{
    // Exactly two servers, ordered by UID. The LEFT JOIN leaves the network server's configuration
    // columns empty because it has no configuration row. The typeof columns show BUILT_IN and PORT
    // stored as integers rather than text, and the counts show that one cloud configuration row
    // and no receiver configuration row exist.
    const auto expectBuiltIns = [this] {
        const QJsonArray servers = Rows(S("SELECT S.UID, S.NAME, S.UID_SERVER_TYPE, S.BUILT_IN, "
                                          "typeof(S.BUILT_IN) AS T, C.ADDRESS, C.PORT, typeof(C.PORT) AS PT "
                                          "FROM SERVER S LEFT JOIN SERVER_CONFIG_CLOUD C ON C.UID = "
                                          "S.UID_SERVER_CONFIG ORDER BY S.UID;"));
        ASSERT_EQ(servers.size(), 2);
        const QJsonObject cloud = servers[0].toObject();
        EXPECT_EQ(cloud[S("UID")].toString(), S("0DE49ECCC5"));
        EXPECT_EQ(cloud[S("NAME")].toString(), S("Cloud (Linkbox2, Kestrel4, BILEX SIA IP)"));
        EXPECT_EQ(cloud[S("UID_SERVER_TYPE")].toString(), c_Cloud);
        EXPECT_EQ(cloud[S("BUILT_IN")].toInt(), 1);
        EXPECT_EQ(cloud[S("T")].toString(), S("integer"));
        EXPECT_EQ(cloud[S("ADDRESS")].toString(), S("relay.example.net"));
        EXPECT_EQ(cloud[S("PORT")].toInt(), 2020);
        EXPECT_EQ(cloud[S("PT")].toString(), S("integer"));
        const QJsonObject network = servers[1].toObject();
        EXPECT_EQ(network[S("UID")].toString(), S("A04ACE9D1E"));
        EXPECT_EQ(network[S("UID_SERVER_TYPE")].toString(), c_Network);
        EXPECT_EQ(network[S("BUILT_IN")].toInt(), 1);
        EXPECT_EQ(Scalar(File(), S("SELECT COUNT(*) FROM SERVER_CONFIG_CLOUD;")), S("1"));
        EXPECT_EQ(Scalar(File(), S("SELECT COUNT(*) FROM SERVER_CONFIG_NIVOMON;")), S("0"));
        // Each built-in server also appears in its own lookup list, and nothing else is there.
        EXPECT_EQ(Column(R().mdCloud(), "UID"), QStringList { S("0DE49ECCC5") });
        EXPECT_EQ(Column(R().mdUdp(), "UID"), QStringList { S("A04ACE9D1E") });
    };
    ASSERT_TRUE(Start().IsOpen());
    expectBuiltIns();
    // A second opening adds nothing.
    ASSERT_TRUE(R().Refresh());
    expectBuiltIns();
    // Removed by another program: back at the next opening.
    Sqlite(File(), S("DELETE FROM SERVER_CONFIG_CLOUD; DELETE FROM SERVER;"));
    ASSERT_TRUE(R().Refresh());
    expectBuiltIns();
    // The four types this program uses, by their translated names.
    EXPECT_EQ(Column(R().mdServerType(), "UID"), QStringList({ c_Cloud, c_NivoMon, c_Network, c_QivNext }));
    EXPECT_EQ(R().mdServerType().Lookup(S("UID"), c_Network, S("NAME")).toString(), S("Közvetlen kapcsolat"));
}

// One server of every kind: its rows, its lists, then edit, clone and delete.
TEST_F(TModuleManagerTest, ServersOfEveryTypeAreWrittenWithTheirConfigurationRow)
{
    // The list function gives the lookup lists that must contain the new server, and only those.
    // For the receiver type, protocol 0 files the server under mdNivomon and protocol 1 under
    // mdZax. The cloud directory type appears in both lists, and the network type has no
    // configuration table.
    struct TCase
    {
        const char *Title;
        QString Type;
        int Protocol;
        const char *ConfigTable; // null: no configuration row
        QList<const TMemData *> (*Lists)(const TdmModuleManager &);
    };
    const TCase cases[] = {
        { "cloud relay", c_Cloud, 0, "SERVER_CONFIG_CLOUD",
            [](const TdmModuleManager &_R) { return QList<const TMemData *> { &_R.mdCloud() }; } },
        { "receiver", c_NivoMon, 0, "SERVER_CONFIG_NIVOMON",
            [](const TdmModuleManager &_R) { return QList<const TMemData *> { &_R.mdNivomon() }; } },
        { "central server", c_NivoMon, 1, "SERVER_CONFIG_NIVOMON",
            [](const TdmModuleManager &_R) { return QList<const TMemData *> { &_R.mdZax() }; } },
        { "cloud directory", c_QivNext, 1, "SERVER_CONFIG_QIVNEXT",
            [](const TdmModuleManager &_R) {
                return QList<const TMemData *> { &_R.mdNivomon(), &_R.mdZax() };
            } },
        { "network", c_Network, 0, nullptr,
            [](const TdmModuleManager &_R) { return QList<const TMemData *> { &_R.mdUdp() }; } },
    };
    ASSERT_TRUE(Start().IsOpen());
    const QList<const TMemData *> allLists = { &R().mdCloud(), &R().mdNivomon(), &R().mdZax(), &R().mdUdp() };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Title);
        // Every case writes the same hostile name and the same address and port, so only the type
        // and the protocol decide where the rows land.
        const QString uid = AddServer(Apostrophe, c.Type, S("host.example"), 4000, c.Protocol);
        const QJsonObject server = Row(
            S("SELECT NAME, UID_SERVER_TYPE, BUILT_IN, typeof(BUILT_IN) AS T, UID_SERVER_CONFIG FROM SERVER "
              "WHERE UID = '%1';")
                .arg(uid));
        EXPECT_EQ(server[S("NAME")].toString(), Apostrophe);
        EXPECT_EQ(server[S("UID_SERVER_TYPE")].toString(), c.Type);
        EXPECT_EQ(server[S("BUILT_IN")].toInt(), 0);
        EXPECT_EQ(server[S("T")].toString(), S("integer"));
        const QString configUid = server[S("UID_SERVER_CONFIG")].toString();
        // A configuration UID of ten characters, the same length as the server UIDs.
        EXPECT_EQ(configUid.size(), 10);
        // The configuration row must exist in its own table and in neither of the other two; for
        // the network type it must exist in none.
        for (const char *table :
            { "SERVER_CONFIG_CLOUD", "SERVER_CONFIG_NIVOMON", "SERVER_CONFIG_QIVNEXT" }) {
            const QString count
                = Scalar(File(), S("SELECT COUNT(*) FROM %1 WHERE UID = '%2';").arg(S(table), configUid));
            EXPECT_EQ(count, c.ConfigTable && qstrcmp(table, c.ConfigTable) == 0 ? S("1") : S("0")) << table;
        }
        if (c.ConfigTable) {
            const QJsonObject config
                = Row(S("SELECT ADDRESS, PORT, typeof(PORT) AS T FROM %1 WHERE UID = '%2';")
                          .arg(S(c.ConfigTable), configUid));
            EXPECT_EQ(config[S("ADDRESS")].toString(), S("host.example"));
            EXPECT_EQ(config[S("PORT")].toInt(), 4000);
            EXPECT_EQ(config[S("T")].toString(), S("integer"));
        }
        const QList<const TMemData *> lists = c.Lists(R());
        // Membership is checked in all four lists, so a server filed into the wrong list fails as
        // surely as one filed into none.
        for (const TMemData *list : allLists)
            EXPECT_EQ(Column(*list, "UID").contains(uid), lists.contains(list)) << list->Name().toStdString();
        const TServerParameters parameters = R().GetServerParameters(uid);
        EXPECT_EQ(parameters.ConfigType, c.Type);
        // Without a configuration row the network server reports an empty address.
        EXPECT_EQ(parameters.Address, c.ConfigTable ? S("host.example") : QString());

        // Edit: the name and the address change in place.
        ASSERT_TRUE(R().cdsServer().Locate(S("UID"), uid));
        R().ModifyServer();
        R().cdsServer().FieldByName(S("NAME")).SetAsString(Injection);
        if (TMemData *config = R().EditServerConfig(c.Type))
            config->FieldByName(S("ADDRESS")).SetAsString(S("other.example"));
        R().PostServer();
        EXPECT_EQ(Scalar(File(), S("SELECT NAME FROM SERVER WHERE UID = '%1';").arg(uid)), Injection);
        if (c.ConfigTable) {
            EXPECT_EQ(Scalar(File(),
                          S("SELECT ADDRESS || ':' || PORT FROM %1 WHERE UID = '%2';")
                              .arg(S(c.ConfigTable), configUid)),
                S("other.example:4000"));
        }

        // Clone: a new server with a configuration row of its own, never built in.
        ASSERT_TRUE(R().cdsServer().Locate(S("UID"), uid));
        // CloneServer leaves the copy as the current record, which is why its UID is read before
        // the post.
        ASSERT_TRUE(R().CloneServer());
        const QString clone = R().cdsServer().FieldByName(S("UID")).AsString();
        R().PostServer();
        const QJsonObject cloned
            = Row(S("SELECT NAME, BUILT_IN, UID_SERVER_CONFIG FROM SERVER WHERE UID = '%1';").arg(clone));
        EXPECT_NE(clone, uid);
        EXPECT_EQ(cloned[S("NAME")].toString(), Injection);
        EXPECT_EQ(cloned[S("BUILT_IN")].toInt(), 0);
        const QString cloneConfig = cloned[S("UID_SERVER_CONFIG")].toString();
        EXPECT_NE(cloneConfig, configUid);
        if (c.ConfigTable) {
            // The cloud configuration table has no PROTOCOL column, so the query selects the
            // literal '-' and expects "-"; the other tables must repeat the case's protocol. The
            // expected text holds two identical lines, one for the original and one for the clone.
            const QString protocol = c.Type == c_Cloud ? S("'-'") : S("PROTOCOL");
            EXPECT_EQ(Sqlite(File(),
                          S("SELECT ADDRESS, PORT, %1 FROM %2 WHERE UID IN ('%3', '%4');")
                              .arg(protocol, S(c.ConfigTable), configUid, cloneConfig)),
                S("other.example|4000|%1\nother.example|4000|%1\n")
                    .arg(c.Type == c_Cloud ? S("-") : QString::number(c.Protocol)));
        }

        // Delete both: their rows go, configuration rows included.
        for (const QString &gone : { clone, uid }) {
            // The clone goes first, then the original. CanDeleteServer must allow both, since no
            // module refers to either.
            ASSERT_TRUE(R().cdsServer().Locate(S("UID"), gone));
            ASSERT_TRUE(R().CanDeleteServer());
            R().DeleteServer();
        }
        EXPECT_EQ(Scalar(File(), S("SELECT COUNT(*) FROM SERVER WHERE UID IN ('%1', '%2');").arg(uid, clone)),
            S("0"));
        if (c.ConfigTable) {
            EXPECT_EQ(Scalar(File(),
                          S("SELECT COUNT(*) FROM %1 WHERE UID IN ('%2', '%3');")
                              .arg(S(c.ConfigTable), configUid, cloneConfig)),
                S("0"));
        }
        // After the deletion the server has left every lookup list as well as the file.
        for (const TMemData *list : allLists)
            EXPECT_FALSE(Column(*list, "UID").contains(uid));
    }
    ExpectEveryTable();
}

TEST_F(TModuleManagerTest, ModulesAreWrittenVerbatimThroughAppendEditCloneDelete)
{
    ASSERT_TRUE(Start().IsOpen());
    // The connected module's status lends identifiers to a new module: values from outside.
    m_Status = { { S("TID"), Injection }, { S("SIMID"), S("8936'0123") } };
    R().AppendModule();
    TMemData &module = R().cdsModule();
    // A new module points at the built-in cloud server unless the dialog picks another one.
    EXPECT_EQ(module.FieldByName(S("UID_SERVER")).AsString(), S("0DE49ECCC5"));
    module.FieldByName(S("NAME")).SetAsString(Apostrophe);
    module.FieldByName(S("COMMENT")).SetAsString(Injection);
    const QString uid = module.FieldByName(S("UID")).AsString();
    R().PostModule();
    const QJsonObject row = Row(S("SELECT *, typeof(PROTOCOL) AS T FROM MODULE WHERE UID = '%1';").arg(uid));
    EXPECT_EQ(row[S("NAME")].toString(), Apostrophe);
    EXPECT_EQ(row[S("COMMENT")].toString(), Injection);
    EXPECT_EQ(row[S("MAC_IDENTIFIER")].toString(), Injection);
    EXPECT_EQ(row[S("ICCID")].toString(), S("8936'0123"));
    // The defaults written for a new module: this module type UID and protocol 1 stored as an
    // integer. With no password given the column stays empty.
    EXPECT_EQ(row[S("UID_MODULE_TYPE")].toString(), S("C65D5A2948"));
    EXPECT_EQ(row[S("UID_SERVER")].toString(), S("0DE49ECCC5"));
    EXPECT_EQ(row[S("PROTOCOL")].toInt(), 1);
    EXPECT_EQ(row[S("T")].toString(), S("integer"));
    EXPECT_EQ(row[S("PASSWORD")].toString(), QString());
    // The list shows the module's MAC identifier in its IDENTIFIER column.
    EXPECT_EQ(Column(R().mdCloudModule(), "IDENTIFIER"), QStringList { Injection });

    // The edit changes the name only; the single row keeps its UID and the injection comment.
    R().ModifyModule();
    module.FieldByName(S("NAME")).SetAsString(S("renamed"));
    R().PostModule();
    EXPECT_EQ(Sqlite(File(), S("SELECT UID, NAME, COMMENT FROM MODULE;")),
        S("%1|renamed|%2\n").arg(uid, Injection));

    // The clone becomes the current module, copies name, comment and MAC identifier under a new
    // UID, and is written by the following post.
    ASSERT_TRUE(R().CloneModule());
    const QString clone = module.FieldByName(S("UID")).AsString();
    R().PostModule();
    EXPECT_NE(clone, uid);
    EXPECT_EQ(
        Sqlite(File(), S("SELECT NAME, COMMENT, MAC_IDENTIFIER FROM MODULE WHERE UID = '%1';").arg(clone)),
        S("renamed|%1|%1\n").arg(Injection));

    // Deleting the original leaves only the clone, both in the file and in the cloud module list.
    ASSERT_TRUE(module.Locate(S("UID"), uid));
    R().DeleteModule();
    EXPECT_EQ(Sqlite(File(), S("SELECT UID FROM MODULE;")), clone + S("\n"));
    EXPECT_EQ(Column(R().mdCloudModule(), "UID"), QStringList { clone });
    ExpectEveryTable();

    // What was written reads back the same at the next opening.
    ASSERT_TRUE(R().Refresh());
    ASSERT_EQ(module.RecordCount(), 1);
    EXPECT_EQ(module.RowText(0, S("COMMENT")), Injection);
}

// Picking a registered module fills the connection settings of the mode its server asks for.
TEST_F(TModuleManagerTest, PickedModuleGivesItsModeAndConnectionSettings)
{
    ASSERT_TRUE(Start().IsOpen());
    // Two receiver-type servers that differ only in protocol: 0 for a receiver and 1 for a central
    // server. The cloud directory server is given protocol 0.
    const QString receiver = AddServer(S("Receiver"), c_NivoMon, S("rx.example"), 3535, 0);
    const QString central = AddServer(S("Central"), c_NivoMon, S("zax.example"), 3333, 1);
    const QString directory = AddServer(S("Directory"), c_QivNext, S("dir.example"), 18010, 0);
    struct TCase
    {
        const char *Title;
        QString Server;
        QString Identifier;
        QString Mac;
        int Protocol;
        TConnectionMode Mode;
        QList<std::pair<const char *, QString>> Settings;
        const TMemData &List;
        QString Shown; // the list's IDENTIFIER column
    };
    const QString mac = S("AA:BB:CC:DD:EE:FF");
    // The expected mode follows the server protocol for a receiver-type server and the module
    // protocol for a cloud directory server: 0 gives cmNivoMon and 1 gives cmZax. A six-character
    // identifier such as A1F00C splits into group A1F and identifier 00C, and the list shows it as
    // A1F/00C. A direct IP module is listed with an empty identifier.
    const TCase cases[] = {
        { "cloud relay", S("0DE49ECCC5"), {}, mac, 1, cmDaveZav,
            { { "DAVEZAV_SERVER", S("0DE49ECCC5") }, { "DAVEZAV_IDENTIFIER", mac } }, R().mdCloudModule(),
            mac },
        { "receiver", receiver, {}, mac, 1, cmNivoMon,
            { { "NIVOMON_SERVER", receiver }, { "NIVOMON_IDENTIFIER", mac } }, R().mdNivomonModule(), mac },
        { "central server", central, S("A1F00C"), {}, 0, cmZax,
            { { "ZAX_SERVER", central }, { "ZAX_GROUP_IDENTIFIER", S("A1F") },
                { "ZAX_IDENTIFIER", S("00C") } },
            R().mdZaxModule(), S("A1F/00C") },
        { "cloud directory, receiver protocol", directory, {}, mac, 0, cmNivoMon,
            { { "NIVOMON_SERVER", directory }, { "NIVOMON_IDENTIFIER", mac } }, R().mdNivomonModule(), mac },
        { "cloud directory, central protocol", directory, S("B2E00D"), {}, 1, cmZax,
            { { "ZAX_SERVER", directory }, { "ZAX_GROUP_IDENTIFIER", S("B2E") },
                { "ZAX_IDENTIFIER", S("00D") } },
            R().mdZaxModule(), S("B2E/00D") },
        { "direct IP", S("A04ACE9D1E"), S("192.0.2.7"), {}, 1, cmUDP,
            { { "UDP_SERVER", S("A04ACE9D1E") }, { "UDP_MODULE_IP", S("192.0.2.7") } }, R().mdUdpModule(),
            QString() },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Title);
        // The password is stored encrypted by AddModule and must come back decrypted in the mode's
        // password setting.
        const QString uid = AddModule(S(c.Title), c.Server, c.Identifier, c.Mac, c.Protocol, S("pw'1"));
        const int row = c.List.FindRow({ S("UID") }, { uid });
        ASSERT_GE(row, 0);
        EXPECT_EQ(c.List.RowText(row, S("IDENTIFIER")), c.Shown);
        EXPECT_EQ(c.List.RowText(row, S("SERVER_NAME")), R().GetServerParameters(c.Server).Name);
        // A module must appear only in the list of its own mode.
        for (const TMemData *list :
            { &R().mdCloudModule(), &R().mdNivomonModule(), &R().mdZaxModule(), &R().mdUdpModule() }) {
            if (list != &c.List) {
                EXPECT_LT(list->FindRow({ S("UID") }, { uid }), 0) << list->Name().toStdString();
            }
        }

        // Starts from cmUSB so that a mode left unchanged would show up.
        TConnectionMode mode = cmUSB;
        ASSERT_TRUE(R().GetModuleFromManager(uid, mode));
        EXPECT_EQ(mode, c.Mode);
        // The settings prefix is the first name cut at its first underscore, for example
        // ZAX_SERVER gives ZAX. ZAX_MODULE and ZAX_PASSWORD must then hold the module UID and the
        // clear password.
        const QString prefix = S(c.Settings.first().first).section(u'_', 0, 0);
        EXPECT_EQ(Setting((prefix + S("_MODULE")).toLatin1().constData()), uid);
        EXPECT_EQ(Setting((prefix + S("_PASSWORD")).toLatin1().constData()), S("pw'1"));
        for (const auto &[field, value] : c.Settings)
            EXPECT_EQ(Setting(field), value) << field;
    }
    TConnectionMode unchanged = cmUSB;
    // An unknown UID returns false and leaves the mode untouched.
    EXPECT_FALSE(R().GetModuleFromManager(S("0000000000"), unchanged));
    EXPECT_EQ(unchanged, cmUSB);
}

// After a remote connection the module is registered from the connection settings.
TEST_F(TModuleManagerTest, ConnectedModuleIsRegisteredOncePerServer)
{
    ASSERT_TRUE(Start().IsOpen());
    const QString central = AddServer(S("Central"), c_NivoMon, S("zax.example"), 3333, 1);
    const QString other = AddServer(S("Other central"), c_NivoMon, S("zax2.example"), 3333, 1);
    m_Mode = cmZax;
    // Sets the central-server settings as a connection leaves them, then registers. _Store decides
    // whether the password is kept with the module.
    const auto connect = [&](const QString &_Server, bool _Store) {
        SetSetting("ZAX_SERVER", _Server);
        SetSetting("ZAX_GROUP_IDENTIFIER", S("A1F"));
        SetSetting("ZAX_IDENTIFIER", S("00C"));
        SetSetting("ZAX_PASSWORD", S("secret'pw"));
        QString module;
        EXPECT_TRUE(R().AddModuleToManager(_Store, module));
        return module;
    };
    const QString first = connect(central, true);
    const QJsonObject row
        = Row(S("SELECT NAME, IDENTIFIER, MAC_IDENTIFIER, UID_SERVER, PASSWORD FROM MODULE WHERE UID = '%1';")
                  .arg(first));
    // The name is built as [group/identifier], while IDENTIFIER holds the two parts joined without
    // a separator: A1F and 00C give A1F00C.
    EXPECT_EQ(row[S("NAME")].toString(), S("[A1F/00C]"));
    EXPECT_EQ(row[S("IDENTIFIER")].toString(), S("A1F00C"));
    EXPECT_EQ(row[S("MAC_IDENTIFIER")].toString(), QString());
    EXPECT_EQ(row[S("UID_SERVER")].toString(), central);
    // Stored in the shared encrypted form, never in clear.
    EXPECT_NE(row[S("PASSWORD")].toString(), S("secret'pw"));
    EXPECT_EQ(TEncryptionAES::DecryptPassword(row[S("PASSWORD")].toString()), S("secret'pw"));
    EXPECT_TRUE(R().HasStoredPassword(first));
    // Neither the clear password nor its encrypted form appears in any logged line.
    EXPECT_TRUE(m_Log.Matching(S("secret'pw")).isEmpty());
    EXPECT_TRUE(m_Log.Matching(row[S("PASSWORD")].toString()).isEmpty());

    // The same module again, without keeping the password: the same row loses it.
    EXPECT_EQ(connect(central, false), first);
    EXPECT_EQ(Scalar(File(), S("SELECT COUNT(*) || '|' || MAX(PASSWORD) FROM MODULE;")), S("1|"));
    EXPECT_FALSE(R().HasStoredPassword(first));
    EXPECT_EQ(Setting("ZAX_PASSWORD"), QString());

    // On another server it is another registration.
    const QString second = connect(other, true);
    EXPECT_NE(second, first);
    // Both rows share a name. The second sort key, UID_SERVER = other, is 0 for the first server
    // and 1 for the other, so the first server's row comes first.
    EXPECT_EQ(
        Sqlite(File(),
            S("SELECT UID_SERVER, IDENTIFIER FROM MODULE ORDER BY NAME, UID_SERVER = '%1';").arg(other)),
        S("%1|A1F00C\n%2|A1F00C\n").arg(central, other));

    // A receiver module is found by its MAC identifier; a USB connection registers nothing.
    m_Mode = cmNivoMon;
    SetSetting("NIVOMON_SERVER", central);
    SetSetting("NIVOMON_IDENTIFIER", S("00:11:22:33:44:55"));
    QString receiverModule;
    ASSERT_TRUE(R().AddModuleToManager(false, receiverModule));
    EXPECT_EQ(
        Sqlite(File(),
            S("SELECT NAME, IDENTIFIER, MAC_IDENTIFIER FROM MODULE WHERE UID = '%1';").arg(receiverModule)),
        S("[00:11:22:33:44:55]||00:11:22:33:44:55\n"));
    m_Mode = cmUSB;
    QString none;
    // A USB connection has no server, so nothing is registered and the call returns false.
    EXPECT_FALSE(R().AddModuleToManager(true, none));
}

// A server may go only when no module of any program sharing the file uses it.
TEST_F(TModuleManagerTest, ServerInUseByAnyProgramCannotBeDeleted)
{
    ASSERT_TRUE(Start().IsOpen());
    const QString ours = AddServer(S("Ours"), c_NivoMon, S("a.example"), 1, 0);
    const QString theirs = AddServer(S("Theirs"), c_NivoMon, S("b.example"), 1, 0);
    const QString third = AddServer(S("Third"), c_NivoMon, S("c.example"), 1, 0);
    const QString free = AddServer(S("Free"), c_NivoMon, S("d.example"), 1, 0);
    AddModule(S("ours"), ours, {}, S("AA:BB:CC:DD:EE:FF"));
    // Modules of other module types are written straight into the file, as other programs sharing
    // it would write them; the registry learns of them only through the Refresh below.
    Sqlite(File(),
        S("INSERT INTO MODULE(UID, NAME, UID_MODULE_TYPE, UID_SERVER) VALUES "
          "('X000000001', 'other program', '51F6B33AA3', '%1'),"
          "('X000000002', 'third program', '0123456789', '%2');")
            .arg(theirs, third));
    ASSERT_TRUE(R().Refresh());
    // Only the server with no module of any type may be deleted.
    for (const auto &[server, deletable] :
        { std::pair { ours, false }, { theirs, false }, { third, false }, { free, true } }) {
        ASSERT_TRUE(R().cdsServer().Locate(S("UID"), server));
        EXPECT_EQ(R().CanDeleteServer(), deletable) << server.toStdString();
    }
    // The focused module stays where it was.
    EXPECT_EQ(R().cdsModule().FieldByName(S("NAME")).AsString(), S("ours"));
}

TEST_F(TModuleManagerTest, CloudServerOfAnAddressIsFoundOrAddedOnce)
{
    ASSERT_TRUE(Start().IsOpen());
    // The built-in cloud server is found by the relay address and port given in Start.
    EXPECT_EQ(R().GetCloudUID(S("relay.example.net"), 2020), S("0DE49ECCC5"));
    const QString uid = R().GetCloudUID(S("192.0.2.10"), 2020);
    ASSERT_EQ(uid.size(), 10);
    EXPECT_EQ(Sqlite(File(),
                  S("SELECT S.NAME, S.UID_SERVER_TYPE, C.ADDRESS, C.PORT FROM SERVER S JOIN "
                    "SERVER_CONFIG_CLOUD C ON C.UID = S.UID_SERVER_CONFIG WHERE S.UID = '%1';")
                      .arg(uid)),
        S("192.0.2.10 (2020)|%1|192.0.2.10|2020\n").arg(c_Cloud));
    // The second lookup finds the added server, so the table holds the two built-in servers plus
    // one.
    EXPECT_EQ(R().GetCloudUID(S("192.0.2.10"), 2020), uid);
    EXPECT_EQ(Scalar(File(), S("SELECT COUNT(*) FROM SERVER;")), S("3"));
    EXPECT_TRUE(Column(R().mdCloud(), "UID").contains(uid));
    // An empty address yields an empty UID.
    EXPECT_EQ(R().GetCloudUID(QString(), 2020), QString());
}

// Another program holds the file: the save fails at once, nothing is written, the edit stays
// pending for the dialog, and the same save succeeds after the lock is gone.
TEST_F(TModuleManagerTest, LockedSaveKeepsTheEditAndSucceedsAfterRelease)
{
    ASSERT_TRUE(Start().IsOpen());
    const QString server = AddServer(S("Central"), c_NivoMon, S("zax.example"), 3333, 1);
    // A full dump taken before the lock, so the check later covers every table.
    const QString before = Sqlite(File(), S(".dump\n"));
    // Holds the working copy locked until Release or the end of its scope.
    TLockHolder lock(File());
    R().AppendModule();
    R().cdsModule().FieldByName(S("NAME")).SetAsString(S("while locked"));
    R().cdsModule().FieldByName(S("UID_SERVER")).SetAsString(server);
    const QString stored = TEncryptionAES::EncryptPassword(S("topsecret"));
    R().cdsModule().FieldByName(S("PASSWORD")).SetAsString(stored);
    try {
        // The save must throw an EDatabaseError whose message IsLockedMessage accepts, without
        // waiting for the lock to clear.
        R().PostModule();
        FAIL() << "saved while locked";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(TModuleDatabase::IsLockedMessage(e.Message())) << e.Message().toStdString();
    }
    // The record is still being inserted, so the dialog can post the same edit again, and no list
    // received it.
    EXPECT_EQ(R().cdsModule().State(), TMemData::dsInsert);
    EXPECT_TRUE(Column(R().mdZaxModule(), "NAME").isEmpty());
    // The statement is logged for the developer, its secret masked.
    EXPECT_FALSE(m_Log.Matching(S("SQL = ")).isEmpty());
    EXPECT_TRUE(m_Log.Matching(stored).isEmpty());

    // A server save under the same lock writes neither of its two rows.
    R().cdsModule().Cancel();
    R().AppendServer();
    R().cdsServer().FieldByName(S("NAME")).SetAsString(S("server while locked"));
    EXPECT_THROW(R().PostServer(), EDatabaseError);
    R().CancelServer();
    lock.Release();
    EXPECT_EQ(Sqlite(File(), S(".dump\n")), before);

    R().AppendModule();
    R().cdsModule().FieldByName(S("NAME")).SetAsString(S("while locked"));
    R().cdsModule().FieldByName(S("UID_SERVER")).SetAsString(server);
    try {
        // The inner holder locks the file for this block only, so the post after the block runs
        // with the lock gone.
        TLockHolder again(File());
        EXPECT_THROW(R().PostModule(), EDatabaseError);
    } catch (...) { }
    // The same pending edit, saved again once the lock is gone.
    R().PostModule();
    EXPECT_EQ(Scalar(File(), S("SELECT NAME FROM MODULE;")), S("while locked"));
    EXPECT_EQ(Column(R().mdZaxModule(), "NAME"), QStringList { S("while locked") });
}

// A file locked at start-up: logged, an empty registry, the program goes on; Refresh retries.
TEST_F(TModuleManagerTest, DatabaseLockedAtStartIsAnEmptyRegistryUntilRefresh)
{
    // The first start creates the working copy and a module; the registry is then dropped so the
    // next start opens the file afresh.
    Start();
    const QString module = AddModule(S("known"), S("0DE49ECCC5"), {}, S("AA:BB:CC:DD:EE:FF"));
    m_Registry.reset();
    {
        TLockHolder lock(File());
        m_Log.Clear();
        // Opening under the lock does not throw: the registry reports closed, logs the locked
        // database and keeps every table empty.
        Start();
        EXPECT_FALSE(R().IsOpen());
        EXPECT_FALSE(m_Log.Matching(S("database is locked")).isEmpty());
        for (const TMemData *table :
            { &R().cdsModule(), &R().cdsServer(), &R().mdCloud(), &R().mdCloudModule() })
            EXPECT_EQ(table->RecordCount(), 0) << table->Name().toStdString();
        TConnectionMode mode = cmUSB;
        // Every lookup fails quietly on the closed registry, and GetCloudUID adds no server.
        EXPECT_FALSE(R().GetModuleFromManager(module, mode));
        EXPECT_FALSE(R().HasStoredPassword(module));
        EXPECT_TRUE(R().GetServerParameters(S("0DE49ECCC5")).Uid.isEmpty());
        EXPECT_EQ(R().GetCloudUID(S("192.0.2.10"), 2020), QString());
        // Refresh fails while the lock is held and succeeds once the holder's scope has ended,
        // loading the earlier module.
        EXPECT_FALSE(R().Refresh());
    }
    ASSERT_TRUE(R().Refresh());
    EXPECT_EQ(Column(R().mdCloudModule(), "UID"), QStringList { module });
}

TEST_F(TModuleManagerTest, WithoutTemplateOrCopyNothingIsCreated)
{
    // With the template removed and no working copy, Start finds neither file.
    ASSERT_TRUE(QFile::remove(CommonDir() + S("/ModuleManager.mm3")));
    Start();
    EXPECT_FALSE(R().IsOpen());
    EXPECT_TRUE(QDir(UserDir()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(R().cdsServer().RecordCount(), 0);
    // The protocol list is filled even without a file, while the server list stays empty.
    EXPECT_EQ(Column(R().mdProtocols(), "NAME"), QStringList({ S("NIVOmon"), S("ZAX") }));
    // A module post on the closed registry throws, and no file appears in the user directory.
    EXPECT_THROW(AddModule(S("nowhere"), S("0DE49ECCC5"), {}, {}), EDatabaseError);
    EXPECT_TRUE(QDir(UserDir()).entryList(QDir::Files).isEmpty());
}

// A server another program made without its configuration row: an edit adds the row rather
// than losing the address.
TEST_F(TModuleManagerTest, EditOfServerWithoutConfigurationRowAddsTheRow)
{
    // The first start only creates the working copy; the registry is dropped so that sqlite3
    // writes while nothing holds the file.
    Start();
    m_Registry.reset();
    // A server that names a configuration UID for which no row exists in any configuration table.
    Sqlite(File(),
        S("INSERT INTO SERVER(UID, NAME, UID_SERVER_TYPE, BUILT_IN, UID_SERVER_CONFIG) "
          "VALUES ('S000000009', 'bare', '45B0413608', 0, 'C000000009');"));
    Start();
    ASSERT_TRUE(R().cdsServer().Locate(S("UID"), S("S000000009")));
    R().ModifyServer();
    // EditServerConfig still returns a configuration record, and the post inserts it under the UID
    // the server already names.
    TMemData *config = R().EditServerConfig(c_NivoMon);
    ASSERT_NE(config, nullptr);
    config->FieldByName(S("ADDRESS")).SetAsString(S("kept.example"));
    config->FieldByName(S("PORT")).SetAsInteger(3535);
    R().PostServer();
    EXPECT_EQ(Sqlite(File(), S("SELECT UID, ADDRESS, PORT FROM SERVER_CONFIG_NIVOMON;")),
        S("C000000009|kept.example|3535\n"));
    EXPECT_EQ(R().GetServerParameters(S("S000000009")).Address, S("kept.example"));
}


// --- The cloud directory: the device list import and the connection parameters, against the
// simulated directory on loopback HTTPS.

const TSimCertificates &DirectoryCertificates()
{
    // Made once per process by the static local and shared by the simulated directory and the
    // client's trusted CA list.
    static const TSimCertificates certificates = MakeSimCertificates();
    return certificates;
}

class TQivNextRegistryTest : public TModuleManagerTest
{
protected:
    void SetUp() override
    {
        // Base setup first, then the simulated directory: it listens on loopback with one account
        // and four devices. The first device lists the same ICC twice, and two devices differ in
        // the letter case of their type.
        TModuleManagerTest::SetUp();
        ASSERT_TRUE(m_Directory.Listen());
        m_Directory.SetAccount(S("Acme"), S("installer"), S("pw'secret"));
        m_Directory.SetDevices({
            Device(S("01000000A1F00C"), S("Kestrel4_S"), { S("8936001"), S("8936001") }),
            Device(S("02AABBCCDDEEFF"), S("kestrel4_s"), { S("8936002"), S("8936003") }),
            Device(S("01000000B2E00D"), S("Linkbox2"), {}),
            Device(S("03000000000001"), S("Kestrel4_S"), {}),
        });
        // The client trusts the simulated directory's CA and uses short limits: 700 ms per
        // request, replies capped at 64 KiB and a 10 ms pass interval. The silence and oversize
        // failures therefore end quickly.
        TQivNextClientOptions options;
        options.ExtraCaCertificates = { QSslCertificate(DirectoryCertificates().CaPem, QSsl::Pem) };
        options.RequestTimeoutMs = 700;
        options.MaxReplyBytes = 64 * 1024;
        options.PassIntervalMs = 10;
        m_Client = std::make_unique<TQivNextClient>(options);
    }
    void TearDown() override
    {
        // Detaches the client before destroying it, so the registry never keeps a pointer to a
        // freed client; the base teardown then drops the registry.
        if (m_Registry)
            m_Registry->SetQivNextClient(nullptr);
        m_Client.reset();
        TModuleManagerTest::TearDown();
    }

    // One device as the directory lists it, with one connectionInfos entry per ICC given.
    static QJsonObject Device(const QString &_Id, const QString &_Type, const QStringList &_Iccs)
    {
        QJsonArray infos;
        for (const QString &icc : _Iccs)
            infos.append(QJsonObject { { S("accountNumber"), S("1234") }, { S("icc"), icc } });
        return { { S("id"), _Id }, { S("deviceType"), _Type }, { S("firmwareVersion"), S("v1.2") },
            { S("connectionInfos"), infos } };
    }

    // The cloud-directory account of the simulated directory; its UID.
    QString AddAccount()
    {
        // A cloud directory server that points at the simulated directory's loopback port, with
        // the account's credentials and the password encrypted. The client is attached only after
        // the post.
        R().AppendServer();
        TMemData &server = R().cdsServer();
        server.FieldByName(S("NAME")).SetAsString(S("Directory"));
        server.FieldByName(S("UID_SERVER_TYPE")).SetAsString(c_QivNext);
        TMemData *config = R().EditServerConfig(c_QivNext);
        config->FieldByName(S("ADDRESS")).SetAsString(S("127.0.0.1"));
        config->FieldByName(S("PORT")).SetAsInteger(m_Directory.Port());
        config->FieldByName(S("COMPANY")).SetAsString(S("Acme"));
        config->FieldByName(S("USER_NAME")).SetAsString(S("installer"));
        config->FieldByName(S("USER_PASSWORD")).SetAsString(TEncryptionAES::EncryptPassword(S("pw'secret")));
        const QString uid = server.FieldByName(S("UID")).AsString();
        R().PostServer();
        R().SetQivNextClient(m_Client.get());
        return uid;
    }

    // Runs the import of the focused account to its end; the message the user is shown.
    std::pair<bool, QString> Import()
    {
        // GetQivNextModules only starts the import; the result arrives as a UserMessage signal.
        // The spy waits up to ten seconds unless a message came at once, and the first message's
        // arguments are the warning flag and the text shown.
        QSignalSpy messages(&R(), &TdmModuleManager::UserMessage);
        EXPECT_TRUE(R().GetQivNextModules());
        EXPECT_TRUE(messages.count() > 0 || messages.wait(10000));
        if (messages.isEmpty())
            return { true, QString() };
        return { messages.first().at(0).toBool(), messages.first().at(1).toString() };
    }

    QString Modules(const QString &_Server) const
    {
        // The modules of one server as sqlite3 text, ordered by name, with one line per row and
        // fields joined by |.
        return Sqlite(File(),
            S("SELECT NAME, IDENTIFIER, MAC_IDENTIFIER, PROTOCOL, ICCID FROM MODULE WHERE UID_SERVER = '") + _Server
                + S("' ORDER BY NAME;"));
    }

    TSimQivNextServer m_Directory { DirectoryCertificates() };
    std::unique_ptr<TQivNextClient> m_Client;
};

TEST_F(TQivNextRegistryTest, DeviceListLandsInTheRegistryAndAgainUpdatesIt)
{
    ASSERT_TRUE(Start().IsOpen());
    const QString account = AddAccount();
    // A module already registered on the account under its MAC keeps its row and its name; a
    // connected module lends nothing to the new rows.
    AddModule(S("Mine"), account, {}, S("AA:BB:CC:DD:EE:FF"), 1);
    // Status values are set so that the expected rows can show they are not copied into modules
    // made by the import.
    m_Status = { { S("TID"), S("11:22:33:44:55:66") }, { S("SIMID"), S("999") } };
    ASSERT_TRUE(R().cdsServer().Locate(S("UID"), account));

    // Two rows result. The first device becomes [A1F/00C] with identifier A1F00C and protocol 1,
    // and its ICC listed twice is stored once. The row registered under the MAC keeps its name
    // Mine, takes protocol 0 and the second device's two ICCs joined by a comma.
    const QString expected = S("Mine||AA:BB:CC:DD:EE:FF|0|8936002,8936003\n"
                               "[A1F/00C]|A1F00C||1|8936001\n");
    const auto [warning, message] = Import();
    EXPECT_FALSE(warning);
    EXPECT_EQ(message, R().Localizer().Text(u"QivNextGetDeviceListSuccess"));
    EXPECT_EQ(Modules(account), expected);
    EXPECT_EQ(Sqlite(File(), S("SELECT COUNT(*) FROM MODULE;")), S("2\n"));
    // The lists follow the new rows: the central-server module under the central-server list.
    EXPECT_GE(R().mdZaxModule().FindRow({ S("IDENTIFIER") }, { S("A1F/00C") }), 0);

    // A second import changes the same rows.
    m_Directory.SetDevices({ Device(S("01000000A1F00C"), S("Kestrel4_S"), { S("8936009") }) });
    EXPECT_FALSE(Import().first);
    EXPECT_EQ(Modules(account), S("Mine||AA:BB:CC:DD:EE:FF|0|8936002,8936003\n"
                                  "[A1F/00C]|A1F00C||1|8936009\n"));
    EXPECT_EQ(Sqlite(File(), S("SELECT COUNT(*) FROM MODULE;")), S("2\n"));
    // The logout follows the import.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_Directory.OpenSessions() == 0; }, 5000));
}

TEST_F(TQivNextRegistryTest, FailedImportWarnsWithItsReasonAndChangesNothing)
{
    const struct
    {
        const char *Name;
        std::function<void(TSimQivNextServer &)> Arrange;
        const char16_t *Key;
    } cases[] = {
        { "wrong password", [](TSimQivNextServer &_D) { _D.SetAccount(S("Acme"), S("installer"), S("other")); },
            u"InvalidUsernameOrPassword" },
        { "user blocked", [](TSimQivNextServer &_D) { _D.SetBlocked(S("User blocked")); }, u"UserBlocked" },
        { "malformed answer", [](TSimQivNextServer &_D) { _D.SetFault(sqfMalformed, TSimQivNextServer::DeviceListPath); },
            u"MalformedReply" },
        { "oversized answer", [](TSimQivNextServer &_D) { _D.SetFault(sqfOversize, TSimQivNextServer::DeviceListPath); },
            u"ConnectionError" },
        { "silence", [](TSimQivNextServer &_D) { _D.SetFault(sqfSilence); }, u"ConnectionError" },
    };
    ASSERT_TRUE(Start().IsOpen());
    const QString account = AddAccount();
    AddModule(S("Mine"), account, S("A1F00C"), {}, 1);
    const QString before = Sqlite(File(), S("SELECT * FROM MODULE ORDER BY UID;"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a working directory with the right credentials and no faults, then
        // applies its one failure.
        m_Directory.SetAccount(S("Acme"), S("installer"), S("pw'secret"));
        m_Directory.SetBlocked(QString());
        m_Directory.SetFault(sqfNone);
        m_Directory.SetFault(sqfNone, TSimQivNextServer::DeviceListPath);
        c.Arrange(m_Directory);
        ASSERT_TRUE(R().cdsServer().Locate(S("UID"), account));
        const auto [warning, message] = Import();
        EXPECT_TRUE(warning);
        // The warning text is the failure message, a CR LF, then the localized reason in
        // parentheses.
        EXPECT_EQ(message,
            R().Localizer().Text(u"QivNextGetDeviceListFailed") + S("\r\n(") + R().Localizer().Text(c.Key) + S(")"));
        // The module table is byte-for-byte as before, so a failed import writes nothing.
        EXPECT_EQ(Sqlite(File(), S("SELECT * FROM MODULE ORDER BY UID;")), before);
    }
}

TEST_F(TQivNextRegistryTest, ConnectionThroughAnAccountTakesItsParametersFromTheDirectory)
{
    ASSERT_TRUE(Start().IsOpen());
    const QString account = AddAccount();
    // The directory answers with an own identifier, an address and a port per device id.
    m_Directory.SetConnectionParameters(S("01000000A1F00C"), S("11A2B"), S("localhost"), 3333);
    m_Directory.SetConnectionParameters(S("02AABBCCDDEEFF"), S("0"), S("rx.example"), 3535);
    const QHash<QString, QString> settings = { { S("ZAX_SERVER"), account }, { S("ZAX_GROUP_IDENTIFIER"), S("A1F") },
        { S("ZAX_IDENTIFIER"), S("00C") }, { S("NIVOMON_SERVER"), account },
        { S("NIVOMON_IDENTIFIER"), S("AA:BB:CC:DD:EE:FF") } };
    const auto setting = [&](const QString &_Name) { return settings.value(_Name); };

    TConnectorConfig zax;
    // The ZAX settings lead to the account, and group A1F with identifier 00C is sent as device id
    // 01000000A1F00C in the second request. The own identifier text 11A2B is read as hexadecimal,
    // giving 0x11A2B.
    ASSERT_TRUE(R().ApplyQivNextParameters(cmZax, setting, zax));
    EXPECT_EQ(zax.ServerAddress, S("127.0.0.1"));
    EXPECT_EQ(zax.ServerPort, 3333u);
    EXPECT_EQ(zax.OwnIdentifier, 0x11A2Bu);
    EXPECT_EQ(m_Directory.Requests().at(1).Body.value(S("deviceId")).toString(), S("01000000A1F00C"));

    TConnectorConfig receiver;
    // The receiver settings lead through the MAC to the second device's address and port.
    ASSERT_TRUE(R().ApplyQivNextParameters(cmNivoMon, setting, receiver));
    EXPECT_EQ(receiver.ServerAddress, S("rx.example"));
    EXPECT_EQ(receiver.ServerPort, 3535u);

    // A server of another type is left to its own record.
    const QString central = AddServer(S("Central"), c_NivoMon, S("zax.example"), 3333, 1);
    TConnectorConfig untouched;
    // For a server that is not a cloud directory account the call returns true and leaves the
    // configuration empty.
    EXPECT_TRUE(R().ApplyQivNextParameters(
        cmZax, [&](const QString &_Name) { return _Name == S("ZAX_SERVER") ? central : setting(_Name); }, untouched));
    EXPECT_TRUE(untouched.ServerAddress.isEmpty());

    // An unknown module names the directory's reason; a silent directory the time-out.
    const struct
    {
        const char *Name;
        TSimQivNextFault Fault;
        const char16_t *Key;
    } failures[] = {
        { "unknown module", sqfNone, u"AccessDenied" },
        { "silent directory", sqfSilence, u"QivNextGetConnectionParametersTimeOut" },
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.Name);
        // The fault is set on the identifier path only. The device id asked for is unknown to the
        // directory.
        m_Directory.SetFault(f.Fault, TSimQivNextServer::IdentifierPath);
        QSignalSpy messages(&R(), &TdmModuleManager::UserMessage);
        TQivNextConnectionParameters parameters;
        // The call returns only after the answer or the time-out, so exactly one UserMessage has
        // been emitted by then, with the failure text and the reason in parentheses.
        EXPECT_FALSE(R().GetQivNextConnectionParameters(S("01000000FFF00C"), account, parameters));
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.first().at(1).toString(),
            R().Localizer().Text(u"QivNextGetConnectionParametersFailed") + S("\r\n(") + R().Localizer().Text(f.Key)
                + S(")"));
    }
}

} // namespace
