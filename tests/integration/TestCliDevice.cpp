// konfex-cli's device commands against konfex-sim in its own process: each command's line
// reaches the module and the tool reports the outcome; the module's refusal ends with status 5
// and its message; a read-only connection sends none of them (status 4); a usage error never
// reaches the module. In process: the help in both languages, the terminal's question and the
// new password asked twice.
#include "CliApp.h"
#include "CliSimProcess.h"
#include "ScopedEnvironment.h"
#include "SimDefaultModule.h"

#include <QTextStream>
#include <gtest/gtest.h>

using namespace KonfexTest;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// The module's command lines that change something, one per device command.
const QStringList c_DeviceLines = { S("Kestrel:"), S("IO:REL"), S("IPState:SRTime"), S("REM:FRESET"),
    S("PERM:APC"), S("MDM1:CFG.OPSE"), S("DateTime:NowStr") };

class CliDevice : public TCliSimProcess
{
protected:
    void SetUp() override
    {
        TCliSimProcess::SetUp();
        m_Environment.Unset(TCliApp::NewPasswordVariable);
        m_Environment.Unset(TCliApp::PasswordVariable);
    }

    void Reset()
    {
        ASSERT_EQ(Sim(S("defaults")), QStringList({ S("ok") }));
        ASSERT_EQ(Sim(S("clear")), QStringList({ S("ok") }));
        ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    }

    // The lines of the module's history that change something.
    QStringList DeviceLines()
    {
        QStringList lines;
        for (const QString &line : Sim(S("history"))) {
            for (const QString &prefix : c_DeviceLines) {
                if (line.contains(prefix))
                    lines << line;
            }
        }
        return lines;
    }

    QString File(const char *_Name, const QByteArray &_Content)
    {
        const QString name = m_Dir.filePath(S(_Name));
        Save(name, _Content);
        return name;
    }

    TScopedEnvironment m_Environment;
};

TEST_F(CliDevice, UsageErrorsNeverReachTheModule)
{
    const QString shortPassword = File("short", "abc\n");
    const QString refusedCharacter = File("refused", "ab=cd\n");
    const QList<QStringList> usage = {
        { S("arm"), S("now") },
        { S("disarm"), S("--force") },
        { S("output") },
        { S("output"), S("1") },
        { S("output"), S("3"), S("on") },
        { S("output"), S("1"), S("toggle") },
        { S("test-message"), S("--yes") },
        { S("stop-alarms"), S("all") },
        // Standard input is no terminal here: nobody could answer the question.
        { S("restart") },
        { S("factory-reset") },
        { S("password") },
        { S("password"), S("root") },
        { S("password"), S("admin"), S("secret") },
        { S("password"), S("admin"), S("--new-password-file") },
        { S("password"), S("admin"), S("--new-password-file"), m_Dir.filePath(S("missing")) },
        { S("password"), S("admin"), S("--new-password-file"), shortPassword },
        { S("password"), S("admin"), S("--new-password-file"), refusedCharacter },
        // No file, no variable, no terminal: no new password.
        { S("password"), S("admin") },
        { S("scan-operators"), S("--wait"), S("soon") },
        { S("scan-operators"), S("--wait"), S("0") },
        { S("time-sync"), S("--time") },
        { S("time-sync"), S("--time"), S("2026-13-01 10:00:00") },
        { S("time-sync"), S("--time"), S("10:00") },
    };
    ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    for (const QStringList &arguments : usage) {
        const TCliResult result = Cli(arguments);
        EXPECT_EQ(result.Code, TCliApp::ecUsage) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.Err.contains(S("konfex-cli --help"))) << arguments.join(u' ').toStdString();
    }
    EXPECT_EQ(Sim(S("history")), QStringList());

    // The control: a well-formed command does talk to the module.
    EXPECT_EQ(Cli({ S("test-message") }).Code, TCliApp::ecOk);
    EXPECT_EQ(DeviceLines(), QStringList({ S("PROP => Kestrel:TESTR=1") }));
}

// Without the administrator's rights nothing that changes the module is sent.
TEST_F(CliDevice, AReadOnlyConnectionSendsNoCommand)
{
    const QString wrong = File("wrong", "0000\n");
    const QString newPassword = File("new", "5678\n");
    const QList<QStringList> commands = {
        { S("arm") },
        { S("disarm") },
        { S("output"), S("1"), S("on") },
        { S("test-message") },
        { S("stop-alarms") },
        { S("restart"), S("--yes") },
        { S("factory-reset"), S("--yes") },
        { S("password"), S("admin"), S("--new-password-file"), newPassword },
        { S("scan-operators") },
        { S("time-sync") },
    };
    Reset();
    for (const QStringList &arguments : commands) {
        const TCliResult result = Cli(arguments, wrong);
        EXPECT_EQ(result.Code, TCliApp::ecPassword) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(result.Err.contains(S("read-only connection"))) << result.Err.toStdString();
    }
    EXPECT_EQ(DeviceLines(), QStringList());
}

// Arming needs the module's permission (ADE = 1): without it nothing is sent.
TEST_F(CliDevice, ArmsAndDisarmsOnlyWhenTheModuleAllowsIt)
{
    Reset();
    const TCliResult arm = Cli({ S("--language"), S("en"), S("arm") });
    ASSERT_EQ(arm.Code, TCliApp::ecOk) << arm.Err.toStdString();
    EXPECT_EQ(arm.Out, S("armed\n"));
    const TCliResult disarm = Cli({ S("--language"), S("en"), S("disarm") });
    ASSERT_EQ(disarm.Code, TCliApp::ecOk) << disarm.Err.toStdString();
    EXPECT_EQ(disarm.Out, S("disarmed\n"));
    EXPECT_EQ(DeviceLines(), QStringList({ S("PROP => Kestrel:ARM=1"), S("PROP => Kestrel:DISARM=1") }));

    ASSERT_EQ(Sim(S("status ADE=0")), QStringList({ S("ok") }));
    ASSERT_EQ(Sim(S("history clear")), QStringList({ S("ok") }));
    for (const char *command : { "arm", "disarm" }) {
        const TCliResult refused = Cli({ S("--language"), S("en"), S(command) });
        EXPECT_EQ(refused.Code, TCliApp::ecOperation) << command;
        EXPECT_TRUE(refused.Err.contains(S("does not allow arming"))) << refused.Err.toStdString();
    }
    EXPECT_EQ(DeviceLines(), QStringList());
}

// The module answers ERROR: status 5 with the refusal, for every command that sends one line.
TEST_F(CliDevice, EachCommandSendsItsLineAndReportsTheModulesRefusal)
{
    struct TCase
    {
        QStringList Arguments;
        const char *Line; // what the module receives
        const char *Done; // the tool's line on success
    };
    const QList<TCase> cases = {
        { { S("output"), S("2"), S("on") }, "PROP => IO:REL2=1", "output 2 on" },
        { { S("output"), S("1"), S("off") }, "PROP => IO:REL1=0", "output 1 off" },
        { { S("test-message") }, "PROP => Kestrel:TESTR=1", "test report sent" },
        { { S("stop-alarms") }, "PROP => Kestrel:ASTOP=1", "alarms stopped" },
        { { S("restart"), S("--yes") }, "PROP => IPState:SRTime=86395", "restart requested" },
        { { S("factory-reset"), S("--yes") }, "PROP => REM:FRESET=1", "factory reset requested" },
        { { S("time-sync"), S("--time"), S("2026-03-01 10:00:00") },
            "PROP => DateTime:NowStr=YYYY.MM.DD. hh:mm:ss|2026.03.01. 09:00:00",
            "clock set: 2026.03.01. 09:00:00" },
    };
    // The time given is the local time; the module's clock runs on UTC.
    m_Environment.Set("TZ", "CET-1");
    for (const TCase &test : cases) {
        const std::string name = test.Arguments.join(u' ').toStdString();
        Reset();
        const TCliResult done = Cli(QStringList { S("--language"), S("en") } + test.Arguments);
        EXPECT_EQ(done.Code, TCliApp::ecOk) << name << ": " << done.Err.toStdString();
        EXPECT_TRUE(done.Out.startsWith(S(test.Done))) << name << ": " << done.Out.toStdString();
        EXPECT_EQ(DeviceLines(), QStringList({ S(test.Line) })) << name;

        const QString line = S(test.Line);
        ASSERT_EQ(Sim(S("fail ") + line.left(line.lastIndexOf(u'='))), QStringList({ S("ok") }));
        const TCliResult refused = Cli(QStringList { S("--language"), S("en") } + test.Arguments);
        EXPECT_EQ(refused.Code, TCliApp::ecOperation) << name;
        EXPECT_TRUE(refused.Out.isEmpty()) << name << ": " << refused.Out.toStdString();
        EXPECT_TRUE(refused.Err.contains(S("%1 failed: ").arg(test.Arguments.first())))
            << name << ": " << refused.Err.toStdString();
    }
}

// An output is switched to the state asked for, not toggled: the same command twice sends the
// same value twice.
TEST_F(CliDevice, AnOutputGoesToTheStateAskedFor)
{
    Reset();
    ASSERT_EQ(Sim(S("status REL1=1")), QStringList({ S("ok") }));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Cli({ S("output"), S("1"), S("on") }).Code, TCliApp::ecOk);
    EXPECT_EQ(DeviceLines(), QStringList({ S("PROP => IO:REL1=1"), S("PROP => IO:REL1=1") }));
}

TEST_F(CliDevice, ALockedModuleRefusesTheFactoryReset)
{
    Reset();
    ASSERT_EQ(Sim(S("lock on")), QStringList({ S("ok") }));
    const TCliResult refused = Cli({ S("--language"), S("en"), S("factory-reset"), S("--yes") });
    EXPECT_EQ(refused.Code, TCliApp::ecOperation) << refused.Err.toStdString();
    EXPECT_TRUE(refused.Err.contains(S("factory-reset failed: "))) << refused.Err.toStdString();
    ASSERT_EQ(Sim(S("lock off")), QStringList({ S("ok") }));
}

// The new password comes from a file or the environment, never from the command line; the
// module takes it, the old one is refused afterwards, and neither shows in the tool's output.
TEST_F(CliDevice, ChangesThePasswordAndTheModuleTakesTheNewOne)
{
    Reset();
    const QString newPassword = File("new", "5678\n");
    const TCliResult changed
        = Cli({ S("--language"), S("en"), S("password"), S("admin"), S("--new-password-file"), newPassword });
    ASSERT_EQ(changed.Code, TCliApp::ecOk) << changed.Err.toStdString();
    EXPECT_EQ(changed.Out, S("administrator password changed\n"));
    for (const char *password : { "5678", "1234" })
        EXPECT_FALSE(changed.Out.contains(S(password)) || changed.Err.contains(S(password))) << password;
    EXPECT_TRUE(Cli({ S("info") }).Err.contains(S("refused the password")));
    const TCliResult withNew = Cli({ S("--language"), S("en"), S("info") }, newPassword);
    EXPECT_TRUE(withNew.Out.contains(S("privilege level: 1"))) << withNew.Out.toStdString();

    // Back through the environment.
    m_Environment.Set(TCliApp::NewPasswordVariable, "1234");
    EXPECT_EQ(Cli({ S("password"), S("admin") }, newPassword).Code, TCliApp::ecOk);
    EXPECT_TRUE(Cli({ S("--language"), S("en"), S("info") }).Out.contains(S("privilege level: 1")));

    // The super administrator's password needs the super administrator's rights.
    const TCliResult refused = Cli({ S("password"), S("superadmin") });
    EXPECT_EQ(refused.Code, TCliApp::ecPassword) << refused.Err.toStdString();
    EXPECT_EQ(DeviceLines().filter(S("PERM:APC2")), QStringList());
}

TEST_F(CliDevice, TheModulesRefusalOfANewPasswordKeepsTheOldOne)
{
    Reset();
    const QString newPassword = File("new", "5678\n");
    ASSERT_EQ(Sim(S("fail PROP => PERM:APC1")), QStringList({ S("ok") }));
    const TCliResult refused
        = Cli({ S("--language"), S("en"), S("password"), S("admin"), S("--new-password-file"), newPassword });
    EXPECT_EQ(refused.Code, TCliApp::ecOperation) << refused.Err.toStdString();
    EXPECT_TRUE(refused.Err.contains(S("password failed: "))) << refused.Err.toStdString();
    EXPECT_TRUE(Cli({ S("--language"), S("en"), S("info") }).Out.contains(S("privilege level: 1")));
}

// The search restarts the modem; once the module has its network again the list is read.
TEST_F(CliDevice, ScansTheOperatorsAndWaitsForTheNetwork)
{
    Reset();
    const TCliResult scan = Cli({ S("scan-operators") });
    ASSERT_EQ(scan.Code, TCliApp::ecOk) << scan.Err.toStdString();
    EXPECT_EQ(scan.Out, S("21601\tGPRS,3G,LTE\n21630\tGPRS,3G,LTE\n21670\t3G\n"));
    const QStringList history = Sim(S("history"));
    const qsizetype search = history.indexOf(S("PROP => MDM1:CFG.OPSE=1"));
    ASSERT_GE(search, 0);
    EXPECT_GT(history.lastIndexOf(S("PROP => GSMState:OPL?")), search);

    // No network after the search: the wait ends with status 5 and no list is read.
    Reset();
    ASSERT_EQ(Sim(S("status-no-network on")), QStringList({ S("ok") }));
    const TCliResult lost = Cli({ S("--language"), S("en"), S("scan-operators"), S("--wait"), S("1") });
    EXPECT_EQ(lost.Code, TCliApp::ecOperation);
    EXPECT_TRUE(lost.Err.contains(S("did not report its network within 1 s"))) << lost.Err.toStdString();
    EXPECT_TRUE(lost.Out.isEmpty());
    EXPECT_EQ(Sim(S("history")).filter(S("GSMState:OPL?")), QStringList());
    Sim(S("status-no-network off"));
}

// ---------------------------------------------------------------------------------------------
// In process

class CliDeviceInProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Environment.Set(TCliApp::PasswordVariable, TSimDefaultModule::AdminPassword);
        m_Environment.Unset(TCliApp::NewPasswordVariable);
    }

    // _Prepare sets the terminal's answers.
    TCliResult Run(const QStringList &_Arguments, const std::function<void(TCliApp &)> &_Prepare = {})
    {
        TCliResult result;
        QTextStream out(&result.Out), err(&result.Err);
        TCliApp app(out, err);
        if (_Prepare)
            _Prepare(app);
        result.Code = app.Run(_Arguments);
        return result;
    }

    TScopedEnvironment m_Environment;
};

TEST_F(CliDeviceInProcess, EveryCommandHasItsHelpInBothLanguages)
{
    for (const char *command : { "arm", "disarm", "output", "test-message", "stop-alarms", "restart",
             "factory-reset", "password", "scan-operators", "time-sync" }) {
        const TCliResult english = Run({ S("--language"), S("en"), S(command), S("--help") });
        const TCliResult hungarian = Run({ S("--language"), S("hu"), S("help"), S(command) });
        EXPECT_EQ(english.Code, TCliApp::ecOk) << command;
        EXPECT_EQ(hungarian.Code, TCliApp::ecOk) << command;
        EXPECT_TRUE(english.Out.startsWith(S("usage: konfex-cli [connection options] %1").arg(S(command))))
            << english.Out.toStdString();
        EXPECT_TRUE(
            hungarian.Out.startsWith(S("használat: konfex-cli [kapcsolódási kapcsolók] %1").arg(S(command))))
            << hungarian.Out.toStdString();
    }
    for (const char *language : { "en", "hu" }) {
        const QString help = Run({ S("--language"), S(language), S("--help") }).Out;
        for (const char *command : { "arm", "output 1|2", "test-message", "stop-alarms", "restart",
                 "factory-reset", "password admin|superadmin", "scan-operators", "time-sync" })
            EXPECT_TRUE(help.contains(S("  %1").arg(S(command)))) << language << ": " << command;
    }
}

// A factory reset is a USB command: another mode is refused before any connection.
TEST_F(CliDeviceInProcess, AFactoryResetOutsideUsbIsAUsageError)
{
    const TCliResult result = Run({ S("--language"), S("en"), S("--mode"), S("udp"), S("--address"),
        S("127.0.0.1:1"), S("factory-reset"), S("--yes") });
    EXPECT_EQ(result.Code, TCliApp::ecUsage);
    EXPECT_TRUE(result.Err.contains(S("over USB only"))) << result.Err.toStdString();
}

// On a terminal the tool asks; "no" sends nothing and ends with status 5.
TEST_F(CliDeviceInProcess, TheTerminalsAnswerDecides)
{
    QStringList asked;
    const auto answer = [&asked](bool _Yes) {
        return [&asked, _Yes](TCliApp &_App) {
            _App.SetQuestion([&asked, _Yes](const QString &_Question) {
                asked << _Question;
                return _Yes;
            });
        };
    };
    const TCliResult declined = Run({ S("--language"), S("en"), S("--demo"), S("restart") }, answer(false));
    EXPECT_EQ(declined.Code, TCliApp::ecOperation);
    EXPECT_TRUE(declined.Err.contains(S("cancelled: nothing was sent"))) << declined.Err.toStdString();
    // Declined before connecting: no connection progress was shown.
    EXPECT_EQ(declined.Err.count(u'\n'), 1) << declined.Err.toStdString();
    const TCliResult accepted = Run({ S("--language"), S("en"), S("--demo"), S("restart") }, answer(true));
    EXPECT_EQ(accepted.Code, TCliApp::ecOk) << accepted.Err.toStdString();
    EXPECT_EQ(asked.size(), 2);
}

// A new password typed on the terminal is asked twice; two different entries send nothing.
TEST_F(CliDeviceInProcess, ANewPasswordFromTheTerminalIsAskedTwice)
{
    const auto typed = [](QStringList _Entries) {
        return [_Entries](TCliApp &_App) mutable {
            _App.SetSecretPrompt([_Entries](const QString &) mutable { return _Entries.takeFirst(); });
        };
    };
    const TCliResult differ
        = Run({ S("--demo"), S("password"), S("admin") }, typed({ S("5678"), S("5679") }));
    EXPECT_EQ(differ.Code, TCliApp::ecUsage) << differ.Err.toStdString();
    const TCliResult same = Run({ S("--language"), S("en"), S("--demo"), S("password"), S("admin") },
        typed({ S("5678"), S("5678") }));
    EXPECT_EQ(same.Code, TCliApp::ecOk) << same.Err.toStdString();
    EXPECT_EQ(same.Out, S("administrator password changed\n"));
}

} // namespace
