/*
 * Keeps the voice slot table: its fields, a calculated two-digit index, completion to fifteen
 * numbered slots after every reopen, fill or load, and the count of slots someone changed.
 * Reading, filling, writing and caption edits go through the record-table base and m_Records.
 * Deleting or uploading a voice starts a job on the main data module. The job's callbacks find the
 * slot again by the number saved in m_PendingSlot, then rewrite its caption and ST.
 */
#include "VoiceCaptionsDM.h"

#include "Common/FlashData.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DBHelper.h"
#include "MainDM.h"
#include "MemData.h"
#include "TableFile.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

const QString c_Name = QStringLiteral("NAME");
const QString c_Caption = QStringLiteral("CAPTION");
const QString c_St = QStringLiteral("ST");
const QString c_Table = QStringLiteral("VFLIST");

QString DefaultCaption(const QString &_SlotName)
{
    return QStringLiteral("Audio ") + _SlotName;
}

} // namespace

TdmVoiceCaptions::TdmVoiceCaptions(QObject *_Parent, TLocalizer *_Localizer)
    : TdmRecordTable(QStringLiteral("dmVoiceCaptions"), QStringLiteral("mdVoiceCaptions"), c_Table, c_Name,
        _Parent, _Localizer)
    , m_VoiceCaptions(m_Memdata)
{
    // CAPTION is given to m_Records as the name field, so the names it checks for uniqueness are
    // captions, not slot numbers.
    m_Records.SetNameField(c_Caption);
    m_VoiceCaptions->AddField(c_Name, ftString, 5, 1);
    m_VoiceCaptions->AddField(RecordFields::Status, ftInteger);
    m_VoiceCaptions->AddField(c_Caption, ftString, CaptionSize, 1);
    m_VoiceCaptions->AddField(c_St, ftString, 1, 1);
    m_VoiceCaptions->AddCalculatedField(
        QStringLiteral("INDEX"), ftString,
        [](const TMemRecord &_Record) {
            const QString name = _Record.Text(c_Name);
            // Example: NAME "3" gives "03", "12" stays "12", and an empty NAME gives an empty
            // index.
            return QVariant(name.isEmpty() ? QString() : name.rightJustified(2, QLatin1Char('0')));
        },
        2);
    m_VoiceCaptions->SetOnNewRecord([](TMemData &_Table) { TDBHelper::InitFieldsOnNewRecord(_Table); });
    m_VoiceCaptions->FilterDeletedRecords();
    Init();
}

TdmVoiceCaptions::~TdmVoiceCaptions() = default;

void TdmVoiceCaptions::Init()
{
    ReopenTable();
    CompleteSlots();
    m_VoiceCaptions->First();
}

void TdmVoiceCaptions::CompleteSlots(int _Count)
{
    m_VoiceCaptions->CheckBrowseMode();
    QSet<int> used;
    for (int row = 0; row < m_VoiceCaptions->RecordCount(); ++row)
        used.insert(m_VoiceCaptions->RowText(row, c_Name).toInt());
    int next = 1;
    // Example: with slots 1, 2 and 4 and _Count 15, it appends 3 and then 5 to 15, twelve new
    // records. Nothing is appended when the table already holds _Count records or more.
    while (m_VoiceCaptions->RecordCount() < _Count) {
        // The lowest free number: a module with a gap must not get a second slot of a number.
        while (used.contains(next))
            ++next;
        used.insert(next);
        const QString name = QString::number(next);
        m_VoiceCaptions->Append();
        m_VoiceCaptions->FieldByName(c_Name).SetAsString(name);
        m_VoiceCaptions->FieldByName(c_Caption).SetAsString(DefaultCaption(name));
        m_VoiceCaptions->FieldByName(c_St).SetAsString(QStringLiteral("0"));
        // Each appended slot is new, with the default caption and ST "0", which is exactly the
        // case ChangedSlots does not count.
        m_VoiceCaptions->FieldByName(RecordFields::Status).SetAsInteger(ssNew);
        m_VoiceCaptions->Post();
    }
}

int TdmVoiceCaptions::ChangedSlots() const
{
    const QVariantList states = m_VoiceCaptions->AllValues(RecordFields::Status);
    const QVariantList names = m_VoiceCaptions->AllValues(c_Name);
    const QVariantList captions = m_VoiceCaptions->AllValues(c_Caption);
    const QVariantList stored = m_VoiceCaptions->AllValues(c_St);
    int count = 0;
    for (qsizetype row = 0; row < states.size(); ++row) {
        // A null STATUS counts as ssNone.
        const int state = states.at(row).isNull() ? ssNone : states.at(row).toInt();
        if (state == ssNone || state == ssSkip)
            continue;
        // Example: slot 4 still new as "Audio 4" with ST "0" is not counted; once renamed "Door"
        // or given ST "1", it is.
        const bool completed = state == ssNew
            && captions.at(row).toString() == DefaultCaption(names.at(row).toString())
            && stored.at(row).toString() == QStringLiteral("0");
        if (!completed)
            ++count;
    }
    return count;
}

void TdmVoiceCaptions::ReadVoiceCaptions()
{
    ReadTable(QStringLiteral("ReadVoiceCaptions"), QStringLiteral("VoiceCaptionsShemas"));
}

void TdmVoiceCaptions::RefreshVoiceCaptions()
{
    RefreshTable();
}

int TdmVoiceCaptions::Fill(const QString &_ResultText)
{
    ReopenTable();
    TRecordTable::TFill fill;
    fill.Sender = Sender(QStringLiteral("RefreshVoiceCaptions"));
    fill.FieldCount = 3;
    fill.KeyNoun = QStringLiteral("slot");
    fill.LogLines = true;
    // A row without a number takes the next slot.
    fill.Check = [this](const QStringList &_Pieces, QString &_Slot) {
        const QString number = _Pieces.at(1).trimmed();
        bool ok = true;
        const int slot = number.isEmpty() ? m_VoiceCaptions->RecordCount() + 1 : number.toInt(&ok);
        _Slot = QString::number(slot);
        return !ok || slot < 1 ? QStringLiteral("slot number ") + number : QString();
    };
    fill.Store = [this](const QStringList &_Pieces, const QString &_Slot) {
        m_VoiceCaptions->FieldByName(c_Name).SetAsString(_Slot);
        m_VoiceCaptions->FieldByName(c_Caption).SetAsString(_Pieces.at(2));
        m_VoiceCaptions->FieldByName(c_St).SetAsString(_Pieces.at(3));
    };
    // Runs after the rows are read and fills the gaps up to fifteen slots.
    fill.Complete = [this] { CompleteSlots(); };
    return m_Records.Fill(_ResultText, fill);
}

void TdmVoiceCaptions::WriteVoiceCaptions()
{
    WriteTable(QStringLiteral("WriteVoiceCaptions"), QStringLiteral("WriteVoiceCaptions"));
}

void TdmVoiceCaptions::LoadFromFile(const QString &_FileName)
{
    // Posts any pending edit before the load replaces the rows.
    m_VoiceCaptions->CheckBrowseMode();
    TDBHelper::LoadMemdataFromFile(*m_VoiceCaptions, _FileName);
    Names().Clear();
    CompleteSlots();
    m_VoiceCaptions->First();
}

void TdmVoiceCaptions::LoadFromData(const QByteArray &_Data)
{
    m_VoiceCaptions->CheckBrowseMode();
    // When Read throws, it has already emptied the table, and the exception leaves before
    // CompleteSlots runs.
    TTableFile::Read(*m_VoiceCaptions, _Data);
    Names().Clear();
    CompleteSlots();
    m_VoiceCaptions->First();
}

bool TdmVoiceCaptions::ModifyVoiceCaption()
{
    return m_Records.Modify();
}

void TdmVoiceCaptions::PostVoiceCaptions(TRecordStatus _RecordStatus)
{
    m_Records.Post(_RecordStatus);
}

void TdmVoiceCaptions::CancelVoiceCaption()
{
    m_Records.Cancel();
}

TValidationResult TdmVoiceCaptions::ValidateVoiceCaption() const
{
    const QString caption = m_VoiceCaptions->FieldByName(c_Caption).AsString();
    if (caption.isEmpty())
        return TValidationResult::Failed(QStringLiteral("NameIsRequired"), mtWarning, c_Caption);
    // The current record's id is passed so that its own caption does not count as a duplicate.
    if (!m_Records.Names().IsUnique(caption, m_VoiceCaptions->RecId()))
        return TValidationResult::Failed(QStringLiteral("NameIsNotUnique"), mtWarning, c_Caption);
    return TValidationResult::Passed();
}

void TdmVoiceCaptions::DeleteVoice()
{
    const QString sender = Sender(QStringLiteral("DeleteVoice"));
    m_VoiceCaptions->CheckBrowseMode();
    // Without a main data module or a slot there is nothing to erase, so the error is logged and
    // no job starts.
    if (!m_Main || m_VoiceCaptions->IsEmpty()) {
        Log(ltError, sender, QStringLiteral("No configuration model or no slot"));
        return;
    }
    // The callbacks run after the job ends and find the slot by this saved number, not by the
    // cursor.
    m_PendingSlot = m_VoiceCaptions->FieldByName(c_Name).AsString();
    m_Main->StepOperationStatusCallback();
    TJob job;
    job.JobType = jtDeleteVoice;
    job.Filter = m_PendingSlot;
    job.SilentMode = true;
    // The outcome chooses the callback: a failed erase must not rename the slot.
    QPointer<TdmVoiceCaptions> self(this);
    // Through the QPointer, a callback that arrives after this module is destroyed does nothing.
    job.CallbackProcedure = [self] {
        if (self)
            self->DeleteVoiceSucces();
    };
    job.CallbackProcedureCaseOfFailure = [self] {
        if (self)
            self->DeleteVoiceFailed();
    };
    m_Main->StartJob(job);
}

void TdmVoiceCaptions::DeleteVoiceSucces()
{
    // The cursor's record is remembered and restored after the slot is edited, so the user's
    // position stays put.
    const quint64 current = m_VoiceCaptions->RecId();
    m_VoiceCaptions->CheckBrowseMode();
    if (m_VoiceCaptions->Locate(c_Name, m_PendingSlot)) {
        m_VoiceCaptions->Edit();
        // The new caption reaches the module with the next write.
        m_Records.MarkChanged();
        m_VoiceCaptions->FieldByName(c_Caption).SetAsString(DefaultCaption(m_PendingSlot));
        m_VoiceCaptions->FieldByName(c_St).SetAsString(QStringLiteral("0"));
        m_VoiceCaptions->Post();
        m_VoiceCaptions->GotoRecId(current);
    }
    // The message goes out whether or not the slot was found.
    emit MessageRequested(mtInformation, Localizer().TextOr(QStringLiteral("DeleteVoiceSuccess"), QString()));
}

void TdmVoiceCaptions::DeleteVoiceFailed()
{
    Log(ltError, Sender(QStringLiteral("DeleteVoiceFailed")), QStringLiteral("Slot ") + m_PendingSlot);
    emit MessageRequested(mtInformation, Localizer().TextOr(QStringLiteral("DeleteVoiceFailed"), QString()));
}

void TdmVoiceCaptions::VoiceUpload(int _VoiceIndex, const QString &_FileName)
{
    const QString sender = Sender(QStringLiteral("VoiceUpload"));
    if (!m_Main) {
        Log(ltError, sender, QStringLiteral("No configuration model"));
        return;
    }
    // The file name is kept for the caption the success callback builds. Only a success callback
    // is set for this job.
    m_PendingSlot = QString::number(_VoiceIndex);
    m_PendingFileName = _FileName;
    TJob job;
    job.JobType = jtVoiceUpload;
    job.Todo = _FileName;
    job.Filter = m_PendingSlot;
    job.ProgressbarText = Localizer().TextOr(QStringLiteral("VoiceUpload"), QString());
    QPointer<TdmVoiceCaptions> self(this);
    job.CallbackProcedure = [self] {
        if (self)
            self->VoiceUploadSucces();
    };
    m_Main->StartJob(job);
}

void TdmVoiceCaptions::VoiceUploadSucces()
{
    m_VoiceCaptions->CheckBrowseMode();
    const quint64 current = m_VoiceCaptions->RecId();
    // A slot that is no longer there is logged and nothing changes.
    if (!m_VoiceCaptions->Locate(c_Name, m_PendingSlot)) {
        Log(ltError, Sender(QStringLiteral("VoiceUploadSucces")), QStringLiteral("No slot ") + m_PendingSlot);
        return;
    }
    m_VoiceCaptions->Edit();
    m_Records.MarkChanged();
    m_VoiceCaptions->FieldByName(c_Caption).SetAsString(
        CaptionFromFileName(m_PendingFileName, m_PendingSlot));
    // ST "1" marks a stored voice, the opposite of the "0" that a deletion writes.
    m_VoiceCaptions->FieldByName(c_St).SetAsString(QStringLiteral("1"));
    m_VoiceCaptions->Post();
    m_VoiceCaptions->GotoRecId(current);
}

QString TdmVoiceCaptions::CaptionFromFileName(const QString &_FileName, const QString &_SlotName) const
{
    // The same cleaning as the upload's caption command, so module and model agree.
    QString caption = FlashData::CleanCaption(_FileName);
    if (caption.isEmpty())
        caption = DefaultCaption(_SlotName);

    // Only other slots' captions count, so the slot may keep the caption it already has.
    QSet<QString> taken;
    for (int row = 0; row < m_VoiceCaptions->RecordCount(); ++row) {
        if (m_VoiceCaptions->RowText(row, c_Name) != _SlotName)
            taken.insert(m_VoiceCaptions->RowText(row, c_Caption));
    }
    QString unique = caption.left(CaptionSize).trimmed();
    // Example: "Doorbell" taken by slot 2 becomes "Doorbell 2", or "Doorbell 3" if that is taken
    // too. A twenty-character caption is cut to eighteen before " 2" is added, so the result stays
    // within CaptionSize.
    for (int k = 2; taken.contains(unique); ++k) {
        const QString suffix = QLatin1Char(' ') + QString::number(k);
        unique = caption.left(CaptionSize - suffix.size()).trimmed() + suffix;
    }
    return unique;
}
