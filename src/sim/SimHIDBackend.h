#pragma once

// The device seam served by a simulated module in the same process: the program's USB
// transport finds and opens the TSimUsbDevice through it exactly as it would a real device.
// While the device is plugged, Enumerate lists it under its symbolic link with the real
// vendor and product ids; while unplugged it lists nothing, and open handles fail with
// HIDErrorDeviceNotConnected. A handle opened before an unplug stays dead after the replug:
// the transport has to enumerate and open again, as with a real device.
#include "HID/HIDDevice.h"

#include <memory>

class TSimUsbDevice;

class TSimHIDBackend final : public THIDBackend
{
public:
    static constexpr const char *DefaultSymLink = "sim:usb0";

    explicit TSimHIDBackend(std::shared_ptr<TSimUsbDevice> _Device,
        const QString &_SymLink = QString::fromLatin1(DefaultSymLink));

    QList<THIDDeviceInfo> Enumerate(quint16 _VID, quint16 _PID) override;
    std::unique_ptr<THIDDeviceHandle> Open(const QString &_SymLink) override;

    const std::shared_ptr<TSimUsbDevice> &Device() const { return m_Device; }
    const QString &SymLink() const { return m_SymLink; }

private:
    std::shared_ptr<TSimUsbDevice> m_Device;
    QString m_SymLink;
};
