#include "VoiceCaptionsDM.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DBHelper.h"
#include "MainDM.h"
#include "MemData.h"
#include "SelectRows.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

const QString c_Name = QStringLiteral("NAME");
const QString c_Caption = QStringLiteral("CAPTION");
const QString c_St = QStringLiteral("ST");
const QString c_Table = QStringLiteral("VFLIST");

// What a caption cannot hold: the brackets and "=" of the module's notation, and what the
// caption editor refuses.
const QString c_Refused = QStringLiteral("~<>=|&$%\",^?'");

QString DefaultCaption(const QString &_SlotName)
{
    return QStringLiteral("Audio ") + _SlotName;
}

} // namespace

TdmVoiceCaptions::TdmVoiceCaptions(QObject *_Parent, TLocalizer *_Localizer)
    : TdmBase(QStringLiteral("dmVoiceCaptions"), _Parent, _Localizer)
    , m_VoiceCaptions(&CreateMemData(QStringLiteral("mdVoiceCaptions")))
{
    m_VoiceCaptions->AddField(c_Name, ftString, 5, 1);
    m_VoiceCaptions->AddField(RecordFields::Status, ftInteger);
    m_VoiceCaptions->AddField(c_Caption, ftString, CaptionSize, 1);
    m_VoiceCaptions->AddField(c_St, ftString, 1, 1);
    m_VoiceCaptions->AddCalculatedField(
        QStringLiteral("INDEX"), ftString,
        [](const TMemRecord &_Record) {
            const QString name = _Record.Text(c_Name);
            return QVariant(name.isEmpty() ? QString() : name.rightJustified(2, QLatin1Char('0')));
        },
        2);
    m_VoiceCaptions->SetOnNewRecord([](TMemData &_Table) { TDBHelper::InitFieldsOnNewRecord(_Table); });
    m_VoiceCaptions->FilterDeletedRecords();
    Init();
}

TdmVoiceCaptions::~TdmVoiceCaptions() = default;

void TdmVoiceCaptions::AttachMain(TdmMain *_Main)
{
    if (m_Main)
        disconnect(m_Main, nullptr, this, nullptr);
    m_Main = _Main;
    if (!m_Main)
        return;
    connect(m_Main, &TdmMain::ModelInitialized, this, [this] { Init(); });
    connect(
        m_Main, &TdmMain::TablesWritten, this, [this] { TDBHelper::ResetOperationStatus(*m_VoiceCaptions); });
}

void TdmVoiceCaptions::Init()
{
    m_VoiceCaptions->Close();
    m_VoiceCaptions->Open();
    m_VoiceCaptions->FilterDeletedRecords();
    m_Names.Clear();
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
        m_VoiceCaptions->FieldByName(RecordFields::Status).SetAsInteger(ssNew);
        m_VoiceCaptions->Post();
    }
}

void TdmVoiceCaptions::ReadVoiceCaptions()
{
    StartTableRead(m_Main, QStringLiteral("ReadVoiceCaptions"), c_Table,
        QStringLiteral("VoiceCaptionsShemas"), [this] { RefreshVoiceCaptions(); });
}

void TdmVoiceCaptions::RefreshVoiceCaptions()
{
    FillFromDataSlot(m_Main, [this](const QString &_ResultText) { Fill(_ResultText); });
}

int TdmVoiceCaptions::Fill(const QString &_ResultText)
{
    const QString sender = Sender(QStringLiteral("RefreshVoiceCaptions"));
    m_VoiceCaptions->Close();
    m_VoiceCaptions->Open();
    m_VoiceCaptions->FilterDeletedRecords();
    m_Names.Clear();
    int loaded = 0;
    QSet<QString> names;
    {
        const TMemData::TDisableControls quiet(*m_VoiceCaptions);
        for (const QString &line : SelectRows::Lines(_ResultText)) {
            Log(ltDebug, sender, line);
            const std::optional<QStringList> pieces = SelectRows::Pieces(line);
            QString why;
            QString name;
            if (!pieces) {
                why = QStringLiteral("broken brackets");
            } else if (pieces->size() < 4) {
                why = QStringLiteral("fields missing");
            } else {
                const QString number = pieces->at(1).trimmed();
                bool ok = true;
                const int slot = number.isEmpty() ? m_VoiceCaptions->RecordCount() + 1 : number.toInt(&ok);
                if (!ok || slot < 1)
                    why = QStringLiteral("slot number ") + number;
                else if (names.contains(QString::number(slot)))
                    why = QStringLiteral("slot %1 repeated").arg(slot);
                name = QString::number(slot);
            }
            if (!why.isEmpty()) {
                Log(ltError, sender, QStringLiteral("Row skipped, ") + why + QStringLiteral(": ") + line);
                continue;
            }
            names.insert(name);
            m_VoiceCaptions->Append();
            m_VoiceCaptions->FieldByName(c_Name).SetAsString(name);
            m_VoiceCaptions->FieldByName(c_Caption).SetAsString(pieces->at(2));
            m_VoiceCaptions->FieldByName(c_St).SetAsString(pieces->at(3));
            m_VoiceCaptions->FieldByName(RecordFields::Status).SetAsInteger(ssNone);
            m_VoiceCaptions->Post();
            ++loaded;
        }
        CompleteSlots();
    }
    m_VoiceCaptions->First();
    return loaded;
}

void TdmVoiceCaptions::WriteVoiceCaptions()
{
    if (!m_Main) {
        Log(ltError, Sender(QStringLiteral("WriteVoiceCaptions")), QStringLiteral("No configuration model"));
        return;
    }
    m_Main->WriteMemdata(c_Table, c_Name, QStringLiteral("WriteVoiceCaptions"), *m_VoiceCaptions,
        m_Main->Callback(&TdmMain::StepOperationStatusCallback),
        m_Main->Callback(&TdmMain::ResetOperationStatusCallback), wmAll);
}

void TdmVoiceCaptions::LoadFromFile(const QString &_FileName)
{
    m_VoiceCaptions->CheckBrowseMode();
    TDBHelper::LoadMemdataFromFile(*m_VoiceCaptions, _FileName);
    m_Names.Clear();
    CompleteSlots();
    m_VoiceCaptions->First();
}

bool TdmVoiceCaptions::ModifyVoiceCaption()
{
    m_VoiceCaptions->CheckBrowseMode();
    if (m_VoiceCaptions->IsEmpty())
        return false;
    m_Names.Init(*m_VoiceCaptions, c_Caption);
    m_VoiceCaptions->Edit();
    return true;
}

void TdmVoiceCaptions::PostVoiceCaptions(TRecordStatus _RecordStatus)
{
    const TMemData::TState state = m_VoiceCaptions->State();
    if (state != TMemData::dsEdit && state != TMemData::dsInsert)
        return;
    TMemField &status = m_VoiceCaptions->FieldByName(RecordFields::Status);
    if (status.AsInteger() != ssNew)
        status.SetAsInteger(_RecordStatus);
    m_VoiceCaptions->Post();
}

void TdmVoiceCaptions::CancelVoiceCaption()
{
    m_VoiceCaptions->Cancel();
}

TValidationResult TdmVoiceCaptions::ValidateVoiceCaption() const
{
    const QString caption = m_VoiceCaptions->FieldByName(c_Caption).AsString();
    if (caption.isEmpty())
        return TValidationResult::Failed(QStringLiteral("NameIsRequired"), mtWarning, c_Caption);
    if (!m_Names.IsUnique(caption, m_VoiceCaptions->RecId()))
        return TValidationResult::Failed(QStringLiteral("NameIsNotUnique"), mtWarning, c_Caption);
    return TValidationResult::Passed();
}

void TdmVoiceCaptions::DeleteVoice()
{
    const QString sender = Sender(QStringLiteral("DeleteVoice"));
    m_VoiceCaptions->CheckBrowseMode();
    if (!m_Main || m_VoiceCaptions->IsEmpty()) {
        Log(ltError, sender, QStringLiteral("No configuration model or no slot"));
        return;
    }
    m_PendingSlot = m_VoiceCaptions->FieldByName(c_Name).AsString();
    m_Main->StepOperationStatusCallback();
    TJob job;
    job.JobType = jtDeleteVoice;
    job.Filter = m_PendingSlot;
    job.SilentMode = true;
    // The outcome chooses the callback: a failed erase must not rename the slot.
    QPointer<TdmVoiceCaptions> self(this);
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
    const quint64 current = m_VoiceCaptions->RecId();
    m_VoiceCaptions->CheckBrowseMode();
    if (m_VoiceCaptions->Locate(c_Name, m_PendingSlot)) {
        m_VoiceCaptions->Edit();
        TMemField &status = m_VoiceCaptions->FieldByName(RecordFields::Status);
        // The new caption reaches the module with the next write.
        if (status.AsInteger() == ssNone)
            status.SetAsInteger(ssModified);
        m_VoiceCaptions->FieldByName(c_Caption).SetAsString(DefaultCaption(m_PendingSlot));
        m_VoiceCaptions->FieldByName(c_St).SetAsString(QStringLiteral("0"));
        m_VoiceCaptions->Post();
        m_VoiceCaptions->GotoRecId(current);
    }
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
    if (!m_VoiceCaptions->Locate(c_Name, m_PendingSlot)) {
        Log(ltError, Sender(QStringLiteral("VoiceUploadSucces")), QStringLiteral("No slot ") + m_PendingSlot);
        return;
    }
    m_VoiceCaptions->Edit();
    TMemField &status = m_VoiceCaptions->FieldByName(RecordFields::Status);
    if (status.AsInteger() == ssNone)
        status.SetAsInteger(ssModified);
    m_VoiceCaptions->FieldByName(c_Caption).SetAsString(
        CaptionFromFileName(m_PendingFileName, m_PendingSlot));
    m_VoiceCaptions->FieldByName(c_St).SetAsString(QStringLiteral("1"));
    m_VoiceCaptions->Post();
    m_VoiceCaptions->GotoRecId(current);
}

QString TdmVoiceCaptions::CaptionFromFileName(const QString &_FileName, const QString &_SlotName) const
{
    // Folder and extension go, whichever separator the path uses.
    QString base = _FileName.mid(
        std::max(_FileName.lastIndexOf(QLatin1Char('/')), _FileName.lastIndexOf(QLatin1Char('\\'))) + 1);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    QString caption;
    for (const QChar c : std::as_const(base)) {
        if (c.isPrint() && !c_Refused.contains(c))
            caption += c;
    }
    caption = caption.simplified();
    if (caption.isEmpty())
        caption = DefaultCaption(_SlotName);

    QSet<QString> taken;
    for (int row = 0; row < m_VoiceCaptions->RecordCount(); ++row) {
        if (m_VoiceCaptions->RowText(row, c_Name) != _SlotName)
            taken.insert(m_VoiceCaptions->RowText(row, c_Caption));
    }
    QString unique = caption.left(CaptionSize).trimmed();
    for (int k = 2; taken.contains(unique); ++k) {
        const QString suffix = QLatin1Char(' ') + QString::number(k);
        unique = caption.left(CaptionSize - suffix.size()).trimmed() + suffix;
    }
    return unique;
}
