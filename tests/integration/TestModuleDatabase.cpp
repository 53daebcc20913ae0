// The registry database against real files, checked with the sqlite3 command-line program as
// an independent reader: the working copy made from the built template, the schema upgrade of a
// file the test prepares (interrupted and locked ones included), writes of modules and servers
// with hostile values, and another process holding the database locked.
#include "Common/Localizer.h"
#include "DataModules/ModuleDatabase.h"
#include "LogCapture.h"
#include "SqliteProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace SqliteProcess;

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// Fixture giving each test a temporary folder with a common and a user subfolder: the template
// sits in common, the working copy in user, both under the same file name. The sqlite3 helpers
// read these files directly, so every check sees what is on disk rather than what the program has
// in memory.
class TModuleDatabaseTest : public ::testing::Test
{
protected:
    // The folders are created before each test; Prepare then finds them present, and the test
    // decides whether a template or a copy exists.
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(QDir().mkpath(CommonDir()));
        ASSERT_TRUE(QDir().mkpath(UserDir()));
    }
    QString CommonDir() const { return m_Dir.filePath(S("common")); }
    QString UserDir() const { return m_Dir.filePath(S("user")); }
    QString TemplateFile() const { return CommonDir() + S("/ModuleManager.mm3"); }
    QString WorkingCopy() const { return UserDir() + S("/ModuleManager.mm3"); }
    // Copies the built template, whose path comes from KONFEX_DATABASE_TEMPLATE, to where Prepare
    // looks for it. Tests that skip this start with no template at all.
    void InstallTemplate() const { ASSERT_TRUE(QFile::copy(S(KONFEX_DATABASE_TEMPLATE), TemplateFile())); }
    // A working copy as the template makes it, then changed by _Script.
    void MakeWorkingCopy(const QString &_Script = {}) const
    {
        // QFile::copy does not overwrite an existing file, so tests that make a second copy remove
        // the old one first.
        ASSERT_TRUE(QFile::copy(S(KONFEX_DATABASE_TEMPLATE), WorkingCopy()));
        // Gives the copy owner read and write whatever permissions the template carries, so the
        // script below and the upgrade can write to it.
        QFile(WorkingCopy()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!_Script.isEmpty())
            Sqlite(WorkingCopy(), _Script);
    }
    // Prepares and opens the database as the registry does at start-up.
    bool OpenDatabase(TModuleDatabase &_Database) const
    {
        _Database.Prepare(CommonDir(), UserDir());
        return _Database.Open();
    }
    // Asserts the state every upgraded file ends in: each marker once and in order, the new
    // MODULE columns once each at the end, the cloud-directory table and its server type once.
    void ExpectFullyUpgraded() const
    {
        // The markers are read in rowid order, so a marker inserted twice or out of order changes
        // the string.
        EXPECT_EQ(Sqlite(WorkingCopy(), S("SELECT FUNCTION FROM FUNCTIONS ORDER BY rowid;")),
            S("BILEX\nQIV.NEXT\nMAC.ADDRESS\n"));
        const QStringList columns = Sqlite(WorkingCopy(), S("SELECT name FROM pragma_table_info('MODULE');"))
                                        .split(u'\n', Qt::SkipEmptyParts);
        // The four upgrade columns must be the last four, and the total of 14 shows that none of
        // them was added twice.
        EXPECT_EQ(columns.mid(columns.size() - 4),
            QStringList({ S("ICCID2"), S("PHONE_NUMER2"), S("MAC_IDENTIFIER"), S("PROTOCOL") }));
        EXPECT_EQ(columns.size(), 14);
        EXPECT_EQ(
            Scalar(WorkingCopy(), S("SELECT COUNT(*) FROM SERVER_TYPE WHERE UID = '5CEBAF651F';")), S("1"));
        EXPECT_EQ(Scalar(WorkingCopy(),
                      S("SELECT COUNT(*) FROM sqlite_master WHERE name = 'SERVER_CONFIG_QIVNEXT';")),
            S("1"));
    }
    // A full SQL dump. Comparing two dumps shows that an open or a failed write changed nothing at
    // all.
    QString Dump() const { return Sqlite(WorkingCopy(), S(".dump\n")); }

    QTemporaryDir m_Dir;
    // Captures the program's log so that tests can assert which texts, secrets above all, never
    // reach it.
    TLogCapture m_Log;
};

TEST_F(TModuleDatabaseTest, FirstStartCopiesTheTemplateOnceOwnerOnly)
{
    InstallTemplate();
    TModuleDatabase database;
    ASSERT_TRUE(database.Prepare(CommonDir(), UserDir()));
    EXPECT_EQ(database.FileName(), WorkingCopy());
    QFile copy(WorkingCopy());
    QFile original(TemplateFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // The copy is compared byte for byte with the template before any upgrade runs.
    EXPECT_EQ(copy.readAll(), original.readAll());
    struct stat status
    {
    };
    // Uses POSIX stat to read the raw mode bits, so group and other permissions are checked as
    // well: 0600 means owner read and write only.
    ASSERT_EQ(::stat(QFile::encodeName(WorkingCopy()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Nothing but the copy is left in the folder (no temporary file).
    EXPECT_EQ(QDir(UserDir()).entryList(QDir::Files), QStringList { S("ModuleManager.mm3") });
    // The upgrade runs only on Open, not on Prepare.
    ASSERT_TRUE(database.Open()) << database.LastError().toStdString();
    ExpectFullyUpgraded();
    database.Close();

    // A second start with a newer template keeps the user's copy as it is.
    const QString before = Dump();
    // The template is changed only after the first start. If the second Prepare copied it over the
    // user's file, this row would appear in the working copy.
    Sqlite(TemplateFile(), S("INSERT INTO MODULE_TYPE(UID, NAME) VALUES ('0123456789', 'Newer');"));
    TModuleDatabase again;
    ASSERT_TRUE(OpenDatabase(again));
    again.Close();
    // The dump is unchanged, so the already upgraded copy is not upgraded again either.
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(Scalar(WorkingCopy(), S("SELECT COUNT(*) FROM MODULE_TYPE WHERE UID = '0123456789';")), S("0"));
}

TEST_F(TModuleDatabaseTest, WithoutTemplateOrCopyNothingIsCreatedAndNothingRuns)
{
    TModuleDatabase database;
    // With no template and no working copy, Prepare fails, and every later step must fail without
    // creating a file.
    EXPECT_FALSE(database.Prepare(CommonDir(), UserDir()));
    EXPECT_FALSE(database.DatabaseIsAvailable());
    EXPECT_FALSE(database.Open());
    EXPECT_FALSE(database.IsOpen());
    EXPECT_TRUE(QDir(UserDir()).entryList(QDir::Files).isEmpty());
    // A write with no database throws EDatabaseError instead of creating an empty file. The next
    // line checks that the folder stays empty.
    EXPECT_THROW(database.PostModule(opAppend, { { S("UID"), S("0000000001") } }), EDatabaseError);
    EXPECT_TRUE(QDir(UserDir()).entryList(QDir::Files).isEmpty());
}

// A pre-upgrade file with modules of every kind the upgrade touches or must leave alone.
TEST_F(TModuleDatabaseTest, UpgradeRunsEveryStepOnceAndGivesGroupCodes)
{
    // Four NivoMon servers whose passwords differ in shape, plus modules that use them. The
    // configuration row of the receiver server has PROTOCOL 0, while the others have 1.
    MakeWorkingCopy(S("INSERT INTO SERVER(UID, NAME, UID_SERVER_TYPE, BUILT_IN, UID_SERVER_CONFIG) VALUES"
                      " ('S000000001', 'Central', '45B0413608', 0, 'C000000001'),"
                      " ('S000000002', 'Receiver', '45B0413608', 0, 'C000000002'),"
                      " ('S000000003', 'Central short', '45B0413608', 0, 'C000000003'),"
                      " ('S000000004', 'Central long', '45B0413608', 0, 'C000000004');"
                      "INSERT INTO SERVER_CONFIG_NIVOMON(UID, PROTOCOL, ADDRESS, PORT, PASSWORD) VALUES"
                      " ('C000000001', 1, 'central.example', 5000, '12-34-secret'),"
                      " ('C000000002', 0, 'receiver.example', 5001, '12-34'),"
                      " ('C000000003', 1, 'short.example', 5002, '7'),"
                      " ('C000000004', 1, 'long.example', 5003, '100-000000000000000000');"
                      "INSERT INTO MODULE(UID, NAME, UID_MODULE_TYPE, UID_SERVER, IDENTIFIER) VALUES"
                      " ('M000000001', 'mac', 'C65D5A2948', '', '00:11:22:33:44:55'),"
                      " ('M000000002', 'central', 'C65D5A2948', 'S000000001', 'ABC'),"
                      " ('M000000003', 'receiver', 'C65D5A2948', 'S000000002', 'ABC'),"
                      " ('M000000004', 'short', 'C65D5A2948', 'S000000003', 'ABC'),"
                      " ('M000000005', 'long', 'C65D5A2948', 'S000000004', 'ABC'),"
                      " ('M000000006', 'full', 'C65D5A2948', 'S000000001', '0E1ABC');"));
    TModuleDatabase database;
    ASSERT_TRUE(OpenDatabase(database)) << database.LastError().toStdString();
    database.Close();
    ExpectFullyUpgraded();
    // IFNULL turns a NULL MAC_IDENTIFIER into a dash. Only M000000001, with no server and a
    // colon-separated identifier, gets its identifier copied into MAC_IDENTIFIER. M000000006
    // already starts with 0E1, its server's code, and keeps 0E1ABC rather than getting a second
    // prefix.
    EXPECT_EQ(Sqlite(WorkingCopy(),
                  S("SELECT UID, IDENTIFIER, IFNULL(MAC_IDENTIFIER, '-') FROM MODULE ORDER BY UID;")),
        S("M000000001|00:11:22:33:44:55|00:11:22:33:44:55\n"
          "M000000002|0E1ABC|-\n" // "1234": 1 - 16 * 2 + 256 = 0x0E1
          "M000000003|ABC|-\n" // a receiver, not a central server
          "M000000004|000ABC|-\n" // a password without a second digit
          "M000000005|256ABC|-\n"
          "M000000006|0E1ABC|-\n"));
    // The server passwords never reach the log.
    EXPECT_TRUE(m_Log.Matching(S("12-34")).isEmpty()) << m_Log.Entries().join(u'\n').toStdString();
    // The password is also checked without its dash, the form its digits take once the dash is
    // dropped.
    EXPECT_TRUE(m_Log.Matching(S("1234")).isEmpty());

    // A second open of the upgraded file must leave the dump identical, so every upgrade step runs
    // only once.
    const QString dump = Dump();
    TModuleDatabase again;
    ASSERT_TRUE(OpenDatabase(again));
    again.Close();
    EXPECT_EQ(Dump(), dump);
}

TEST_F(TModuleDatabaseTest, GroupCodeIsDefinedForEveryPassword)
{
    // Each case gives a password, the three-character code expected for it, and whether the code
    // counts as defined.
    struct TCase
    {
        const char *Password;
        const char *Code;
        bool Defined;
    };
    // By the same sum as the comments below, F0 gives 15 - 16 * 0 + 256 = 271, which is hex 10F,
    // and 0F gives 0 - 240 + 256 = 16, which is hex 010. A password that is empty, too short or
    // contains a non-hex character gives 000 and is not defined.
    const TCase cases[] = {
        { "12-34", "0E1", true },
        { "a5", "0BA", true }, // upper-cased: 10 - 80 + 256 = 186
        { "F0", "10F", true },
        { "0F", "010", true },
        { "100-123456789012345678", "256", true },
        { "1001234567890123456789", "101", true }, // 22 characters: the digits rule applies
        { "", "000", false },
        { "7", "000", false },
        { "-7-", "000", false },
        { "G1", "000", false },
        { "1G", "000", false },
    };
    for (const TCase &c : cases) {
        // The flag starts at the opposite of the expected value, so the check only passes if
        // GroupCodeFromPassword writes it.
        bool defined = !c.Defined;
        EXPECT_EQ(GroupCodeFromPassword(S(c.Password), &defined), S(c.Code)) << c.Password;
        EXPECT_EQ(defined, c.Defined) << c.Password;
    }
}

// A step cut short by a crash or by another program leaves a column without its marker; the
// next start completes the upgrade instead of failing on "duplicate column name".
TEST_F(TModuleDatabaseTest, InterruptedUpgradeEndsFullyUpgraded)
{
    // Each script stops at a different point. The first adds ICCID2 with no marker at all. The
    // second adds both ICCID2 columns and the server type but lacks the QIV.NEXT marker. The third
    // adds MAC_IDENTIFIER without the MAC.ADDRESS marker. Each must finish as a fully upgraded
    // file.
    const char *scripts[] = {
        "CREATE TABLE FUNCTIONS (FUNCTION VARCHAR2(30)); ALTER TABLE MODULE ADD COLUMN ICCID2 VARCHAR2(20);",
        "CREATE TABLE FUNCTIONS (FUNCTION VARCHAR2(30)); INSERT INTO FUNCTIONS VALUES ('BILEX');"
        "ALTER TABLE MODULE ADD COLUMN ICCID2 VARCHAR2(20); ALTER TABLE MODULE ADD COLUMN PHONE_NUMER2 "
        "VARCHAR2(30);"
        "INSERT INTO SERVER_TYPE(UID, NAME) VALUES ('5CEBAF651F', 'Qiv.Next');",
        "CREATE TABLE FUNCTIONS (FUNCTION VARCHAR2(30)); INSERT INTO FUNCTIONS VALUES ('BILEX'), "
        "('QIV.NEXT');"
        "ALTER TABLE MODULE ADD COLUMN ICCID2 VARCHAR2(20); ALTER TABLE MODULE ADD COLUMN PHONE_NUMER2 "
        "VARCHAR2(30);"
        "CREATE TABLE SERVER_CONFIG_QIVNEXT(UID VARCHAR2(10) PRIMARY KEY);"
        "INSERT INTO SERVER_TYPE(UID, NAME) VALUES ('5CEBAF651F', 'Qiv.Next');"
        "ALTER TABLE MODULE ADD MAC_IDENTIFIER VARCHAR2(50);",
    };
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        // MakeWorkingCopy cannot overwrite, so the previous case's file is removed first.
        QFile::remove(WorkingCopy());
        MakeWorkingCopy(S(script));
        TModuleDatabase database;
        ASSERT_TRUE(OpenDatabase(database)) << database.LastError().toStdString();
        database.Close();
        ExpectFullyUpgraded();
    }
}

// Another program holding the file at start-up: the open fails at once, is logged, writes
// nothing, and a later open (the registry's refresh) upgrades the file.
TEST_F(TModuleDatabaseTest, LockedAtStartUpOpensLater)
{
    MakeWorkingCopy();
    const QString before = Dump();
    TModuleDatabase database;
    {
        // The lock lasts only for this block. Inside it, the open must fail with a message that
        // IsLockedMessage recognizes, and the failure must be logged.
        TLockHolder lock(WorkingCopy());
        EXPECT_FALSE(OpenDatabase(database));
        EXPECT_FALSE(database.IsOpen());
        EXPECT_TRUE(TModuleDatabase::IsLockedMessage(database.LastError()))
            << database.LastError().toStdString();
        EXPECT_FALSE(m_Log.Matching(S("database is locked")).isEmpty());
    }
    // After the lock is released, the dump shows that the failed open wrote nothing, not even part
    // of the upgrade.
    EXPECT_EQ(Dump(), before);
    // Open is called again without Prepare, the way a refresh reuses the prepared file name.
    ASSERT_TRUE(database.Open()) << database.LastError().toStdString();
    database.Close();
    ExpectFullyUpgraded();
}

// Fills all 14 columns of an upgraded MODULE row. The hostile text is placed in IDENTIFIER, and a
// password is included so tests can check that it stays out of the log.
TDbFields ModuleFields(const QString &_Uid, const QString &_Name, const QString &_Comment)
{
    return { { S("UID"), _Uid }, { S("NAME"), _Name }, { S("COMMENT"), _Comment },
        { S("UID_MODULE_TYPE"), TModuleDatabase::ModuleType }, { S("UID_SERVER"), S("S000000001") },
        { S("IDENTIFIER"), Injection }, { S("USER_NAME"), S("user") }, { S("PASSWORD"), S("module-secret") },
        { S("ICCID"), S("8936") }, { S("PHONE_NUMER"), S("+36301234567") }, { S("ICCID2"), S("") },
        { S("PHONE_NUMER2"), S("") }, { S("MAC_IDENTIFIER"), S("00:11:22:33:44:55") },
        { S("PROTOCOL"), S("1") } };
}

class TModuleDatabaseWriteTest : public TModuleDatabaseTest
{
protected:
    void SetUp() override
    {
        TModuleDatabaseTest::SetUp();
        // Every write test starts from an unchanged template copy that Open has just upgraded.
        MakeWorkingCopy();
        ASSERT_TRUE(OpenDatabase(m_Database)) << m_Database.LastError().toStdString();
    }
    // The ten tables are listed by name. A hostile value that broke out of its statement and
    // dropped a table would change this list.
    void ExpectEveryTableExists() const
    {
        EXPECT_EQ(
            Sqlite(WorkingCopy(), S("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;")),
            S("FUNCTIONS\nINFORMATIONS\nMODULE\nMODULE_TYPE\nSERVER\nSERVER_CONFIG_CLOUD\n"
              "SERVER_CONFIG_NIVOMON\nSERVER_CONFIG_QIVNEXT\nSERVER_LIMITATION\nSERVER_TYPE\n"));
    }

    TModuleDatabase m_Database;
};

TEST_F(TModuleDatabaseWriteTest, ModuleValuesAreStoredVerbatimByEveryOperation)
{
    m_Database.PostModule(opAppend, ModuleFields(S("M000000001"), Apostrophe, Injection));
    // typeof(PROTOCOL) shows how the value was stored, not just how it reads back.
    const QJsonArray rows = SqliteRows(WorkingCopy(), S("SELECT *, typeof(PROTOCOL) AS T FROM MODULE;"));
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows[0].toObject();
    EXPECT_EQ(row[S("NAME")].toString(), Apostrophe);
    EXPECT_EQ(row[S("COMMENT")].toString(), Injection);
    EXPECT_EQ(row[S("IDENTIFIER")].toString(), Injection);
    EXPECT_EQ(row[S("ICCID2")].toString(), S(""));
    // Bound as text, a number lands as the quoted form stored it: by the column's affinity.
    EXPECT_EQ(row[S("T")].toString(), S("integer"));
    ExpectEveryTableExists();

    // The registry's own query finds it, its parameter bound by name.
    const TDbRows modules = m_Database.Select(
        TModuleDatabase::ModulesQuery, { { S("P_MODULE_TYPE"), TModuleDatabase::ModuleType } });
    ASSERT_EQ(modules.Count(), 1);
    EXPECT_EQ(modules.Value(0, S("COMMENT")).toString(), Injection);

    // Clone inserts a new UID, edit changes the existing row through its UID, delete needs only
    // the UID, and opNone must write nothing.
    m_Database.PostModule(opClone, ModuleFields(S("M000000002"), S("copy"), S("")));
    m_Database.PostModule(opEdit, ModuleFields(S("M000000001"), S("renamed'"), Apostrophe));
    EXPECT_EQ(Sqlite(WorkingCopy(), S("SELECT UID, NAME, COMMENT FROM MODULE ORDER BY UID;")),
        S("M000000001|renamed'|") + Apostrophe + S("\nM000000002|copy|\n"));
    m_Database.PostModule(opDelete, { { S("UID"), S("M000000002") } });
    EXPECT_EQ(Sqlite(WorkingCopy(), S("SELECT UID FROM MODULE;")), S("M000000001\n"));
    m_Database.PostModule(opNone, ModuleFields(S("M000000003"), S("ignored"), S("")));
    EXPECT_EQ(Scalar(WorkingCopy(), S("SELECT COUNT(*) FROM MODULE;")), S("1"));
    ExpectEveryTableExists();
}

TEST_F(TModuleDatabaseWriteTest, ServerOfEachTypeWritesItsRowsInOneTransaction)
{
    struct TCase
    {
        QString Type;
        QString ConfigTable; // empty: the type has no configuration row
        TDbFields Config;
    };
    const QString configUid = S("C000000001");
    const TCase cases[] = {
        { TModuleDatabase::CloudServerType, S("SERVER_CONFIG_CLOUD"),
            { { S("UID"), configUid }, { S("ADDRESS"), Injection }, { S("PORT"), S("2020") } } },
        { TModuleDatabase::NivoMonServerType, S("SERVER_CONFIG_NIVOMON"),
            { { S("UID"), configUid }, { S("PROTOCOL"), S("1") }, { S("ADDRESS"), Apostrophe },
                { S("PORT"), S("5000") }, { S("PASSWORD"), S("it's-secret") } } },
        { TModuleDatabase::QivNextServerType, S("SERVER_CONFIG_QIVNEXT"),
            { { S("UID"), configUid }, { S("ADDRESS"), S("qiv.example") }, { S("PORT"), S("443") },
                { S("COMPANY"), Apostrophe }, { S("USER_NAME"), Injection },
                { S("USER_PASSWORD"), S("user-secret") }, { S("PROTOCOL"), S("0") },
                { S("PASSWORD"), S("p") } } },
        { TModuleDatabase::NetworkServerType, QString(),
            { { S("UID"), configUid }, { S("ADDRESS"), S("x") } } },
    };
    // Concatenates three counts into one string. For example, 010 would mean a single leftover
    // NivoMon configuration row.
    const QString configCounts
        = S("SELECT (SELECT COUNT(*) FROM SERVER_CONFIG_CLOUD) || (SELECT COUNT(*) FROM "
            "SERVER_CONFIG_NIVOMON) || (SELECT COUNT(*) FROM SERVER_CONFIG_QIVNEXT);");
    // The same server UID is reused in every case, so each case must delete its rows before the
    // next case appends.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Type.toStdString());
        const TDbFields server = { { S("UID"), S("S000000001") }, { S("NAME"), Apostrophe },
            { S("UID_SERVER_TYPE"), c.Type }, { S("BUILT_IN"), S("0") },
            { S("UID_SERVER_CONFIG"), configUid }, { S("COMMENT"), Injection } };
        m_Database.PostServer(opAppend, c.Type, server, c.Config);
        const QJsonArray servers = SqliteRows(WorkingCopy(), S("SELECT * FROM SERVER;"));
        ASSERT_EQ(servers.size(), 1);
        EXPECT_EQ(servers[0].toObject()[S("COMMENT")].toString(), Injection);
        EXPECT_EQ(servers[0].toObject()[S("NAME")].toString(), Apostrophe);
        // The network type has no configuration table, so the configuration passed in must not be
        // written anywhere.
        if (c.ConfigTable.isEmpty()) {
            EXPECT_EQ(Scalar(WorkingCopy(), configCounts), S("000"));
        } else {
            const QJsonArray configs = SqliteRows(WorkingCopy(), S("SELECT * FROM ") + c.ConfigTable + u';');
            ASSERT_EQ(configs.size(), 1);
            for (const TDbField &field : c.Config)
                EXPECT_EQ(configs[0].toObject()[field.Name].toVariant().toString(), field.Value)
                    << field.Name.toStdString();

            // Edited after another program dropped the configuration row: the row comes back.
            Sqlite(WorkingCopy(), S("DELETE FROM ") + c.ConfigTable + u';');
            m_Database.PostServer(opEdit, c.Type, server, c.Config);
            EXPECT_EQ(Scalar(WorkingCopy(), S("SELECT COUNT(*) FROM ") + c.ConfigTable + u';'), S("1"));
        }
        // Delete must remove both the server row and its configuration row, or the next case's
        // append would fail on a duplicate.
        m_Database.PostServer(opDelete, c.Type, server, c.Config);
        EXPECT_EQ(Scalar(WorkingCopy(), S("SELECT COUNT(*) FROM SERVER;")), S("0"));
        EXPECT_EQ(Scalar(WorkingCopy(), configCounts), S("000"));
        ExpectEveryTableExists();
    }
}

// Another program holds the file: the save fails at once with the locked message and writes
// nothing; once the lock is gone the same save succeeds (no transaction was left open).
TEST_F(TModuleDatabaseWriteTest, LockedSaveFailsWholeAndSucceedsAfterRelease)
{
    const TDbFields server = { { S("UID"), S("S000000001") }, { S("NAME"), S("Central") },
        { S("UID_SERVER_TYPE"), TModuleDatabase::NivoMonServerType }, { S("BUILT_IN"), S("0") },
        { S("UID_SERVER_CONFIG"), S("C000000001") }, { S("COMMENT"), S("") } };
    const TDbFields config
        = { { S("UID"), S("C000000001") }, { S("PROTOCOL"), S("1") }, { S("ADDRESS"), S("central.example") },
              { S("PORT"), S("5000") }, { S("PASSWORD"), S("server-secret") } };
    const TDbFields module = ModuleFields(S("M000000001"), S("locked"), S(""));
    TLocalizer localizer;
    {
        TLockHolder lock(WorkingCopy());
        // The failure is repeated a second time. If the first failure had left a transaction open,
        // the second attempt would report something else.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                m_Database.PostServer(opAppend, TModuleDatabase::NivoMonServerType, server, config);
                // ADD_FAILURE does not stop the test, so the module write and the second attempt
                // still run.
                ADD_FAILURE() << "saved while locked";
            } catch (const EDatabaseError &e) {
                EXPECT_TRUE(TModuleDatabase::IsLockedMessage(e.Message())) << e.what();
                // SaveFailureText replaces the raw locked error with the localizer's own text.
                EXPECT_EQ(TModuleDatabase::SaveFailureText(localizer, e.Message()), S("Adatbázis zárolva."));
            }
            EXPECT_THROW(m_Database.PostModule(opAppend, module), EDatabaseError);
        }
    }
    // No server, configuration or module row was written, so nothing partial remains from the
    // failed transaction.
    EXPECT_EQ(Scalar(WorkingCopy(),
                  S("SELECT (SELECT COUNT(*) FROM SERVER) || (SELECT COUNT(*) FROM "
                    "SERVER_CONFIG_NIVOMON) || (SELECT COUNT(*) FROM MODULE);")),
        S("000"));
    // The statement is logged, but the values bound to it are not: no secret appears in the log.
    EXPECT_FALSE(m_Log.Matching(S("SQL = ")).isEmpty());
    EXPECT_TRUE(m_Log.Matching(S("secret")).isEmpty()) << m_Log.Entries().join(u'\n').toStdString();

    // The same save succeeds once the lock is gone, which shows that no transaction was left open.
    m_Database.PostServer(opAppend, TModuleDatabase::NivoMonServerType, server, config);
    m_Database.PostModule(opAppend, module);
    EXPECT_EQ(Scalar(WorkingCopy(),
                  S("SELECT (SELECT COUNT(*) FROM SERVER) || (SELECT COUNT(*) FROM "
                    "SERVER_CONFIG_NIVOMON) || (SELECT COUNT(*) FROM MODULE);")),
        S("111"));
}

// A failure other than a lock keeps its own text for the dialog and leaves no transaction open.
TEST_F(TModuleDatabaseWriteTest, OtherFailuresKeepTheirTextAndRollBack)
{
    const TDbFields module = ModuleFields(S("M000000001"), S("first"), S(""));
    m_Database.PostModule(opAppend, module);
    // The second append repeats the UID. The UNIQUE error text goes through SaveFailureText
    // unchanged.
    try {
        m_Database.PostModule(opAppend, module);
        FAIL() << "a duplicate key was stored";
    } catch (const EDatabaseError &e) {
        EXPECT_FALSE(TModuleDatabase::IsLockedMessage(e.Message()));
        TLocalizer localizer;
        EXPECT_EQ(TModuleDatabase::SaveFailureText(localizer, e.Message()), e.Message());
        EXPECT_TRUE(e.Message().contains(S("UNIQUE"))) << e.what();
    }
    // A column name containing SQL must be rejected before anything runs.
    EXPECT_THROW(m_Database.PostModule(opEdit, { { S("UID"), S("M000000001") }, { S("NAME); --"), S("x") } }),
        EDatabaseError);
    // After both failures, an ordinary edit still commits, so neither failure left a transaction
    // open.
    m_Database.PostModule(opEdit, ModuleFields(S("M000000001"), S("second"), S("")));
    EXPECT_EQ(Scalar(WorkingCopy(), S("SELECT NAME FROM MODULE;")), S("second"));
}

TEST(TBuildSqlStatementTest, BuildsOneBoundStatementPerOperation)
{
    const TDbFields fields
        = { { S("UID"), S("M000000001") }, { S("NAME"), S("a'b") }, { S("PASSWORD"), S("pw") } };
    struct TCase
    {
        TOperation Operation;
        const char *Text;
        QStringList Values;
    };
    // Append and clone build the same INSERT. Edit moves UID from the SET list to the WHERE
    // clause, delete uses only UID, and opNone builds an empty statement with no values.
    const TCase cases[] = {
        { opAppend, "INSERT INTO MODULE(UID,NAME,PASSWORD) VALUES (?,?,?)",
            { S("M000000001"), S("a'b"), S("pw") } },
        { opClone, "INSERT INTO MODULE(UID,NAME,PASSWORD) VALUES (?,?,?)",
            { S("M000000001"), S("a'b"), S("pw") } },
        { opEdit, "UPDATE MODULE SET NAME = ?,PASSWORD = ? WHERE UID = ?",
            { S("a'b"), S("pw"), S("M000000001") } },
        { opDelete, "DELETE FROM MODULE WHERE UID = ?", { S("M000000001") } },
        { opNone, "", {} },
    };
    for (const TCase &c : cases) {
        const TSqlStatement statement = BuildSqlStatement(c.Operation, S("MODULE"), fields);
        EXPECT_EQ(statement.Text, S(c.Text)) << c.Operation;
        EXPECT_EQ(statement.Values, c.Values) << c.Operation;
        // LogText shows the statement without its values, so the password pw never appears in it.
        EXPECT_FALSE(statement.LogText().contains(S("pw"))) << c.Operation;
    }
    // UID is left out of the edit by its name, wherever it stands.
    const TSqlStatement edit
        = BuildSqlStatement(opEdit, S("MODULE"), { { S("NAME"), S("n") }, { S("UID"), S("M000000001") } });
    EXPECT_EQ(edit.Text, S("UPDATE MODULE SET NAME = ? WHERE UID = ?"));
    // A delete without a UID field throws, so it can never become a delete with no WHERE clause.
    EXPECT_THROW(BuildSqlStatement(opDelete, S("MODULE"), { { S("NAME"), S("n") } }), EDatabaseError);
    // A table name carrying extra SQL is rejected, not pasted into the statement.
    EXPECT_THROW(BuildSqlStatement(opAppend, S("MODULE; DROP TABLE MODULE"), fields), EDatabaseError);
}

} // namespace
