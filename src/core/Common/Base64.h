#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// Raised when Base64 input is refused: too long, or not Base64 at all.
class EBase64Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Base64 with the standard alphabet, "=" padding and no line breaks, as the module, the
// monitoring receiver and the command line use it.
//
// Decoding reads whole groups of 4 characters: shorter input decodes to nothing, and the
// characters after the last whole group are ignored, unchecked. Every character of a read
// group must be in the alphabet, except that the last group read may end in "=" or "==";
// anything else, including "=" before the last group, fails with EBase64Error.
//
// Lengths are bounded so that a text always fits the 16-bit lengths of the peers:
// EncodeBytes takes at most MaxEncodeBytes bytes and DecodeBytes at most MaxDecodeChars
// characters; longer input fails with EBase64Error instead of being cut.
class TBase64Encoder
{
public:
    static QByteArray EncodeBytes(const QByteArray &_Bytes);
    static QByteArray DecodeBytes(const QByteArray &_Base64);
    // The text as UTF-8, in Base64.
    static QString EncodeUTF8(const QString &_Text);
    // Base64 of UTF-8 text back to the text; a character outside ASCII fails the call.
    static QString DecodeUTF8(const QString &_Base64);

    static constexpr qsizetype MaxEncodeBytes = 49149;
    static constexpr qsizetype MaxDecodeChars = 65535;
};
