#include "Checksum.h"

#include "Common/CodePage.h"

#include <QByteArray>

namespace {

// The value of one hexadecimal digit, or -1 when the character is none.
int HexDigit(char16_t _Char)
{
    if (_Char >= u'0' && _Char <= u'9')
        return _Char - u'0';
    if (_Char >= u'A' && _Char <= u'F')
        return _Char - u'A' + 10;
    if (_Char >= u'a' && _Char <= u'f')
        return _Char - u'a' + 10;
    return -1;
}

// Runs the CRC digit pair by digit pair, so a large firmware image needs no byte copy.
quint16 HexCRC16(const QString &_Text, bool *_Ok)
{
    if (_Text.size() % 2 != 0)
        return 0;

    quint16 crc = 0;
    const QChar *digits = _Text.constData();
    for (qsizetype i = 0; i < _Text.size(); i += 2) {
        const int high = HexDigit(digits[i].unicode());
        const int low = HexDigit(digits[i + 1].unicode());
        if (high < 0 || low < 0)
            return 0;
        const quint8 byte = quint8(high << 4 | low);
        crc = CRC16(&byte, 1, crc);
    }
    if (_Ok)
        *_Ok = true;
    return crc;
}

} // namespace

// Bit by bit rather than by table: frames are short and the CRC runs only when a scan
// window looks like a frame, so a table would buy nothing but 512 bytes of cache.
quint16 CRC16(const quint8 *_Bytes, qsizetype _Count, quint16 _Initial)
{
    quint16 crc = _Initial;
    for (qsizetype i = 0; i < _Count; ++i) {
        crc ^= quint16(_Bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

quint16 StringCRC16(const QString &_Text, TStringCRCMode _Mode, bool *_Ok)
{
    if (_Ok)
        *_Ok = false;
    if (_Mode == scmAsHex)
        return HexCRC16(_Text, _Ok);

    const QByteArray bytes = TCodePage::ToSingleByte(_Text);
    if (_Ok)
        *_Ok = true;
    return CRC16(reinterpret_cast<const quint8 *>(bytes.constData()), bytes.size());
}

quint8 CRC8(const QString &_Text)
{
    const QByteArray bytes = _Text.toUtf8();
    quint8 crc = 0;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? quint8((crc << 1) ^ 0xD5) : quint8(crc << 1);
    }
    return crc;
}
