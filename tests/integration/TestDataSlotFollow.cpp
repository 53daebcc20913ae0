// Following, the debug-log read and the status query of the request engine, against the
// simulated module's event list and debug log over the USB connector.
#include "Common/Localizer.h"
#include "DataSlotFixture.h"
#include "QStringPrinter.h"
#include "SimDefaultTables.h"
#include "SimTables.h"
#include "WaitUntil.h"

#include <QRegularExpression>

using namespace KonfexTest;

namespace {

// Looks up a message through the same localizer table the engine uses, so expectations compare
// against the exact MessageText the slot sets for that constant.
QString Text(const char *_Name)
{
    return TLocalizer::Instance().Text(QString::fromLatin1(_Name));
}

// Every chunk a follow or log read delivered, and the closing callback's result.
struct TChunks
{
    // Each success callback appends the slot's ResultText at that moment, so there is one entry
    // per delivered chunk, in delivery order.
    QStringList Chunks;
    // Counts failure callbacks: every chunked job here is expected to end with exactly one,
    // whether it completed or not.
    int Closings = 0;
    // The ResultText the closing callback saw: empty after a complete run,
    // TDataSlot::ChunksIncomplete after a refused or cancelled one.
    QString ClosingResult;
};

class DataSlotFollow : public DataSlotFixture
{
protected:
    // Attaches the table simulation to the fixture's module and fills the default tables before
    // any test queues a job; the tests then read EVENTS and DEBLOG records through m_Tables.
    void SetUp() override
    {
        DataSlotFixture::SetUp();
        m_Tables = TSimTables::Attach(Module());
        TSimDefaultTables::Fill(*m_Tables);
    }

    TJob ChunkJob(TJobType _Type, const QString &_Filter, TChunks &_Chunks)
    {
        TJob job = MakeJob(_Type, QStringLiteral("SLOG:ENABLED=STATE,DEBUG,MSG,GSMA,DBEV"), {}, _Filter);
        // Both callbacks capture _Chunks by reference, so the TChunks must outlive the job; each
        // test waits for idle before it goes out of scope.
        job.CallbackProcedure = [this, &_Chunks] { _Chunks.Chunks << m_Slot->ResultText(); };
        job.CallbackProcedureCaseOfFailure = [this, &_Chunks] {
            ++_Chunks.Closings;
            _Chunks.ClosingResult = m_Slot->ResultText();
        };
        return job;
    }

    // The module's command lines after _From, the select ranges shortened to their range.
    QStringList Commands(qsizetype _From = 0) const
    {
        // Example: "EVENTS::::[-5,2]::..." becomes "EVENTS -5,2"; lines that don't match, such as
        // "EVENTS::STATEX" or the PROP and TAB commands, stay unchanged.
        QStringList lines = Module().CommandHistory().mid(_From);
        static const QRegularExpression select(QStringLiteral("^(\\w+)::::\\[(-\\d+,\\d+)\\]::.*$"));
        for (QString &line : lines)
            line.replace(select, QStringLiteral("\\1 \\2"));
        return lines;
    }

    // The uids of the records in the chunks, in order.
    static QStringList Uids(const QStringList &_Chunks)
    {
        QStringList uids;
        for (const QString &chunk : _Chunks) {
            // SkipEmptyParts ignores a trailing '\r'; from each record line the text between the
            // first and second '>' is taken and its first character dropped.
            for (const QString &line : chunk.split(u'\r', Qt::SkipEmptyParts))
                uids << line.section(u'>', 1, 1).mid(1);
        }
        return uids;
    }

    QStringList NewestUids(int _Count) const
    {
        QStringList uids;
        const QList<TSimRecord> records = m_Tables->Records(QStringLiteral("EVENTS"));
        // Takes the last _Count records in table order, the newest ones with the oldest of them
        // first; a count above the table size starts at 0, and a count of 0 gives an empty list.
        for (qsizetype i = std::max<qsizetype>(0, records.size() - _Count); i < records.size(); ++i)
            uids << records.at(i).Field(QStringLiteral("uid"));
        return uids;
    }

    const TSimModule &Module() const { return m_Device->Module(); }
    TSimModule &Module() { return m_Device->Module(); }

    // Runs a job of the connection manager's while the queued job is in flight, as a
    // reconnect's sequence does: the queued command stands aside and its reply is lost to it.
    void CutByReconnect()
    {
        // ExecuteJob with true runs this read as the manager's job; clearing the waiting request
        // inside the manager run lets the queued job resume and send its cut command again. A
        // failing ASSERT returns only from this helper.
        TJob step = MakeJob(jtRead, QStringLiteral("Version:HW_Description?"));
        ASSERT_TRUE(RunAsManager([&] {
            m_Slot->ExecuteJob(step, true);
            m_Slot->SetWaitingRequest(false);
        }));
    }

    std::shared_ptr<TSimTables> m_Tables;
};

// The sequence a follow over USB sends before reading: the log property, then the three EVENTS
// report flags set to 1.
const QStringList SwitchOn { QStringLiteral("PROP => SLOG:ENABLED=STATE,DEBUG,MSG,GSMA,DBEV"),
    QStringLiteral("TAB => EVENTS<00>EVREP_ADD=1"), QStringLiteral("TAB => EVENTS<00>EVREP_CHONE=1"),
    QStringLiteral("TAB => EVENTS<00>EVREP_DEL=1") };
// The switch-off sets the same three report flags to 0 and leaves the log property alone.
const QStringList SwitchOff { QStringLiteral("TAB => EVENTS<00>EVREP_ADD=0"),
    QStringLiteral("TAB => EVENTS<00>EVREP_CHONE=0"), QStringLiteral("TAB => EVENTS<00>EVREP_DEL=0") };

} // namespace

TEST_F(DataSlotFollow, FollowSendsItsSequenceAndReadsTheNewestOldestFirst)
{
    struct TCase
    {
        const char *Name;
        TConnectionMode Mode;
        const char *Filter;
        int Events; // the module's event count before the follow
        QStringList Commands;
        int Read;
    };
    // Worked example for "all over USB": EVENTS::STATEX asks for the count, 5, and the reads go
    // two per request from the oldest, -5, -3, then -1 with one record left. A numeric filter asks
    // no count, network mode switches nothing on and reads one per request, and a filter of 0
    // sends only the switch-on.
    const TCase cases[] = {
        { "all over USB", cmUSB, "all", 5,
            SwitchOn
                + QStringList { QStringLiteral("EVENTS::STATEX"), QStringLiteral("EVENTS -5,2"),
                    QStringLiteral("EVENTS -3,2"), QStringLiteral("EVENTS -1,2") },
            5 },
        { "ten over USB", cmUSB, "4", 300,
            SwitchOn + QStringList { QStringLiteral("EVENTS -4,2"), QStringLiteral("EVENTS -2,2") }, 4 },
        { "network mode: nothing switched, one per request", cmZax, "3", 300,
            { QStringLiteral("EVENTS -3,1"), QStringLiteral("EVENTS -2,1"), QStringLiteral("EVENTS -1,1") },
            3 },
        { "none asked", cmUSB, "0", 300, SwitchOn, 0 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Context.SetConnectionMode(c.Mode);
        m_Tables->Seed(QStringLiteral("EVENTS"), c.Events);
        Module().ClearCommandHistory();
        TChunks chunks;
        Queue(ChunkJob(jtFollow, QLatin1String(c.Filter), chunks));
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(Commands(), c.Commands);
        // Comparing with the newest c.Read uids in table order also checks the oldest-first order
        // across chunks.
        EXPECT_EQ(Uids(chunks.Chunks), NewestUids(c.Read));
        EXPECT_EQ(chunks.Closings, 1);
        // A successful follow also ends through the failure callback; the empty result is what
        // marks it complete.
        EXPECT_EQ(chunks.ClosingResult, QString());
        EXPECT_EQ(m_Slot->MessageType(), mtNone);
    }
}

TEST_F(DataSlotFollow, RefusedSwitchOnOrCountReportsInitFollowFailure)
{
    // The prefixes cover the log switch-on, one report flag, the count query and the first chunk
    // read; each refusal counts as a failed start of the follow, not as a cut read.
    const char *refused[]
        = { "PROP => SLOG:ENABLED", "TAB => EVENTS<00>EVREP_CHONE", "EVENTS::STATEX", "EVENTS::::[-300," };
    for (const char *prefix : refused) {
        SCOPED_TRACE(prefix);
        m_Slot->ClearMessage();
        Module().ClearCommandHistory();
        // The module refuses the command starting with this prefix, and the last history entry
        // below shows nothing was sent after it.
        Module().FailNextCommands(QLatin1String(prefix));
        TChunks chunks;
        Queue(ChunkJob(jtFollow, QStringLiteral("ALL"), chunks));
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(chunks.Closings, 1);
        EXPECT_EQ(chunks.ClosingResult, QLatin1String(TDataSlot::ChunksIncomplete));
        EXPECT_EQ(m_Slot->MessageType(), mtError);
        EXPECT_EQ(m_Slot->MessageText(), Text("InitFollowFailure"));
        // Nothing after the refusal.
        EXPECT_TRUE(Module().CommandHistory().constLast().startsWith(QLatin1String(prefix)));
    }
}

TEST_F(DataSlotFollow, CancelledFollowWaitsForItsSwitchOffBeforeTheNextJob)
{
    // The cancel comes while the third chunk's reply is on its way.
    m_Device->SetReplyDelay(300);
    TChunks chunks;
    Queue(ChunkJob(jtFollow, QStringLiteral("40"), chunks));
    // Filter 40 reads two per request from -40, so -36 is the third request; cancelling within its
    // 300 ms reply delay cuts it after two chunks were delivered.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !Module().CommandHistory().filter(QStringLiteral("EVENTS::::[-36,")).isEmpty(); },
        10000));
    m_Slot->SetCancel(true);
    // The closing callback together with a cleared cancel shows the slot thread is done with the
    // follow, so the next job can be queued.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chunks.Closings == 1 && !m_Slot->Cancel(); }, 10000));

    // The next job's command is refused: a late "OK" of a switch-off must not pass for its reply.
    Module().FailNextCommands(QStringLiteral("TAB => EVENTS<00>EVREP_MAX"));
    TJobOutcome next;
    Queue(WithCallbacks(MakeJob(jtRunCustomCommand, QStringLiteral("TAB => EVENTS<00>EVREP_MAX=5")), next));
    ASSERT_TRUE(WaitForIdle());

    EXPECT_EQ(chunks.Closings, 1);
    EXPECT_EQ(chunks.ClosingResult, QLatin1String(TDataSlot::ChunksIncomplete));
    EXPECT_EQ(chunks.Chunks.size(), 2);
    const QStringList sent = Commands();
    // The whole switch-off must come immediately before the next job's command, so no other
    // command ran between the follow and that job.
    const qsizetype off = sent.indexOf(SwitchOff.first());
    ASSERT_GE(off, 0);
    EXPECT_EQ(sent.mid(off, 4), SwitchOff + QStringList { QStringLiteral("TAB => EVENTS<00>EVREP_MAX=5") });
    // EVREP_DEL at 0 shows the module carried out the last switch-off command.
    EXPECT_EQ(m_Tables->Setting(QStringLiteral("EVENTS"), QStringLiteral("EVREP_DEL")), QStringLiteral("0"));
    // The refused EVREP_MAX write must fail; a success would mean a late "OK" of a switch-off was
    // taken as its reply.
    EXPECT_EQ(next.SuccessCalls, 0);
    EXPECT_EQ(next.FailureCalls, 1);
    // No switch-off took the cut read's records for its own reply.
    for (const QString &command : SwitchOff)
        EXPECT_TRUE(m_Log.Matching(command + QStringLiteral("\r\n result= True, value=<")).isEmpty())
            << command.toStdString();
}

TEST_F(DataSlotFollow, ChunkCutByAReconnectIsReadAgain)
{
    struct TCase
    {
        const char *Name;
        TJobType Type;
    };
    // The same cut is tried on a follow and on a debug-log read, both in network mode, so each
    // request reads one record: -3, -2, -1.
    for (const TCase &c : { TCase { "follow", jtFollow }, TCase { "debug log", jtGetDebugLog } }) {
        SCOPED_TRACE(c.Name);
        m_Context.SetConnectionMode(cmZax);
        Module().ClearCommandHistory();
        m_Device->SetReplyDelay(250);
        TChunks chunks;
        Queue(ChunkJob(c.Type, QStringLiteral("3"), chunks));
        // Waiting for the -2 request and cutting during its 250 ms reply delay makes the queued
        // job lose that reply.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Module().CommandHistory().filter(QStringLiteral("::::[-2,")).size() > 0; }, 5000));
        CutByReconnect();
        m_Device->SetReplyDelay(0);
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(chunks.ClosingResult, QString());
        // The cut request is sent twice, before and after the reconnect, yet no record is
        // delivered twice.
        EXPECT_EQ(Module().CommandHistory().filter(QStringLiteral("::::[-2,")).size(), 2);
        // Every record once, oldest first.
        if (c.Type == jtFollow)
            EXPECT_EQ(Uids(chunks.Chunks), NewestUids(3));
        else
            EXPECT_EQ(chunks.Chunks.join(QString()).count(u'\r'), 3);
    }
}

TEST_F(DataSlotFollow, DebugLogCountsForAllAndEndsWithTheClosingCallback)
{
    struct TCase
    {
        const char *Name;
        TConnectionMode Mode;
        const char *Filter;
        const char *Refuse; // a command prefix the module refuses
        QStringList Commands;
        bool Complete;
    };
    // Over USB "aLL" asks the count with DEBLOG::STATEX and then reads two per request starting
    // 120 back; in network mode a number reads one per request; when the count is refused, "ALL"
    // must not be read as a number, so nothing else is sent.
    const TCase cases[] = {
        { "all, any case", cmUSB, "aLL", nullptr,
            QStringList { QStringLiteral("DEBLOG::STATEX") }
                + QStringList { QStringLiteral("DEBLOG -120,2") },
            true },
        { "a number, one per request on the central server", cmZax, "2", nullptr,
            { QStringLiteral("DEBLOG -2,1"), QStringLiteral("DEBLOG -1,1") }, true },
        { "all with a refused count: no number made of ALL", cmUSB, "ALL", "DEBLOG::STATEX",
            { QStringLiteral("DEBLOG::STATEX") }, false },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Context.SetConnectionMode(c.Mode);
        Module().ClearCommandHistory();
        if (c.Refuse)
            Module().FailNextCommands(QLatin1String(c.Refuse));
        TChunks chunks;
        Queue(ChunkJob(jtGetDebugLog, QLatin1String(c.Filter), chunks));
        ASSERT_TRUE(WaitForIdle());
        const QStringList sent = Commands();
        EXPECT_EQ(sent.mid(0, c.Commands.size()), c.Commands);
        // A complete and an incomplete log read both close through the failure callback, and
        // unlike a refused follow start neither sets a user message.
        EXPECT_EQ(chunks.Closings, 1);
        EXPECT_EQ(chunks.ClosingResult, c.Complete ? QString() : QLatin1String(TDataSlot::ChunksIncomplete));
        if (c.Complete) {
            // Over USB the read ends at "DEBLOG -2,2", the last pair; in network mode it ends at
            // the last listed one-record read.
            EXPECT_EQ(
                sent.constLast(), c.Mode == cmUSB ? QStringLiteral("DEBLOG -2,2") : c.Commands.constLast());
            const QList<TSimRecord> log = m_Tables->Records(QStringLiteral("DEBLOG"));
            // The last chunk must hold the text of the newest log record.
            EXPECT_TRUE(chunks.Chunks.constLast().contains(log.constLast().Field(QStringLiteral("text"))));
        } else {
            EXPECT_TRUE(chunks.Chunks.isEmpty());
            EXPECT_EQ(sent.size(), 1);
        }
        // No message for the user.
        EXPECT_EQ(m_Slot->MessageType(), mtNone);
    }
}

TEST_F(DataSlotFollow, StopFollowSwitchesTheReportsOffWithoutCallback)
{
    TJobOutcome outcome;
    TJob stop = MakeJob(jtStopFollow);
    stop.ForcedCallback = true;
    outcome = RunJob(stop);
    EXPECT_TRUE(outcome.Finished);
    // ForcedCallback is set, yet a stop-follow runs neither callback; it sends exactly the three
    // switch-off commands.
    EXPECT_EQ(outcome.SuccessCalls + outcome.FailureCalls, 0);
    EXPECT_EQ(Commands(), SwitchOff);
}

TEST_F(DataSlotFollow, StatusQueryJoinsAContinuedReply)
{
    struct TCase
    {
        const char *Name;
        QString First;
        QString Second; // empty: no continuation
        QString Result;
    };
    // A first reply ending in "<cntd.>" makes the engine ask REM:STS2? and join the two without
    // the marker: "<9><a><cntd.>" and "<b><c>" give "<9><a><b><c>". Without the marker REM:STS2 is
    // never asked.
    const TCase cases[] = {
        { "whole", QStringLiteral("<9><a><b>"), QString(), QStringLiteral("REM:STS1=<9><a><b>") },
        { "continued", QStringLiteral("<9><a><cntd.>"), QStringLiteral("<b><c>"),
            QStringLiteral("REM:STS1=<9><a><b><c>") },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The readers capture c by reference and are registered again each round, so they always
        // answer with the current case.
        Module().RegisterPropertyReader(QStringLiteral("REM:STS1"), [&c] { return std::optional(c.First); });
        Module().RegisterPropertyReader(QStringLiteral("REM:STS2"), [&c] { return std::optional(c.Second); });
        Module().ClearCommandHistory();
        const TJobOutcome outcome = RunJob(MakeJob(jtGetStatus, QStringLiteral("REM:STS1?")));
        EXPECT_EQ(outcome.SuccessCalls, 1);
        EXPECT_EQ(outcome.ResultText, c.Result);
        EXPECT_EQ(Commands().filter(QStringLiteral("REM:STS2?")).size(), c.Second.isEmpty() ? 0 : 1);
    }
}

TEST_F(DataSlotFollow, StatusQueryCutByAReconnectIsSentAgain)
{
    Module().RegisterPropertyReader(
        QStringLiteral("REM:STS1"), [] { return std::optional(QStringLiteral("<9><a><b>")); });
    m_Device->SetReplyDelay(300);
    TJobOutcome outcome;
    Queue(WithCallbacks(MakeJob(jtGetStatus, QStringLiteral("REM:STS1?")), outcome));
    ASSERT_TRUE(WaitUntil([&] { return Commands().contains(QStringLiteral("PROP => REM:STS1?")); }));
    CutByReconnect();
    m_Device->SetReplyDelay(0);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(outcome.SuccessCalls, 1);
    EXPECT_EQ(outcome.ResultText, QStringLiteral("REM:STS1=<9><a><b>"));
    // The status query is sent once before the cut and once after it, and the result holds a
    // single reply.
    EXPECT_EQ(Commands().filter(QStringLiteral("REM:STS1?")).size(), 2);
    EXPECT_EQ(m_Slot->MessageType(), mtNone);
}

TEST_F(DataSlotFollow, RefusedStatusQueryReportsAndStillCallsBackWhenForced)
{
    // With ForcedCallback the success callback runs despite the refusal; either way ReadFailure is
    // set and the failed query is logged.
    for (const bool forced : { false, true }) {
        SCOPED_TRACE(forced ? "forced" : "not forced");
        m_Slot->ClearMessage();
        Module().FailNextCommands(QStringLiteral("PROP => GSMState:OPL?"));
        TJob job = MakeJob(jtGetStatus, QStringLiteral("GSMState:OPL?"));
        job.ForcedCallback = forced;
        const TJobOutcome outcome = RunJob(job);
        EXPECT_EQ(outcome.SuccessCalls, forced ? 1 : 0);
        EXPECT_EQ(outcome.FailureCalls, forced ? 0 : 1);
        EXPECT_EQ(m_Slot->MessageText(), Text("ReadFailure"));
        EXPECT_FALSE(m_Log.Matching(QStringLiteral("Error, query = PROP => GSMState:OPL?")).isEmpty());
    }
}
