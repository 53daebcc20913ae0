/*
 * Serves the HID backend interface from a simulated device. Enumerate reports at most one device,
 * built from fixed ids and the module's UID property. Open attaches a link on the device and wraps
 * it in a handle; the handle passes each report read and write to the device under that link and
 * detaches the link when it is destroyed.
 */
#include "SimHIDBackend.h"

#include "SimUsbDevice.h"

namespace {

// One open link to the simulated device; keeps the device alive while it is open.
class TSimHIDDeviceHandle final : public THIDDeviceHandle
{
public:
    TSimHIDDeviceHandle(std::shared_ptr<TSimUsbDevice> _Device, quint64 _Link)
        : m_Device(std::move(_Device))
        , m_Link(_Link)
    { }
    // Detaching here ends the link when the transport drops the handle, and the held shared
    // pointer keeps the device alive until this call.
    ~TSimHIDDeviceHandle() override { m_Device->Detach(m_Link); }

    int Read(quint8 *_Report, int _TimeoutMs, int &_ErrorCode) override
    {
        return m_Device->Read(m_Link, _Report, _TimeoutMs, _ErrorCode);
    }
    int Write(const quint8 *_Report, int &_ErrorCode) override
    {
        return m_Device->Write(m_Link, _Report, _ErrorCode);
    }

private:
    std::shared_ptr<TSimUsbDevice> m_Device;
    quint64 m_Link;
};

} // namespace

TSimHIDBackend::TSimHIDBackend(std::shared_ptr<TSimUsbDevice> _Device, const QString &_SymLink)
    : m_Device(std::move(_Device))
    , m_SymLink(_SymLink)
{ }

QList<THIDDeviceInfo> TSimHIDBackend::Enumerate(quint16 _VID, quint16 _PID)
{
    // A zero VID and PID act as a wildcard; any other pair must match both ids, so (HIDVendorId,
    // 0) lists nothing.
    const bool wanted = (_VID == 0 && _PID == 0) || (_VID == HIDVendorId && _PID == HIDProductId);
    if (!wanted || !m_Device->IsPlugged())
        return {};
    THIDDeviceInfo info;
    info.SymLink = m_SymLink;
    info.BufferSize = HIDReportSize;
    info.VID = HIDVendorId;
    info.PID = HIDProductId;
    info.VersionNumber = 0x0100;
    info.ManufacturerString = QStringLiteral("NIVO");
    info.ProductString = QStringLiteral("Kestrel4 module (simulated)");
    info.SerialNumberString
        = m_Device->Module().Property(QString::fromLatin1(TSimModule::UIDKey)).value_or(QString());
    return { info };
}

std::unique_ptr<THIDDeviceHandle> TSimHIDBackend::Open(const QString &_SymLink)
{
    if (_SymLink != m_SymLink)
        return nullptr;
    const quint64 link = m_Device->Attach();
    // A zero link is taken as a failed attach, so no handle is made.
    if (link == 0)
        return nullptr;
    return std::make_unique<TSimHIDDeviceHandle>(m_Device, link);
}
