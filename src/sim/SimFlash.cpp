/*
 * Simulates a module's flash as one address space in two areas: firmware staging below the voice
 * base, and a fixed-size voice area from the base up. Attach creates the flash, binds it to the
 * module's FLASH property writers and RBA reader, and records it in a registry that Of searches by
 * module without keeping it alive. Firmware arrives in FLASH:WR lines; FLASH:FWSIZ and FLASH:FWCRC
 * then check the staged bytes, after which the login is reset and the restart handler runs. One
 * mutex guards the data, statistics, refusals and settings, and every refused command is counted.
 */
#include "SimFlash.h"

#include "Connection/Checksum.h"
#include "SimModule.h"

#include <QRegularExpression>

#include <chrono>
#include <thread>

namespace {

std::mutex g_RegistryLock;
// Entries are weak; the module's writer lambdas hold the strong references, so once those are gone
// Of returns null.
std::map<const TSimModule *, std::weak_ptr<TSimFlash>> g_Registry;

// The staging area holds at most this much firmware.
constexpr qsizetype MaxStaging = 8 * 1024 * 1024;

std::optional<quint32> HexAddress(const QString &_Text)
{
    // Exactly eight uppercase hex digits; lowercase or shorter addresses are refused.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-F]{8}$"));
    if (!pattern.match(_Text).hasMatch())
        return std::nullopt;
    return _Text.toUInt(nullptr, 16);
}

std::optional<quint64> Decimal(const QString &_Text)
{
    // One to ten digits, so the largest value, 9999999999, always fits in quint64.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,10}$"));
    if (!pattern.match(_Text).hasMatch())
        return std::nullopt;
    return _Text.toULongLong();
}

} // namespace

std::shared_ptr<TSimFlash> TSimFlash::Attach(TSimModule &_Module, quint32 _VoiceBase)
{
    // Each lambda captures the shared pointer, so the flash lives as long as the module keeps its
    // handlers.
    auto flash = std::make_shared<TSimFlash>(_Module, _VoiceBase);
    _Module.RegisterPropertyWriter(
        QStringLiteral("FLASH:WR"), [flash](const QString &_Value) { return flash->Write(_Value); });
    _Module.RegisterPropertyWriter(
        QStringLiteral("FLASH:BER"), [flash](const QString &_Value) { return flash->Erase(_Value); });
    _Module.RegisterPropertyWriter(QStringLiteral("FLASH:FWSIZ"), [flash](const QString &_Value) {
        // The size is stored even when refused, so FWCRC checks against the last size received;
        // zero, malformed values and sizes beyond the staged bytes are refused.
        const std::optional<quint64> size = Decimal(_Value);
        std::lock_guard lock(flash->m_Lock);
        flash->m_Statistics.ReceivedSize = size;
        if (!size || *size == 0 || qsizetype(*size) > flash->m_Staging.size()) {
            ++flash->m_Statistics.Refused;
            return false;
        }
        return true;
    });
    _Module.RegisterPropertyWriter(QStringLiteral("FLASH:FWCRC"),
        [flash](const QString &_Value) { return flash->CheckFirmware(_Value); });
    _Module.RegisterPropertyReader(QStringLiteral("FLASH:RBA"),
        [flash]() -> std::optional<QString> { return QString::number(flash->m_VoiceBase); });
    std::lock_guard lock(g_RegistryLock);
    // Attaching a second flash to the same module replaces the first in the registry.
    g_Registry[&_Module] = flash;
    return flash;
}

std::shared_ptr<TSimFlash> TSimFlash::Of(const TSimModule &_Module)
{
    std::lock_guard lock(g_RegistryLock);
    const auto it = g_Registry.find(&_Module);
    return it == g_Registry.end() ? nullptr : it->second.lock();
}

TSimFlash::TSimFlash(TSimModule &_Module, quint32 _VoiceBase)
    : m_Module(_Module)
    , m_VoiceBase(_VoiceBase)
    , m_Voice(VoiceSlots * VoiceSlotSize, char(0xFF))
{ }

QByteArray TSimFlash::Bytes(quint32 _Address, int _Count) const
{
    std::lock_guard lock(m_Lock);
    // Addresses are summed in 64 bits so they cannot wrap. Staging not yet written and addresses
    // beyond both areas read as 0xFF.
    QByteArray bytes(_Count, char(0xFF));
    for (int i = 0; i < _Count; ++i) {
        const quint64 address = quint64(_Address) + i;
        if (address < m_VoiceBase) {
            if (qsizetype(address) < m_Staging.size())
                bytes[i] = m_Staging.at(qsizetype(address));
        } else if (address - m_VoiceBase < quint64(m_Voice.size())) {
            bytes[i] = m_Voice.at(qsizetype(address - m_VoiceBase));
        }
    }
    return bytes;
}

TSimFlash::TStatistics TSimFlash::Statistics() const
{
    std::lock_guard lock(m_Lock);
    return m_Statistics;
}

void TSimFlash::ClearStatistics()
{
    std::lock_guard lock(m_Lock);
    m_Statistics = TStatistics();
}

void TSimFlash::RefuseWritesAt(quint32 _Address, int _Times)
{
    std::lock_guard lock(m_Lock);
    // A count of 0 removes the refusal; a negative count is never decremented, so writes there
    // stay refused.
    if (_Times == 0)
        m_Refusals.erase(_Address);
    else
        m_Refusals[_Address] = _Times;
}

void TSimFlash::SetWriteDelay(int _Milliseconds)
{
    std::lock_guard lock(m_Lock);
    m_WriteDelayMs = _Milliseconds;
}

void TSimFlash::SetRestartHandler(std::function<void()> _Handler)
{
    std::lock_guard lock(m_Lock);
    m_Restart = std::move(_Handler);
}

bool TSimFlash::Refuse()
{
    // Counts the refusal and returns false, so callers can return its result directly.
    ++m_Statistics.Refused;
    return false;
}

bool TSimFlash::Write(const QString &_Value)
{
    const QStringList parts = _Value.split(QLatin1Char('|'));
    int delay = 0;
    {
        std::lock_guard lock(m_Lock);
        // The delay is read under the lock but slept outside it, so reads and other calls are not
        // blocked during the wait.
        delay = m_WriteDelayMs;
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));

    std::lock_guard lock(m_Lock);
    // A line must be "address|hexdata|checksum", with exactly three parts.
    if (parts.size() != 3)
        return Refuse();
    const std::optional<quint32> address = HexAddress(parts.at(0));
    const QString &data = parts.at(1);
    bool hexOk = false;
    const QByteArray bytes = QByteArray::fromHex(data.toLatin1());
    // Only hexOk is used here, as a check that the data is valid hex; the checksum itself is taken
    // over the data as text.
    StringCRC16(data, scmAsHex, &hexOk);
    static const QRegularExpression checksum(QStringLiteral("^[0-9A-F]{4}$"));
    if (!address || !hexOk || !checksum.match(parts.at(2)).hasMatch())
        return Refuse();
    if (StringCRC16(data, scmAsText) != parts.at(2).toUShort(nullptr, 16)) {
        ++m_Statistics.ChecksumErrors;
        return Refuse();
    }
    // Refusals apply only to lines that are otherwise valid; a count of 2 refuses two writes at
    // that address and is then removed.
    const auto refusal = m_Refusals.find(*address);
    if (refusal != m_Refusals.end()) {
        if (refusal->second > 0 && --refusal->second == 0)
            m_Refusals.erase(refusal);
        return Refuse();
    }

    const quint64 end = quint64(*address) + quint64(bytes.size());
    // A write lying wholly below the voice base goes to staging, which is filled with 0xFF up to
    // its end, capped at MaxStaging. For example, 16 bytes at 0x100 end at 0x110, growing staging
    // to 272 bytes. Writes that straddle the base or run past the voice area are refused.
    if (end <= m_VoiceBase) {
        if (qint64(end) > MaxStaging)
            return Refuse();
        if (m_Staging.size() < qsizetype(end))
            m_Staging.resize(qsizetype(end), char(0xFF));
        m_Staging.replace(qsizetype(*address), bytes.size(), bytes);
    } else if (*address >= m_VoiceBase && end - m_VoiceBase <= quint64(m_Voice.size())) {
        // Flash can only clear bits: what was not erased shows through.
        const qsizetype offset = qsizetype(*address - m_VoiceBase);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            m_Voice[offset + i] = char(quint8(m_Voice.at(offset + i)) & quint8(bytes.at(i)));
    } else {
        return Refuse();
    }
    ++m_Statistics.Writes;
    return true;
}

bool TSimFlash::Erase(const QString &_Value)
{
    std::lock_guard lock(m_Lock);
    const std::optional<quint32> address = HexAddress(_Value);
    // Only whole, block-aligned blocks in the voice area can be erased; staging cannot be.
    if (!address || *address % BlockSize != 0 || *address < m_VoiceBase
        || quint64(*address) - m_VoiceBase >= quint64(m_Voice.size()))
        return Refuse();
    m_Voice.replace(qsizetype(*address - m_VoiceBase), BlockSize, QByteArray(BlockSize, char(0xFF)));
    m_Statistics.Erases.append(*address);
    return true;
}

bool TSimFlash::CheckFirmware(const QString &_Value)
{
    std::function<void()> restart;
    {
        std::lock_guard lock(m_Lock);
        // The checksum is recorded even when refused. The CRC16 of the first size staged bytes
        // must equal the decimal value.
        const std::optional<quint64> checksum = Decimal(_Value);
        m_Statistics.ReceivedChecksum = checksum;
        const std::optional<quint64> size = m_Statistics.ReceivedSize;
        if (!checksum || !size || *size == 0 || qsizetype(*size) > m_Staging.size()
            || CRC16(reinterpret_cast<const quint8 *>(m_Staging.constData()), qsizetype(*size))
                != *checksum) {
            ++m_Statistics.FirmwareRejected;
            return Refuse();
        }
        ++m_Statistics.FirmwareAccepted;
        // The handler is copied under the lock and called after release, so a handler that calls
        // back into the flash does not block on m_Lock.
        restart = m_Restart;
    }
    // The module restarts into the new firmware: whoever was logged in must log in again.
    m_Module.ResetLogin();
    if (restart)
        restart();
    return true;
}
