/*
 * Builds and parses the direct IP link's datagrams. Key and goodbye datagrams carry a two-byte
 * header (kind, zero) before one block. Data datagrams wrap the text in a length-prefixed,
 * zero-padded block, AES-encrypted with the session key behind two random bytes. Every random byte
 * comes from RandomByte, so none is 255.
 */
#include "UDPPacket.h"

#include "Common/AES.h"

#include <QRandomGenerator>

namespace UDPPacket {

namespace {

// QRandomGenerator::system() draws from the operating system's cryptographic source.
quint8 RandomByte(quint8 _Lowest, quint8 _Highest)
{
    return quint8(QRandomGenerator::system()->bounded(int(_Lowest), int(_Highest) + 1));
}

QByteArray RandomBytes(int _Count)
{
    QByteArray bytes(_Count, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(RandomByte(0, 254));
    return bytes;
}

QByteArray WithHeader(quint8 _Kind, const QByteArray &_Block)
{
    QByteArray datagram;
    datagram.reserve(HeaderSize + _Block.size());
    datagram.append(char(_Kind)).append('\0').append(_Block);
    return datagram;
}

} // namespace

QByteArray RandomKey()
{
    return RandomBytes(KeySize);
}

QByteArray KeyRequest(const QByteArray &_ProgramKey)
{
    return WithHeader(KindKey, _ProgramKey);
}

QByteArray KeyAnswer(const QByteArray &_SessionKey, const QByteArray &_ProgramKey)
{
    return WithHeader(KindKey, TEncryptionAES::EncryptBytesCBCAES(_SessionKey, _ProgramKey));
}

QByteArray Goodbye()
{
    return WithHeader(KindGoodbye, RandomBytes(BlockSize));
}

bool IsKeyDatagram(const QByteArray &_Datagram)
{
    // Exactly 18 bytes, with the kind and a zero second byte. A data datagram never matches, since
    // its first byte is 5 or more.
    return _Datagram.size() == MinimumSize && quint8(_Datagram.at(0)) == KindKey && _Datagram.at(1) == 0;
}

bool IsGoodbye(const QByteArray &_Datagram)
{
    return _Datagram.size() == MinimumSize && quint8(_Datagram.at(0)) == KindGoodbye && _Datagram.at(1) == 0;
}

QByteArray SessionKeyOf(const QByteArray &_KeyAnswer, const QByteArray &_ProgramKey)
{
    return TEncryptionAES::DecryptBytesCBCAES(_KeyAnswer.mid(HeaderSize, BlockSize), _ProgramKey);
}

QByteArray DataBlock(const QByteArray &_Text)
{
    const qsizetype length = _Text.size();
    QByteArray block;
    block.reserve(BlockHeaderSize + length + BlockSize);
    block.append(RandomBytes(2));
    // Length low byte first: 300 bytes (0x012C) gives 2C 01.
    block.append(char(length & 0xFF)).append(char((length >> 8) & 0xFF));
    block.append(_Text);
    // Pads to whole blocks: a 2-byte text makes 6 bytes, padded with 10 zeros to 16; a 12-byte
    // text fills 16 exactly and gets no padding.
    if (const qsizetype rest = block.size() % BlockSize; rest != 0)
        block.append(BlockSize - rest, '\0');
    return block;
}

QByteArray DataDatagram(const QByteArray &_Text, const QByteArray &_SessionKey)
{
    return EncryptBlock(DataBlock(_Text), _SessionKey);
}

QByteArray EncryptBlock(const QByteArray &_Block, const QByteArray &_SessionKey)
{
    QByteArray datagram;
    datagram.append(char(RandomByte(5, 254))).append(char(RandomByte(5, 254)));
    datagram.append(TEncryptionAES::EncryptBytesCBCAES(_Block, _SessionKey));
    return datagram;
}

bool HasValidSize(qsizetype _Size)
{
    // The header plus whole blocks: 18 and 34 pass and 20 fails; the largest accepted size is
    // 65506, which is 2 plus 4094 blocks.
    return _Size >= MinimumSize && _Size <= MaximumDatagramSize && (_Size - HeaderSize) % BlockSize == 0;
}

TDecodeResult DecodeData(const QByteArray &_Datagram, const QByteArray &_SessionKey, QByteArray &_Text)
{
    // Cleared first, so every failing result leaves the text empty.
    _Text.clear();
    if (!HasValidSize(_Datagram.size()))
        return drWrongSize;
    const QByteArray block = TEncryptionAES::DecryptBytesCBCAES(_Datagram.mid(HeaderSize), _SessionKey);
    const int length = quint8(block.at(2)) | (quint8(block.at(3)) << 8);
    // In a one-block datagram (16 decrypted bytes), a length of 12 fits and 13 gives drBadLength.
    if (BlockHeaderSize + length > block.size())
        return drBadLength;
    _Text = block.mid(BlockHeaderSize, length);
    return drOk;
}

QString Hex(const QByteArray &_Bytes)
{
    return QString::fromLatin1(_Bytes.toHex(' ').toUpper());
}

} // namespace UDPPacket
