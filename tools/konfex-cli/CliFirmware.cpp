// konfex-cli's flash commands: "firmware FILE" (the whole file checked before the module is
// touched, then uploaded with progress) and "voice SLOT FILE" / "voice SLOT --delete".
#include "Cli/CliSession.h"
#include "CliApp.h"
#include "Common/Localizer.h"
#include "Connection/Checksum.h"
#include "Connection/ConnectionManager.h"
#include "Connection/DataSlot.h"
#include "Firmware/FirmwareFile.h"

#include <QFileInfo>
#include <QTextStream>

// Requires exactly two arguments: a slot number from 1 upwards, then --delete or a file name. The
// file is stored as an absolute path and must be an existing regular file. No upper limit on the
// slot is checked here.
bool TCliApp::ParseVoice(const QStringList &_Arguments, TVoiceRequest &_Request, QString &_Message)
{
    bool ok = false;
    _Request.Slot = _Arguments.value(0).toInt(&ok);
    if (_Arguments.size() != 2 || !ok || _Request.Slot < 1) {
        _Message = QStringLiteral("voice needs a slot number from 1 and a file or --delete");
        return false;
    }
    _Request.Delete = _Arguments.at(1) == QLatin1String("--delete");
    if (!_Request.Delete) {
        _Request.FileName = QFileInfo(_Arguments.at(1)).absoluteFilePath();
        if (!QFileInfo(_Request.FileName).isFile()) {
            _Message = QStringLiteral("cannot read %1: %2")
                           .arg(_Arguments.at(1), Tr(QStringLiteral("the file does not exist")));
            return false;
        }
    }
    return true;
}

// Loads with an empty module type, so only the file itself is checked; whether it suits the
// connected module is judged again in Firmware.
bool TCliApp::CheckFirmwareFile(const QString &_FileName, QString &_Message)
{
    const TFirmwareFile file = TFirmwareFile::Load(_FileName, QString(), false);
    if (file.Ok())
        return true;
    _Message = QStringLiteral("%1 refused: %2").arg(_FileName, file.Reason());
    return false;
}

// Reloads the file with the connected module's type, so a file that passed CheckFirmwareFile can
// still be refused here. The image is then uploaded as a jtFirmwareUpload job through the session.
int TCliApp::Firmware(TCliSession &_Session, const QString &_FileName)
{
    QString message;
    if (!_Session.CanWrite(message))
        return Fail(ecPassword, message);
    const QString moduleType = _Session.Manager().ConnectedModuleType();
    const TFirmwareFile file = TFirmwareFile::Load(_FileName, moduleType, false);
    if (!file.Ok())
        return Fail(ecOperation, QStringLiteral("%1 refused: %2").arg(_FileName, file.Reason()));

    TJob job;
    job.JobType = jtFirmwareUpload;
    job.Todo = file.Image();
    job.ProgressbarText = TLocalizer::Instance().TextOr(QStringLiteral("FirmwareUpload"), QString());
    QString result;
    const bool ok = _Session.RunJob(job, result, message);
    EndProgress();
    // Success needs both the job to finish and the data slot's result to equal
    // FirmwareUploadSucceeded; either one alone counts as a failure.
    if (!ok || result != QLatin1String(TDataSlot::FirmwareUploadSucceeded))
        return Fail(ecOperation,
            QStringLiteral("the firmware upload failed")
                + (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
    // Prints the image size and its CRC16 as hex.
    m_Out << Tr(QStringLiteral("firmware uploaded: %1 bytes, checksum %2"))
                 .arg(file.Size())
                 .arg(StringCRC16(file.Image(), scmAsHex))
          << "\n";
    return ecOk;
}

int TCliApp::Voice(TCliSession &_Session, const TVoiceRequest &_Request)
{
    QString message;
    if (!_Session.CanWrite(message))
        return Fail(ecPassword, message);
    TJob job;
    job.JobType = _Request.Delete ? jtDeleteVoice : jtVoiceUpload;
    job.Todo = _Request.FileName;
    job.Filter = QString::number(_Request.Slot);
    job.ProgressbarText = TLocalizer::Instance().TextOr(QStringLiteral("VoiceUpload"), QString());
    QString result;
    const bool ok = _Session.RunJob(job, result, message);
    EndProgress();
    if (!ok)
        return Fail(ecOperation,
            (_Request.Delete ? QStringLiteral("deleting the voice failed")
                             : QStringLiteral("the voice upload failed"))
                + (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
    m_Out << Tr(_Request.Delete ? QStringLiteral("voice deleted: slot %1")
                                : QStringLiteral("voice uploaded: slot %1"))
                 .arg(_Request.Slot)
          << "\n";
    return ecOk;
}
