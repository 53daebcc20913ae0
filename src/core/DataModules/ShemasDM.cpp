/*
 * Keeps the event schemas as records of a name and SlotCount slots, each slot stored as one text
 * such as "m1,1" and mirrored in an editable channel part, a required part and a calculated
 * caption. Change handlers keep each slot text and its parts in step in both directions. The
 * m_OnSlotChange flag stops one side's writes from bouncing back, and BeforePost composes every
 * slot once more. Reading, writing, appending, cloning, posting and deleting go through the record
 * table base and m_Records, and the validation methods decide what may be added, stored or
 * deleted. Init reopens the table and creates a default schema unless the main module reports a
 * new UID.
 */
#include "ShemasDM.h"

#include "ChannelsDM.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DBHelper.h"
#include "EventTableDM.h"
#include "FlagGuard.h"
#include "MainDM.h"
#include "MemData.h"
#include "TableFile.h"

#include <QSet>

namespace {

const QString c_Name = QStringLiteral("NAME");
const QString c_Table = QStringLiteral("EVSCH");

} // namespace

TdmShemas::TdmShemas(QObject *_Parent, TLocalizer *_Localizer)
    : TdmRecordTable(
        QStringLiteral("dmShemas"), QStringLiteral("mdShemas"), c_Table, c_Name, _Parent, _Localizer)
    , m_Shemas(m_Memdata)
{
    // Name uniqueness checks and lookups in m_Records use NAME.
    m_Records.SetNameField(c_Name);
    m_Shemas->AddField(RecordFields::Status, ftInteger);
    m_Shemas->AddField(c_Name, ftString, 20, 2);
    // Writing a slot text splits it into its channel and required fields.
    for (int n = 1; n <= SlotCount; ++n)
        m_Shemas->AddField(SlotField(n), ftString, 8, 1).SetOnChange([this, n](TMemField &) {
            OnSlotChange(n);
        });
    // Editing either part rebuilds the slot text.
    for (int n = 1; n <= SlotCount; ++n) {
        m_Shemas->AddField(ChannelField(n), ftString, 8).SetOnChange([this, n](TMemField &) {
            OnSlotPartChange(n);
        });
    }
    for (int n = 1; n <= SlotCount; ++n) {
        m_Shemas->AddField(RequiredField(n), ftString, n == SlotCount ? 8 : 5)
            .SetOnChange([this, n](TMemField &) { OnSlotPartChange(n); });
    }
    for (int n = 1; n <= SlotCount; ++n) {
        // Captions are computed from the record's parts and never stored.
        m_Shemas->AddCalculatedField(
            CaptionField(n), ftString,
            [this, n](const TMemRecord &_Record) {
                return QVariant(SlotCaption(_Record.Text(ChannelField(n)), _Record.Text(RequiredField(n))));
            },
            50);
    }
    m_Shemas->SetOnNewRecord([](TMemData &_Table) { TDBHelper::InitFieldsOnNewRecord(_Table); });
    // What the dialog leaves behind is made consistent once more before it is stored.
    m_Shemas->SetBeforePost([this](TMemData &) {
        // Skipped while a slot handler is already running or while the table mutes change
        // handlers, as during LoadFromFile.
        if (m_OnSlotChange || m_Shemas->ChangeHandlersMuted())
            return;
        // The guard keeps ComposeSlot's own writes from re-entering the slot handlers.
        const TFlagGuard guard(m_OnSlotChange);
        for (int n = 1; n <= SlotCount; ++n)
            ComposeSlot(n);
    });
    m_Shemas->FilterDeletedRecords();
}

TdmShemas::~TdmShemas() = default;

QString TdmShemas::SlotField(int _Slot)
{
    // E.g. slot 3 gives "PR3"; the other field names add a suffix to it.
    return QStringLiteral("PR%1").arg(_Slot);
}

QString TdmShemas::ChannelField(int _Slot)
{
    return QStringLiteral("PR%1_CHANNEL").arg(_Slot);
}

QString TdmShemas::RequiredField(int _Slot)
{
    return QStringLiteral("PR%1_REQUIRED").arg(_Slot);
}

QString TdmShemas::CaptionField(int _Slot)
{
    return QStringLiteral("PR%1_CAPTION").arg(_Slot);
}

void TdmShemas::Init()
{
    ReopenTable();
    // Without the main module, or while UID_NEW is empty, a default schema is created after the
    // reload.
    if (!m_Main || m_Main->Setting(QStringLiteral("UID_NEW")).AsString().isEmpty())
        CreateDefaultShema();
}

void TdmShemas::CreateDefaultShema()
{
    m_Shemas->CheckBrowseMode();
    m_Shemas->Append();
    Set(c_Name, QString::fromLatin1(DefaultName));
    // One text per slot, taken by index n - 1; each Set below also fires the split, e.g. "m1,1"
    // gives channel m1 and required 1.
    const char *const texts[] = { "m1,1", "m2,0", "m3,0", "m4,0", "c1,0", "c2,0" };
    for (int n = 1; n <= SlotCount; ++n)
        Set(SlotField(n), QString::fromLatin1(texts[n - 1]));
    m_Shemas->FieldByName(RecordFields::Status).SetAsInteger(ssNone);
    m_Shemas->Post();
    m_Shemas->First();
}

void TdmShemas::ReadShemas()
{
    ReadTable(QStringLiteral("ReadShemas"), QStringLiteral("SelectShemas"));
}

void TdmShemas::RefreshShemas()
{
    RefreshTable();
}

// Slot n's text is taken from piece 1 + n (slot 1 from piece 2) and then split into its parts.
int TdmShemas::Fill(const QString &_ResultText)
{
    // A second read replaces the first (a doubled "DEFAULT" would also count twice towards
    // the limit of ten).
    m_Shemas->EmptyTable();
    Names().Clear();
    TRecordTable::TFill fill;
    fill.Sender = Sender(QStringLiteral("RefreshShemas"));
    fill.FieldCount = 1 + SlotCount;
    fill.KeyNoun = QStringLiteral("name");
    fill.LogLines = true;
    fill.Store = [this](const QStringList &_Pieces, const QString &_Name) {
        Set(c_Name, _Name);
        for (int n = 1; n <= SlotCount; ++n) {
            Set(SlotField(n), _Pieces.at(1 + n));
            SplitSlot(n);
        }
    };
    return m_Records.Fill(_ResultText, fill);
}

void TdmShemas::WriteShemas(TWriteMode _WriteMode)
{
    // Deletion and add-or-modify use different queries.
    WriteTable(QStringLiteral("WriteShemas"),
        _WriteMode == wmDelete ? QStringLiteral("DeleteShemas") : QStringLiteral("AddAndModShemas"),
        _WriteMode);
}

void TdmShemas::LoadFromFile(const QString &_FileName)
{
    m_Shemas->CheckBrowseMode();
    // Handlers stay muted during the load, so the loaded slot texts and parts stay as they are in
    // the file; the name index is cleared afterwards.
    const TMemData::TMuteChanges mute(*m_Shemas);
    TDBHelper::LoadMemdataFromFile(*m_Shemas, _FileName);
    Names().Clear();
}

void TdmShemas::LoadFromData(const QByteArray &_Data)
{
    m_Shemas->CheckBrowseMode();
    const TMemData::TMuteChanges mute(*m_Shemas);
    TTableFile::Read(*m_Shemas, _Data);
    Names().Clear();
}

void TdmShemas::AppendShema()
{
    m_Records.Append();
}

bool TdmShemas::CloneShema()
{
    return m_Records.Clone();
}

bool TdmShemas::ModifyShema()
{
    return m_Records.Modify();
}

void TdmShemas::PostShema(TRecordStatus _RecordStatus)
{
    m_Records.Post(_RecordStatus);
}

void TdmShemas::CancelShema()
{
    m_Records.Cancel();
}

bool TdmShemas::DeleteShema()
{
    // The delete goes ahead only when this callback returns true; a refusal is logged with its
    // constant and the schema's name.
    return m_Records.Delete([this] {
        const TValidationResult allowed = CanDeleteShema();
        if (!allowed.Ok()) {
            Log(ltWarning, Sender(QStringLiteral("DeleteShema")),
                QStringLiteral("Refused (") + allowed.Constant + QStringLiteral("): ") + Get(c_Name));
        }
        return allowed.Ok();
    });
}

bool TdmShemas::IsUsedShema() const
{
    return IsUsedShema(Get(c_Name));
}

bool TdmShemas::IsUsedShema(const QString &_Name) const
{
    // A schema is in use when any attached event table refers to its name.
    for (const TdmEventTable *table : m_EventTables) {
        if (table->IsUsedShema(_Name))
            return true;
    }
    return false;
}

TValidationResult TdmShemas::CanAppendShema() const
{
    // Refuses once the table holds MaxCount records.
    if (m_Shemas->RecordCount() >= MaxCount)
        return TValidationResult::Failed(QStringLiteral("ShemaMaxCount"), mtWarning);
    return TValidationResult::Passed();
}

TValidationResult TdmShemas::CanDeleteShema() const
{
    // The default schema and any schema in use cannot be deleted.
    const QString name = Get(c_Name);
    if (name == QLatin1String(DefaultName))
        return TValidationResult::Failed(QStringLiteral("DefaultShemaCanNotDelete"), mtError);
    if (IsUsedShema(name))
        return TValidationResult::Failed(QStringLiteral("UsedShemaCanNotDelete"), mtError);
    return TValidationResult::Passed();
}

TValidationResult TdmShemas::ValidateShema(const QString &_ClonedName) const
{
    const QString name = Get(c_Name);
    if (name.isEmpty())
        return TValidationResult::Failed(QStringLiteral("NameIsRequired"), mtWarning, c_Name);
    // A clone must change its name; otherwise the name must be unique among the other records,
    // with the current RecId excluded.
    if ((!_ClonedName.isEmpty() && name == _ClonedName)
        || !m_Records.Names().IsUnique(name, m_Shemas->RecId()))
        return TValidationResult::Failed(QStringLiteral("NameIsNotUnique"), mtWarning, c_Name);
    // Empty channels are skipped and a repeated one fails: channels m1, m2, m1 fail at slot 3, and
    // only slots 2 to 4 name a field to focus.
    QSet<QString> seen;
    for (int n = 1; n <= SlotCount; ++n) {
        const QString channel = Get(ChannelField(n));
        if (channel.isEmpty())
            continue;
        if (seen.contains(channel)) {
            return TValidationResult::Failed(QStringLiteral("ServerIsNotUnique"), mtWarning,
                n >= 2 && n <= 4 ? ChannelField(n) : QString());
        }
        seen.insert(channel);
    }
    return TValidationResult::Passed();
}

void TdmShemas::OnSlotChange(int _Slot)
{
    if (m_OnSlotChange)
        return;
    // The flag is held during the split so the part writes don't compose the slot back.
    const TFlagGuard guard(m_OnSlotChange);
    SplitSlot(_Slot);
}

void TdmShemas::OnSlotPartChange(int _Slot)
{
    if (m_OnSlotChange)
        return;
    // The flag is held during composing so the slot write doesn't split the parts again.
    const TFlagGuard guard(m_OnSlotChange);
    ComposeSlot(_Slot);
}

void TdmShemas::SplitSlot(int _Slot)
{
    // "m2,0" gives channel m2 and required 0; text without a comma clears both parts.
    const QString text = Get(SlotField(_Slot));
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    Set(ChannelField(_Slot), comma < 0 ? QString() : text.left(comma));
    Set(RequiredField(_Slot), comma < 0 ? QString() : text.mid(comma + 1));
}

void TdmShemas::ComposeSlot(int _Slot)
{
    const QString channel = Get(ChannelField(_Slot));
    QString required = Get(RequiredField(_Slot));
    // A channel with no required part becomes required "1", e.g. channel c1 gives "c1,1"; no
    // channel clears required and empties the slot text.
    if (!channel.isEmpty() && required.isEmpty())
        required = QStringLiteral("1");
    else if (channel.isEmpty())
        required.clear();
    // Fields are written only when they differ, so unchanged slots fire no change handlers.
    if (required != Get(RequiredField(_Slot)))
        Set(RequiredField(_Slot), required);
    const QString text = channel.isEmpty() ? QString() : channel + QLatin1Char(',') + required;
    if (text != Get(SlotField(_Slot)))
        Set(SlotField(_Slot), text);
}

QString TdmShemas::SlotCaption(const QString &_Channel, const QString &_Required) const
{
    // Caption texts come from the channels module's settings when it is set, otherwise from the
    // localizer with the constant as fallback.
    auto setting = [this](const char *_Setting, const char *_Constant) {
        return m_Channels
            ? m_Channels->CaptionSetting(QString::fromLatin1(_Setting))
            : Localizer().TextOr(QString::fromLatin1(_Constant), QString::fromLatin1(_Constant));
    };
    if (_Channel.isEmpty())
        return QLatin1Char('(') + setting("CAPTION_NONE", "None") + QLatin1Char(')');
    // Unknown channels show their code upper-cased: with no channels module and no translation, m2
    // with required 0 gives "M2 (Reserved)".
    QString name = m_Channels ? m_Channels->ChannelName(_Channel) : QString();
    if (name.isEmpty())
        name = _Channel.toUpper();
    return name + QStringLiteral(" (")
        + (_Required == QLatin1String("1") ? setting("CAPTION_REQUIRED", "Required")
                                           : setting("CAPTION_RESERVED", "Reserved"))
        + QLatin1Char(')');
}

QString TdmShemas::Get(const QString &_Field) const
{
    return m_Shemas->FieldByName(_Field).AsString();
}

void TdmShemas::Set(const QString &_Field, const QString &_Value)
{
    // Writing a field fires its change handler, so Set drives the slot synchronisation.
    m_Shemas->FieldByName(_Field).SetAsString(_Value);
}
