// The request engine's record-table operations: counting, reading in chunks, resetting,
// deleting, adding and modifying records, and a mixed list of such changes.
#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "Connection/DataSlot.h"
#include "Connection/ModuleCommands.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

using namespace ModuleCommands;

namespace {

// A table name, filter or field text that holds a CR, LF or ETX: it would end the command
// early and the rest would reach the module as a command of its own.
bool HasBreakInParts(std::initializer_list<QString> _Parts)
{
    // Counts, reads and changes the module's record tables. Every operation first checks its table
    // name, filter and field text for breaks and refuses before sending anything. CountRecords
    // asks for a filtered count or the table state and parses the reply; SelectRecords builds on
    // it, asking for records by index in chunks of RowsPerRequest rows and gathering the replies
    // into one result. ResetTable resets one table or a list of them; deleting, adding and
    // modifying share ChangeTable, which sends one command without retry. DoMultiTodos checks a
    // whole list of add, modify, delete and property lines, then runs them in order until the
    // first failure. Each operation reports through EndJob.
    return std::any_of(
        _Parts.begin(), _Parts.end(), [](const QString &_Part) { return HasListBreak(_Part); });
}

const QString RefusedText
    = QStringLiteral("Refused: a line break or ETX inside a table name, filter or field text");

} // namespace

int TDataSlot::RowsPerRequest(TConnectionMode _Mode, const QString &_Table)
{
    // The transports differ in how much one reply may carry; the configuration groups and
    // event schedules are read in larger groups where the transport allows it.
    const bool cfg = _Table == QLatin1String("CFG");
    const bool schedules = _Table == QLatin1String("EVSCH");
    const bool events = _Table == QLatin1String("EVCFG") || _Table == QLatin1String("INEV")
        || _Table == QLatin1String("SRVEV");
    // Over USB every table is read 10 rows per request; over cmZax and cmDaveZav only EVSCH gets
    // 5; over UDP CFG and EVSCH get 5, EVCFG, INEV and SRVEV 2, the rest 1.
    switch (_Mode) {
    case cmUSB:
        return 10;
    case cmZax:
    case cmDaveZav:
        return schedules ? 5 : 1;
    case cmUDP:
        return cfg || schedules ? 5 : (events ? 2 : 1);
    case cmNivoMon:
    case cmNone:
        break;
    }
    // cmNivoMon, cmNone and any value outside the cases read one row per request.
    return 1;
}

bool TDataSlot::CountRecords(const TJob &_Job, const QString &_Sender, int &_Count, int &_Max)
{
    // Both outputs are zeroed first, so a failure leaves 0 in them.
    _Count = 0;
    _Max = 0;
    // A non-empty filter counts matching records with TableCount; an empty one asks the table
    // state, and ParseRecordCount is told which of the two it reads.
    const bool filtered = !_Job.Filter.isEmpty();
    const QString command = filtered ? TableCount(_Job.Table, _Job.Filter) : TableState(_Job.Table);
    bool counted = false;

    if (HasBreakInParts({ _Job.Table, _Job.Filter })) {
        Log(ltError, _Sender, RefusedText);
        return false;
    }

    // A time-out is asked again until the module answers or the user cancels; a refusal (no
    // right, unknown table) is final. A queued job cut by the reconnect asks again after it.
    QString reply;
    for (;;) {
        TRunInfo info;
        counted = RunRead(_Job.NoWaitJob, command, true, reply, &info);
        // Waiting runs after each try, the successful one included.
        Waiting(_Job.NoWaitJob);
        // Besides success and cancel, only a refusal, a lost module or, for a no-wait job, a busy
        // link end the loop; every other failure asks again with no limit.
        if (counted || Cancelled() || info.Refused || m_ModuleLost)
            break;
        if (_Job.NoWaitJob && LinkBusy())
            break;
    }

    if (counted) {
        const std::optional<TRecordCount> parsed = ParseRecordCount(reply, filtered);
        if (parsed) {
            _Count = parsed->Count;
            _Max = parsed->Max;
        } else {
            // A reply that cannot be parsed counts as failure, with count and max left at 0.
            counted = false;
            Log(ltError, _Sender, QStringLiteral("Count not readable: ") + reply);
        }
    }
    // A cancel is logged, but a count already read is still returned as true.
    if (Cancelled())
        Log(ltError, _Sender, QStringLiteral("Canceled."));
    else if (!counted)
        Log(ltError, _Sender, QStringLiteral("Error, select = ") + command.trimmed());
    return counted;
}

void TDataSlot::GetRecordCount(const TJob &_Job)
{
    StartProgress(tmInitialize1, Text("Initialize"), 0, 0, true, _Job.SilentMode);
    int count = 0;
    int max = 0;
    const bool counted = CountRecords(_Job, QStringLiteral("GetRecordCount (DataSlot)"), count, max);
    EndProgress(_Job.SilentMode);
    // The error message appears only when neither silent nor cancelled; the result text is the
    // count, or "0" on failure.
    if (!counted && !Cancelled() && !_Job.SilentMode)
        SetMessage(mtError, Text("SelectFailure"));
    EndJob(_Job, counted, QString::number(counted ? count : 0), false);
}

void TDataSlot::SelectRecords(const TJob &_Job)
{
    const QString sender = QStringLiteral("SelectRecords (DataSlot)");
    StartProgress(tmInitialize1, Text("Initialize"), 0, 0, true, _Job.SilentMode);
    int count = 0;
    int max = 0;
    const bool counted = CountRecords(_Job, sender, count, max);

    QString result;
    QString command;
    int read = 0;
    // Nothing is read when the count is 0, which still succeeds since read >= count holds.
    if (counted && count > 0 && !Cancelled()) {
        StartProgress(tmRead, _Job.ProgressbarText, count, 0, true, _Job.SilentMode);
        const int rows = RowsPerRequest(m_Context.ConnectionMode(), _Job.Table);
        // Records are asked for by index from firstIndex on, so gaps in the indexes cost no extra
        // requests.
        qint64 firstIndex = 0;
        int emptyRounds = 0;
        int staleReplies = 0;
        bool mayGoOn = true;
        while (read < count && !Cancelled() && mayGoOn) {
            command = TableSelect(_Job.Table, _Job.Filter, firstIndex, rows);
            QString reply;
            TRunInfo info;
            bool ok = RunRead(_Job.NoWaitJob, command, true, reply, &info);
            // Indexes only grow: a reply whose records lie before the one asked for is a late
            // reply to an earlier request, and the request is sent again.
            if (ok && ScanRecords(reply).LastIndex.value_or(firstIndex) < firstIndex) {
                Log(ltWarning, sender, QStringLiteral("Late reply dropped: ") + command.trimmed());
                Drain();
                if (++staleReplies <= ReadRetries)
                    continue;
                ok = false;
            }
            if (ok) {
                result += reply;
                const TRecordScan scan = ScanRecords(reply);
                if (scan.Skipped > 0)
                    Log(ltWarning, sender,
                        QStringLiteral("%1 line(s) without a record index skipped").arg(scan.Skipped));
                // Example: firstIndex 0 and a reply holding indexes 0, 1 and 3 add 3 to read and
                // ask next from index 4.
                if (scan.Records > 0) {
                    // Indexes may have gaps: go on after the last one received.
                    read += scan.Records;
                    firstIndex = *scan.LastIndex + 1;
                    emptyRounds = 0;
                    // Clamped since the records received may exceed the count.
                    StepProgress(std::min(read, count), _Job.SilentMode);
                } else if (++emptyRounds >= MaxEmptySelectRounds) {
                    ok = false;
                    Log(ltError, sender,
                        QStringLiteral("No records in %1 replies in a row").arg(emptyRounds));
                }
            }
            mayGoOn = MayGoOn(_Job, ok, info);
            Waiting(_Job.NoWaitJob);
        }
    }
    // The bar is moved to full before it ends, even after a failure.
    StepProgress(count, _Job.SilentMode);
    EndProgress(_Job.SilentMode);

    const bool succeeded = counted && read >= count && !Cancelled();
    // When no select was sent, the message names the table followed by "(count)".
    if (!succeeded)
        ReportFailure(_Job, sender,
            QStringLiteral("Error, select = ")
                + (command.isEmpty() ? _Job.Table + QStringLiteral(" (count)") : command.trimmed()),
            "SelectFailure");
    // A failed read hands over what was gathered only with ForcedCallback.
    EndJob(_Job, succeeded, succeeded || _Job.ForcedCallback ? std::optional<QString>(result) : std::nullopt,
        false);
}

void TDataSlot::ResetTable(const TJob &_Job)
{
    const QString sender = QStringLiteral("ResetTable (DataSlot)");
    const QStringList tables = _Job.Table.isEmpty() ? _Job.Todo.split(TableListSeparator, Qt::SkipEmptyParts)
                                                    : QStringList { _Job.Table };
    // The joined list is checked once; a break sends nothing, though progress still starts and
    // ends.
    bool succeeded = !HasListBreak(tables.join(TableListSeparator));
    if (!succeeded)
        Log(ltError, sender, RefusedText);

    StartProgress(tmReset, _Job.ProgressbarText, int(tables.size()), 0, false, _Job.SilentMode);
    // Stops at the first failed reset; tables already reset stay reset, and a cancel counts as
    // failure.
    for (qsizetype i = 0; i < tables.size() && succeeded && !Cancelled(); ++i) {
        const QString command = TableReset(tables.at(i).trimmed());
        QString reply;
        succeeded = Run(_Job.NoWaitJob, command, false, false, reply);
        if (succeeded)
            StepProgress(int(i + 1), _Job.SilentMode);
        else
            Log(ltError, sender, QStringLiteral("Error, command = ") + command.trimmed());
    }
    succeeded = succeeded && !Cancelled();
    EndProgress(_Job.SilentMode);
    if (!succeeded)
        ReportFailure(_Job, sender, QStringLiteral("Reset failed."), "ResetFailure");
    EndJob(_Job, succeeded, std::nullopt, false);
}

// Sends one table command once, with no retry. All three job parts are checked for breaks,
// including ones the given command does not use.
void TDataSlot::ChangeTable(const TJob &_Job, TTransferMode _Mode, const QString &_Command,
    const QString &_Sender, const QString &_FailureLog, const char *_FailureMessage)
{
    bool succeeded = false;
    StartProgress(_Mode, _Job.ProgressbarText, 1, 0, false, _Job.SilentMode);
    if (HasBreakInParts({ _Job.Table, _Job.Filter, _Job.Todo })) {
        Log(ltError, _Sender, RefusedText);
    } else {
        QString reply;
        TRunInfo info;
        // A change the module made is still reported as failed when a cancel came in meanwhile.
        succeeded = Run(_Job.NoWaitJob, _Command, false, false, reply, &info) && !Cancelled();
        // A table change is never sent blindly twice: without its reply nobody knows whether
        // the module made it.
        if (info.TimedOut || info.Damaged)
            Log(ltError, _Sender,
                QStringLiteral("No reply; unknown whether the module made the change: ")
                    + MaskSecrets(_Command).trimmed());
    }
    EndProgress(_Job.SilentMode);
    if (!succeeded)
        ReportFailure(_Job, _Sender, _FailureLog, _FailureMessage);
    EndJob(_Job, succeeded, std::nullopt, false);
}

void TDataSlot::DeleteRecord(const TJob &_Job)
{
    ChangeTable(_Job, tmDelete, TableDelete(_Job.Table, _Job.Filter),
        QStringLiteral("DeleteRecord (DataSlot)"), QStringLiteral("Delete failed."), "DeleteFailure");
}

void TDataSlot::AddRecord(const TJob &_Job)
{
    ChangeTable(_Job, tmDelete, TableAdd(_Job.Table, _Job.Todo), QStringLiteral("AddRecord (DataSlot)"),
        QStringLiteral("Add record failed."), "AddFailure");
}

void TDataSlot::ModifyRecord(const TJob &_Job)
{
    ChangeTable(_Job, tmDelete, TableModify(_Job.Table, _Job.Filter, _Job.Todo),
        QStringLiteral("ModifyRecord (DataSlot)"), QStringLiteral("Modify record failed."), "ModifyFailure");
}

void TDataSlot::DoMultiTodos(const TJob &_Job)
{
    const QString sender = QStringLiteral("DoMultiTodos (DataSlot)");
    struct TTodo
    {
        QString Command; // empty: an unknown word, nothing is sent
        bool IsProperty = false;
        QString Shown; // the line's second part, for the log
    };

    // The whole list is checked before anything is sent, so a bad line never leaves the
    // module half changed.
    QList<TTodo> todos;
    // The table is checked once here; each known line is checked for a line feed and its part
    // count, e.g. a modify line must split into exactly three parts.
    bool wellFormed = !HasListBreak(_Job.Table);
    for (const QString &line : _Job.Todo.split(ListSeparator, Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(MultiTodoSeparator);
        const QString word = parts.at(0);
        TTodo todo;
        todo.Shown = parts.value(1);
        qsizetype wanted = 0;
        if (word == QLatin1String(TodoAdd)) {
            wanted = 2;
            todo.Command = TableAdd(_Job.Table, parts.value(1));
        } else if (word == QLatin1String(TodoModify)) {
            wanted = 3;
            todo.Command = TableModify(_Job.Table, parts.value(1), parts.value(2));
        } else if (word == QLatin1String(TodoDelete)) {
            wanted = 2;
            todo.Command = TableDelete(_Job.Table, parts.value(1));
        } else if (word == QLatin1String(TodoProperty)) {
            wanted = 2;
            todo.Command = Property(parts.value(1));
            todo.IsProperty = true;
        }
        // Unknown words have wanted 0 and never make the list ill-formed; they are kept with an
        // empty Command.
        if (wanted > 0 && (parts.size() != wanted || line.contains(u'\n')))
            wellFormed = false;
        todos.append(todo);
    }
    if (!wellFormed) {
        ReportFailure(_Job, sender, RefusedText, "ModifyFailure");
        EndJob(_Job, false, std::nullopt, false);
        return;
    }

    StartProgress(tmWrite, _Job.ProgressbarText, int(todos.size()), 0, true, _Job.SilentMode);
    bool succeeded = true;
    qsizetype done = 0;
    while (done < todos.size() && succeeded && !Cancelled()) {
        const TTodo &todo = todos.at(done);
        // An unknown word sends nothing and keeps the previous line's outcome.
        if (!todo.Command.isEmpty()) {
            QString reply;
            TRunInfo info;
            // Property lines pass true as Run's third argument, table changes false.
            succeeded = Run(_Job.NoWaitJob, todo.Command, todo.IsProperty, false, reply, &info);
            if (!succeeded && (info.TimedOut || info.Damaged) && !info.InWaitingRequest && !Cancelled()) {
                // Only a property is read back with ConfirmWrite, using the line's second part; a
                // table change without a reply is logged and stays failed.
                if (todo.IsProperty)
                    succeeded = ConfirmWrite(_Job, todo.Shown, sender);
                else
                    Log(ltError, sender,
                        QStringLiteral("No reply; unknown whether the module made the change: ")
                            + MaskSecrets(todo.Command).trimmed());
            }
        }
        // done advances only on success, and a failure ends the loop through its condition.
        if (succeeded)
            StepProgress(int(++done), _Job.SilentMode);
        Log(ltDebug, sender,
            QStringLiteral("success = ") + BoolText(succeeded) + QStringLiteral(", command = ")
                + MaskSecrets(todo.Shown));
        Waiting(_Job.NoWaitJob);
    }
    // An empty list succeeds, and an unknown word as first line keeps the initial true.
    succeeded = succeeded && done == todos.size() && !Cancelled();
    EndProgress(_Job.SilentMode);
    if (!succeeded)
        ReportFailure(_Job, sender, QStringLiteral("Error code = 0"), "ModifyFailure");
    EndJob(_Job, succeeded, std::nullopt, false);
}
