// The property operations against the simulated module over the USB connector: reading and
// writing properties, the restart and factory-reset reports, the password check and change,
// the lock read, custom commands and arming.
#include "Common/Localizer.h"
#include "DataSlotFixture.h"
#include "WaitUntil.h"

#include <thread>

using namespace KonfexTest;

namespace {

// Fixed digests: the module gets AdminDigest and SuperDigest as its password digests, and
// WrongDigest matches neither.
const QString AdminDigest = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9");
const QString SuperDigest = QStringLiteral("ffeeddccbbaa99887766554433221100");
const QString WrongDigest = QStringLiteral("abcdefabcdefabcdefabcdefabcdefab");

// Resolves a message constant through the localizer, as the engine does for MessageText.
QString Text(const char *_Name)
{
    return TLocalizer::Instance().Text(QString::fromLatin1(_Name));
}

class DataSlotProperties : public DataSlotFixture
{
};

TEST_F(DataSlotProperties, WriteThenReadBack)
{
    // The trailing '\r' leaves an empty last item, which must neither add a command nor fail the
    // write; a write's result text stays empty.
    const TJobOutcome written
        = RunJob(MakeJob(jtWrite, QStringLiteral("GPRS:APN1.ICCL=net.example.org\rREM:IPR1.PORT=5000\r")));
    ASSERT_TRUE(written.Finished);
    EXPECT_EQ(written.SuccessCalls, 1);
    EXPECT_EQ(written.ResultText, QString());
    EXPECT_EQ(Module().Property(QStringLiteral("GPRS:APN1.ICCL")), QStringLiteral("net.example.org"));
    EXPECT_EQ(Module().Property(QStringLiteral("REM:IPR1.PORT")), QStringLiteral("5000"));

    const TJobOutcome read = RunJob(MakeJob(jtRead, QStringLiteral("GPRS:APN1.ICCL?\rREM:IPR1.PORT?")));
    EXPECT_EQ(read.SuccessCalls, 1);
    EXPECT_EQ(read.ResultText, QStringLiteral("GPRS:APN1.ICCL=net.example.org\rREM:IPR1.PORT=5000"));
    EXPECT_EQ(m_Slot->MessageType(), mtNone);
    // After a two-key read the progress bar stands at 2 of 2, one step per key, with no transfer
    // mode left set.
    EXPECT_EQ(m_Slot->ProgressbarTransferMode(), tmNone);
    EXPECT_EQ(m_Slot->ProgressbarMax(), 2);
    EXPECT_EQ(m_Slot->ProgressbarPosition(), 2);
}

TEST_F(DataSlotProperties, ReadStopsAtTheKeyThatTimesOut)
{
    // The module takes longer over the second key than the engine waits, all retries included.
    Module().RegisterPropertyReader(QStringLiteral("TEST:CFG.SLOW"), [] {
        // Sleeping in the reader delays each of the module's answers past the engine's wait for
        // one try.
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        return std::optional<QString>(QStringLiteral("late"));
    });
    for (const bool silent : { false, true }) {
        SCOPED_TRACE(silent ? "silent" : "shown");
        m_Slot->ClearMessage();
        Module().ClearCommandHistory();
        const QString retry = QStringLiteral("No reply, asked again: PROP => TEST:CFG.SLOW?");
        // m_Log is not cleared between rounds, so the retries are counted as the increase from
        // this round's start, and it must equal ReadRetries.
        const qsizetype retriesBefore = m_Log.Matching(retry).size();
        TJob job = MakeJob(jtRead, QStringLiteral("ID:UID?\rTEST:CFG.SLOW?\rSYS:CONF.SMODE?"));
        job.SilentMode = silent;
        const TJobOutcome outcome = RunJob(job);
        EXPECT_EQ(outcome.FailureCalls, 1);
        EXPECT_EQ(outcome.ResultText, QStringLiteral("ID:UID=3A7F0C91B2"));
        // The third key is never sent: a read stops at the first key that fails and keeps the
        // results gathered before it.
        EXPECT_EQ(Sent(QStringLiteral("SYS:CONF.SMODE?")), 0);
        EXPECT_EQ(m_Log.Matching(retry).size() - retriesBefore, TDataSlot::ReadRetries);
        // SilentMode suppresses only the user message; the failure callback still runs.
        EXPECT_EQ(m_Slot->MessageType(), silent ? mtNone : mtError);
        if (!silent) {
            EXPECT_EQ(m_Slot->MessageText(), Text("ReadFailure"));
        }
        // Let the module work through the slow reads before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(1600 * (1 + TDataSlot::ReadRetries)));
    }
}

// The report of a write: restart and factory reset tell the user even for a silent job.
struct TWriteCase
{
    const char *Name;
    const char *Todo;
    bool Refused;
    bool Silent;
    TMessageType Message;
    const char *Text; // the message's constant
};

// Restart results are reported even for a silent job, and so is a refused factory reset; a plain
// refused write is reported only when not silent, and a successful factory reset reports nothing.
const TWriteCase WriteCases[] = {
    { "RestartDone", "IPState:SRTime=86395", false, true, mtInformation, "ModuleRestartSuccess" },
    { "RestartRefused", "IPState:SRTime=86395", true, true, mtError, "ModuleRestartFailed" },
    { "FactoryResetOfLockedModule", "REM:FRESET=1", true, true, mtError, "FactoryResestModuleDisabled" },
    { "FactoryResetDone", "REM:FRESET=1", false, false, mtNone, nullptr },
    { "PlainWriteRefused", "TEST:CFG.X=1", true, false, mtError, "WritingFailure" },
    { "PlainWriteRefusedSilent", "TEST:CFG.X=1", true, true, mtNone, nullptr },
};

TEST_F(DataSlotProperties, WriteReports)
{
    for (const TWriteCase &c : WriteCases) {
        SCOPED_TRACE(c.Name);
        // The key is the text before the first '=', e.g. "IPState:SRTime" from
        // "IPState:SRTime=86395"; the writer registered for it accepts or refuses according to the
        // case.
        const QString key = QString::fromLatin1(c.Todo).section(u'=', 0, 0);
        Module().RegisterPropertyWriter(key, [refuse = c.Refused](const QString &) { return !refuse; });
        m_Slot->ClearMessage();
        TJob job = MakeJob(jtWrite, QString::fromLatin1(c.Todo));
        job.SilentMode = c.Silent;
        const TJobOutcome outcome = RunJob(job);
        EXPECT_EQ(outcome.SuccessCalls, c.Refused ? 0 : 1);
        EXPECT_EQ(m_Slot->MessageType(), c.Message);
        if (c.Text != nullptr) {
            EXPECT_EQ(m_Slot->MessageText(), Text(c.Text));
        }
    }
}

// A value holding a line break or an ETX would reach the module as a command of its own (here a
// password change): the job is refused before anything is sent.
struct TBreakCase
{
    const char *Name;
    TJobType Type;
    const char *Todo;
    const char *Message;
};

const TBreakCase BreakCases[] = {
    { "WriteValueWithLineFeed", jtWrite, "GPRS:APN1.ICCL=a\nPERM:APC1=00000000000000000000000000000000",
        "WritingFailure" },
    { "WriteValueWithEtx", jtWrite, "GPRS:APN1.ICCL=a\x03PERM:APC1=00000000000000000000000000000000",
        "WritingFailure" },
    { "ReadItemWithLineFeed", jtRead, "ID:UID?\nREM:FRESET=1", "ReadFailure" },
    { "CustomCommandWithLineFeed", jtRunCustomCommand, "PROP => REM:STATE=1\nPROP => REM:FRESET=1",
        "WritingFailure" },
};

TEST_F(DataSlotProperties, ValuesWithLineBreaksAreRefused)
{
    for (const TBreakCase &c : BreakCases) {
        SCOPED_TRACE(c.Name);
        Module().ClearCommandHistory();
        m_Log.Clear();
        m_Slot->ClearMessage();
        const TJobOutcome outcome = RunJob(MakeJob(c.Type, QString::fromLatin1(c.Todo)));
        EXPECT_EQ(outcome.FailureCalls, 1);
        // The history stays empty: the whole job is refused before its first command, including
        // the harmless part before the break.
        EXPECT_TRUE(Module().CommandHistory().isEmpty());
        EXPECT_EQ(m_Slot->MessageType(), mtError);
        EXPECT_EQ(m_Slot->MessageText(), Text(c.Message));
        EXPECT_FALSE(m_Log.Matching(QStringLiteral("Refused")).isEmpty());
    }
    // The APN keeps its default "internet", so not even the first item of a refused write reached
    // the module.
    EXPECT_EQ(Module().Property(QStringLiteral("GPRS:APN1.ICCL")), QStringLiteral("internet"));
}

struct TPasswordCase
{
    const char *Name;
    QString Given;
    const char *Result;
    int Commands; // password commands sent
};

TEST_F(DataSlotProperties, CheckPassword)
{
    Module().SetPasswordDigests(AdminDigest, SuperDigest);
    // Counts of PERM:AP commands: the super digest is accepted by the first command, PERM:AP2, the
    // admin digest needs PERM:AP1 as a second, and a wrong digest sends each twice, four in all.
    const TPasswordCase cases[] = {
        { "SuperAdministrator", SuperDigest, TDataSlot::SuperAdminPasswordAccepted, 1 },
        { "Administrator", AdminDigest, TDataSlot::AdminPasswordAccepted, 2 },
        { "Wrong", WrongDigest, TDataSlot::AdminPasswordNotAccepted, 4 },
    };
    for (const TPasswordCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Module().ClearCommandHistory();
        m_Slot->ClearMessage();
        TJob job = MakeJob(jtCheckPassword, c.Given);
        // ForcedCallback makes the success callback run for the wrong digest too, so the result
        // text always comes from it.
        job.ForcedCallback = true;
        const TJobOutcome outcome = RunJob(job);
        EXPECT_EQ(outcome.SuccessCalls, 1);
        EXPECT_EQ(outcome.ResultText, QString::fromLatin1(c.Result));
        EXPECT_EQ(Sent(QStringLiteral("PERM:AP")), c.Commands);
        const bool wrong = c.Given == WrongDigest;
        // Only the wrong digest sets an error message, CheckPasswordFailed.
        EXPECT_EQ(m_Slot->MessageType(), wrong ? mtError : mtNone);
        if (wrong) {
            EXPECT_EQ(m_Slot->MessageText(), Text("CheckPasswordFailed"));
            EXPECT_EQ(Sent(QStringLiteral("PERM:AP2=")), 2);
            EXPECT_EQ(Sent(QStringLiteral("PERM:AP1=")), 2);
        }
    }
}

TEST_F(DataSlotProperties, CancelNeverRaisesPrivileges)
{
    // The module would accept the digest, but it never answers in time: the connect sequence
    // (or the user) cancels while the first command waits.
    Module().SetPasswordDigests(AdminDigest, SuperDigest);
    // A silent module never answers, so only the cancel can end the check before its time-out.
    m_Device->SetSilent(true);
    for (const bool noWait : { false, true }) {
        SCOPED_TRACE(noWait ? "manager's job" : "queued job");
        Module().ClearCommandHistory();
        m_Slot->SetCancel(false);
        m_Log.Clear();
        TJob job = MakeJob(jtCheckPassword, SuperDigest);
        job.ForcedCallback = true;
        TJobOutcome outcome;
        job = WithCallbacks(job, outcome);
        // The canceller waits until the log shows the masked PERM:AP2 command waiting for its
        // reply, so the cancel lands while the first command is pending.
        std::thread canceller([&] {
            if (WaitUntil(
                    [&] { return !m_Log.Matching(QStringLiteral("PERM:AP2=********\r\n <- ")).isEmpty(); }))
                m_Slot->SetCancel(true);
        });
        if (noWait) {
            EXPECT_TRUE(RunAsManager([&] { m_Slot->ExecuteJob(job, true); }));
            m_Slot->SetWaitingRequest(false);
        } else {
            Queue(job);
            EXPECT_TRUE(WaitForIdle());
        }
        canceller.join();
        // The manager's forced callback runs, the queued job's failure callback; neither sees
        // an accepted password.
        EXPECT_EQ(outcome.SuccessCalls + outcome.FailureCalls, 1);
        // The manager's job reaches its success callback through ForcedCallback and the queued job
        // its failure callback; both carry AdminPasswordNotAccepted.
        EXPECT_EQ(outcome.SuccessCalls, noWait ? 1 : 0);
        EXPECT_EQ(outcome.ResultText, QString::fromLatin1(TDataSlot::AdminPasswordNotAccepted));
        EXPECT_EQ(m_Slot->MessageType(), mtNone);
    }
}

TEST_F(DataSlotProperties, ChangePasswordAndDigestsNeverLogged)
{
    Module().SetPasswordDigests(AdminDigest, SuperDigest);
    // Changing the super administrator's password needs that login.
    ASSERT_EQ(RunJob(MakeJob(jtCheckPassword, SuperDigest)).ResultText,
        QString::fromLatin1(TDataSlot::SuperAdminPasswordAccepted));
    // The new digest is sent in upper case; a later check with the lower-case WrongDigest is still
    // accepted as super administrator.
    const TJobOutcome changed
        = RunJob(MakeJob(jtChangePasswords, QStringLiteral("PERM:APC2=") + WrongDigest.toUpper()));
    EXPECT_EQ(changed.SuccessCalls, 1);
    EXPECT_EQ(changed.ResultText, QString::fromLatin1(TDataSlot::ChangePasswordSuccess));

    const TJobOutcome checked = RunJob(MakeJob(jtCheckPassword, WrongDigest));
    EXPECT_EQ(checked.ResultText, QString::fromLatin1(TDataSlot::SuperAdminPasswordAccepted));
    // AdminDigest with its last character changed from '9' to '0' matches neither digest and is
    // refused.
    const TJobOutcome wrong = RunJob(MakeJob(jtCheckPassword, AdminDigest.left(31) + QLatin1Char('0')));
    EXPECT_EQ(wrong.ResultText, QString::fromLatin1(TDataSlot::AdminPasswordNotAccepted));

    // Neither the texts nor the report bytes (hex) of the digests are in the program's log.
    const QString log = ProgramLog().join(u'\n');
    // Both the digest text and the spaced hex of its first eight characters are looked for
    // case-insensitively, covering the command text and the raw report bytes; only the masked
    // forms may appear.
    for (const QString &digest : { WrongDigest, AdminDigest }) {
        EXPECT_FALSE(log.contains(digest, Qt::CaseInsensitive));
        EXPECT_FALSE(
            log.contains(QString::fromLatin1(digest.left(8).toLatin1().toHex(' ')), Qt::CaseInsensitive));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("PERM:APC2=********")));
    EXPECT_TRUE(log.contains(QStringLiteral("PERM:AP1=********")));
}

TEST_F(DataSlotProperties, FactoryConfigurationCheck)
{
    // Without a factory configuration one command suffices and the result is empty.
    TJob job = MakeJob(jtFcfgChecking);
    job.SilentMode = true;
    job.ForcedCallback = true;
    const TJobOutcome unlocked = RunJob(job);
    EXPECT_EQ(unlocked.SuccessCalls, 1);
    EXPECT_EQ(unlocked.ResultText, QString());
    EXPECT_EQ(Sent(QStringLiteral("NIVO:")), 1);

    // With NIVO:FCFF at 1 the engine also reads NIVO:FCFG and returns that line as the result.
    Module().SetProperty(QStringLiteral("NIVO:FCFF"), QStringLiteral("1"));
    Module().SetProperty(
        QStringLiteral("NIVO:FCFG"), QStringLiteral("GPRS:APN1.ICCL=corp$REM:IPR1.PORT=7000$"));
    const TJobOutcome locked = RunJob(job);
    EXPECT_EQ(locked.ResultText, QStringLiteral("NIVO:FCFG=GPRS:APN1.ICCL=corp$REM:IPR1.PORT=7000$"));
    EXPECT_EQ(Sent(QStringLiteral("NIVO:FCFG?")), 1);

    // A module that refuses the configuration read fails the check.
    Module().RemoveProperty(QStringLiteral("NIVO:FCFG"));
    // Without forcing, the refused FCFG read ends in the failure callback with an empty result.
    job.ForcedCallback = false;
    const TJobOutcome refused = RunJob(job);
    EXPECT_EQ(refused.FailureCalls, 1);
    EXPECT_EQ(refused.ResultText, QString());
}

TEST_F(DataSlotProperties, CustomCommandsStopAtTheFirstRefusal)
{
    // The module refuses the second command, the ID:UID write, so the third is never sent, and the
    // failure is logged with the refused command.
    const TJobOutcome outcome = RunJob(MakeJob(jtRunCustomCommand,
        QStringLiteral("PROP => REM:STATE=1\rPROP => ID:UID=1\rPROP => SLOG:ENABLED=USER")));
    EXPECT_EQ(outcome.FailureCalls, 1);
    EXPECT_EQ(Sent(QStringLiteral("REM:STATE=1")), 1);
    EXPECT_EQ(Sent(QStringLiteral("SLOG:ENABLED")), 0);
    EXPECT_EQ(m_Slot->MessageText(), Text("WritingFailure"));
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("Error, command = PROP => ID:UID=1")).isEmpty());
}

TEST_F(DataSlotProperties, ArmAndDisarm)
{
    const TJobOutcome armed = RunJob(MakeJob(jtArm, QStringLiteral("Kestrel:ARM=1")));
    EXPECT_EQ(armed.SuccessCalls, 1);
    // The result text names the operation, ARM or DISARM, and is set for the refused disarm too.
    EXPECT_EQ(armed.ResultText, QStringLiteral("ARM"));
    // A writer that always returns false makes the module refuse the disarm key.
    Module().RegisterPropertyWriter(QStringLiteral("Kestrel:DISARM"), [](const QString &) { return false; });
    const TJobOutcome refused = RunJob(MakeJob(jtDisarm, QStringLiteral("Kestrel:DISARM=1")));
    EXPECT_EQ(refused.FailureCalls, 1);
    EXPECT_EQ(refused.ResultText, QStringLiteral("DISARM"));
}

} // namespace
