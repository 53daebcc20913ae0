#pragma once

// TZaxClient: the central server client, built on the network client design of
// UDP/UDPClient.h (one I/O thread owns the TCP stream; Write hands a whole message over and
// waits bounded; bounded buffers; windows on the TMonotonicClock seam; bounded, joined stops;
// masked logs; built-in secrets from TZaxSettings).
//
// On Open the worker connects to the server (again 1 second after every loss), authenticates
// every 3 seconds until the server's challenge or acknowledgement arrives, then probes the
// module every 3 seconds with a hardware description read on channel 6. The module is connected
// once its answer comes back through the server; from then on every message the module sends
// is kept for the reader (the answer that proved the link too). An idle link sends a test
// report every 45 seconds. A test report unanswered for more than 13 seconds, or data for more
// than 30, is a failed link. A refusal blocks the client until Close.
#include "Common/AnswerWindow.h"
#include "Common/HandOver.h"
#include "Common/MonotonicClock.h"
#include "Common/ReceivedBytes.h"
#include "Connection/ConnectorConfig.h"
#include "Connection/Frame.h"
#include "Connection/FrameScanner.h"
#include "Zax/TcpStream.h"
#include "Zax/ZaxProtocol.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

struct TZaxClientOptions
{
    // Null: the system's steady clock.
    std::shared_ptr<TMonotonicClock> Clock;
};

class TZaxClient
{
public:
    using TDuration = std::chrono::steady_clock::duration;

    static constexpr std::chrono::seconds ReconnectDelay { 1 };
    static constexpr std::chrono::seconds AuthenticationInterval { 3 };
    static constexpr std::chrono::seconds TestReportInterval { 45 };
    static constexpr std::chrono::seconds ProbeInterval { 3 };
    static constexpr std::chrono::seconds ConnectedProbeInterval { 60 };
    static constexpr std::chrono::seconds TestReportWindow { 13 };
    static constexpr std::chrono::seconds DataWindow { 30 };
    // How long Write waits for the worker to take a message, Close for the stream to go, and
    // a send for room on the stream.
    static constexpr std::chrono::milliseconds HandOverTimeout { 2000 };
    static constexpr int SendTimeoutMs = 2000;
    // The module's bytes kept for the reader, and writes waiting for the worker.
    static constexpr qsizetype ReadBufferLimit = 65536;
    static constexpr std::size_t SendQueueLimit = 64;
    static constexpr quint16 DataChannel = 6;
    static constexpr const char *ProbeText = "PROP => Version:HW_Description?\r\n";
    static constexpr const char *ProbeAnswer = "Version:HW_Description=";

    explicit TZaxClient(TZaxClientOptions _Options = {});
    // DoBeforeDestroy.
    ~TZaxClient();
    TZaxClient(const TZaxClient &) = delete;
    TZaxClient &operator=(const TZaxClient &) = delete;

    // Starts the link to ServerAddress:ServerPort as OwnIdentifier, to ModuleIdentifier.
    void Open(const TConnectorConfig &_ConnectorConfig);
    // Ends the link; returns when the stream is closed (or after HandOverTimeout).
    void Close();
    // Cuts _Text (UTF-8) into link frames of _Channel and sends them as one message through
    // the worker. False when it could not go out (no session, queue full, send error).
    bool Write(quint16 _Channel, const QByteArray &_Text);
    // Every byte of the module waiting; waits up to _WaitMs for some. False when none came.
    bool Read(QByteArray &_Bytes, int _WaitMs = 0);
    // The module answered through the server.
    bool GetIsConnected() const { return m_IsConnected; }
    bool Authenticated() const { return m_Authenticated; }
    bool Blocked() const { return m_Blocked; }
    bool Opened() const { return m_Opened; }
    // An unanswered test report or data past its window (logged each time it is true).
    bool GetConnectionFailed();
    // Close, then stop the worker and join it.
    void DoBeforeDestroy();

private:
    struct TOutgoing
    {
        quint16 Channel = 0;
        QByteArray Text;
    };

    void Execute();
    void Pass();
    void TakeOpening();
    void Connect();
    void TrackState();
    void Lost(const QString &_Why);
    void Disconnect();
    void SendAuthentication();
    void SendTestMessage(bool _Force);
    void ConnectToModule();
    bool WriteMessage(quint16 _Channel, const QByteArray &_Text);
    bool SendBlock(const QByteArray &_Block, const QByteArray &_Key);
    void SendQueued();
    void ReceiveAll();
    void HandleBlock(const QByteArray &_Block);
    void ReceiveMessage(const QByteArray &_Message);
    void SetModuleConnected(bool _Connected);

    const std::shared_ptr<TMonotonicClock> m_Clock;

    std::atomic<bool> m_DoTerminate { false };
    std::atomic<bool> m_Terminated { false };
    std::atomic<bool> m_Opened { false };
    std::atomic<bool> m_Authenticated { false };
    std::atomic<bool> m_IsConnected { false };
    std::atomic<bool> m_Blocked { false };
    TAnswerWindow m_LastTestReportSent { *m_Clock };
    TAnswerWindow m_LastDataSent { *m_Clock };

    // Open's configuration, taken over by the worker when the generation changes.
    std::mutex m_ConfigLock;
    TConnectorConfig m_ConnectorConfig;
    quint64 m_OpenGeneration = 0;

    // Writes waiting for the worker, and Close waiting for the stream to go.
    THandOver<TOutgoing> m_HandOver;

    TReceivedBytes m_ProcessDataBuffer { ReadBufferLimit };

    // Worker thread only.
    TTcpStream m_Socket;
    TTcpStream::TState m_SocketState = TTcpStream::tsClosed;
    TUDPWake m_Wake;
    quint64 m_TakenGeneration = 0;
    QString m_ServerAddress;
    quint16 m_ServerPort = 0;
    quint32 m_OwnIdentifier = 0;
    quint32 m_RemoteIdentifier = 0;
    QByteArray m_UserKey;
    ZaxProtocol::TRecordCounter m_PackageCounter;
    TFrameSequence m_WriteCounter;
    ZaxProtocol::TRecordDetector m_Detector;
    ZaxProtocol::TMessageAssembler m_Assembler;
    // The module's frames until it answered the probe.
    TFrameScanner m_ProbeScanner;
    QByteArray m_ProbeText;
    TMonotonicClock::TTimePoint m_NextTryConnectServer {};
    TMonotonicClock::TTimePoint m_NextTryConnectServerModule {};
    TMonotonicClock::TTimePoint m_NextTryAuthenticate {};
    TMonotonicClock::TTimePoint m_NextTrySendTestMessage {};

    std::mutex m_ThreadLock;
    std::thread m_Thread;
};
