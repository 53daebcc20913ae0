/*
 * Runs the loopback TCP server loop that the simulated servers share. Start opens the listener and
 * starts one thread. Each round, that thread adopts any new connection, closes the stream if
 * DropConnection asked for it, sends the bytes SendRaw queued, runs the Round hook, then waits up
 * to c_WaitMs for the program's bytes and hands one chunk to Received. Stop joins the thread
 * before it closes the stream and the listener. Only m_PendingRaw is shared under m_Lock here; the
 * stop and drop requests are atomics. An exception in a round is logged and the loop goes on.
 */
#include "SimTcpServer.h"

#include "Common/LogType.h"

#include <exception>
#include <utility>

namespace {

// How long the server thread waits for the program's bytes in a round.
constexpr int c_WaitMs = 5;
// The most bytes one Receive takes; a longer burst arrives over several rounds.
constexpr qsizetype c_ChunkSize = 1024;
constexpr int c_SendTimeoutMs = 1000;

} // namespace

TSimTcpServer::TSimTcpServer(QString _Sender)
    : m_Sender(std::move(_Sender))
{ }

TSimTcpServer::~TSimTcpServer()
{
    Stop();
}

bool TSimTcpServer::Start(quint16 _Port, QString *_Error)
{
    // A running thread must be joined first, because assigning to a joinable std::thread
    // terminates the process.
    Stop();
    QString error;
    if (!m_Listener.Listen(TUDPAddress::Loopback, _Port, error)) {
        if (_Error != nullptr)
            *_Error = error;
        return false;
    }
    // Read back from the listener, so a request for port 0 reports the port actually bound.
    m_Port = m_Listener.Port();
    // Reset after an earlier Stop; otherwise the new loop would end at once.
    m_Stop = false;
    m_Thread = std::thread([this] { Execute(); });
    return true;
}

void TSimTcpServer::Stop()
{
    // Without a thread there is nothing to stop, so the destructor is harmless after a failed or
    // missing Start.
    if (!m_Thread.joinable())
        return;
    m_Stop = true;
    m_Wake.Wake();
    m_Thread.join();
    // Closed only after the join, because the stream belongs to the server thread.
    m_Stream.Close();
    m_Listener.Close();
    m_Port = 0;
}

void TSimTcpServer::DropConnection()
{
    m_DropConnection = true;
    m_Wake.Wake();
}

void TSimTcpServer::SendRaw(const QByteArray &_Bytes)
{
    // Through the server thread, which owns the stream.
    std::lock_guard lock(m_Lock);
    m_PendingRaw += _Bytes;
    m_Wake.Wake();
}

void TSimTcpServer::Execute()
{
    while (!m_Stop) {
        try {
            Accept();
            // exchange consumes the request, so several DropConnection calls before one round
            // close the stream once.
            if (m_DropConnection.exchange(false)) {
                m_Stream.Close();
                ResetSession();
            }
            QByteArray raw;
            {
                std::lock_guard lock(m_Lock);
                // Taken under the lock but sent outside it, so SendRaw callers never wait on the
                // network.
                raw = std::exchange(m_PendingRaw, QByteArray());
            }
            QString error;
            if (!raw.isEmpty() && !m_Stream.Send(raw, c_SendTimeoutMs, error))
                Log(ltWarning, m_Sender, QStringLiteral("Send failed: ") + error);
            Round();
            if (m_Stream.State() != TTcpStream::tsConnected) {
                // A throwaway socket used only for its interruptible Wait: with no program
                // connected, the loop sleeps up to c_WaitMs or until woken, instead of spinning.
                TUDPSocket idle;
                idle.Wait(c_WaitMs, &m_Wake);
                continue;
            }
            if (m_Stream.Wait(c_WaitMs, &m_Wake, error))
                Receive();
        } catch (const std::exception &e) {
            Log(ltError, m_Sender, QString::fromUtf8(e.what()));
        }
    }
}

void TSimTcpServer::Accept()
{
    // A negative descriptor means no connection is waiting this round.
    const int fd = m_Listener.Accept();
    if (fd < 0)
        return;
    // The newest program replaces the one before.
    m_Stream.Adopt(fd);
    ResetSession();
    Accepted();
}

void TSimTcpServer::Receive()
{
    QByteArray chunk;
    QString error;
    if (!m_Stream.Receive(chunk, c_ChunkSize, error)) {
        Log(ltDebug, m_Sender, QStringLiteral("The program left: ") + error);
        ResetSession();
        return;
    }
    Received(chunk);
}
