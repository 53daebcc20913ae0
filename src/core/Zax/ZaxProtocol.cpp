/*
 * Builds and reads the central server's records. The outgoing path is NewBlock, then the
 * identifiers and payload at fixed offsets, then Seal, which encrypts the block with AES-ECB and
 * frames it with braces. MessageBlocks splits a message into short or long blocks and draws
 * counter values from a TRecordCounter the caller shares across messages. On the way in,
 * TRecordDetector finds sealed records in the raw byte stream, and TMessageAssembler joins message
 * blocks from one sender into whole messages. The session key, the credential check byte and the
 * challenge answer are derived here as well.
 */
#include "ZaxProtocol.h"

#include "Common/AES.h"

namespace ZaxProtocol {

namespace {

// Reads the byte as unsigned so that values of 0x80 and above do not turn negative when shifted.
quint8 At(const QByteArray &_Bytes, qsizetype _Index)
{
    return quint8(_Bytes.at(_Index));
}

void PutIdentifiers(QByteArray &_Block, quint32 _Sender, quint32 _Receiver)
{
    _Block.replace(SenderOffset, 3, IdentifierBytes(_Sender));
    _Block.replace(ReceiverOffset, 3, IdentifierBytes(_Receiver));
}

void AppendLong(QList<QByteArray> &_Blocks, const QByteArray &_Message, quint32 _Sender, quint32 _Receiver,
    TRecordCounter &_Counter)
{
    // The caller keeps the message at 242 bytes or fewer, so the length fits in the one byte at
    // offset 10.
    const int length = int(_Message.size());
    QByteArray start = NewBlock(rtLongStart);
    start[CounterOffset] = char(_Counter.Next());
    PutIdentifiers(start, _Sender, _Receiver);
    // Start block layout: byte 9 holds 1, byte 10 the length, and bytes 11 to 14 the first 4 bytes
    // of the message.
    start[PayloadOffset] = 1;
    start[PayloadOffset + 1] = char(length);
    start.replace(PayloadOffset + 2, LongStartData, _Message.left(LongStartData));
    _Blocks.append(start);
    // Trace for 20 bytes: the start block carries bytes 0 to 3. At sent=4, 16 bytes remain, which
    // is more than 13, so a long part carries bytes 4 to 16. At sent=17, 3 bytes remain, so a long
    // end carries them. The result is three blocks and one counter step.
    for (int sent = LongStartData; sent < length; sent += LongPartData) {
        QByteArray part = NewBlock(length - sent > LongPartData ? rtLongPart : rtLongEnd);
        const QByteArray data = _Message.mid(sent, LongPartData);
        // Part and end blocks have no counter and no identifiers; their data fills bytes 2 to 14,
        // 13 at most.
        part.replace(CounterOffset, data.size(), data);
        _Blocks.append(part);
    }
}

void AppendShort(QList<QByteArray> &_Blocks, const QByteArray &_Message, quint32 _Sender, quint32 _Receiver,
    TRecordCounter &_Counter)
{
    QByteArray block = NewBlock(rtShortMessage);
    block[CounterOffset] = char(_Counter.Next());
    PutIdentifiers(block, _Sender, _Receiver);
    block[PayloadOffset] = 1;
    // Bytes 10 to 14 hold up to 5 message bytes, and unused ones stay zero.
    block.replace(PayloadOffset + 1, _Message.size(), _Message);
    _Blocks.append(block);
}

} // namespace

QByteArray IdentifierBytes(quint32 _Identifier)
{
    QByteArray bytes(3, '\0');
    // High byte first: 0x12AFFE gives 12 AF FE. Anything above 24 bits is dropped.
    bytes[0] = char((_Identifier >> 16) & 0xFF);
    bytes[1] = char((_Identifier >> 8) & 0xFF);
    bytes[2] = char(_Identifier & 0xFF);
    return bytes;
}

quint32 IdentifierAt(const QByteArray &_Block, int _Offset)
{
    return (quint32(At(_Block, _Offset)) << 16) | (quint32(At(_Block, _Offset + 1)) << 8)
        | quint32(At(_Block, _Offset + 2));
}

QString IdentifierText(quint32 _Identifier)
{
    // Masked to 24 bits and padded to six digits: 0xABC gives "000ABC".
    return QStringLiteral("%1").arg(_Identifier & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

QByteArray NewBlock(quint8 _Type)
{
    QByteArray block(BlockSize, '\0');
    block[0] = BlockStart;
    block[TypeOffset] = char(_Type);
    block[BlockSize - 1] = BlockEnd;
    return block;
}

QByteArray Seal(const QByteArray &_Block, const QByteArray &_Key)
{
    // Expects a 16-byte block, which yields an 18-byte record.
    return RecordStart + TEncryptionAES::EncryptWithECBAES(_Key, _Block) + RecordEnd;
}

std::optional<QByteArray> Unseal(const QByteArray &_Record, const QByteArray &_Key)
{
    // The framing is checked before decrypting, and the brackets after it. A record under the
    // wrong key usually fails the bracket check.
    if (_Record.size() != RecordSize || _Record.front() != RecordStart || _Record.back() != RecordEnd)
        return std::nullopt;
    QByteArray block = TEncryptionAES::DecryptWithECBAES(_Key, _Record.mid(1, BlockSize));
    if (block.front() != BlockStart || block.back() != BlockEnd)
        return std::nullopt;
    return block;
}

QByteArray SessionKey(const QByteArray &_BaseKey, quint32 _OwnIdentifier)
{
    // Example: own identifier 0x12AFFE puts 12 AF FE at bytes 0 to 2 and again at bytes 13 to 15
    // of the base key; bytes 3 to 12 stay as in the base key.
    QByteArray key = _BaseKey.left(BlockSize);
    const QByteArray own = IdentifierBytes(_OwnIdentifier);
    key.replace(0, 3, own);
    key.replace(BlockSize - 3, 3, own);
    return key;
}

QByteArray Credential(quint8 _Lead, const QByteArray &_Code, quint8 _Mask)
{
    QByteArray credential(1, char(_Lead));
    credential += _Code.left(4);
    // Example with code 01 02 03 04 and mask 0xA5: the sum is 0x0A, and 0x0A XOR 0xA5 gives the
    // check byte 0xAF.
    quint32 sum = 0;
    for (const char byte : _Code.left(4))
        sum += quint8(byte);
    credential += char(quint8(sum & 0xFF) ^ _Mask);
    return credential;
}

QByteArray Authentication(quint8 _Counter, quint32 _Own, quint32 _Module, const QByteArray &_Credential)
{
    QByteArray block = NewBlock(rtAuthentication);
    block[CounterOffset] = char(_Counter);
    PutIdentifiers(block, _Own, _Module);
    block.replace(PayloadOffset, CredentialSize, _Credential.left(CredentialSize));
    return block;
}

QByteArray ChallengeAnswer(quint8 _Counter, quint32 _Own, const QByteArray &_Challenge)
{
    QByteArray block = NewBlock(rtChallengeAnswer);
    block[CounterOffset] = char(_Counter);
    PutIdentifiers(block, _Own, 0);
    for (int i = 0; i < ChallengeSize; ++i)
        block[PayloadOffset + i] = _Challenge.at(ChallengeOffset + ChallengeSize - 1 - i);
    return block;
}

QByteArray TestReport(quint8 _Counter, quint32 _Own, const std::array<quint8, 3> &_Random)
{
    QByteArray block = NewBlock(rtTestReport);
    block[CounterOffset] = char(_Counter);
    PutIdentifiers(block, _Own, 0);
    block[PayloadOffset] = 2;
    block[PayloadOffset + 1] = 2;
    block[PayloadOffset + 2] = 5;
    for (int i = 0; i < 3; ++i)
        block[PayloadOffset + 3 + i] = char(_Random[size_t(i)]);
    return block;
}

QList<QByteArray> MessageBlocks(
    const QByteArray &_Message, quint32 _Sender, quint32 _Receiver, TRecordCounter &_Counter)
{
    QList<QByteArray> blocks;
    // An empty message gives no blocks. A 247-byte message gives a long message of 242 bytes
    // followed by a short one of 5.
    for (qsizetype offset = 0; offset < _Message.size(); offset += LongMessageLimit) {
        const QByteArray part = _Message.mid(offset, LongMessageLimit);
        if (part.size() <= ShortMessageLimit)
            AppendShort(blocks, part, _Sender, _Receiver, _Counter);
        else
            AppendLong(blocks, part, _Sender, _Receiver, _Counter);
    }
    return blocks;
}

std::optional<QByteArray> TRecordDetector::Feed(quint8 _Byte, const QByteArray &_Key)
{
    // The window fills up to 18 bytes and then slides by one byte for each byte fed.
    if (m_Filled < RecordSize) {
        m_Window[size_t(m_Filled++)] = _Byte;
    } else {
        std::copy(m_Window.begin() + 1, m_Window.end(), m_Window.begin());
        m_Window.back() = _Byte;
    }
    // Only a full window with "{" at its front and "}" at its back is decrypted, which keeps AES
    // work off ordinary noise.
    if (m_Filled < RecordSize || m_Window.front() != quint8(RecordStart)
        || m_Window.back() != quint8(RecordEnd))
        return std::nullopt;
    std::optional<QByteArray> block
        = Unseal(QByteArray(reinterpret_cast<const char *>(m_Window.data()), RecordSize), _Key);
    if (block)
        m_Filled = 0; // a record's bytes start no other record
    return block;
}

void TMessageAssembler::Reset()
{
    m_Open = false;
    m_Expected = 0;
    m_Bytes.clear();
}

TMessageAssembler::TResult TMessageAssembler::Take(
    const QByteArray &_Block, QByteArray &_Message, QString &_Why)
{
    // Message records are told apart by the type at byte 1.
    const quint8 type = At(_Block, TypeOffset);
    switch (type) {
    case rtShortMessage:
    case rtLongStart: {
        const quint32 sender = IdentifierAt(_Block, SenderOffset);
        if (sender != m_Sender) {
            _Why = QStringLiteral("Message from %1 dropped").arg(IdentifierText(sender));
            return arDropped;
        }
        // _Why can be set here even though the result is then arMessage or arNone, not arDropped.
        if (m_Open)
            _Why = QStringLiteral("Unfinished message of %1 bytes dropped").arg(m_Bytes.size());
        Reset();
        if (type == rtShortMessage) {
            // Bytes 10 to 14 are read, and zero bytes are skipped as padding.
            for (int i = PayloadOffset + 1; i < BlockSize - 1; ++i) {
                if (_Block.at(i) != 0)
                    _Message.append(_Block.at(i));
            }
            return arMessage;
        }
        m_Open = true;
        // The announced length sits in byte 10. A length below 4 takes only that many start bytes.
        m_Expected = At(_Block, PayloadOffset + 1);
        m_Bytes = _Block.mid(PayloadOffset + 2, std::min(LongStartData, m_Expected));
        return arNone;
    }
    case rtLongPart:
    case rtLongEnd: {
        if (!m_Open) {
            _Why = QStringLiteral("Message part without its start dropped");
            return arDropped;
        }
        // room keeps the message at its announced length. Example with length 20: after the start
        // block, 4 bytes are held and room is 16, so the part adds 13; at the end block room is 3,
        // so only 3 of its 13 bytes are added.
        const qsizetype room = m_Expected - m_Bytes.size();
        m_Bytes += _Block.mid(CounterOffset, std::min<qsizetype>(LongPartData, room));
        if (type == rtLongPart)
            return arNone;
        _Message = m_Bytes;
        Reset();
        return arMessage;
    }
    default:
        // Authentication, challenge, acknowledge and other non-message types pass through
        // untouched.
        return arNone;
    }
}

} // namespace ZaxProtocol
