// konfex-cli and the window's module registry, run in process on a registry of its own (the
// folders moved by the environment, the rows written with the sqlite3 program): "modules" lists
// this program's modules as text and JSON without ever showing a stored password, and
// "--module NAME" takes a registered module or refuses before any connection.
#include "CliApp.h"
#include "CliSimProcess.h"
#include "Common/AES.h"
#include "DataModules/ModuleDatabase.h"
#include "QStringPrinter.h"
#include "QivNext/SimQivNextServer.h"
#include "ScopedEnvironment.h"
#include "SqliteProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

using namespace SqliteProcess;
using TResult = KonfexTest::TCliResult;

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

class CliModules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        for (const char *folder : { "common", "user", "appdata", "installation" })
            ASSERT_TRUE(QDir().mkpath(m_Dir.filePath(S(folder))));
        m_Environment.Set("KONFEX_COMMON_DIR", QFile::encodeName(m_Dir.filePath(S("common"))));
        m_Environment.Set("KONFEX_USER_COMMON_DIR", QFile::encodeName(m_Dir.filePath(S("user"))));
        m_Environment.Set("KONFEX_APPDATA_DIR", QFile::encodeName(m_Dir.filePath(S("appdata"))));
        m_Environment.Set("KONFEX_COMMON_APPDATA_DIR", QFile::encodeName(m_Dir.filePath(S("installation"))));
        m_Environment.Set(TCliApp::PasswordVariable, "1234");
        m_Environment.Set("LANG", "C.UTF-8");
        ASSERT_TRUE(QFile::copy(S(KONFEX_DATABASE_TEMPLATE), m_Dir.filePath(S("common/ModuleManager.mm3"))));
    }
    QString File() const { return m_Dir.filePath(S("user/ModuleManager.mm3")); }

    TResult Run(const QStringList &_Arguments)
    {
        TResult result;
        QTextStream out(&result.Out), err(&result.Err);
        TCliApp app(out, err);
        result.Code = app.Run(_Arguments);
        return result;
    }

    // The first run makes the working copy (with its built-in servers); then modules of every
    // kind, one of another program, are written by the sqlite3 program.
    void FillRegistry()
    {
        ASSERT_EQ(Run({ S("modules") }).Code, TCliApp::ecOk);
        ASSERT_TRUE(QFile::exists(File()));
        Sqlite(File(),
            S("INSERT INTO SERVER(UID, NAME, UID_SERVER_TYPE, BUILT_IN, UID_SERVER_CONFIG) VALUES"
              " ('S000000001', 'Central', '45B0413608', 0, 'C000000001'),"
              " ('S000000002', 'Old kind', '0000000000', 0, '');"
              "INSERT INTO SERVER_CONFIG_NIVOMON(UID, PROTOCOL, ADDRESS, PORT, PASSWORD) VALUES"
              " ('C000000001', 1, 'zax.example', 3333, '');"
              "INSERT INTO MODULE(UID, NAME, UID_MODULE_TYPE, UID_SERVER, IDENTIFIER, MAC_IDENTIFIER,"
              " PASSWORD, PROTOCOL, ICCID) VALUES"
              " ('M000000001', 'Garage', 'C65D5A2948', 'S000000001', 'A1F00C', '', 'c2VjcmV0U3RvcmVk', 1, "
              "'8936'),"
              " ('M000000002', 'Barn''s\tgate', 'C65D5A2948', '0DE49ECCC5', '', 'AA:BB:CC:DD:EE:FF', '', 1, "
              "''),"
              " ('M000000003', 'Office', 'C65D5A2948', 'A04ACE9D1E', '192.0.2.7', '', '', 1, ''),"
              " ('M000000004', 'Twin', 'C65D5A2948', 'S000000002', '', '', '', 1, ''),"
              " ('M000000005', 'Twin', 'C65D5A2948', 'S000000002', '', '', '', 1, ''),"
              " ('M000000006', 'Bench', 'C65D5A2948', 'S000000002', '', '', '', 1, ''),"
              " ('X000000001', 'Other program', '51F6B33AA3', 'S000000001', 'FFF001', '', '', 1, '');"));
    }

    QTemporaryDir m_Dir;
    TScopedEnvironment m_Environment;
};

TEST_F(CliModules, ListsThisProgramsModulesAsTextAndJson)
{
    FillRegistry();
    const TResult json = Run({ S("modules"), S("--format"), S("json") });
    ASSERT_EQ(json.Code, TCliApp::ecOk) << json.Err.toStdString();
    const QJsonArray modules = QJsonDocument::fromJson(json.Out.toUtf8()).array();
    QStringList lines;
    for (const QJsonValue &value : modules) {
        const QJsonObject module = value.toObject();
        lines << QStringList { module[S("name")].toString(), module[S("mode")].toString(),
            module[S("server")].toString(), module[S("identifier")].toString(),
            module[S("macIdentifier")].toString(),
            module[S("storedPassword")].toBool() ? S("stored") : S("-") }
                     .join(u'|');
    }
    EXPECT_EQ(lines,
        QStringList({ S("Barn's\tgate|davezav|Cloud (Linkbox2, Kestrel4, BILEX SIA IP)||AA:BB:CC:DD:EE:FF|-"),
            S("Bench|-||||-"), S("Garage|zax|Central|A1F00C||stored"), S("Office|udp|Default|192.0.2.7||-"),
            S("Twin|-||||-"), S("Twin|-||||-") }));
    EXPECT_EQ(modules.at(2).toObject()[S("iccid")].toString(), S("8936"));
    // The stored password itself never leaves the registry.
    EXPECT_FALSE(json.Out.contains(S("c2VjcmV0U3RvcmVk")));

    const TResult text = Run({ S("modules") });
    ASSERT_EQ(text.Code, TCliApp::ecOk) << text.Err.toStdString();
    const QStringList rows = text.Out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0], S("name\tmode\tserver\tidentifier\tUID"));
    // A tab in a name cannot break the columns.
    EXPECT_EQ(rows[1],
        S("Barn's gate\tdavezav\tCloud (Linkbox2, Kestrel4, BILEX SIA IP)\tAA:BB:CC:DD:EE:FF\tM000000002"));
    EXPECT_EQ(rows[3], S("Garage\tzax\tCentral\tA1F00C\tM000000001"));
    EXPECT_FALSE(text.Out.contains(S("Other program")));

    // Hungarian headers; a wrong format is a usage error.
    EXPECT_TRUE(
        Run({ S("--language"), S("hu"), S("modules") }).Out.startsWith(S("név\tmód\tszerver\tazonosító")));
    EXPECT_EQ(Run({ S("modules"), S("--format"), S("xml") }).Code, TCliApp::ecUsage);
}

// --module takes the module of the registry or says why not, before any connection.
TEST_F(CliModules, ModuleOptionTakesARegisteredModuleOrRefusesAtOnce)
{
    FillRegistry();
    struct TCase
    {
        const char *Module;
        int Code;
        const char *Message; // in the error stream
    };
    const TCase cases[] = {
        { "Nobody", TCliApp::ecUsage, "no module Nobody in the registry" },
        { "Twin", TCliApp::ecUsage, "Twin names several modules of the registry; give its UID" },
        // Central server: the registry's server and identifier (the demo's server answers on
        // loopback whatever server is named).
        { "Garage", TCliApp::ecOk, "" },
        // Direct IP: the registry's address (the demo module answers it on loopback).
        { "M000000003", TCliApp::ecOk, "" },
        // Cloud relay: the registry's relay and SIM identifier (the demo's relay answers on
        // loopback whatever relay is named).
        { "M000000002", TCliApp::ecOk, "" },
        // A server of no type this program knows selects nothing new: the module on USB.
        { "Bench", TCliApp::ecOk, "" },
        { "M000000005", TCliApp::ecOk, "" },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Module);
        const TResult result = Run({ S("--demo"), S("--module"), S(c.Module), S("info") });
        EXPECT_EQ(result.Code, c.Code) << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(S(c.Message))) << result.Err.toStdString();
        // A refusal comes before the connection: nothing of the module is printed.
        EXPECT_EQ(result.Out.contains(S("module type")), c.Code == TCliApp::ecOk);
    }
    const TResult hungarian = Run({ S("--language"), S("hu"), S("--demo"), S("--module=Nobody"), S("info") });
    EXPECT_TRUE(hungarian.Err.contains(S("nincs Nobody nevű modul a nyilvántartásban")))
        << hungarian.Err.toStdString();
    EXPECT_EQ(Run({ S("--module") }).Code, TCliApp::ecUsage);
    const TResult both = Run({ S("--demo"), S("--mode"), S("udp"), S("--address"), S("127.0.0.1"), S("--module"),
        S("Office"), S("info") });
    EXPECT_EQ(both.Code, TCliApp::ecUsage);
    EXPECT_TRUE(both.Err.contains(S("--module and --address exclude each other"))) << both.Err.toStdString();
}

// A module behind a monitoring receiver: the receiver entry's endpoint and the module's hardware
// address (the demo's receiver answers on loopback whatever receiver is named).
TEST_F(CliModules, ModuleOptionTakesAModuleBehindAMonitoringReceiver)
{
    ASSERT_EQ(Run({ S("modules") }).Code, TCliApp::ecOk);
    Sqlite(File(),
        S("INSERT INTO SERVER(UID, NAME, UID_SERVER_TYPE, BUILT_IN, UID_SERVER_CONFIG) VALUES"
          " ('S000000009', 'Receiver', '45B0413608', 0, 'C000000009');"
          "INSERT INTO SERVER_CONFIG_NIVOMON(UID, PROTOCOL, ADDRESS, PORT, PASSWORD) VALUES"
          " ('C000000009', 0, 'receiver.example', 3535, '');"
          "INSERT INTO MODULE(UID, NAME, UID_MODULE_TYPE, UID_SERVER, IDENTIFIER, MAC_IDENTIFIER,"
          " PASSWORD, PROTOCOL, ICCID) VALUES"
          " ('M000000009', 'Shed', 'C65D5A2948', 'S000000009', '', '02:1a:2b:3c:4d:5e', '', 0, '');"));
    const TResult list = Run({ S("modules") });
    EXPECT_TRUE(list.Out.contains(S("Shed\tnivomon\tReceiver\t02:1a:2b:3c:4d:5e"))) << list.Out.toStdString();
    const TResult info = Run({ S("--demo"), S("--module"), S("Shed"), S("info") });
    EXPECT_EQ(info.Code, TCliApp::ecOk) << info.Err.toStdString();
    EXPECT_TRUE(info.Out.contains(S("module type"))) << info.Out.toStdString();
    const TResult both = Run({ S("--demo"), S("--mode"), S("nivomon"), S("--address"), S("127.0.0.1:1"),
        S("--module"), S("Shed"), S("info") });
    EXPECT_EQ(both.Code, TCliApp::ecUsage);
    EXPECT_TRUE(both.Err.contains(S("--module and --address exclude each other"))) << both.Err.toStdString();
}

TEST_F(CliModules, HelpTellsOfTheRegistryInBothLanguages)
{
    for (const auto &[language, words] :
        { std::pair { "en", QStringList { S("--module NAME"), S("modules [--format") } },
            std::pair { "hu", QStringList { S("--module NÉV"), S("modules [--format") } } }) {
        SCOPED_TRACE(language);
        const TResult help = Run({ S("--language"), S(language), S("--help") });
        const TResult command = Run({ S("--language"), S(language), S("help"), S("modules") });
        for (const QString &word : words)
            EXPECT_TRUE(help.Out.contains(word)) << help.Out.toStdString();
        EXPECT_EQ(command.Code, TCliApp::ecOk);
        EXPECT_TRUE(command.Out.contains(S("json"))) << command.Out.toStdString();
    }
    EXPECT_NE(Run({ S("--language"), S("hu"), S("help"), S("modules") }).Out,
        Run({ S("--language"), S("en"), S("help"), S("modules") }).Out);
}


// A module of a cloud-directory account: the directory (simulated on loopback HTTPS, trusted
// through the CA file the environment names) gives the central server's endpoint and the own
// identifier before the connection; its refusal is a failure to reach the module.
TEST_F(CliModules, ModuleOfACloudDirectoryAccountAsksTheDirectoryFirst)
{
    FillRegistry();
    const TSimCertificates certificates = MakeSimCertificates();
    TSimQivNextServer directory(certificates);
    ASSERT_TRUE(directory.Listen());
    directory.SetAccount(S("Acme"), S("installer"), S("pw"));
    directory.SetConnectionParameters(S("01000000A1F00C"), S("11A2B"), S("localhost"), 3333);
    QFile ca(m_Dir.filePath(S("ca.pem")));
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.write(certificates.CaPem);
    ca.close();
    m_Environment.Set("KONFEX_QIVNEXT_CA_FILE", QFile::encodeName(ca.fileName()));
    Sqlite(File(),
        S("INSERT INTO SERVER(UID, NAME, UID_SERVER_TYPE, BUILT_IN, UID_SERVER_CONFIG) VALUES"
          " ('S000000003', 'Directory', '5CEBAF651F', 0, 'C000000003');"
          "INSERT INTO SERVER_CONFIG_QIVNEXT(UID, ADDRESS, PORT, COMPANY, USER_NAME, USER_PASSWORD, PROTOCOL) VALUES"
          " ('C000000003', '127.0.0.1', %1, 'Acme', 'installer', '%2', 1);"
          "INSERT INTO MODULE(UID, NAME, UID_MODULE_TYPE, UID_SERVER, IDENTIFIER, MAC_IDENTIFIER, PASSWORD, PROTOCOL)"
          " VALUES ('M000000007', 'Cloudy', 'C65D5A2948', 'S000000003', 'A1F00C', '', '', 1),"
          " ('M000000008', 'Lost', 'C65D5A2948', 'S000000003', 'B2E00D', '', '', 1);")
            .arg(directory.Port())
            .arg(TEncryptionAES::EncryptPassword(S("pw"))));

    const TResult found = Run({ S("--demo"), S("--module"), S("Cloudy"), S("info") });
    EXPECT_EQ(found.Code, TCliApp::ecOk) << found.Err.toStdString();
    EXPECT_TRUE(found.Out.contains(S("module type"))) << found.Out.toStdString();
    const auto requests = directory.Requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests.at(1).Body.value(S("deviceId")).toString(), S("01000000A1F00C"));

    const TResult lost = Run({ S("--demo"), S("--module"), S("Lost"), S("info") });
    EXPECT_EQ(lost.Code, TCliApp::ecConnection) << lost.Err.toStdString();
    EXPECT_FALSE(lost.Out.contains(S("module type")));
    EXPECT_FALSE(lost.Err.trimmed().isEmpty());
}

} // namespace
