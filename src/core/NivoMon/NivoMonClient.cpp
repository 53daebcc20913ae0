/*
 * Reaches a module through a relay server over TCP, with all network work done by a worker thread
 * that the constructor starts and that runs Pass in a loop. Each pass takes any new opening, then
 * advances the stream through the handshake, the link request and the wait for the module, and
 * finally sends sealed packets and feeds received ones to ReceiveData. Other threads only store
 * the configuration, set flags and wake the worker. They hand text over through m_HandOver, which
 * the worker serves only while connected to the module, and they wait on m_ProcessDataBuffer in
 * Read. Idle-time test reports and pings exercise the link, and their answer windows feed
 * GetConnectionFailed.
 */
#include "NivoMonClient.h"

#include "Common/Base64.h"
#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "Common/SystemInfo.h"
#include "Version.h"

#include <exception>

using namespace NivoMonProtocol;

namespace {

const QString c_Execute = QStringLiteral("Execute (NivoMon.Client)");
const QString c_Write = QStringLiteral("Write (NivoMon.Client)");
const QString c_SendPacket = QStringLiteral("SendPacket (NivoMon.Client)");
const QString c_SendOnSocket = QStringLiteral("SendOnSocket (NivoMon.Client)");
const QString c_ReceiveData = QStringLiteral("ReceiveData (NivoMon.Client)");
const QString c_CheckCrcTag = QStringLiteral("CheckCrcTag (NivoMon.Client)");
const QString c_Connect = QStringLiteral("Connect (NivoMon.Client)");
const QString c_Disconnect = QStringLiteral("Disconnect (NivoMon.Client)");

// The worker's longest wait for bytes or a hand-over: how late a stop or a timer is seen.
constexpr int c_WaitMs = 5;
// One Receive takes at most this many bytes.
constexpr qsizetype c_ChunkSize = 1024;
// Chunks taken in one pass before the worker looks at its queue and timers again.
constexpr int c_ChunksPerPass = 16;
// What is kept of the module's text while the ping's answer is awaited.
constexpr qsizetype c_PingAnswerLimit = 4096;

// A packet as the log shows it: the module's text only by its size, since it may carry
// password commands or their answers (the written text is logged masked by Write).
QString LogForm(const QByteArray &_Packet)
{
    QList<QByteArray> parts = _Packet.split('#');
    for (QByteArray &part : parts) {
        // Size is estimated as three bytes per four characters, padding included. For example,
        // "REM=" plus 8 characters is logged as "REM=<6 bytes>".
        if (part.startsWith("REM="))
            part = QByteArrayLiteral("REM=<") + QByteArray::number((part.size() - 4) * 3 / 4)
                + QByteArrayLiteral(" bytes>");
    }
    return QString::fromUtf8(parts.join('#'));
}

// Where a reply of the module ends (after its "OK" or "ERROR" line); -1 before that.
qsizetype AnswerEnd(const QByteArray &_Text)
{
    // Only a whole CRLF-ended line equal to OK or ERROR ends a reply. For example,
    // "AT\r\nOK\r\nXY" gives 8, leaving "XY"; "AT\r\nOKAY" gives -1.
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = _Text.indexOf("\r\n", start);
        if (end < 0)
            return -1;
        const QByteArray line = _Text.mid(start, end - start);
        if (line == "OK" || line == "ERROR")
            return end + 2;
        start = end + 2;
    }
}

} // namespace

TNivoMonClient::TNivoMonClient(TNivoMonClientOptions _Options)
    : m_Clock(_Options.Clock ? _Options.Clock : TMonotonicClock::System())
{
    m_Thread = std::thread([this] { Execute(); });
}

TNivoMonClient::~TNivoMonClient()
{
    // Stops and joins the worker before the members it uses are destroyed.
    DoBeforeDestroy();
}

QString TNivoMonClient::StatusName(TConnectionStatus _Status)
{
    switch (_Status) {
    case csConnectingToServer:
        return QStringLiteral("csConnectingToServer");
    case csWaitingForHandshake:
        return QStringLiteral("csWaitingForHandshake");
    case csConnectedToServer:
        return QStringLiteral("csConnectedToServer");
    case csConnectingToModule:
        return QStringLiteral("csConnectingToModule");
    case csWaitingForModule:
        return QStringLiteral("csWaitingForModule");
    case csConnectedToModule:
        return QStringLiteral("csConnectedToModule");
    case csDisconnecting:
        return QStringLiteral("csDisconnecting");
    // This value, and any value outside the enumeration, falls through to the final return.
    case csDisconnceted:
        break;
    }
    return QStringLiteral("csDisconnceted");
}

QByteArray TNivoMonClient::SessionIdentifier() const
{
    // The session is read and written under m_SessionLock, so any thread may ask for it while the
    // worker changes it.
    std::lock_guard lock(m_SessionLock);
    return m_SessionIdentifier;
}

void TNivoMonClient::SetSession(const QByteArray &_Session)
{
    std::lock_guard lock(m_SessionLock);
    m_SessionIdentifier = _Session;
}

// ---------------------------------------------------------------------------------------------
// Other threads

void TNivoMonClient::Open(const TConnectorConfig &_ConnectorConfig)
{
    Log(ltEvent, QStringLiteral("Open (NivoMon.Client)"),
        QStringLiteral("Open ") + _ConnectorConfig.ModuleMacAddress + QStringLiteral(" as ")
            + _ConnectorConfig.OwnMacAddress + QStringLiteral(".."));
    {
        std::lock_guard lock(m_ConfigLock);
        m_ConnectorConfig = _ConnectorConfig;
        // Every Open raises the generation, so the worker starts a fresh session even for an
        // unchanged configuration. Two Opens before the worker looks collapse into one with the
        // later configuration.
        ++m_OpenGeneration;
    }
    m_LastTestReportSent.Answered();
    m_LastDataSent.Answered();
    m_Blocked = false;
    m_ConnectionFailed = false;
    // Bytes left over from the previous opening are dropped so Read does not return them.
    m_ProcessDataBuffer.Clear();
    m_HandOver.Open(m_Opened);
    // Cuts short the worker's idle wait so the opening is taken at once.
    m_Wake.Wake();
}

void TNivoMonClient::Close()
{
    Log(ltInfo, QStringLiteral("Close (NivoMon.Client)"), QStringLiteral("Close.."));
    m_Blocked = false;
    // The worker, on seeing m_Opened false, disconnects, fails queued text and confirms the close
    // through the hand-over (see Pass); the wake lets it notice without waiting out its idle wait.
    m_HandOver.Close(
        m_Opened, [this] { m_Wake.Wake(); }, HandOverTimeout, m_Thread.get_id());
}

bool TNivoMonClient::Write(const QByteArray &_Text)
{
    // On the worker itself the text goes out directly; queueing it would wait on the very thread
    // that serves the queue.
    if (std::this_thread::get_id() == m_Thread.get_id())
        return WriteText(_Text);
    // A quick refusal before queueing; WriteText checks again on the worker.
    if (!m_Opened || m_ConnectionStatus != csConnectedToModule) {
        Log(ltError, c_Write, QStringLiteral("No link to the module, nothing sent"));
        return false;
    }
    QString why;
    const bool sent = m_HandOver.Submit(
        _Text, SendQueueLimit, HandOverTimeout, [this] { m_Wake.Wake(); }, why);
    if (!why.isEmpty())
        Log(ltError, c_Write, why);
    return sent;
}

bool TNivoMonClient::Read(QByteArray &_Bytes, int _WaitMs)
{
    return m_ProcessDataBuffer.Take(_Bytes, _WaitMs);
}

bool TNivoMonClient::GetConnectionFailed()
{
    // exchange clears the flag, so a failure raised by Connect's callers or HandleStatus is
    // reported once.
    if (m_ConnectionFailed.exchange(false))
        return true;
    const qint64 a = m_LastTestReportSent.ElapsedSeconds();
    const qint64 d = m_LastDataSent.ElapsedSeconds();
    // Each window counts from the first unanswered send and is closed by Answered; either one
    // exceeding its limit reports a failure.
    if (a <= TestReportWindow.count() && d <= DataWindow.count())
        return false;
    Log(ltDebug, QStringLiteral("GetConnectionFailed (NivoMon.Client)"),
        QStringLiteral("Connection failed, elapsed time is %1 sec (data), %2 sec (test).").arg(d).arg(a));
    return true;
}

void TNivoMonClient::DoBeforeDestroy()
{
    std::lock_guard threadLock(m_ThreadLock);
    // With m_ThreadLock held, a second or concurrent call finds the thread no longer joinable and
    // returns.
    if (!m_Thread.joinable())
        return;
    Close();
    Log(ltDebug, QStringLiteral("DoBeforeDestroy (NivoMon.Client)"),
        QStringLiteral("Terminate NivoMon.Client.."));
    m_DoTerminate = true;
    m_Wake.Wake();
    // Releases any thread waiting in Read.
    m_ProcessDataBuffer.Interrupt();
    // Called on the worker itself, joining its own thread would fail, so it is detached and ends
    // on m_DoTerminate.
    if (m_Thread.get_id() == std::this_thread::get_id()) {
        m_Thread.detach();
        return;
    }
    m_Thread.join();
    Log(ltDebug, QStringLiteral("DoBeforeDestroy (NivoMon.Client)"), QStringLiteral("Done."));
}

// ---------------------------------------------------------------------------------------------
// The worker

void TNivoMonClient::Execute()
{
    while (!m_DoTerminate) {
        // An exception ends only the current stream; the loop carries on with the next pass.
        try {
            Pass();
        } catch (const std::exception &e) {
            // A cipher failure or the like: the stream starts afresh.
            Log(ltError, c_Execute, QString::fromUtf8(e.what()));
            Log(ltWarning, c_Execute, QStringLiteral("Exception in Socket operation. Recovering Socket.."));
            Disconnect();
        } catch (...) {
            Log(ltError, c_Execute, QStringLiteral("Unknown exception"));
            Disconnect();
        }
    }
    Disconnect();
    m_Terminated = true;
    // Releases whatever still waits on the hand-over once the worker has stopped.
    m_HandOver.Terminate();
}

void TNivoMonClient::Pass()
{
    // Closed: any stream is dropped, text fails at once, the close is confirmed, and a TUDPSocket
    // serves only as a 20 ms wait that m_Wake can cut short.
    if (!m_Opened) {
        Disconnect();
        m_HandOver.FailAll();
        m_HandOver.ConfirmClosed(m_Opened);
        TUDPSocket idle;
        idle.Wait(c_WaitMs * 4, &m_Wake);
        return;
    }
    // Taken on every pass, so a new Open replaces the stream even mid-session.
    TakeOpening();
    const auto now = m_Clock->Now();
    QString error;
    switch (m_Socket.State()) {
    case TTcpStream::tsClosed:
        if (m_ConnectionStatus != csDisconnceted)
            Disconnect();
        // Connect moves m_NextTryConnectSocket on by ConnectInterval, so attempts come at most
        // once per interval; meanwhile written text fails at once.
        if (now >= m_NextTryConnectSocket) {
            Connect();
        } else {
            m_HandOver.FailAll();
            TUDPSocket idle;
            idle.Wait(c_WaitMs, &m_Wake);
        }
        return;
    case TTcpStream::tsConnecting:
        // Waits up to 5 ms for the connect to finish; an error drops the stream and the next try
        // waits for the interval.
        m_Socket.Wait(c_WaitMs, &m_Wake, error);
        if (!error.isEmpty()) {
            Log(ltWarning, c_Connect, QStringLiteral("Connect failed: ") + error);
            Disconnect();
        }
        return;
    case TTcpStream::tsConnected:
        break;
    }
    // A snapshot, since the sends below may change the status. The order is: connecting to server,
    // auth sent, waiting for handshake, OK, connected to server, link request, connecting to
    // module, OK, waiting for module, presence, connected to module.
    const TConnectionStatus status = m_ConnectionStatus;
    if (status == csConnectingToServer)
        SendAuthentication();
    else if (status == csConnectedToServer)
        SendLinkRequest();
    // m_Blocked, set on UNAUTHORIZED, BLOCKED or ACCESS DENIED, stops test reports and pings until
    // Open or Close clears it; Disconnect leaves it.
    if (!m_Blocked && (status == csWaitingForModule || status == csConnectedToModule)) {
        SendTestMessage(false);
        if (status == csConnectedToModule && now >= m_NextTrySendPing)
            SendPing();
    }
    // Read again because a failed send above may have disconnected.
    if (m_ConnectionStatus == csConnectedToModule)
        m_HandOver.Serve([this](const QByteArray &_Text) { return WriteText(_Text); });
    else
        m_HandOver.FailAll();
    ReceiveAll();
}

void TNivoMonClient::TakeOpening()
{
    TConnectorConfig config;
    {
        std::lock_guard lock(m_ConfigLock);
        if (m_OpenGeneration == m_TakenGeneration)
            return;
        m_TakenGeneration = m_OpenGeneration;
        config = m_ConnectorConfig;
    }
    // A new opening: a new session on a fresh stream, at once.
    Disconnect();
    m_KonfexVersion = QString::number(Konfex::Version::Major);
    // An empty own address falls back to the system's.
    m_MacAddress = config.OwnMacAddress.isEmpty() ? QString::fromLatin1(SystemInfo::MacAddress())
                                                  : config.OwnMacAddress;
    m_ServerAddress = config.ServerAddress;
    m_ServerPort = quint16(config.ServerPort);
    m_PartnerIdentifier = config.PartnerIdentifier;
    m_GroupIdentifier = config.GroupIdentifier;
    m_ModuleMacAddress = config.ModuleMacAddress;
    // A new session counts packets from the start and has no session id until the handshake gives
    // one.
    m_PackageCounter.Reset();
    SetSession(NoSession);
    m_NextTryConnectSocket = {};
    m_NextTrySendTestMessage = {};
    m_NextTrySendPing = {};
}

void TNivoMonClient::Connect()
{
    Log(ltEvent, c_Connect, QStringLiteral("Connect to %1:%2..").arg(m_ServerAddress).arg(m_ServerPort));
    Disconnect();
    m_ConnectionFailed = false;
    // Set before the attempt, so a failing address also waits one ConnectInterval before the next
    // try.
    m_NextTryConnectSocket = m_Clock->Now() + ConnectInterval;
    const TUDPAddress server = TUDPAddress::Resolve(m_ServerAddress, m_ServerPort);
    QString error;
    // A resolve giving ip or port 0 counts as an unknown address.
    if (server.Ip == 0 || server.Port == 0)
        error = QStringLiteral("Unknown receiver address: ") + m_ServerAddress;
    else
        m_Socket.Connect(server, error);
    if (!error.isEmpty()) {
        Log(ltWarning, c_Connect, error);
        return;
    }
    // Reached only when the connect started; the next pass waits in tsConnecting for it to finish.
    SetConnectionStatus(csConnectingToServer);
}

void TNivoMonClient::Disconnect()
{
    // Only an open stream is logged and closed; the state below is reset every time.
    if (m_Socket.State() != TTcpStream::tsClosed) {
        Log(ltDebug, c_Disconnect, QStringLiteral("Disconnect.."));
        SetConnectionStatus(csDisconnecting);
        m_Socket.Close();
        Log(ltEvent, c_Disconnect, QStringLiteral("Disconnected."));
    }
    SetConnectionStatus(csDisconnceted);
    // Drops any partial packet, the pending ping and the running windows, so time spent before the
    // disconnect is not counted later.
    m_ProcessBuffer.Reset();
    m_PingPending = false;
    m_PingAnswer.clear();
    m_LastTestReportSent.Answered();
    m_LastDataSent.Answered();
}

void TNivoMonClient::SetConnectionStatus(TConnectionStatus _Status)
{
    // exchange yields the old status; an unchanged status is neither logged nor reschedules the
    // ping.
    if (m_ConnectionStatus.exchange(_Status) == _Status)
        return;
    Log(ltDebug, QStringLiteral("SetConnectionStatus (NivoMon.Client)"),
        QStringLiteral("New connection status is ") + StatusName(_Status) + QStringLiteral("."));
    // The first ping comes one PingInterval after the module becomes present.
    if (_Status == csConnectedToModule)
        m_NextTrySendPing = m_Clock->Now() + PingInterval;
}

void TNivoMonClient::SendAuthentication()
{
    // The auth packet is sealed without any earlier session.
    SetSession(NoSession);
    const QString text = QStringLiteral("HID=%1#REMCON=1#UID=%2#TMPV=1.00#GID=%3#FW=%4#HW=%5#LFQ=60#")
                             .arg(m_MacAddress, m_PartnerIdentifier, m_GroupIdentifier, m_KonfexVersion,
                                 QStringLiteral("Konfex"));
    Log(ltEvent, QStringLiteral("SendAuthentication (NivoMon.Client)"),
        QStringLiteral("Handshaking with Server.. (") + text + QStringLiteral(")"));
    // Set before sending: if the send fails, SendPacket disconnects and the status ends as
    // disconnected rather than waiting.
    SetConnectionStatus(csWaitingForHandshake);
    SendPacket(text.toUtf8());
}

void TNivoMonClient::SendLinkRequest()
{
    const QString text = QStringLiteral("REMLINK=%1#").arg(m_ModuleMacAddress);
    Log(ltEvent, QStringLiteral("SendLinkRequest (NivoMon.Client)"),
        QStringLiteral("Get link.. (") + text + QStringLiteral(")"));
    // The status advances only when the request actually went out.
    if (SendPacket(text.toUtf8()))
        SetConnectionStatus(csConnectingToModule);
}

void TNivoMonClient::SendTestMessage(bool _Force)
{
    // Pass always passes false, so reports follow TestReportInterval, which every sent packet
    // pushes back.
    if (!_Force && m_Clock->Now() < m_NextTrySendTestMessage)
        return;
    // The window starts as the report goes out; later reports do not restart it.
    m_LastTestReportSent.Start();
    Log(ltDebug, QStringLiteral("SendTestMessage (NivoMon.Client)"),
        QStringLiteral("Sending test report message.."));
    SendPacket(QByteArrayLiteral("LFQ=60#"));
}

void TNivoMonClient::SendPing()
{
    m_NextTrySendPing = m_Clock->Now() + PingInterval;
    // Set before writing, so Deliver takes the first returned bytes as the ping's answer.
    m_PingPending = true;
    m_PingAnswer.clear();
    // Logged once the ping is out and its answer window runs.
    WriteText(QByteArray(PingText));
    Log(ltDebug, QStringLiteral("SendPing (NivoMon.Client)"), QStringLiteral("Ping module.."));
}

bool TNivoMonClient::WriteText(const QByteArray &_Text)
{
    // Checked again on the worker, since the status may have changed since Write's check.
    if (m_ConnectionStatus != csConnectedToModule || m_Socket.State() != TTcpStream::tsConnected) {
        Log(ltError, c_Write, QStringLiteral("No link to the module, nothing sent"));
        return false;
    }
    Log(ltDebug, c_Write, QStringLiteral("Write ") + MaskSecrets(QString::fromUtf8(_Text)).trimmed());
    // The window starts as the data goes out (the first unanswered data counts).
    m_LastDataSent.Start();
    // Each field set from RemFields goes out as its own packet; the first failure stops the rest,
    // and SendPacket has disconnected by then.
    for (const QByteArray &fields : RemFields(_Text)) {
        if (!SendPacket(fields))
            return false;
    }
    // Written data defers the next ping by a full interval.
    m_NextTrySendPing = m_Clock->Now() + PingInterval;
    return true;
}

bool TNivoMonClient::SendPacket(const QByteArray &_Fields)
{
    // The counter advances even if the send then fails; a disconnect follows, and the next opening
    // resets it.
    const QByteArray packet = Seal(_Fields, m_PackageCounter.Next(), SessionIdentifier());
    Log(ltDebug, c_SendPacket, QStringLiteral("Data = ") + LogForm(packet));
    QString error;
    if (!m_Socket.Send(packet, SendTimeoutMs, error)) {
        Log(ltError, c_SendOnSocket, QStringLiteral("Data not sent: ") + error);
        Disconnect();
        return false;
    }
    // Every packet keeps the link busy: test reports flow only on an idle link.
    m_NextTrySendTestMessage = m_Clock->Now() + TestReportInterval;
    return true;
}

void TNivoMonClient::ReceiveAll()
{
    QString error;
    // Waits up to 5 ms for incoming bytes or a wake; nothing ready ends the pass.
    if (!m_Socket.Wait(c_WaitMs, &m_Wake, error))
        return;
    QByteArray chunk;
    // At most 16 chunks of 1024 bytes per pass, so the queue and timers are looked at again soon.
    for (int count = 0; count < c_ChunksPerPass; ++count) {
        if (!m_Socket.Receive(chunk, c_ChunkSize, error)) {
            Log(ltWarning, c_ReceiveData, QStringLiteral("Connection lost: ") + error);
            Disconnect();
            return;
        }
        if (chunk.isEmpty())
            return;
        // When no packet end appears within PacketLimit bytes, the buffered bytes are dropped.
        if (!m_ProcessBuffer.Feed(chunk))
            Log(ltWarning, c_ReceiveData,
                QStringLiteral("Data without packet end over %1 bytes dropped").arg(PacketLimit));
        QByteArray packet;
        // Stops as soon as ReceiveData disconnects, since Disconnect resets m_ProcessBuffer.
        while (m_Socket.State() == TTcpStream::tsConnected && m_ProcessBuffer.Next(packet))
            ReceiveData(packet);
        if (m_Socket.State() != TTcpStream::tsConnected)
            return;
    }
}

void TNivoMonClient::ReceiveData(const QByteArray &_Text)
{
    Log(ltDebug, c_ReceiveData, QStringLiteral("Received = ") + LogForm(_Text));
    QString why;
    const std::optional<TPacket> packet = Parse(_Text, why);
    QByteArray session;
    // A packet that fails to parse or check is logged as a CRC error and ignored; the stream stays
    // up.
    if (!packet || !CheckTag(*packet, session)) {
        Log(ltDebug, c_CheckCrcTag, QStringLiteral("Data = ") + LogForm(_Text) + QStringLiteral("|False"));
        Log(ltError, c_ReceiveData, QStringLiteral("CRC error (") + LogForm(_Text) + QStringLiteral(")"));
        return;
    }
    // The receiver is there.
    m_LastTestReportSent.Answered();
    // STATUS packets are handled in every state.
    if (packet->Has("STATUS")) {
        HandleStatus(*packet, session);
        return;
    }
    switch (m_ConnectionStatus.load()) {
    case csWaitingForModule:
        if (packet->Is("REMDEVICEPRESENT", "1")) {
            SetConnectionStatus(csConnectedToModule);
            Log(ltEvent, c_ReceiveData, QStringLiteral("Module present."));
        } else if (packet->Is("REMLINKLOST", "1")) {
            Log(ltEvent, c_ReceiveData, QStringLiteral("Module lost."));
            Disconnect();
        } else {
            Log(ltDebug, c_ReceiveData, QStringLiteral("Unhandled data = ") + LogForm(_Text));
        }
        return;
    case csConnectedToModule: {
        if (packet->Is("REMLINKLOST", "1")) {
            Log(ltEvent, c_ReceiveData, QStringLiteral("Module lost."));
            Disconnect();
        }
        // A packet carrying REM is decoded and delivered even when it also reported the link lost.
        if (!packet->Has("REM")) {
            if (!packet->Is("REMLINKLOST", "1"))
                Log(ltDebug, c_ReceiveData, QStringLiteral("Unhandled data = ") + LogForm(_Text));
            return;
        }
        QByteArray bytes;
        try {
            // A decoding failure drops only this packet's bytes.
            bytes = TBase64Encoder::DecodeBytes(packet->Value("REM"));
        } catch (const EBase64Error &e) {
            Log(ltError, c_ReceiveData,
                QStringLiteral("Module data dropped: ") + QString::fromUtf8(e.what()));
            return;
        }
        Deliver(bytes);
        return;
    }
    default:
        Log(ltDebug, c_ReceiveData, QStringLiteral("Unhandled data = ") + LogForm(_Text));
        return;
    }
}

void TNivoMonClient::HandleStatus(const TPacket &_Packet, const QByteArray &_Session)
{
    const QByteArray status = _Packet.Value("STATUS");
    // Clears the session and drops the stream; the next pass reconnects once
    // m_NextTryConnectSocket has passed.
    const auto reconnect = [this](const QString &_Why) {
        Log(ltError, c_ReceiveData, _Why);
        SetSession(NoSession);
        Disconnect();
    };
    // These three statuses always restart, whatever session the packet carries.
    if (status == "INVALID SESSION")
        return reconnect(QStringLiteral("Not authenticated, invalid session, reconnect.."));
    if (status == "CRC ERROR")
        return reconnect(QStringLiteral("Not authenticated, CRC error, reconnect.."));
    if (status == "INVALID MESSAGE")
        return reconnect(QStringLiteral("Invalid message, reconnect.."));
    const QByteArray current = SessionIdentifier();
    // While no session is held, any session passes, which lets the handshake's OK bring in the new
    // one.
    if (_Session != current && current != NoSession)
        return reconnect(QStringLiteral("Invalid session, reconnect.."));

    switch (m_ConnectionStatus.load()) {
    case csWaitingForHandshake:
        if (status == "OK") {
            SetSession(_Session);
            SetConnectionStatus(csConnectedToServer);
            Log(ltEvent, c_ReceiveData,
                QStringLiteral("Authenticated, the new session ID is ") + QString::fromLatin1(_Session)
                    + QStringLiteral("."));
        } else if (status == "UNAUTHORIZED" || status == "BLOCKED") {
            // The status stays at waiting for handshake, so Pass sends nothing more on this
            // stream.
            SetSession(NoSession);
            m_Blocked = true;
            Log(ltError, c_ReceiveData,
                status == "BLOCKED" ? QStringLiteral("Blocked.")
                                    : QStringLiteral("Not authenticated, unauthorized."));
        }
        return;
    case csConnectingToModule:
        if (status == "OK") {
            SetConnectionStatus(csWaitingForModule);
            Log(ltEvent, c_ReceiveData, QStringLiteral("Waiting for module.."));
        } else if (status == "ACCESS DENIED") {
            m_Blocked = true;
            Log(ltError, c_ReceiveData, QStringLiteral("Module access denied."));
        } else if (status == "ALREADY CONNECTED") {
            // Only logged; the status stays at connecting to module.
            Log(ltDebug, c_ReceiveData, QStringLiteral("Konfex already connected."));
        } else if (status == "DEVICE OFFLINE") {
            // Raises the flag that GetConnectionFailed reports once; the status is unchanged.
            m_ConnectionFailed = true;
            Log(ltError, c_ReceiveData, QStringLiteral("Module is offline."));
        } else if (status == "BUSY") {
            m_ConnectionFailed = true;
            Log(ltError, c_ReceiveData, QStringLiteral("Module is busy."));
        }
        return;
    // In other states a status that passed the session check is ignored.
    default:
        return;
    }
}

void TNivoMonClient::Deliver(const QByteArray &_Bytes)
{
    // Module data closes the data window and defers the next ping.
    m_LastDataSent.Answered();
    m_NextTrySendPing = m_Clock->Now() + PingInterval;
    QByteArray bytes = _Bytes;
    // For example, with a ping pending, "OK\r\nXY" has its end at 4, so only "XY" is delivered.
    // Over 4096 bytes with no OK or ERROR line, everything gathered is passed on.
    if (m_PingPending) {
        // The ping's answer comes first; what follows it is the reader's.
        m_PingAnswer += bytes;
        const qsizetype end = AnswerEnd(m_PingAnswer);
        if (end >= 0) {
            bytes = m_PingAnswer.mid(end);
        } else if (m_PingAnswer.size() > c_PingAnswerLimit) {
            Log(ltWarning, c_ReceiveData,
                QStringLiteral("No end of the ping's answer, the text is passed on"));
            bytes = m_PingAnswer;
        } else {
            return;
        }
        m_PingPending = false;
        m_PingAnswer.clear();
        // The answer ended exactly with these bytes, so nothing is left for the reader.
        if (bytes.isEmpty())
            return;
    }
    Log(ltDebug, c_ReceiveData, QStringLiteral(">> m_ProcessDataBuffer = %1 bytes").arg(bytes.size()));
    // A full buffer keeps the newest bytes and drops the oldest.
    if (!m_ProcessDataBuffer.Append(bytes))
        Log(ltWarning, c_ReceiveData, QStringLiteral("Received bytes not taken in time, the oldest dropped"));
}
