/*
 * Bridges a Unix-domain socket to a TSimUsbDevice using two threads. The server thread polls a
 * wake pipe, the listener and the client. It opens or closes the listener to follow the plug
 * state, serves one client, and writes each whole 65-byte record from the client to the device. A
 * pump thread per client reads device reports and sends them to the socket. Plug changes, Stop and
 * an ending pump all write to the wake pipe so that poll returns.
 */
#include "SimSocketServer.h"

#include "Common/LogType.h"
#include "HID/HIDDevice.h"
#include "SimUsbDevice.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString Sender = QStringLiteral("SimSocketServer");

QString ErrnoText(const char *_What)
{
    return QString::fromLatin1(_What) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool SendAll(int _Socket, const quint8 *_Bytes, int _Count)
{
    while (_Count > 0) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. An
        // interrupted send is retried; a zero or failed one returns false.
        const ssize_t sent = ::send(_Socket, _Bytes, size_t(_Count), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        _Bytes += sent;
        _Count -= int(sent);
    }
    return true;
}

} // namespace

TSimSocketServer::TSimSocketServer(std::shared_ptr<TSimUsbDevice> _Device)
    : m_Device(std::move(_Device))
{ }

TSimSocketServer::~TSimSocketServer()
{
    Stop();
}

bool TSimSocketServer::Start(const QString &_Path, QString *_Error)
{
    if (m_Thread.joinable()) {
        if (_Error)
            *_Error = QStringLiteral("The server already runs");
        return false;
    }
    m_Path = _Path;
    // Both pipe ends are non-blocking, so Wake never blocks and the drain loop in Serve stops once
    // the pipe is empty.
    if (::pipe2(m_WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (_Error)
            *_Error = ErrnoText("pipe");
        return false;
    }
    // An unplugged device starts with no socket; the server thread opens the listener once the
    // device is plugged.
    if (m_Device->IsPlugged() && !Listen(_Error)) {
        ::close(m_WakePipe[0]);
        ::close(m_WakePipe[1]);
        m_WakePipe[0] = m_WakePipe[1] = -1;
        return false;
    }
    m_Stop = false;
    m_PlugObserver = m_Device->AddPlugObserver([this](bool) { Wake(); });
    m_Thread = std::thread([this] { Serve(); });
    return true;
}

void TSimSocketServer::Stop()
{
    if (!m_Thread.joinable())
        return;
    // The observer is removed first, so no plug change writes to the pipe after it is closed. The
    // listener is closed only after the join, because the thread opens and closes it too.
    m_Device->RemovePlugObserver(m_PlugObserver);
    m_Stop = true;
    Wake();
    m_Thread.join();
    CloseListener();
    ::close(m_WakePipe[0]);
    ::close(m_WakePipe[1]);
    m_WakePipe[0] = m_WakePipe[1] = -1;
}

void TSimSocketServer::Wake()
{
    const char byte = 0;
    // A full pipe already holds a wake-up; nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(m_WakePipe[1], &byte, 1);
}

bool TSimSocketServer::Listen(QString *_Error)
{
    const QByteArray path = QFile::encodeName(m_Path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero that the zero-initialised address
    // supplies.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)) {
        if (_Error)
            *_Error = QStringLiteral("Socket path empty or too long: ") + m_Path;
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        if (_Error)
            *_Error = ErrnoText("socket");
        return false;
    }
    ::unlink(path.constData());
    // Bind relies on the unlink above, because a socket file left at the path would make it fail.
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(listener, 4) != 0) {
        if (_Error)
            *_Error = ErrnoText("bind") + QStringLiteral(" (") + m_Path + QLatin1Char(')');
        ::close(listener);
        return false;
    }
    m_Listener = listener;
    return true;
}

void TSimSocketServer::CloseListener()
{
    if (m_Listener < 0)
        return;
    ::close(m_Listener);
    m_Listener = -1;
    ::unlink(QFile::encodeName(m_Path).constData());
}

void TSimSocketServer::Serve()
{
    while (!m_Stop) {
        // Follow the plug state: no socket while unplugged, so the device cannot be found.
        const bool plugged = m_Device->IsPlugged();
        if (!plugged) {
            DropClient();
            CloseListener();
        } else if (m_Listener < 0) {
            QString error;
            if (!Listen(&error))
                Log(ltError, Sender, error);
        }

        // The wake pipe is always entry 0. The listener and client follow only when open;
        // otherwise their index is nfds_t(-1).
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = { m_WakePipe[0], POLLIN, 0 };
        const nfds_t listenerIndex = m_Listener >= 0 ? count : nfds_t(-1);
        if (m_Listener >= 0)
            fds[count++] = { m_Listener, POLLIN, 0 };
        const nfds_t clientIndex = m_Client >= 0 ? count : nfds_t(-1);
        if (m_Client >= 0)
            fds[count++] = { m_Client, POLLIN, 0 };
        // A listener that failed to come back is retried after a pause.
        const int timeout = plugged && m_Listener < 0 ? 500 : -1;
        if (::poll(fds, count, timeout) < 0) {
            if (errno == EINTR)
                continue;
            Log(ltError, Sender, ErrnoText("poll"));
            break;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(m_WakePipe[0], drain, sizeof(drain)) > 0) { }
        }
        // The client is served before accepting, so a client that hung up is dropped and a waiting
        // connection is taken rather than refused. Any revents, including a hang-up, leads to a
        // recv that fails or returns 0.
        if (clientIndex != nfds_t(-1) && fds[clientIndex].revents != 0 && !TakeClientBytes())
            DropClient();
        if (listenerIndex != nfds_t(-1) && (fds[listenerIndex].revents & POLLIN))
            AcceptClient();
    }
    DropClient();
}

void TSimSocketServer::AcceptClient()
{
    const int socket = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0)
        return;
    // A second connection is accepted only to be closed, and it is not counted.
    if (m_Client >= 0) {
        Log(ltInfo, Sender, QStringLiteral("Second client refused"));
        ::close(socket);
        return;
    }
    // A link of 0 means the device refused to attach.
    const quint64 link = m_Device->Attach();
    if (link == 0) {
        ::close(socket);
        return;
    }
    // A new client has to log in again.
    m_Device->Module().ResetLogin();
    m_Client = socket;
    m_Link = link;
    m_Received.clear();
    m_PumpStop = false;
    m_Pump = std::thread([this, socket, link] { Pump(socket, link); });
    m_ClientConnected = true;
    ++m_ClientCount;
    Log(ltInfo, Sender, QStringLiteral("Client connected"));
}

bool TSimSocketServer::TakeClientBytes()
{
    char buffer[4096];
    const ssize_t received = ::recv(m_Client, buffer, sizeof(buffer), 0);
    if (received < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (received <= 0)
        return false;
    m_Received.append(buffer, received);
    qsizetype offset = 0;
    // Only whole records reach the device; the rest waits. For example, 100 bytes send one report
    // and keep 35, and 30 more complete a second.
    for (; m_Received.size() - offset >= HIDReportSize; offset += HIDReportSize) {
        int error = 0;
        if (m_Device->Write(m_Link, reinterpret_cast<const quint8 *>(m_Received.constData() + offset), error)
            < 0)
            return false;
    }
    m_Received.remove(0, offset);
    return true;
}

void TSimSocketServer::DropClient()
{
    if (m_Client < 0)
        return;
    // Detaching ends the pump's Read, the shutdown ends a send blocked on a client that does
    // not read.
    m_PumpStop = true;
    m_Device->Detach(m_Link);
    ::shutdown(m_Client, SHUT_RDWR);
    // The socket is closed only after the pump ends, so its descriptor number cannot be reused
    // while the pump still sends on it.
    m_Pump.join();
    ::close(m_Client);
    m_Client = -1;
    m_Link = 0;
    m_ClientConnected = false;
    Log(ltInfo, Sender, QStringLiteral("Client disconnected"));
}

void TSimSocketServer::Pump(int _Socket, quint64 _Link)
{
    THIDReport report {};
    while (!m_PumpStop) {
        int error = 0;
        // Each Read has a timeout of 100, so the stop flag is checked regularly. Results other
        // than a full report are skipped.
        const int read = m_Device->Read(_Link, report.data(), 100, error);
        if (read < 0)
            break;
        if (read == HIDReportSize && !SendAll(_Socket, report.data(), HIDReportSize))
            break;
    }
    // The server thread sees the hang-up and drops the client (unless it is doing so already).
    ::shutdown(_Socket, SHUT_RDWR);
    Wake();
}
