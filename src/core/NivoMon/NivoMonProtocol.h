#pragma once

// The monitoring receiver's packet format. A packet is text: fields NAME "=" VALUE "#", then
// the integrity tag field "CRC=" + 32 upper-case hex digits, then "##". The tag is one AES-128
// block under a key made of the packet's checksum and fixed bytes; the block carries the
// checksum, the sender's packet counter, the session identifier (8 hex digits as 4 bytes), a
// fixed constant and a random byte. The checksum is CRC-16/ARC from a fixed initial value
// over every field's name and value except the tag's, in packet order. The module's text
// travels Base64-encoded in REM fields of at most 240 bytes each.
//
// Everything here works on bytes: a packet is ASCII when it is well formed, and a chunk of the
// stream may end inside any character.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace NivoMonProtocol {

constexpr qsizetype TagDigits = 32;
constexpr qsizetype PieceSize = 240;
constexpr qsizetype SessionDigits = 8;
// The longest packet the receiver sends is a REM field of 320 Base64 characters with the tag;
// an unterminated text longer than this is no packet.
constexpr qsizetype PacketLimit = 2048;
inline const QByteArray NoSession = QByteArrayLiteral("00000000");

struct TField
{
    QByteArray Name;
    QByteArray Value;
};

struct TPacket
{
    QList<TField> Fields; // without the tag
    QByteArray Tag;

    bool Has(const char *_Name) const;
    // The first field's value of that name; empty when there is none.
    QByteArray Value(const char *_Name) const;
    bool Is(const char *_Name, const char *_Value) const;
};

// CRC-16/ARC (reflected 0xA001) over _Bytes, from _Crc.
quint16 Crc16(const QByteArray &_Bytes, quint16 _Crc);
// The packet's checksum: every field's name then value, from the configured initial value.
quint16 Checksum(const QList<TField> &_Fields);
// Hex text to bytes, two digits at a time, high digit first; only "0123456789ABCDEF" count.
// nullopt for any other character or an odd count.
std::optional<QByteArray> HexBytes(const QByteArray &_Hex);

// "A=1#B=2#" into fields; nullopt when a part has no name or no "=".
std::optional<QList<TField>> SplitFields(const QByteArray &_Text);
// A packet as received (without its "##"): the fields and the tag, which must be the last
// field and 32 hex digits. nullopt with _Why when it is not a packet.
std::optional<TPacket> Parse(const QByteArray &_Text, QString &_Why);

// The tag over _Fields for the sender's counter and session (8 upper-case hex digits).
QByteArray Tag(const QList<TField> &_Fields, quint16 _Counter, const QByteArray &_Session, quint8 _Random);
// "A=1#B=2#" sealed: the fields, "CRC=" + tag, "##".
QByteArray Seal(const QByteArray &_FieldsText, quint16 _Counter, const QByteArray &_Session);
// True when the tag decrypts to the packet's checksum and the constant; _Session is then the
// sender's session identifier (8 upper-case hex digits).
bool CheckTag(const TPacket &_Packet, QByteArray &_Session);

// The REM packets' field texts for _Bytes: pieces of 240 bytes, the last shorter.
QList<QByteArray> RemFields(const QByteArray &_Bytes);

// The packet counter: 1, 2, … 65535, then 1 again.
class TPackageCounter
{
public:
    quint16 Next();
    void Reset() { m_Value = 0; }

private:
    quint16 m_Value = 0;
};

// Cuts a byte stream into packets at each "##". A text that grows past PacketLimit without
// one is dropped (Feed says so) and the cut starts afresh.
class TPacketCutter
{
public:
    // Appends _Bytes; false when unterminated text was dropped.
    bool Feed(const QByteArray &_Bytes);
    // The next whole packet (without "##"); false when none is complete.
    bool Next(QByteArray &_Packet);
    void Reset() { m_Buffer.clear(); }
    qsizetype Pending() const { return m_Buffer.size(); }

private:
    QByteArray m_Buffer;
};

} // namespace NivoMonProtocol
