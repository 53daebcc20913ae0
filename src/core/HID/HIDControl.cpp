/*
 * Wraps one THIDBackend for a single open device. A scan filters the enumerated devices by ids,
 * and an open stores the new handle under m_HandleLock. Reads and writes take their own reference
 * to that handle first, so CloseHID can drop the stored one at any moment without closing the
 * device under a running transfer. Each transfer's outcome is reduced to a bool and an error code,
 * where 0 means "nothing to report".
 */
#include "HIDControl.h"

#include "Common/LogType.h"
#include "HID/HIDApiBackend.h"
#include "HID/HIDSocketBackend.h"

#include <exception>

namespace {

// Guards s_DefaultBackend, which SetDefaultBackend may change while another thread is constructing
// a THIDControl.
std::mutex s_DefaultLock;
// Null means the automatic choice made in DefaultBackend.
std::shared_ptr<THIDBackend> s_DefaultBackend;

} // namespace

THIDControl::THIDControl(std::shared_ptr<THIDBackend> _Backend)
    : m_Backend(_Backend ? std::move(_Backend) : DefaultBackend())
{ }

THIDControl::~THIDControl() = default;

void THIDControl::SetDefaultBackend(std::shared_ptr<THIDBackend> _Backend)
{
    std::lock_guard lock(s_DefaultLock);
    s_DefaultBackend = std::move(_Backend);
}

// The lock is held only while the explicitly set backend is looked at; the environment lookup and
// logging run outside it.
std::shared_ptr<THIDBackend> THIDControl::DefaultBackend()
{
    {
        std::lock_guard lock(s_DefaultLock);
        if (s_DefaultBackend)
            return s_DefaultBackend;
    }
    const QString socketPath = qEnvironmentVariable(SocketEnvironmentVariable);
    if (!socketPath.isEmpty()) {
        Log(ltInfo, QStringLiteral("DefaultBackend (HIDControl)"),
            QStringLiteral("USB device simulated at ") + socketPath);
        // Each call with the variable set makes and logs a new socket backend, so THIDControl
        // objects built this way do not share one.
        return std::make_shared<THIDSocketBackend>(socketPath);
    }
    // A function-local static: made on first need, and every later call returns the same instance.
    static const std::shared_ptr<THIDBackend> hidapi = std::make_shared<THIDApiBackend>();
    return hidapi;
}

// Returns a copy made under the lock, so the caller keeps the handle alive even if CloseHID resets
// m_Handle meanwhile.
std::shared_ptr<THIDDeviceHandle> THIDControl::CurrentHandle()
{
    std::lock_guard lock(m_HandleLock);
    return m_Handle;
}

bool THIDControl::ScanForHIDdevices(QList<THIDDeviceInfo> &_DeviceList, quint16 _VID, quint16 _PID)
{
    // Cleared first, so a failed enumeration leaves an empty list, which THIDConnector treats as
    // "device not found".
    _DeviceList.clear();
    try {
        const QList<THIDDeviceInfo> found = m_Backend->Enumerate(_VID, _PID);
        for (const THIDDeviceInfo &device : found) {
            // Only 0 in both ids is a wildcard. For example, (0x04D8, 0) keeps only devices whose
            // PID is also 0.
            if ((_VID == 0 && _PID == 0) || (device.VID == _VID && device.PID == _PID))
                _DeviceList << device;
        }
        return true;
    } catch (const std::exception &e) {
        Log(ltError, QStringLiteral("ScanForHIDdevices (HIDControl)"), QString::fromUtf8(e.what()));
        return false;
    }
}

bool THIDControl::OpendHID(const THIDDeviceInfo &_HIDDeviceInfo)
{
    std::shared_ptr<THIDDeviceHandle> handle = m_Backend->Open(_HIDDeviceInfo.SymLink);
    if (!handle) {
        Log(ltError, QStringLiteral("OpendHID (HIDControl)"),
            QStringLiteral("Device cannot be opened: ") + _HIDDeviceInfo.SymLink);
        // Drops any handle stored earlier, so a failed open leaves nothing open.
        CloseHID();
        return false;
    }
    std::lock_guard lock(m_HandleLock);
    m_Handle = std::move(handle);
    m_IsOpened = true;
    return true;
}

void THIDControl::CloseHID()
{
    // The handle is taken out under the lock, so a Read or Write starting afterwards sees null,
    // and its release happens outside the lock.
    std::shared_ptr<THIDDeviceHandle> handle;
    {
        std::lock_guard lock(m_HandleLock);
        handle = std::move(m_Handle);
        m_Handle.reset();
        m_IsOpened = false;
    }
    // Nothing was open: no log lines.
    if (!handle)
        return;

    // One handle serves both directions. While a Read runs the reader still holds it and
    // closes it when the Read returns; otherwise it is closed right here.
    const QString sender = QStringLiteral("CloseHID (HIDControl)");
    Log(ltDebug, sender, QStringLiteral("Close read handle.."));
    Log(ltDebug, sender, QStringLiteral("Read handle closed."));
    Log(ltDebug, sender, QStringLiteral("Close write handle.."));
    // Drops only this reference; a Read still holding its copy closes the device when it returns.
    handle.reset();
    Log(ltDebug, sender, QStringLiteral("Write handle closed."));
}

bool THIDControl::ReadHID(THIDBuffer &_Buffer, int &_ErrorCode, int _TimeoutMs)
{
    _ErrorCode = 0;
    // With no open device this returns false with code 0, the same as a time-out, so the connector
    // neither pauses nor marks the link lost.
    const std::shared_ptr<THIDDeviceHandle> handle = CurrentHandle();
    if (!handle)
        return false;

    const QString sender = QStringLiteral("ReadHID (HIDControl)");
    const int count = handle->Read(_Buffer.data(), _TimeoutMs, _ErrorCode);
    if (count == HIDReportSize) {
        _ErrorCode = 0;
        return true;
    }
    if (count < 0) {
        Log(ltDebug, sender, QStringLiteral("Unsuccessful."));
        // A backend failure that left the code at 0 still yields a nonzero code, so the caller
        // treats it as an error.
        if (_ErrorCode == 0)
            _ErrorCode = -1;
        return false;
    }
    // A short read counts as "no report" with code 0; the partial bytes in _Buffer are not used.
    if (count > 0)
        Log(ltDebug, sender, QStringLiteral("Number of byte read (req 65) = %1").arg(count));
    _ErrorCode = 0;
    return false;
}

bool THIDControl::WriteHID(const THIDReportBody &_Buffer, int &_ErrorCode)
{
    _ErrorCode = 0;
    const std::shared_ptr<THIDDeviceHandle> handle = CurrentHandle();
    if (!handle) {
        _ErrorCode = HIDErrorDeviceNotConnected;
        return false;
    }
    THIDBuffer report;
    report[0] = 0;
    // Body index i lands at report index i + 1. For example, the connector's count at body index 1
    // becomes report byte 2 (ReportCountOffset).
    std::copy(_Buffer.begin(), _Buffer.end(), report.begin() + 1);
    const int count = handle->Write(report.data(), _ErrorCode);
    if (count == HIDReportSize) {
        _ErrorCode = 0;
        return true;
    }
    // A short write fails with code 0; a failed write whose backend set no code fails with -1.
    if (count >= 0)
        _ErrorCode = 0;
    else if (_ErrorCode == 0)
        _ErrorCode = -1;
    return false;
}
