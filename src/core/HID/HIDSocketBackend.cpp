/*
 * Serves a simulated module over a Unix-domain stream socket. A scan is a connect-and-close probe,
 * and an open is a lasting connection wrapped in TSocketDeviceHandle. The handle turns the byte
 * stream into fixed 65-byte records: Read polls and gathers pieces across calls until one whole
 * record is in, and Write sends under a lock until all 65 bytes are out or a deadline passes.
 * Errno values meaning the peer went away become HIDErrorDeviceNotConnected, which the connector
 * treats as an unplugged device.
 */
#include "HIDSocketBackend.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using TSteadyClock = std::chrono::steady_clock;

// A connected, non-blocking stream socket to _Path, or -1.
int ConnectTo(const QString &_Path)
{
    const QByteArray path = _Path.toLocal8Bit();
    sockaddr_un address {};
    // The path must be shorter than sun_path, so a path of exactly sizeof(sun_path) bytes is
    // refused; the zero-initialised address supplies the terminating zero.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    // Non-blocking, so Read and Write can bound every wait with poll. CLOEXEC keeps the descriptor
    // out of child processes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Any failure of connect, including one that would need waiting, counts as "no device".
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ErrorCodeOf(int _Errno)
{
    switch (_Errno) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ECONNABORTED:
        return HIDErrorDeviceNotConnected;
    default:
        // Turns 0 into -1, since callers read 0 as "no error".
        return _Errno != 0 ? _Errno : -1;
    }
}

int MillisecondsUntil(TSteadyClock::time_point _Deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(_Deadline - TSteadyClock::now());
    // Negative time left is clamped to 0, so poll returns at once instead of waiting without end.
    return left.count() > 0 ? int(left.count()) : 0;
}

class TSocketDeviceHandle final : public THIDDeviceHandle
{
public:
    explicit TSocketDeviceHandle(int _Socket)
        : m_Socket(_Socket)
    { }
    ~TSocketDeviceHandle() override { ::close(m_Socket); }

    int Read(quint8 *_Report, int _TimeoutMs, int &_ErrorCode) override
    {
        // A record may arrive in pieces; a piece that came before the time-out ran out is
        // kept for the next call.
        const TSteadyClock::time_point deadline = TSteadyClock::now() + std::chrono::milliseconds(_TimeoutMs);
        // m_Received carries a partial record across calls. For example, 40 bytes then a time-out
        // returns 0; the next call asks recv for only 25 bytes, so it never reads into the
        // following record.
        while (m_Received < HIDReportSize) {
            pollfd poller { m_Socket, POLLIN, 0 };
            // Polls with the time left, so the whole call stays within _TimeoutMs even when the
            // record comes in several pieces.
            const int ready = ::poll(&poller, 1, MillisecondsUntil(deadline));
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                _ErrorCode = ErrorCodeOf(errno);
                return -1;
            }
            if (ready == 0)
                return 0;
            const ssize_t count
                = ::recv(m_Socket, m_Record + m_Received, size_t(HIDReportSize - m_Received), 0);
            // recv returning 0 means the peer closed the connection, which is the device being
            // unplugged.
            if (count == 0) {
                _ErrorCode = HIDErrorDeviceNotConnected;
                return -1;
            }
            if (count < 0) {
                // Spurious readiness or a signal: the loop polls again with the time that is left.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                _ErrorCode = ErrorCodeOf(errno);
                return -1;
            }
            m_Received += int(count);
        }
        std::memcpy(_Report, m_Record, HIDReportSize);
        // The record is complete, so gathering starts afresh for the next one.
        m_Received = 0;
        return HIDReportSize;
    }

    int Write(const quint8 *_Report, int &_ErrorCode) override
    {
        // Serialises writers so two reports' bytes never interleave in the stream; Read does not
        // take this lock.
        std::lock_guard lock(m_WriteLock);
        const TSteadyClock::time_point deadline
            = TSteadyClock::now() + std::chrono::milliseconds(THIDSocketBackend::WriteTimeoutMs);
        int sent = 0;
        while (sent < HIDReportSize) {
            const ssize_t count
                = ::send(m_Socket, _Report + sent, size_t(HIDReportSize - sent), MSG_NOSIGNAL);
            if (count > 0) {
                sent += int(count);
                continue;
            }
            // A send of 0 bytes, or one that would block, falls through to waiting for
            // writability.
            if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                _ErrorCode = ErrorCodeOf(errno);
                return -1;
            }
            pollfd poller { m_Socket, POLLOUT, 0 };
            const int ready = ::poll(&poller, 1, MillisecondsUntil(deadline));
            // The deadline covers the whole report, not each piece.
            if (ready == 0) {
                _ErrorCode = ETIMEDOUT;
                return -1;
            }
        }
        return sent;
    }

private:
    const int m_Socket;
    // Used by the reading thread only.
    quint8 m_Record[HIDReportSize] {};
    int m_Received = 0;
    std::mutex m_WriteLock;
};

} // namespace

THIDSocketBackend::THIDSocketBackend(QString _SocketPath)
    : m_SocketPath(std::move(_SocketPath))
{ }

QList<THIDDeviceInfo> THIDSocketBackend::Enumerate(quint16 _VID, quint16 _PID)
{
    // The socket stands for the module only, so any other ids get an empty list without touching
    // the socket.
    const bool wanted = (_VID == 0 && _PID == 0) || (_VID == HIDVendorId && _PID == HIDProductId);
    if (!wanted)
        return {};
    // The probe only tells whether something accepts connections at the path.
    const int probe = ConnectTo(m_SocketPath);
    if (probe < 0)
        return {};
    ::close(probe);

    THIDDeviceInfo device;
    device.SymLink = m_SocketPath;
    device.BufferSize = HIDReportSize;
    device.VID = HIDVendorId;
    device.PID = HIDProductId;
    return { device };
}

std::unique_ptr<THIDDeviceHandle> THIDSocketBackend::Open(const QString &_SymLink)
{
    // Each Open makes a new connection; null on failure is logged by OpendHID.
    const int socket = ConnectTo(_SymLink);
    if (socket < 0)
        return nullptr;
    return std::make_unique<TSocketDeviceHandle>(socket);
}
