/*
 * Implements THIDBackend over hidapi. Enumerate and Open first initialise hidapi once per process.
 * Enumerate turns hidapi's device list into one THIDDeviceInfo per path. Open returns a handle
 * holding two hidapi devices on the same path, both closed when the handle is destroyed. Read and
 * Write return a byte count, or -1 with a code from HIDApiErrorCode; Read also returns 0 when
 * nothing arrived.
 */
#include "HIDApiBackend.h"

#include <hidapi.h>

#include <QSet>

#include <cerrno>
#include <mutex>
#include <stdexcept>

namespace {

void InitHidApi()
{
    // call_once runs hid_init a single time and keeps its result, so every later call throws again
    // after a failed init.
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] { result = hid_init(); });
    if (result != 0)
        throw std::runtime_error("hid_init failed");
}

QString FromWide(const wchar_t *_Text)
{
    return _Text ? QString::fromWCharArray(_Text) : QString();
}

class THIDApiDeviceHandle final : public THIDDeviceHandle
{
public:
    THIDApiDeviceHandle(hid_device *_ReadDevice, hid_device *_WriteDevice)
        : m_ReadDevice(_ReadDevice)
        , m_WriteDevice(_WriteDevice)
    { }
    ~THIDApiDeviceHandle() override
    {
        hid_close(m_ReadDevice);
        hid_close(m_WriteDevice);
    }

    int Read(quint8 *_Report, int _TimeoutMs, int &_ErrorCode) override
    {
        // The module's reports carry no report number, so hidraw gives the 64-byte body;
        // the report id 0 in front makes it the whole report the program works with.
        errno = 0;
        // The body goes in after byte 0, so a read of n bytes returns n + 1, counting the report
        // id.
        const int count = hid_read_timeout(m_ReadDevice, _Report + 1, HIDReportSize - 1, _TimeoutMs);
        if (count > 0) {
            _Report[0] = 0;
            return count + 1;
        }
        const int error = errno;
        // A timeout or an interrupted wait is not an error: 0 tells the caller to read again.
        if (count == 0 || error == EINTR)
            return 0;
        _ErrorCode = HIDApiErrorCode(error, FromWide(hid_error(m_ReadDevice)));
        return -1;
    }

    int Write(const quint8 *_Report, int &_ErrorCode) override
    {
        errno = 0;
        // The whole report is sent, report id at _Report[0] included.
        const int count = hid_write(m_WriteDevice, _Report, HIDReportSize);
        if (count >= 0)
            return count;
        const int error = errno;
        _ErrorCode = HIDApiErrorCode(error, FromWide(hid_error(m_WriteDevice)));
        return -1;
    }

private:
    hid_device *const m_ReadDevice;
    hid_device *const m_WriteDevice;
};

} // namespace

int HIDApiErrorCode(int _Errno, const QString &_ErrorText)
{
    switch (_Errno) {
    case 0:
        // hidapi reports a hang-up or error flag from poll without setting errno: on hidraw
        // that is the device going away.
    case ENODEV:
    case EIO:
    case ESHUTDOWN:
        return HIDErrorDeviceNotConnected;
    default:
        break;
    }
    // When errno does not identify a vanished device, hidapi's error text may; otherwise errno is
    // passed on unchanged.
    if (_ErrorText.contains(QStringLiteral("disconnected"), Qt::CaseInsensitive)
        || _ErrorText.contains(QStringLiteral("No such device"), Qt::CaseInsensitive))
        return HIDErrorDeviceNotConnected;
    return _Errno;
}

QList<THIDDeviceInfo> THIDApiBackend::Enumerate(quint16 _VID, quint16 _PID)
{
    InitHidApi();
    QList<THIDDeviceInfo> devices;
    QSet<QString> paths;
    hid_device_info *list = hid_enumerate(_VID, _PID);
    for (const hid_device_info *item = list; item != nullptr; item = item->next) {
        // hidapi lists a device once for every usage it declares; the program wants it once.
        const QString path = QString::fromLocal8Bit(item->path);
        // Each path is kept once: later entries for the same path are skipped.
        if (paths.contains(path))
            continue;
        paths.insert(path);

        THIDDeviceInfo device;
        device.SymLink = path;
        device.VID = item->vendor_id;
        device.PID = item->product_id;
        device.VersionNumber = item->release_number;
        device.ManufacturerString = FromWide(item->manufacturer_string);
        device.ProductString = FromWide(item->product_string);
        device.SerialNumberString = FromWide(item->serial_number);
        devices << device;
    }
    // The list is freed only after its strings have been copied into QString values.
    hid_free_enumeration(list);
    return devices;
}

std::unique_ptr<THIDDeviceHandle> THIDApiBackend::Open(const QString &_SymLink)
{
    InitHidApi();
    const QByteArray path = _SymLink.toLocal8Bit();
    hid_device *readDevice = hid_open_path(path.constData());
    if (readDevice == nullptr)
        return nullptr;
    hid_device *writeDevice = hid_open_path(path.constData());
    // If the second open fails, the first device is closed, so a failed Open leaves no device
    // open.
    if (writeDevice == nullptr) {
        hid_close(readDevice);
        return nullptr;
    }
    return std::make_unique<THIDApiDeviceHandle>(readDevice, writeDevice);
}
