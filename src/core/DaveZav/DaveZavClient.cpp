/*
 * Runs a relay client whose single worker thread, started in the constructor, owns the TCP stream
 * and repeats Pass until told to terminate. Other threads set the target with Open, whose
 * parameters wait under m_ConfigLock until TakeOpening sees a new generation, hand messages to the
 * worker through Write and m_HandOver, and take answers from two mutex-guarded queues that
 * HandleBody fills. Each pass idles while closed, connects or waits on a connecting stream, or,
 * once connected, advances the login one reply at a time, pings, serves queued writes and drains
 * incoming frames. Reply timeouts are tick stamps that a sent ping or command sets and an incoming
 * message clears to 0; GetConnectionFailed reads them from any thread.
 */
#include "DaveZavClient.h"

#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "DaveZav/DaveZavSettings.h"
#include "Version.h"

#include <exception>

namespace {

const QString c_Execute = QStringLiteral("Execute (TCPClient)");
const QString c_Authenticate = QStringLiteral("Authenticate (TCPClient)");
const QString c_Send = QStringLiteral("Send (TCPClient)");
const QString c_Receive = QStringLiteral("Receive (TCPClient)");

// The worker's longest wait for bytes or a hand-over: how late a stop or a timer is seen.
constexpr int c_WaitMs = 5;
// With c_ChunksPerPass, at most 16 × 1024 = 16384 bytes are read before the worker returns to its
// queue and timers.
constexpr qsizetype c_ChunkSize = 1024;
// Chunks taken in one pass before the worker looks at its queue and timers again.
constexpr int c_ChunksPerPass = 16;

// What a log line shows of a message: command texts masked, the login proof never.
QString LogText(const QByteArray &_Body)
{
    // A body starting with "SRCAUTH=" is replaced whole, so nothing of it reaches a log;
    // everything else goes through MaskSecrets and loses surrounding whitespace.
    if (_Body.startsWith("SRCAUTH="))
        return QStringLiteral("SRCAUTH=********");
    return MaskSecrets(QString::fromUtf8(_Body)).trimmed();
}

} // namespace

TTCPClient::TTCPClient(TTCPClientOptions _Options)
    : m_Clock(_Options.Clock ? _Options.Clock : TMonotonicClock::System())
{
    // Started in the body, after every member is constructed, because the worker uses them at
    // once.
    m_Thread = std::thread([this] { Execute(); });
}

TTCPClient::~TTCPClient()
{
    // Stops and joins the worker before the members it uses are destroyed.
    DoBeforeDestroy();
}

qint64 TTCPClient::NowTicks() const
{
    // 0 means "answered": a clock that reads 0 is taken as one tick later.
    return std::max<qint64>(1, m_Clock->Now().time_since_epoch().count());
}

TTCPClient::TDuration TTCPClient::Since(const std::atomic<qint64> &_Time) const
{
    const qint64 time = _Time;
    // A stamp of 0 yields zero, so an answered ping or command never counts as late; otherwise the
    // elapsed time is the tick difference.
    return time == 0 ? TDuration::zero() : TDuration(NowTicks() - time);
}

// ---------------------------------------------------------------------------------------------
// Other threads

void TTCPClient::Open(const QString &_Address, quint16 _Port, const QString &_DeviceId)
{
    Log(ltInfo, QStringLiteral("Open (TCPClient)"),
        QStringLiteral("Address=%1 Port=%2 Device=%3").arg(_Address).arg(_Port).arg(_DeviceId));
    {
        std::lock_guard lock(m_ConfigLock);
        m_OpenAddress = _Address;
        m_OpenPort = _Port;
        m_OpenDeviceId = _DeviceId;
        // The generation bump tells the worker a new opening waits even when the parameters equal
        // the previous ones.
        ++m_OpenGeneration;
    }
    // Failure and reply stamps of an earlier link must not count against the new one, and stale
    // answers are dropped.
    m_ConnectionFailed = false;
    m_LastPingSent = 0;
    m_LastCommandSent = 0;
    {
        std::lock_guard lock(m_ReadCriticalSection);
        m_CMReadBuffer.clear();
        m_STReadBuffer.clear();
    }
    m_HandOver.Open(m_Opened);
    // Cuts the worker's current wait short so the opening is taken at once.
    m_Wake.Wake();
}

void TTCPClient::Close()
{
    Log(ltInfo, QStringLiteral("Close (TCPClient)"), QStringLiteral("Close.."));
    // Cleared before the stream goes, so writes from other threads are refused from now on.
    m_IsAuthenticated = false;
    m_HandOver.Close(
        m_Opened, [this] { m_Wake.Wake(); }, HandOverTimeout, m_Thread.get_id());
}

bool TTCPClient::WriteToCM(const QByteArray &_Text)
{
    return Write(DaveZavProtocol::CommandPrefix + _Text);
}

bool TTCPClient::WriteToST(const QByteArray &_Text)
{
    return Write(DaveZavProtocol::StatusPrefix + _Text);
}

bool TTCPClient::Write(const QByteArray &_Body)
{
    // The worker serves the hand-over itself, so submitting from it would wait on itself; it sends
    // directly instead.
    if (std::this_thread::get_id() == m_Thread.get_id())
        return WriteOnWorker(_Body);
    if (!m_Opened || !m_IsAuthenticated) {
        Log(ltError, c_Send, QStringLiteral("Not logged in, nothing sent"));
        return false;
    }
    QString why;
    // Queues at most SendQueueLimit messages and waits up to HandOverTimeout; why carries the
    // reason of a failure.
    const bool sent = m_HandOver.Submit(
        _Body, SendQueueLimit, HandOverTimeout, [this] { m_Wake.Wake(); }, why);
    if (!why.isEmpty())
        Log(ltError, c_Send, why);
    return sent;
}

bool TTCPClient::ReadFromCM(QByteArray &_Text, int _WaitMs)
{
    std::unique_lock lock(m_ReadCriticalSection);
    // Waits only when empty and a wait was asked; termination also ends the wait so a reader is
    // not held through a stop.
    if (m_CMReadBuffer.empty() && _WaitMs > 0)
        m_ReadCondition.wait_for(lock, std::chrono::milliseconds(_WaitMs),
            [this] { return !m_CMReadBuffer.empty() || m_DoTerminate.load(); });
    if (m_CMReadBuffer.empty())
        return false;
    _Text = m_CMReadBuffer.front();
    m_CMReadBuffer.pop_front();
    return true;
}

// Never waits, unlike ReadFromCM.
bool TTCPClient::ReadFromST(QByteArray &_Text)
{
    std::lock_guard lock(m_ReadCriticalSection);
    if (m_STReadBuffer.empty())
        return false;
    _Text = m_STReadBuffer.front();
    m_STReadBuffer.pop_front();
    return true;
}

bool TTCPClient::GetConnectionFailed()
{
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // Sticky until the next Open or connect attempt clears it.
    if (m_ConnectionFailed)
        return true;
    // Durations are truncated to whole seconds: a ping unanswered for 30.9 s gives 30 and is not
    // yet late; at 31 s the link counts as failed.
    const qint64 p = duration_cast<seconds>(Since(m_LastPingSent)).count();
    const qint64 c = duration_cast<seconds>(Since(m_LastCommandSent)).count();
    if (p <= ReplyWindow.count() && c <= ReplyWindow.count())
        return false;
    Log(ltDebug, QStringLiteral("GetConnectionFailed (TCPClient)"),
        QStringLiteral("Connection failed, elapsed time is %1 sec (command), %2 sec (ping).").arg(c).arg(p));
    return true;
}

void TTCPClient::DoBeforeDestroy()
{
    std::lock_guard threadLock(m_ThreadLock);
    // Under the lock a second call finds the thread joined or detached and returns.
    if (!m_Thread.joinable())
        return;
    Log(ltDebug, QStringLiteral("DoBeforeDestroy (TCPClient)"), QStringLiteral("Do before destroy todos.."));
    Close();
    // Close first so the worker sends the channel closes, then the stop flag, a wake for the
    // worker and a notify for a waiting reader.
    m_DoTerminate = true;
    m_Wake.Wake();
    m_ReadCondition.notify_all();
    // A thread cannot join itself; called on the worker, it is detached and finishes its loop
    // alone.
    if (m_Thread.get_id() == std::this_thread::get_id()) {
        m_Thread.detach();
        return;
    }
    m_Thread.join();
    Log(ltDebug, QStringLiteral("DoBeforeDestroy (TCPClient)"),
        QStringLiteral("Before destroy todos are ready."));
}

// ---------------------------------------------------------------------------------------------
// The worker

void TTCPClient::Execute()
{
    while (!m_DoTerminate) {
        try {
            // An exception resets the stream and the loop goes on; only m_DoTerminate ends it.
            Pass();
        } catch (const std::exception &e) {
            ResetSocket(QStringLiteral("#2# ") + QString::fromUtf8(e.what()));
        } catch (...) {
            ResetSocket(QStringLiteral("#2# Unknown exception"));
        }
    }
    Disconnect();
    m_Terminated = true;
    m_HandOver.Terminate();
}

void TTCPClient::Pass()
{
    if (!m_Opened) {
        // The close commands go only on a logged-in stream; && skips the status close when the
        // command close failed.
        if (m_Socket.State() == TTcpStream::tsConnected && m_LoginStep == lsDone) {
            Log(ltDebug, c_Execute, QStringLiteral("Disconnecting.."));
            // The relay closes the module's channels before the stream goes.
            Send(DaveZavProtocol::CloseCommandChannel()) && Send(DaveZavProtocol::CloseStatusChannel());
        }
        Disconnect();
        // Pending writes fail and the close is confirmed before the 20 ms idle wait, letting Close
        // return.
        m_HandOver.FailAll();
        m_HandOver.ConfirmClosed(m_Opened);
        TUDPSocket idle;
        idle.Wait(c_WaitMs * 4, &m_Wake);
        return;
    }
    // A new opening is taken before TrackState, so its Disconnect is seen in this pass.
    TakeOpening();
    TrackState();
    const auto now = m_Clock->Now();
    QString error;
    switch (m_Socket.State()) {
    case TTcpStream::tsClosed:
        // An empty address follows a failed or timed-out attempt; m_TryToConnectAt spaces attempts
        // ConnectInterval apart.
        if (!m_Address.isEmpty() && now >= m_TryToConnectAt) {
            Connect();
        } else {
            TUDPSocket idle;
            idle.Wait(c_WaitMs, &m_Wake);
        }
        return;
    case TTcpStream::tsConnecting:
        if (now >= m_ConnectionTimeoutAt) {
            // No further attempt until the next opening.
            m_ConnectionFailed = true;
            m_Address.clear();
            Log(ltError, c_Execute, QStringLiteral("Connection timed out."));
            Disconnect();
            return;
        }
        m_Socket.Wait(c_WaitMs, &m_Wake, error);
        if (!error.isEmpty())
            Log(ltWarning, c_Execute, QStringLiteral("Connect failed: ") + error);
        return;
    case TTcpStream::tsConnected:
        break;
    }
    if (m_LoginStep == lsNone) {
        // The first login request carries m_SID, NoSession after a new opening, or the session of
        // the last login when reconnecting.
        SendLoginStep(lsSession, DaveZavProtocol::Login(m_SID, QByteArray(Konfex::Version::Full)));
    } else if (m_LoginStep != lsDone && now >= m_LoginReplyDue) {
        LoginFailed(QStringLiteral("No reply from the relay in %1 seconds").arg(ReplyWindow.count()));
        return;
    }
    if (m_LoginStep == lsDone && now >= m_PingAt) {
        Log(ltDebug, QStringLiteral("Ping (TCPClient)"), QStringLiteral("Ping.."));
        // The window starts with the first unanswered ping; later ones do not restart it.
        if (m_LastPingSent == 0)
            m_LastPingSent = NowTicks();
        Send(DaveZavProtocol::Ping());
    }
    // Queued writes go out only after the login and ping steps, then incoming frames are drained.
    m_HandOver.Serve([this](const QByteArray &_Body) { return WriteOnWorker(_Body); });
    ReceiveAll();
}

void TTCPClient::TakeOpening()
{
    {
        std::lock_guard lock(m_ConfigLock);
        // Same generation: nothing new; the copy is made under the lock and the disconnect outside
        // it.
        if (m_OpenGeneration == m_TakenGeneration)
            return;
        m_TakenGeneration = m_OpenGeneration;
        m_Address = m_OpenAddress;
        m_Port = m_OpenPort;
        m_DeviceId = m_OpenDeviceId.toUtf8();
    }
    // A new opening: a new session on a fresh stream, at once.
    Disconnect();
    m_SID = DaveZavProtocol::NoSession;
    m_TryToConnectAt = m_Clock->Now();
}

void TTCPClient::Connect()
{
    const auto now = m_Clock->Now();
    Log(ltDebug, c_Execute, QStringLiteral("Connecting to %1:%2..").arg(m_Address).arg(m_Port));
    // Connecting at t=0 allows the next attempt from t=5 s and declares a timeout from t=3 s.
    m_TryToConnectAt = now + ConnectInterval;
    m_ConnectionTimeoutAt = now + ConnectTimeout;
    m_ConnectionFailed = false;
    const TUDPAddress relay = TUDPAddress::Resolve(m_Address, m_Port);
    QString error;
    // An address that resolves to IP or port 0 counts as unknown.
    if (relay.Ip == 0 || relay.Port == 0)
        error = QStringLiteral("Unknown relay address: ") + m_Address;
    else
        m_Socket.Connect(relay, error);
    if (!error.isEmpty()) {
        Log(ltError, c_Execute, QStringLiteral("Connection failed, exception: ") + error);
        m_ConnectionFailed = true;
        m_Address.clear();
    }
    // Pushes the first ping a full PingInterval past the attempt.
    ResetPingAt();
}

void TTCPClient::TrackState()
{
    const TTcpStream::TState state = m_Socket.State();
    // Only a change resets: e.g. a stream turning connected starts the login at lsNone on this
    // pass and schedules the ping PingInterval ahead.
    if (state == m_LastSocketState)
        return;
    m_LastSocketState = state;
    Log(ltDebug, c_Execute, QStringLiteral("Socket state changed to ") + TTcpStream::StateName(state));
    // A fresh stream logs in from the start; a closed one has no session.
    m_IsAuthenticated = false;
    m_LoginStep = lsNone;
    m_Reader.Reset();
    if (state == TTcpStream::tsConnected)
        ResetPingAt();
}

void TTCPClient::ResetSocket(const QString &_Why)
{
    Log(ltError, c_Execute, _Why);
    Log(ltDebug, c_Execute, QStringLiteral("Reset.."));
    Disconnect();
    // The next attempt follows at the next connect time (at most ConnectInterval away).
    TUDPSocket idle;
    idle.Wait(c_WaitMs, &m_Wake);
}

void TTCPClient::Disconnect()
{
    m_Socket.Close();
    // Closing runs the state reset at once rather than on the next pass.
    TrackState();
    m_IsAuthenticated = false;
    m_LoginStep = lsNone;
}

void TTCPClient::ResetPingAt()
{
    m_PingAt = m_Clock->Now() + PingInterval;
}

// ---------------------------------------------------------------------------------------------
// Login

void TTCPClient::SendLoginStep(TLoginStep _Step, const QByteArray &_Body)
{
    // The step is recorded before sending so the reply is matched to it; a failed send resets the
    // stream, which puts the step back to lsNone.
    m_LoginStep = _Step;
    m_LoginReplyDue = m_Clock->Now() + ReplyWindow;
    Send(_Body);
}

void TTCPClient::TakeLoginReply(const QByteArray &_Body)
{
    using namespace DaveZavProtocol;
    // Replies are taken in order: session, device, proof, CM open, ST open; each success sends the
    // next request.
    switch (m_LoginStep) {
    case lsSession: {
        const std::optional<QByteArray> session = SessionOf(_Body);
        if (!session) {
            LoginFailed(QStringLiteral("No session in the answer: ") + LogText(_Body));
            return;
        }
        // Kept across reconnects; only a new opening resets it.
        m_SID = *session;
        SendLoginStep(lsDevice, SelectDevice(m_DeviceId));
        return;
    }
    case lsDevice: {
        QByteArray seed1;
        QByteArray seed2;
        if (!SeedsOf(_Body, seed1, seed2)) {
            LoginFailed(QStringLiteral("The relay did not take the module %1: %2")
                            .arg(QString::fromUtf8(m_DeviceId), LogText(_Body)));
            return;
        }
        // The proof is computed from the built-in proof text and the relay's two seeds.
        SendLoginStep(lsProof, Proof(ProofAnswer(TDaveZavSettings::ProofText(), seed1, seed2)));
        return;
    }
    case lsProof:
        if (!IsSuccess(_Body)) {
            LoginFailed(QStringLiteral("The relay refused the login: ") + LogText(_Body));
            return;
        }
        SendLoginStep(lsOpenCM, OpenCommandChannel());
        return;
    case lsOpenCM:
        if (!IsSuccess(_Body)) {
            LoginFailed(QStringLiteral("Authetication failed. CM open failed. (") + LogText(_Body)
                + QLatin1Char(')'));
            return;
        }
        Log(ltDebug, c_Authenticate, QStringLiteral("CM opened."));
        SendLoginStep(lsOpenST, OpenStatusChannel());
        return;
    case lsOpenST:
        if (!IsSuccess(_Body)) {
            LoginFailed(QStringLiteral("ST open failed. (") + LogText(_Body) + QLatin1Char(')'));
            return;
        }
        Log(ltDebug, c_Authenticate, QStringLiteral("ST opened."));
        m_LoginStep = lsDone;
        // Stamps from the login exchange must not count as unanswered pings or commands.
        m_LastPingSent = 0;
        m_LastCommandSent = 0;
        m_IsAuthenticated = true;
        Log(ltInfo, c_Authenticate, QStringLiteral("Result = true"));
        return;
    case lsNone:
    case lsDone:
        return;
    }
}

void TTCPClient::LoginFailed(const QString &_Why)
{
    Log(ltError, c_Authenticate, _Why);
    Log(ltInfo, c_Authenticate, QStringLiteral("Result = false"));
    // The address stays, so the next connect follows at m_TryToConnectAt.
    ResetSocket(QStringLiteral("The login failed"));
}

// ---------------------------------------------------------------------------------------------
// Sending and receiving

bool TTCPClient::WriteOnWorker(const QByteArray &_Body)
{
    // Checks the stream as well, since a login step can be lsDone for a moment after the stream
    // closed.
    if (m_LoginStep != lsDone || m_Socket.State() != TTcpStream::tsConnected) {
        Log(ltError, c_Send, QStringLiteral("Not logged in, nothing sent"));
        return false;
    }
    if (DaveZavProtocol::Kind(_Body) == DaveZavProtocol::mkCommand) {
        // The answer to a command is the first command message after it: what still waits
        // answered something earlier.
        {
            std::lock_guard lock(m_ReadCriticalSection);
            // A leftover answer would be read as the reply to this command, so it is dropped.
            if (!m_CMReadBuffer.empty()) {
                Log(ltWarning, c_Send,
                    QStringLiteral("Warning! Clear buffer before send %1. (Content = %2)")
                        .arg(LogText(_Body), LogText(m_CMReadBuffer.front())));
                m_CMReadBuffer.clear();
            }
        }
        // Only the first unanswered command starts the window; later ones do not restart it.
        if (m_LastCommandSent == 0)
            m_LastCommandSent = NowTicks();
    }
    return Send(_Body);
}

bool TTCPClient::Send(const QByteArray &_Body)
{
    const QByteArray frame = DaveZavProtocol::Frame(_Body);
    // Frame returns empty for a body too long or holding a frame byte.
    if (frame.isEmpty()) {
        Log(ltError, c_Send, QStringLiteral("A message too long or holding a frame byte is not sent"));
        return false;
    }
    Log(ltDebug, c_Send, QStringLiteral("Send = ") + LogText(_Body));
    QString error;
    if (!m_Socket.Send(frame, SendTimeoutMs, error)) {
        ResetSocket(QStringLiteral("Send failed: ") + error);
        return false;
    }
    // Any successful send postpones the next ping by PingInterval.
    ResetPingAt();
    return true;
}

void TTCPClient::ReceiveAll()
{
    QString error;
    // Nothing readable within c_WaitMs: this pass receives nothing.
    if (!m_Socket.Wait(c_WaitMs, &m_Wake, error))
        return;
    QByteArray chunk;
    for (int count = 0; count < c_ChunksPerPass; ++count) {
        // A receive error means the link is lost; an empty chunk means nothing more is waiting
        // now.
        if (!m_Socket.Receive(chunk, c_ChunkSize, error)) {
            Log(ltWarning, c_Receive, QStringLiteral("Connection lost: ") + error);
            Disconnect();
            return;
        }
        if (chunk.isEmpty())
            return;
        QStringList dropped;
        // The reader keeps a partial frame across chunks; dropped carries the reasons for
        // discarded bytes.
        const QList<QByteArray> bodies = m_Reader.Feed(chunk, dropped);
        for (const QString &why : std::as_const(dropped))
            Log(ltWarning, c_Receive, why);
        for (const QByteArray &body : bodies) {
            HandleBody(body);
            // A failure report or a failed login closed the stream: the rest is of no use.
            if (m_Socket.State() != TTcpStream::tsConnected)
                return;
        }
    }
}

void TTCPClient::HandleBody(const QByteArray &_Body)
{
    using namespace DaveZavProtocol;
    // Every message of the relay answers a ping and keeps the link from needing one.
    m_LastPingSent = 0;
    ResetPingAt();
    switch (Kind(_Body)) {
    case mkControl:
        if (IsPing(_Body))
            return;
        if (m_LoginStep != lsDone) {
            TakeLoginReply(_Body);
        } else if (IsFailureReport(_Body)) {
            Log(ltError, c_Receive,
                QStringLiteral("Connection or authentication failed. Buffer = ") + LogText(_Body));
            ResetSocket(QStringLiteral("The relay reported a failure"));
        } else {
            Log(ltDebug, c_Receive, QStringLiteral("Relay message: ") + LogText(_Body));
        }
        return;
    case mkCommand:
        // The relay's acknowledgement is not the answer, so m_LastCommandSent stays set.
        if (_Body == CommandAcknowledgement()) {
            Log(ltDebug, c_Receive, QStringLiteral("Command taken by the relay."));
            return;
        }
        if (m_LoginStep != lsDone) {
            Log(ltWarning, c_Receive, QStringLiteral("Command message before the login dropped"));
            return;
        }
        // The answer clears the command stamp; the queued text starts after the body's first two
        // bytes.
        m_LastCommandSent = 0;
        Keep(m_CMReadBuffer, _Body.mid(2), "CM");
        return;
    case mkStatus:
        if (m_LoginStep != lsDone) {
            Log(ltWarning, c_Receive, QStringLiteral("Status message before the login dropped"));
            return;
        }
        Keep(m_STReadBuffer, _Body.mid(2), "ST");
        return;
    case mkUnknown:
        // Only the first 16 bytes are logged.
        Log(ltWarning, c_Receive,
            QStringLiteral("Message of unknown kind dropped: ") + LogText(_Body.left(16)));
        return;
    }
}

void TTCPClient::Keep(std::deque<QByteArray> &_Queue, const QByteArray &_Text, const char *_Channel)
{
    Log(ltDebug, c_Receive, QStringLiteral("%1 data = %2").arg(QLatin1String(_Channel), LogText(_Text)));
    {
        std::lock_guard lock(m_ReadCriticalSection);
        // A full queue (ReadQueueLimit, 256) loses its oldest message rather than the newest.
        if (_Queue.size() >= ReadQueueLimit) {
            _Queue.pop_front();
            Log(ltWarning, c_Receive,
                QStringLiteral("%1 messages not taken in time, the oldest dropped")
                    .arg(QLatin1String(_Channel)));
        }
        _Queue.push_back(_Text);
    }
    // Notified after the lock is released, so a woken reader can take it without blocking.
    m_ReadCondition.notify_all();
}
