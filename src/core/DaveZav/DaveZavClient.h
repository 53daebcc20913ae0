#pragma once

// TTCPClient: the cloud relay client, built on the network client design of UDP/UDPClient.h
// (one I/O thread owns the TCP stream; Write hands a whole message over and waits bounded;
// bounded buffers; windows on the TMonotonicClock seam; bounded, joined stops; masked logs;
// the built-in secret from TDaveZavSettings).
//
// The relay needs no second thread: the worker waits on the stream a few milliseconds at a
// time, so it receives, logs in, pings and sends in turn, and the login takes its replies as
// they arrive instead of blocking the thread that receives them.
//
// On Open the worker connects (an attempt at most every 5 seconds; one still connecting after
// 3 seconds is a failed connection, and no further attempt follows until the next Open), then
// logs in: the session request, the module by its SIM identifier, the proof from the relay's
// seeds, and the command (CM) and status (ST) channels opened; each reply must come within 30
// seconds. A failed login closes the stream and the next attempt follows. Once the channels
// are open, the module's CM and ST messages are kept for the reader; after a minute without
// traffic the worker pings. A ping that draws no message, or a command that draws no answer,
// within 30 seconds is a failed link; so is the relay's own failure report.
#include "Common/HandOver.h"
#include "Common/MonotonicClock.h"
#include "DaveZav/DaveZavProtocol.h"
#include "Zax/TcpStream.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

struct TTCPClientOptions
{
    // Null: the system's steady clock.
    std::shared_ptr<TMonotonicClock> Clock;
};

class TTCPClient
{
public:
    using TDuration = std::chrono::steady_clock::duration;

    static constexpr std::chrono::seconds ConnectInterval { 5 };
    static constexpr std::chrono::seconds ConnectTimeout { 3 };
    static constexpr std::chrono::seconds ReplyWindow { 30 };
    static constexpr std::chrono::seconds PingInterval { 60 };
    // How long Write waits for the worker to take a message, Close for the stream to go, and
    // a send for room on the stream.
    static constexpr std::chrono::milliseconds HandOverTimeout { 2000 };
    static constexpr int SendTimeoutMs = 2000;
    // Messages kept for the reader per channel, and writes waiting for the worker.
    static constexpr std::size_t ReadQueueLimit = 256;
    static constexpr std::size_t SendQueueLimit = 64;

    explicit TTCPClient(TTCPClientOptions _Options = {});
    // DoBeforeDestroy.
    ~TTCPClient();
    TTCPClient(const TTCPClient &) = delete;
    TTCPClient &operator=(const TTCPClient &) = delete;

    // Starts the link to _Address:_Port for the module of _DeviceId (its SIM identifier).
    void Open(const QString &_Address, quint16 _Port, const QString &_DeviceId);
    // Closes the channels and the stream; returns when it is closed (or after HandOverTimeout).
    void Close();
    // Sends _Text (UTF-8) on the command or the status channel through the worker. False when
    // it could not go out (not logged in, queue full, send error).
    bool WriteToCM(const QByteArray &_Text);
    bool WriteToST(const QByteArray &_Text);
    // The oldest message of the channel; waits up to _WaitMs for one. False when none came.
    bool ReadFromCM(QByteArray &_Text, int _WaitMs = 0);
    bool ReadFromST(QByteArray &_Text);
    bool IsAuthenticated() const { return m_IsAuthenticated; }
    bool Opened() const { return m_Opened; }
    // A connect that failed or timed out, a relay failure report, or a ping or a command left
    // unanswered past ReplyWindow (logged each time it is true).
    bool GetConnectionFailed();
    // Close, then stop the worker and join it.
    void DoBeforeDestroy();

private:
    enum TLoginStep {
        lsNone,
        lsSession,
        lsDevice,
        lsProof,
        lsOpenCM,
        lsOpenST,
        lsDone,
    };

    void Execute();
    void Pass();
    void TakeOpening();
    void Connect();
    void TrackState();
    void ResetSocket(const QString &_Why);
    void Disconnect();
    void SendLoginStep(TLoginStep _Step, const QByteArray &_Body);
    void TakeLoginReply(const QByteArray &_Body);
    void LoginFailed(const QString &_Why);
    bool Write(const QByteArray &_Body);
    bool WriteOnWorker(const QByteArray &_Body);
    bool Send(const QByteArray &_Body);
    void ResetPingAt();
    void ReceiveAll();
    void HandleBody(const QByteArray &_Body);
    void Keep(std::deque<QByteArray> &_Queue, const QByteArray &_Text, const char *_Channel);
    TDuration Since(const std::atomic<qint64> &_Time) const;
    qint64 NowTicks() const;

    const std::shared_ptr<TMonotonicClock> m_Clock;

    std::atomic<bool> m_DoTerminate { false };
    std::atomic<bool> m_Terminated { false };
    std::atomic<bool> m_Opened { false };
    std::atomic<bool> m_IsAuthenticated { false };
    std::atomic<bool> m_ConnectionFailed { false };
    // Monotonic clock ticks; 0: answered (or nothing sent).
    std::atomic<qint64> m_LastPingSent { 0 };
    std::atomic<qint64> m_LastCommandSent { 0 };

    // Open's parameters, taken over by the worker when the generation changes.
    std::mutex m_ConfigLock;
    QString m_OpenAddress;
    quint16 m_OpenPort = 0;
    QString m_OpenDeviceId;
    quint64 m_OpenGeneration = 0;

    THandOver<QByteArray> m_HandOver;

    std::mutex m_ReadCriticalSection;
    std::condition_variable m_ReadCondition;
    std::deque<QByteArray> m_CMReadBuffer;
    std::deque<QByteArray> m_STReadBuffer;

    // Worker thread only.
    TTcpStream m_Socket;
    TTcpStream::TState m_LastSocketState = TTcpStream::tsClosed;
    TUDPWake m_Wake;
    quint64 m_TakenGeneration = 0;
    QString m_Address;
    quint16 m_Port = 0;
    QByteArray m_DeviceId;
    QByteArray m_SID = DaveZavProtocol::NoSession;
    DaveZavProtocol::TFrameReader m_Reader;
    TLoginStep m_LoginStep = lsNone;
    TMonotonicClock::TTimePoint m_LoginReplyDue {};
    TMonotonicClock::TTimePoint m_TryToConnectAt {};
    TMonotonicClock::TTimePoint m_ConnectionTimeoutAt {};
    TMonotonicClock::TTimePoint m_PingAt {};

    std::mutex m_ThreadLock;
    std::thread m_Thread;
};
