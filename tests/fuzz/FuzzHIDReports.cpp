// The USB connector's unpacking of input reports: the input, cut into 65-byte reports, comes
// from a device stand-in; the connector thread unpacks their stream bytes into frames and the
// data and information channels. The run ends once the connector has asked for the report
// after the last one, so every report has been unpacked and dispatched by then.
#include "Connection/Channel.h"
#include "FuzzSupport.h"
#include "HID/HIDConnector.h"
#include "HID/HIDControl.h"
#include "HID/HIDDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

class TReportQueue
{
public:
    void Push(const THIDBuffer &_Report)
    {
        std::lock_guard lock(m_Lock);
        m_Reports.push_back(_Report);
        m_Changed.notify_all();
    }

    int Read(quint8 *_Report, int _TimeoutMs)
    {
        std::unique_lock lock(m_Lock);
        if (m_Reports.empty()) {
            m_Drained = true;
            m_Changed.notify_all();
            if (!m_Changed.wait_for(
                    lock, std::chrono::milliseconds(_TimeoutMs), [&] { return !m_Reports.empty(); }))
                return 0;
        }
        std::memcpy(_Report, m_Reports.front().data(), HIDReportSize);
        m_Reports.pop_front();
        m_Drained = false;
        return HIDReportSize;
    }

    // Waits until the reader asked for a report after taking every one pushed.
    void WaitDrained()
    {
        std::unique_lock lock(m_Lock);
        m_Changed.wait(lock, [&] { return m_Drained && m_Reports.empty(); });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<THIDBuffer> m_Reports;
    bool m_Drained = false;
};

class THandle final : public THIDDeviceHandle
{
public:
    explicit THandle(TReportQueue &_Queue)
        : m_Queue(_Queue)
    { }
    int Read(quint8 *_Report, int _TimeoutMs, int &) override { return m_Queue.Read(_Report, _TimeoutMs); }
    int Write(const quint8 *, int &) override { return HIDReportSize; }

private:
    TReportQueue &m_Queue;
};

class TBackend final : public THIDBackend
{
public:
    explicit TBackend(TReportQueue &_Queue)
        : m_Queue(_Queue)
    { }
    QList<THIDDeviceInfo> Enumerate(quint16, quint16) override
    {
        THIDDeviceInfo device;
        device.SymLink = QStringLiteral("fuzz:hid/0");
        device.VID = HIDVendorId;
        device.PID = HIDProductId;
        return { device };
    }
    std::unique_ptr<THIDDeviceHandle> Open(const QString &) override
    {
        return std::make_unique<THandle>(m_Queue);
    }

private:
    TReportQueue &m_Queue;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    TReportQueue queue;
    THIDConnector connector(std::make_shared<TBackend>(queue));
    const auto data = std::make_shared<TChannel>(DataChannelIndex, smData, &connector);
    const auto information = std::make_shared<TChannel>(InformationChannelIndex, smInformation, &connector);
    connector.AttachChannel(data);
    connector.AttachChannel(information);
    connector.Open(TConnectorConfig());

    for (size_t at = 0; at < _Size; at += HIDReportSize) {
        THIDBuffer report {};
        std::memcpy(report.data(), _Data + at, std::min(_Size - at, size_t(HIDReportSize)));
        queue.Push(report);
    }
    queue.WaitDrained();

    QString message;
    while (data->Read(message)) { }
    while (information->Read(message)) { }
    connector.Close();
    return 0;
}
