// The request engine's own rules, against the simulated module over the USB connector: the job
// queue, which reply Run takes, the callback choice, the waiting-request mode and the
// connection manager's jobs running beside a queued one.
#include "Common/Localizer.h"
#include "DataSlotFixture.h"
#include "WaitUntil.h"

#include <QTest>

using namespace KonfexTest;

namespace {

class DataSlotEngine : public DataSlotFixture
{
};

TEST_F(DataSlotEngine, SecondJobIsRefusedWhileOneIsQueued)
{
    m_Device->SetReplyDelay(200);
    TJobOutcome first;
    Queue(WithCallbacks(MakeJob(jtRead, QStringLiteral("ID:UID?")), first));
    TJob second = MakeJob(jtWrite, QStringLiteral("REM:STATE=1"));
    EXPECT_FALSE(m_Slot->CreateJob(second));

    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(first.SuccessCalls, 1);
    EXPECT_EQ(first.ResultText, QStringLiteral("ID:UID=3A7F0C91B2"));
    EXPECT_TRUE(first.OnMainThread);
    EXPECT_EQ(Sent(QStringLiteral("REM:STATE")), 0);
    // Read once: the callback took it.
    EXPECT_EQ(m_Slot->ResultText(), QString());
}

TEST_F(DataSlotEngine, JobQueuedAsTheSlotStartsIsNotLost)
{
    // The slot thread may not have run a single line yet when the first job comes.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        m_Slot.reset();
        m_Slot = std::make_unique<TDataSlot>(m_Context, TestTimeOuts());
        const TJobOutcome outcome = RunJob(MakeJob(jtRead, QStringLiteral("ID:UID?")));
        EXPECT_TRUE(outcome.Finished);
        EXPECT_EQ(outcome.SuccessCalls, 1);
    }
}

TEST_F(DataSlotEngine, NewConnectorGetsAFreshChannel)
{
    TDataSlotTimeOuts timeOuts = TestTimeOuts();
    timeOuts.WaitingRequestOtherMs = 1200;
    StartSlot(timeOuts);
    EXPECT_EQ(m_Slot->TimeOutWaitingRequest(), 1000);
    ASSERT_EQ(RunJob(MakeJob(jtRead, QStringLiteral("ID:UID?"))).SuccessCalls, 1);
    const std::shared_ptr<TChannel> old = m_Slot->Channel();

    // The manager switches the mode: the old connector goes, a new one (new identifier) comes.
    m_Connector->Close();
    m_Connector->DoBeforeDestroy();
    m_Connector = std::make_shared<THIDConnector>(std::make_shared<TSimHIDBackend>(m_Device));
    m_Connector->Open(TConnectorConfig());
    ASSERT_TRUE(m_Connector->IsConnected());
    m_Context.SetConnectionMode(cmZax);
    m_Context.SetConnector(m_Connector);

    const TJobOutcome outcome = RunJob(MakeJob(jtRead, QStringLiteral("SYS:CONF.SMODE?")));
    EXPECT_EQ(outcome.SuccessCalls, 1);
    EXPECT_EQ(outcome.ResultText, QStringLiteral("SYS:CONF.SMODE=GSM"));
    EXPECT_NE(m_Slot->Channel(), old);
    EXPECT_EQ(m_Slot->Channel()->Connector(), m_Connector.get());
    EXPECT_EQ(m_Slot->TimeOutWaitingRequest(), 1200);
}

// What reaches the data channel around a command's own reply, and what Run makes of it.
struct TReplyCase
{
    const char *Name;
    TJobType JobType; // jtRead of Key + "?" or jtWrite of Key + "=1"
    const char *Key;
    // Put on the data channel after the command arrived and before the module's answer.
    const char *Before;
    const char *Value; // the value read; a write is refused
    bool Succeeds;
    const char *Expected; // the job's result text
    bool DropLogged;
};

const TReplyCase ReplyCases[] = {
    { "UnrelatedReplySkipped", jtRead, "GPRS:APN1.ICCL", "REM:STS1=ARM\r\nOK\r\n", "internet", true,
        "GPRS:APN1.ICCL=internet", false },
    { "HardwareDescriptionSkippedByRead", jtRead, "TEST:CFG.A",
        "Version:HW_Description=Kestrel4_S_RUVU*#8\r\nOK\r\n", "x", true, "TEST:CFG.A=x", false },
    // A write expects no key: only the hardware-description rule keeps the unasked line from
    // passing for the module's answer, which here is a refusal.
    { "HardwareDescriptionNotTakenForWriteReply", jtWrite, "TEST:CFG.B",
        "Version:HW_Description=Kestrel4_S_RUVU*#8\r\nOK\r\n", nullptr, false, "", true },
    // The same line is the reply when it was asked for.
    { "AskedHardwareDescriptionTaken", jtRead, "Version:HW_Description",
        "Version:HW_Description=Kestrel4_S_RUVU*#8\r\nOK\r\n", "ignored", true,
        "Version:HW_Description=Kestrel4_S_RUVU*#8", false },
    { "LineFeedsRemoved", jtRead, "TEST:CFG.LINES", nullptr, "one\r\ntwo\r\nthree", true,
        "TEST:CFG.LINES=one\rtwo\rthree", false },
};

TEST_F(DataSlotEngine, RunTakesOnlyTheAskedReply)
{
    for (const TReplyCase &c : ReplyCases) {
        SCOPED_TRACE(c.Name);
        const QString key = QString::fromLatin1(c.Key);
        const QByteArray before = c.Before ? QByteArray(c.Before) : QByteArray();
        const auto inject = [this, before] {
            if (!before.isEmpty())
                m_Slot->Channel()->GetDataFromConnector(DataChannelIndex, before);
        };
        QString todo;
        if (c.JobType == jtRead) {
            const QString value = QString::fromLatin1(c.Value);
            Module().RegisterPropertyReader(key, [inject, value]() -> std::optional<QString> {
                inject();
                return value;
            });
            todo = key + QLatin1Char('?');
        } else {
            Module().RegisterPropertyWriter(key, [inject](const QString &) {
                inject();
                return false;
            });
            todo = key + QStringLiteral("=1");
        }
        m_Log.Clear();
        const TJobOutcome outcome = RunJob(MakeJob(c.JobType, todo));
        ASSERT_TRUE(outcome.Finished);
        EXPECT_EQ(outcome.SuccessCalls, c.Succeeds ? 1 : 0);
        EXPECT_EQ(outcome.FailureCalls, c.Succeeds ? 0 : 1);
        EXPECT_EQ(outcome.ResultText, QString::fromLatin1(c.Expected));
        EXPECT_EQ(!m_Log.Matching(QStringLiteral("drop Version:HW_Description")).isEmpty(), c.DropLogged);
    }
}

TEST_F(DataSlotEngine, RefusalEndsRunAtOnce)
{
    // A time-out far beyond the wait below: only the refusal itself can end the command.
    TDataSlotTimeOuts timeOuts = TestTimeOuts();
    timeOuts.OtherMs = 120000;
    StartSlot(timeOuts);

    TJob job = MakeJob(jtRead, QStringLiteral("NO:SUCH.KEY?"));
    TJobOutcome outcome;
    Queue(WithCallbacks(job, outcome));
    ASSERT_TRUE(WaitForIdle(15000));
    EXPECT_EQ(outcome.FailureCalls, 1);
    EXPECT_EQ(outcome.ResultText, QString());
    EXPECT_EQ(m_Slot->MessageType(), mtError);
    EXPECT_EQ(m_Slot->MessageText(), TLocalizer::Instance().Text(u"ReadFailure"));
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("NO:SUCH.KEY?\r\n result= False, value=")).isEmpty());
}

// Which callback a job gets, by outcome, ForcedCallback, cancel and who runs it.
struct TCallbackCase
{
    const char *Name;
    bool Refused; // the module refuses the write
    bool Forced;
    bool Cancelled; // cancelled while its command waits for the reply
    bool NoWait; // run by the connection manager
    bool HasSuccess;
    bool HasFailure;
    int ExpectedSuccess;
    int ExpectedFailure;
};

const TCallbackCase CallbackCases[] = {
    { "Succeeded", false, false, false, false, true, true, 1, 0 },
    { "Failed", true, false, false, false, true, true, 0, 1 },
    { "FailedForced", true, true, false, false, true, true, 1, 0 },
    { "FailedForcedWithoutSuccessCallback", true, true, false, false, false, true, 0, 1 },
    { "CancelledForced", false, true, true, false, true, true, 0, 1 },
    { "CancelledWithoutFailureCallback", false, true, true, false, true, false, 0, 0 },
    { "CancelledNoWaitForced", false, true, true, true, true, true, 1, 0 },
    { "CancelledNoWaitNotForced", false, false, true, true, true, true, 0, 1 },
};

TEST_F(DataSlotEngine, CallbackChoice)
{
    for (const TCallbackCase &c : CallbackCases) {
        SCOPED_TRACE(c.Name);
        m_Slot->SetCancel(false);
        m_Device->SetReplyDelay(c.Cancelled ? 300 : 0);
        Module().ClearCommandHistory();
        TJob job = MakeJob(
            jtWrite, c.Refused ? QStringLiteral("ID:UID=0000000000") : QStringLiteral("REM:STATE=1"));
        job.ForcedCallback = c.Forced;
        TJobOutcome outcome;
        job = WithCallbacks(job, outcome, c.HasSuccess, c.HasFailure);
        const auto cancelWhenSent = [&] {
            if (c.Cancelled) {
                ASSERT_TRUE(WaitUntil([&] { return Sent(QStringLiteral("PROP => ")) > 0; }));
                m_Slot->SetCancel(true);
            }
        };
        if (c.NoWait) {
            std::thread canceller(cancelWhenSent);
            ASSERT_TRUE(RunAsManager([&] { m_Slot->ExecuteJob(job, true); }));
            canceller.join();
            m_Slot->SetWaitingRequest(false);
        } else {
            Queue(job);
            cancelWhenSent();
            ASSERT_TRUE(WaitForIdle());
        }
        EXPECT_EQ(outcome.SuccessCalls, c.ExpectedSuccess);
        EXPECT_EQ(outcome.FailureCalls, c.ExpectedFailure);
        EXPECT_TRUE(outcome.OnMainThread);
        // The slot thread clears the cancel when it has dropped the queued job.
        if (!c.NoWait) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Slot->Cancel(); }, 5000));
        }
    }
}

TEST_F(DataSlotEngine, WaitingRequestCutsQueuedCommandAfterOneLookAndRedoesIt)
{
    // The reply comes well within every time-out, yet the queued command that may not run
    // while the link is being re-established gets a single look at the channel.
    m_Device->SetReplyDelay(200);
    m_Slot->SetWaitingRequest(true);
    TJob job = MakeJob(jtRunCustomCommand, QStringLiteral("PROP => SLOG:ENABLED=DEBUG,USER"));
    job.Direction = odWrite;
    TJobOutcome outcome;
    Queue(WithCallbacks(job, outcome));

    ASSERT_TRUE(
        WaitUntil([&] { return !m_Log.Matching(QStringLiteral("USER\r\n result= False")).isEmpty(); }));
    EXPECT_TRUE(m_Slot->HasJob()); // parked in Waiting, not failed
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("(timeOut = 1000 ms)")).isEmpty());

    m_Slot->SetWaitingRequest(false);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(outcome.SuccessCalls, 1);
    EXPECT_EQ(Sent(QStringLiteral("SLOG:ENABLED=DEBUG,USER")), 2);
    EXPECT_EQ(Module().Property(QStringLiteral("SLOG:ENABLED")), QStringLiteral("DEBUG,USER"));
}

TEST_F(DataSlotEngine, NoWaitJobWaitsItsShortTimeOut)
{
    // The manager's command is exempt: it waits for the slow reply, within the short time-out.
    m_Device->SetReplyDelay(300);
    TJobOutcome outcome;
    const TJob job = WithCallbacks(MakeJob(jtWrite, QStringLiteral("REM:STATE=1")), outcome);
    ASSERT_TRUE(RunAsManager([&] { m_Slot->ExecuteJob(job, true); }));
    EXPECT_EQ(outcome.SuccessCalls, 1);
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("REM:STATE=1\r\n <- (timeOut = 1000 ms)")).isEmpty());

    // A module that stays silent fails it after that time-out, not the normal one.
    m_Device->SetSilent(true);
    TJobOutcome silent;
    const TJob lost = WithCallbacks(MakeJob(jtWrite, QStringLiteral("REM:STATE=0")), silent);
    ASSERT_TRUE(RunAsManager([&] { m_Slot->ExecuteJob(lost, true); }));
    EXPECT_EQ(silent.FailureCalls, 1);
    EXPECT_TRUE(m_Slot->WaitingRequest());
    EXPECT_FALSE(m_Slot->WaitingOperationProgress());
    m_Slot->SetWaitingRequest(false);
}

TEST_F(DataSlotEngine, QueuedJobStandsAsideWhileManagerRunsItsSequence)
{
    // Both ask for the hardware description: a queued read that went on reading would take
    // the manager's reply.
    m_Device->SetReplyDelay(150);
    TJobOutcome queued;
    Queue(WithCallbacks(
        MakeJob(jtRead, QStringLiteral("Version:HW_Description?\rID:UID?\rSYS:CONF.SMODE?")), queued));
    ASSERT_TRUE(WaitUntil([&] { return Sent(QStringLiteral("Version:HW_Description?")) > 0; }));

    TJobOutcome manager;
    const TJob step = WithCallbacks(MakeJob(jtRead, QStringLiteral("Version:HW_Description?")), manager);
    ASSERT_TRUE(RunAsManager([&] {
        m_Slot->ExecuteJob(step, true);
        m_Slot->SetWaitingRequest(false);
    }));
    EXPECT_EQ(manager.SuccessCalls, 1);
    EXPECT_EQ(manager.ResultText, QStringLiteral("Version:HW_Description=Kestrel4_S_RUVU*#8"));

    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(queued.SuccessCalls, 1);
    EXPECT_EQ(queued.ResultText,
        QStringLiteral("Version:HW_Description=Kestrel4_S_RUVU*#8\rID:UID=3A7F0C91B2\rSYS:CONF.SMODE=GSM"));
    EXPECT_TRUE(queued.OnMainThread);
    EXPECT_TRUE(manager.OnMainThread);
}

TEST_F(DataSlotEngine, QueuedJobResumesOnCleanChannelAfterReconnect)
{
    m_Device->SetReplyDelay(150);
    TJobOutcome queued;
    Queue(
        WithCallbacks(MakeJob(jtRead, QStringLiteral("ID:UID?\rSYS:CONF.SMODE?\rGPRS:APN1.ICCL?")), queued));
    ASSERT_TRUE(WaitUntil([&] { return Sent(QStringLiteral("SYS:CONF.SMODE?")) > 0; }));

    // The link drops while the second reply is on its way; the manager notices and reconnects.
    m_Device->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return m_Connector->ConnectionFailed(); }));
    m_Slot->SetWaitingRequest(true);
    ASSERT_TRUE(WaitUntil([&] { return !m_Connector->IsConnected(); }));
    m_Device->Replug();
    ASSERT_TRUE(WaitUntil([&] { return m_Connector->IsConnected(); }, 10000));
    TJobOutcome sequence;
    const TJob step = WithCallbacks(MakeJob(jtRead, QStringLiteral("Version:HW_Description?")), sequence);
    ASSERT_TRUE(RunAsManager([&] { m_Slot->ExecuteJob(step, true); }));
    EXPECT_EQ(sequence.SuccessCalls, 1);
    EXPECT_TRUE(m_Slot->HasJob());

    // The end of the sequence; a late reply lands in the channel while the job still rests.
    m_Slot->SetWaitingRequest(false);
    m_Slot->Channel()->GetDataFromConnector(DataChannelIndex, "SYS:CONF.SMODE=STALE\r\nOK\r\n");
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(queued.SuccessCalls, 1);
    EXPECT_EQ(
        queued.ResultText, QStringLiteral("ID:UID=3A7F0C91B2\rSYS:CONF.SMODE=GSM\rGPRS:APN1.ICCL=internet"));
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("clear: SYS:CONF.SMODE=STALE")).isEmpty());
}

TEST_F(DataSlotEngine, StoppingTheSlotEndsARunningJob)
{
    TDataSlotTimeOuts timeOuts = TestTimeOuts();
    timeOuts.OtherMs = 120000;
    StartSlot(timeOuts);
    m_Device->SetSilent(true);
    TJobOutcome outcome;
    Queue(WithCallbacks(MakeJob(jtRead, QStringLiteral("ID:UID?")), outcome));
    ASSERT_TRUE(
        WaitUntil([&] { return !m_Log.Matching(QStringLiteral("ID:UID?\r\n <- (timeOut")).isEmpty(); }));
    // The destructor returns (the command is abandoned) instead of waiting out the time-out;
    // the callback may be dropped, never run on a dead slot.
    m_Slot.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.SuccessCalls, 0);
}

} // namespace
