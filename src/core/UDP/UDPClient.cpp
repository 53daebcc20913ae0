/*
 * Keeps a UDP link to one module on a worker thread started in the constructor. Open and Close,
 * called from other threads, publish the configuration under a lock with a generation counter and
 * signal the worker through m_HandOver and m_Wake; Write queues texts that the worker encrypts and
 * sends. In each pass the worker binds a local port from a range, repeats a key request until the
 * module answers, sends queued data and keep-alive test queries, and pushes decoded answers into a
 * bounded buffer that Read takes from. GetConnectionFailed judges failure by how long a test query
 * or a data write has gone unanswered. DoBeforeDestroy must end the worker before the object is
 * freed.
 */
#include "UDPClient.h"

#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "UDP/UDPPacket.h"
#include "UDP/UDPSettings.h"

#include <QRandomGenerator>

#include <exception>

namespace {

const QString c_Execute = QStringLiteral("Execute (UDP.Client)");
const QString c_OnUdpRead = QStringLiteral("OnUdpRead (UDP.Client)");
const QString c_Write = QStringLiteral("Write (UDP.Client)");
const QString c_SendOnSocket = QStringLiteral("SendOnSocket (UDP.Client)");
const QString c_Activate = QStringLiteral("Activate (UDP.Client)");

// The worker's longest wait for a datagram or a hand-over: how late a stop or a timer is seen.
constexpr int c_WaitMs = 5;
// Datagrams taken in one pass before the worker looks at its queue again.
constexpr int c_DatagramsPerPass = 64;
constexpr std::chrono::milliseconds c_ActivateRetry { 1000 };

} // namespace

TUDPClient::TUDPClient(TUDPClientOptions _Options)
    : m_Options(_Options)
    , m_Clock(_Options.Clock ? _Options.Clock : TMonotonicClock::System())
    , m_PreferredPort(
          quint16(_Options.PortBase + QRandomGenerator::global()->bounded(std::max(_Options.PortSpan, 1))))
{
    // Started in the body, when every member is already initialised, since Execute reads them at
    // once.
    m_Thread = std::thread([this] { Execute(); });
}

TUDPClient::~TUDPClient()
{
    DoBeforeDestroy();
}

qint64 TUDPClient::NowTicks() const
{
    // 0 means "answered": a clock that reads 0 is taken as one tick later.
    return std::max<qint64>(1, m_Clock->Now().time_since_epoch().count());
}

TUDPClient::TDuration TUDPClient::Since(const std::atomic<qint64> &_Time) const
{
    const qint64 time = _Time;
    // A zero stamp gives zero elapsed time, so an answered or never-sent query does not count
    // toward failure.
    return time == 0 ? TDuration::zero() : TDuration(NowTicks() - time);
}

// ---------------------------------------------------------------------------------------------
// Other threads

void TUDPClient::Open(const TConnectorConfig &_ConnectorConfig)
{
    Log(ltInfo, QStringLiteral("Open (UDP.Client)"),
        QStringLiteral("Open ") + _ConnectorConfig.ModuleIpAddress);
    {
        std::lock_guard lock(m_ConfigLock);
        m_ConnectorConfig = _ConnectorConfig;
        // Each Open raises the generation, even for the same address; the worker compares it with
        // m_TakenGeneration and starts a fresh session.
        ++m_OpenGeneration;
    }
    // Both stamps are cleared so that a new opening does not inherit an old failure window.
    m_LastTestReportSent = 0;
    m_LastDataSent = 0;
    m_HandOver.Open(m_Opened);
    m_Wake.Wake();
}

void TUDPClient::Close()
{
    {
        std::lock_guard lock(m_ConfigLock);
        Log(ltInfo, QStringLiteral("Close (UDP.Client)"),
            QStringLiteral("Close ") + m_ConnectorConfig.ModuleIpAddress);
    }
    m_HandOver.Close(
        m_Opened, [this] { m_Wake.Wake(); }, HandOverTimeout, m_Thread.get_id());
}

bool TUDPClient::Write(const QString &_Text, bool _IsData)
{
    // A call from the worker itself, for a queued item or a test query, writes at once instead of
    // queuing to its own thread.
    if (std::this_thread::get_id() == m_Thread.get_id())
        return WriteData(_Text, _IsData);
    // Refused at once while closed or before the key answer, instead of being queued.
    if (!m_Opened || !m_Authenticated) {
        Log(ltError, c_Write, QStringLiteral("Not connected, nothing sent"));
        return false;
    }
    QString why;
    const bool sent = m_HandOver.Submit(
        TOutgoing { _Text, _IsData }, SendQueueLimit, HandOverTimeout, [this] { m_Wake.Wake(); }, why);
    // Any reason from the hand-over is logged, whether or not the text was sent.
    if (!why.isEmpty())
        Log(ltError, c_Write, why);
    return sent;
}

bool TUDPClient::Read(QString &_Text, int _WaitMs)
{
    std::unique_lock lock(m_PacketCriticalSection);
    // Waits only when the buffer is empty and _WaitMs is positive, and wakes on a new text or on
    // termination; 0 returns at once.
    if (m_PacketBuffer.empty() && _WaitMs > 0)
        m_PacketCondition.wait_for(lock, std::chrono::milliseconds(_WaitMs),
            [this] { return !m_PacketBuffer.empty() || m_DoTerminate.load(); });
    if (m_PacketBuffer.empty())
        return false;
    _Text = std::move(m_PacketBuffer.front());
    m_PacketBuffer.pop_front();
    return true;
}

bool TUDPClient::GetConnectionFailed()
{
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // a is the age of the first unanswered test query, d that of the first unanswered data write;
    // each is 0 when nothing is pending.
    const qint64 a = duration_cast<seconds>(Since(m_LastTestReportSent)).count();
    const qint64 d = duration_cast<seconds>(Since(m_LastDataSent)).count();
    const qint64 window = FailureWindow.count();
    // duration_cast truncates, so with a window of 30 a query unanswered for 30.9 s still passes
    // and one unanswered for 31 s fails.
    if (a <= window && d <= window)
        return false;
    Log(ltWarning, QStringLiteral("GetConnectionFailed (UDP.Client)"),
        QStringLiteral("Connection failed, elapsed time is %1 sec (data), %2 sec (test).").arg(d).arg(a));
    return true;
}

void TUDPClient::DoBeforeDestroy()
{
    // The lock orders concurrent calls; the later one finds the thread joined or detached and
    // returns.
    std::lock_guard threadLock(m_ThreadLock);
    if (!m_Thread.joinable())
        return;
    Close();
    Log(ltDebug, QStringLiteral("DoBeforeDestroy (UDP.Client)"), QStringLiteral("Terminate UDP.Client.."));
    m_DoTerminate = true;
    m_Wake.Wake();
    m_PacketCondition.notify_all();
    // A thread cannot join itself, so on the worker the thread is detached and ends on its own
    // once it sees m_DoTerminate.
    if (m_Thread.get_id() == std::this_thread::get_id()) {
        m_Thread.detach();
        return;
    }
    m_Thread.join();
    Log(ltDebug, QStringLiteral("DoBeforeDestroy (UDP.Client)"), QStringLiteral("UDP.Client Terminated."));
}

// ---------------------------------------------------------------------------------------------
// The worker

void TUDPClient::Execute()
{
    while (!m_DoTerminate) {
        try {
            Pass();
        } catch (const std::exception &e) {
            Log(ltError, c_Execute, QString::fromUtf8(e.what()));
            // A throw from Pass drops the endpoint and retries at once instead of ending the
            // worker.
            Restart();
        } catch (...) {
            Log(ltError, c_Execute, QStringLiteral("Unknown exception"));
            Restart();
        }
    }
    // On termination a still-open endpoint says goodbye to the module before it is closed.
    if (m_UdpServer.IsOpen()) {
        SendOnSocket(UDPPacket::Goodbye());
        Deactivate();
    }
    m_Terminated = true;
    m_HandOver.Terminate();
}

void TUDPClient::Pass()
{
    // While closed, the endpoint says goodbye, queued writes are failed and the close is
    // confirmed; with nothing to do, the wait is four times longer (20 ms).
    if (!m_Opened) {
        if (m_UdpServer.IsOpen()) {
            Log(ltDebug, c_Execute, QStringLiteral("Disconnect UDP server.."));
            SendOnSocket(UDPPacket::Goodbye());
            Deactivate();
        }
        m_Authenticated = false;
        FailQueued();
        m_HandOver.ConfirmClosed(m_Opened);
        m_UdpServer.Wait(c_WaitMs * 4, &m_Wake);
        return;
    }

    const auto now = m_Clock->Now();
    quint64 generation = 0;
    TConnectorConfig config;
    {
        std::lock_guard lock(m_ConfigLock);
        generation = m_OpenGeneration;
        config = m_ConnectorConfig;
    }
    if (generation != m_TakenGeneration) {
        // A new opening: a new session on a fresh endpoint.
        if (m_UdpServer.IsOpen()) {
            SendOnSocket(UDPPacket::Goodbye());
            Deactivate();
        }
        m_TakenGeneration = generation;
        // The opening's port first, then the options' port, then the settings' default: with 0 and
        // 0 the settings decide.
        const quint16 port = config.ServerPort != 0 ? quint16(config.ServerPort)
            : m_Options.ModulePort != 0             ? m_Options.ModulePort
                                                    : TUDPSettings::ModulePort();
        m_ModuleName = config.ModuleIpAddress;
        m_Module = TUDPAddress::Resolve(config.ModuleIpAddress, port);
        // An unresolved address keeps Ip at 0, and the check below then keeps the worker from
        // binding until a new Open.
        if (m_Module.Ip == 0)
            Log(ltError, c_Execute, QStringLiteral("Unknown module address: ") + config.ModuleIpAddress);
        m_Authenticated = false;
        // Key request and binding at once; the first test query only after TestQueryIdle.
        m_NextTryAuthenticate = now;
        m_NextTrySendTestMessage = now + TestQueryIdle;
        m_NextTryActivate = now;
        // Texts of the old session are dropped so that Read cannot return them as answers in the
        // new one.
        std::lock_guard lock(m_PacketCriticalSection);
        m_PacketBuffer.clear();
    }

    if (!m_UdpServer.IsOpen()) {
        if (now < m_NextTryActivate || m_Module.Ip == 0) {
            m_UdpServer.Wait(c_WaitMs, &m_Wake);
            return;
        }
        Activate();
        if (!m_UdpServer.IsOpen()) {
            // A failed bind is retried after c_ActivateRetry (one second), not on every 5 ms pass.
            m_NextTryActivate = now + c_ActivateRetry;
            return;
        }
    }
    if (!m_Authenticated && now >= m_NextTryAuthenticate) {
        // Repeated every KeyRequestInterval until the key answer arrives; each request makes a new
        // random key.
        m_NextTryAuthenticate = now + KeyRequestInterval;
        SendKeyRequest();
    }
    // Before the key answer, WriteData refuses every item it is given.
    SendQueued();
    if (m_Authenticated)
        SendTestMessage(false);
    // Waits at most c_WaitMs, which bounds how late a stop, a queued write or a timer is seen.
    ReceiveAll(c_WaitMs);
}

void TUDPClient::Activate()
{
    // A module on this machine is reached from the loopback address only.
    const quint32 bindAddress = m_Module.IsLoopback() ? TUDPAddress::Loopback : 0;
    const int span = std::max(m_Options.PortSpan, 1);
    for (int attempt = 0; attempt < span; ++attempt) {
        // The range is walked once from the preferred port and wraps: base 50000, span 10 and
        // preferred 50007 try 50007, 50008, 50009, 50000 … 50006.
        const quint16 port
            = quint16(m_Options.PortBase + (m_PreferredPort - m_Options.PortBase + attempt) % span);
        QString error;
        bool inUse = false;
        if (m_UdpServer.Bind(bindAddress, port, error, &inUse)) {
            m_LocalPort = port;
            Log(ltDebug, c_Activate, QStringLiteral("Endpoint active on local port %1").arg(port));
            return;
        }
        // Only a port in use moves to the next one; any other bind error ends this attempt, and
        // Pass retries after c_ActivateRetry.
        if (!inUse) {
            Log(ltError, c_Activate, QStringLiteral("Cannot bind local port %1: %2").arg(port).arg(error));
            return;
        }
        Log(ltWarning, c_Activate, QStringLiteral("Local port %1 is taken, trying another").arg(port));
    }
    Log(ltError, c_Activate, QStringLiteral("Every local port of the range is taken"));
}

void TUDPClient::Restart()
{
    // A socket error: a fresh endpoint and a new key exchange at once (the connector stays
    // open, so nobody else would start them).
    Deactivate();
    const auto now = m_Clock->Now();
    m_NextTryActivate = now;
    m_NextTryAuthenticate = now;
    // The short wait keeps a lasting socket error from spinning the loop.
    m_UdpServer.Wait(c_WaitMs, &m_Wake);
}

void TUDPClient::Deactivate()
{
    m_UdpServer.Close();
    m_LocalPort = 0;
    m_Authenticated = false;
}

void TUDPClient::SendKeyRequest()
{
    // SessionKeyOf later derives the session key from the module's answer together with this key.
    m_AuthenticationKey = UDPPacket::RandomKey();
    Log(ltDebug, QStringLiteral("SendKeyRequest (UDP.Client)"),
        QStringLiteral("Key request to ") + m_Module.ToString());
    SendOnSocket(UDPPacket::KeyRequest(m_AuthenticationKey));
}

void TUDPClient::SendTestMessage(bool _Force)
{
    if (!_Force && m_Clock->Now() < m_NextTrySendTestMessage)
        return;
    // The first unanswered query counts: later ones do not restart the failure window.
    if (m_LastTestReportSent == 0)
        m_LastTestReportSent = NowTicks();
    Log(ltDebug, QStringLiteral("SendTestMessage (UDP.Client)"),
        QStringLiteral("Sending test report message.."));
    // Sent as non-data, so a test query never starts the data stamp.
    WriteData(QString::fromLatin1(TestQueryText), false);
}

bool TUDPClient::WriteData(const QString &_Text, bool _IsData)
{
    try {
        if (!m_Authenticated) {
            Log(ltError, c_Write, QStringLiteral("No session key, nothing sent"));
            return false;
        }
        const QByteArray text = _Text.toUtf8();
        // The limit applies to UTF-8 bytes, not characters.
        if (text.size() > UDPPacket::MaximumTextSize) {
            Log(ltError, c_Write,
                QStringLiteral("Text of %1 bytes is too long, nothing sent").arg(text.size()));
            return false;
        }
        const QByteArray block = UDPPacket::DataBlock(text);
        // The dump shows the masked text, never the password digest.
        const QString shown = MaskSecrets(_Text);
        Log(ltDebug, c_Write,
            QStringLiteral("Write data. Data = ") + shown.trimmed() + QStringLiteral(", Package content = ")
                + UDPPacket::Hex(block.left(UDPPacket::BlockHeaderSize) + shown.toUtf8()));
        const QByteArray datagram = UDPPacket::EncryptBlock(block, m_AuthenticationKey);
        // As with test queries, only the first unanswered write sets the stamp.
        if (_IsData && m_LastDataSent == 0)
            m_LastDataSent = NowTicks();
        return SendOnSocket(datagram);
    } catch (const std::exception &e) {
        Log(ltError, c_Write, QString::fromUtf8(e.what()));
        return false;
    }
}

bool TUDPClient::SendOnSocket(const QByteArray &_Datagram)
{
    if (!m_Module.IsValid()) {
        Log(ltError, c_SendOnSocket, QStringLiteral("No module address"));
        return false;
    }
    QString error;
    if (!m_UdpServer.SendTo(m_Module, _Datagram, error)) {
        Log(ltError, c_SendOnSocket, error);
        return false;
    }
    // Any datagram sent, not only a test query, pushes the next test query back by TestQueryIdle,
    // so queries go out only on an idle link.
    m_NextTrySendTestMessage = m_Clock->Now() + TestQueryIdle;
    Log(ltDebug, c_SendOnSocket, QStringLiteral("Data sent."));
    return true;
}

void TUDPClient::SendQueued()
{
    m_HandOver.Serve([this](const TOutgoing &_Item) { return WriteData(_Item.Text, _Item.IsData); });
}

void TUDPClient::FailQueued()
{
    m_HandOver.FailAll();
}

void TUDPClient::ReceiveAll(int _WaitMs)
{
    if (!m_UdpServer.Wait(_WaitMs, &m_Wake))
        return;
    QByteArray datagram;
    TUDPAddress from;
    // At most 64 datagrams per pass, so queued writes and timers are still served during a flood.
    for (int count = 0; count < c_DatagramsPerPass && m_UdpServer.Receive(datagram, from); ++count) {
        // A throw from one datagram skips it but not the rest of the pass.
        try {
            OnUdpRead(datagram, from);
        } catch (const std::exception &e) {
            Log(ltError, c_OnUdpRead, QString::fromUtf8(e.what()));
        }
    }
}

void TUDPClient::OnUdpRead(const QByteArray &_Datagram, const TUDPAddress &_From)
{
    Log(ltDebug, c_OnUdpRead,
        QStringLiteral("--> %1 bytes from %2").arg(_Datagram.size()).arg(_From.ToString()));
    // Only the module speaks on this link: anything else could plant a key or fake an answer.
    if (!(_From == m_Module)) {
        Log(ltWarning, c_OnUdpRead,
            QStringLiteral("Package from another sender dropped: ") + _From.ToString());
        return;
    }
    if (!UDPPacket::HasValidSize(_Datagram.size())) {
        Log(ltWarning, c_OnUdpRead,
            QStringLiteral("Wrong package received. Size = %1").arg(_Datagram.size()));
        return;
    }
    // While a test query is pending, the next valid-sized datagram from the module is taken as its
    // answer and is not decoded as data.
    if (m_Authenticated && m_LastTestReportSent != 0) {
        m_LastTestReportSent = 0;
        Log(ltDebug, c_OnUdpRead, QStringLiteral("Ping answer package received."));
        return;
    }
    if (!m_Authenticated) {
        if (!UDPPacket::IsKeyDatagram(_Datagram)) {
            Log(ltWarning, c_OnUdpRead, QStringLiteral("Package before the key answer dropped"));
            return;
        }
        // The key answer also counts as an answer to any pending data write.
        m_LastDataSent = 0;
        m_AuthenticationKey = UDPPacket::SessionKeyOf(_Datagram, m_AuthenticationKey);
        m_Authenticated = true;
        // The keep-alive counts from the start of the session.
        m_NextTrySendTestMessage = m_Clock->Now() + TestQueryIdle;
        Log(ltDebug, c_OnUdpRead, QStringLiteral("Authentication package received."));
        return;
    }
    QByteArray text;
    if (UDPPacket::DecodeData(_Datagram, m_AuthenticationKey, text) != UDPPacket::drOk) {
        Log(ltWarning, c_OnUdpRead,
            QStringLiteral("Package dropped: its length field exceeds its %1-byte block")
                .arg(_Datagram.size() - UDPPacket::HeaderSize));
        return;
    }
    // A decoded text answers any pending data write and clears the failure stamp.
    m_LastDataSent = 0;
    const QString content = QString::fromUtf8(text);
    {
        std::lock_guard lock(m_PacketCriticalSection);
        // When full, the oldest text is dropped so the newest is kept: at the limit, one pop and
        // one push leave the size unchanged.
        if (m_PacketBuffer.size() >= PacketBufferLimit) {
            m_PacketBuffer.pop_front();
            Log(ltWarning, c_OnUdpRead,
                QStringLiteral("Received texts not taken in time, the oldest dropped"));
        }
        m_PacketBuffer.push_back(content);
    }
    // Notified after the lock is released, so a woken Read does not block on it at once.
    m_PacketCondition.notify_all();
    Log(ltDebug, c_OnUdpRead,
        QStringLiteral("Data package received. Content = ") + MaskSecrets(content).trimmed());
}
