/*
 * Serves the module's UDP side from one peer thread that owns the socket. Each loop waits up to
 * c_WaitMs, or less when the head of the outgoing queue falls due sooner. It then handles every
 * datagram that has arrived and sends each queued datagram whose time has come. Handle does key
 * exchange, goodbye or data decoding, runs data text as a module command, and passes the answer to
 * Queue, which applies the fault knobs and stamps a due time. m_Lock guards the session, faults,
 * figures and queue; it is released around module calls and socket sends.
 */
#include "SimUdpPeer.h"

#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "UDP/UDPPacket.h"

#include <algorithm>
#include <exception>

namespace {
const QString c_Sender = QStringLiteral("SimUdpPeer");
constexpr int c_WaitMs = 10;
} // namespace

TSimUdpPeer::TSimUdpPeer(std::shared_ptr<TSimModule> _Module)
    : m_Module(std::move(_Module))
{ }

TSimUdpPeer::~TSimUdpPeer()
{
    Stop();
}

bool TSimUdpPeer::Start(quint16 _Port, QString *_Error)
{
    // Restarting joins the old thread first, so the new std::thread is never assigned over a
    // joinable one.
    Stop();
    QString error;
    if (!m_Socket.Bind(TUDPAddress::Loopback, _Port, error)) {
        if (_Error != nullptr)
            *_Error = QStringLiteral("cannot bind 127.0.0.1:%1: %2").arg(_Port).arg(error);
        return false;
    }
    m_Port = m_Socket.LocalPort();
    m_Stop = false;
    m_Thread = std::thread([this] { Execute(); });
    return true;
}

void TSimUdpPeer::Stop()
{
    // Runs even without a thread: the socket is closed and queued datagrams are discarded, so a
    // restart sends nothing stale. The session and statistics are kept.
    m_Stop = true;
    m_Wake.Wake();
    if (m_Thread.joinable())
        m_Thread.join();
    m_Socket.Close();
    std::lock_guard lock(m_Lock);
    m_Outgoing.clear();
}

void TSimUdpPeer::DropNext(int _Count)
{
    std::lock_guard lock(m_Lock);
    m_DropNext = std::max(_Count, 0);
}

void TSimUdpPeer::SetDropEvery(int _N)
{
    std::lock_guard lock(m_Lock);
    m_DropEvery = std::max(_N, 0);
    // The count restarts: with _N = 3, the third, sixth, … datagram after this call is lost.
    m_DropCounter = 0;
}

void TSimUdpPeer::DamageNext(int _Count)
{
    std::lock_guard lock(m_Lock);
    m_DamageNext = std::max(_Count, 0);
}

void TSimUdpPeer::DelayNext(int _Count, int _Milliseconds)
{
    std::lock_guard lock(m_Lock);
    m_DelayNext = std::max(_Count, 0);
    m_DelayNextMs = std::max(_Milliseconds, 0);
}

void TSimUdpPeer::SetSilent(bool _Silent)
{
    std::lock_guard lock(m_Lock);
    m_Silent = _Silent;
}

void TSimUdpPeer::SetRoundTripDelay(int _Milliseconds)
{
    std::lock_guard lock(m_Lock);
    m_RoundTripMs = std::max(_Milliseconds, 0);
}

void TSimUdpPeer::ClearFaults()
{
    std::lock_guard lock(m_Lock);
    // Only the fault knobs are cleared; statistics, the session and datagrams already queued
    // remain.
    m_DropNext = m_DropEvery = m_DropCounter = m_DamageNext = m_DelayNext = m_DelayNextMs = 0;
    m_Silent = false;
    m_RoundTripMs = 0;
}

TSimUdpPeer::TStatistics TSimUdpPeer::Statistics() const
{
    std::lock_guard lock(m_Lock);
    return m_Statistics;
}

TUDPAddress TSimUdpPeer::Client() const
{
    std::lock_guard lock(m_Lock);
    return m_Client;
}

QList<int> TSimUdpPeer::DataSizes() const
{
    std::lock_guard lock(m_Lock);
    return m_DataSizes;
}

bool TSimUdpPeer::SendToClient(const QByteArray &_Datagram)
{
    // Read before taking the guard below, because Client() locks m_Lock itself and std::mutex is
    // not recursive.
    const TUDPAddress client = Client();
    if (!client.IsValid())
        return false;
    // Through the queue, so the socket stays the peer thread's own.
    std::lock_guard lock(m_Lock);
    // Due now but sent in queue order, behind any held datagram; it bypasses Queue, so no fault
    // touches it.
    m_Outgoing.push_back({ TSteady::now(), client, _Datagram });
    m_Wake.Wake();
    return true;
}

QByteArray TSimUdpPeer::EncryptForClient(const QByteArray &_Block) const
{
    std::lock_guard lock(m_Lock);
    // With no session yet, the result is an empty array.
    return m_SessionKey.isEmpty() ? QByteArray() : UDPPacket::EncryptBlock(_Block, m_SessionKey);
}

void TSimUdpPeer::Execute()
{
    QByteArray datagram;
    TUDPAddress from;
    while (!m_Stop) {
        try {
            int wait = c_WaitMs;
            {
                std::lock_guard lock(m_Lock);
                if (!m_Outgoing.empty()) {
                    // ceil keeps a partial millisecond from turning into a zero wait. Example: the
                    // head is due in 3.2 ms, so the socket waits 4 ms. An overdue head gives 0.
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                        m_Outgoing.front().Due - TSteady::now());
                    wait = int(std::clamp<qint64>(left.count(), 0, c_WaitMs));
                }
            }
            if (m_Socket.Wait(wait, &m_Wake)) {
                // All arrived datagrams are handled before SendDue, so their replies join the
                // queue in arrival order.
                while (!m_Stop && m_Socket.Receive(datagram, from))
                    Handle(datagram, from);
            }
            SendDue();
        } catch (const std::exception &e) {
            Log(ltError, c_Sender, QString::fromUtf8(e.what()));
        }
    }
}

void TSimUdpPeer::Handle(const QByteArray &_Datagram, const TUDPAddress &_From)
{
    std::unique_lock lock(m_Lock);
    // A silent peer ignores the datagram completely: no statistics, no reply, no session change.
    if (m_Silent)
        return;
    const auto malformed = [&](const QString &_Why) {
        ++m_Statistics.Malformed;
        Log(ltWarning, c_Sender,
            _Why + QStringLiteral(" (%1 bytes from %2)").arg(_Datagram.size()).arg(_From.ToString()));
    };
    if (UDPPacket::IsKeyDatagram(_Datagram)) {
        // A key request opens a new session for its sender; the module forgets the login.
        m_Client = _From;
        m_SessionKey = UDPPacket::RandomKey();
        ++m_Statistics.KeyExchanges;
        const QByteArray answer = UDPPacket::KeyAnswer(m_SessionKey, _Datagram.mid(UDPPacket::HeaderSize));
        // Released before calling into the module and before Queue, which takes m_Lock itself.
        lock.unlock();
        m_Module->ResetLogin();
        Log(ltDebug, c_Sender, QStringLiteral("Key exchange with ") + _From.ToString());
        Queue(answer, _From);
        return;
    }
    // After a goodbye m_Client is empty, so data from the old client counts as malformed until the
    // next key exchange.
    if (!(_From == m_Client)) {
        malformed(QStringLiteral("Datagram from outside the session dropped"));
        return;
    }
    if (UDPPacket::IsGoodbye(_Datagram)) {
        ++m_Statistics.Goodbyes;
        m_Client = {};
        m_SessionKey.clear();
        Log(ltDebug, c_Sender, QStringLiteral("Goodbye from ") + _From.ToString());
        return;
    }
    QByteArray text;
    if (UDPPacket::DecodeData(_Datagram, m_SessionKey, text) != UDPPacket::drOk) {
        malformed(QStringLiteral("Malformed data datagram dropped"));
        return;
    }
    ++m_Statistics.DataReceived;
    m_DataSizes.append(int(_Datagram.size()));
    // Only the newest SizeHistoryLimit sizes are kept.
    if (m_DataSizes.size() > SizeHistoryLimit)
        m_DataSizes.removeFirst();
    // Copied under the lock, so the reply is encrypted with the key the command came under, even
    // if a key exchange happens while the module runs.
    const QByteArray key = m_SessionKey;
    lock.unlock();

    const QString command = QString::fromUtf8(text);
    Log(ltDebug, c_Sender, QStringLiteral("Command: ") + MaskSecrets(command).trimmed());
    const TSimReply reply = m_Module->Execute(command);
    Queue(UDPPacket::DataDatagram(reply.Encode(), key), _From);
}

void TSimUdpPeer::Queue(const QByteArray &_Datagram, const TUDPAddress &_To)
{
    std::lock_guard lock(m_Lock);
    // The counter advances for every datagram reaching Queue while _N > 0, including ones DropNext
    // loses. Example: _N = 2 keeps the first and loses the second.
    const bool dropEvery = m_DropEvery > 0 && ++m_DropCounter % m_DropEvery == 0;
    if (m_DropNext > 0 || dropEvery) {
        // A datagram both rules would lose uses up one DropNext and counts once as Lost.
        if (m_DropNext > 0)
            --m_DropNext;
        ++m_Statistics.Lost;
        return;
    }
    QByteArray datagram = _Datagram;
    if (m_DamageNext > 0) {
        --m_DamageNext;
        // The first encrypted byte: with CBC the whole first block decrypts to garbage.
        datagram[UDPPacket::HeaderSize] = char(datagram.at(UDPPacket::HeaderSize) ^ 0x5A);
    }
    // Example: round trip 50 ms and DelayNext(1, 200) make the next datagram due in 250 ms and the
    // ones after in 50 ms.
    int delay = m_RoundTripMs;
    if (m_DelayNext > 0) {
        --m_DelayNext;
        delay += m_DelayNextMs;
    }
    // Key answers also pass through here, so faults hit them as well as command replies.
    m_Outgoing.push_back({ TSteady::now() + std::chrono::milliseconds(delay), _To, datagram });
}

void TSimUdpPeer::SendDue()
{
    for (;;) {
        TOutgoing outgoing;
        {
            std::lock_guard lock(m_Lock);
            // In order: a held datagram holds the ones behind it.
            if (m_Outgoing.empty() || m_Outgoing.front().Due > TSteady::now())
                return;
            outgoing = std::move(m_Outgoing.front());
            m_Outgoing.pop_front();
        }
        QString error;
        // Sent outside the lock; a failed send is logged and the datagram is not retried.
        if (m_Socket.SendTo(outgoing.To, outgoing.Datagram, error)) {
            std::lock_guard lock(m_Lock);
            ++m_Statistics.Sent;
        } else {
            Log(ltWarning, c_Sender, QStringLiteral("Send failed: ") + error);
        }
    }
}
