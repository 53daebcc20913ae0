// TdmStatusAndDebug: the event list (following), the debug lines with the module log file,
// and the module's system event log.
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Common/Logger.h"
#include "Connection/DataSlot.h"
#include "MainDM.h"
#include "MemData.h"
#include "ModuleLogMask.h"
#include "StatusAndDebugDM.h"

#include <QHash>

namespace {

// Cap on the rows of mdEvents used when the EVENTS_MAX_COUNT setting is zero or negative, or when
// no main module is attached.
constexpr int DefaultEventsMaxCount = 1000;
// Cap on the rows of mdDebug used when the DEBUG_RECORDCOUNT_LIMIT setting is zero or negative.
constexpr int DefaultDebugRecordLimit = 500;

// The module's own names of the fields a change report may name, where the list's differ.
const QHash<QString, QString> &ReportedFieldNames()
{
    // A change report naming CUSER, for example ":<CUSER=5>:", sets the list's CID_USER column; a
    // name missing from this table is used as it stands.
    static const QHash<QString, QString> names { { QStringLiteral("CUSER"), QStringLiteral("CID_USER") },
        { QStringLiteral("CCODE"), QStringLiteral("CID_CODE") },
        { QStringLiteral("CPART"), QStringLiteral("CID_PARTITION") },
        { QStringLiteral("CZONE"), QStringLiteral("CID_ZONE") } };
    return names;
}

// Seconds since 1970 UTC as local time; invalid when the text is no number.
QDateTime EventTime(const QString &_Seconds)
{
    bool ok = false;
    // Surrounding spaces are trimmed first, so " 60 " is read as 60 seconds.
    const qint64 seconds = _Seconds.trimmed().toLongLong(&ok);
    if (!ok)
        return QDateTime();
    // The engine's text counts seconds, while fromMSecsSinceEpoch takes milliseconds, hence the
    // factor: 60 becomes 60000 ms.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
}

} // namespace

const QStringList &TdmStatusAndDebug::ChannelFields()
{
    // Built once, on the first call. The order is the order of the event line: AppendEvent puts
    // line field 10 + i into entry i, so the 34 names (6 + 10 + 10 + 4 + 4) take line fields 10 to
    // 43.
    static const QStringList fields = [] {
        QStringList names { QStringLiteral("M1"), QStringLiteral("M2"), QStringLiteral("M3"),
            QStringLiteral("M4"), QStringLiteral("C1"), QStringLiteral("C2") };
        for (int i = 1; i <= 10; ++i)
            names << QStringLiteral("S%1").arg(i);
        for (int i = 1; i <= 10; ++i)
            names << QStringLiteral("T%1").arg(i);
        for (int i = 1; i <= 4; ++i)
            names << QStringLiteral("E%1").arg(i);
        for (int i = 1; i <= 4; ++i)
            names << QStringLiteral("P%1").arg(i);
        return names;
    }();
    return fields;
}

QString TdmStatusAndDebug::ReplaceEventStatusText(const QString &_Text)
{
    static const QStringList stored { QStringLiteral("?"), QStringLiteral("*"), QStringLiteral("R"),
        QStringLiteral("E"), QStringLiteral("-"), QStringLiteral("T"), QStringLiteral("S"),
        QStringLiteral("D") };
    // Any character outside this set is stored as "?", so "+" or "X" both end up as "?".
    return stored.contains(_Text) ? _Text : QStringLiteral("?");
}

QString TdmStatusAndDebug::EventStatusHint(const QString &_Character) const
{
    static const QHash<QString, QString> hints { { QStringLiteral("?"), QStringLiteral("NewEvent") },
        { QStringLiteral("+"), QStringLiteral("QueuedEvent") },
        { QStringLiteral("*"), QStringLiteral("SuccessEvent") },
        { QStringLiteral("R"), QStringLiteral("ReplacedEvent") },
        { QStringLiteral("E"), QStringLiteral("FailedEvent") },
        { QStringLiteral("P"), QStringLiteral("ProcessEvent") },
        { QStringLiteral("S"), QStringLiteral("CanceledEvent") },
        { QStringLiteral("D"), QStringLiteral("BlockedEvent") } };
    // An unknown character gives an empty name and returns empty without asking the localizer; a
    // known one returns its translation, or empty when the localizer has none.
    const QString name = hints.value(_Character);
    return name.isEmpty() ? QString() : Localizer().TextOr(name, QString());
}

// --- Following

void TdmStatusAndDebug::SetFollowEventsCount(const QString &_Count)
{
    m_FollowEventsCount = _Count;
}

bool TdmStatusAndDebug::Following() const
{
    // The following state is kept in the main module's EVENTS_FOLLOW setting, so it reads false
    // whenever no main module is attached.
    return m_Main && m_Main->Setting(QStringLiteral("EVENTS_FOLLOW")).AsBoolean();
}

void TdmStatusAndDebug::SetFollowing(bool _Following)
{
    if (!m_Main)
        return;
    // The setting is written before the signal, so a listener that calls Following() already sees
    // the new value.
    m_Main->Setting(QStringLiteral("EVENTS_FOLLOW")).SetAsBoolean(_Following);
    emit FollowingChanged(_Following);
}

void TdmStatusAndDebug::FollowEvents()
{
    if (!m_Main)
        return;
    // Marked as following before the job runs; ShowEvents clears the mark again when the read
    // comes back incomplete.
    SetFollowing(true);
    TJob job;
    job.JobType = jtFollow;
    // Enables the configured SLOG channels plus DBEV; StopFollowEvents writes the same list
    // without DBEV. Filter carries how many events to read (initially "10").
    job.Todo = QStringLiteral("SLOG:ENABLED=") + m_Main->Setting(QStringLiteral("SLOG_CHANNELS")).AsString()
        + QStringLiteral(",DBEV");
    job.Filter = m_FollowEventsCount;
    job.ProgressbarText = Localizer().TextOr(QStringLiteral("InitFollow"), QString());
    job.CallbackProcedure = Call(&TdmStatusAndDebug::RefreshEventsDone);
    job.CallbackProcedureCaseOfFailure = Call(&TdmStatusAndDebug::ShowEventsDone);
    // The table is emptied and its redrawing suspended before the job starts; the failure path
    // resumes it in ShowEvents.
    m_Events->EmptyTable();
    emit UpdatesSuspended(m_Events, true);
    m_Main->StartJob(job);
}

void TdmStatusAndDebug::StopFollowEvents()
{
    if (!m_Main)
        return;
    SetFollowing(false);
    TJob job;
    job.JobType = jtWrite;
    // Silent and without callbacks, so the result of stopping is never reported back here.
    job.SilentMode = true;
    job.Todo = QStringLiteral("SLOG:ENABLED=") + m_Main->Setting(QStringLiteral("SLOG_CHANNELS")).AsString();
    job.ProgressbarText = Localizer().TextOr(QStringLiteral("StopFollow"), QString());
    m_Main->StartJob(job);
}

void TdmStatusAndDebug::RefreshEventsDone()
{
    RefreshEvents(ResultText());
}

void TdmStatusAndDebug::ShowEventsDone()
{
    ShowEvents(ResultText());
}

void TdmStatusAndDebug::SplitAndAppend(
    const QString &_ResultText, bool (TdmStatusAndDebug::*_Append)(const QString &), TMemData &_Table)
{
    _Table.CheckBrowseMode();
    // Remembers the row the user was on, so it can be returned to after the new rows are appended.
    const quint64 current = _Table.RecId();
    QStringList lines = _ResultText.split(QLatin1Char('\r'));
    // The text after the last CR is dropped: "a\rb\r" splits into "a", "b", "" and keeps "a" and
    // "b". Text with no CR at all yields no lines.
    lines.removeLast();
    bool dropped = false;
    for (const QString &line : std::as_const(lines)) {
        // Empty lines are skipped. A false from the append function means the cap removed a row,
        // and the remembered row may then be gone.
        if (!line.isEmpty() && !(this->*_Append)(line))
            dropped = true;
    }
    // A record id of 0 means no row was current, so there is nothing to return to.
    if (!dropped && current != 0)
        _Table.GotoRecId(current);
    // Redrawing is switched on just long enough for the grid to show the new rows, then off again,
    // so this call leaves the count of suspends and resumes unchanged.
    emit UpdatesSuspended(&_Table, false);
    emit UpdatesSuspended(&_Table, true);
}

void TdmStatusAndDebug::RefreshEvents(const QString &_ResultText)
{
    SplitAndAppend(_ResultText, &TdmStatusAndDebug::AppendEvent, *m_Events);
}

void TdmStatusAndDebug::ShowEvents(const QString &_ResultText)
{
    // The failure callback of FollowEvents: this resumes the redrawing that FollowEvents
    // suspended.
    emit UpdatesSuspended(m_Events, false);
    // A follow that could not read what it was asked for is not on: the window must not
    // show "following" while nothing follows.
    if (_ResultText == QLatin1String(TDataSlot::ChunksIncomplete) && Following()) {
        Log(ltWarning, Sender(QStringLiteral("ShowEvents")), QStringLiteral("Following did not start"));
        SetFollowing(false);
    }
}

bool TdmStatusAndDebug::AppendEvent(const QString &_Line)
{
    const QString sender = Sender(QStringLiteral("AppendEvent"));
    // "<7><42><60>..." loses its '<' characters and splits on '>', giving "7", "42", "60", ...:
    // field 0 is the record index, 1 the UID, 2 the time in seconds, 3 is not used, and 4 onward
    // fill CTAB, NAME and the CID columns.
    const QStringList fields = QString(_Line).remove(QLatin1Char('<')).split(QLatin1Char('>'));
    const QString uid = fields.value(1);
    // An event the module reported while its chunk was being read comes twice.
    if (!uid.isEmpty() && m_Events->FindRow({ QStringLiteral("UID") }, { uid }) >= 0) {
        Log(ltDebug, sender, QStringLiteral("Already listed: ") + uid);
        // A duplicate counts as kept rather than dropped, so the caller still restores the cursor.
        return true;
    }
    try {
        m_Events->Append();
        m_Events->FieldByName(QStringLiteral("RECORD_INDEX")).SetAsString(fields.value(0));
        m_Events->FieldByName(QStringLiteral("UID")).SetAsString(uid);
        const QDateTime time = EventTime(fields.value(2));
        // A time that is not a number leaves TIMESTAMP null rather than set to some date.
        if (time.isValid())
            m_Events->FieldByName(QStringLiteral("TIMESTAMP")).SetAsDateTime(time);
        else
            m_Events->FieldByName(QStringLiteral("TIMESTAMP")).Clear();
        m_Events->FieldByName(QStringLiteral("CTAB")).SetAsString(fields.value(4));
        m_Events->FieldByName(QStringLiteral("NAME")).SetAsString(fields.value(5));
        m_Events->FieldByName(QStringLiteral("CID_USER")).SetAsString(fields.value(6));
        m_Events->FieldByName(QStringLiteral("CID_CODE")).SetAsString(fields.value(7));
        m_Events->FieldByName(QStringLiteral("CID_PARTITION")).SetAsString(fields.value(8));
        m_Events->FieldByName(QStringLiteral("CID_ZONE")).SetAsString(fields.value(9));
        // A short line sets only the channel columns it reaches; the remaining ones stay unset.
        for (qsizetype i = 0; i < ChannelFields().size(); ++i) {
            if (10 + i < fields.size())
                m_Events->FieldByName(ChannelFields().at(i))
                    .SetAsString(ReplaceEventStatusText(fields.at(10 + i)));
        }
        m_Events->Post();
    } catch (const std::exception &e) {
        // Discards the half-filled row. True is returned because nothing was added, so the cap
        // cannot have been reached.
        m_Events->Cancel();
        Log(ltError, sender, QString::fromUtf8(e.what()));
        return true;
    }
    int limit = m_Main ? m_Main->Setting(QStringLiteral("EVENTS_MAX_COUNT")).AsInteger() : 0;
    if (limit <= 0)
        limit = DefaultEventsMaxCount;
    // With a limit of 1000, the 1001st row removes the first (oldest) row and moves the cursor to
    // the last row; false tells the caller not to return to its remembered row.
    if (m_Events->RecordCount() > limit) {
        m_Events->First();
        m_Events->Delete();
        m_Events->Last();
        return false;
    }
    return true;
}

void TdmStatusAndDebug::ReceiveEvents(const QString &_Tag, const QString &_Information)
{
    const QString sender = Sender(QStringLiteral("ReceiveEvents"));
    m_Events->CheckBrowseMode();
    const quint64 current = m_Events->RecId();
    const QStringList parts
        = QString(_Information).replace(QStringLiteral("$$"), QStringLiteral("$")).split(u'$');
    // Reports without at least an index, an operation and a UID are ignored.
    if (parts.size() <= 2)
        return;
    const QString operation = parts.at(1);
    const QString uid = parts.at(2);
    const int row = m_Events->FindRow({ QStringLiteral("UID") }, { uid });
    bool dropped = false;
    try {
        if (operation == QLatin1String("mod") && row >= 0 && parts.size() > 3) {
            // ":<CUSER=5>:" loses its markers and splits into "CUSER" and "5".
            const QStringList change
                = QString(parts.at(3)).remove(QStringLiteral(":<")).remove(QStringLiteral(">:")).split(u'=');
            const QString name = change.at(0).trimmed().toUpper();
            const QString fieldName = ReportedFieldNames().value(name, name);
            TMemField *field = m_Events->FindField(fieldName);
            // UID is never changed, because later reports find their row by it. Unknown names and
            // reports without a value are logged and skipped.
            if (!field || change.size() < 2 || name == QLatin1String("UID")) {
                Log(ltWarning, sender,
                    QStringLiteral("Unknown field in a change report ignored: ") + _Tag + QLatin1Char(':')
                        + _Information);
            } else {
                // FindRow counts rows from 0, while SetRecNo counts them from 1.
                m_Events->SetRecNo(row + 1);
                m_Events->Edit();
                const QString value = change.at(1);
                // Channel values are normalised exactly as in AppendEvent; TIMESTAMP is read as
                // seconds, and an unreadable one becomes null.
                if (ChannelFields().contains(fieldName))
                    field->SetAsString(ReplaceEventStatusText(value));
                else if (fieldName == QLatin1String("TIMESTAMP"))
                    field->SetValue(EventTime(value).isValid() ? QVariant(EventTime(value)) : QVariant());
                else
                    field->SetAsString(value);
                m_Events->Post();
            }
        } else if (operation == QLatin1String("del") && row >= 0) {
            m_Events->SetRecNo(row + 1);
            m_Events->Delete();
        } else if (operation == QLatin1String("add") && row < 0 && parts.size() > 3) {
            bool numeric = false;
            parts.at(0).toInt(&numeric);
            dropped = !AppendEvent(
                QLatin1Char('<') + (numeric ? parts.at(0) : uid) + QLatin1Char('>') + parts.at(3));
        }
    } catch (const std::exception &e) {
        m_Events->Cancel();
        Log(ltError, sender, QString::fromUtf8(e.what()));
    }
    // The cursor returns to the remembered row unless the cap removed a row.
    if (!dropped && current != 0)
        m_Events->GotoRecId(current);
}

// --- Debug lines

void TdmStatusAndDebug::InitDebug()
{
    m_Debug->EmptyTable();
}

void TdmStatusAndDebug::ReceiveDebugInformation(
    const QString &_Tag, const QString &_Information, bool _Unlimited, int _Type, const QDateTime &_Arrival)
{
    // Debug lines are kept only at a positive ADMIN_PASSWORD_LEVEL. Below that, nothing reaches
    // the module log file either.
    if (!m_Main || m_Main->Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).AsInteger() <= 0)
        return;
    try {
        m_Debug->CheckBrowseMode();
        m_Debug->Append();
        // An invalid arrival time, or one at or before the 1970 epoch, is replaced by the current
        // time.
        m_Debug->FieldByName(QStringLiteral("ARRIVED"))
            .SetAsDateTime(_Arrival.isValid() && _Arrival.toMSecsSinceEpoch() > 0
                    ? _Arrival
                    : QDateTime::currentDateTime());
        m_Debug->FieldByName(QStringLiteral("TYPE")).SetAsInteger(_Type);
        // "(12)Start" gives IDENTIFIER 12 and EVENT "Start". Without a ')', close is -1, so EVENT
        // takes the whole text and IDENTIFIER is 0; a non-numeric identifier also gives 0.
        const qsizetype open = _Information.indexOf(QLatin1Char('('));
        const qsizetype close = _Information.indexOf(QLatin1Char(')'));
        m_Debug->FieldByName(QStringLiteral("EVENT")).SetAsString(_Information.mid(close + 1));
        bool ok = false;
        const int identifier
            = open >= 0 && close > open ? _Information.mid(open + 1, close - open - 1).toInt(&ok) : 0;
        m_Debug->FieldByName(QStringLiteral("IDENTIFIER")).SetAsInteger(ok ? identifier : 0);
        m_Debug->Post();
    } catch (const std::exception &e) {
        m_Debug->Cancel();
        Log(ltError, Sender(QStringLiteral("ReceiveDebugInformation")), QString::fromUtf8(e.what()));
    }
    // The file line is written even when the table row failed.
    WriteModuleLog(_Tag + QStringLiteral(": ") + _Information);
    // m_Main is non-null here because of the early return above.
    int limit = m_Main->Setting(QStringLiteral("DEBUG_RECORDCOUNT_LIMIT")).AsInteger();
    if (limit <= 0)
        limit = DefaultDebugRecordLimit;
    // Unlimited lines skip the cap. Each call removes at most one row, so after the limit is
    // lowered the table shrinks by one row per line.
    if (!_Unlimited && m_Debug->RecordCount() > limit) {
        m_Debug->First();
        m_Debug->Delete();
        m_Debug->Last();
    }
}

void TdmStatusAndDebug::WriteModuleLog(const QString &_Line)
{
    // Each line passes through MaskModuleLogLine before it is written. Without a logger
    // (StartModuleLogger given an empty folder), nothing is written.
    if (m_ModuleLogger)
        m_ModuleLogger->LogSimple(MaskModuleLogLine(_Line));
}

// --- The system event log

void TdmStatusAndDebug::GetDebugLog(const QString &_Count)
{
    if (!m_Main)
        return;
    TJob job;
    job.JobType = jtGetDebugLog;
    // Filter carries the requested number of log entries.
    job.Filter = _Count;
    job.ProgressbarText = Localizer().TextOr(QStringLiteral("GetDebugLog"), QString());
    job.CallbackProcedure = Call(&TdmStatusAndDebug::RefreshDebugLogDone);
    job.CallbackProcedureCaseOfFailure = Call(&TdmStatusAndDebug::ShowDebugLogDone);
    // As in FollowEvents, the table is emptied and its redrawing suspended before the job starts.
    m_DebugLog->EmptyTable();
    emit UpdatesSuspended(m_DebugLog, true);
    m_Main->StartJob(job);
}

void TdmStatusAndDebug::RefreshDebugLogDone()
{
    RefreshDebugLog(ResultText());
}

void TdmStatusAndDebug::ShowDebugLogDone()
{
    // On failure only the redrawing is resumed; the table stays empty.
    emit UpdatesSuspended(m_DebugLog, false);
}

void TdmStatusAndDebug::RefreshDebugLog(const QString &_ResultText)
{
    SplitAndAppend(_ResultText, &TdmStatusAndDebug::AppendDebugLog, *m_DebugLog);
}

bool TdmStatusAndDebug::AppendDebugLog(const QString &_Line)
{
    // Same bracket layout as an event line: field 1 is stored as timestamp text, field 2 as the
    // text, and field 0 is ignored.
    const QStringList fields = QString(_Line).remove(QLatin1Char('<')).split(QLatin1Char('>'));
    try {
        m_DebugLog->Append();
        m_DebugLog->FieldByName(QStringLiteral("TIMESTAMP")).SetAsString(fields.value(1));
        m_DebugLog->FieldByName(QStringLiteral("TEXT")).SetAsString(fields.value(2));
        m_DebugLog->Post();
    } catch (const std::exception &e) {
        m_DebugLog->Cancel();
        Log(ltError, Sender(QStringLiteral("AppendDebugLog")), QString::fromUtf8(e.what()));
    }
    // Always true, because this table has no cap; SplitAndAppend therefore always returns to the
    // remembered row.
    return true;
}
