/*
 * Wraps nonblocking IPv4 TCP sockets for one owning thread. TTcpStream either connects or adopts
 * an accepted socket, then moves between the closed, connecting and connected states, while
 * TTcpListener binds, listens and accepts. The owner polls with Wait, which also watches a
 * TUDPWake descriptor, then drains with Receive and writes with Send. A hard error closes the
 * stream, so State() becomes tsClosed. A connect that ends is reported only through the state, so
 * callers read State() after each Wait.
 */
#include "TcpStream.h"

#include "UDP/SocketTools.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using SocketTools::ErrorText;

TTcpStream::~TTcpStream()
{
    Close();
}

bool TTcpStream::Connect(const TUDPAddress &_To, QString &_Error)
{
    // Any earlier socket is closed first, so the stream holds at most one descriptor.
    Close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        _Error = ErrorText(errno);
        return false;
    }
    // Turns off Nagle's algorithm so small records leave at once; a failing setsockopt is ignored.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in address = SocketTools::Address(_To.Ip, _To.Port);
    // A nonblocking connect seldom ends at once; EINPROGRESS is the usual case and leaves the
    // stream in tsConnecting until Wait sees the outcome.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        m_Fd = fd;
        m_State = tsConnected;
        return true;
    }
    if (errno != EINPROGRESS) {
        _Error = ErrorText(errno);
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    m_State = tsConnecting;
    return true;
}

void TTcpStream::Adopt(int _Fd)
{
    Close();
    // A negative descriptor leaves the stream closed. Sockets from Accept come blocking, so the
    // flag is added here.
    if (_Fd < 0)
        return;
    ::fcntl(_Fd, F_SETFL, ::fcntl(_Fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(_Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_Fd = _Fd;
    m_State = tsConnected;
}

void TTcpStream::Close()
{
    SocketTools::Close(m_Fd);
    m_State = tsClosed;
}

QString TTcpStream::StateName(TState _State)
{
    switch (_State) {
    case tsConnecting:
        return QStringLiteral("connecting");
    case tsConnected:
        return QStringLiteral("connected");
    case tsClosed:
        break;
    }
    return QStringLiteral("closed");
}

bool TTcpStream::Wait(int _TimeoutMs, TUDPWake *_Wake, QString &_Error)
{
    // While connecting, writability marks the end of the connect; otherwise readability is wanted,
    // which also reports the peer's close.
    const short events = m_State == tsConnecting ? POLLOUT : POLLIN;
    // Without _Wake the second descriptor is -1, which poll ignores; it ignores m_Fd the same way
    // when the stream is closed.
    pollfd fds[2] = { { m_Fd, events, 0 }, { _Wake != nullptr ? _Wake->Fd() : -1, POLLIN, 0 } };
    // A negative timeout becomes 0, a check that does not block, because poll would otherwise wait
    // forever.
    const int ready = ::poll(fds, 2, std::max(_TimeoutMs, 0));
    if (ready <= 0)
        return false;
    if (_Wake != nullptr && (fds[1].revents & POLLIN) != 0)
        _Wake->Clear();
    // Only the wake fired, or there is no stream to read.
    if (m_Fd < 0 || fds[0].revents == 0)
        return false;
    if (m_State == tsConnecting) {
        int error = 0;
        socklen_t length = sizeof error;
        // SO_ERROR holds the connect's result: 0 means connected, anything else closes the stream
        // with that error text.
        if (::getsockopt(m_Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0) {
            _Error = ErrorText(error);
            Close();
        } else {
            m_State = tsConnected;
        }
        // Returns false even when the connect succeeded; the caller sees tsConnected on its next
        // call and waits for data then.
        return false;
    }
    return true;
}

bool TTcpStream::Receive(QByteArray &_Bytes, qsizetype _Limit, QString &_Error)
{
    _Bytes.clear();
    if (m_State != tsConnected)
        return true;
    // The buffer is sized to _Limit for recv and then cut to the count received, e.g. 1024 then
    // 300.
    _Bytes.resize(_Limit);
    const ssize_t received = ::recv(m_Fd, _Bytes.data(), size_t(_Limit), 0);
    if (received > 0) {
        _Bytes.resize(received);
        return true;
    }
    _Bytes.clear();
    // No data yet, or an interrupted call, is not an error: the result is empty with true.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    _Error = received == 0 ? QStringLiteral("the peer closed the connection") : ErrorText(errno);
    Close();
    return false;
}

bool TTcpStream::Send(const QByteArray &_Bytes, int _TimeoutMs, QString &_Error)
{
    if (m_State != tsConnected) {
        _Error = QStringLiteral("not connected");
        return false;
    }
    // The deadline covers the whole write, not each partial send.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_TimeoutMs);
    qsizetype done = 0;
    while (done < _Bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // signal.
        const ssize_t sent
            = ::send(m_Fd, _Bytes.constData() + done, size_t(_Bytes.size() - done), MSG_NOSIGNAL);
        if (sent > 0) {
            done += sent;
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            _Error = ErrorText(errno);
            Close();
            return false;
        }
        // On a full send buffer, or when nothing was sent, the loop polls for room with the time
        // left. For example, a 2000 ms limit with 1500 ms spent leaves 500 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd { m_Fd, POLLOUT, 0 };
        if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0) {
            _Error = QStringLiteral("the peer takes no more data");
            Close();
            return false;
        }
    }
    return true;
}

TTcpListener::~TTcpListener()
{
    Close();
}

bool TTcpListener::Listen(quint32 _Address, quint16 _Port, QString &_Error)
{
    Close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        _Error = ErrorText(errno);
        return false;
    }
    // SO_REUSEADDR lets the port be bound again right after an earlier listener on it closed.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in address = SocketTools::Address(_Address, _Port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 4) != 0) {
        _Error = ErrorText(errno);
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    return true;
}

void TTcpListener::Close()
{
    SocketTools::Close(m_Fd);
}

quint16 TTcpListener::Port() const
{
    return SocketTools::LocalPort(m_Fd);
}

int TTcpListener::Accept()
{
    // The listening socket is nonblocking, so accept4 gives -1 when nothing waits. The accepted
    // socket stays blocking until Adopt changes it.
    return m_Fd < 0 ? -1 : ::accept4(m_Fd, nullptr, nullptr, SOCK_CLOEXEC);
}
