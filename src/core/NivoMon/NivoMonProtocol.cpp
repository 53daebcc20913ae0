/*
 * Frames the receiver's packets as '#'-separated Name=Value fields closed by a CRC field and "##".
 * Seal appends the tag: an AES-ECB block keyed by the fields' CRC-16 and carrying that checksum,
 * the counter, the session and a random byte, as uppercase hex. TPacketCutter cuts incoming bytes
 * at each terminator. Parse splits one packet into its fields and tag, and CheckTag decrypts the
 * tag against the fields and yields the session.
 */
#include "NivoMonProtocol.h"

#include "Common/AES.h"
#include "Common/Base64.h"
#include "NivoMon/NivoMonSettings.h"

#include <QRandomGenerator>

namespace NivoMonProtocol {

namespace {

const QByteArray c_Terminator = QByteArrayLiteral("##");
const QByteArray c_TagName = QByteArrayLiteral("CRC");
constexpr qsizetype c_BlockSize = 16;

QByteArray TagKey(quint16 _Checksum)
{
    QByteArray key;
    key.append(char(_Checksum & 0xFF));
    key.append(char(_Checksum >> 8));
    key += TNivoMonSettings::TagKey();
    return key;
}

} // namespace

bool TPacket::Has(const char *_Name) const
{
    for (const TField &field : Fields) {
        if (field.Name == _Name)
            return true;
    }
    return false;
}

QByteArray TPacket::Value(const char *_Name) const
{
    for (const TField &field : Fields) {
        if (field.Name == _Name)
            return field.Value;
    }
    return {};
}

bool TPacket::Is(const char *_Name, const char *_Value) const
{
    return Has(_Name) && Value(_Name) == _Value;
}

quint16 Crc16(const QByteArray &_Bytes, quint16 _Crc)
{
    for (const char byte : _Bytes) {
        quint8 data = quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // Bitwise CRC-16 taking each byte least significant bit first. The result can be
            // passed back as _Crc to continue over more bytes.
            _Crc = ((data ^ _Crc) & 1) != 0 ? quint16((_Crc >> 1) ^ 0xA001) : quint16(_Crc >> 1);
            data >>= 1;
        }
    }
    return _Crc;
}

quint16 Checksum(const QList<TField> &_Fields)
{
    quint16 crc = TNivoMonSettings::CrcInitial();
    for (const TField &field : _Fields)
        crc = Crc16(field.Value, Crc16(field.Name, crc));
    return crc;
}

std::optional<QByteArray> HexBytes(const QByteArray &_Hex)
{
    static const QByteArray digits = QByteArrayLiteral("0123456789ABCDEF");
    // Only uppercase digits are accepted. "1F" gives one byte 0x1F, while "1f" or an odd length
    // gives nullopt.
    if (_Hex.size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(_Hex.size() / 2);
    for (qsizetype i = 0; i < _Hex.size(); i += 2) {
        const qsizetype high = digits.indexOf(_Hex.at(i));
        const qsizetype low = digits.indexOf(_Hex.at(i + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

std::optional<QList<TField>> SplitFields(const QByteArray &_Text)
{
    QList<TField> fields;
    QByteArray text = _Text;
    if (text.endsWith('#'))
        text.chop(1);
    // An empty text or a lone '#' is an empty list. Each part needs a non-empty name before its
    // first '=', so "A=1#B=x=y#" gives A=1 and B=x=y, and an inner "##" fails.
    if (text.isEmpty())
        return fields;
    for (const QByteArray &part : text.split('#')) {
        const qsizetype equals = part.indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        fields.append({ part.left(equals), part.mid(equals + 1) });
    }
    return fields;
}

std::optional<TPacket> Parse(const QByteArray &_Text, QString &_Why)
{
    std::optional<QList<TField>> fields = SplitFields(_Text);
    if (!fields || fields->isEmpty()) {
        _Why = QStringLiteral("Not a list of fields");
        return std::nullopt;
    }
    const TField tag = fields->takeLast();
    if (tag.Name != c_TagName || tag.Value.size() != TagDigits) {
        _Why = QStringLiteral("No integrity tag at the end");
        return std::nullopt;
    }
    if (fields->isEmpty()) {
        _Why = QStringLiteral("No fields before the integrity tag");
        return std::nullopt;
    }
    for (const TField &field : std::as_const(*fields)) {
        if (field.Name == c_TagName) {
            _Why = QStringLiteral("Integrity tag inside the packet");
            return std::nullopt;
        }
    }
    return TPacket { *fields, tag.Value };
}

QByteArray Tag(const QList<TField> &_Fields, quint16 _Counter, const QByteArray &_Session, quint8 _Random)
{
    const quint16 checksum = Checksum(_Fields);
    QByteArray block;
    block.append(char(checksum & 0xFF));
    block.append(char(checksum >> 8));
    block.append(char(_Counter >> 8));
    block.append(char(_Counter & 0xFF));
    // The session is fitted to exactly four bytes: "A1B2" becomes A1 B2 00 00, and non-hex text
    // becomes four zero bytes.
    block += HexBytes(_Session.toUpper()).value_or(QByteArray()).leftJustified(4, '\0', true);
    block += TNivoMonSettings::TagConstant();
    block.append(char(_Random));
    return TEncryptionAES::EncryptWithECBAES(TagKey(checksum), block).toHex().toUpper();
}

QByteArray Seal(const QByteArray &_FieldsText, quint16 _Counter, const QByteArray &_Session)
{
    // Text that does not split into fields is sealed with an empty list. _FieldsText must end with
    // '#' for CRC to form its own field.
    const QList<TField> fields = SplitFields(_FieldsText).value_or(QList<TField>());
    const quint8 random = quint8(QRandomGenerator::global()->bounded(255));
    return _FieldsText + c_TagName + '=' + Tag(fields, _Counter, _Session, random) + c_Terminator;
}

bool CheckTag(const TPacket &_Packet, QByteArray &_Session)
{
    const std::optional<QByteArray> encrypted = HexBytes(_Packet.Tag);
    // The key is rebuilt from the received fields' checksum, and the decrypted block must repeat
    // that checksum in its first two bytes.
    if (!encrypted || encrypted->size() != c_BlockSize)
        return false;
    const quint16 checksum = Checksum(_Packet.Fields);
    const QByteArray block = TEncryptionAES::DecryptWithECBAES(TagKey(checksum), *encrypted);
    if (quint8(block.at(0)) != (checksum & 0xFF) || quint8(block.at(1)) != (checksum >> 8))
        return false;
    if (block.mid(8, TNivoMonSettings::TagConstantSize) != TNivoMonSettings::TagConstant())
        return false;
    // The counter and random byte are not checked. Bytes 4 to 7 become the session as eight
    // uppercase hex digits.
    _Session = block.mid(4, 4).toHex().toUpper();
    return true;
}

QList<QByteArray> RemFields(const QByteArray &_Bytes)
{
    QList<QByteArray> fields;
    // Each PieceSize slice becomes its own Base64 REM field. Empty input gives no fields, and 2.5
    // pieces' worth gives three.
    for (qsizetype at = 0; at < _Bytes.size(); at += PieceSize)
        fields << QByteArrayLiteral("REM=") + TBase64Encoder::EncodeBytes(_Bytes.mid(at, PieceSize)) + '#';
    return fields;
}

quint16 TPackageCounter::Next()
{
    // Wraps from 0xFFFF to 1, so 0 is never returned.
    m_Value = m_Value == 0xFFFF ? 1 : quint16(m_Value + 1);
    return m_Value;
}

bool TPacketCutter::Feed(const QByteArray &_Bytes)
{
    m_Buffer += _Bytes;
    const qsizetype end = m_Buffer.lastIndexOf(c_Terminator);
    // open counts the bytes after the last terminator, or the whole buffer when there is none.
    const qsizetype open = end < 0 ? m_Buffer.size() : m_Buffer.size() - end - c_Terminator.size();
    if (open <= PacketLimit)
        return true;
    // Whole packets before the overlong tail are kept; the tail goes.
    m_Buffer.truncate(end < 0 ? 0 : end + c_Terminator.size());
    // False reports a discarded tail. With no terminator at all, the whole buffer is emptied.
    return false;
}

bool TPacketCutter::Next(QByteArray &_Packet)
{
    // The terminator is removed with the packet but left out of _Packet, the form Parse expects.
    const qsizetype end = m_Buffer.indexOf(c_Terminator);
    if (end < 0)
        return false;
    _Packet = m_Buffer.left(end);
    m_Buffer.remove(0, end + c_Terminator.size());
    return true;
}

} // namespace NivoMonProtocol
