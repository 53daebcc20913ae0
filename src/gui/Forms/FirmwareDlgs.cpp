/*
 * Holds two dialogs. The voice-file dialog picks a voice slot from a captions table and an
 * existing audio file, and keeps the chosen slot across shows. The modem-update dialog reads the
 * modem key from the module when shown, then sends update commands built from that key and a
 * download address. Each module request is a numbered step with a single-shot timer: callbacks
 * hold a QPointer and the step number, and act only if the dialog still exists and the number is
 * unchanged. A timeout or a cancel raises the number and cancels the data slot's job, so a late
 * reply is dropped.
 */
#include "FirmwareDlgs.h"

#include "MessageDlg.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/DataSlot.h"
#include "Connection/ModuleCommands.h"
#include "DataModules/FotaDM.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// UTF-8 is used because some literals, such as the "…" browse text, are not ASCII.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

QString Text(const char *_Constant)
{
    return TLocalizer::Instance().TextOr(S(_Constant), S(_Constant));
}

// Returns the widget so it can be created and named in one expression.
template <class TWidget> TWidget *Named(TWidget *_Widget, const char *_Name)
{
    _Widget->setObjectName(S(_Name));
    return _Widget;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Voice file

TfrmVoiceParametersDlg::TfrmVoiceParametersDlg(QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
{
    setObjectName(S("frmVoiceParametersDlg"));
    QWidget *data = DataGroup();
    m_lblSlot = new QLabel(data);
    m_cbSlot = Named(new QComboBox(data), "cbVoiceIndex");
    m_cbSlot->setMinimumWidth(220);
    m_lblFile = new QLabel(data);
    m_edFile = Named(new QLineEdit(data), "edFileName");
    m_edFile->setMinimumWidth(320);
    m_actBrowse = Named(new QAction(this), "actBrowse");
    auto *browse = Named(new QToolButton(data), "btnBrowse");
    browse->setDefaultAction(m_actBrowse);
    connect(m_actBrowse, &QAction::triggered, this, &TfrmVoiceParametersDlg::Browse);
    auto *file = new QWidget(data);
    auto *fileLayout = new QHBoxLayout(file);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->addWidget(m_edFile, 1);
    fileLayout->addWidget(browse);
    m_lblNote1 = Named(new QLabel(data), "lblVoiceNote1");
    m_lblNote2 = Named(new QLabel(data), "lblVoiceNote2");
    for (QLabel *note : { m_lblNote1, m_lblNote2 })
        note->setWordWrap(true);

    auto *form = new QFormLayout();
    form->addRow(m_lblSlot, m_cbSlot);
    form->addRow(m_lblFile, file);
    auto *layout = new QVBoxLayout(data);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addWidget(m_lblNote1);
    layout->addWidget(m_lblNote2);
    // The buddies let each label's mnemonic move focus to its editor.
    m_lblSlot->setBuddy(m_cbSlot);
    m_lblFile->setBuddy(m_edFile);

    m_actOk = Named(new QAction(this), "actOk");
    QPushButton *ok = AddButton(m_actOk);
    ok->setDefault(true);
    connect(m_actOk, &QAction::triggered, this, &TfrmVoiceParametersDlg::OnOk);
    TfrmVoiceParametersDlg::Localize();
}

TfrmVoiceParametersDlg::~TfrmVoiceParametersDlg() = default;

void TfrmVoiceParametersDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Text("VoiceParametersDlgCaption"));
    m_lblSlot->setText(Text("VoiceParametersDlgSlot"));
    m_lblFile->setText(Text("VoiceParametersDlgFile"));
    m_lblNote1->setText(Text("VoiceParametersDlgNote1"));
    m_lblNote2->setText(Text("VoiceParametersDlgNote2"));
    m_actBrowse->setText(S("…"));
    m_actOk->setText(Text("Ok"));
    actClose()->setText(Text("Cancel"));
}

int TfrmVoiceParametersDlg::VoiceIndex() const
{
    // With no items, for example when no captions table is set, the last remembered index is
    // returned instead of the combo's.
    return m_cbSlot->count() > 0 ? m_cbSlot->currentData().toInt() : m_VoiceIndex;
}

void TfrmVoiceParametersDlg::SetVoiceIndex(int _VoiceIndex)
{
    m_VoiceIndex = _VoiceIndex;
    // The index is remembered even when no item matches, so it can be applied after the next
    // refill.
    const int row = m_cbSlot->findData(_VoiceIndex);
    if (row >= 0)
        m_cbSlot->setCurrentIndex(row);
}

QString TfrmVoiceParametersDlg::FileName() const
{
    // Surrounding blanks are dropped, so a path typed with spaces still checks as a file in OnOk.
    return m_edFile->text().trimmed();
}

void TfrmVoiceParametersDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    // The slots are rebuilt on each show. A row with NAME "3" and CAPTION "x" becomes "3 - x" with
    // data 3, and a non-numeric NAME gives slot 0.
    m_cbSlot->clear();
    if (m_VoiceCaptions) {
        for (int row = 0; row < m_VoiceCaptions->RecordCount(); ++row) {
            const int slot = m_VoiceCaptions->RowText(row, S("NAME")).toInt();
            m_cbSlot->addItem(
                QStringLiteral("%1 - %2").arg(slot).arg(m_VoiceCaptions->RowText(row, S("CAPTION"))), slot);
        }
    }
    // clear() dropped the selection, so the remembered slot is selected again.
    SetVoiceIndex(m_VoiceIndex);
    m_edFile->clear();
}

void TfrmVoiceParametersDlg::DoAfterShow()
{
    TfrmBaseDlg::DoAfterShow();
    m_edFile->setFocus();
}

void TfrmVoiceParametersDlg::Browse()
{
    // Opens in the folder of the last chosen file. An empty m_WorkDirectory lets QFileDialog
    // choose the folder.
    QFileDialog dialog(this, Text("VoiceParametersDlgFile"), m_WorkDirectory);
    dialog.setObjectName(S("dlgSelectVoiceFile"));
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({ Text("AudioFiles") + S(" (*.mp3 *.wav)"), Text("AllFiles") + S(" (*)") });
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    // The folder is stored with a trailing slash and is used as the start folder next time.
    m_WorkDirectory = QFileInfo(fileName).absolutePath() + u'/';
    m_edFile->setText(fileName);
}

void TfrmVoiceParametersDlg::OnOk()
{
    // An empty or missing path fails QFileInfo::isFile, so the dialog stays open with the file
    // editor focused.
    if (!QFileInfo(FileName()).isFile()) {
        TfrmMessageDlg::Instance().ShowWarning(this, Text("VoiceFileRequired"));
        m_edFile->setFocus();
        return;
    }
    // The slot is stored before closing so VoiceIndex still returns it, and so does the next show.
    m_VoiceIndex = VoiceIndex();
    m_CancelOnClose = false;
    done(mrOk);
}

// ---------------------------------------------------------------------------------------------
// Modem update

TfrmFotaMagicDlg::TfrmFotaMagicDlg(TdmMain &_Main, QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_Main(_Main)
{
    setObjectName(S("frmFotaMagicDlg"));
    QWidget *data = DataGroup();
    m_lblVersion = new QLabel(data);
    m_edVersion = Named(new QLineEdit(data), "edFirmwareVersion");
    m_edVersion->setReadOnly(true);
    m_lblUrl = new QLabel(data);
    m_edUrl = Named(new QLineEdit(data), "edFileUrl");
    m_edUrl->setMinimumWidth(360);
    auto *form = new QFormLayout(data);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(m_lblVersion, m_edVersion);
    form->addRow(m_lblUrl, m_edUrl);
    m_lblUrl->setBuddy(m_edUrl);

    m_actNext = Named(new QAction(this), "actNext");
    QPushButton *next = AddButton(m_actNext);
    next->setDefault(true);
    connect(m_actNext, &QAction::triggered, this, &TfrmFotaMagicDlg::OnNext);
    // The timer fires once per step, after StepTimeOutMs, unless EndStep stops it first.
    m_StepTimer = new QTimer(this);
    m_StepTimer->setSingleShot(true);
    m_StepTimer->setInterval(StepTimeOutMs);
    connect(m_StepTimer, &QTimer::timeout, this, &TfrmFotaMagicDlg::StepTimedOut);
    TfrmFotaMagicDlg::Localize();
}

TfrmFotaMagicDlg::~TfrmFotaMagicDlg() = default;

void TfrmFotaMagicDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Text("FotaMagicDlgCaption"));
    m_lblVersion->setText(Text("FotaMagicDlgVersion"));
    m_lblUrl->setText(Text("FotaMagicDlgUrl"));
    m_actNext->setText(Text("Next"));
    actClose()->setText(Text("Cancel"));
}

void TfrmFotaMagicDlg::Inform(TMessageType _Type, const char *_Constant)
{
    // CanShow runs before the dialog is visible, so its messages are parented to the dialog's
    // parent.
    TfrmMessageDlg::Instance().ShowMessage(_Type, isVisible() ? this : parentWidget(), Text(_Constant));
}

bool TfrmFotaMagicDlg::CanShow(const QString &_ModuleFirmware, bool _Online)
{
    m_FirmwareVersion.clear();
    // An unknown, empty module version skips the version check. A known one lower than
    // MinimumModuleFirmware rules the dialog out before the online check runs.
    if (!_ModuleFirmware.isEmpty()
        && TdmFota::CompareVersions(_ModuleFirmware, S(MinimumModuleFirmware)) < 0) {
        Inform(mtInformation, "OldFirmwareInfo");
        return false;
    }
    if (!_Online) {
        Inform(mtInformation, "NoInternetInfo");
        return false;
    }
    return true;
}

void TfrmFotaMagicDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    m_FirmwareVersion.clear();
    m_edVersion->clear();
    m_edUrl->clear();
    // Next stays disabled until KeyRead has a key.
    m_actNext->setEnabled(false);
    // The key is read while the dialog shows; "Tovább" waits for it.
    StartStep(stReading);
    TJob job;
    job.JobType = jtRead;
    job.Todo = QLatin1String(ModuleCommands::ModemVersionRead);
    job.SilentMode = true;
    // The callbacks may run after the dialog is destroyed or after the step was abandoned, so they
    // check both the pointer and the step number.
    const QPointer<TfrmFotaMagicDlg> self(this);
    const int step = m_StepNumber;
    TdmMain *main = &m_Main;
    job.CallbackProcedure = [self, step, main] {
        // The reply is taken from the data slot when the callback runs; with no data slot it is
        // empty.
        const QString reply = main->DataSlot() ? main->DataSlot()->ResultText() : QString();
        if (self && self->m_StepNumber == step)
            self->KeyRead(true, reply);
    };
    job.CallbackProcedureCaseOfFailure = [self, step] {
        if (self && self->m_StepNumber == step)
            self->KeyRead(false, QString());
    };
    // A job that does not start counts as a failed read, unless the step has already moved on.
    if (!m_Main.StartJob(job) && m_StepNumber == step)
        KeyRead(false, QString());
}

void TfrmFotaMagicDlg::StartStep(TStep _Step)
{
    // Raising the step number invalidates the callbacks of any earlier step, and restarting the
    // timer limits this step to StepTimeOutMs.
    m_Step = _Step;
    ++m_StepNumber;
    m_StepTimer->start();
}

void TfrmFotaMagicDlg::EndStep()
{
    m_Step = stIdle;
    m_StepTimer->stop();
}

void TfrmFotaMagicDlg::KeyRead(bool _Ok, const QString &_Reply)
{
    EndStep();
    Log(ltDebug, Sender(S("KeyRead")), S("resulttext = ") + _Reply);
    // A failed read, or a reply from which ModemKey gives no key, counts as an unsupported modem:
    // the dialog closes as cancelled.
    m_FirmwareVersion = _Ok ? TdmFota::ModemKey(_Reply) : QString();
    Log(ltDebug, Sender(S("KeyRead")), S("fw version = ") + m_FirmwareVersion);
    if (m_FirmwareVersion.isEmpty()) {
        Inform(mtInformation, "NotSupportedModemTypeInfo");
        done(mrCancel);
        return;
    }
    // Shows the three characters starting at index 4 of the key; for a key of 8 characters these
    // are characters 4, 5 and 6.
    m_edVersion->setText(m_FirmwareVersion.mid(4, 3));
    m_actNext->setEnabled(true);
    m_edUrl->setFocus();
}

void TfrmFotaMagicDlg::OnNext()
{
    // Ignored while Busy() is true or before a key is read.
    if (Busy() || m_FirmwareVersion.isEmpty())
        return;
    const QString address = m_edUrl->text().trimmed();
    if (!TdmFota::IsDownloadAddress(address)) {
        Inform(mtWarning, "InvalidDownloadAddress");
        m_edUrl->setFocus();
        return;
    }
    // Next stays disabled while the commands are sent. UpdateSent and StepTimedOut enable it again
    // after a failure.
    m_actNext->setEnabled(false);
    StartStep(stSending);
    TJob job;
    job.JobType = jtRunCustomCommand;
    // The commands are built from both the modem key and the address checked above.
    job.Todo = TdmFota::UpdateCommands(m_FirmwareVersion, address);
    job.SilentMode = true;
    const QPointer<TfrmFotaMagicDlg> self(this);
    const int step = m_StepNumber;
    job.CallbackProcedure = [self, step] {
        if (self && self->m_StepNumber == step)
            self->UpdateSent(true);
    };
    job.CallbackProcedureCaseOfFailure = [self, step] {
        if (self && self->m_StepNumber == step)
            self->UpdateSent(false);
    };
    if (!m_Main.StartJob(job) && m_StepNumber == step)
        UpdateSent(false);
}

void TfrmFotaMagicDlg::UpdateSent(bool _Ok)
{
    EndStep();
    if (!_Ok) {
        Log(ltError, Sender(S("UpdateSent")), S("The module refused the update"));
        Inform(mtError, "ModemFotaFailed");
        // After a failure the dialog stays open, so the user can retry, for example with another
        // address.
        m_actNext->setEnabled(true);
        return;
    }
    Log(ltInfo, Sender(S("UpdateSent")), S("Success"));
    Inform(mtInformation, "ModemFotaStarted");
    m_CancelOnClose = false;
    done(mrOk);
}

void TfrmFotaMagicDlg::StepTimedOut()
{
    // The step is saved first because EndStep resets m_Step to stIdle.
    const TStep step = m_Step;
    ++m_StepNumber; // the late callback is dropped
    EndStep();
    // Cancels the job the data slot is running, so it does not go on after the timeout.
    if (TDataSlot *slot = m_Main.DataSlot())
        slot->SetCancel(true);
    Log(ltError, Sender(S("StepTimedOut")), S("No answer in time"));
    // A timeout while reading ends the dialog the same way an unreadable key does. A timeout while
    // sending leaves it open for another try.
    Inform(mtError, step == stReading ? "NotSupportedModemTypeInfo" : "ModemFotaFailed");
    if (step == stReading)
        done(mrCancel);
    else
        m_actNext->setEnabled(true);
}

void TfrmFotaMagicDlg::reject()
{
    // "Mégse" stops the step under way: its job is cancelled, its callback dropped.
    if (Busy()) {
        ++m_StepNumber;
        EndStep();
        if (TDataSlot *slot = m_Main.DataSlot())
            slot->SetCancel(true);
    }
    // The base dialog closes once any running step has been abandoned.
    TfrmBaseDlg::reject();
}
