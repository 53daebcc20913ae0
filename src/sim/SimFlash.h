#pragma once

// The simulated module's flash memory and its flash commands:
//   "FLASH:WR=" + address + "|" + data + "|" + checksum   write (checksum over the data text)
//   "FLASH:FWSIZ=" + size, "FLASH:FWCRC=" + checksum       the new firmware's size and CRC-16
//   "FLASH:RBA?"                                           the voice area's base address
//   "FLASH:BER=" + address                                 erase one 4096-byte block
// Below the voice base lies the firmware staging area: writes there land as they are, and
// the module checks the whole image when the size and checksum arrive; an accepted image
// makes the module restart. From the voice base on, the flash behaves as flash does: erased
// bytes read 0xFF, a write can only clear bits (an unerased slot shows the damage), erases
// take whole aligned blocks.
//
// Faults for tests: refuse the writes at one address (a number of times or always), and a
// slow flash that takes its time for every write. Thread-safe.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class TSimModule;

class TSimFlash
{
public:
    static constexpr quint32 DefaultVoiceBase = 1048576;
    static constexpr int VoiceSlots = 15;
    static constexpr int BlockSize = 4096;
    static constexpr int VoiceSlotSize = 10 * BlockSize;

    // Creates the flash of _Module and registers its commands; the module's handlers hold it,
    // and Of finds it again.
    static std::shared_ptr<TSimFlash> Attach(TSimModule &_Module, quint32 _VoiceBase = DefaultVoiceBase);
    static std::shared_ptr<TSimFlash> Of(const TSimModule &_Module);

    TSimFlash(TSimModule &_Module, quint32 _VoiceBase);

    quint32 VoiceBase() const { return m_VoiceBase; }
    // _Count bytes from _Address (staging area or voice area; outside both: 0xFF).
    QByteArray Bytes(quint32 _Address, int _Count) const;

    struct TStatistics
    {
        int Writes = 0; // accepted
        int ChecksumErrors = 0; // a write whose checksum did not match its data
        int Refused = 0; // every refused flash command
        QList<quint32> Erases; // the accepted erases' addresses, in order
        std::optional<quint64> ReceivedSize;
        std::optional<quint64> ReceivedChecksum;
        int FirmwareAccepted = 0; // images that passed the check: each one a restart
        int FirmwareRejected = 0;
    };
    TStatistics Statistics() const;
    // Forgets the figures (not the flash's content).
    void ClearStatistics();

    // The next _Times writes at _Address are refused; a negative count refuses them always,
    // 0 ends the refusal.
    void RefuseWritesAt(quint32 _Address, int _Times);
    // Every write takes this long (the module's processor waits for the flash).
    void SetWriteDelay(int _Milliseconds);
    // Called after an accepted firmware, as the module restarts (no lock of the flash held).
    void SetRestartHandler(std::function<void()> _Handler);

private:
    bool Write(const QString &_Value);
    bool Erase(const QString &_Value);
    bool CheckFirmware(const QString &_Value);
    bool Refuse();

    TSimModule &m_Module;
    const quint32 m_VoiceBase;
    mutable std::mutex m_Lock;
    QByteArray m_Staging; // grows with the writes
    QByteArray m_Voice; // VoiceSlots slots, erased at start
    std::map<quint32, int> m_Refusals;
    int m_WriteDelayMs = 0;
    std::function<void()> m_Restart;
    TStatistics m_Statistics;
};
