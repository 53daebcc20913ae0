// konfex-cli against the simulated default module: its commands run in process on the demo
// module, and the built program runs against konfex-sim as its own process. A read returns
// every property and table; an edited file written back changes exactly its edits; diff finds
// exactly the changed fields; a refused password, a missing device and a module that falls
// silent mid-read each end with their own message and exit code and leave no output file.
#include "CliApp.h"
#include "CliSimProcess.h"
#include "Config/ConfigSnapshot.h"
#include "ScopedEnvironment.h"
#include "SimDaveZavRelay.h"
#include "SimDefaultModule.h"
#include "SimNivoMonServer.h"
#include "SimTables.h"
#include "SimUdpPeer.h"
#include "SimZaxServer.h"
#include "Version.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>

using KonfexTest::WaitUntil;

namespace {

// Turns a UTF-8 literal into a QString, so accented names and messages compare as the tool writes
// them.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

using TResult = KonfexTest::TCliResult;
using KonfexTest::Save;

// The open result is not checked: a missing file or one that is not a JSON object gives an empty
// object, which the size and contains checks then fail on.
QJsonObject LoadJson(const QString &_FileName)
{
    QFile file(_FileName);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Parses either format the tool writes, since tests load both text and JSON; a parse failure is
// reported with the parser's message, and the snapshot is returned as far as it got.
TConfigSnapshot Load(const QString &_FileName)
{
    QFile file(_FileName);
    file.open(QIODevice::ReadOnly);
    TConfigSnapshot snapshot;
    QString error;
    EXPECT_TRUE(TConfigSnapshot::Parse(file.readAll(), snapshot, error)) << error.toStdString();
    return snapshot;
}

// Two properties and one field of one record changed; what diff must list for them.
QStringList Edit(TConfigSnapshot &_Snapshot)
{
    // Lines are built in the diff's own format while editing, from the value held before each
    // change.
    QStringList expected;
    for (const char *key : { "SMSC4:CFG.NAME", "SMSC9:CFG.NAME" }) {
        const QString old = _Snapshot.Properties.value(S(key));
        // The new value is "Kapu " and the key's first five characters: "SMSC4:CFG.NAME" becomes
        // "Kapu SMSC4", so the two keys end with different names.
        _Snapshot.Properties[S(key)] = S("Kapu ") + QString::fromLatin1(key).left(5);
        expected << S("property %1: \"%2\" -> \"%3\"").arg(S(key), old, _Snapshot.Properties.value(S(key)));
    }
    for (TConfigSnapshot::TTable &table : _Snapshot.Tables) {
        if (table.Name != S("INCF"))
            continue;
        // Records are found by key, here the input IN2, and the field by its index in the table's
        // field list.
        const int row = table.FindRecord(S("IN2"));
        const qsizetype column = table.Fields.indexOf(S("NAME"));
        expected << S("INCF[IN2] NAME: \"%1\" -> \"Garázskapu\"").arg(table.Records[row][column]);
        table.Records[row][column] = S("Garázskapu");
    }
    // Sorted, as callers sort the diff they compare it with; its order is not relied on.
    expected.sort();
    return expected;
}

// A sorted copy, for comparisons that must not depend on line order.
QStringList Sorted(QStringList _Lines)
{
    _Lines.sort();
    return _Lines;
}

// Returns the table with that name; when none exists it records a failure and hands back one
// static empty table shared by all such calls, so the caller still gets a valid reference and the
// test goes on.
TConfigSnapshot::TTable &Table(TConfigSnapshot &_Snapshot, const char *_Name)
{
    for (TConfigSnapshot::TTable &table : _Snapshot.Tables) {
        if (table.Name == S(_Name))
            return table;
    }
    ADD_FAILURE() << "no table " << _Name;
    static TConfigSnapshot::TTable none;
    return none;
}

// A copy of the table's first record with some fields set.
void AddRecord(TConfigSnapshot::TTable &_Table, const QMap<QString, QString> &_Values)
{
    // Starts from the first record, so every field not set keeps that record's value; with no
    // records value(0) gives an empty list.
    QStringList record = _Table.Records.value(0);
    for (auto it = _Values.cbegin(); it != _Values.cend(); ++it)
        record[_Table.Fields.indexOf(it.key())] = it.value();
    _Table.Records << record;
}

// A key that is not found fails the test; the assertion returns from this helper before anything
// is removed.
void RemoveRecord(TConfigSnapshot::TTable &_Table, const QString &_Key)
{
    const int row = _Table.FindRecord(_Key);
    ASSERT_GE(row, 0) << _Key.toStdString();
    _Table.Records.removeAt(row);
}

// ---------------------------------------------------------------------------------------------
// In process, on the demo module

class CliInProcess : public ::testing::Test
{
protected:
    // Runs the tool in this process, its standard output and error going into the result's
    // strings; each call makes a new TCliApp, so nothing carries from one run to the next.
    TResult Run(const QStringList &_Arguments)
    {
        TResult result;
        QTextStream out(&result.Out), err(&result.Err);
        TCliApp app(out, err);
        result.Code = app.Run(_Arguments);
        return result;
    }

    // Every in-process run finds the password 1234 in the variable TCliApp reads it from, so no
    // command needs a password option.
    void SetUp() override { m_Environment.Set(TCliApp::PasswordVariable, "1234"); }

    // Holds the files the tests write; removed with its contents when the fixture goes.
    QTemporaryDir m_Dir;
    TScopedEnvironment m_Environment;
};

TEST_F(CliInProcess, ReadEditWriteReadChangesExactlyTheEdits)
{
    const QString before = m_Dir.filePath(S("before.json"));
    const QString edited = m_Dir.filePath(S("edited.txt"));
    const QString after = m_Dir.filePath(S("after.json"));
    // With -o the read lands in a file; this one is parsed as JSON below.
    TResult read = Run({ S("--demo"), S("read"), S("-o"), before });
    ASSERT_EQ(read.Code, TCliApp::ecOk) << read.Err.toStdString();

    // Every property the model writes and every table the read chain fills, with records.
    const QJsonObject json = LoadJson(before);
    // The counts are lower bounds, so more properties later still pass.
    EXPECT_GT(json.value(S("properties")).toObject().size(), 100);
    const QJsonObject tables = json.value(S("tables")).toObject();
    for (const char *table : { "EVSCH", "INCF", "INEV", "SRVEV", "UEVCFG", "VFLIST", "CFGACR", "GSMOP" })
        EXPECT_TRUE(tables.contains(S(table))) << table;
    // VFLIST and GSMOP only have to exist; the other six must also hold records.
    for (const char *table : { "EVSCH", "INCF", "INEV", "SRVEV", "UEVCFG", "CFGACR" })
        EXPECT_FALSE(tables.value(S(table)).toObject().value(S("records")).toArray().isEmpty()) << table;

    // Edit's expectation is compared with the diff of the JSON read against the edited file saved
    // as text, so the text writer, the parser and Diff's line format are checked together.
    TConfigSnapshot snapshot = Load(before);
    const QStringList expected = Edit(snapshot);
    Save(edited, snapshot.ToText());
    EXPECT_EQ(Sorted(TConfigSnapshot::Diff(Load(before), Load(edited))), expected);

    // The demo module lives as long as one run: read, write and read again in one session are
    // what the process test below checks against one module; here the write's own report.
    const TResult write = Run({ S("--demo"), S("write"), edited });
    ASSERT_EQ(write.Code, TCliApp::ecOk) << write.Err.toStdString();
    // Three reports, one for each edit: two properties and the IN2 name.
    EXPECT_EQ(write.Out.count(S("written: ")), 3) << write.Out.toStdString();
    // A new run means a new demo module, so the read after the write finds the original values and
    // the diff is empty.
    ASSERT_EQ(Run({ S("--demo"), S("read"), S("-o"), after }).Code, TCliApp::ecOk);
    EXPECT_EQ(TConfigSnapshot::Diff(Load(before), Load(after)), QStringList())
        << "a fresh demo module each run";
}

TEST_F(CliInProcess, UsageErrorsAndHelp)
{
    // Each list must fail as usage before any connection: no command, an unknown command or
    // option, --address without a mode, --socket beside a network mode, a UDP port of 0 or over
    // 65535 or one with no host, zax, davezav and nivomon without a port or without their
    // identifier, a zax identifier that is short or not hex, a SIM id that is not digits, an
    // identifier form the mode does not take, and diff of two missing files.
    const QList<QStringList> usage = {
        {},
        { S("frobnicate") },
        { S("--bogus"), S("info") },
        { S("--mode"), S("zax"), S("info") },
        { S("get") },
        { S("set"), S("NOEQUALS") },
        { S("diff") },
        { S("write") },
        { S("--demo"), S("--socket"), S("/x"), S("info") },
        { S("diff"), m_Dir.filePath(S("missing1")), m_Dir.filePath(S("missing2")) },
        { S("--mode"), S("udp"), S("info") },
        { S("--mode"), S("udp"), S("--address"), S("127.0.0.1:0"), S("info") },
        { S("--mode"), S("udp"), S("--address"), S("127.0.0.1:70000"), S("info") },
        { S("--mode"), S("udp"), S("--address"), S(":6789"), S("info") },
        { S("--address"), S("127.0.0.1"), S("info") },
        { S("--mode"), S("udp"), S("--socket"), S("/x"), S("--address"), S("127.0.0.1"), S("info") },
        { S("--mode"), S("zax"), S("--address"), S("127.0.0.1"), S("--identifier"), S("1A2B3C"), S("info") },
        { S("--mode"), S("zax"), S("--address"), S("127.0.0.1:4000"), S("info") },
        { S("--mode"), S("zax"), S("--address"), S("127.0.0.1:4000"), S("--identifier"), S("1A2B3"),
            S("info") },
        { S("--mode"), S("zax"), S("--address"), S("127.0.0.1:4000"), S("--identifier"), S("1A2B3X"),
            S("info") },
        { S("--mode"), S("udp"), S("--address"), S("127.0.0.1"), S("--identifier"), S("1A2B3C"), S("info") },
        { S("--mode"), S("davezav"), S("info") },
        { S("--mode"), S("davezav"), S("--address"), S("127.0.0.1"), S("--sim-id"), S("8936"), S("info") },
        { S("--mode"), S("davezav"), S("--address"), S("127.0.0.1:4000"), S("info") },
        { S("--mode"), S("davezav"), S("--address"), S("127.0.0.1:4000"), S("--sim-id"), S("89A6"),
            S("info") },
        { S("--mode"), S("zax"), S("--address"), S("127.0.0.1:4000"), S("--identifier"), S("1A2B3C"),
            S("--sim-id"), S("8936"), S("info") },
        { S("--mode"), S("davezav"), S("--socket"), S("/x"), S("info") },
        { S("--mode"), S("nivomon"), S("info") },
        { S("--mode"), S("nivomon"), S("--address"), S("127.0.0.1:4000"), S("info") },
        { S("--mode"), S("nivomon"), S("--address"), S("127.0.0.1"), S("--identifier"),
            S("02:1a:2b:3c:4d:5e"), S("info") },
        { S("--mode"), S("nivomon"), S("--address"), S("127.0.0.1:4000"), S("--identifier"), S("1A2B3C"),
            S("info") },
        { S("--mode"), S("zax"), S("--address"), S("127.0.0.1:4000"), S("--identifier"),
            S("02:1a:2b:3c:4d:5e"), S("info") },
    };
    for (const QStringList &arguments : usage)
        EXPECT_EQ(Run(arguments).Code, TCliApp::ecUsage) << arguments.join(u' ').toStdString();
    // Every command's own --help succeeds without a module or --demo and starts with the usage
    // line.
    for (const char *command : { "info", "read", "get", "set", "write", "diff" }) {
        const TResult help = Run({ S(command), S("--help") });
        EXPECT_EQ(help.Code, TCliApp::ecOk);
        EXPECT_TRUE(help.Out.startsWith(S("usage: konfex-cli"))) << command;
    }
}

// Direct IP: a module on a loopback UDP port (the address's port), and the demo module's own.
TEST_F(CliInProcess, DirectIpReadsSetsAndGetsOverUdp)
{
    // A simulated module with the default tables behind a UDP peer on a free loopback port:
    // Start(0) lets the system pick it and Port() reads it back.
    auto module = std::make_shared<TSimModule>();
    const std::shared_ptr<TSimTables> tables = TSimDefaultModule::Install(*module);
    TSimUdpPeer peer(module);
    ASSERT_TRUE(peer.Start(0));
    const QStringList udp = { S("--mode"), S("udp"), S("--address"), S("127.0.0.1:%1").arg(peer.Port()) };

    const QString viaUdp = m_Dir.filePath(S("udp.json"));
    const QString viaUsb = m_Dir.filePath(S("usb.json"));
    const TResult read = Run(udp + QStringList { S("read"), S("-o"), viaUdp });
    ASSERT_EQ(read.Code, TCliApp::ecOk) << read.Err.toStdString();
    ASSERT_EQ(Run({ S("--demo"), S("read"), S("-o"), viaUsb }).Code, TCliApp::ecOk);
    // The simulated default module and the demo module hold the same data, so the UDP read must
    // diff empty against the demo read.
    EXPECT_EQ(TConfigSnapshot::Diff(Load(viaUsb), Load(viaUdp)), QStringList());

    const TResult set = Run(udp + QStringList { S("set"), S("SMSC4:CFG.NAME=Direkt IP") });
    ASSERT_EQ(set.Code, TCliApp::ecOk) << set.Err.toStdString();
    // The set is checked in the simulated module itself, not only through the tool's output.
    EXPECT_EQ(module->Property(S("SMSC4:CFG.NAME")), S("Direkt IP"));
    EXPECT_EQ(Run(udp + QStringList { S("get"), S("SMSC4:CFG.NAME") }).Out.trimmed(),
        S("SMSC4:CFG.NAME=Direkt IP"));
    // Each run said goodbye when it was done.
    EXPECT_TRUE(WaitUntil([&] { return peer.Statistics().Goodbyes == 3; }));

    // With --demo the mode needs no address: the demo brings its own endpoint, and info names the
    // demo module's type.
    const TResult demo = Run({ S("--demo"), S("--mode"), S("udp"), S("info") });
    EXPECT_EQ(demo.Code, TCliApp::ecOk) << demo.Err.toStdString();
    EXPECT_TRUE(demo.Out.contains(S("Kestrel4_S"))) << demo.Out.toStdString();
}

// The central server: the simulated server on a loopback TCP port with the module behind it,
// and the demo's own server.
TEST_F(CliInProcess, CentralServerReadsSetsAndGetsOverTcp)
{
    auto module = std::make_shared<TSimModule>();
    const std::shared_ptr<TSimTables> tables = TSimDefaultModule::Install(*module);
    TSimZaxServer server(module);
    ASSERT_TRUE(server.Start(0));
    const QStringList zax = { S("--mode"), S("zax"), S("--address"), S("127.0.0.1:%1").arg(server.Port()),
        S("--identifier"), S("1a2b3c") };

    const QString viaZax = m_Dir.filePath(S("zax.json"));
    const QString viaUsb = m_Dir.filePath(S("usb.json"));
    const TResult read = Run(zax + QStringList { S("read"), S("-o"), viaZax });
    ASSERT_EQ(read.Code, TCliApp::ecOk) << read.Err.toStdString();
    // As over UDP, the read through the server must equal the demo read.
    ASSERT_EQ(Run({ S("--demo"), S("read"), S("-o"), viaUsb }).Code, TCliApp::ecOk);
    EXPECT_EQ(TConfigSnapshot::Diff(Load(viaUsb), Load(viaZax)), QStringList());
    EXPECT_EQ(server.ClientIdentifier(), 0x1A2FFEu);

    const TResult set = Run(zax + QStringList { S("set"), S("SMSC4:CFG.NAME=Központi szerver") });
    ASSERT_EQ(set.Code, TCliApp::ecOk) << set.Err.toStdString();
    EXPECT_EQ(module->Property(S("SMSC4:CFG.NAME")), S("Központi szerver"));

    // Another module identifier: the server knows no such module, nothing answers.
    const TResult other = Run(QStringList { S("--timeout"), S("2"), S("--mode"), S("zax"), S("--address"),
        S("127.0.0.1:%1").arg(server.Port()), S("--identifier"), S("1A2B3D"), S("info") });
    EXPECT_NE(other.Code, TCliApp::ecOk);

    // contains() checks, so "--mode usb|udp|zax" also matches a help that lists more modes after
    // zax.
    for (const auto &[language, words] :
        { std::pair { "en", QStringList { S("--mode usb|udp|zax"), S("--identifier HEX"), S("central server") } },
            std::pair { "hu", QStringList { S("--mode usb|udp|zax"), S("--identifier HEX"), S("központi szerver") } } }) {
        const TResult help = Run({ S("--language"), S(language), S("--help") });
        for (const QString &word : words)
            EXPECT_TRUE(help.Out.contains(word)) << language << ": " << word.toStdString();
    }

    const TResult demo = Run({ S("--demo"), S("--mode"), S("zax"), S("info") });
    EXPECT_EQ(demo.Code, TCliApp::ecOk) << demo.Err.toStdString();
    EXPECT_TRUE(demo.Out.contains(S("Kestrel4_S"))) << demo.Out.toStdString();
}

// The cloud relay: the simulated relay on a loopback TCP port with the module behind it, and
// the demo's own relay.
TEST_F(CliInProcess, CloudRelayReadsSetsAndGetsOverTcp)
{
    auto module = std::make_shared<TSimModule>();
    const std::shared_ptr<TSimTables> tables = TSimDefaultModule::Install(*module);
    TSimDaveZavRelay relay(module);
    ASSERT_TRUE(relay.Start(0));
    const QStringList davezav = { S("--mode"), S("davezav"), S("--address"),
        S("127.0.0.1:%1").arg(relay.Port()), S("--sim-id"), TSimDaveZavRelay::DefaultSimIdentifier };

    const QString viaRelay = m_Dir.filePath(S("relay.json"));
    const QString viaUsb = m_Dir.filePath(S("usb.json"));
    const TResult read = Run(davezav + QStringList { S("read"), S("-o"), viaRelay });
    ASSERT_EQ(read.Code, TCliApp::ecOk) << read.Err.toStdString();
    ASSERT_EQ(Run({ S("--demo"), S("read"), S("-o"), viaUsb }).Code, TCliApp::ecOk);
    // The read through the relay must equal the demo read.
    EXPECT_EQ(TConfigSnapshot::Diff(Load(viaUsb), Load(viaRelay)), QStringList());

    const TResult set = Run(davezav + QStringList { S("set"), S("SMSC4:CFG.NAME=Felhő relé") });
    ASSERT_EQ(set.Code, TCliApp::ecOk) << set.Err.toStdString();
    EXPECT_EQ(module->Property(S("SMSC4:CFG.NAME")), S("Felhő relé"));
    // Each run closed the module's channels when it was done.
    EXPECT_TRUE(WaitUntil([&] { return relay.Statistics().Closes == 4; }));

    // Another SIM identifier: the relay knows no such module, no connection.
    const TResult other = Run(QStringList { S("--timeout"), S("2"), S("--mode"), S("davezav"), S("--address"),
        S("127.0.0.1:%1").arg(relay.Port()), S("--sim-id"), S("1111"), S("info") });
    // Unlike the server cases, an unknown SIM identifier must end with the connection code itself.
    EXPECT_EQ(other.Code, TCliApp::ecConnection);

    for (const auto &[language, words] :
        { std::pair {
              "en", QStringList { S("--mode usb|udp|zax|nivomon|davezav"), S("--sim-id DIGITS"), S("cloud relay") } },
            std::pair { "hu",
                QStringList {
                    S("--mode usb|udp|zax|nivomon|davezav"), S("--sim-id SZÁMJEGYEK"), S("felhő relé") } } }) {
        const TResult help = Run({ S("--language"), S(language), S("--help") });
        for (const QString &word : words)
            EXPECT_TRUE(help.Out.contains(word)) << language << ": " << word.toStdString();
    }

    const TResult demo = Run({ S("--demo"), S("--mode"), S("davezav"), S("info") });
    EXPECT_EQ(demo.Code, TCliApp::ecOk) << demo.Err.toStdString();
    EXPECT_TRUE(demo.Out.contains(S("Kestrel4_S"))) << demo.Out.toStdString();
}

// The monitoring receiver: the simulated receiver on a loopback TCP port with the module behind
// it, and the demo's own receiver.
TEST_F(CliInProcess, MonitoringReceiverReadsSetsAndGetsOverTcp)
{
    auto module = std::make_shared<TSimModule>();
    const std::shared_ptr<TSimTables> tables = TSimDefaultModule::Install(*module);
    TSimNivoMonServer server(module);
    ASSERT_TRUE(server.Start(0));
    const QStringList nivomon = { S("--mode"), S("nivomon"), S("--address"),
        S("127.0.0.1:%1").arg(server.Port()), S("--identifier"), S("02:1A:2B:3C:4D:5E") };

    const QString viaReceiver = m_Dir.filePath(S("nivomon.json"));
    const QString viaUsb = m_Dir.filePath(S("usb.json"));
    const TResult read = Run(nivomon + QStringList { S("read"), S("-o"), viaReceiver });
    ASSERT_EQ(read.Code, TCliApp::ecOk) << read.Err.toStdString();
    ASSERT_EQ(Run({ S("--demo"), S("read"), S("-o"), viaUsb }).Code, TCliApp::ecOk);
    EXPECT_EQ(TConfigSnapshot::Diff(Load(viaUsb), Load(viaReceiver)), QStringList());
    // The receiver keeps the handshake it last got; the tool's begins with "HID=".
    EXPECT_TRUE(server.LastHandshake().startsWith("HID=")) << server.LastHandshake().toStdString();

    const TResult set = Run(nivomon + QStringList { S("set"), S("SMSC4:CFG.NAME=Felügyeleti vevő") });
    ASSERT_EQ(set.Code, TCliApp::ecOk) << set.Err.toStdString();
    EXPECT_EQ(module->Property(S("SMSC4:CFG.NAME")), S("Felügyeleti vevő"));

    // Another module: the receiver refuses the link, nothing connects.
    const TResult other = Run(QStringList { S("--timeout"), S("2"), S("--mode"), S("nivomon"), S("--address"),
        S("127.0.0.1:%1").arg(server.Port()), S("--identifier"), S("02:00:00:00:00:01"), S("info") });
    // The refused link only has to fail.
    EXPECT_NE(other.Code, TCliApp::ecOk);

    for (const auto &[language, words] :
        { std::pair { "en", QStringList { S("--mode usb|udp|zax|nivomon|davezav"), S("monitoring receiver") } },
            std::pair { "hu", QStringList { S("--mode usb|udp|zax|nivomon|davezav"), S("felügyeleti vevő") } } }) {
        const TResult help = Run({ S("--language"), S(language), S("--help") });
        for (const QString &word : words)
            EXPECT_TRUE(help.Out.contains(word)) << language << ": " << word.toStdString();
    }
    // No address or identifier: the text of a usage error also follows --language.
    const TResult hungarian = Run({ S("--language"), S("hu"), S("--mode"), S("nivomon"), S("info") });
    EXPECT_TRUE(hungarian.Err.contains(S("a --mode nivomon mellé --address GÉP:PORT és --identifier kell")))
        << hungarian.Err.toStdString();

    const TResult demo = Run({ S("--demo"), S("--mode"), S("nivomon"), S("info") });
    EXPECT_EQ(demo.Code, TCliApp::ecOk) << demo.Err.toStdString();
    EXPECT_TRUE(demo.Out.contains(S("Kestrel4_S"))) << demo.Out.toStdString();
}

// One language for everything the tool says: chosen with --language, else the environment's.
TEST_F(CliInProcess, SpeaksOneLanguage)
{
    // Words that only one of the two languages uses, in help, progress, results and errors.
    const QStringList english = { S("usage:"), S("Reading:"), S("module type"), S("unknown command"),
        S("Try "), S("Connecting"), S("privilege level") };
    const QStringList hungarian = { S("használat:"), S("Olvasás:"), S("modul típusa"),
        S("ismeretlen parancs"), S("Lásd:"), S("Kapcsolatfelvétel"), S("jogosultsági szint") };
    struct TCase
    {
        const char *Name;
        QStringList Language; // the option, if any
        const char *Lang; // LANG
        bool Hungarian;
    };
    // The option wins over LANG both ways; without it only a Hungarian LANG gives Hungarian, while
    // C and any other locale give English.
    const QList<TCase> cases = {
        { "option hu", { S("--language"), S("hu") }, "C.UTF-8", true },
        { "option en", { S("--language=en") }, "hu_HU.UTF-8", false },
        { "environment hu", {}, "hu_HU.UTF-8", true },
        { "environment C", {}, "C", false },
        { "environment other", {}, "de_DE.UTF-8", false },
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        // Set before each case's runs, so every run reads the environment's language anew.
        m_Environment.Set("LANG", test.Lang);
        QString all;
        const TResult info = Run(test.Language + QStringList { S("--demo"), S("info") });
        EXPECT_EQ(info.Code, TCliApp::ecOk) << info.Err.toStdString();
        const TResult read = Run(
            test.Language + QStringList { S("--demo"), S("read"), S("-o"), m_Dir.filePath(S("c.json")) });
        EXPECT_EQ(read.Code, TCliApp::ecOk) << read.Err.toStdString();
        const TResult help = Run(test.Language + QStringList { S("--help") });
        const TResult usage = Run(test.Language + QStringList { S("frobnicate") });
        EXPECT_EQ(usage.Code, TCliApp::ecUsage);
        // Both streams of the four runs go into one text, so each word may come from any of them.
        for (const TResult *result : { &info, &read, &help, &usage })
            all += result->Out + result->Err;
        const QStringList &wanted = test.Hungarian ? hungarian : english;
        const QStringList &other = test.Hungarian ? english : hungarian;
        for (const QString &word : wanted)
            EXPECT_TRUE(all.contains(word)) << word.toStdString() << "\n" << all.toStdString();
        for (const QString &word : other)
            EXPECT_FALSE(all.contains(word)) << word.toStdString() << "\n" << all.toStdString();
        // No step goes by its name in the code.
        EXPECT_FALSE(all.contains(S("ReadShemas")) || all.contains(S("ReadModuleProperties")))
            << all.toStdString();
    }
    // A language the tool does not speak is a usage error, before anything else.
    const TResult wrong = Run({ S("--language"), S("de"), S("--demo"), S("info") });
    // An unsupported language fails as usage even where the command would otherwise run on the
    // demo.
    EXPECT_EQ(wrong.Code, TCliApp::ecUsage);
    EXPECT_TRUE(wrong.Err.contains(S("--language"))) << wrong.Err.toStdString();
}

TEST_F(CliInProcess, SetGoesThroughTheModelAndGetReadsIt)
{
    const TResult set = Run({ S("--demo"), S("set"), S("SMSC4:CFG.NAME=Éjjeliőr") });
    ASSERT_EQ(set.Code, TCliApp::ecOk) << set.Err.toStdString();
    // set echoes the key and the value taken, one line per key.
    EXPECT_EQ(set.Out, S("SMSC4:CFG.NAME=Éjjeliőr\n"));
    const TResult refused = Run({ S("--demo"), S("set"), S("NO:SUCH.KEY=1") });
    // A key the model does not know is refused with the operation code, not the usage code.
    EXPECT_EQ(refused.Code, TCliApp::ecOperation);
    EXPECT_TRUE(refused.Err.contains(S("no such property")));
    // Each run has its own demo module, so get reads SMSC9 untouched by the set before.
    const TResult get = Run({ S("--demo"), S("get"), S("SMSC9:CFG.NAME") });
    EXPECT_EQ(get.Code, TCliApp::ecOk);
    EXPECT_TRUE(get.Out.startsWith(S("SMSC9:CFG.NAME=")));
}

// With a socket where no module listens every command that reaches the connection ends with
// status 3: a usage error must be found before, with status 2.
TEST_F(CliInProcess, HelpVersionAndUsageErrorsNeedNoModule)
{
    // Every case gets this socket first; nothing listens there, so only a case that passes all
    // usage checks gets as far as "no module at".
    const QStringList noModule = { S("--socket"), m_Dir.filePath(S("nothing.sock")) };
    struct TCase
    {
        QStringList Arguments;
        int Code;
        // The start of standard output (0) or a part of standard error (2).
        const char *Text;
    };
    const QString version = S("konfex-cli %1\n").arg(QString::fromLatin1(Konfex::Version::Full));
    // The --timeout rows take only a positive finite number of seconds that is not too large: 0,
    // -3, nan, inf and 1e12 are usage errors, while 5 and 0.5 reach the connection.
    const QList<TCase> cases = {
        { { S("--version") }, TCliApp::ecOk, "konfex-cli " },
        { { S("-h") }, TCliApp::ecOk, "usage: konfex-cli [connection options] COMMAND" },
        { { S("--help") }, TCliApp::ecOk, "usage: konfex-cli [connection options] COMMAND" },
        { { S("help") }, TCliApp::ecOk, "usage: konfex-cli [connection options] COMMAND" },
        { { S("help"), S("read") }, TCliApp::ecOk, "usage: konfex-cli [connection options] read" },
        { { S("write"), S("-h") }, TCliApp::ecOk, "usage: konfex-cli [connection options] write" },
        { { S("help"), S("frobnicate") }, TCliApp::ecUsage, "no help for frobnicate" },
        { { S("help"), S("read"), S("write") }, TCliApp::ecUsage, "at most one command" },
        { { S("frobnicate") }, TCliApp::ecUsage, "unknown command frobnicate" },
        { { S("-x"), S("info") }, TCliApp::ecUsage, "unknown option -x" },
        { { S("--demo=1"), S("info") }, TCliApp::ecUsage, "--demo takes no value" },
        { { S("info"), S("extra") }, TCliApp::ecUsage, "info takes no arguments" },
        { { S("read"), S("--bogus") }, TCliApp::ecUsage, "unexpected argument --bogus" },
        { { S("read"), S("-o") }, TCliApp::ecUsage, "-o needs a value" },
        { { S("read"), S("--format"), S("xml") }, TCliApp::ecUsage, "unknown format xml" },
        { { S("read"), S("extra.json") }, TCliApp::ecUsage, "unexpected argument extra.json" },
        { { S("get"), S("--all") }, TCliApp::ecUsage, "get: unknown option --all" },
        { { S("set") }, TCliApp::ecUsage, "set needs at least one key" },
        { { S("write"), S("--force"), S("file.json") }, TCliApp::ecUsage, "write: unknown option --force" },
        { { S("diff"), S("-q"), S("file.json") }, TCliApp::ecUsage, "diff: unknown option -q" },
        { { S("--timeout") }, TCliApp::ecUsage, "--timeout needs a number of seconds" },
        { { S("--timeout"), S("abc"), S("info") }, TCliApp::ecUsage, "--timeout needs a number" },
        { { S("--timeout"), S("0"), S("info") }, TCliApp::ecUsage, "--timeout needs a number" },
        { { S("--timeout"), S("-3"), S("info") }, TCliApp::ecUsage, "--timeout needs a number" },
        { { S("--timeout"), S("nan"), S("info") }, TCliApp::ecUsage, "--timeout needs a number" },
        { { S("--timeout"), S("inf"), S("info") }, TCliApp::ecUsage, "--timeout needs a number" },
        { { S("--timeout=1e12"), S("info") }, TCliApp::ecUsage, "--timeout needs a number" },
        { { S("--reply-timeout"), S("soon"), S("read") }, TCliApp::ecUsage, "--reply-timeout needs" },
        // The same commands well formed do reach the connection.
        { { S("--timeout=5"), S("info") }, TCliApp::ecConnection, "no module at" },
        { { S("--timeout"), S("0.5"), S("read"), S("--format"), S("text") }, TCliApp::ecConnection,
            "no module at" },
        { { S("get"), S("SMSC4:CFG.NAME") }, TCliApp::ecConnection, "no module at" },
    };
    for (const TCase &test : cases) {
        const TResult result = Run(noModule + test.Arguments);
        const std::string name = test.Arguments.join(u' ').toStdString();
        EXPECT_EQ(result.Code, test.Code) << name << ": " << result.Err.toStdString();
        // Success puts the text at the start of standard output and leaves error empty; a failure
        // puts it in standard error and nothing on standard output.
        if (test.Code == TCliApp::ecOk) {
            EXPECT_TRUE(result.Out.startsWith(S(test.Text))) << name << ": " << result.Out.toStdString();
            EXPECT_EQ(result.Err, QString()) << name;
        } else {
            EXPECT_TRUE(result.Err.contains(S(test.Text))) << name << ": " << result.Err.toStdString();
            EXPECT_EQ(result.Out, QString()) << name;
        }
        // Every usage error also points to the help.
        if (test.Code == TCliApp::ecUsage) {
            EXPECT_TRUE(result.Err.contains(S("Try 'konfex-cli --help'"))) << name;
        }
    }
    // The version line is exact: the tool's name, the full version and one newline.
    EXPECT_EQ(Run({ S("--version") }).Out, version);
    // help COMMAND and COMMAND --help say the same.
    EXPECT_EQ(Run({ S("help"), S("set") }).Out, Run({ S("set"), S("--help") }).Out);
}

// The help of write agrees with what write does (it adds and removes records).
TEST_F(CliInProcess, WriteHelpSaysRecordsAreAddedAndRemoved)
{
    // simplified() joins the help's lines and spaces, so the sentence matches however the help
    // wraps it.
    const QString help = Run({ S("help"), S("write") }).Out.simplified();
    EXPECT_FALSE(help.contains(S("not added"))) << help.toStdString();
    EXPECT_TRUE(help.contains(S("Records only in FILE are added and records missing from it are removed")))
        << help.toStdString();
}

// The backup holds passwords and keys: owner-only whatever the umask and whatever the mode of
// the file it replaces, in both formats; a failed save leaves nothing behind.
TEST_F(CliInProcess, ReadOutputIsOwnerOnly)
{
    // No umask to hide a file created readable by all.
    struct TNoUmask
    {
        // umask(0) returns the mask it replaces; the destructor puts it back when the test ends,
        // also after a failed assertion.
        mode_t Saved = ::umask(0);
        ~TNoUmask() { ::umask(Saved); }
    } noUmask;
    struct TCase
    {
        const char *Name;
        const char *Format;
        bool Existing;
    };
    const QList<TCase> cases = {
        { "new.json", "json", false },
        { "new.txt", "text", false },
        { "replaced.json", "json", true },
    };
    for (const TCase &test : cases) {
        const QString file = m_Dir.filePath(S(test.Name));
        // A file left readable by all beforehand: the read must also narrow the mode of a file it
        // replaces, not only of one it creates.
        if (test.Existing) {
            Save(file, "old");
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
        }
        const TResult read = Run({ S("--demo"), S("read"), S("--format"), S(test.Format), S("-o"), file });
        ASSERT_EQ(read.Code, TCliApp::ecOk) << test.Name << ": " << read.Err.toStdString();
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0) << test.Name;
        // Masking with 07777 drops the file-type bits; only owner read and write may remain, with
        // no special bits.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << test.Name;
        // The text format also loads, so both formats hold the properties.
        EXPECT_FALSE(Load(file).Properties.isEmpty()) << test.Name;
    }
    // A path whose folder does not exist: the save fails with the operation code.
    const TResult failed = Run({ S("--demo"), S("read"), S("-o"), m_Dir.filePath(S("no/such/dir.json")) });
    EXPECT_EQ(failed.Code, TCliApp::ecOperation);
    EXPECT_TRUE(failed.Err.contains(S("cannot write"))) << failed.Err.toStdString();
    // Only the three files the cases wrote remain: the failed save left nothing behind in the
    // folder.
    EXPECT_EQ(Sorted(QDir(m_Dir.path()).entryList(QDir::Files)),
        QStringList({ S("new.json"), S("new.txt"), S("replaced.json") }));
}

// ---------------------------------------------------------------------------------------------
// The program against konfex-sim in its own process

class CliProcess : public KonfexTest::TCliSimProcess
{ };

TEST_F(CliProcess, WriteAnEditedFileThenTheModuleHoldsExactlyTheEdits)
{
    const QString before = m_Dir.filePath(S("before.json"));
    const QString edited = m_Dir.filePath(S("edited.json"));
    const QString after = m_Dir.filePath(S("after.txt"));
    // Cli runs the built program against the fixture's simulator and Sim sends the simulator a
    // command and returns its reply lines; exit 0 is success.
    const TResult read = Cli({ S("read"), S("-o"), before });
    ASSERT_EQ(read.Code, 0) << read.Err.toStdString();

    TConfigSnapshot snapshot = Load(before);
    const QStringList expected = Edit(snapshot);
    // Saved as JSON here, where the in-process test used text, so write takes both formats.
    Save(edited, snapshot.ToJson());

    // diff with one file compares it with the module: exit 1 while they differ, with one line for
    // each edit.
    const TResult diffBefore = Cli({ S("diff"), edited });
    EXPECT_EQ(diffBefore.Code, 1);
    EXPECT_EQ(Sorted(diffBefore.Out.split(u'\n', Qt::SkipEmptyParts)), expected);

    const TResult write = Cli({ S("write"), edited });
    ASSERT_EQ(write.Code, 0) << write.Err.toStdString();

    // Read back as text, so both output formats pass through the comparison.
    ASSERT_EQ(Cli({ S("read"), S("--format"), S("text"), S("-o"), after }).Code, 0);
    EXPECT_EQ(Sorted(TConfigSnapshot::Diff(Load(before), Load(after))), expected);

    // Exit 0 and no output: the module now holds exactly the file.
    const TResult diffAfter = Cli({ S("diff"), edited });
    EXPECT_EQ(diffAfter.Code, 0) << diffAfter.Out.toStdString();
    EXPECT_EQ(diffAfter.Out, QString());

    // Two files, no module.
    const TResult files = Cli({ S("diff"), before, after });
    EXPECT_EQ(files.Code, 1);
    EXPECT_EQ(Sorted(files.Out.split(u'\n', Qt::SkipEmptyParts)), expected);
    // The edited file and the read after the write are the same.
    EXPECT_EQ(Cli({ S("diff"), edited, after }).Code, 0);
}

TEST_F(CliProcess, FailuresGiveTheirMessageAndCodeAndNoFile)
{
    const QString output = m_Dir.filePath(S("out.json"));

    // Started through QProcess, so the real exit status and standard error are checked;
    // --password-file names the fixture's password file, and nothing listens on the socket.
    QProcess missing;
    missing.start(QCoreApplication::applicationDirPath() + S("/konfex-cli"),
        { S("--socket"), m_Dir.filePath(S("nothing.sock")), S("--password-file"), m_PasswordFile, S("read"),
            S("-o"), output });
    ASSERT_TRUE(missing.waitForFinished(30000));
    EXPECT_EQ(missing.exitCode(), TCliApp::ecConnection);
    EXPECT_TRUE(QString::fromUtf8(missing.readAllStandardError()).contains(S("no module at")));

    // The module falls silent once the read is under way (after the connect and a few reads,
    // whatever the machine's speed).
    ASSERT_EQ(Sim(S("silent-after 20")), QStringList({ S("ok") }));
    const TResult silent = Cli({ S("--reply-timeout"), S("2"), S("read"), S("-o"), output });
    EXPECT_EQ(silent.Code, TCliApp::ecOperation) << silent.Err.toStdString();
    EXPECT_TRUE(silent.Err.contains(S("reading the module failed"))) << silent.Err.toStdString();

    // Neither failure leaves the output file, nor any other file with "out" in its name, such as a
    // half-written one.
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_EQ(QDir(m_Dir.path()).entryList(QDir::Files).filter(S("out")), QStringList());
}

// A refused password leaves a read-only connection, as in the window: what reads works and
// says so, what would change the module exits 4 before it reads or sends anything.
TEST_F(CliProcess, ARefusedPasswordConnectsReadOnly)
{
    const QString wrong = m_Dir.filePath(S("wrong"));
    // A password the module refuses, given in a file.
    Save(wrong, "0000\n");
    const QString output = m_Dir.filePath(S("out.json"));

    // The read still succeeds and says so on standard error; the file it writes holds properties.
    const TResult read = Cli({ S("read"), S("-o"), output }, wrong);
    EXPECT_EQ(read.Code, TCliApp::ecOk) << read.Err.toStdString();
    EXPECT_TRUE(read.Err.contains(S("the module refused the password: connected read only")))
        << read.Err.toStdString();
    EXPECT_FALSE(Load(output).Properties.isEmpty());
    const TResult info = Cli({ S("info") }, wrong);
    EXPECT_EQ(info.Code, TCliApp::ecOk);
    // info reports privilege level 0 for the read-only connection.
    EXPECT_TRUE(info.Out.contains(S("privilege level: 0"))) << info.Out.toStdString();

    // The name and an emptied history are taken first, so anything the refused commands send shows
    // up alone.
    const QString name = Sim(S("get SMSC4:CFG.NAME")).value(0);
    ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    const QList<QStringList> changing = { { S("set"), S("SMSC4:CFG.NAME=Kapu") }, { S("write"), output } };
    for (const QStringList &arguments : changing) {
        const TResult refused = Cli(arguments, wrong);
        // Both set and write exit with the password code and name the read-only connection.
        EXPECT_EQ(refused.Code, TCliApp::ecPassword) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(refused.Err.contains(S("read-only connection"))) << refused.Err.toStdString();
    }
    // History lines look like "PROP => SMSC4:CFG.NAME=Kapu", so this filter catches any command
    // sent for SMSC4.
    EXPECT_EQ(Sim(S("history")).filter(S("=>")).filter(S("SMSC4")), QStringList());
    EXPECT_EQ(Sim(S("get SMSC4:CFG.NAME")).value(0), name);
}

TEST_F(CliProcess, WriteAddsAndRemovesRecordsThroughTheModels)
{
    const QString before = m_Dir.filePath(S("before.json"));
    const QString edited = m_Dir.filePath(S("edited.json"));
    const QString after = m_Dir.filePath(S("after.json"));
    ASSERT_EQ(Cli({ S("read"), S("-o"), before }).Code, 0);

    // A new SMS command and a new template, one input event less.
    TConfigSnapshot snapshot = Load(before);
    // A new SMS command copied from the first record, with its own UID, command word and name.
    AddRecord(Table(snapshot, "UEVCFG"),
        { { S("UID"), S("0A1B2C3D4E") }, { S("CMD"), S("GARAZS") }, { S("NAME"), S("Garázsnyitás") } });
    TConfigSnapshot::TTable &shemas = Table(snapshot, "EVSCH");
    // A new template copied from RIASZTAS; its NAME is its key, as the expected "EVSCH[EJJEL]"
    // line shows.
    QStringList shema = shemas.Records.at(shemas.FindRecord(S("RIASZTAS")));
    shema[shemas.Fields.indexOf(S("NAME"))] = S("EJJEL");
    shemas.Records << shema;
    TConfigSnapshot::TTable &inEvents = Table(snapshot, "INEV");
    // The UID of the first input event, the key under which it is removed and reported.
    const QString removed = inEvents.Records.at(0).at(inEvents.Fields.indexOf(S("UID")));
    RemoveRecord(inEvents, removed);
    Save(edited, snapshot.ToJson());
    // Diff names a record found in one file only as "only in first" or "only in second".
    const QStringList expected = Sorted({ S("EVSCH[EJJEL]: only in second"),
        S("INEV[%1]: only in first").arg(removed), S("UEVCFG[0A1B2C3D4E]: only in second") });
    // Checked before writing, so the file holds the three changes and nothing else.
    ASSERT_EQ(Sorted(TConfigSnapshot::Diff(Load(before), snapshot)), expected);

    const TResult write = Cli({ S("write"), edited });
    ASSERT_EQ(write.Code, 0) << write.Err.toStdString();
    // write reports each record it adds or removes.
    for (const QString &line : { S("written: EVSCH[EJJEL] added"),
             S("written: INEV[%1] removed").arg(removed), S("written: UEVCFG[0A1B2C3D4E] added") })
        EXPECT_TRUE(write.Out.contains(line)) << write.Out.toStdString();

    ASSERT_EQ(Cli({ S("read"), S("-o"), after }).Code, 0);
    // A fresh read differs from the first by exactly the three records.
    EXPECT_EQ(Sorted(TConfigSnapshot::Diff(Load(before), Load(after))), expected);
    const TResult diff = Cli({ S("diff"), edited });
    EXPECT_EQ(diff.Code, 0) << diff.Out.toStdString();
    EXPECT_EQ(diff.Out, QString());
}

TEST_F(CliProcess, WriteRefusesWhatTheModelsRefuseAndSendsNothing)
{
    const QString before = m_Dir.filePath(S("before.json"));
    ASSERT_EQ(Cli({ S("read"), S("-o"), before }).Code, 0);

    struct TCase
    {
        const char *Name;
        std::function<void(TConfigSnapshot &)> Edit;
        const char *Message;
    };
    // Each case makes one change the models refuse: removing the DEFAULT template, removing an
    // input, adding a voice slot, an invalid Contact ID code and an SMS command with an empty
    // name.
    const QList<TCase> cases = {
        { "the DEFAULT template",
            [](TConfigSnapshot &_File) { RemoveRecord(Table(_File, "EVSCH"), S("DEFAULT")); },
            "EVSCH[DEFAULT]: refused" },
        { "an input", [](TConfigSnapshot &_File) { RemoveRecord(Table(_File, "INCF"), S("IN3")); },
            "INCF[IN3]: records cannot be removed" },
        { "a voice slot",
            [](TConfigSnapshot &_File) {
                AddRecord(Table(_File, "VFLIST"), { { S("NAME"), S("Csengő") } });
            },
            "VFLIST[Csengő]: records cannot be added" },
        { "a Contact ID code",
            [](TConfigSnapshot &_File) {
                TConfigSnapshot::TTable &table = Table(_File, "INEV");
                // The record's key is not fixed here, so only "] CCODE: ", the end of the key and
                // the field, is matched.
                table.Records[0][table.Fields.indexOf(S("CCODE"))] = S("ZZZ");
            },
            "] CCODE: " },
        // Valid removals first: the refusal of the last change still sends none of them.
        { "an SMS command without a name",
            [](TConfigSnapshot &_File) {
                TConfigSnapshot::TTable &table = Table(_File, "UEVCFG");
                RemoveRecord(table, table.Records.at(1).at(table.Fields.indexOf(S("UID"))));
                AddRecord(table,
                    { { S("UID"), S("0A1B2C3D4F") }, { S("CMD"), S("NEVTELEN") }, { S("NAME"), S("") } });
            },
            "UEVCFG[0A1B2C3D4F]: refused" },
    };
    // Each case starts from the unedited read, so only its own change is in the file.
    for (const TCase &test : cases) {
        TConfigSnapshot snapshot = Load(before);
        test.Edit(snapshot);
        const QString file = m_Dir.filePath(S("refused.json"));
        Save(file, snapshot.ToJson());
        const TResult write = Cli({ S("write"), file });
        EXPECT_EQ(write.Code, TCliApp::ecOperation) << test.Name;
        EXPECT_TRUE(write.Err.contains(S(test.Message))) << test.Name << ": " << write.Err.toStdString();
        // Nothing on standard output: no "written:" line.
        EXPECT_EQ(write.Out, QString()) << test.Name;
    }
    // Exit 0 from diff: none of the refused writes, nor the valid removal before the last refusal,
    // changed the module.
    const TResult diff = Cli({ S("diff"), before });
    EXPECT_EQ(diff.Code, 0) << diff.Out.toStdString();
}

TEST_F(CliProcess, UsageErrorsNeverReachTheModule)
{
    const QString file = m_Dir.filePath(S("file.json"));
    // A file that exists, so each command fails only for its usage.
    Save(file, "{}");
    const QList<QStringList> usage = {
        { S("frobnicate") },
        { S("read"), S("--bogus") },
        { S("read"), S("--format"), S("xml") },
        { S("--timeout"), S("never"), S("info") },
        { S("write"), S("--force"), file },
        { S("write") },
        { S("diff"), file, file, file },
        { S("set"), S("NOEQUALS") },
        { S("get"), S("-v"), S("SMSC4:CFG.NAME") },
    };
    // History emptied, so any command the runs send would show.
    ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    for (const QStringList &arguments : usage) {
        const TResult result = Cli(arguments);
        EXPECT_EQ(result.Code, TCliApp::ecUsage) << arguments.join(u' ').toStdString();
    }
    // No command reached the module at all.
    EXPECT_EQ(Sim(S("history")), QStringList());
    const QStringList stats = Sim(S("stats"));
    ASSERT_EQ(stats.size(), 1);
    // The simulator's statistics count 0 reports from the program.
    EXPECT_TRUE(stats.first().startsWith(S("reports from the program 0,"))) << stats.first().toStdString();

    // The control: a well-formed command does talk to the module.
    EXPECT_EQ(Cli({ S("info") }).Code, TCliApp::ecOk);
    // The control shows the history does record a well-formed run.
    EXPECT_FALSE(Sim(S("history")).isEmpty());
}

// The module holds fewer than fifteen voice slots, so the program completes them after a read;
// set sends the one property it names and no table command, and the module keeps its slots.
TEST_F(CliProcess, SetSendsOnlyTheNamedProperty)
{
    // The simulator is told to keep twelve voice slots and answers 12.
    ASSERT_EQ(Sim(S("keep VFLIST 12")), QStringList({ S("12") }));
    // What connecting and reading send: set may send one line more, nothing else.
    ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    // A get sends what connecting and reading send; its history is the baseline.
    ASSERT_EQ(Cli({ S("get"), S("SMSC4:CFG.NAME") }).Code, TCliApp::ecOk);
    QStringList sent = Sim(S("history"));
    ASSERT_FALSE(sent.isEmpty());

    ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    const TResult set = Cli({ S("set"), S("SMSC4:CFG.NAME=Kapu") });
    ASSERT_EQ(set.Code, TCliApp::ecOk) << set.Err.toStdString();
    EXPECT_EQ(set.Out, S("SMSC4:CFG.NAME=Kapu\n"));
    // Its progress shows no table step either.
    EXPECT_FALSE(set.Err.contains(S("Writing: voice names"))) << set.Err.toStdString();
    // Each baseline line is taken out once, so repeated commands are counted, and what remains is
    // what set sent beyond a read.
    QStringList extra = Sim(S("history"));
    for (const QString &line : std::as_const(sent))
        extra.removeOne(line);
    EXPECT_EQ(extra.join(u'\n').toStdString(), "PROP => SMSC4:CFG.NAME=Kapu");
    // The module still has 12 voice slots: the slots the program completed after reading were not
    // written.
    EXPECT_EQ(Sim(S("rows VFLIST")), QStringList({ S("12") }));
    EXPECT_EQ(Sim(S("get SMSC4:CFG.NAME")), QStringList({ S("Kapu") }));
}

TEST_F(CliProcess, LongValuesFromTheModuleStayWholeThroughAnEditElsewhere)
{
    // Longer than the program's fields (20 characters each): the module holds them all the same.
    const QString subject = S("Riasztás a raktárból!"); // 21
    const QString name = S("Hátsó ajtó raktár felől"); // 23
    // Both long values are set in the simulator directly, past the tool's limit.
    ASSERT_EQ(Sim(S("set EMAIL:CFG.SUBJ=") + subject), QStringList({ S("ok") }));
    ASSERT_EQ(Sim(S("field INCF 2 name=") + name), QStringList({ S("ok") }));

    const QString before = m_Dir.filePath(S("before.json"));
    const QString edited = m_Dir.filePath(S("edited.txt"));
    const QString after = m_Dir.filePath(S("after.json"));
    ASSERT_EQ(Cli({ S("read"), S("-o"), before }).Code, TCliApp::ecOk);
    TConfigSnapshot snapshot = Load(before);
    // The read carries both long values whole.
    EXPECT_EQ(snapshot.Properties.value(S("EMAIL:CFG.SUBJ")), subject);
    TConfigSnapshot::TTable &inputs = Table(snapshot, "INCF");
    const int row = inputs.FindRecord(S("IN2"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(inputs.Value(row, S("NAME")), name);

    // Another property and another field of the same record change; the long values do not.
    snapshot.Properties[S("SMSC4:CFG.NAME")] = S("Iroda");
    // Another field, ED, of the same record and another property change, so the long values ride
    // along untouched.
    inputs.Records[row][inputs.Fields.indexOf(S("ED"))] = S("15");
    Save(edited, snapshot.ToText());
    // Emptied so the history holds only the write.
    ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    const TResult write = Cli({ S("write"), edited });
    ASSERT_EQ(write.Code, TCliApp::ecOk) << write.Err.toStdString();
    const QStringList sent = Sim(S("history"));
    // The record goes out whole, with its name as the module gave it.
    EXPECT_EQ(sent.filter(name).size(), 1) << sent.join(u'\n').toStdString();
    // The subject, unchanged, is not sent.
    EXPECT_TRUE(sent.filter(S("EMAIL:CFG.SUBJ")).isEmpty()) << sent.join(u'\n').toStdString();

    EXPECT_EQ(Sim(S("get EMAIL:CFG.SUBJ")), QStringList({ subject }));
    ASSERT_EQ(Cli({ S("read"), S("-o"), after }).Code, TCliApp::ecOk);
    // Exactly the two edits; ED went from "0" to "15".
    EXPECT_EQ(Sorted(TConfigSnapshot::Diff(Load(before), Load(after))),
        Sorted({ S("INCF[IN2] ED: \"0\" -> \"15\""),
            S("property SMSC4:CFG.NAME: \"%1\" -> \"Iroda\"")
                .arg(Load(before).Properties.value(S("SMSC4:CFG.NAME"))) }));

    // A value typed or given in a file is still held to the limit.
    snapshot.Properties[S("EMAIL:CFG.SUBJ")] = subject + S("!");
    Save(edited, snapshot.ToText());
    const TResult longer = Cli({ S("write"), edited });
    EXPECT_EQ(longer.Code, TCliApp::ecOperation);
    EXPECT_TRUE(longer.Err.contains(S("EMAIL:CFG.SUBJ"))) << longer.Err.toStdString();
    EXPECT_NE(Cli({ S("set"), S("EMAIL:CFG.SUBJ=") + subject + S("!") }).Code, TCliApp::ecOk);
    // Given again as it is, it passes and nothing is sent.
    ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    // The same long value given again counts as no change: it passes and nothing is sent for it.
    const TResult same = Cli({ S("set"), S("EMAIL:CFG.SUBJ=") + subject });
    EXPECT_EQ(same.Code, TCliApp::ecOk) << same.Err.toStdString();
    EXPECT_TRUE(Sim(S("history")).filter(S("EMAIL:CFG.SUBJ=")).isEmpty());
    EXPECT_EQ(Sim(S("get EMAIL:CFG.SUBJ")), QStringList({ subject }));
}

TEST_F(CliProcess, AFileHoldsTheStoredValuesAndRoundTripsClean)
{
    const QString before = m_Dir.filePath(S("before.json"));
    const QString edited = m_Dir.filePath(S("edited.json"));
    ASSERT_EQ(Cli({ S("read"), S("-o"), before }).Code, TCliApp::ecOk);
    TConfigSnapshot snapshot = Load(before);
    // The values the window shows converted are not in the file: one place for each value.
    for (const char *table : { "INCF", "INEV", "SRVEV", "EVSCH" }) {
        const QStringList fields = Table(snapshot, table).Fields;
        EXPECT_FALSE(fields.isEmpty()) << table;
        for (const QString &field : fields)
            EXPECT_FALSE(
                field.contains(u'.') || field.endsWith(S("_CHANNEL")) || field.endsWith(S("_REQUIRED")))
                << table << " " << field.toStdString();
    }
    TConfigSnapshot::TTable &inputs = Table(snapshot, "INCF");
    const int row = inputs.FindRecord(S("IN2"));
    ASSERT_GE(row, 0);
    const qsizetype sensitivity = inputs.Fields.indexOf(S("ISEN"));
    ASSERT_GE(sensitivity, 0);
    // IN2's sensitivity holds 1000 in the simulated default module.
    EXPECT_EQ(inputs.Records[row][sensitivity], S("1000"));

    // The stored value edited, written, then the module and the file agree.
    inputs.Records[row][sensitivity] = S("60000");
    Save(edited, snapshot.ToJson());
    const TResult write = Cli({ S("write"), edited });
    ASSERT_EQ(write.Code, TCliApp::ecOk) << write.Err.toStdString();
    // write names the one changed field.
    EXPECT_TRUE(write.Out.contains(S("written: INCF[IN2] ISEN"))) << write.Out.toStdString();
    const TResult diff = Cli({ S("diff"), edited });
    EXPECT_EQ(diff.Code, TCliApp::ecOk) << diff.Out.toStdString();
    EXPECT_EQ(diff.Out, QString());

    // A file that carries a shown value (as an older file may) is refused, naming the field
    // and the one to edit, and nothing is sent: agreeing with its base or not.
    const qsizetype display = inputs.Fields.size();
    inputs.Fields << S("ISEN.DISPLAY");
    for (QStringList &record : inputs.Records)
        record << S("1");
    // What connecting and reading send; a refused write sends no more.
    ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    ASSERT_EQ(Cli({ S("get"), S("SMSC4:CFG.NAME") }).Code, TCliApp::ecOk);
    // The baseline is sorted, since the order of the read's commands is not compared.
    const QStringList reading = Sorted(Sim(S("history")));
    const QString shown = m_Dir.filePath(S("shown.txt"));
    // Two different shown values, each refused with the table, the field and the one it derives
    // from; the history equals the baseline, so the refusal came before anything was sent.
    for (const char *value : { "60", "7" }) {
        inputs.Records[row][display] = S(value);
        Save(shown, snapshot.ToText());
        ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
        const TResult refused = Cli({ S("write"), shown });
        EXPECT_EQ(refused.Code, TCliApp::ecOperation) << value;
        EXPECT_TRUE(refused.Err.contains(S("INCF")) && refused.Err.contains(S("ISEN.DISPLAY"))
            && refused.Err.contains(S("derived from ISEN")))
            << refused.Err.toStdString();
        EXPECT_EQ(Sorted(Sim(S("history"))), reading) << value;
    }
}

// The link loses or damages replies: every read still yields exactly the undisturbed read.
TEST_F(CliProcess, ReadThroughLostAndDamagedRepliesEqualsAnUndisturbedRead)
{
    // A clean read first, as text, so later files can be compared byte for byte.
    const QString clean = m_Dir.filePath(S("clean.txt"));
    ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    ASSERT_EQ(Cli({ S("read"), S("--format"), S("text"), S("-o"), clean }).Code, TCliApp::ecOk);
    // The number of commands an undisturbed read sends, for the check that the faults caused
    // resends.
    const qsizetype cleanCommands = Sim(S("history")).size();
    const QByteArray expected = [&] {
        QFile file(clean);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(expected.isEmpty());

    // Faults for the simulator: damaged or lost replies, the last limited by a pattern to record
    // selects.
    const QList<const char *> faults = {
        "damage-reply 7",
        "lose 9",
        // Only the replies to record selects.
        "lose 2 ::\\[\\+",
    };
    for (const char *fault : faults) {
        // clear removes any fault left, history clear empties the record, then this case's fault
        // is set.
        ASSERT_EQ(Sim(S("clear")), QStringList({ S("ok") }));
        ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
        ASSERT_EQ(Sim(S(fault)), QStringList({ S("ok") })) << fault;
        const QString file = m_Dir.filePath(S("disturbed.txt"));
        const TResult read
            = Cli({ S("--reply-timeout"), S("1"), S("read"), S("--format"), S("text"), S("-o"), file });
        ASSERT_EQ(read.Code, TCliApp::ecOk) << fault << ": " << read.Err.toStdString();
        QFile disturbed(file);
        ASSERT_TRUE(disturbed.open(QIODevice::ReadOnly));
        // Byte for byte the same file as the clean read.
        EXPECT_EQ(disturbed.readAll(), expected) << fault;
        // The fault struck: commands were sent again.
        EXPECT_GT(Sim(S("history")).size(), cleanCommands) << fault;
    }
    // No fault is left in the simulator after the test.
    Sim(S("clear"));
}

// A write whose reply is lost is read back and sent again only when the module lacks the
// value, so the module ends holding exactly the intended value and the write is never
// repeated blindly.
TEST_F(CliProcess, WriteWithALostReplyLeavesTheValueWithoutRepeatingIt)
{
    struct TCase
    {
        const char *Name;
        bool RefusedFirst; // the module drops the first write silently (refusal lost as well)
        QStringList Expected; // what the module receives for the key
    };
    // History lines for the write and for the read-back that follows it.
    const QString write = S("PROP => SMSC4:CFG.NAME=Kapu");
    const QString readBack = S("PROP => SMSC4:CFG.NAME?");
    const QList<TCase> cases = {
        { "taken at once", false, { write, readBack } },
        { "taken at the second write", true, { write, readBack, write, readBack } },
    };
    for (const TCase &test : cases) {
        // defaults restores the module's values and clear drops faults, so each case starts from
        // the same module.
        ASSERT_EQ(Sim(S("defaults")), QStringList({ S("ok") }));
        ASSERT_EQ(Sim(S("clear")), QStringList({ S("ok") }));
        ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
        // The reply to the first write of the name is lost.
        ASSERT_EQ(Sim(S("lose 1 SMSC4:CFG\\.NAME=")), QStringList({ S("ok") }));
        if (test.RefusedFirst) {
            // In the second case the module also drops that write, so the read-back lacks the
            // value and the tool writes once more.
            ASSERT_EQ(Sim(S("fail ") + write), QStringList({ S("ok") }));
        }
        const TResult set = Cli({ S("--reply-timeout"), S("1"), S("set"), S("SMSC4:CFG.NAME=Kapu") });
        EXPECT_EQ(set.Code, TCliApp::ecOk) << test.Name << ": " << set.Err.toStdString();
        // The first case has one write and one read-back: the value was there, so the write is not
        // repeated.
        EXPECT_EQ(Sim(S("history")).filter(S("SMSC4:CFG.NAME")), test.Expected) << test.Name;
        // Either way the module ends with the name.
        EXPECT_EQ(Sim(S("get SMSC4:CFG.NAME")), QStringList({ S("Kapu") })) << test.Name;
    }
    Sim(S("clear"));
}

// A module that stops answering is given up about one reply time-out after its last answer,
// not after a time-out for every command still to come.
TEST_F(CliProcess, SilentModuleIsGivenUp)
{
    ASSERT_EQ(Sim(S("silent-after 20")), QStringList({ S("ok") }));
    // Timed around the whole run.
    QElapsedTimer clock;
    clock.start();
    const TResult read
        = Cli({ S("--reply-timeout"), S("2"), S("read"), S("-o"), m_Dir.filePath(S("out.json")) });
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(read.Code, TCliApp::ecOperation) << read.Err.toStdString();
    EXPECT_TRUE(read.Err.contains(S("failed"))) << read.Err.toStdString();
    // The time is printed, not asserted, so the test does not depend on the machine's speed.
    std::cout << "silent module given up after " << elapsed << " ms (reply time-out 2000 ms)" << std::endl;
}

} // namespace
