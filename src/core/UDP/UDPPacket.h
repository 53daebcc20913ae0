#pragma once

// The datagrams of the direct IP link, shared by the client and the module simulator.
//
// Every datagram is 2 bytes plus whole 16-byte blocks:
//   key request  1, 0, the program's 16 random key bytes in clear
//   key answer   1, 0, the session key, AES-128 CBC (zero IV) under the program's key
//   data         2 random bytes (5-254), AES-128 CBC (zero IV, session key) of the data block
//   goodbye      2, 0, 16 random bytes
// Data block: 2 random bytes, the text length in bytes (16 bits, low byte first), the text's
// UTF-8 bytes, zero bytes up to the next whole block.
//
// The session key travels encrypted only under a key sent in clear just before it: anyone who
// sees the key exchange can read the session. The link is not confidential by design.
#include <QByteArray>
#include <QString>

namespace UDPPacket {

constexpr int HeaderSize = 2;
constexpr int BlockSize = 16;
constexpr int KeySize = 16;
// The smallest datagram: the header and one block.
constexpr int MinimumSize = HeaderSize + BlockSize;
// The data block's own header: 2 random bytes and the length.
constexpr int BlockHeaderSize = 4;
// The longest text a data block can say it carries (16-bit length).
constexpr int MaximumTextSize = 0xFFFF;
// The largest datagram either side accepts (what UDP can carry over IPv4).
constexpr int MaximumDatagramSize = 65507;

constexpr quint8 KindKey = 1;
constexpr quint8 KindGoodbye = 2;

// 16 bytes drawn from the system's cryptographic random source, each 0-254.
QByteArray RandomKey();

QByteArray KeyRequest(const QByteArray &_ProgramKey);
QByteArray KeyAnswer(const QByteArray &_SessionKey, const QByteArray &_ProgramKey);
QByteArray Goodbye();
bool IsKeyDatagram(const QByteArray &_Datagram);
bool IsGoodbye(const QByteArray &_Datagram);
// The session key of a key answer (an 18-byte key datagram), decrypted with _ProgramKey.
QByteArray SessionKeyOf(const QByteArray &_KeyAnswer, const QByteArray &_ProgramKey);

// The data block of _Text (UTF-8, at most MaximumTextSize bytes).
QByteArray DataBlock(const QByteArray &_Text);
// A whole data datagram: 2 random bytes (5-254) and the encrypted block.
QByteArray DataDatagram(const QByteArray &_Text, const QByteArray &_SessionKey);
QByteArray EncryptBlock(const QByteArray &_Block, const QByteArray &_SessionKey);

// Whether the size can be a datagram of the link at all (at least one block, whole blocks).
bool HasValidSize(qsizetype _Size);

enum TDecodeResult {
    drOk,
    drWrongSize,
    // The length inside the block says more than the block holds: garbage or a forgery.
    drBadLength,
};
// Decrypts a data datagram and takes its text (UTF-8 bytes) out of the block.
TDecodeResult DecodeData(const QByteArray &_Datagram, const QByteArray &_SessionKey, QByteArray &_Text);

// "0A 1B ..." of _Bytes, for the logs.
QString Hex(const QByteArray &_Bytes);

} // namespace UDPPacket
