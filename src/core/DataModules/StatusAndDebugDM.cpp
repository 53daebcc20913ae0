// TdmStatusAndDebug: the status part (flat record, display list, display texts and marks,
// arming and outputs). The event and debug logs are in StatusAndDebugLogs.cpp.
#include "StatusAndDebugDM.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Common/Logger.h"
#include "Connection/DataSlot.h"
#include "Connection/ModuleCommands.h"
#include "Connection/ModuleConnection.h"
#include "MainDM.h"
#include "MemData.h"

#include <QLocale>
#include <QPointer>

namespace {

// Field names of the display list. GROUP.INDEX is the 1-based position of the key's group in
// DisplayKeys. ITEM.KEY is the reply key as DisplayKeys spells it. ITEM.VALUE is the raw text and
// ITEM.VALUE.TEXT is what DisplayText made of it.
const QString GroupIndex = QStringLiteral("GROUP.INDEX");
const QString ItemCaption = QStringLiteral("ITEM.CAPTION");
const QString ItemKey = QStringLiteral("ITEM.KEY");
const QString ItemValue = QStringLiteral("ITEM.VALUE");
const QString ItemValueText = QStringLiteral("ITEM.VALUE.TEXT");

// The status reply's keys in reply order; the first 24 come from every module.
const QStringList &ReplyKeys()
{
    // GetStatusSucces pairs the i-th reply value with the i-th key here, so inserting or moving a
    // key shifts every later value into the wrong field. The 24 required keys run from RFP to ADE.
    // Values past the 29th key are ignored. Mixed-case keys such as FWv and TPv are upper-cased to
    // find their flat-record field, but are kept as written to find their display row.
    static const QStringList keys { QStringLiteral("RFP"), QStringLiteral("DTS"), QStringLiteral("FWv"),
        QStringLiteral("REL1"), QStringLiteral("REL2"), QStringLiteral("IN1"), QStringLiteral("IN2"),
        QStringLiteral("IN3"), QStringLiteral("IN4"), QStringLiteral("IN5"), QStringLiteral("IN6"),
        QStringLiteral("SIMID"), QStringLiteral("GUTM"), QStringLiteral("PWR"), QStringLiteral("ACT"),
        QStringLiteral("PRN"), QStringLiteral("TID"), QStringLiteral("TPv"), QStringLiteral("S1S"),
        QStringLiteral("S2S"), QStringLiteral("S3S"), QStringLiteral("S4S"), QStringLiteral("ARM"),
        QStringLiteral("ADE"), QStringLiteral("TAST"), QStringLiteral("WAPN"), QStringLiteral("WVER"),
        QStringLiteral("SUTM"), QStringLiteral("IUTM") };
    return keys;
}
// With fewer values than this the flat record stays empty, but the display list still takes every
// value that came.
constexpr int RequiredReplyValues = 24;

// A status text stored into a typed field: an integer or number field refuses an empty or
// non-numeric text instead of storing null.
void AssignStatus(TMemField &_Field, const QString &_Text)
{
    // ok starts true so that string fields, which are not parsed, never throw. For an integer
    // field, " 12 " stores 12 after trimming, while "" or "abc" stores the parsed 0 and then
    // throws. Callers therefore cancel the record edit on the exception.
    bool ok = true;
    switch (_Field.DataType()) {
    case ftInteger:
        _Field.SetAsInteger(_Text.trimmed().toInt(&ok));
        break;
    case ftFloat:
        _Field.SetAsFloat(_Text.trimmed().toDouble(&ok));
        break;
    default:
        _Field.SetAsString(_Text);
        break;
    }
    if (!ok)
        throw EMemDataError(QStringLiteral("'%1' is not a valid value of %2").arg(_Text, _Field.Name()));
}

// Trims before parsing; *_Value receives the parsed number even when parsing fails (0 then), so
// callers must check the result first.
bool IsInteger(const QString &_Text, int *_Value = nullptr)
{
    bool ok = false;
    const int value = _Text.trimmed().toInt(&ok);
    if (_Value != nullptr)
        *_Value = value;
    return ok;
}

} // namespace

// Every table is created under its model name before the body runs, and CreateTables gives them
// their fields before any other member uses them.
TdmStatusAndDebug::TdmStatusAndDebug(QObject *_Parent, TLocalizer *_Localizer)
    : TdmBase(QStringLiteral("dmStatusAndDebug"), _Parent, _Localizer)
    , m_ModuleStatus(&CreateMemData(QStringLiteral("mdModuleStatus")))
    , m_ModuleStatus2(&CreateMemData(QStringLiteral("mdModuleStatus2")))
    , m_Groups(&CreateMemData(QStringLiteral("mdModuleStatus2Groups")))
    , m_ServerState(&CreateMemData(QStringLiteral("mdServerState")))
    , m_Events(&CreateMemData(QStringLiteral("mdEvents")))
    , m_Debug(&CreateMemData(QStringLiteral("mdDebug")))
    , m_DebugLog(&CreateMemData(QStringLiteral("mdDebugLog")))
{
    CreateTables();
}

TdmStatusAndDebug::~TdmStatusAndDebug() = default;

void TdmStatusAndDebug::CreateTables()
{
    // These names are the upper-cased reply keys (FWV, TPV), so GetStatusSucces finds its fields
    // after calling toUpper. MRSSI, GIPA and GST are not in ReplyKeys and get values only from
    // module notifications.
    for (const char *name :
        { "ACT", "DTS", "FWV", "GIPA", "GST", "PRN", "SIMID", "TPV", "TID", "TAST", "WAPN", "WVER", "MRSSI" })
        m_ModuleStatus->AddField(QLatin1String(name), ftString, 100);
    // Integer fields: AssignStatus refuses an empty or non-numeric text for them, which is why
    // GUTM's empty reply value is replaced by 0.
    for (const char *name : { "GTRA", "GUTM", "IN1", "IN2", "IN3", "IN4", "IN5", "IN6", "IUTM", "SUTM",
             "SCNT", "RFP", "S1S", "S2S", "S3S", "S4S", "REL1", "REL2", "ARM", "ADE", "WSCP" })
        m_ModuleStatus->AddField(QLatin1String(name), ftInteger);
    m_ModuleStatus->AddField(QStringLiteral("PWR"), ftFloat);
    // ARM and ADE decide whether arming is offered (see ArmingAllowed), so any change to either
    // asks for the actions to be refreshed; ADE changes are also logged.
    for (TMemField *field : { &m_ModuleStatus->FieldByName(QStringLiteral("ARM")),
             &m_ModuleStatus->FieldByName(QStringLiteral("ADE")) })
        field->SetOnChange([this](TMemField &_Field) {
            if (_Field.Name().compare(QLatin1String("ADE"), Qt::CaseInsensitive) == 0)
                Log(ltDebug, Sender(QStringLiteral("ADE")),
                    QStringLiteral("ADE change ") + _Field.AsString());
            emit ActionsRefreshRequested();
        });
    // RFP's display text can include MRSSI for power users, so an MRSSI change rebuilds the RFP
    // row's text.
    m_ModuleStatus->FieldByName(QStringLiteral("MRSSI")).SetOnChange([this](TMemField &) { RecomputeRfp(); });

    m_ModuleStatus2->AddField(GroupIndex, ftInteger);
    m_ModuleStatus2->AddField(ItemCaption, ftString, 100);
    m_ModuleStatus2->AddField(ItemKey, ftString, 20);
    m_ModuleStatus2->AddField(ItemValue, ftString, 200);
    m_ModuleStatus2->AddField(ItemValueText, ftString, 200);
    // Each write to ITEM.VALUE recomputes ITEM.VALUE.TEXT for the current row, and ValueChanged
    // reads the key from that same row, so writers must move to the row before writing
    // (SetModuleStatusValue does).
    m_ModuleStatus2->FieldByName(ItemValue).SetOnChange([this](TMemField &_Field) { ValueChanged(_Field); });

    // Lookup tables for the group captions and the server states; FillGroups and FillServerStates
    // refill them.
    m_Groups->AddField(QStringLiteral("VALUE"), ftInteger);
    m_Groups->AddField(QStringLiteral("CAPTION"), ftString, 100);
    m_ServerState->AddField(QStringLiteral("ID"), ftInteger);
    m_ServerState->AddField(QStringLiteral("CAPTION"), ftString, 100);

    // Event rows; each channel from ChannelFields gets a one-character column.
    m_Events->AddField(QStringLiteral("RECORD_INDEX"), ftString, 20);
    m_Events->AddField(QStringLiteral("UID"), ftString, 20);
    m_Events->AddField(QStringLiteral("NAME"), ftString, 100);
    m_Events->AddField(QStringLiteral("CTAB"), ftString, 20);
    for (const char *name : { "CID_USER", "CID_CODE", "CID_PARTITION", "CID_ZONE" })
        m_Events->AddField(QLatin1String(name), ftString, 10);
    m_Events->AddField(QStringLiteral("TIMESTAMP"), ftDateTime);
    for (const QString &channel : ChannelFields())
        m_Events->AddField(channel, ftString, 1);

    // Debug entries with arrival time, type, text and an identifier.
    m_Debug->AddField(QStringLiteral("ARRIVED"), ftDateTime);
    m_Debug->AddField(QStringLiteral("TYPE"), ftInteger);
    m_Debug->AddField(QStringLiteral("EVENT"), ftString, 500);
    m_Debug->AddField(QStringLiteral("IDENTIFIER"), ftInteger);

    // The debug log keeps its timestamp as text, not as a date-time field.
    m_DebugLog->AddField(QStringLiteral("TIMESTAMP"), ftString, 30);
    m_DebugLog->AddField(QStringLiteral("TEXT"), ftString, 500);
}

void TdmStatusAndDebug::AttachMain(TdmMain *_Main)
{
    // The model-initialized handler is connected only when SwitchMain reports a switch; the status
    // and debug tables are reset only when the model asks for it.
    if (SwitchMain(m_Main, _Main))
        connect(m_Main, &TdmMain::ModelInitialized, this, [this](bool _InitDebugAndStatus) {
            if (_InitDebugAndStatus)
                Init();
        });
}

// Any earlier module logger is released first, so an empty folder leaves no module logger at all.
void TdmStatusAndDebug::StartModuleLogger(const QString &_Folder)
{
    Log(ltDebug, QStringLiteral("StartLoggers (dmMain)"), QStringLiteral("Start module logger.."));
    m_ModuleLogger.reset();
    if (!_Folder.isEmpty())
        m_ModuleLogger = std::make_unique<TLogger>(_Folder, QString(), QStringLiteral("module"), QString());
}

TInformationTarget TdmStatusAndDebug::InformationTarget()
{
    // Each callback holds a QPointer, so information arriving after this module is destroyed is
    // dropped instead of reaching a deleted object.
    QPointer<TdmStatusAndDebug> self(this);
    TInformationTarget target;
    target.ReceiveModuleStatusInformation = [self](const QString &_Tag, const QString &_Information) {
        if (self)
            self->ReceiveModuleStatusInformation(_Tag, _Information);
    };
    target.ReceiveDebugInformation = [self](const QString &_Tag, const QString &_Information, bool _Unlimited,
                                         int _Type, const QDateTime &_Arrival) {
        if (self)
            self->ReceiveDebugInformation(_Tag, _Information, _Unlimited, _Type, _Arrival);
    };
    target.ReceiveEvents = [self](const QString &_Tag, const QString &_Information) {
        if (self)
            self->ReceiveEvents(_Tag, _Information);
    };
    return target;
}

// The display list is rebuilt from the current connection mode, so Init must run again once the
// mode is known; the event and debug logs are emptied, not rebuilt.
void TdmStatusAndDebug::Init()
{
    InitModuleStatus();
    InitModuleStatus2();
    FillGroups();
    FillServerStates();
    InitDebug();
    m_Events->EmptyTable();
    m_DebugLog->EmptyTable();
}

// Re-reads captions and lookup texts in the current language; the values and their display texts
// are left as they are.
void TdmStatusAndDebug::Localize()
{
    RefreshModuleStatus2();
    FillGroups();
    FillServerStates();
}

void TdmStatusAndDebug::FillGroups()
{
    // The guard lives until the method returns, covering the emptying and all five appends.
    const TMemData::TDisableControls quiet(*m_Groups);
    m_Groups->EmptyTable();
    // Five groups, one per list that DisplayKeys returns; a missing translation falls back to the
    // group number.
    for (int group = 1; group <= 5; ++group) {
        m_Groups->Append();
        m_Groups->FieldByName(QStringLiteral("VALUE")).SetAsInteger(group);
        m_Groups->FieldByName(QStringLiteral("CAPTION"))
            .SetAsString(
                Localizer().TextOr(QStringLiteral("StatusGroup%1").arg(group), QString::number(group)));
        m_Groups->Post();
    }
}

void TdmStatusAndDebug::FillServerStates()
{
    const TMemData::TDisableControls quiet(*m_ServerState);
    m_ServerState->EmptyTable();
    // Ids -1 through 4 give six rows; -1 shares the caption of 0 through std::max, just as
    // DisplayText shows -1 and 0 alike.
    for (int id = -1; id <= 4; ++id) {
        m_ServerState->Append();
        m_ServerState->FieldByName(QStringLiteral("ID")).SetAsInteger(id);
        m_ServerState->FieldByName(QStringLiteral("CAPTION"))
            .SetAsString(Localizer().TextOr(QStringLiteral("ServerState%1").arg(std::max(id, 0)), QString()));
        m_ServerState->Post();
    }
}

TConnectionMode TdmStatusAndDebug::Mode() const
{
    // Without a main module or a connection the mode is cmNone, which gets the shorter non-USB
    // lists.
    return m_Main && m_Main->Connection() ? m_Main->Connection()->ConnectionMode() : cmNone;
}

// Five groups in display order: identity, times, network, inputs and outputs, servers. Keys that
// ReplyKeys lacks (GTYP, GTRA, GIPA, SCNT, GST) get values only from notifications. Reply keys
// missing here (ADE, WAPN, WVER, and more outside USB) never reach the list.
QList<QStringList> TdmStatusAndDebug::DisplayKeys(TConnectionMode _Mode)
{
    const QStringList io { QStringLiteral("IN1"), QStringLiteral("IN2"), QStringLiteral("IN3"),
        QStringLiteral("IN4"), QStringLiteral("IN5"), QStringLiteral("IN6"), QStringLiteral("REL1"),
        QStringLiteral("REL2") };
    const QStringList servers { QStringLiteral("S1S"), QStringLiteral("S2S"), QStringLiteral("S3S"),
        QStringLiteral("S4S") };
    if (_Mode == cmUSB)
        return { { QStringLiteral("FWv"), QStringLiteral("SIMID"), QStringLiteral("TPv"),
                     QStringLiteral("TID"), QStringLiteral("PWR"), QStringLiteral("ARM"),
                     QStringLiteral("GTYP") },
            { QStringLiteral("DTS"), QStringLiteral("IUTM"), QStringLiteral("SUTM"), QStringLiteral("GUTM"),
                QStringLiteral("GTRA") },
            { QStringLiteral("PRN"), QStringLiteral("ACT"), QStringLiteral("RFP"), QStringLiteral("GIPA"),
                QStringLiteral("SCNT"), QStringLiteral("GST"), QStringLiteral("TAST") },
            io, servers };
    return { { QStringLiteral("FWv"), QStringLiteral("SIMID"), QStringLiteral("TID"), QStringLiteral("PWR"),
                 QStringLiteral("ARM") },
        { QStringLiteral("DTS"), QStringLiteral("GUTM") },
        { QStringLiteral("PRN"), QStringLiteral("ACT"), QStringLiteral("RFP"), QStringLiteral("TAST") }, io,
        servers };
}

// _Refresh is true when Localize re-reads captions and false when rows are first built; only REL2
// picks a different text key from it.
QString TdmStatusAndDebug::Caption(const QString &_Key, bool _Refresh) const
{
    if (_Key == QLatin1String("REL2"))
        return Localizer().TextOr(_Refresh ? QStringLiteral("Output2") : QStringLiteral("Output"), _Key);
    // Matches S<digit>S, i.e. S1S to S9S. S2S, for example, takes the IPC2:CFG.NAME property, then
    // IPC2:CFG.IP, then the localized "M2", then the key itself.
    if (_Key.size() == 3 && _Key.startsWith(u'S') && _Key.endsWith(u'S') && _Key.at(1).isDigit()) {
        const QString channel = _Key.mid(1, 1);
        if (m_Main) {
            for (const QString &key : { QStringLiteral("IPC%1:CFG.NAME"), QStringLiteral("IPC%1:CFG.IP") }) {
                const TMemField *field = m_Main->mdModuleProperties().FindField(key.arg(channel));
                if (field && !field->AsString().isEmpty())
                    return field->AsString();
            }
        }
        return Localizer().TextOr(QStringLiteral("M") + channel, _Key);
    }
    return Localizer().TextOr(QStringLiteral("StatusItem") + _Key, _Key);
}

// Reopens with one empty posted record, so every field reads null until a reply arrives;
// ArmingAllowed and OutputKnown are false meanwhile.
void TdmStatusAndDebug::InitModuleStatus()
{
    Log(ltDebug, Sender(QStringLiteral("InitModuleStatus")), QStringLiteral("InitModuleStatus"));
    m_ModuleStatus->Close();
    m_ModuleStatus->Open();
    m_ModuleStatus->Append();
    m_ModuleStatus->Post();
}

void TdmStatusAndDebug::InitModuleStatus2()
{
    Log(ltDebug, Sender(QStringLiteral("InitModuleStatus2")), QStringLiteral("InitModuleStatus2"));
    const TMemData::TDisableControls quiet(*m_ModuleStatus2);
    m_ModuleStatus2->Close();
    m_ModuleStatus2->Open();
    // One row per key, carrying its 1-based group number; the value fields stay empty until a
    // reply or notification fills them.
    const QList<QStringList> groups = DisplayKeys(Mode());
    for (qsizetype group = 0; group < groups.size(); ++group) {
        for (const QString &key : groups.at(group)) {
            m_ModuleStatus2->Append();
            m_ModuleStatus2->FieldByName(GroupIndex).SetAsInteger(int(group + 1));
            m_ModuleStatus2->FieldByName(ItemCaption).SetAsString(Caption(key, false));
            m_ModuleStatus2->FieldByName(ItemKey).SetAsString(key);
            m_ModuleStatus2->Post();
        }
    }
    // Leaves the list on its first row so the view starts at the top.
    m_ModuleStatus2->First();
}

void TdmStatusAndDebug::RefreshModuleStatus2()
{
    // Rebuilds instead when there is nothing to relabel.
    if (!m_ModuleStatus2->Active() || m_ModuleStatus2->IsEmpty()) {
        InitModuleStatus2();
        return;
    }
    const TMemData::TDisableControls quiet(*m_ModuleStatus2);
    // The current row is remembered by RecId because the loop moves through every row by record
    // number (1-based, hence row + 1).
    const quint64 current = m_ModuleStatus2->RecId();
    for (int row = 0; row < m_ModuleStatus2->RecordCount(); ++row) {
        m_ModuleStatus2->SetRecNo(row + 1);
        m_ModuleStatus2->Edit();
        m_ModuleStatus2->FieldByName(ItemCaption)
            .SetAsString(Caption(m_ModuleStatus2->FieldByName(ItemKey).AsString(), true));
        m_ModuleStatus2->Post();
    }
    m_ModuleStatus2->GotoRecId(current);
}

// Wraps a member in a job callback that does nothing once this object is gone.
TJobCallback TdmStatusAndDebug::Call(void (TdmStatusAndDebug::*_Method)())
{
    QPointer<TdmStatusAndDebug> self(this);
    return [self, _Method] {
        if (self)
            (self.data()->*_Method)();
    };
}

QString TdmStatusAndDebug::ResultText() const
{
    // The text of the last job result from the main module's data slot; empty without a main
    // module or slot.
    TDataSlot *slot = m_Main ? m_Main->DataSlot() : nullptr;
    return slot ? slot->ResultText() : QString();
}

void TdmStatusAndDebug::ShowText(const char *_Name, TMessageType _Type)
{
    const QString name = QString::fromLatin1(_Name);
    emit MessageRequested(_Type, Localizer().TextOr(name, name));
}

// Returns false when the query was not queued; the result then arrives through GetStatusDone.
bool TdmStatusAndDebug::GetStatus()
{
    const QString sender = QStringLiteral("GetStatus (dmMain)");
    Log(ltDebug, sender, QStringLiteral("Get.."));
    TDataSlot *slot = m_Main ? m_Main->DataSlot() : nullptr;
    TJob job;
    job.JobType = jtGetStatus;
    job.Todo = QStringLiteral("REM:STS1?");
    job.ForcedCallback = true;
    job.ProgressbarText = Localizer().TextOr(QStringLiteral("ReadStatusInformations"), QString());
    job.CallbackProcedure = Call(&TdmStatusAndDebug::GetStatusDone);
    // The page is cleared only once the engine has taken the query: a busy engine leaves it
    // as it was, and the user is told.
    if (!slot || !slot->CreateJob(job)) {
        Log(ltWarning, sender, QStringLiteral("The request engine is busy; the status is not read"));
        ShowText("EngineBusy", mtWarning);
        return false;
    }
    // Values are cleared only after the job is accepted, so a refused query keeps the old values
    // on screen.
    InitModuleStatus();
    InitModuleStatus2();
    return true;
}

void TdmStatusAndDebug::GetStatusDone()
{
    GetStatusSucces(ResultText());
}

void TdmStatusAndDebug::GetStatusSucces(const QString &_ResultText)
{
    const QString sender = QStringLiteral("GetStatusSucces (dmMain)");
    // For a text like "STS<1><2>", removing '>' gives "STS<1<2"; splitting gives STS, 1, 2, and
    // dropping the first leaves 1 and 2. An empty pair "<>" keeps its empty value in place, so
    // positions still match ReplyKeys.
    QStringList values = QString(_ResultText).remove(QLatin1Char('>')).split(QLatin1Char('<'));
    values.removeFirst(); // the reply head
    // Capped at the key count, so values past the 29th are ignored.
    const qsizetype count = std::min(values.size(), ReplyKeys().size());

    // The flat record: all or nothing.
    if (count < RequiredReplyValues) {
        Log(ltError, sender,
            QStringLiteral("The status reply holds %1 values, at least %2 are needed; the status record "
                           "stays empty")
                .arg(count)
                .arg(RequiredReplyValues));
    } else {
        try {
            // The record is replaced, not edited: if any value is refused, Cancel drops the
            // appended record and the table stays empty.
            m_ModuleStatus->EmptyTable();
            m_ModuleStatus->Append();
            for (qsizetype i = 0; i < count; ++i) {
                QString value = values.at(i);
                // Upper-cased because the flat record's fields are named FWV and TPV.
                const QString key = ReplyKeys().at(i).toUpper();
                // Only the flat record gets "0" for an empty GUTM; the display list receives the
                // raw empty value.
                if (key == QLatin1String("GUTM") && value.isEmpty())
                    value = QStringLiteral("0");
                AssignStatus(m_ModuleStatus->FieldByName(key), value);
            }
            m_ModuleStatus->Post();
        } catch (const std::exception &e) {
            m_ModuleStatus->Cancel();
            Log(ltError, sender, QString::fromUtf8(e.what()));
        }
    }

    // The display list: whatever came.
    const TMemData::TDisableControls quiet(*m_ModuleStatus2);
    // Each value is written on its own row, so the current row is restored afterwards.
    const quint64 current = m_ModuleStatus2->RecId();
    // Each key is tried separately, so one bad value is logged and the rest are still shown.
    for (qsizetype i = 0; i < count; ++i) {
        try {
            SetModuleStatusValue(ReplyKeys().at(i), values.at(i));
        } catch (const std::exception &e) {
            Log(ltError, sender,
                QStringLiteral("Key = ") + ReplyKeys().at(i) + QStringLiteral(" value = ") + values.at(i)
                    + QStringLiteral(", ") + QString::fromUtf8(e.what()));
        }
    }
    m_ModuleStatus2->GotoRecId(current);
    // Emitted once after both tables are updated, so the actions see ARM, ADE and the outputs
    // together.
    emit ActionsRefreshRequested();
}

void TdmStatusAndDebug::SetModuleStatusValue(const QString &_Key, const QString &_Value)
{
    // FindRow gives a 0-based row, or -1 for a key not listed in this mode, e.g. WAPN, which is
    // then ignored.
    const int row = m_ModuleStatus2->FindRow({ ItemKey }, { _Key });
    if (row < 0)
        return;
    const quint64 current = m_ModuleStatus2->RecId();
    m_ModuleStatus2->SetRecNo(row + 1);
    m_ModuleStatus2->Edit();
    m_ModuleStatus2->FieldByName(ItemValue).SetAsString(_Value);
    m_ModuleStatus2->Post();
    // The previous row is restored only when its RecId was nonzero.
    if (current != 0)
        m_ModuleStatus2->GotoRecId(current);
}

void TdmStatusAndDebug::ReceiveModuleStatusInformation(const QString &_Tag, const QString &_Information)
{
    const QString sender = QStringLiteral("ReceiveModuleStatusInformation (dmMain)");
    try {
        // Notifications are dropped unless ADMIN_PASSWORD_LEVEL is above 0.
        if (!m_Main || m_Main->Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).AsInteger() <= 0)
            return;
        // "x{PWR=12000}" splits into "x{PWR" and "12000}", giving key PWR and value 12000 with the
        // last character chopped off. A text with a second '=' has three parts and is dropped.
        const QStringList parts = _Information.split(QLatin1Char('='));
        if (parts.size() != 2 || !parts.at(0).contains(QLatin1Char('{')))
            return;
        const QString key = parts.at(0).mid(parts.at(0).indexOf(QLatin1Char('{')) + 1);
        const QString value = parts.at(1).chopped(1);
        // Keys without a flat-record field, such as GTYP, still reach the display list below.
        if (TMemField *field = m_ModuleStatus->FindField(key)) {
            // Edit needs a record, so an empty table first gets a blank posted one.
            if (m_ModuleStatus->IsEmpty()) {
                m_ModuleStatus->Append();
                m_ModuleStatus->Post();
            }
            m_ModuleStatus->Edit();
            try {
                AssignStatus(*field, value);
                m_ModuleStatus->Post();
            } catch (...) {
                m_ModuleStatus->Cancel();
                throw;
            }
        }
        SetModuleStatusValue(key, value);
    } catch (const std::exception &e) {
        Log(ltWarning, sender,
            QString::fromUtf8(e.what()) + QStringLiteral(" Tag: ") + _Tag + QStringLiteral(" Information: ")
                + _Information);
    }
}

// Besides the text, some keys have effects. REL1, REL2, ARM and WSCP emit ActionsRefreshRequested;
// TID emits TidChanged; SIMID writes the module properties; PRN and WSCP can set search-ready
// settings. A non-integer server state or a bad DTS throws, and ValueChanged then shows "?".
QString TdmStatusAndDebug::DisplayText(const QString &_Key, const QString &_Value)
{
    const auto text = [this](const QString &_Name) { return Localizer().Text(_Name); };
    const bool empty = _Value.isEmpty();
    // Inputs read "1" as Default and any other nonempty value as Active, the opposite of the
    // outputs below; Mark follows the same sense.
    if (_Key.startsWith(QLatin1String("IN")) && _Key.size() == 3)
        return empty
            ? QString()
            : text(_Value == QLatin1String("1") ? QStringLiteral("Default") : QStringLiteral("Active"));
    if (_Key == QLatin1String("REL1") || _Key == QLatin1String("REL2")) {
        emit ActionsRefreshRequested();
        return empty
            ? QString()
            : text(_Value == QLatin1String("0") ? QStringLiteral("Default") : QStringLiteral("Active"));
    }
    if (_Key == QLatin1String("RFP") || _Key == QLatin1String("WRS")) {
        if (empty)
            return QString();
        // The RSSI level picks the text key, e.g. "4" gives RssiValue4. For RFP only, power users
        // and production see MRSSI appended in parentheses.
        QString result = text(QStringLiteral("RssiValue") + _Value);
        const QString mrssi = m_ModuleStatus->FieldByName(QStringLiteral("MRSSI")).AsString();
        const bool expert = m_Main
            && (m_Main->Setting(QStringLiteral("POWER_USER")).AsBoolean()
                || m_Main->Setting(QStringLiteral("PRODUCTION")).AsBoolean());
        if (_Key == QLatin1String("RFP") && !mrssi.isEmpty() && expert)
            result += QStringLiteral(" (") + mrssi + QLatin1Char(')');
        return result;
    }
    if (_Key == QLatin1String("IUTM") || _Key == QLatin1String("SUTM") || _Key == QLatin1String("GUTM"))
        return empty ? QString() : _Value + QLatin1Char(' ') + text(QStringLiteral("Second"));
    if (_Key == QLatin1String("GTRA"))
        return empty ? QString() : _Value + QStringLiteral(" B");
    // Spaces become underscores to form the text key, e.g. "A B" looks up "A_B" and falls back to
    // the raw value.
    if (_Key == QLatin1String("TPv"))
        return empty ? QString() : Localizer().TextOr(QString(_Value).replace(u' ', u'_'), _Value);
    // Hyphens are removed from the value before it is appended to StatusItemAct to form the text
    // key.
    if (_Key == QLatin1String("ACT"))
        return empty
            ? QString()
            : Localizer().TextOr(QStringLiteral("StatusItemAct") + QString(_Value).remove(u'-'), _Value);
    if (_Key == QLatin1String("ARM")) {
        emit ActionsRefreshRequested();
        return empty
            ? QString()
            : text(_Value == QLatin1String("0") ? QStringLiteral("Disarmed") : QStringLiteral("Armed"));
    }
    // -1 and 0 share ServerState0; 1 to 4 get their own text; any other integer shows empty; a
    // non-integer throws.
    if (_Key.size() == 3 && _Key.startsWith(u'S') && _Key.endsWith(u'S') && _Key.at(1).isDigit()) {
        if (empty)
            return QString();
        int state = 0;
        if (!IsInteger(_Value, &state))
            throw EMemDataError(QStringLiteral("'%1' is not a valid integer value").arg(_Value));
        if (state == -1 || state == 0)
            return text(QStringLiteral("ServerState0"));
        return state >= 1 && state <= 4 ? text(QStringLiteral("ServerState%1").arg(state)) : QString();
    }
    // Millivolts shown as volts with two decimals, e.g. "12500" gives 12.50 V with the locale's
    // decimal sign; a non-integer shows empty instead of "?".
    if (_Key == QLatin1String("PWR")) {
        int millivolts = 0;
        if (!IsInteger(_Value, &millivolts))
            return QString();
        return QLocale().toString(millivolts / 1000.0, 'f', 2) + QStringLiteral(" V");
    }
    // Emitted on every write to TID, even an empty one.
    if (_Key == QLatin1String("TID")) {
        emit TidChanged(_Value);
        return _Value;
    }
    if (_Key == QLatin1String("SCNT"))
        return empty ? QString() : _Value + QLatin1Char(' ') + text(QStringLiteral("Piece"));
    // The SIM id is also copied to SYS:ID.SIM1. Edit and Post are added only when the properties
    // are browsing, so an edit already open is left to whoever opened it.
    if (_Key == QLatin1String("SIMID")) {
        if (m_Main) {
            TMemData &properties = m_Main->mdModuleProperties();
            if (TMemField *sim = properties.FindField(QStringLiteral("SYS:ID.SIM1"))) {
                const bool browsing = properties.State() == TMemData::dsBrowse;
                if (browsing)
                    properties.Edit();
                sim->SetAsString(_Value);
                if (browsing)
                    properties.Post();
            }
        }
        return _Value;
    }
    if (_Key == QLatin1String("TAST")) {
        if (_Value == QLatin1String("0"))
            return text(QStringLiteral("Disconnected"));
        if (_Value == QLatin1String("1"))
            return text(QStringLiteral("Connected"));
        if (_Value == QLatin1String("2"))
            return text(QStringLiteral("Disabled"));
        // Any other value, including empty, keeps the text the row already shows.
        return m_ModuleStatus2->FieldByName(ItemValueText).AsString();
    }
    if (_Key == QLatin1String("PRN")) {
        // The search restarts the modem, so it is over when the module has a network again
        // after it had none: a report of the network it had before (one still on its way at
        // the start of the search) says nothing about the search.
        const bool searching = m_Main && m_Main->Setting(QStringLiteral("ON_GSM_OP_SEARCH")).AsBoolean();
        // Trace, with the search on: "A" leaves the flag false, then "" sets it, then "B" sets
        // ON_GSM_OP_SEARCH_READY and clears it. Turning the search off clears the flag. The
        // searching branch implies m_Main is set.
        if (!searching) {
            m_NetworkLostInSearch = false;
        } else if (empty) {
            m_NetworkLostInSearch = true;
        } else if (m_NetworkLostInSearch) {
            m_NetworkLostInSearch = false;
            m_Main->Setting(QStringLiteral("ON_GSM_OP_SEARCH_READY")).SetAsBoolean(true);
        }
        return _Value;
    }
    if (_Key == QLatin1String("WSCP")) {
        emit ActionsRefreshRequested();
        // A WSCP of 0 during an access-point search marks that search ready; other values, or no
        // search, change nothing.
        if (m_Main && _Value == QLatin1String("0")
            && m_Main->Setting(QStringLiteral("ON_AP_SEARCH")).AsBoolean())
            m_Main->Setting(QStringLiteral("ON_AP_SEARCH_READY")).SetAsBoolean(true);
        return text(_Value == QLatin1String("1") ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
    if (_Key == QLatin1String("DTS")) {
        if (empty)
            return QString();
        // Only this exact format is accepted; anything else throws and the row shows "?".
        const QDateTime time = QDateTime::fromString(_Value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!time.isValid())
            throw EMemDataError(QStringLiteral("'%1' is not a valid date and time").arg(_Value));
        return QLocale().toString(time, QLocale::ShortFormat);
    }
    // Other keys show their raw value.
    return _Value;
}

// The key comes from the current row, so this is only right while the list stands on the row whose
// value changed.
void TdmStatusAndDebug::ValueChanged(TMemField &_Field)
{
    const QString key = m_ModuleStatus2->FieldByName(ItemKey).AsString();
    const QString value = _Field.AsString();
    QString shown;
    try {
        shown = DisplayText(key, value);
    } catch (const std::exception &e) {
        const QString sender = QStringLiteral("mdModuleStatus2ITEM_VALUEChange (dmMain)");
        Log(ltError, sender, QString::fromUtf8(e.what()));
        Log(ltError, sender, QStringLiteral("Key: ") + key + QStringLiteral(" Value: ") + value);
        shown = QStringLiteral("?");
    }
    m_ModuleStatus2->FieldByName(ItemValueText).SetAsString(shown);
}

// Called when MRSSI changes; does nothing before the list is open or when RFP is not listed.
void TdmStatusAndDebug::RecomputeRfp()
{
    if (!m_ModuleStatus2->Active())
        return;
    const int row = m_ModuleStatus2->FindRow({ ItemKey }, { QStringLiteral("RFP") });
    if (row < 0)
        return;
    const quint64 current = m_ModuleStatus2->RecId();
    m_ModuleStatus2->SetRecNo(row + 1);
    m_ModuleStatus2->Edit();
    // ValueChanged is called directly instead of rewriting ITEM.VALUE, so the raw value stays
    // untouched while its text is rebuilt with the new MRSSI.
    ValueChanged(m_ModuleStatus2->FieldByName(ItemValue));
    m_ModuleStatus2->Post();
    m_ModuleStatus2->GotoRecId(current);
}

// Classifies a value for display: each key has its own normal, different and wrong values, and
// anything unmatched, including unknown keys, is mkPlain.
TdmStatusAndDebug::TMark TdmStatusAndDebug::Mark(const QString &_Key, const QString &_Value)
{
    const auto in = [&_Value](std::initializer_list<const char *> _Values) {
        for (const char *value : _Values) {
            if (_Value == QLatin1String(value))
                return true;
        }
        return false;
    };
    if (_Key == QLatin1String("PWR")) {
        int millivolts = 0;
        if (!IsInteger(_Value, &millivolts))
            return mkPlain;
        // 9000 to 24000 inclusive is normal, e.g. 12000; 8999 is wrong; non-numeric text stays
        // plain.
        return millivolts >= 9000 && millivolts <= 24000 ? mkNormal : mkWrong;
    }
    if (_Key == QLatin1String("TAST"))
        return in({ "1" }) ? mkNormal : in({ "2" }) ? mkDifferent : in({ "0" }) ? mkWrong : mkPlain;
    if (_Key == QLatin1String("ARM"))
        return in({ "0" }) ? mkNormal : in({ "1" }) ? mkWrong : mkPlain;
    // Only "OK" is normal and "Wait for SIM" wrong; any other nonempty state counts as different.
    if (_Key == QLatin1String("GST"))
        return in({ "OK" })          ? mkNormal
            : in({ "Wait for SIM" }) ? mkWrong
            : _Value.isEmpty()       ? mkPlain
                                     : mkDifferent;
    // Levels 3 to 5 are normal, 2 different, 0 and 1 wrong; any other value is plain.
    if (_Key == QLatin1String("RFP"))
        return in({ "3", "4", "5" }) ? mkNormal
            : in({ "2" })            ? mkDifferent
            : in({ "0", "1" })       ? mkWrong
                                     : mkPlain;
    if (_Key.startsWith(QLatin1String("IN")) && _Key.size() == 3)
        return in({ "1" }) ? mkNormal : in({ "0" }) ? mkDifferent : mkPlain;
    if (_Key == QLatin1String("REL1") || _Key == QLatin1String("REL2"))
        return in({ "0" }) ? mkNormal : in({ "1" }) ? mkDifferent : mkPlain;
    // A server state of 2 is normal, 1 different, 3 and 4 wrong; -1 and 0 stay plain.
    if (_Key.size() == 3 && _Key.startsWith(u'S') && _Key.endsWith(u'S') && _Key.at(1).isDigit())
        return in({ "2" }) ? mkNormal : in({ "1" }) ? mkDifferent : in({ "3", "4" }) ? mkWrong : mkPlain;
    return mkPlain;
}

// --- Arming and outputs

bool TdmStatusAndDebug::ArmingAllowed() const
{
    // Arming is offered only once an ARM value has arrived and ADE equals 1.
    return !m_ModuleStatus->FieldByName(QStringLiteral("ARM")).IsNull()
        && m_ModuleStatus->FieldByName(QStringLiteral("ADE")).AsInteger() == 1;
}

// Output 1 reads REL1; any other number reads REL2.
bool TdmStatusAndDebug::OutputKnown(int _Output) const
{
    return !m_ModuleStatus->FieldByName(_Output == 1 ? QStringLiteral("REL1") : QStringLiteral("REL2"))
                .IsNull();
}

void TdmStatusAndDebug::ArmOrDisarm()
{
    // A nonzero ARM disarms and 0 arms.
    if (m_ModuleStatus->FieldByName(QStringLiteral("ARM")).AsInteger() != 0)
        Disarm();
    else
        Arm();
}

void TdmStatusAndDebug::Arm(const TCommandOutcome &_Outcome)
{
    StartArming(true, _Outcome);
}

void TdmStatusAndDebug::Disarm(const TCommandOutcome &_Outcome)
{
    StartArming(false, _Outcome);
}

void TdmStatusAndDebug::StartArming(bool _Arm, const TCommandOutcome &_Outcome)
{
    // Without a main module nothing is sent and the caller learns of the failure at once.
    if (!m_Main) {
        if (_Outcome)
            _Outcome(false);
        return;
    }
    m_Main->StepOperationStatusCallback();
    TJob job;
    job.JobType = _Arm ? jtArm : jtDisarm;
    job.Todo = QLatin1String(_Arm ? ModuleCommands::Arm : ModuleCommands::Disarm);
    job.ProgressbarText
        = Localizer().TextOr(_Arm ? QStringLiteral("Arming") : QStringLiteral("Disarming"), QString());
    // ThenOutcome pairs each callback with _Outcome and the flag it is given: true on the success
    // path, false on the failure path.
    job.CallbackProcedure = ThenOutcome(Call(&TdmStatusAndDebug::ArmSucces), _Outcome, true);
    job.CallbackProcedureCaseOfFailure = ThenOutcome(Call(&TdmStatusAndDebug::ArmFailed), _Outcome, false);
    m_Main->StartJob(job);
}

void TdmStatusAndDebug::ArmSucces()
{
    // A result text of "ARM" counts as armed; any other text counts as disarmed. ArmFailed reads
    // it the same way.
    const bool armed = ResultText() == QLatin1String("ARM");
    ShowText(armed ? "ArmingSuccess" : "DisarmingSuccess", mtInformation);
    // Over USB the module's own notification brings the new state.
    if (Mode() != cmUSB) {
        // The flat ARM write also triggers its change handler and so the actions refresh. The
        // display row is written after the catch, so it is updated even when the flat write
        // failed.
        try {
            m_ModuleStatus->Edit();
            m_ModuleStatus->FieldByName(QStringLiteral("ARM")).SetAsInteger(armed ? 1 : 0);
            m_ModuleStatus->Post();
        } catch (const std::exception &e) {
            m_ModuleStatus->Cancel();
            Log(ltError, Sender(QStringLiteral("ArmSucces")), QString::fromUtf8(e.what()));
        }
        SetModuleStatusValue(QStringLiteral("ARM"), armed ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

void TdmStatusAndDebug::ArmFailed()
{
    ShowText(ResultText() == QLatin1String("ARM") ? "ArmingFailed" : "DisarmingFailed", mtError);
}

void TdmStatusAndDebug::ToggleOutput(int _Output)
{
    // Output 1 is REL1; any other number is REL2. A 0 activates and any other value deactivates.
    const QString field = _Output == 1 ? QStringLiteral("REL1") : QStringLiteral("REL2");
    SetOutputState(_Output, m_ModuleStatus->FieldByName(field).AsInteger() == 0);
}

void TdmStatusAndDebug::SetOutputState(int _Output, bool _Activate, const TCommandOutcome &_Outcome)
{
    if (!m_Main) {
        if (_Outcome)
            _Outcome(false);
        return;
    }
    m_Main->StepOperationStatusCallback();
    const QString key = _Output == 1 ? QStringLiteral("REL1") : QStringLiteral("REL2");
    TJob job;
    job.JobType = jtWrite;
    job.SilentMode = true;
    // E.g. output 2 with _Activate gives "IO:REL2=1"; the job is silent, so its own progress is
    // not shown.
    job.Todo
        = QStringLiteral("IO:") + key + QLatin1Char('=') + (_Activate ? QLatin1Char('1') : QLatin1Char('0'));
    // Starts as a no-op, so on USB a success only runs _Outcome.
    TJobCallback shown = [] {};
    if (Mode() == cmUSB) {
        // The module's notification brings the new state; a refusal is still told.
        m_PendingOutput = _Output == 1 ? 1 : 2;
    } else {
        // The state asked for, not the inverse of the one shown: the two differ when the
        // output was switched elsewhere meanwhile.
        QPointer<TdmStatusAndDebug> self(this);
        shown = [self, key, _Activate] {
            if (self)
                self->ShowOutput(key, _Activate);
        };
    }
    job.CallbackProcedure = ThenOutcome(shown, _Outcome, true);
    job.CallbackProcedureCaseOfFailure
        = ThenOutcome(Call(&TdmStatusAndDebug::OutputRefused), _Outcome, false);
    m_Main->StartJob(job);
}

void TdmStatusAndDebug::OutputRefused()
{
    Log(ltError, Sender(QStringLiteral("SetOutputState")),
        QStringLiteral("The module refused the output switch"));
    ShowText("OutputSwitchFailed", mtError);
}

void TdmStatusAndDebug::ShowOutput(const QString &_Key, bool _On)
{
    // Writes the flat record and then the display row. Unlike ArmSucces, there is no catch here,
    // so a failure propagates to the job callback.
    m_ModuleStatus->Edit();
    m_ModuleStatus->FieldByName(_Key).SetAsInteger(_On ? 1 : 0);
    m_ModuleStatus->Post();
    SetModuleStatusValue(_Key, _On ? QStringLiteral("1") : QStringLiteral("0"));
}
