#pragma once

// The loopback TCP side the simulated servers share (the central server, the monitoring
// receiver, the cloud relay): a listener on 127.0.0.1, the newest program's stream (a new
// connection replaces the old one), and one server thread that accepts, closes the program's
// connection when asked, sends what a test queued as raw bytes, waits for the program's bytes
// and hands each chunk to the server's protocol.
//
// Threads. Start, Stop, DropConnection and SendRaw come from any thread; everything the
// protocol keeps about the program belongs to the server thread (the hooks run there). The
// fault knobs and figures of a server live behind m_Lock. A server calls Stop in its own
// destructor, so the thread is gone before the server's members are.
#include "UDP/UDPSocket.h"
#include "Zax/TcpStream.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

class TSimTcpServer
{
public:
    TSimTcpServer(const TSimTcpServer &) = delete;
    TSimTcpServer &operator=(const TSimTcpServer &) = delete;

    // Listens on 127.0.0.1:_Port (0: a free one) and starts the server thread.
    bool Start(quint16 _Port, QString *_Error = nullptr);
    // Stops the thread and closes the program's connection and the listener.
    void Stop();
    quint16 Port() const { return m_Port; }

    // Closes the program's connection, as a server that hangs up.
    void DropConnection();
    // Bytes for the program as they stand, bypassing the protocol.
    void SendRaw(const QByteArray &_Bytes);

protected:
    // _Sender names the server in the log.
    explicit TSimTcpServer(QString _Sender);
    virtual ~TSimTcpServer();

    // --- Hooks, on the server thread
    // A program connected; its session starts afresh (ResetSession ran).
    virtual void Accepted() = 0;
    // The program left or was cut off: its session is forgotten.
    virtual void ResetSession() = 0;
    // A chunk of the program's bytes.
    virtual void Received(const QByteArray &_Chunk) = 0;
    // Each round of the thread before it waits: work a test queued.
    virtual void Round() { }

    // Wakes the server thread (a test queued work for it).
    void WakeServer() { m_Wake.Wake(); }
    const QString &Sender() const { return m_Sender; }

    mutable std::mutex m_Lock;
    // The server thread only.
    TTcpStream m_Stream;

private:
    void Execute();
    void Accept();
    void Receive();

    const QString m_Sender;
    std::atomic<quint16> m_Port { 0 };
    std::atomic<bool> m_Stop { false };
    std::atomic<bool> m_DropConnection { false };
    TTcpListener m_Listener;
    TUDPWake m_Wake;
    std::thread m_Thread;
    // Guarded by m_Lock.
    QByteArray m_PendingRaw;
};
