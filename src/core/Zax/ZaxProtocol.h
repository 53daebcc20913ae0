#pragma once

// The central server's record format. Every record on the wire, in both directions, is 18
// bytes: "{", one AES-128 block, "}". The decrypted block starts with "[", ends with "]" and
// carries its type in byte 1. The authentication record is encrypted with the base key, all
// others with the session key (the base key with bytes 0-2 and 13-15 replaced by the program's
// identifier). The server relays messages between two parties named by 24-bit identifiers;
// a message's bytes (the link frames of the program or the module) travel in one short record
// (up to 5 bytes), or a long message of up to 242 bytes: a start record with the length and 4
// bytes, then 13 bytes per record, the last one marked as the end.
//
// Message records from the server name the sender in bytes 3-5 and the receiver in 6-8, as the
// program's own do.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace ZaxProtocol {

constexpr qsizetype RecordSize = 18;
constexpr qsizetype BlockSize = 16;
constexpr char RecordStart = 0x7B;
constexpr char RecordEnd = 0x7D;
constexpr char BlockStart = 0x5B;
constexpr char BlockEnd = 0x5D;
constexpr qsizetype CredentialSize = 6;

enum TRecordType : quint8 {
    rtAuthentication = 0x00,
    rtChallenge = 0x03,
    rtTestReport = 0x05,
    rtChallengeAnswer = 0x13,
    rtAcknowledge = 0x15,
    rtRefusal = 0x16,
    rtShortMessage = 0x2E,
    rtLongStart = 0x6E,
    rtLongPart = 0x7E,
    rtLongEnd = 0x3E,
};

// Offsets in the block.
constexpr int TypeOffset = 1;
constexpr int CounterOffset = 2;
constexpr int SenderOffset = 3;
constexpr int ReceiverOffset = 6;
constexpr int PayloadOffset = 9;
// The challenge's bytes, answered in reverse order.
constexpr int ChallengeOffset = 9;
constexpr int ChallengeSize = 6;
// A refusal with this reason blocks the client.
constexpr quint8 BlockedReason = 0xFE;

constexpr int ShortMessageLimit = 5;
constexpr int LongMessageLimit = 242;
constexpr int LongStartData = 4;
constexpr int LongPartData = 13;
// The length travels in one byte.
constexpr int MessageLimit = 255;

// The 3 bytes of a 24-bit identifier, high byte first, and back.
QByteArray IdentifierBytes(quint32 _Identifier);
quint32 IdentifierAt(const QByteArray &_Block, int _Offset);
// 6 upper-case hex digits.
QString IdentifierText(quint32 _Identifier);

// A block of _Type with "[" and "]" and zeros between.
QByteArray NewBlock(quint8 _Type);
// The wire record of _Block under _Key.
QByteArray Seal(const QByteArray &_Block, const QByteArray &_Key);
// The block inside a wire record; nullopt when the framing or the brackets are wrong.
std::optional<QByteArray> Unseal(const QByteArray &_Record, const QByteArray &_Key);
QByteArray SessionKey(const QByteArray &_BaseKey, quint32 _OwnIdentifier);
// A credential: _Lead, the 4 code bytes, and the check byte (low byte of the code's sum, exclusive-or
// _Mask).
QByteArray Credential(quint8 _Lead, const QByteArray &_Code, quint8 _Mask);

QByteArray Authentication(quint8 _Counter, quint32 _Own, quint32 _Module, const QByteArray &_Credential);
// _Challenge: the challenge record's block.
QByteArray ChallengeAnswer(quint8 _Counter, quint32 _Own, const QByteArray &_Challenge);
QByteArray TestReport(quint8 _Counter, quint32 _Own, const std::array<quint8, 3> &_Random);

// The record counter: 0 for the very first record, then 1 to 255 and round again from 1.
class TRecordCounter
{
public:
    quint8 Next()
    {
        const quint8 value = m_Value;
        m_Value = m_Value == 255 ? 1 : quint8(m_Value + 1);
        return value;
    }

private:
    quint8 m_Value = 0;
};

// The blocks of one message from _Sender to _Receiver: a short message, a long one, or a
// longer message cut into parts of 242 bytes, each sent as a long (or, up to 5 bytes, a short)
// message. The counter advances for every short message and long start.
QList<QByteArray> MessageBlocks(
    const QByteArray &_Message, quint32 _Sender, quint32 _Receiver, TRecordCounter &_Counter);

// Finds records in a received byte stream: an 18-byte window slides over every byte, and a
// window framed by "{" and "}" whose block decrypts to "[" ... "]" is a record. Noise and
// stray bytes are skipped.
class TRecordDetector
{
public:
    std::optional<QByteArray> Feed(quint8 _Byte, const QByteArray &_Key);
    void Reset() { m_Filled = 0; }

private:
    std::array<quint8, RecordSize> m_Window {};
    qsizetype m_Filled = 0;
};

// Joins message records into messages. Only a message from the expected sender is taken; the
// parts of a long message without its start, or over the length it announced, are dropped. A
// short message's zero bytes are padding and are left out.
class TMessageAssembler
{
public:
    enum TResult {
        arNone, // not a message record, or a part taken
        arMessage, // _Message holds a whole message
        arDropped, // a record that fits no message (_Why tells)
    };

    explicit TMessageAssembler(quint32 _Sender = 0)
        : m_Sender(_Sender)
    { }
    void SetSender(quint32 _Sender)
    {
        m_Sender = _Sender;
        Reset();
    }
    void Reset();
    TResult Take(const QByteArray &_Block, QByteArray &_Message, QString &_Why);

private:
    quint32 m_Sender = 0;
    bool m_Open = false;
    int m_Expected = 0;
    QByteArray m_Bytes;
};

} // namespace ZaxProtocol
