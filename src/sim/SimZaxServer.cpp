/*
 * Plays the central server toward one connected program, byte by byte. Received feeds every byte
 * to two record detectors: one under the base key that only acts on authentication records, one
 * under the session key for everything else. HandleBlock runs the authentication handshake and
 * hands message records to the assembler; TakeMessage joins their link frames per channel, runs
 * data-channel commands on the module, and SendMessage and SendBlock return the reply as sealed
 * records. m_Lock guards the fault switches, statistics, session key and client, which other
 * threads read or set. It is always released before SendBlock, which takes it itself, and before
 * the module runs.
 */
#include "SimZaxServer.h"

#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "Zax/ZaxSettings.h"

#include <QRandomGenerator>

#include <exception>

namespace {

// Names the server in every log line and is also handed to the base class.
const QString c_Sender = QStringLiteral("SimZaxServer");

} // namespace

TSimZaxServer::TSimZaxServer(std::shared_ptr<TSimModule> _Module)
    : TSimTcpServer(c_Sender)
    , m_Module(std::move(_Module))
{ }

TSimZaxServer::~TSimZaxServer()
{
    Stop();
}

void TSimZaxServer::DropNext(int _Count)
{
    std::lock_guard lock(m_Lock);
    // Replaces any count still pending rather than adding to it; SendBlock uses it up one record
    // at a time.
    m_DropNext = _Count;
}

void TSimZaxServer::DamageNext(int _Count)
{
    std::lock_guard lock(m_Lock);
    m_DamageNext = _Count;
}

void TSimZaxServer::SetSilent(bool _Silent)
{
    std::lock_guard lock(m_Lock);
    m_Silent = _Silent;
}

void TSimZaxServer::SetRefuseAuthentication(bool _Refuse)
{
    std::lock_guard lock(m_Lock);
    m_Refuse = _Refuse;
}

void TSimZaxServer::SetModuleAbsent(bool _Absent)
{
    std::lock_guard lock(m_Lock);
    m_ModuleAbsent = _Absent;
}

// Statistics, the session and the module identifier are left as they are.
void TSimZaxServer::ClearFaults()
{
    std::lock_guard lock(m_Lock);
    m_DropNext = 0;
    m_DamageNext = 0;
    m_Silent = false;
    m_Refuse = false;
    m_ModuleAbsent = false;
}

TSimZaxServer::TStatistics TSimZaxServer::Statistics() const
{
    std::lock_guard lock(m_Lock);
    return m_Statistics;
}

quint32 TSimZaxServer::ClientIdentifier() const
{
    std::lock_guard lock(m_Lock);
    return m_LastClient;
}

// Before any authentication the session key is empty, so this returns an empty array.
QByteArray TSimZaxServer::SealForClient(const QByteArray &_Block) const
{
    std::lock_guard lock(m_Lock);
    return m_SessionKey.isEmpty() ? QByteArray() : ZaxProtocol::Seal(_Block, m_SessionKey);
}

// The server-thread state is reset without the lock; only the session key and client are changed
// under it because other threads read them. m_LastClient, m_Sequence and m_Counter are not reset
// and carry over into the next session.
void TSimZaxServer::ResetSession()
{
    m_BaseDetector.Reset();
    m_SessionDetector.Reset();
    m_Assembler.Reset();
    m_Scanner = TFrameScanner();
    m_Partial.clear();
    m_Challenge.clear();
    m_Authenticated = false;
    std::lock_guard lock(m_Lock);
    m_SessionKey.clear();
    m_Client = 0;
}

void TSimZaxServer::Accepted()
{
    std::lock_guard lock(m_Lock);
    ++m_Statistics.Connections;
}

void TSimZaxServer::Received(const QByteArray &_Chunk)
{
    const QByteArray baseKey = TZaxSettings::BaseKey();
    for (const char byte : std::as_const(_Chunk)) {
        // Reread for each byte, because an authentication record earlier in the same chunk
        // replaces the key, and the bytes after it must be read under the new one.
        QByteArray sessionKey;
        {
            std::lock_guard lock(m_Lock);
            sessionKey = m_SessionKey;
        }
        // A base-key record of another type falls through, so the same byte still reaches the
        // session detector. After an authentication, any record half-built under the old session
        // key is discarded.
        if (const std::optional<QByteArray> block = m_BaseDetector.Feed(quint8(byte), baseKey);
            block && quint8(block->at(ZaxProtocol::TypeOffset)) == ZaxProtocol::rtAuthentication) {
            m_SessionDetector.Reset();
            HandleBlock(*block, true);
            continue;
        }
        // Until an authentication sets a session key, bytes only reach the base detector.
        if (sessionKey.isEmpty())
            continue;
        if (const std::optional<QByteArray> block = m_SessionDetector.Feed(quint8(byte), sessionKey)) {
            m_BaseDetector.Reset();
            HandleBlock(*block, false);
        }
    }
}

void TSimZaxServer::HandleBlock(const QByteArray &_Block, bool _BaseKey)
{
    using namespace ZaxProtocol;
    // The lock is released before every SendBlock, which locks m_Lock itself; std::mutex is not
    // recursive, so keeping it held would deadlock.
    std::unique_lock lock(m_Lock);
    if (m_Silent)
        return;
    const quint8 type = quint8(_Block.at(TypeOffset));
    const quint32 sender = IdentifierAt(_Block, SenderOffset);
    const auto malformed = [&](const QString &_Why) {
        ++m_Statistics.Malformed;
        Log(ltWarning, c_Sender, _Why);
    };
    // Every authentication record, even one that is then refused, starts a new session with a key
    // derived from the sender's identifier.
    if (_BaseKey) {
        ++m_Statistics.Authentications;
        const QByteArray credential = _Block.mid(PayloadOffset, CredentialSize);
        m_Client = sender;
        m_LastClient = sender;
        m_SessionKey = SessionKey(TZaxSettings::BaseKey(), sender);
        const QByteArray key = m_SessionKey;
        m_Authenticated = false;
        m_Assembler.SetSender(sender);
        // The refusal goes out under the new session key. Clearing the challenge also stops later
        // test reports from being answered.
        if (m_Refuse || credential != TZaxSettings::ClientCredential()) {
            ++m_Statistics.Refusals;
            m_Challenge.clear();
            lock.unlock();
            QByteArray refusal = NewBlock(rtRefusal);
            refusal[PayloadOffset] = char(BlockedReason);
            SendBlock(refusal, key);
            return;
        }
        lock.unlock();
        QByteArray challenge = NewBlock(rtChallenge);
        // bounded's upper bound is exclusive, so each challenge byte is 1 to 255 and never zero.
        for (int i = 0; i < ChallengeSize; ++i)
            challenge[ChallengeOffset + i] = char(QRandomGenerator::global()->bounded(1, 256));
        m_Challenge = challenge.mid(ChallengeOffset, ChallengeSize);
        SendBlock(challenge, key);
        return;
    }
    const QByteArray key = m_SessionKey;
    // Long parts and ends pass whatever their sender, leaving their checking to m_Assembler.
    if (sender != m_Client && type != rtLongPart && type != rtLongEnd) {
        malformed(QStringLiteral("Record from a party outside the session dropped"));
        return;
    }
    switch (type) {
    case rtChallengeAnswer: {
        // For a challenge 01 02 03 the answer must be 03 02 01. An empty challenge fails, so each
        // challenge can be answered only once.
        QByteArray expected = m_Challenge;
        std::reverse(expected.begin(), expected.end());
        if (m_Challenge.isEmpty() || _Block.mid(PayloadOffset, ChallengeSize) != expected) {
            malformed(QStringLiteral("Wrong challenge answer"));
            ++m_Statistics.Refusals;
            lock.unlock();
            SendBlock(NewBlock(rtRefusal), key);
            return;
        }
        m_Authenticated = true;
        m_Challenge.clear();
        lock.unlock();
        SendBlock(NewBlock(rtAcknowledge), key);
        return;
    }
    // Counted even when unanswered. A program is answered while a challenge is pending or once it
    // is authenticated; a refusal leaves neither.
    case rtTestReport:
        ++m_Statistics.TestReports;
        // A refused program gets no answers.
        if (!m_Authenticated && m_Challenge.isEmpty())
            return;
        lock.unlock();
        SendBlock(NewBlock(rtAcknowledge), key);
        return;
    case rtShortMessage:
    case rtLongStart:
    case rtLongPart:
    case rtLongEnd: {
        if (!m_Authenticated) {
            malformed(QStringLiteral("Message before the authentication dropped"));
            return;
        }
        // Only the first block of a message names the receiver. SendMessage then uses m_Addressed
        // as the sender under AnyModule.
        if (type == rtShortMessage || type == rtLongStart) {
            const quint32 receiver = IdentifierAt(_Block, ReceiverOffset);
            if (m_ModuleIdentifier != AnyModule && receiver != m_ModuleIdentifier) {
                malformed(
                    QStringLiteral("Message to an unknown module dropped: ") + IdentifierText(receiver));
                return;
            }
            m_Addressed = receiver;
        }
        // With the module absent, blocks are still assembled so the assembler's state stays in
        // step, and the finished message is thrown away.
        const bool absent = m_ModuleAbsent;
        lock.unlock();
        QByteArray message;
        QString why;
        if (m_Assembler.Take(_Block, message, why) == TMessageAssembler::arDropped) {
            std::lock_guard relock(m_Lock);
            malformed(why);
        } else if (!message.isEmpty() && !absent) {
            TakeMessage(message);
        }
        return;
    }
    default:
        malformed(QStringLiteral("Record of unknown type dropped"));
        return;
    }
}

void TSimZaxServer::TakeMessage(const QByteArray &_Message)
{
    m_Scanner.Feed(_Message, [this](const TFrame &_Frame) {
        // Frames without data are ignored. The scanner keeps its state between messages, so a
        // frame may span two of them.
        if (_Frame.Data.isEmpty())
            return;
        QByteArray &partial = m_Partial[_Frame.Channel];
        // The whole partial message and this frame are dropped; the channel's next frame starts a
        // fresh message.
        if (partial.size() + _Frame.Data.size() > MessageLimit) {
            Log(ltError, c_Sender,
                QStringLiteral("Message on channel %1 too long, dropped").arg(_Frame.Channel));
            m_Partial.erase(_Frame.Channel);
            return;
        }
        partial += _Frame.Data;
        // A full frame continues the message unless the text so far ends with CR LF; any shorter
        // frame completes it.
        if (_Frame.Data.size() == TFrame::DataSize && !partial.endsWith("\r\n"))
            return;
        const QByteArray text = std::exchange(partial, QByteArray());
        m_Partial.erase(_Frame.Channel);
        {
            std::lock_guard lock(m_Lock);
            // Counted for every channel, although only data-channel messages are run.
            ++m_Statistics.MessagesToModule;
        }
        // The module listens on the data channel only.
        if (_Frame.Channel != TSimModule::DataChannel)
            return;
        const QString command = QString::fromUtf8(text);
        Log(ltDebug, c_Sender, QStringLiteral("Command: ") + MaskSecrets(command).trimmed());
        // The module runs without m_Lock held. The reply's frames take their sequence numbers from
        // m_Sequence, which persists across sessions.
        SendMessage(BuildFrames(TSimModule::DataChannel, m_Module->Execute(command).Encode(), m_Sequence));
    });
}

void TSimZaxServer::SendMessage(const QByteArray &_Bytes)
{
    QByteArray key;
    quint32 client = 0;
    {
        std::lock_guard lock(m_Lock);
        key = m_SessionKey;
        client = m_Client;
    }
    const quint32 module = m_ModuleIdentifier == AnyModule ? m_Addressed : quint32(m_ModuleIdentifier);
    for (const QByteArray &block : ZaxProtocol::MessageBlocks(_Bytes, module, client, m_Counter))
        SendBlock(block, key);
}

void TSimZaxServer::SendBlock(const QByteArray &_Block, const QByteArray &_Key)
{
    QByteArray record = ZaxProtocol::Seal(_Block, _Key);
    {
        std::lock_guard lock(m_Lock);
        // Dropping comes first: a dropped record does not use up a DamageNext count.
        if (m_DropNext > 0) {
            --m_DropNext;
            ++m_Statistics.RecordsLost;
            return;
        }
        if (m_DamageNext > 0) {
            --m_DamageNext;
            // Inside the encrypted block: the whole block decrypts to garbage.
            record[5] = char(record.at(5) ^ 0x5A);
        }
    }
    QString error;
    // A failed send ends the session, so the program must authenticate again.
    if (!m_Stream.Send(record, 1000, error)) {
        Log(ltWarning, c_Sender, QStringLiteral("Send failed: ") + error);
        ResetSession();
        return;
    }
    std::lock_guard lock(m_Lock);
    // Counted only after a successful send; dropped records count in RecordsLost instead.
    ++m_Statistics.RecordsSent;
}
