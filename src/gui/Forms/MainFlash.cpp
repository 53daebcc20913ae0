// TfrmMain's flash commands: the firmware upload (the file checked whole by the core before
// anything is queued, the forced disconnect after the upload), the voice upload and delete,
// and the modem update (an offer of the data file, or the modem update dialog).
#include "FirmwareDlgs.h"
#include "Main.h"
#include "MessageDlg.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/EventModels.h"
#include "DataModules/FotaDM.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/StatusAndDebugDM.h"
#include "DataModules/VoiceCaptionsDM.h"
#include "Firmware/FirmwareFile.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// Converts a UTF-8 literal to a QString for the keys and names in this file.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

QString Text(const char *_Constant)
{
    return TLocalizer::Instance().TextOr(S(_Constant), S(_Constant));
}

// A function-local static queue of firmware file names, shared by every TfrmMain in the process;
// SetNextFirmwareFileName fills it and each upload takes one name from the front.
QStringList &NextFirmwareFileNames()
{
    static QStringList names;
    return names;
}

// Holds the modem update data file name. It is read only when the first modem update creates
// m_Fota, so a later SetModemFotaFileName does not reach an m_Fota that already exists.
QString &ModemFotaFile()
{
    static QString file;
    return file;
}

} // namespace

void TfrmMain::SetNextFirmwareFileName(const QString &_FileName)
{
    // Appends, so queued names are used first in, first out.
    NextFirmwareFileNames().append(_FileName);
}

void TfrmMain::SetModemFotaFileName(const QString &_FileName)
{
    // Replaces any name set earlier.
    ModemFotaFile() = _FileName;
}

void TfrmMain::CreateFlashActions()
{
    actFirmwareUpload = CreateAction("actFirmwareUpload", "actFirmwareUpload", S("system-software-update"),
        [this] { actFirmwareUploadExecute(); });
    actVoiceUpload = CreateAction(
        "actVoiceUpload", "actVoiceUpload", S("audio-x-generic"), [this] { actVoiceUploadExecute(); });
    actDeleteVoice = CreateAction(
        "actDeleteVoice", "actDeleteVoice", S("edit-clear"), [this] { actDeleteVoiceExecute(); });
    actFotaMagic = CreateAction(
        "actFotaMagic", "actFotaMagic", S("modem-symbolic"), [this] { actFotaMagicExecute(); });
}

void TfrmMain::SetFlashActionsVisibilities()
{
    const TPage *page = ActivePage();
    const QString name = page ? page->ActionName() : QString();
    const bool admin = m_HasAdminPrivileges;
    // Firmware upload shows only while connected, on the connection page, and when the
    // CAN_UPDATE_FIRMWARE setting is true; admin privilege is asked only for enabling it.
    actFirmwareUpload->setVisible(m_Connected && name == S("actConnectionParameters")
        && m_Main.Setting(S("CAN_UPDATE_FIRMWARE")).AsBoolean());
    actVoiceUpload->setVisible(m_Connected && admin && name == S("actVoiceCaptions"));
    actDeleteVoice->setVisible(m_Connected && admin && name == S("actVoiceCaptions"));
    // The modem update shows on the module status page with no privilege check; enabling it needs
    // admin.
    actFotaMagic->setVisible(m_Connected && name == S("actModuleStatus"));
}

void TfrmMain::SetFlashActionsEnableds()
{
    const bool d = m_Disabled;
    const bool a = m_HasAdminPrivileges;
    const auto enable = [this](QAction *_Action, bool _Enabled) {
        _Action->setEnabled(_Enabled && !m_TakenActions.contains(_Action));
    };
    enable(actFirmwareUpload, !d && a);
    enable(actVoiceUpload, !d && a);
    // Deleting also needs at least one row in the voice captions dataset.
    enable(actDeleteVoice, !d && a && !m_Models.dmVoiceCaptions().mdVoiceCaptions().IsEmpty());
    enable(actFotaMagic, !d && a);
}

void TfrmMain::actFirmwareUploadExecute()
{
    if (!Prologue(actFirmwareUpload))
        return;
    const QString sender = S("actFirmwareUploadExecute (Main)");
    QString fileName;
    // A queued name skips the file dialog: with two names queued, the first two uploads open no
    // dialog and the third one does.
    if (!NextFirmwareFileNames().isEmpty()) {
        fileName = NextFirmwareFileNames().takeFirst();
    } else {
        QFileDialog dialog(this, Text("Firmware"), m_Main.Setting(S("WORK_DIRECTORY")).AsString());
        dialog.setObjectName(S("dlgSelectFirmwareFile"));
        dialog.setOptions(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilters({ Text("Firmware") + S(" (*.tf3)"), Text("AllFiles") + S(" (*)") });
        // Only an existing file can be picked; the .tf3 filter is offered first and the all-files
        // filter second.
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted)
            fileName = dialog.selectedFiles().value(0);
    }
    // A cancelled dialog, or a name that is not a regular file, ends the command with no message.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    // The working directory is stored with a trailing separator before the file is checked, so
    // even a refused file moves it.
    m_Main.Setting(S("WORK_DIRECTORY")).SetAsString(QFileInfo(fileName).absolutePath() + QDir::separator());

    // Every check runs before the first byte goes out; any refusal tells the user.
    const TFirmwareFile file
        = TFirmwareFile::Load(fileName, m_Connection ? m_Connection->ConnectedModuleType() : QString(),
            m_Main.Setting(S("PRODUCTION")).AsBoolean());
    // The core's reason and the file's hardware line go only to the log; the user sees one fixed
    // message.
    if (!file.Ok()) {
        Log(ltInfo, sender, S("Invalid firmware .. (") + file.HardwareLine() + S(") ") + file.Reason());
        TfrmMessageDlg::Instance().ShowInformation(this, Text(TFirmwareFile::MessageConstant()));
        return;
    }
    Log(ltInfo, sender, S("New firmware upload.. (") + fileName + u')');
    // If the window closes before the upload finishes, the QPointer is null and nothing is
    // disconnected.
    const QPointer<TfrmMain> self(this);
    m_Main.FirmwareUpload(file.Image(), [self] {
        if (self)
            self->ForceDisconnect();
    });
}

void TfrmMain::actVoiceUploadExecute()
{
    if (!Prologue(actVoiceUpload))
        return;
    TdmVoiceCaptions &voices = m_Models.dmVoiceCaptions();
    // The dialog is created once and kept; each run hands it the current dataset, working
    // directory and voice index.
    if (!m_VoiceParametersDlg)
        m_VoiceParametersDlg = new TfrmVoiceParametersDlg(this);
    m_VoiceParametersDlg->SetVoiceCaptions(&voices.mdVoiceCaptions());
    m_VoiceParametersDlg->SetWorkDirectory(m_Main.Setting(S("WORK_DIRECTORY")).AsString());
    // The voice index is the NAME field of the current row read as an integer, so a non-numeric
    // name gives 0.
    m_VoiceParametersDlg->SetVoiceIndex(voices.mdVoiceCaptions().FieldByName(S("NAME")).AsString().toInt());
    const int result = m_VoiceParametersDlg->ShowModal(this);
    // A directory the user browsed to is kept even when the dialog is cancelled.
    if (m_VoiceParametersDlg->WorkDirectory() != m_Main.Setting(S("WORK_DIRECTORY")).AsString())
        m_Main.Setting(S("WORK_DIRECTORY")).SetAsString(m_VoiceParametersDlg->WorkDirectory());
    if (result == mrOk)
        voices.VoiceUpload(m_VoiceParametersDlg->VoiceIndex(), m_VoiceParametersDlg->FileName());
}

void TfrmMain::actDeleteVoiceExecute()
{
    if (!Prologue(actDeleteVoice))
        return;
    TdmVoiceCaptions &voices = m_Models.dmVoiceCaptions();
    const QString caption = voices.mdVoiceCaptions().FieldByName(S("CAPTION")).AsString();
    // The caption replaces every %s in the question.
    if (TfrmMessageDlg::Instance().ShowQuestion(this, Text("DeleteVoiceQuestion").replace(S("%s"), caption))
        == mrYes)
        voices.DeleteVoice();
}

void TfrmMain::actFotaMagicExecute()
{
    if (!Prologue(actFotaMagic))
        return;
    // The modem version chooses the path: a version containing A7682 gets the modem update dialog,
    // any other the data-file offer.
    const QString version = m_Main.Property(S("FOTA:CFG.VER")).AsString();
    if (version.contains(S("A7682"))) {
        if (!m_FotaMagicDlg)
            m_FotaMagicDlg = new TfrmFotaMagicDlg(m_Main, this);
        // The module's firmware version and network address as its status last reported them.
        const auto status = [this](const char *_Key) {
            return m_Context.Status ? m_Context.Status->mdModuleStatus().FieldByName(S(_Key)).AsString() : QString();
        };
        // The dialog decides from the firmware version, and from whether a network address was
        // reported, whether it can show; if it cannot, the command simply ends.
        if (m_FotaMagicDlg->CanShow(status("FWV"), !status("GIPA").isEmpty()))
            m_FotaMagicDlg->ShowModal(this);
        return;
    }
    // TdmFota is made on first use and kept, so the data file is loaded once.
    if (!m_Fota) {
        m_Fota = std::make_unique<TdmFota>();
        m_Fota->InitModemFota(ModemFotaFile());
    }
    // With no update for this version the user gets information, not an error.
    if (!m_Fota->HasModemFotaUpdate(version)) {
        TfrmMessageDlg::Instance().ShowInformation(this, Text("NoModemHasFotaUpdate"));
        return;
    }
    const QString question = Text("ModemHasFotaUpdate").replace(S("%s"), m_Fota->OfferComment());
    if (TfrmMessageDlg::Instance().ShowQuestion(this, question) != mrYes)
        return;
    // The outcome decides: the module restarts after a good update, a refusal is reported and
    // the link stays up.
    const QPointer<TfrmMain> self(this);
    m_Fota->SendModemFotaUpdate(m_Main, [self](bool _Succeeded) {
        // If the window is gone, the outcome is dropped.
        if (!self)
            return;
        if (_Succeeded) {
            self->ForceDisconnect();
        } else {
            TfrmMessageDlg::Instance().ShowError(self, Text("ModemFotaFailed"));
        }
    });
}
