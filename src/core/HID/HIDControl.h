#pragma once

// The program's thin wrapper of the USB HID medium: finds the module's devices, opens one,
// reads and writes its 65-byte reports and closes it. What it talks to is a THIDBackend
// (hidapi on the real device, or a simulated device); the process-wide default is hidapi,
// or the simulator socket named by the environment variable KONFEX_HID_SOCKET.
//
// One thread reads (the connector thread); another may write at the same time. The device
// is never closed under a running Read: CloseHID from another thread only lets go of the
// device, and the reader closes it the moment its Read returns (Read waits at most the
// given time-out, so that is soon).
#include "HID/HIDDevice.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// One whole report, report id first.
using THIDBuffer = std::array<quint8, HIDReportSize>;
// A report without its report id: what the program fills for WriteHID.
using THIDReportBody = std::array<quint8, HIDReportSize - 1>;

class THIDControl
{
public:
    // The environment variable that points the default backend at a simulator socket.
    static constexpr const char *SocketEnvironmentVariable = "KONFEX_HID_SOCKET";
    static constexpr int DefaultReadTimeoutMs = 50;

    // _Backend null: the process-wide default.
    explicit THIDControl(std::shared_ptr<THIDBackend> _Backend = nullptr);
    ~THIDControl();

    THIDControl(const THIDControl &) = delete;
    THIDControl &operator=(const THIDControl &) = delete;

    // The backend new THIDControl objects use when given none: the one set here, else the
    // simulator socket of KONFEX_HID_SOCKET when that is set, else hidapi. Passing null
    // returns to that automatic choice.
    static void SetDefaultBackend(std::shared_ptr<THIDBackend> _Backend);
    static std::shared_ptr<THIDBackend> DefaultBackend();

    const std::shared_ptr<THIDBackend> &Backend() const { return m_Backend; }
    bool IsOpened() const { return m_IsOpened; }

    // The present devices with the given ids (every device when both are 0), in
    // enumeration order. False when the enumeration itself failed (logged).
    bool ScanForHIDdevices(QList<THIDDeviceInfo> &_DeviceList, quint16 _VID, quint16 _PID);
    // Opens the device for reading and writing; on failure everything is closed again.
    bool OpendHID(const THIDDeviceInfo &_HIDDeviceInfo);
    void CloseHID();
    // Waits at most _TimeoutMs for one input report. True for a whole report. False with
    // _ErrorCode 0 when none came in time, when the device is not open or on a short read
    // (logged); false with the system's error code when the read failed
    // (HIDErrorDeviceNotConnected: the device is gone).
    bool ReadHID(THIDBuffer &_Buffer, int &_ErrorCode, int _TimeoutMs = DefaultReadTimeoutMs);
    // Sends report id 0 followed by _Buffer. True when the whole report was written;
    // otherwise _ErrorCode tells why (HIDErrorDeviceNotConnected when nothing is open).
    bool WriteHID(const THIDReportBody &_Buffer, int &_ErrorCode);

private:
    std::shared_ptr<THIDDeviceHandle> CurrentHandle();

    const std::shared_ptr<THIDBackend> m_Backend;
    std::atomic<bool> m_IsOpened { false };
    std::mutex m_HandleLock;
    // The open device, used for both directions. Readers and writers hold their own
    // reference while they use it, so letting go of it here never closes it under them.
    std::shared_ptr<THIDDeviceHandle> m_Handle;
};
