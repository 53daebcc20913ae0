/*
 * Wraps a nonblocking IPv4 UDP socket and a self-pipe for one owner thread. That thread binds,
 * then loops on Wait (a poll over the socket and the pipe), on Receive until it returns false, and
 * on SendTo. Other threads call only Wake: its byte ends the poll, and Wait empties the pipe so
 * the next wait blocks again. Resolve turns the configured host into a host-order IPv4 address.
 */
#include "UDPSocket.h"

#include "UDP/SocketTools.h"
#include "UDP/UDPPacket.h"

#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

using SocketTools::ErrorText;

QString TUDPAddress::ToString() const
{
    return QHostAddress(Ip).toString() + QLatin1Char(':') + QString::number(Port);
}

TUDPAddress TUDPAddress::Resolve(const QString &_Host, quint16 _Port)
{
    QHostAddress address;
    // A literal address skips the lookup; otherwise the name is resolved, blocking, and its first
    // IPv4 address is taken.
    if (!address.setAddress(_Host.trimmed())) {
        const QHostInfo info = QHostInfo::fromName(_Host.trimmed());
        for (const QHostAddress &found : info.addresses()) {
            if (found.protocol() == QAbstractSocket::IPv4Protocol) {
                address = found;
                break;
            }
        }
    }
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    // The port is kept even when no IPv4 address was found, giving Ip 0 so IsValid is false.
    return ok ? TUDPAddress { ip, _Port } : TUDPAddress { 0, _Port };
}

TUDPWake::TUDPWake()
{
    // Nonblocking, so Wake never blocks on a full pipe and Clear's loop ends once the pipe is
    // empty. On failure both descriptors stay -1, Wake and Clear do nothing, and poll ignores the
    // negative descriptor.
    if (::pipe2(m_Fds, O_NONBLOCK | O_CLOEXEC) != 0)
        m_Fds[0] = m_Fds[1] = -1;
}

TUDPWake::~TUDPWake()
{
    for (const int fd : m_Fds)
        if (fd >= 0)
            ::close(fd);
}

void TUDPWake::Wake()
{
    if (m_Fds[1] >= 0) {
        const char byte = 1;
        // A full pipe already wakes the owner.
        [[maybe_unused]] const ssize_t written = ::write(m_Fds[1], &byte, 1);
    }
}

void TUDPWake::Clear()
{
    char buffer[64];
    while (m_Fds[0] >= 0 && ::read(m_Fds[0], buffer, sizeof buffer) > 0) { }
}

TUDPSocket::~TUDPSocket()
{
    Close();
}

bool TUDPSocket::Bind(quint32 _Address, quint16 _Port, QString &_Error, bool *_InUse)
{
    // A rebind drops the old descriptor first.
    Close();
    if (_InUse != nullptr)
        *_InUse = false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        _Error = ErrorText(errno);
        return false;
    }
    const sockaddr_in address = SocketTools::Address(_Address, _Port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        _Error = ErrorText(error);
        if (_InUse != nullptr)
            *_InUse = error == EADDRINUSE || error == EACCES;
        return false;
    }
    m_Fd = fd;
    return true;
}

void TUDPSocket::Close()
{
    SocketTools::Close(m_Fd);
}

quint16 TUDPSocket::LocalPort() const
{
    return SocketTools::LocalPort(m_Fd);
}

bool TUDPSocket::SendTo(const TUDPAddress &_To, const QByteArray &_Datagram, QString &_Error)
{
    if (m_Fd < 0) {
        _Error = QStringLiteral("the endpoint is not active");
        return false;
    }
    const sockaddr_in address = SocketTools::Address(_To.Ip, _To.Port);
    // MSG_NOSIGNAL keeps a send error from raising SIGPIPE.
    const ssize_t sent = ::sendto(m_Fd, _Datagram.constData(), size_t(_Datagram.size()), MSG_NOSIGNAL,
        reinterpret_cast<const sockaddr *>(&address), sizeof address);
    if (sent != _Datagram.size()) {
        _Error = sent < 0 ? ErrorText(errno) : QStringLiteral("only part of the datagram was sent");
        return false;
    }
    return true;
}

bool TUDPSocket::Wait(int _TimeoutMs, TUDPWake *_Wake)
{
    pollfd fds[2] = { { m_Fd, POLLIN, 0 }, { _Wake != nullptr ? _Wake->Fd() : -1, POLLIN, 0 } };
    // A negative timeout becomes 0, so Wait never blocks indefinitely.
    const int ready = ::poll(fds, 2, std::max(_TimeoutMs, 0));
    if (ready <= 0)
        return false;
    if (_Wake != nullptr && (fds[1].revents & POLLIN) != 0)
        _Wake->Clear();
    // POLLERR counts as ready, so the next Receive reports the pending error.
    return m_Fd >= 0 && (fds[0].revents & (POLLIN | POLLERR)) != 0;
}

bool TUDPSocket::Receive(QByteArray &_Datagram, TUDPAddress &_From)
{
    if (m_Fd < 0)
        return false;
    // One byte more than the largest datagram of the link, so a longer one shows its excess.
    _Datagram.resize(UDPPacket::MaximumDatagramSize + 1);
    sockaddr_in from {};
    socklen_t length = sizeof from;
    const ssize_t received = ::recvfrom(
        m_Fd, _Datagram.data(), size_t(_Datagram.size()), 0, reinterpret_cast<sockaddr *>(&from), &length);
    if (received < 0) {
        _Datagram.clear();
        // Nothing waits, or the call was interrupted: no datagram and no error.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return false;
        // A refused earlier send (ICMP) reported on the socket is no fault of the endpoint.
        if (errno == ECONNREFUSED)
            return false;
        throw std::runtime_error("UDP receive failed: " + ErrorText(errno).toStdString());
    }
    // A longer datagram arrives cut to 65508 bytes, which still exceeds MaximumDatagramSize.
    _Datagram.truncate(received);
    // Converted to host byte order, matching TUDPAddress.
    _From = { ntohl(from.sin_addr.s_addr), ntohs(from.sin_port) };
    return true;
}
