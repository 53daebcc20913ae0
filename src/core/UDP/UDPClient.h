#pragma once

// The network client design. Every remote transport's client (direct IP here; the central
// server, the monitoring receiver and the cloud relay follow it) keeps to these rules:
//
// - One I/O thread per client owns its socket; no other thread touches it. Write hands a whole
//   message to that thread and waits (bounded) for the hand-over result. The worker's own
//   messages (keep-alives, pings, key requests, goodbyes) go through the same sending step,
//   so two messages never interleave on the wire. Counters and key material live on that
//   thread only; other threads see flags and times through atomics.
// - Every buffer the peer fills is bounded (datagram size, received texts, queued writes).
//   Malformed input is logged and dropped and the link goes on; only a socket error restarts
//   the socket, and a local port that is taken moves to another one.
// - Keep-alive and failure windows run on a monotonic clock handed in (TMonotonicClock), so
//   tests run the 15/20/30-second windows in milliseconds.
// - Stops are bounded (the worker checks its stop flag at least every few milliseconds), and
//   every thread is joined before its object is freed.
// - Every log line that carries command text is masked (MaskSecrets), its hex or Base64 dump
//   too: the dump is made from the masked text.
// - Each built-in protocol secret (keys, constants, the built-in relay address) is a setting
//   of the common settings file with the built-in value as its default, next to the cipher
//   keys (TCipherKeys); ports the tests must move (the module's UDP port) are settings too.
// - Tests and the demo use loopback endpoints only.
//
// TUDPClient: the direct IP client. On Open the worker binds a local port (15000 + a random
// 0-999, chosen at creation; the next free one of that range when it is taken), sends a key
// request every 30 seconds until the module's key answer arrives, then carries the engine's
// texts as encrypted data datagrams. After 15 seconds without sending it queries the module's
// state as a keep-alive; the answer to it is not delivered. Unanswered data or keep-alive for
// more than 20 seconds counts as a failed link. Only datagrams from the module's own address
// and port are taken. Close says goodbye and releases the port.
#include "Common/HandOver.h"
#include "Common/MonotonicClock.h"
#include "Connection/ConnectorConfig.h"
#include "UDP/UDPSocket.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

struct TUDPClientOptions
{
    // The module's UDP port; 0: the setting (TUDPSettings::ModulePort, 6789 by default).
    quint16 ModulePort = 0;
    // Local ports PortBase .. PortBase + PortSpan - 1.
    quint16 PortBase = 15000;
    int PortSpan = 1000;
    // Null: the system's steady clock.
    std::shared_ptr<TMonotonicClock> Clock;
};

class TUDPClient
{
public:
    using TDuration = std::chrono::steady_clock::duration;

    static constexpr std::chrono::seconds KeyRequestInterval { 30 };
    static constexpr std::chrono::seconds TestQueryIdle { 15 };
    static constexpr std::chrono::seconds FailureWindow { 20 };
    // How long Write waits for the worker to take a message, and Close for the goodbye.
    static constexpr std::chrono::milliseconds HandOverTimeout { 2000 };
    // Received texts kept until the connector takes them, and writes waiting for the worker.
    static constexpr std::size_t PacketBufferLimit = 256;
    static constexpr std::size_t SendQueueLimit = 64;
    static constexpr const char *TestQueryText = "PROP => REM:STATE?\r\n";

    explicit TUDPClient(TUDPClientOptions _Options = {});
    // DoBeforeDestroy.
    ~TUDPClient();
    TUDPClient(const TUDPClient &) = delete;
    TUDPClient &operator=(const TUDPClient &) = delete;

    // Starts the link to _ConnectorConfig.ModuleIpAddress (the port: ServerPort when set,
    // otherwise the options' module port).
    void Open(const TConnectorConfig &_ConnectorConfig);
    // Ends the link; returns when the goodbye has gone out (or after HandOverTimeout).
    void Close();
    // Hands _Text to the worker and waits until it was sent (true) or refused (false: not
    // authenticated, too long, queue full, send error). _IsData: a reply is expected, so its
    // absence counts toward the failure window.
    bool Write(const QString &_Text, bool _IsData);
    // The oldest received text; waits up to _WaitMs for one. False when none came.
    bool Read(QString &_Text, int _WaitMs = 0);
    // Unanswered data or keep-alive for longer than FailureWindow (logged each time it is true).
    bool GetConnectionFailed();
    bool Authenticated() const { return m_Authenticated; }
    bool Opened() const { return m_Opened; }
    // The bound local port; 0 while no endpoint is active.
    quint16 LocalPort() const { return m_LocalPort; }
    // The port the first binding tries.
    quint16 PreferredPort() const { return m_PreferredPort; }
    // Close, then stop the worker and join it.
    void DoBeforeDestroy();

private:
    struct TOutgoing
    {
        QString Text;
        bool IsData = false;
    };

    void Execute();
    void Pass();
    void Activate();
    void Deactivate();
    void Restart();
    void SendKeyRequest();
    void SendTestMessage(bool _Force);
    bool WriteData(const QString &_Text, bool _IsData);
    bool SendOnSocket(const QByteArray &_Datagram);
    void SendQueued();
    void ReceiveAll(int _WaitMs);
    void OnUdpRead(const QByteArray &_Datagram, const TUDPAddress &_From);
    void FailQueued();
    TDuration Since(const std::atomic<qint64> &_Time) const;
    qint64 NowTicks() const;

    const TUDPClientOptions m_Options;
    const std::shared_ptr<TMonotonicClock> m_Clock;
    const quint16 m_PreferredPort;

    std::atomic<bool> m_DoTerminate { false };
    std::atomic<bool> m_Terminated { false };
    std::atomic<bool> m_Opened { false };
    std::atomic<bool> m_Authenticated { false };
    std::atomic<quint16> m_LocalPort { 0 };
    // Monotonic clock ticks; 0: answered (or nothing sent).
    std::atomic<qint64> m_LastTestReportSent { 0 };
    std::atomic<qint64> m_LastDataSent { 0 };

    // Open's configuration, taken over by the worker when the generation changes.
    std::mutex m_ConfigLock;
    TConnectorConfig m_ConnectorConfig;
    quint64 m_OpenGeneration = 0;

    // Writes waiting for the worker, and Close waiting for the endpoint to go.
    THandOver<TOutgoing> m_HandOver;

    std::mutex m_PacketCriticalSection;
    std::condition_variable m_PacketCondition;
    std::deque<QString> m_PacketBuffer;

    // Worker thread only.
    TUDPSocket m_UdpServer;
    TUDPWake m_Wake;
    TUDPAddress m_Module;
    QString m_ModuleName;
    quint64 m_TakenGeneration = 0;
    QByteArray m_AuthenticationKey;
    TMonotonicClock::TTimePoint m_NextTryAuthenticate {};
    TMonotonicClock::TTimePoint m_NextTrySendTestMessage {};
    TMonotonicClock::TTimePoint m_NextTryActivate {};

    std::mutex m_ThreadLock;
    std::thread m_Thread;
};
