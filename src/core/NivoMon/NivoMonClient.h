#pragma once

// TNivoMonClient: the monitoring receiver client, built on the network client design of
// UDP/UDPClient.h (one I/O thread owns the TCP stream; Write hands a whole text over and waits
// bounded; bounded buffers; windows on the TMonotonicClock seam; bounded, joined stops; masked
// logs; built-in values from TNivoMonSettings).
//
// On Open the worker connects to the receiver (again at most every 10 seconds while the stream
// is closed), sends the handshake, and once the receiver gives a session asks for the link to
// the module. When the receiver reports the module present, the module's text travels in REM
// packets in both directions. The idle link sends a test report to the receiver every 45
// seconds and pings the module every 30 seconds; the ping's answer is the client's own and is
// not handed to the reader. A test report unanswered by the receiver for more than 15 seconds,
// or a ping or data unanswered by the module for more than 30, is a failed link, as is a
// module the receiver reports offline or busy. A refusal blocks the client until Close.
#include "Common/AnswerWindow.h"
#include "Common/HandOver.h"
#include "Common/MonotonicClock.h"
#include "Common/ReceivedBytes.h"
#include "Connection/ConnectorConfig.h"
#include "NivoMon/NivoMonProtocol.h"
#include "UDP/UDPSocket.h"
#include "Zax/TcpStream.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

struct TNivoMonClientOptions
{
    // Null: the system's steady clock.
    std::shared_ptr<TMonotonicClock> Clock;
};

class TNivoMonClient
{
public:
    enum TConnectionStatus {
        csDisconnceted,
        csConnectingToServer,
        csWaitingForHandshake,
        csConnectedToServer,
        csConnectingToModule,
        csWaitingForModule,
        csConnectedToModule,
        csDisconnecting,
    };

    static constexpr std::chrono::seconds ConnectInterval { 10 };
    static constexpr std::chrono::seconds TestReportInterval { 45 };
    static constexpr std::chrono::seconds PingInterval { 30 };
    static constexpr std::chrono::seconds TestReportWindow { 15 };
    static constexpr std::chrono::seconds DataWindow { 30 };
    static constexpr std::chrono::milliseconds HandOverTimeout { 2000 };
    static constexpr int SendTimeoutMs = 2000;
    static constexpr qsizetype ReadBufferLimit = 65536;
    static constexpr std::size_t SendQueueLimit = 64;
    static constexpr const char *PingText = "PROP => Version:HW_Description?\r\n";

    explicit TNivoMonClient(TNivoMonClientOptions _Options = {});
    // DoBeforeDestroy.
    ~TNivoMonClient();
    TNivoMonClient(const TNivoMonClient &) = delete;
    TNivoMonClient &operator=(const TNivoMonClient &) = delete;

    // Starts the link to ServerAddress:ServerPort for ModuleMacAddress, as OwnMacAddress (the
    // computer's adapter address when empty), with PartnerIdentifier and GroupIdentifier.
    void Open(const TConnectorConfig &_ConnectorConfig);
    // Ends the link; returns when the stream is closed (or after HandOverTimeout).
    void Close();
    // Sends _Text (UTF-8) to the module in REM packets through the worker. False when it could
    // not go out (no link, queue full, send error).
    bool Write(const QByteArray &_Text);
    // Every byte of the module waiting; waits up to _WaitMs for some. False when none came.
    bool Read(QByteArray &_Bytes, int _WaitMs = 0);

    TConnectionStatus ConnectionStatus() const { return m_ConnectionStatus; }
    static QString StatusName(TConnectionStatus _Status);
    bool Blocked() const { return m_Blocked; }
    bool Opened() const { return m_Opened; }
    // Offline or busy module, or a window passed (logged each time it is true).
    bool GetConnectionFailed();
    // The session the receiver gave; "00000000" when there is none. Worker-written.
    QByteArray SessionIdentifier() const;
    // Close, then stop the worker and join it.
    void DoBeforeDestroy();

private:
    void Execute();
    void Pass();
    void TakeOpening();
    void Connect();
    void Disconnect();
    void SetConnectionStatus(TConnectionStatus _Status);
    void SendAuthentication();
    void SendLinkRequest();
    void SendTestMessage(bool _Force);
    void SendPing();
    bool WriteText(const QByteArray &_Text);
    bool SendPacket(const QByteArray &_Fields);
    void ReceiveAll();
    void ReceiveData(const QByteArray &_Text);
    void HandleStatus(const NivoMonProtocol::TPacket &_Packet, const QByteArray &_Session);
    void Deliver(const QByteArray &_Bytes);
    void SetSession(const QByteArray &_Session);

    const std::shared_ptr<TMonotonicClock> m_Clock;

    std::atomic<bool> m_DoTerminate { false };
    std::atomic<bool> m_Terminated { false };
    std::atomic<bool> m_Opened { false };
    std::atomic<bool> m_Blocked { false };
    std::atomic<bool> m_ConnectionFailed { false };
    std::atomic<TConnectionStatus> m_ConnectionStatus { csDisconnceted };
    TAnswerWindow m_LastTestReportSent { *m_Clock };
    TAnswerWindow m_LastDataSent { *m_Clock };

    std::mutex m_ConfigLock;
    TConnectorConfig m_ConnectorConfig;
    quint64 m_OpenGeneration = 0;

    THandOver<QByteArray> m_HandOver;

    TReceivedBytes m_ProcessDataBuffer { ReadBufferLimit };

    mutable std::mutex m_SessionLock;
    QByteArray m_SessionIdentifier = NivoMonProtocol::NoSession;

    // Worker thread only.
    TTcpStream m_Socket;
    TUDPWake m_Wake;
    quint64 m_TakenGeneration = 0;
    QString m_KonfexVersion;
    QString m_MacAddress;
    QString m_ServerAddress;
    quint16 m_ServerPort = 0;
    QString m_PartnerIdentifier;
    QString m_GroupIdentifier;
    QString m_ModuleMacAddress;
    NivoMonProtocol::TPackageCounter m_PackageCounter;
    NivoMonProtocol::TPacketCutter m_ProcessBuffer;
    // The module's text since the ping went out, until its answer ends.
    bool m_PingPending = false;
    QByteArray m_PingAnswer;
    TMonotonicClock::TTimePoint m_NextTrySendTestMessage {};
    TMonotonicClock::TTimePoint m_NextTryConnectSocket {};
    TMonotonicClock::TTimePoint m_NextTrySendPing {};

    std::mutex m_ThreadLock;
    std::thread m_Thread;
};
