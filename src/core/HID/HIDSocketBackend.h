#pragma once

// A simulated module in another process, reached over a Unix-domain socket. The socket
// carries the same 65-byte reports as the USB device, in both directions, as a plain byte
// stream of fixed 65-byte records (report id first). A socket path that accepts a
// connection counts as one device with the module's ids; the peer closing the connection
// is the device being unplugged.
#include "HID/HIDDevice.h"

class THIDSocketBackend final : public THIDBackend
{
public:
    explicit THIDSocketBackend(QString _SocketPath);

    const QString &SocketPath() const { return m_SocketPath; }

    // Probes the socket with a connection that is closed again at once, so the serving
    // side sees a short session without any report for every scan.
    QList<THIDDeviceInfo> Enumerate(quint16 _VID, quint16 _PID) override;
    std::unique_ptr<THIDDeviceHandle> Open(const QString &_SymLink) override;

    // A send that cannot go out within this time fails: a peer that stopped reading must not
    // hold the writing thread for ever.
    static constexpr int WriteTimeoutMs = 1000;

private:
    const QString m_SocketPath;
};
