// The request engine's flash transfers: the firmware upload, the voice upload (a sound file
// converted by ffmpeg and written into one voice slot) and the voice delete. Every byte goes
// out as a checked "FLASH:WR=" command; nothing that could harm the module is sent before the
// job's input has been checked.
#include "Common/FlashData.h"
#include "Common/LogType.h"
#include "Connection/Checksum.h"
#include "Connection/DataSlot.h"
#include "Connection/ModuleCommands.h"
#include "Connection/VoiceConverter.h"

using namespace ModuleCommands;
using namespace FlashData;

namespace {

// A firmware image is resent from the start of the 4096-byte block being written.
constexpr qsizetype FirmwareBlockChars = 2 * BlockSize;
// The module needs a moment between two firmware chunks.
constexpr int FirmwareChunkPauseMs = 30;
// A flash command cut by a reconnect is sent again at most this many times.
constexpr int MaxLinkResends = 10;
// The module's voice list. It is both counted, to bound a slot number, and modified, to set a
// slot's caption.
const QString VoiceTable = QStringLiteral("VFLIST");

// The command is the address from Hex8, then '|', the data text, '|' and Hex4 of the CRC16 over
// the data taken as text, all passed through Property. Every chunk therefore carries its own
// checksum.
QString FlashWrite(quint32 _Address, const QString &_Data)
{
    return Property(QLatin1String(FlashWritePrefix) + Hex8(_Address) + QLatin1Char('|') + _Data
        + QLatin1Char('|') + Hex4(StringCRC16(_Data, scmAsText)));
}

// Erases at one address only; callers step the address by BlockSize for each block.
QString FlashErase(quint32 _Address)
{
    return Property(QLatin1String(FlashErasePrefix) + Hex8(_Address));
}

// The slot number of a job's filter; 0 when it is not a plain positive number.
int SlotNumber(const QString &_Filter)
{
    // The filter is trimmed, so " 3 " gives 3, while "-2", "0" or "abc" give 0. Real slots start
    // at 1, so 0 means no valid slot.
    bool ok = false;
    const int slot = _Filter.trimmed().toInt(&ok);
    return ok && slot > 0 ? slot : 0;
}

} // namespace

// Sends one flash command, as a read through RunRead or a write through Run, and retries while
// MayGoOn allows it. The loop makes at most MaxLinkResends + 1 attempts, which is 11. _Reply is
// written only on success.
bool TDataSlot::RunFlash(const TJob &_Job, const QString &_Command, bool _Read, QString *_Reply)
{
    QString reply;
    for (int resend = 0;; ++resend) {
        TRunInfo info;
        const bool ok = _Read ? RunRead(_Job.NoWaitJob, _Command, false, reply, &info)
                              : Run(_Job.NoWaitJob, _Command, true, false, reply, &info);
        // A command that succeeded while m_WaitingRequest is set went through a reconnect, so its
        // answer is not taken as success and the command is tried again.
        if (ok && (_Job.NoWaitJob || !m_WaitingRequest)) {
            if (_Reply != nullptr)
                *_Reply = reply;
            return true;
        }
        const bool again = MayGoOn(_Job, ok, info) && resend < MaxLinkResends;
        Waiting(_Job.NoWaitJob);
        if (!again || Cancelled())
            return false;
        Log(ltDebug, QStringLiteral("RunFlash (DataSlot)"),
            QStringLiteral("Sent again after the reconnect: ") + CommandLogText(_Command).trimmed());
    }
}

// The image is hexadecimal text with two characters per byte. A position c in the text is
// therefore flash address c / 2, and progress counts characters.
void TDataSlot::FirmwareUpload(const TJob &_Job)
{
    const QString sender = QStringLiteral("FirmwareUpload (DataSlot)");
    const QString &image = _Job.Todo;
    const qsizetype length = image.size();
    Log(ltInfo, sender, QStringLiteral("Upload new firmware.."));

    bool succeeded = false;
    QString command;
    // Nothing is sent unless the text is a valid hex image and its byte count fits 32-bit flash
    // addresses.
    if (!IsHexImage(image) || length / 2 > qsizetype(0xFFFFFFFFLL)) {
        command = QStringLiteral("(none: the image is not an even number of hexadecimal digits)");
    } else {
        StartProgress(tmWrite, _Job.ProgressbarText, int(length), 0, true, _Job.SilentMode);
        // 1024 characters (512 bytes) per chunk over USB, otherwise 512 characters.
        const qsizetype chunk = m_Context.ConnectionMode() == cmUSB ? 1024 : 512;
        qsizetype c = 0;
        // The chunk the module refused last and how often in a row.
        qsizetype refusedAt = -1;
        int refusals = 0;
        bool goOn = true;
        while (c < length && goOn && !Cancelled()) {
            const QString data = image.mid(c, chunk);
            command = FlashWrite(quint32(c / 2), data);
            QString reply;
            TRunInfo info;
            const bool ok = Run(_Job.NoWaitJob, command, true, false, reply, &info);
            // The link counts as cut when the run itself waited for a reconnect or the slot is
            // still waiting for one.
            const bool linkCut = info.InWaitingRequest || m_WaitingRequest;
            qsizetype resendFrom = -1;
            if (ok) {
                c += data.size();
                StepProgress(int(c), _Job.SilentMode);
                Pause(FirmwareChunkPauseMs);
                // Once the upload gets past the position refused last, the refusal count starts
                // over.
                if (c > refusedAt) {
                    refusedAt = -1;
                    refusals = 0;
                }
                // The reconnect may have lost what went before: the block written last again.
                if (linkCut)
                    resendFrom = ((c - 1) / FirmwareBlockChars) * FirmwareBlockChars;
            } else {
                // Refusals caused by a reconnect or a cancel do not count toward MaxChunkRefusals.
                if (!linkCut && !Cancelled()) {
                    // Only refusals at the same position add up; a refusal at a new position
                    // starts the count at 1.
                    refusals = c == refusedAt ? refusals + 1 : 1;
                    refusedAt = c;
                    if (refusals >= MaxChunkRefusals) {
                        Log(ltError, sender,
                            QStringLiteral("The chunk at %1 was refused %2 times in a row")
                                .arg(Hex8(quint32(c / 2)))
                                .arg(refusals));
                        goOn = false;
                    }
                }
                // After any failure the upload rewinds to the start of the current block. Example:
                // with 4096-byte blocks (8192 characters), c = 9216 goes back to 8192.
                resendFrom = (c / FirmwareBlockChars) * FirmwareBlockChars;
            }
            // When the upload has been given up (goOn false), no rewind happens and the loop ends.
            if (goOn && resendFrom >= 0 && !Cancelled()) {
                Log(ltInfo, sender, QStringLiteral("Resend %1 -> %2").arg(resendFrom).arg(c));
                c = resendFrom;
            }
            Waiting(_Job.NoWaitJob);
        }

        // The size and the checksum are sent only after the whole image went out. The size is in
        // bytes, and the CRC16 is taken over the image read as hex bytes; both are sent as decimal
        // numbers.
        if (c >= length && goOn && !Cancelled()) {
            Log(ltInfo, sender, QStringLiteral("Send size.."));
            command = Property(QLatin1String(FirmwareSizePrefix) + QString::number(length / 2));
            if (RunFlash(_Job, command) && !Cancelled()) {
                Log(ltInfo, sender, QStringLiteral("Send CRC.."));
                command = Property(
                    QLatin1String(FirmwareChecksumPrefix) + QString::number(StringCRC16(image, scmAsHex)));
                succeeded = RunFlash(_Job, command) && !Cancelled();
            }
        }
    }

    if (succeeded) {
        Log(ltInfo, sender, QStringLiteral("Success."));
        // The module applies the update and restarts; the window shows why it waits.
        StartProgress(tmInitialize2, Text("ApplyFirmwareUpdate"), 0, 0, false, _Job.SilentMode);
    } else {
        Log(ltInfo, sender, QStringLiteral("Failed."));
        // A cancelled upload leaves the progress display and the failure report alone; only a real
        // failure shows them.
        if (!Cancelled()) {
            EndProgress(_Job.SilentMode);
            ReportFailure(_Job, sender,
                QStringLiteral("Failed, command = ") + CommandLogText(command).trimmed(), "WritingFailure");
        }
    }
    EndJob(_Job, succeeded, QLatin1String(succeeded ? FirmwareUploadSucceeded : FirmwareUploadFailed), false);
}

// Works out the flash address of a voice slot. The slot is first checked against the size of the
// module's voice list; then the base address is read from the module.
bool TDataSlot::VoiceSlotAddress(
    const TJob &_Job, const QString &_Sender, int _Slot, quint32 &_Address, QString &_Failure)
{
    // The module's voice list bounds the slot number.
    TJob count = _Job;
    // A copy of the job with the filter cleared is used, so the whole voice list is counted rather
    // than one record.
    count.Table = VoiceTable;
    count.Filter.clear();
    int records = 0;
    int maximum = 0;
    if (!CountRecords(count, _Sender, records, maximum)) {
        _Failure = QStringLiteral("The voice list cannot be read");
        return false;
    }
    // The larger of the record count and the reported maximum bounds the slot number.
    const int slotCount = std::max(records, maximum);
    if (_Slot > slotCount) {
        _Failure = QStringLiteral("Slot %1 is beyond the module's %2 voice slots").arg(_Slot).arg(slotCount);
        return false;
    }

    QString reply;
    if (!RunFlash(_Job, Property(QLatin1String(VoiceBaseRead)), true, &reply)) {
        _Failure = QStringLiteral("The voice base address cannot be read");
        return false;
    }
    bool ok = false;
    const qsizetype equals = reply.indexOf(QLatin1Char('='));
    // The text after the first '=' is parsed as a decimal number. A reply without '=' leaves ok
    // false and fails.
    const quint64 base = equals < 0 ? 0 : reply.mid(equals + 1).trimmed().toULongLong(&ok);
    if (!ok) {
        _Failure = QStringLiteral("No voice base address in: ") + reply;
        return false;
    }
    Log(ltInfo, _Sender, QStringLiteral("Begin address:%1").arg(base));
    // Slots sit back to back from the base address. Example: base 65536 and slot 3 give 65536 + 2
    // * VoiceSlotSize.
    const quint64 address = base + quint64(_Slot - 1) * VoiceSlotSize;
    // The slot's last byte must also be addressable with 32 bits, not only its first.
    if (address + VoiceSlotSize - 1 > 0xFFFFFFFFULL) {
        _Failure = QStringLiteral("Slot %1 at %2 does not fit the flash addresses").arg(_Slot).arg(address);
        return false;
    }
    _Address = quint32(address);
    Log(ltInfo, _Sender, QStringLiteral("Calculated address:%1 #%2").arg(address).arg(_Slot));
    return true;
}

// Erases VoiceSlotBlocks blocks, each BlockSize bytes after the previous one, and stops at the
// first refused erase. A cancel returns false without setting _Failure; callers check Cancelled()
// themselves.
bool TDataSlot::EraseVoiceSlot(const TJob &_Job, quint32 _Address, QString &_Failure)
{
    for (int block = 0; block < VoiceSlotBlocks && !Cancelled(); ++block) {
        const QString command = FlashErase(_Address + quint32(block) * BlockSize);
        if (!RunFlash(_Job, command)) {
            _Failure = QStringLiteral("Erase failed, command = ") + command.trimmed();
            return false;
        }
    }
    return !Cancelled();
}

// Sets the caption of the voice list record whose name is the slot number. It retries through
// MayGoOn in the same way as RunFlash; here a cancel also sets _Failure.
bool TDataSlot::RenameVoiceSlot(const TJob &_Job, int _Slot, const QString &_Caption, QString &_Failure)
{
    const QString command = TableModify(VoiceTable, QStringLiteral("<name=%1>").arg(_Slot),
        QStringLiteral("<caption=") + _Caption + QLatin1Char('>'));
    for (int resend = 0;; ++resend) {
        QString reply;
        TRunInfo info;
        if (Run(_Job.NoWaitJob, command, false, false, reply, &info))
            return true;
        const bool again = MayGoOn(_Job, false, info) && resend < MaxLinkResends;
        Waiting(_Job.NoWaitJob);
        if (!again || Cancelled()) {
            _Failure = QStringLiteral("Caption refused, command = ") + command.trimmed();
            return false;
        }
    }
}

// Runs the steps in order: conversion, address, erase, write, caption. Each step runs only while
// failure is empty and the job is not cancelled, so the first failing step's message is the one
// reported.
void TDataSlot::VoiceUpload(const TJob &_Job)
{
    const QString sender = QStringLiteral("VoiceUpload (DataSlot)");
    Log(ltInfo, sender, QStringLiteral("Start process.."));
    StartProgress(tmInitialize1, Text("Initialize"), 0, 0, true, _Job.SilentMode);

    const int slot = SlotNumber(_Job.Filter);
    QString failure;
    // Set just before the erase, so any later failure, including a failed erase, is reported with
    // the message that says the slot was erased.
    bool erasing = false;
    QString hex;
    quint32 address = 0;
    if (slot == 0) {
        failure = QStringLiteral("No such voice slot: ") + _Job.Filter;
    } else {
        QByteArray wav;
        if (TVoiceConverter::Convert(
                _Job.Todo, [this] { return Cancelled(); }, wav, failure)) {
            const std::optional<QByteArray> sound = RiffData(wav);
            if (!sound)
                failure = QStringLiteral("No sound data chunk in the converted file");
            else if (sound->isEmpty())
                failure = QStringLiteral("The file holds no sound");
            else
                hex = SwappedHex(sound->left(VoiceMaxBytes));
        }
    }
    // The boolean result is not needed here; the outcome is read from failure.
    if (failure.isEmpty() && !Cancelled())
        VoiceSlotAddress(_Job, sender, slot, address, failure);
    if (failure.isEmpty() && !Cancelled()) {
        erasing = true;
        EraseVoiceSlot(_Job, address, failure);
    }
    if (failure.isEmpty() && !Cancelled()) {
        StartProgress(tmWrite, _Job.ProgressbarText, int(hex.size()), 0, true, _Job.SilentMode);
        // 4096 characters per chunk over USB, otherwise 512; the address advances by half the
        // characters written.
        const qsizetype chunk = m_Context.ConnectionMode() == cmUSB ? 4096 : 512;
        for (qsizetype position = 0; position < hex.size() && failure.isEmpty() && !Cancelled();) {
            const QString data = hex.mid(position, chunk);
            const QString command = FlashWrite(address + quint32(position / 2), data);
            if (!RunFlash(_Job, command)) {
                failure = QStringLiteral("Write failed, command = ") + CommandLogText(command).trimmed();
                break;
            }
            position += data.size();
            StepProgress(int(position), _Job.SilentMode);
        }
    }
    if (failure.isEmpty() && !Cancelled()) {
        // With no usable caption from the job, the slot gets the default name "Audio N".
        QString caption = CleanCaption(_Job.Todo);
        if (caption.isEmpty())
            caption = QStringLiteral("Audio %1").arg(slot);
        RenameVoiceSlot(_Job, slot, caption, failure);
    }

    const bool succeeded = failure.isEmpty() && !Cancelled();
    Log(ltInfo, sender, succeeded ? QStringLiteral("Success.") : QStringLiteral("Failed."));
    EndProgress(_Job.SilentMode);
    if (!succeeded)
        ReportFailure(_Job, sender, failure, erasing ? "VoiceUploadFailedSlotErased" : "VoiceUploadFailed");
    EndJob(_Job, succeeded, std::nullopt);
}

// Takes the same path as a voice upload without the conversion and the write: the slot is checked
// and its address read, the slot is erased, and its caption is reset to the default "Audio N".
void TDataSlot::VoiceDelete(const TJob &_Job)
{
    const QString sender = QStringLiteral("VoiceDelete (DataSlot)");
    Log(ltInfo, sender, QStringLiteral("Start process.."));
    StartProgress(tmInitialize1, Text("Initialize"), 0, 0, true, _Job.SilentMode);

    const int slot = SlotNumber(_Job.Filter);
    QString failure;
    quint32 address = 0;
    if (slot == 0)
        failure = QStringLiteral("No such voice slot: ") + _Job.Filter;
    if (failure.isEmpty() && !Cancelled())
        VoiceSlotAddress(_Job, sender, slot, address, failure);
    if (failure.isEmpty() && !Cancelled())
        EraseVoiceSlot(_Job, address, failure);
    if (failure.isEmpty() && !Cancelled())
        RenameVoiceSlot(_Job, slot, QStringLiteral("Audio %1").arg(slot), failure);

    const bool succeeded = failure.isEmpty() && !Cancelled();
    Log(ltInfo, sender, succeeded ? QStringLiteral("Success.") : QStringLiteral("Failed."));
    EndProgress(_Job.SilentMode);
    if (!succeeded)
        ReportFailure(_Job, sender, failure, "DeleteVoiceFailed");
    EndJob(_Job, succeeded, std::nullopt);
}
