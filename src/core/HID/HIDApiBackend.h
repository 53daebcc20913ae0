#pragma once

// The real USB medium: hidapi on the Linux hidraw driver.
#include "HID/HIDDevice.h"

// Finds and opens the module's HID devices through hidapi. A device is opened twice, once
// for reading and once for writing, so that a waiting read and a write never share
// hidapi's per-device state.
class THIDApiBackend final : public THIDBackend
{
public:
    QList<THIDDeviceInfo> Enumerate(quint16 _VID, quint16 _PID) override;
    std::unique_ptr<THIDDeviceHandle> Open(const QString &_SymLink) override;
};

// The error code for a failed hidapi read or write, from errno right after the call and the
// device's error text: HIDErrorDeviceNotConnected when the device is gone (hidraw answers an
// unplugged device with ENODEV, EIO or ESHUTDOWN, or a hang-up seen by poll with no errno
// at all), otherwise errno, or -1 when there is none.
int HIDApiErrorCode(int _Errno, const QString &_ErrorText);
