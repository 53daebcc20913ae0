#pragma once

// The USB transport: the module is a HID device whose 65-byte reports carry the link
// frames, up to 60 stream bytes a report. The connector finds the device (at most one scan a
// second while it is missing), reads its input reports on the connector thread and cuts
// each command into frames and reports on the writing thread.
#include "Connection/Connector.h"
#include "Connection/Frame.h"
#include "HID/HIDControl.h"

#include <atomic>
#include <chrono>
#include <memory>

class THIDConnector final : public TConnector
{
public:
    // Stream bytes one report carries.
    static constexpr int ReportStreamSize = 60;
    // Offsets in a whole report (report id first); a body for WriteHID starts one later.
    static constexpr int ReportCountOffset = 2;
    static constexpr int ReportStreamOffset = 5;

    // _Backend null: THIDControl's process-wide default.
    explicit THIDConnector(std::shared_ptr<THIDBackend> _Backend = nullptr);
    ~THIDConnector() override;

    void ReadDataFromUnderLayer() override;
    void CheckConnection() override;
    bool GetIsConnected() override { return m_IsConnected; }
    void Open(const TConnectorConfig &_ConnectorConfig) override;
    void Close() override;
    void Write(quint16 _Index, const QByteArray &_Data) override;

    // The device in use (the last one opened).
    THIDDeviceInfo DeviceInfo();

private:
    using TSteadyClock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds ScanInterval { 1000 };
    static constexpr int ErrorPauseMs = 500;

    // _Secret: the report carries part of a password command; only its header is logged.
    void WriteToHID(const THIDReportBody &_Body, bool _Secret);
    // Raises the failure flag once per outage: an unplugged device or one that is missing
    // when opened is reported once, not again on every retry while it stays missing.
    void ReportFailure();

    const std::unique_ptr<THIDControl> m_HIDControl;
    std::atomic<bool> m_InOpening { false };
    std::atomic<bool> m_IsConnected { false };
    // The device answered "gone" to a read; the next CheckConnection closes and reopens it.
    std::atomic<bool> m_LinkLost { false };
    // The current outage has been reported (see ReportFailure).
    std::atomic<bool> m_OutageReported { false };
    // Guarded by m_CriticalSection.
    THIDDeviceInfo m_HIDdeviceInfo;
    TFrameSequence m_WriteCounter;
    TSteadyClock::time_point m_NextScanTime {};
};
