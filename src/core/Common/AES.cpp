/*
 * Wraps OpenSSL's EVP interface for the program's AES-128 forms. Each public method checks or
 * shapes its input (one block, zero padding to whole blocks, a single-byte key text) and hands it
 * to Transform, which builds a fresh cipher context for every call. The ECB text forms give
 * upper-case hex, and their decryption parses the hex by hand and cuts the text at the first zero
 * byte. The password form layers UTF-8, CBC and Base64, and its decryption turns any failure into
 * an empty text.
 */
#include "AES.h"

#include "Base64.h"
#include "CipherKeys.h"
#include "CodePage.h"

#include <QStringDecoder>

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

// Lets unique_ptr release the context through EVP_CIPHER_CTX_free, so each throw in Transform
// after the context exists still frees it.
struct TCipherContextFree
{
    void operator()(EVP_CIPHER_CTX *_Context) const { EVP_CIPHER_CTX_free(_Context); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree>;

// Runs AES-128 (ECB or CBC with a zero IV) over whole blocks, padding off, with a context
// of its own so that nothing chains from one call into the next.
QByteArray Transform(
    const EVP_CIPHER *_Cipher, bool _Encrypt, const QByteArray &_Key, const QByteArray &_Data)
{
    // AES-128 reads 16 key bytes, so a longer key passes this check and only its first 16 bytes
    // count.
    if (_Key.size() < TEncryptionAES::KeySize)
        throw ECipherError("AES: the key has " + std::to_string(_Key.size()) + " bytes, 16 needed");
    if (_Data.size() % TEncryptionAES::BlockSize != 0)
        throw ECipherError("AES: " + std::to_string(_Data.size()) + " bytes are not whole blocks");
    // Keeps the output buffer, one block longer than the data, and the int handed to
    // EVP_CipherUpdate within int's range.
    if (_Data.size() > INT_MAX - TEncryptionAES::BlockSize)
        throw ECipherError("AES: data too long");
    // Empty data gives empty output without building a context, so encrypting an empty text yields
    // an empty text.
    if (_Data.isEmpty())
        return {};

    TCipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        throw ECipherError("AES: no cipher context");
    static constexpr unsigned char kZeroIv[TEncryptionAES::BlockSize] = {};
    const auto *key = reinterpret_cast<const unsigned char *>(_Key.constData());
    if (EVP_CipherInit_ex(context.get(), _Cipher, nullptr, key, kZeroIv, _Encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        throw ECipherError("AES: the cipher cannot be set up");

    // One spare block of room for EVP_CipherFinal_ex. With padding off it writes nothing, so the
    // truncate brings 32 bytes in back to 32 bytes out.
    QByteArray result(_Data.size() + TEncryptionAES::BlockSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(result.data());
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), out, &written,
            reinterpret_cast<const unsigned char *>(_Data.constData()), static_cast<int>(_Data.size()))
            != 1
        || EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        throw ECipherError("AES: the cipher failed");
    result.truncate(written + finalWritten);
    return result;
}

// The ECB block calls take exactly one block: 15 or 17 bytes are refused, never padded.
QByteArray CheckedBlock(const QByteArray &_Block)
{
    if (_Block.size() != TEncryptionAES::BlockSize)
        throw ECipherError("AES: a block has 16 bytes, not " + std::to_string(_Block.size()));
    return _Block;
}

QByteArray ZeroPadded(QByteArray _Data)
{
    // For example, 20 bytes leave a rest of 4 and gain 12 zero bytes, making 32. A text of exactly
    // 16 bytes gains none, so no zero byte follows it.
    const qsizetype rest = _Data.size() % TEncryptionAES::BlockSize;
    if (rest != 0)
        _Data.append(TEncryptionAES::BlockSize - rest, '\0');
    return _Data;
}

// The CBC key is the single-byte form of the key text, which must be exactly one key long.
QByteArray CbcKey(const QString &_Key)
{
    // The length is counted after the conversion to single bytes.
    const QByteArray key = TCodePage::ToSingleByte(_Key);
    if (key.size() != TEncryptionAES::KeySize)
        throw ECipherError("AES: the key text has " + std::to_string(key.size()) + " characters, 16 needed");
    return key;
}

// Gives the value of one hex digit in either case, or -1, which the caller turns into
// EConvertError.
int HexDigit(QChar _Char)
{
    const char16_t c = _Char.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

} // namespace

QByteArray TEncryptionAES::EncryptWithECBAES(const QByteArray &_Key, const QByteArray &_Block)
{
    return Transform(EVP_aes_128_ecb(), true, _Key, CheckedBlock(_Block));
}

QByteArray TEncryptionAES::DecryptWithECBAES(const QByteArray &_Key, const QByteArray &_Block)
{
    return Transform(EVP_aes_128_ecb(), false, _Key, CheckedBlock(_Block));
}

QString TEncryptionAES::EncryptStringECBAES(const QString &_Text)
{
    return EncryptStringECBAES(_Text, TCipherKeys::DisplayKey());
}

QString TEncryptionAES::EncryptStringECBAES(const QString &_Text, const QByteArray &_Key)
{
    const QByteArray cipher
        = Transform(EVP_aes_128_ecb(), true, _Key, ZeroPadded(TCodePage::ToSingleByte(_Text)));
    return QString::fromLatin1(cipher.toHex().toUpper());
}

QString TEncryptionAES::DecryptStringECBAES(const QString &_HexText)
{
    return DecryptStringECBAES(_HexText, TCipherKeys::DisplayKey());
}

QString TEncryptionAES::DecryptStringECBAES(const QString &_HexText, const QByteArray &_Key)
{
    QString hex = _HexText;
    // A hex text is filled with '0' up to a multiple of 32 digits. For example, 40 digits gain 24,
    // making two blocks, and the added zeros are decrypted with the rest.
    const qsizetype rest = hex.size() % (2 * BlockSize);
    if (rest != 0)
        hex.append(QString(2 * BlockSize - rest, u'0'));

    QByteArray cipher(hex.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < cipher.size(); ++i) {
        const int high = HexDigit(hex.at(2 * i));
        const int low = HexDigit(hex.at(2 * i + 1));
        if (high < 0 || low < 0)
            throw EConvertError(
                "'" + hex.mid(2 * i, 2).toStdString() + "' is not a valid hexadecimal number");
        cipher[i] = static_cast<char>((high << 4) | low);
    }

    QByteArray plain = Transform(EVP_aes_128_ecb(), false, _Key, cipher);
    // The zero padding of the encryption ends the text.
    const qsizetype end = plain.indexOf('\0');
    if (end >= 0)
        plain.truncate(end);
    return TCodePage::FromSingleByte(plain);
}

QByteArray TEncryptionAES::EncryptStringCBCAES(const QByteArray &_Data, const QString &_Key)
{
    return Transform(EVP_aes_128_cbc(), true, CbcKey(_Key), ZeroPadded(_Data));
}

QByteArray TEncryptionAES::DecryptStringCBCAES(const QByteArray &_Data, const QString &_Key)
{
    return Transform(EVP_aes_128_cbc(), false, CbcKey(_Key), _Data);
}

QByteArray TEncryptionAES::EncryptBytesCBCAES(const QByteArray &_Data, const QByteArray &_Key)
{
    // Unlike the check in Transform, this one refuses a longer key too: exactly 16 bytes.
    if (_Key.size() != KeySize)
        throw ECipherError("AES: the key has " + std::to_string(_Key.size()) + " bytes, 16 needed");
    return Transform(EVP_aes_128_cbc(), true, _Key, ZeroPadded(_Data));
}

QByteArray TEncryptionAES::DecryptBytesCBCAES(const QByteArray &_Data, const QByteArray &_Key)
{
    if (_Key.size() != KeySize)
        throw ECipherError("AES: the key has " + std::to_string(_Key.size()) + " bytes, 16 needed");
    return Transform(EVP_aes_128_cbc(), false, _Key, _Data);
}

QString TEncryptionAES::EncryptPassword(const QString &_Password)
{
    // The password goes in as UTF-8 rather than the single-byte code page, so any character
    // survives the round trip.
    const QByteArray cipher = EncryptStringCBCAES(_Password.toUtf8(), TCipherKeys::PasswordStorageKey());
    return QString::fromLatin1(TBase64Encoder::EncodeBytes(cipher));
}

QString TEncryptionAES::DecryptPassword(const QString &_Text)
{
    if (_Text.isEmpty())
        return {};
    // Anything thrown below, such as ECipherError for data that is not whole blocks, ends as an
    // empty text.
    try {
        const QByteArray cipher = TBase64Encoder::DecodeBytes(_Text.toUtf8());
        const QByteArray plain = DecryptStringCBCAES(cipher, TCipherKeys::PasswordStorageKey());
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString password = decoder.decode(plain);
        // Bytes that are not valid UTF-8, such as the output of a wrong key, give an empty text
        // rather than replacement characters.
        if (decoder.hasError())
            return {};
        // Blanks and control characters at either end go, the zero padding with them.
        qsizetype first = 0;
        qsizetype last = password.size();
        while (first < last && password.at(first).unicode() <= u' ')
            ++first;
        while (last > first && password.at(last - 1).unicode() <= u' ')
            --last;
        return password.mid(first, last - first);
    } catch (...) {
        return {};
    }
}
