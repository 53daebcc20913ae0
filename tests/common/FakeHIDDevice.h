#pragma once

// A USB module stand-in for the HID seam: a queue of input reports the test fills, the
// output reports the program wrote, and a plug the test can pull. Each opened handle belongs
// to one plug-in; after an unplug it keeps failing with "device not connected", like a real
// device file.
#include "HID/HIDControl.h"
#include "HID/HIDDevice.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TFakeHIDDevice
{
public:
    inline static const QString SymLink = QStringLiteral("fake:hid/0");

    // An input report carrying _Stream (at most 60 bytes) that announces _Count stream
    // bytes (the stream's length when negative).
    static THIDBuffer MakeReport(const QByteArray &_Stream, int _Count = -1)
    {
        THIDBuffer report {};
        report[1] = 1;
        report[2] = quint8(_Count < 0 ? _Stream.size() : _Count);
        for (int i = 0; i < _Stream.size() && 5 + i < HIDReportSize; ++i)
            report[5 + i] = quint8(_Stream[i]);
        return report;
    }

    void PushReport(const THIDBuffer &_Report)
    {
        {
            std::lock_guard lock(m_Lock);
            m_Input.push_back(_Report);
        }
        m_Changed.notify_all();
    }
    // Sends a byte stream as the module does: up to 60 bytes a report.
    void PushStream(const QByteArray &_Stream)
    {
        for (qsizetype i = 0; i < _Stream.size(); i += 60)
            PushReport(MakeReport(_Stream.mid(i, 60)));
    }
    // The next read fails with _ErrorCode.
    void PushReadError(int _ErrorCode)
    {
        {
            std::lock_guard lock(m_Lock);
            m_ReadErrors.push_back(_ErrorCode);
        }
        m_Changed.notify_all();
    }

    void Unplug()
    {
        {
            std::lock_guard lock(m_Lock);
            m_Plugged = false;
            ++m_Generation;
        }
        m_Changed.notify_all();
    }
    void Plug()
    {
        std::lock_guard lock(m_Lock);
        m_Plugged = true;
    }

    std::vector<THIDBuffer> Outputs() const
    {
        std::lock_guard lock(m_Lock);
        return m_Output;
    }
    void ClearOutputs()
    {
        std::lock_guard lock(m_Lock);
        m_Output.clear();
    }
    // A slow enumeration, as a real bus scan can be, widens any window between threads.
    void SetEnumerateDelay(int _Milliseconds) { m_EnumerateDelayMs = _Milliseconds; }
    int EnumerateCount() const { return m_EnumerateCount; }
    int OpenCount() const { return m_OpenCount; }
    // A handle was destroyed while one of its Reads or Writes was running.
    bool ClosedDuringIo() const { return m_ClosedDuringIo; }

private:
    friend class TFakeHIDBackend;
    friend class TFakeHIDHandle;

    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<THIDBuffer> m_Input;
    std::deque<int> m_ReadErrors;
    std::vector<THIDBuffer> m_Output;
    bool m_Plugged = true;
    int m_Generation = 0;
    std::atomic<int> m_EnumerateDelayMs { 0 };
    std::atomic<int> m_EnumerateCount { 0 };
    std::atomic<int> m_OpenCount { 0 };
    std::atomic<bool> m_ClosedDuringIo { false };
};

class TFakeHIDHandle final : public THIDDeviceHandle
{
public:
    TFakeHIDHandle(std::shared_ptr<TFakeHIDDevice> _Device, int _Generation)
        : m_Device(std::move(_Device))
        , m_Generation(_Generation)
    { }
    ~TFakeHIDHandle() override
    {
        if (m_InUse > 0)
            m_Device->m_ClosedDuringIo = true;
    }

    int Read(quint8 *_Report, int _TimeoutMs, int &_ErrorCode) override
    {
        TInUse inUse(m_InUse);
        std::unique_lock lock(m_Device->m_Lock);
        m_Device->m_Changed.wait_for(lock, std::chrono::milliseconds(_TimeoutMs),
            [&] { return Gone() || !m_Device->m_Input.empty() || !m_Device->m_ReadErrors.empty(); });
        if (Gone()) {
            _ErrorCode = HIDErrorDeviceNotConnected;
            return -1;
        }
        if (!m_Device->m_ReadErrors.empty()) {
            _ErrorCode = m_Device->m_ReadErrors.front();
            m_Device->m_ReadErrors.pop_front();
            return -1;
        }
        if (m_Device->m_Input.empty())
            return 0;
        std::copy(m_Device->m_Input.front().begin(), m_Device->m_Input.front().end(), _Report);
        m_Device->m_Input.pop_front();
        return HIDReportSize;
    }

    int Write(const quint8 *_Report, int &_ErrorCode) override
    {
        TInUse inUse(m_InUse);
        std::lock_guard lock(m_Device->m_Lock);
        if (Gone()) {
            _ErrorCode = HIDErrorDeviceNotConnected;
            return -1;
        }
        THIDBuffer report;
        std::copy(_Report, _Report + HIDReportSize, report.begin());
        m_Device->m_Output.push_back(report);
        return HIDReportSize;
    }

private:
    struct TInUse
    {
        explicit TInUse(std::atomic<int> &_Count)
            : Count(_Count)
        {
            ++Count;
        }
        ~TInUse() { --Count; }
        std::atomic<int> &Count;
    };

    bool Gone() const { return !m_Device->m_Plugged || m_Device->m_Generation != m_Generation; }

    const std::shared_ptr<TFakeHIDDevice> m_Device;
    const int m_Generation;
    std::atomic<int> m_InUse { 0 };
};

class TFakeHIDBackend final : public THIDBackend
{
public:
    explicit TFakeHIDBackend(std::shared_ptr<TFakeHIDDevice> _Device)
        : m_Device(std::move(_Device))
    { }

    QList<THIDDeviceInfo> Enumerate(quint16 _VID, quint16 _PID) override
    {
        ++m_Device->m_EnumerateCount;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_Device->m_EnumerateDelayMs));
        std::lock_guard lock(m_Device->m_Lock);
        const bool wanted = (_VID == 0 && _PID == 0) || (_VID == HIDVendorId && _PID == HIDProductId);
        if (!m_Device->m_Plugged || !wanted)
            return {};
        THIDDeviceInfo device;
        device.SymLink = TFakeHIDDevice::SymLink;
        device.VID = HIDVendorId;
        device.PID = HIDProductId;
        return { device };
    }

    std::unique_ptr<THIDDeviceHandle> Open(const QString &_SymLink) override
    {
        std::lock_guard lock(m_Device->m_Lock);
        if (!m_Device->m_Plugged || _SymLink != TFakeHIDDevice::SymLink)
            return nullptr;
        ++m_Device->m_OpenCount;
        return std::make_unique<TFakeHIDHandle>(m_Device, m_Device->m_Generation);
    }

private:
    const std::shared_ptr<TFakeHIDDevice> m_Device;
};
