#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// Raised when a text handed to a decoder is not what it must be (for example a pair of
// characters that is not hexadecimal).
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The program's AES-128 conventions: single ECB blocks for the network clients, the
// hex-text form of the protected module properties and hidden log entries (display key),
// CBC over byte arrays with a zero IV, and the stored-password form. Stateless: every
// call uses its own cipher context.
class TEncryptionAES
{
public:
    static QByteArray EncryptWithECBAES(const QByteArray &_Key, const QByteArray &_Block);
    static QByteArray DecryptWithECBAES(const QByteArray &_Key, const QByteArray &_Block);

    // Single-byte text (the configured code page) -> upper-case hex, under the display key.
    static QString EncryptStringECBAES(const QString &_Text);
    // Hex -> single-byte text; throws EConvertError on a non-hex pair.
    static QString DecryptStringECBAES(const QString &_HexText);

    static QByteArray EncryptStringCBCAES(const QByteArray &_Data, const QString &_Key);
    static QByteArray DecryptStringCBCAES(const QByteArray &_Data, const QString &_Key);

    static QString EncryptPassword(const QString &_Password);
    // Any failure gives an empty text.
    static QString DecryptPassword(const QString &_Text);
};
