#pragma once

// The seam under THIDControl: the same connector runs against a real USB device (hidapi,
// hidraw backend), a simulated device in the same process, or a simulated device in another
// process reached over a Unix-domain socket that carries the same 65-byte reports.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

// Reports are 65 bytes in both directions: report id 0 followed by a 64-byte body.
inline constexpr int HIDReportSize = 65;
inline constexpr quint16 HIDVendorId = 0x04D8;
inline constexpr quint16 HIDProductId = 0x0054;
// The system's error code for a device that is not connected (unplugged, gone).
inline constexpr int HIDErrorDeviceNotConnected = 1167;

// One found device.
struct THIDDeviceInfo
{
    QString SymLink;          // path used to open the device
    quint16 BufferSize = 11;  // output report length, informational
    quint16 VID = 0;
    quint16 PID = 0;
    quint16 VersionNumber = 0;
    QString ManufacturerString;
    QString ProductString;
    QString SerialNumberString;
};

// An opened device. Read and Write may be called from different threads at the same time;
// Close (or destruction) only from the thread that reads, after the last Read returned.
class THIDDeviceHandle
{
public:
    virtual ~THIDDeviceHandle() = default;

    // Waits at most _TimeoutMs for one input report and copies it (report id first) into
    // _Report. Returns the number of bytes read (HIDReportSize for a whole report), 0 when
    // nothing arrived in time, or -1 with _ErrorCode set; a device that is gone gives
    // HIDErrorDeviceNotConnected.
    virtual int Read(quint8 *_Report, int _TimeoutMs, int &_ErrorCode) = 0;
    // Writes one 65-byte output report (report id 0 first). Returns the bytes written or -1
    // with _ErrorCode set as for Read.
    virtual int Write(const quint8 *_Report, int &_ErrorCode) = 0;
};

// Finds and opens devices of one kind of medium.
class THIDBackend
{
public:
    virtual ~THIDBackend() = default;

    // Devices present now whose ids equal _VID and _PID (every device when both are 0),
    // in enumeration order.
    virtual QList<THIDDeviceInfo> Enumerate(quint16 _VID, quint16 _PID) = 0;
    // Opens the device at _SymLink; null when it cannot be opened.
    virtual std::unique_ptr<THIDDeviceHandle> Open(const QString &_SymLink) = 0;
};
