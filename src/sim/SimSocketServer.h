#pragma once

// Serves a simulated USB device on a Unix-domain socket, so that a program in another process
// reaches the module as if it were plugged in. The connection carries a plain stream of fixed
// 65-byte records in both directions: what the client writes are output reports, what it
// reads are input reports. One client at a time: a second connection is closed at once.
//
// The socket follows the plug state: while the device is unplugged the path does not exist
// (a connect fails, so the device is not found) and a connected client is dropped; the
// replug creates it again. The server runs on its own thread; its owner needs no event loop.
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class TSimUsbDevice;

class TSimSocketServer
{
public:
    explicit TSimSocketServer(std::shared_ptr<TSimUsbDevice> _Device);
    ~TSimSocketServer();
    TSimSocketServer(const TSimSocketServer &) = delete;
    TSimSocketServer &operator=(const TSimSocketServer &) = delete;

    // Binds _Path (a stale socket file there is replaced) and starts serving. False with
    // _Error set when the path cannot be bound or the server already runs.
    bool Start(const QString &_Path, QString *_Error = nullptr);
    // Closes the client and the socket, removes the path; waits for the thread.
    void Stop();

    QString Path() const { return m_Path; }
    bool IsClientConnected() const { return m_ClientConnected; }
    // Clients served so far (refused extra connections not counted).
    int ClientCount() const { return m_ClientCount; }

private:
    bool Listen(QString *_Error);
    void CloseListener();
    void Serve();
    void AcceptClient();
    bool TakeClientBytes();
    void DropClient();
    void Pump(int _Socket, quint64 _Link);
    void Wake();

    std::shared_ptr<TSimUsbDevice> m_Device;
    QString m_Path;
    int m_PlugObserver = 0;
    int m_WakePipe[2] = { -1, -1 };
    int m_Listener = -1;

    // Owned by the server thread.
    int m_Client = -1;
    quint64 m_Link = 0;
    QByteArray m_Received;
    std::thread m_Pump;
    std::atomic<bool> m_PumpStop { false };

    std::atomic<bool> m_Stop { false };
    std::atomic<bool> m_ClientConnected { false };
    std::atomic<int> m_ClientCount { 0 };
    std::thread m_Thread;
};
