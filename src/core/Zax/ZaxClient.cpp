/*
 * Runs a worker thread that owns the TCP stream to the central server. Each pass it takes a new
 * Open configuration, connects, authenticates, sends test reports, probes the module, sends queued
 * writes and reads records. Other threads use Open, Close, Write and Read. They share with the
 * worker the atomic flags, a generation-counted configuration under m_ConfigLock, the hand-over
 * queue and the received-bytes buffer, and they wake it through m_Wake. The detector turns
 * received bytes into records with the session key. Session records change the authentication
 * flags; message records are assembled and, once the module has answered the probe, appended for
 * Read. Any exception in a pass drops the stream, and the next connect follows after
 * ReconnectDelay.
 */
#include "ZaxClient.h"

#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "Zax/ZaxSettings.h"

#include <QRandomGenerator>

#include <exception>

namespace {

// Log source names used by several methods.
const QString c_Execute = QStringLiteral("Execute (ZAX.Client)");
const QString c_Connection = QStringLiteral("GetIsConnected (ZAX.Client)");
const QString c_Write = QStringLiteral("Write (ZAX.Client)");
const QString c_SendOnSocket = QStringLiteral("SendOnSocket (ZAX.Client)");
const QString c_ReceiveMessage = QStringLiteral("ReceiveMessage (ZAX.Client)");
const QString c_HandleRecord = QStringLiteral("HandleRecord (ZAX.Client)");

// The worker's longest wait for bytes or a hand-over: how late a stop or a timer is seen.
constexpr int c_WaitMs = 5;
// Each Receive reads at most 1024 bytes, so one pass takes at most 16 × 1024 = 16384 bytes before
// it serves queued writes and timers again.
constexpr qsizetype c_ChunkSize = 1024;
// Chunks taken in one pass before the worker looks at its queue and timers again.
constexpr int c_ChunksPerPass = 16;
// What the probe scan keeps of the module's text.
constexpr qsizetype c_ProbeTextLimit = 4096;

} // namespace

TZaxClient::TZaxClient(TZaxClientOptions _Options)
    : m_Clock(_Options.Clock ? _Options.Clock : TMonotonicClock::System())
{
    // The thread starts in the body, after every member is built, because Execute reads them at
    // once.
    m_Thread = std::thread([this] { Execute(); });
}

TZaxClient::~TZaxClient()
{
    // Joins the worker before the members it uses are destroyed.
    DoBeforeDestroy();
}

// ---------------------------------------------------------------------------------------------
// Other threads

void TZaxClient::Open(const TConnectorConfig &_ConnectorConfig)
{
    Log(ltInfo, QStringLiteral("Open (ZAX.Client)"),
        QStringLiteral("Open ") + ZaxProtocol::IdentifierText(_ConnectorConfig.ModuleIdentifier)
            + QStringLiteral(" as ") + ZaxProtocol::IdentifierText(_ConnectorConfig.OwnIdentifier));
    {
        std::lock_guard lock(m_ConfigLock);
        m_ConnectorConfig = _ConnectorConfig;
        // TakeOpening compares against this generation, so even a second Open with the same
        // settings starts a new session.
        ++m_OpenGeneration;
    }
    // Both windows are marked answered, as a received acknowledgement would do, so the new link
    // does not inherit an old window.
    m_LastTestReportSent.Answered();
    m_LastDataSent.Answered();
    m_Blocked = false;
    // Bytes from a previous link are dropped so that Read never returns them.
    m_ProcessDataBuffer.Clear();
    m_HandOver.Open(m_Opened);
    // Wakes the worker so it takes the new configuration without waiting out its idle wait.
    m_Wake.Wake();
}

void TZaxClient::Close()
{
    Log(ltInfo, QStringLiteral("Close (ZAX.Client)"), QStringLiteral("Close"));
    // The flags clear at once, so Write on other threads refuses before the worker has closed
    // anything. The worker answers the hand-over's Close in Pass, after it has disconnected and
    // failed the queued writes.
    m_Authenticated = false;
    m_IsConnected = false;
    m_Blocked = false;
    m_HandOver.Close(
        m_Opened, [this] { m_Wake.Wake(); }, HandOverTimeout, m_Thread.get_id());
}

bool TZaxClient::Write(quint16 _Channel, const QByteArray &_Text)
{
    // The worker could not serve a hand-over it is waiting on itself, so its own calls write
    // directly.
    if (std::this_thread::get_id() == m_Thread.get_id())
        return WriteMessage(_Channel, _Text);
    if (!m_Opened || !m_Authenticated) {
        Log(ltError, c_Write, QStringLiteral("Not connected, nothing sent"));
        return false;
    }
    QString why;
    // The queue holds at most SendQueueLimit messages and Submit waits at most HandOverTimeout.
    // The result comes from WriteMessage when SendQueued serves the item.
    const bool sent = m_HandOver.Submit(
        TOutgoing { _Channel, _Text }, SendQueueLimit, HandOverTimeout, [this] { m_Wake.Wake(); }, why);
    if (!why.isEmpty())
        Log(ltError, c_Write, why);
    return sent;
}

bool TZaxClient::Read(QByteArray &_Bytes, int _WaitMs)
{
    return m_ProcessDataBuffer.Take(_Bytes, _WaitMs);
}

bool TZaxClient::GetConnectionFailed()
{
    // Example: a test report unanswered for 14 seconds gives a = 14 > 13, a failure; data at
    // exactly 30 seconds still passes.
    const qint64 a = m_LastTestReportSent.ElapsedSeconds();
    const qint64 d = m_LastDataSent.ElapsedSeconds();
    if (a <= TestReportWindow.count() && d <= DataWindow.count())
        return false;
    Log(ltDebug, QStringLiteral("GetConnectionFailed (ZAX.Client)"),
        QStringLiteral("Connection failed, elapsed time is %1 sec (data), %2 sec (test).").arg(d).arg(a));
    return true;
}

void TZaxClient::DoBeforeDestroy()
{
    // The lock makes an explicit call and the destructor run the shutdown once; after the join the
    // thread is no longer joinable, so later calls return here.
    std::lock_guard threadLock(m_ThreadLock);
    if (!m_Thread.joinable())
        return;
    Close();
    Log(ltDebug, QStringLiteral("DoBeforeDestroy (ZAX.Client)"), QStringLiteral("Terminate Zax.Client.."));
    m_DoTerminate = true;
    m_Wake.Wake();
    // Releases a reader blocked in Read so it can return during shutdown.
    m_ProcessDataBuffer.Interrupt();
    // A thread cannot join itself, so a call from the worker detaches it instead; the loop still
    // ends through m_DoTerminate.
    if (m_Thread.get_id() == std::this_thread::get_id()) {
        m_Thread.detach();
        return;
    }
    m_Thread.join();
    Log(ltDebug, QStringLiteral("DoBeforeDestroy (ZAX.Client)"), QStringLiteral("Zax.Client Terminated."));
}

// ---------------------------------------------------------------------------------------------
// The worker

void TZaxClient::Execute()
{
    while (!m_DoTerminate) {
        // Each pass is guarded on its own, so one failure costs only the current stream, not the
        // worker.
        try {
            Pass();
        } catch (const std::exception &e) {
            // A broken record or a cipher failure: the stream starts afresh.
            Lost(QString::fromUtf8(e.what()));
        } catch (...) {
            Lost(QStringLiteral("Unknown exception"));
        }
    }
    // The stream is closed and m_Terminated set before the hand-over is told to terminate.
    Disconnect();
    m_Terminated = true;
    m_HandOver.Terminate();
}

void TZaxClient::Pass()
{
    // While not opened, the worker keeps the stream down, fails queued writes, confirms Close and
    // idles for up to 20 ms or until woken.
    if (!m_Opened) {
        if (m_Socket.State() != TTcpStream::tsClosed)
            Log(ltDebug, c_Execute, QStringLiteral("Disconnect from the server.."));
        Disconnect();
        m_HandOver.FailAll();
        m_HandOver.ConfirmClosed(m_Opened);
        TUDPSocket idle;
        idle.Wait(c_WaitMs * 4, &m_Wake);
        return;
    }
    TakeOpening();
    TrackState();
    const auto now = m_Clock->Now();
    QString error;
    switch (m_Socket.State()) {
    case TTcpStream::tsClosed:
        // A zero time point means no connect is scheduled. For example, a connect that fails
        // inside Wait leaves it zero, so the next connect comes ReconnectDelay later.
        if (m_NextTryConnectServer == TMonotonicClock::TTimePoint {})
            m_NextTryConnectServer = now + ReconnectDelay;
        // TakeOpening sets the time to the moment of Open, and now is read afterwards, so a new
        // opening connects in the same pass.
        if (now >= m_NextTryConnectServer) {
            m_NextTryConnectServer = {};
            Connect();
        } else {
            TUDPSocket idle;
            idle.Wait(c_WaitMs, &m_Wake);
        }
        return;
    case TTcpStream::tsConnecting:
        // A connect that ends changes the state; TrackState handles it on the next pass.
        m_Socket.Wait(c_WaitMs, &m_Wake, error);
        if (!error.isEmpty())
            Log(ltWarning, c_Connection, QStringLiteral("Connect failed: ") + error);
        return;
    case TTcpStream::tsConnected:
        break;
    }
    // A refused client still sends queued writes and reads, but no authentication, test reports or
    // probes. WriteMessage refuses anyway, since the refusal clears m_Authenticated.
    if (!m_Blocked) {
        // Authentication is repeated every AuthenticationInterval until a challenge or
        // acknowledgement sets m_Authenticated.
        if (!m_Authenticated && now >= m_NextTryAuthenticate)
            SendAuthentication();
        if (m_Authenticated) {
            SendTestMessage(false);
            if (!m_IsConnected)
                ConnectToModule();
        }
    }
    SendQueued();
    // ReceiveAll's wait of up to c_WaitMs also paces the loop while connected.
    ReceiveAll();
}

void TZaxClient::TakeOpening()
{
    TConnectorConfig config;
    {
        std::lock_guard lock(m_ConfigLock);
        // Equal generations mean this opening was already taken. The configuration is copied under
        // the lock and used outside it.
        if (m_OpenGeneration == m_TakenGeneration)
            return;
        m_TakenGeneration = m_OpenGeneration;
        config = m_ConnectorConfig;
    }
    // A new opening: a new session on a fresh stream, at once.
    Disconnect();
    m_ServerAddress = config.ServerAddress;
    m_ServerPort = quint16(config.ServerPort);
    m_OwnIdentifier = config.OwnIdentifier & 0xFFFFFF;
    m_RemoteIdentifier = config.ModuleIdentifier & 0xFFFFFF;
    m_Assembler.SetSender(m_RemoteIdentifier);
    // Setting the time to now makes Pass connect at once instead of after ReconnectDelay.
    m_NextTryConnectServer = m_Clock->Now();
}

void TZaxClient::Connect()
{
    Log(ltDebug, QStringLiteral("Connect (ZAX.Client)"),
        QStringLiteral("Connect to %1:%2..").arg(m_ServerAddress).arg(m_ServerPort));
    const TUDPAddress server = TUDPAddress::Resolve(m_ServerAddress, m_ServerPort);
    QString error;
    // A zero address or port from Resolve counts as an unresolved name.
    if (server.Ip == 0 || server.Port == 0)
        error = QStringLiteral("Unknown server address: ") + m_ServerAddress;
    else
        m_Socket.Connect(server, error);
    if (!error.isEmpty()) {
        Log(ltWarning, c_Connection, error);
        // Only a connect that fails at once is retried here; a failure found later by Wait is
        // scheduled in Pass.
        m_NextTryConnectServer = m_Clock->Now() + ReconnectDelay;
    }
}

void TZaxClient::TrackState()
{
    const TTcpStream::TState state = m_Socket.State();
    // Only changes of state act, so a state repeated over many passes is logged once.
    if (state == m_SocketState)
        return;
    m_SocketState = state;
    Log(ltDebug, c_Connection,
        ZaxProtocol::IdentifierText(m_OwnIdentifier) + QStringLiteral(" new socket state = ")
            + TTcpStream::StateName(state));
    if (state == TTcpStream::tsConnected) {
        // A fresh stream: authenticate, report and probe at once.
        m_Authenticated = false;
        // SetModuleConnected schedules the probe after ProbeInterval; the reset just after it must
        // follow, so the probe comes due at once.
        SetModuleConnected(false);
        m_NextTryConnectServer = {};
        m_NextTryConnectServerModule = {};
        m_NextTryAuthenticate = {};
        m_NextTrySendTestMessage = {};
        // The detector and assembler drop partial records of the old stream, and the cleared key
        // makes ReceiveAll ignore bytes until SendAuthentication derives a new key.
        m_Detector.Reset();
        m_Assembler.Reset();
        m_UserKey.clear();
    } else if (state == TTcpStream::tsClosed) {
        m_Authenticated = false;
        SetModuleConnected(false);
    }
}

void TZaxClient::Lost(const QString &_Why)
{
    Log(ltError, c_Execute, _Why);
    Log(ltWarning, c_Execute, QStringLiteral("Exception in Socket operation. Recovering Socket.."));
    Disconnect();
    // The retry waits ReconnectDelay, and the idle wait keeps repeated failures from spinning the
    // loop.
    m_NextTryConnectServer = m_Clock->Now() + ReconnectDelay;
    TUDPSocket idle;
    idle.Wait(c_WaitMs, &m_Wake);
}

void TZaxClient::Disconnect()
{
    m_Socket.Close();
    // TrackState logs the close and updates m_SocketState before the flags are cleared.
    TrackState();
    m_Authenticated = false;
    SetModuleConnected(false);
}

void TZaxClient::SendAuthentication()
{
    // The next attempt is scheduled before sending, so authentication repeats every
    // AuthenticationInterval while no answer comes.
    m_NextTryAuthenticate = m_Clock->Now() + AuthenticationInterval;
    Log(ltDebug, QStringLiteral("SendAuthentication (ZAX.Client)"),
        QStringLiteral("Handshaking with Server.."));
    const QByteArray block = ZaxProtocol::Authentication(
        m_PackageCounter.Next(), m_OwnIdentifier, m_RemoteIdentifier, TZaxSettings::ClientCredential());
    const QByteArray baseKey = TZaxSettings::BaseKey();
    // The session key is derived from the base key and the own identifier before the block goes
    // out, because ReceiveAll reads the server's reply with m_UserKey. Only this block is sealed
    // with the base key.
    m_UserKey = ZaxProtocol::SessionKey(baseKey, m_OwnIdentifier);
    if (SendBlock(block, baseKey))
        SendTestMessage(true);
}

void TZaxClient::SendTestMessage(bool _Force)
{
    const auto now = m_Clock->Now();
    // Unforced reports go only when their time has come; SendBlock moves that time after every
    // record sent.
    if (!_Force && now < m_NextTrySendTestMessage)
        return;
    m_NextTrySendTestMessage = now + TestReportInterval;
    // The window starts as the report goes out; the first unanswered report counts, later ones
    // do not restart it.
    m_LastTestReportSent.Start();
    Log(ltDebug, QStringLiteral("SendTestMessage (ZAX.Client)"),
        QStringLiteral("Sending test report message type $%1..")
            .arg(int(ZaxProtocol::rtTestReport), 2, 16, QLatin1Char('0')));
    const quint32 random = QRandomGenerator::global()->generate();
    // The low three bytes of the random value, lowest first: 0xAABBCCDD gives DD, CC, BB.
    const std::array<quint8, 3> bytes { quint8(random), quint8(random >> 8), quint8(random >> 16) };
    SendBlock(ZaxProtocol::TestReport(m_PackageCounter.Next(), m_OwnIdentifier, bytes), m_UserKey);
}

void TZaxClient::ConnectToModule()
{
    const auto now = m_Clock->Now();
    // Probes repeat every ProbeInterval until the module's answer sets m_IsConnected.
    if (now < m_NextTryConnectServerModule)
        return;
    Log(ltDebug, QStringLiteral("ConnectToModule (ZAX.Client)"),
        QStringLiteral("Sending get UID request.. "));
    WriteMessage(DataChannel, QByteArray(ProbeText));
    m_NextTryConnectServerModule = now + (m_IsConnected ? ConnectedProbeInterval : ProbeInterval);
}

void TZaxClient::SetModuleConnected(bool _Connected)
{
    m_IsConnected = _Connected;
    m_NextTryConnectServerModule = m_Clock->Now() + (_Connected ? ConnectedProbeInterval : ProbeInterval);
    // A fresh scanner and empty text mean each connected state starts the answer search from
    // scratch.
    m_ProbeScanner = TFrameScanner();
    m_ProbeText.clear();
}

bool TZaxClient::WriteMessage(quint16 _Channel, const QByteArray &_Text)
{
    if (!m_Authenticated || m_Socket.State() != TTcpStream::tsConnected) {
        Log(ltError, c_Write, QStringLiteral("No session, nothing sent"));
        return false;
    }
    // The window starts as the data goes out (the first unanswered data counts).
    m_LastDataSent.Start();
    // The log shows the masked text, never a password digest.
    Log(ltDebug, c_Write, QStringLiteral("Write ") + MaskSecrets(QString::fromUtf8(_Text)).trimmed());
    // The text is cut into link frames numbered by m_WriteCounter, and MessageBlocks splits the
    // frames into records numbered by m_PackageCounter.
    const QByteArray frames = BuildFrames(_Channel, _Text, m_WriteCounter);
    const QList<QByteArray> blocks
        = ZaxProtocol::MessageBlocks(frames, m_OwnIdentifier, m_RemoteIdentifier, m_PackageCounter);
    // The log source depends only on the frames' size compared with the protocol's short and long
    // limits.
    const QString sender = frames.size() <= ZaxProtocol::ShortMessageLimit
        ? QStringLiteral("SendShortMessage (ZAX.Client)")
        : frames.size() <= ZaxProtocol::LongMessageLimit ? QStringLiteral("SendLongMessage (ZAX.Client)")
                                                         : QStringLiteral("SendVeryLongMessage (ZAX.Client)");
    Log(ltDebug, sender,
        QStringLiteral("Sending message of %1 bytes in %2 records..").arg(frames.size()).arg(blocks.size()));
    for (const QByteArray &block : blocks) {
        // A failed send has already closed the stream, so later records are not sent; the earlier
        // ones may have gone out.
        if (!SendBlock(block, m_UserKey))
            return false;
    }
    if (m_IsConnected)
        m_NextTryConnectServerModule = m_Clock->Now() + ConnectedProbeInterval;
    return true;
}

bool TZaxClient::SendBlock(const QByteArray &_Block, const QByteArray &_Key)
{
    QString error;
    // Each record is sealed with the given key. A failed send closes the stream and schedules a
    // reconnect after ReconnectDelay.
    if (!m_Socket.Send(ZaxProtocol::Seal(_Block, _Key), SendTimeoutMs, error)) {
        Log(ltError, c_SendOnSocket, error);
        Disconnect();
        m_NextTryConnectServer = m_Clock->Now() + ReconnectDelay;
        return false;
    }
    // Every record sent keeps the link busy: test reports flow only on an idle link.
    m_NextTrySendTestMessage = m_Clock->Now() + TestReportInterval;
    return true;
}

void TZaxClient::SendQueued()
{
    m_HandOver.Serve([this](const TOutgoing &_Item) { return WriteMessage(_Item.Channel, _Item.Text); });
}

void TZaxClient::ReceiveAll()
{
    QString error;
    // False means nothing waits to be read, only the wake fired, or a connect just ended.
    if (!m_Socket.Wait(c_WaitMs, &m_Wake, error))
        return;
    QByteArray chunk;
    for (int count = 0; count < c_ChunksPerPass; ++count) {
        if (!m_Socket.Receive(chunk, c_ChunkSize, error)) {
            Log(ltWarning, c_Connection, QStringLiteral("Connection lost: ") + error);
            Disconnect();
            m_NextTryConnectServer = m_Clock->Now() + ReconnectDelay;
            return;
        }
        // An empty chunk means the socket is drained for now.
        if (chunk.isEmpty())
            return;
        // Before the session key exists nothing the server says can be read.
        if (m_UserKey.isEmpty())
            continue;
        for (const char byte : std::as_const(chunk)) {
            // The detector keeps partial records between bytes and chunks and returns one only
            // when it is whole.
            if (const std::optional<QByteArray> block = m_Detector.Feed(quint8(byte), m_UserKey))
                HandleBlock(*block);
        }
    }
}

void TZaxClient::HandleBlock(const QByteArray &_Block)
{
    using namespace ZaxProtocol;
    // The record type sits at TypeOffset.
    const quint8 type = quint8(_Block.at(TypeOffset));
    // A refused client takes no session records until Close.
    if (m_Blocked && (type == rtChallenge || type == rtAcknowledge)) {
        Log(ltWarning, c_HandleRecord, QStringLiteral("Session record while blocked dropped"));
        return;
    }
    switch (type) {
    case rtChallenge: {
        m_Authenticated = true;
        m_LastTestReportSent.Answered();
        Log(ltDebug, c_HandleRecord, QStringLiteral("Challenge received."));
        // The challenge sets m_Authenticated and is answered with a record built from the
        // challenge block.
        SendBlock(ChallengeAnswer(m_PackageCounter.Next(), m_OwnIdentifier, _Block), m_UserKey);
        return;
    }
    case rtAcknowledge:
        m_LastTestReportSent.Answered();
        Log(ltInfo, c_HandleRecord,
            m_Authenticated ? QStringLiteral("Test report answer received.")
                            : QStringLiteral("Successfully authenticated."));
        m_Authenticated = true;
        return;
    case rtRefusal:
        m_LastTestReportSent.Answered();
        // The payload's first byte only chooses the log text; both cases block the client until
        // Close.
        if (quint8(_Block.at(PayloadOffset)) == BlockedReason)
            Log(ltWarning, c_HandleRecord, QStringLiteral("Blocked."));
        else
            Log(ltWarning, c_HandleRecord, QStringLiteral("Refused by the server."));
        m_Blocked = true;
        m_Authenticated = false;
        return;
    case rtShortMessage:
    case rtLongStart:
    case rtLongPart:
    case rtLongEnd: {
        QByteArray message;
        QString why;
        const TMessageAssembler::TResult result = m_Assembler.Take(_Block, message, why);
        if (!why.isEmpty())
            Log(ltWarning, c_HandleRecord, why);
        // A dropped record leaves the data window open. A partial long message still counts as an
        // answer, and only a whole message goes on.
        if (result == TMessageAssembler::arDropped)
            return;
        m_LastDataSent.Answered();
        if (result == TMessageAssembler::arMessage)
            ReceiveMessage(message);
        return;
    }
    default:
        Log(ltWarning, c_HandleRecord,
            QStringLiteral("Record of unknown type $%1 dropped").arg(type, 2, 16, QLatin1Char('0')));
        return;
    }
}

void TZaxClient::ReceiveMessage(const QByteArray &_Message)
{
    if (!m_IsConnected) {
        // Before the module is known, only the data of frames on DataChannel is gathered to search
        // for the probe's answer.
        m_ProbeScanner.Feed(_Message, [this](const TFrame &_Frame) {
            if (_Frame.Channel == DataChannel)
                m_ProbeText += _Frame.Data;
        });
        if (m_ProbeText.contains(ProbeAnswer)) {
            Log(ltInfo, c_ReceiveMessage, QStringLiteral("The module answered."));
            SetModuleConnected(true);
        } else if (m_ProbeText.size() > c_ProbeTextLimit) {
            // The text is kept to its last 4096 bytes so an answer split across messages can still
            // be found; 5000 gathered bytes keep the last 4096.
            m_ProbeText = m_ProbeText.right(c_ProbeTextLimit);
        }
        // The module's answers before it was known to be there reach nobody, except the one
        // that proved it.
        if (!m_IsConnected)
            return;
    }
    // The bytes are link frames that may carry answers to password commands: only their count
    // is logged.
    Log(ltDebug, c_ReceiveMessage, QStringLiteral(">> m_ProcessDataBuffer = %1 bytes").arg(_Message.size()));
    // The buffer holds at most ReadBufferLimit bytes; when the reader is too slow the oldest bytes
    // go.
    if (!m_ProcessDataBuffer.Append(_Message))
        Log(ltWarning, c_ReceiveMessage,
            QStringLiteral("Received bytes not taken in time, the oldest dropped"));
}
