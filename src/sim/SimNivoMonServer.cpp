/*
 * Simulates the monitoring receiver on the server thread. Received cuts the TCP stream into
 * packets. HandlePacket checks each packet's tag and session and dispatches handshake, link, REM
 * and test-report packets. TakePiece joins REM pieces into one module command, and SendPacket
 * seals every answer with the next counter value and applies pending faults. Fault switches,
 * statistics and the session stay under m_Lock for other threads; every path releases it before
 * SendPacket, which locks it again.
 */
#include "SimNivoMonServer.h"

#include "Common/Base64.h"
#include "Common/LogType.h"
#include "Common/MaskSecrets.h"

#include <QRandomGenerator>

#include <exception>

using namespace NivoMonProtocol;

namespace {

const QString c_Sender = QStringLiteral("SimNivoMonServer");

} // namespace

TSimNivoMonServer::TSimNivoMonServer(std::shared_ptr<TSimModule> _Module)
    : TSimTcpServer(c_Sender)
    , m_Module(std::move(_Module))
{ }

TSimNivoMonServer::~TSimNivoMonServer()
{
    Stop();
}

void TSimNivoMonServer::SetModuleAddress(const QByteArray &_Address)
{
    std::lock_guard lock(m_Lock);
    m_ModuleAddress = _Address;
}

QByteArray TSimNivoMonServer::ModuleAddress() const
{
    std::lock_guard lock(m_Lock);
    return m_ModuleAddress;
}

void TSimNivoMonServer::DropNext(int _Count)
{
    std::lock_guard lock(m_Lock);
    m_DropNext = _Count;
}

void TSimNivoMonServer::DamageNext(int _Count)
{
    std::lock_guard lock(m_Lock);
    m_DamageNext = _Count;
}

void TSimNivoMonServer::WrongTagNext(int _Count)
{
    std::lock_guard lock(m_Lock);
    m_WrongTagNext = _Count;
}

void TSimNivoMonServer::SetSilent(bool _Silent)
{
    std::lock_guard lock(m_Lock);
    m_Silent = _Silent;
}

void TSimNivoMonServer::SetRefuseProgram(bool _Refuse)
{
    std::lock_guard lock(m_Lock);
    m_RefuseProgram = _Refuse;
}

void TSimNivoMonServer::SetRefuseLink(bool _Refuse)
{
    std::lock_guard lock(m_Lock);
    m_RefuseLink = _Refuse;
}

void TSimNivoMonServer::SetModuleOffline(bool _Offline)
{
    std::lock_guard lock(m_Lock);
    m_ModuleOffline = _Offline;
}

void TSimNivoMonServer::SetModuleSilent(bool _Silent)
{
    std::lock_guard lock(m_Lock);
    m_ModuleSilent = _Silent;
}

void TSimNivoMonServer::ClearFaults()
{
    std::lock_guard lock(m_Lock);
    m_DropNext = 0;
    m_DamageNext = 0;
    m_WrongTagNext = 0;
    m_Silent = false;
    m_RefuseProgram = false;
    m_RefuseLink = false;
    m_ModuleOffline = false;
    m_ModuleSilent = false;
}

TSimNivoMonServer::TStatistics TSimNivoMonServer::Statistics() const
{
    std::lock_guard lock(m_Lock);
    return m_Statistics;
}

QByteArray TSimNivoMonServer::LastHandshake() const
{
    std::lock_guard lock(m_Lock);
    return m_LastHandshake;
}

QByteArray TSimNivoMonServer::Session() const
{
    std::lock_guard lock(m_Lock);
    return m_Session;
}

// Draws from the same counter as the server's own packets, so a packet built here also moves the
// numbering the program sees next.
QByteArray TSimNivoMonServer::SealForClient(const QByteArray &_Fields, const QByteArray &_Session)
{
    std::lock_guard lock(m_Lock);
    return Seal(_Fields, m_Counter.Next(), _Session.isEmpty() ? m_Session : _Session);
}

// The cutter, link flag and partial command are cleared without the lock because only the server
// thread touches them. After this, only a handshake gets past the session check.
void TSimNivoMonServer::ResetSession()
{
    m_Cutter.Reset();
    m_Linked = false;
    m_Partial.clear();
    std::lock_guard lock(m_Lock);
    m_Session = NoSession;
}

void TSimNivoMonServer::Accepted()
{
    std::lock_guard lock(m_Lock);
    ++m_Statistics.Connections;
}

void TSimNivoMonServer::Received(const QByteArray &_Chunk)
{
    if (!m_Cutter.Feed(_Chunk))
        Log(ltWarning, c_Sender, QStringLiteral("Data without packet end dropped"));
    QByteArray packet;
    // Packets still queued in the cutter go unanswered once the stream leaves the connected state,
    // even partway through a chunk.
    while (m_Stream.State() == TTcpStream::tsConnected && m_Cutter.Next(packet))
        HandlePacket(packet);
}

void TSimNivoMonServer::HandlePacket(const QByteArray &_Text)
{
    QString why;
    const std::optional<TPacket> packet = Parse(_Text, why);
    QByteArray session;
    std::unique_lock lock(m_Lock);
    // A silent receiver drops even a well-formed packet before anything is counted.
    if (m_Silent)
        return;
    // Unparsable packets and packets with a bad tag are treated alike: counted as malformed and
    // answered with a CRC error.
    if (!packet || !CheckTag(*packet, session)) {
        ++m_Statistics.Malformed;
        lock.unlock();
        Log(ltWarning, c_Sender, QStringLiteral("Packet with a bad tag dropped"));
        SendPacket(QByteArrayLiteral("STATUS=CRC ERROR#"));
        return;
    }
    // A handshake needs both HID and REMCON and passes under any session. It drops the link and
    // any partial command even when the program is then refused.
    const bool handshake = packet->Has("HID") && packet->Has("REMCON");
    if (handshake) {
        ++m_Statistics.Handshakes;
        // Keeps the fields up to the tag, without the CRC part.
        m_LastHandshake = _Text.left(_Text.indexOf("CRC="));
        m_Linked = false;
        m_Partial.clear();
        if (m_RefuseProgram) {
            m_Session = NoSession;
            lock.unlock();
            SendPacket(QByteArrayLiteral("STATUS=UNAUTHORIZED#"));
            return;
        }
        // Because the lower bound is 0x10000000, the uppercase hex text always has eight digits,
        // for example 1A2B3C4D.
        m_Session
            = QByteArray::number(QRandomGenerator::global()->bounded(0x10000000u, 0xFFFFFFFFu), 16).toUpper();
        lock.unlock();
        SendPacket(QByteArrayLiteral("STATUS=OK#"));
        return;
    }
    // Every other packet must carry exactly the session given last.
    if (m_Session == NoSession || session != m_Session) {
        ++m_Statistics.Malformed;
        lock.unlock();
        SendPacket(QByteArrayLiteral("STATUS=INVALID SESSION#"));
        return;
    }
    if (packet->Has("REMLINK")) {
        ++m_Statistics.LinkRequests;
        // With the default address, 02:1A:2B:3C:4D:5E also matches, since the comparison ignores
        // case.
        const bool known = m_ModuleAddress == AnyModule
            || packet->Value("REMLINK").compare(m_ModuleAddress, Qt::CaseInsensitive) == 0;
        const bool refuse = m_RefuseLink || !known;
        const bool offline = m_ModuleOffline;
        lock.unlock();
        // Refusal is checked before the offline state, so with both set the program sees access
        // denied.
        if (refuse) {
            SendPacket(QByteArrayLiteral("STATUS=ACCESS DENIED#"));
        } else if (offline) {
            SendPacket(QByteArrayLiteral("STATUS=DEVICE OFFLINE#"));
        } else {
            SendPacket(QByteArrayLiteral("STATUS=OK#"));
            // REM pieces are taken only while this is set; a new handshake or a reset clears it.
            m_Linked = true;
            SendPacket(QByteArrayLiteral("REMDEVICEPRESENT=1#"));
        }
        return;
    }
    if (packet->Has("REM")) {
        lock.unlock();
        if (!m_Linked) {
            SendPacket(QByteArrayLiteral("STATUS=INVALID MESSAGE#"));
            return;
        }
        try {
            // A piece that is not valid Base64 is answered as an invalid message, and the pieces
            // gathered so far are kept.
            TakePiece(TBase64Encoder::DecodeBytes(packet->Value("REM")));
        } catch (const EBase64Error &) {
            SendPacket(QByteArrayLiteral("STATUS=INVALID MESSAGE#"));
        }
        return;
    }
    if (packet->Has("LFQ")) {
        ++m_Statistics.TestReports;
        lock.unlock();
        SendPacket(QByteArrayLiteral("STATUS=OK#"));
        return;
    }
    lock.unlock();
    SendPacket(QByteArrayLiteral("STATUS=INVALID MESSAGE#"));
}

void TSimNivoMonServer::TakePiece(const QByteArray &_Bytes)
{
    // Passing the limit discards the gathered pieces and this one. For example, 65530 bytes
    // gathered plus a 10-byte piece are all dropped.
    if (m_Partial.size() + _Bytes.size() > MessageLimit) {
        Log(ltError, c_Sender, QStringLiteral("Command too long, dropped"));
        m_Partial.clear();
        return;
    }
    m_Partial += _Bytes;
    // Only a full-size piece whose text does not yet end in CR LF waits for more. A shorter piece,
    // an empty one included, ends the command.
    if (_Bytes.size() == PieceSize && !m_Partial.endsWith("\r\n"))
        return;
    const QString command = QString::fromUtf8(std::exchange(m_Partial, QByteArray()));
    {
        std::lock_guard lock(m_Lock);
        ++m_Statistics.CommandsToModule;
        // A silent module still counts the command, whose text is already gone, and nothing is
        // answered.
        if (m_ModuleSilent)
            return;
    }
    Log(ltDebug, c_Sender, QStringLiteral("Command: ") + MaskSecrets(command).trimmed());
    for (const QByteArray &fields : RemFields(m_Module->Execute(command).Encode()))
        SendPacket(fields);
}

void TSimNivoMonServer::SendPacket(const QByteArray &_Fields)
{
    QByteArray packet;
    {
        std::lock_guard lock(m_Lock);
        // Sealing comes before the drop check, so a lost packet still uses a counter value and the
        // program sees a gap.
        packet = Seal(_Fields, m_Counter.Next(), m_Session);
        if (m_DropNext > 0) {
            --m_DropNext;
            ++m_Statistics.PacketsLost;
            return;
        }
        // Damage and a wrong tag can both hit the same packet.
        if (m_DamageNext > 0) {
            --m_DamageNext;
            // A field's name changes case: the packet still parses, its checksum differs.
            packet[0] = char(packet.at(0) ^ 0x20);
        }
        if (m_WrongTagNext > 0) {
            --m_WrongTagNext;
            // Each of the TagDigits characters after the last "CRC=" becomes a random hex digit,
            // which may by chance be the right one.
            const qsizetype tag = packet.lastIndexOf("CRC=") + 4;
            for (qsizetype i = 0; i < TagDigits; ++i)
                packet[tag + i] = "0123456789ABCDEF"[QRandomGenerator::global()->bounded(16)];
        }
    }
    QString error;
    // A failed send resets the session, so the program must shake hands again; only packets
    // actually written are counted.
    if (!m_Stream.Send(packet, 1000, error)) {
        Log(ltWarning, c_Sender, QStringLiteral("Send failed: ") + error);
        ResetSession();
        return;
    }
    std::lock_guard lock(m_Lock);
    ++m_Statistics.PacketsSent;
}
