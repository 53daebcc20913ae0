#pragma once

// The program's checksums: the 16-bit CRC that seals every link frame and checks firmware
// and voice data, and the 8-bit CRC the cloud relay puts on its messages.
#include <QString>
#include <QtGlobal>

// How StringCRC16 turns a text into the bytes it checks.
enum TStringCRCMode : quint8 {
    scmAsText = 0, // one byte a character, in the single-byte code page
    scmAsHex = 1, // two hexadecimal digits a byte, high half first
};

// CRC-16/XMODEM (polynomial 0x1021, no reflection, no final XOR). Frames always start from
// 0; a caller checking data in pieces passes the previous result as _Initial.
quint16 CRC16(const quint8 *_Bytes, qsizetype _Count, quint16 _Initial = 0);

// CRC16 (initial 0) over the bytes a text stands for.
// In scmAsHex the text must be an even number of hexadecimal digits; lower-case digits are
// read like upper-case ones. Anything else (an odd trailing digit, a character that is no
// hexadecimal digit) is not a byte string at all: the result is 0 and *_Ok, when given, is
// false. The text is then never read beyond its end and never partly checked, so a damaged
// hex string cannot pass as the checksum of its readable prefix.
// In scmAsText every text converts, and *_Ok is always true.
quint16 StringCRC16(const QString &_Text, TStringCRCMode _Mode, bool *_Ok = nullptr);

// CRC-8/DVB-S2 (polynomial 0xD5, initial 0, no reflection, no final XOR) over the UTF-8
// bytes of a text; an empty text gives 0.
quint8 CRC8(const QString &_Text);
