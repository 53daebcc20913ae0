// The request engine's following and status operations: following the module's events
// (switching its event reports on and reading its newest event records), stopping it, reading
// the newest records of its debug log, and the status query (also used for the GSM operator
// list). The models interpret the texts; these operations only deliver them.
#include "Common/LogType.h"
#include "Connection/Channel.h"
#include "Connection/DataSlot.h"
#include "Connection/ModuleCommands.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>

using namespace ModuleCommands;

namespace {

// Follows the module's event table: on USB it first sends the job's property line and switches the
// add, change and delete reports on, then counts the event table unless the job's filter is
// already a number, and reads that many newest records chunk by chunk. Each chunk's reply is
// handed to the job's callback as it arrives, and Follow and GetDebugLog both end through
// CloseChunkedRead with an empty text or the incomplete marker. A cancel of Follow on USB switches
// the reports off again, first dropping a reply still owed to a cut read. GetDebugLog reuses the
// same count-and-read path on the debug log. GetStatus sends one query and, when the reply carries
// the continuation marker, a second one, joining both texts. Retries after a reconnect go through
// RunSettled, MayGoOn and Waiting.
const QString EventsTable = QStringLiteral("EVENTS");
const QString DebugLogTable = QStringLiteral("DEBLOG");

// Sets a flag for the life of the guard.
class TFlagScope
{
public:
    // The constructor sets the flag and the destructor clears it, so the flag falls on every way
    // out of the enclosing scope, early returns included; copying is deleted so no second object
    // can clear it first.
    explicit TFlagScope(std::atomic<bool> &_Flag)
        : m_Flag(_Flag)
    {
        m_Flag = true;
    }
    // Writes false rather than the value found at construction, so a guard nested inside another
    // on the same flag clears it for the outer one too.
    ~TFlagScope() { m_Flag = false; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    std::atomic<bool> &m_Flag;
};

// Joins the report name, '1' to switch it on or '0' to switch it off, and LineEnd; callers trim
// the result before logging it.
QString EventReports(const char *_Report, bool _On)
{
    return QLatin1String(_Report) + (_On ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1String(LineEnd);
}

} // namespace

int TDataSlot::NewestRowsPerRequest(TConnectionMode _Mode, const QString &_Table)
{
    // An event record is long: two fit in what one USB reply may carry, one elsewhere. The
    // central server's replies are the shortest, so it gets the debug log one line at a time.
    if (_Table == EventsTable)
        return _Mode == cmUSB ? 2 : 1;
    // Every table other than EVENTS lands here, so the debug log is read two rows per request over
    // USB and UDP and one over cmZax.
    return _Mode == cmZax ? 1 : 2;
}

// Repeats one command until it succeeds or MayGoOn refuses to go on, with Waiting between tries;
// _Read chooses RunRead or Run. _Reply holds the last try's reply, and a false return means
// MayGoOn gave up.
bool TDataSlot::RunSettled(
    const TJob &_Job, const QString &_Command, bool _AllowedWhileWaiting, bool _Read, QString &_Reply)
{
    for (;;) {
        TRunInfo info;
        const bool ok = _Read ? RunRead(_Job.NoWaitJob, _Command, _AllowedWhileWaiting, _Reply, &info)
                              : Run(_Job.NoWaitJob, _Command, true, _AllowedWhileWaiting, _Reply, &info);
        if (ok)
            return true;
        if (!MayGoOn(_Job, false, info))
            return false;
        Waiting(_Job.NoWaitJob);
    }
}

bool TDataSlot::CountTable(
    const TJob &_Job, const QString &_Table, const QString &_Sender, int &_Count, QString &_Command)
{
    // Counts on a copy whose filter is cleared, so the whole table is counted; with an empty
    // filter CountRecords asks with TableState, the same text left in _Command for the caller's
    // failure message.
    TJob countJob = _Job;
    countJob.Table = _Table;
    countJob.Filter.clear();
    int max = 0;
    _Command = TableState(_Table);
    return CountRecords(countJob, _Sender, _Count, max);
}

// Reads _Count records in chunks of NewestRowsPerRequest rows. Example: 5 records at 2 rows per
// chunk: left runs 5, 3, 1, -1 and progress steps to 2, 4 and 5, the last clamped by max(left, 0).
// Each chunk's reply goes to the job's callback at once instead of being gathered.
bool TDataSlot::ReadNewest(const TJob &_Job, const QString &_Table, int _Count, bool _CancelEnabled,
    QString &_LastCommand, bool &_Cut)
{
    _Cut = false;
    StartProgress(tmRead, _Job.ProgressbarText, _Count, 0, _CancelEnabled, _Job.SilentMode);
    const int rows = NewestRowsPerRequest(m_Context.ConnectionMode(), _Table);
    bool ok = true;
    int left = _Count;
    while (ok && left > 0 && !Cancelled()) {
        _LastCommand = TableSelectNewest(_Table, left, rows);
        QString reply;
        TRunInfo info;
        ok = RunRead(_Job.NoWaitJob, _LastCommand, true, reply, &info);
        // Overwritten for each chunk, so it tells only whether the last request sent was cut.
        _Cut = info.Cancelled;
        // MayGoOn is asked only after a failure; when it allows going on, left is not lowered, so
        // the same chunk is asked for again.
        if (!ok && MayGoOn(_Job, false, info)) {
            // The reconnect cut this chunk: read it again on the cleaned channel.
            Waiting(_Job.NoWaitJob);
            ok = true;
            continue;
        }
        // A failed chunk reaches the callback only with ForcedCallback; m_CallbacksPending is
        // raised for exactly the length of the call.
        if (!Cancelled() && (ok || _Job.ForcedCallback) && _Job.CallbackProcedure) {
            StoreResultText(_Job.NoWaitJob, reply);
            ++m_CallbacksPending;
            CallBack(_Job.CallbackProcedure, _Job.NoWaitJob);
            --m_CallbacksPending;
        }
        left -= rows;
        StepProgress(_Count - std::max(left, 0), _Job.SilentMode);
    }
    // True only when every chunk was read without a cancel; a _Count of 0 skips the loop and
    // returns true.
    return ok && left <= 0 && !Cancelled();
}

void TDataSlot::DropLateReply(const QString &_Sender)
{
    // Waits at most m_TimeOutWaitingRequest milliseconds, polling the channel in 20 ms waits, and
    // consumes one message at most; it returns at once without a channel and stops early when the
    // thread is told to end.
    const std::shared_ptr<TChannel> channel = Channel();
    if (!channel)
        return;
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_TimeOutWaitingRequest);
    QString message;
    while (!m_DoTerminateThread && std::chrono::steady_clock::now() < deadline) {
        if (channel->Read(message)) {
            Log(ltDebug, _Sender, QStringLiteral("Late reply dropped: ") + message.left(80));
            return;
        }
        channel->WaitForData(20);
    }
}

void TDataSlot::SwitchEventReportsOff(const TJob &_Job, bool _ReadCut)
{
    const QString sender = QStringLiteral("Follow (DataSlot)");
    StartProgress(tmInitialize1, _Job.ProgressbarText, 0, 0, false, _Job.SilentMode);
    // m_FinishingAfterCancel stays set until this method returns, covering the drop and all three
    // switch-offs.
    const TFlagScope finishing(m_FinishingAfterCancel);
    // The reply to the cut read may still be on its way: a reply without a property name
    // would pass for the first switch-off's.
    if (_ReadCut)
        DropLateReply(sender);
    // A failed switch-off is only logged: the remaining reports are still sent and the job's
    // outcome is not changed.
    for (const char *report : { EventReportAdd, EventReportChange, EventReportDelete }) {
        QString reply;
        if (!Run(_Job.NoWaitJob, EventReports(report, false), true, false, reply))
            Log(ltWarning, sender,
                QStringLiteral("Not switched off: ") + EventReports(report, false).trimmed());
    }
}

void TDataSlot::CloseChunkedRead(const TJob &_Job, bool _Complete)
{
    EndProgress(_Job.SilentMode);
    // An empty text marks a complete read, ChunksIncomplete a cut one; the chunk data itself
    // already went out through CallbackProcedure.
    StoreResultText(_Job.NoWaitJob, _Complete ? QString() : QString::fromLatin1(ChunksIncomplete));
    // The closing callback is CallbackProcedureCaseOfFailure whatever _Complete says.
    const TJobCallback closing = _Job.CallbackProcedureCaseOfFailure;
    FinishJobAndCallBack(_Job, closing);
}

void TDataSlot::Follow(const TJob &_Job)
{
    const QString sender = QStringLiteral("Follow (DataSlot)");
    StartProgress(tmInitialize1, _Job.ProgressbarText, 0, 0, false, _Job.SilentMode);

    bool ok = true;
    QString command;
    if (m_Context.ConnectionMode() == cmUSB) {
        // Setting ok false keeps the loop below from sending anything.
        if (HasListBreak(_Job.Todo)) {
            Log(ltError, sender, QStringLiteral("Refused: a line break inside the channel list"));
            ok = false;
        }
        QString reply;
        const QStringList switchOn { Property(_Job.Todo), EventReports(EventReportAdd, true),
            EventReports(EventReportChange, true), EventReports(EventReportDelete, true) };
        // The property line goes first, then the three report switches; the first failure stops
        // the rest and leaves its text in command for the failure message.
        for (qsizetype i = 0; i < switchOn.size() && ok && !Cancelled(); ++i) {
            command = switchOn.at(i);
            ok = RunSettled(_Job, command, false, false, reply);
        }
    }

    int count = 0;
    if (ok && !Cancelled()) {
        bool number = false;
        // A numeric filter gives the record count directly, e.g. " 20 " reads the 20 newest; any
        // other text counts the whole table first.
        count = _Job.Filter.trimmed().toInt(&number);
        if (!number)
            ok = CountTable(_Job, EventsTable, sender, count, command);
    }
    bool cut = false;
    if (ok && !Cancelled())
        ok = ReadNewest(_Job, EventsTable, std::max(count, 0), true, command, cut);

    // Read once so the failure report, the switch-off and the closing marker all see the same
    // cancel state.
    const bool cancelled = Cancelled();
    if (!ok && !cancelled)
        ReportFailure(_Job, sender, QStringLiteral("Follow failed. (") + command.trimmed() + QLatin1Char(')'),
            "InitFollowFailure");
    // Only USB switched the reports on; they are left on when the thread is being terminated.
    if (cancelled && !m_DoTerminateThread && m_Context.ConnectionMode() == cmUSB)
        SwitchEventReportsOff(_Job, cut);
    CloseChunkedRead(_Job, ok && !cancelled);
}

void TDataSlot::StopFollow(const TJob &_Job)
{
    const QString sender = QStringLiteral("StopFollow (DataSlot)");
    StartProgress(tmInitialize1, _Job.ProgressbarText, 0, 0, false, _Job.SilentMode);
    // Sent in every connection mode; a cancel stops before the next switch-off and failures are
    // only logged, so the job finishes without a result either way.
    for (const char *report : { EventReportAdd, EventReportChange, EventReportDelete }) {
        if (Cancelled())
            break;
        QString reply;
        if (!Run(_Job.NoWaitJob, EventReports(report, false), true, false, reply))
            Log(ltWarning, sender,
                QStringLiteral("Not switched off: ") + EventReports(report, false).trimmed());
    }
    EndProgress(_Job.SilentMode);
    FinishJob(_Job);
}

void TDataSlot::GetDebugLog(const TJob &_Job)
{
    const QString sender = QStringLiteral("GetDebugLog (DataSlot)");
    int count = 0;
    bool ok = false;
    QString command;
    // ALL in any letter case, with spaces around it, counts the whole debug log; otherwise the
    // filter must be a number, e.g. "50" reads the 50 newest records.
    if (_Job.Filter.trimmed().toUpper() == QLatin1String("ALL")) {
        ok = CountTable(_Job, DebugLogTable, sender, count, command);
    } else {
        count = _Job.Filter.trimmed().toInt(&ok);
        if (!ok)
            Log(ltError, sender, QStringLiteral("Not a record count: ") + _Job.Filter);
    }
    bool cut = false;
    if (ok)
        ok = ReadNewest(_Job, DebugLogTable, std::max(count, 0), false, command, cut);
    // A failure is only logged here; CloseChunkedRead still delivers the incomplete marker.
    if (!ok && !Cancelled())
        Log(ltError, sender, QStringLiteral("Error, select = ") + command.trimmed());
    CloseChunkedRead(_Job, ok && !Cancelled());
}

void TDataSlot::GetStatus(const TJob &_Job)
{
    const QString sender = QStringLiteral("GetStatus (DataSlot)");
    StartProgress(tmInitialize1, _Job.ProgressbarText, 0, 0, true, _Job.SilentMode);
    QString command = Property(_Job.Todo);
    QString result;
    bool ok = false;
    if (HasListBreak(_Job.Todo)) {
        Log(ltError, sender, QStringLiteral("Refused: a line break inside the query"));
    } else {
        // A query the reconnect cut is sent again afterwards: its empty reply is no answer.
        ok = RunSettled(_Job, command, true, true, result);
        // The continuation marker means the status goes on: the marker is cut out, Status2Read is
        // sent as a second query and its reply is appended.
        const qsizetype continued = result.indexOf(QLatin1String(StatusContinued));
        if (ok && continued >= 0) {
            result.remove(continued, QLatin1String(StatusContinued).size());
            command = Property(QLatin1String(Status2Read));
            QString second;
            // ok now reflects the second query and command holds it for the failure message; its
            // reply is appended even when it failed.
            ok = RunSettled(_Job, command, true, true, second);
            // The head to strip is Status2Read with its last character replaced by '='; only its
            // first occurrence in the second reply is removed.
            const QString head = QLatin1String(Status2Read).chopped(1) + QLatin1Char('=');
            const qsizetype at = second.indexOf(head);
            if (at >= 0)
                second.remove(at, head.size());
            result += second;
        }
    }
    EndProgress(_Job.SilentMode);
    if (!ok)
        ReportFailure(_Job, sender, QStringLiteral("Error, query = ") + command.trimmed(), "ReadFailure");
    // The result text is handed over on failure too.
    EndJob(_Job, ok, result);
}
