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

// Raised when the cipher cannot run on what it was given: a key or block of the wrong
// size, CBC data that is not whole blocks, or a failure inside the cipher library.
class ECipherError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The program's AES-128 conventions: single ECB blocks for the network clients, the
// hex-text form of the protected module properties and hidden log entries (display key),
// CBC over byte arrays with a zero IV, and the stored-password form. Stateless: every
// call uses its own cipher context. Keys come from TCipherKeys.
class TEncryptionAES
{
public:
    // The first 16 bytes of _Key are the key (fewer fail); _Block must be 16 bytes.
    static QByteArray EncryptWithECBAES(const QByteArray &_Key, const QByteArray &_Block);
    static QByteArray DecryptWithECBAES(const QByteArray &_Key, const QByteArray &_Block);

    // Single-byte text (TCodePage) zero-padded to whole blocks -> upper-case hex, under the
    // display key or the given one.
    static QString EncryptStringECBAES(const QString &_Text);
    static QString EncryptStringECBAES(const QString &_Text, const QByteArray &_Key);
    // Hex (filled up with "0" to whole blocks) -> single-byte text, ending at the first
    // zero byte; throws EConvertError on a pair that is not hexadecimal.
    static QString DecryptStringECBAES(const QString &_HexText);
    static QString DecryptStringECBAES(const QString &_HexText, const QByteArray &_Key);

    // AES-128 CBC with a zero IV; the key is 16 single-byte characters. Encryption pads
    // with zero bytes to whole blocks; decryption takes whole blocks and strips nothing.
    static QByteArray EncryptStringCBCAES(const QByteArray &_Data, const QString &_Key);
    static QByteArray DecryptStringCBCAES(const QByteArray &_Data, const QString &_Key);
    // The same with a binary key of exactly 16 bytes (the direct IP link's session keys, whose
    // bytes need not be characters of any code page).
    static QByteArray EncryptBytesCBCAES(const QByteArray &_Data, const QByteArray &_Key);
    static QByteArray DecryptBytesCBCAES(const QByteArray &_Data, const QByteArray &_Key);

    // The stored-password form: UTF-8, CBC under the password-storage key, Base64.
    static QString EncryptPassword(const QString &_Password);
    // Any failure gives an empty text.
    static QString DecryptPassword(const QString &_Text);

    static constexpr int BlockSize = 16;
    static constexpr int KeySize = 16;
};
