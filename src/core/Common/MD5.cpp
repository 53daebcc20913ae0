/*
 * Computes MD5 digests through OpenSSL's one-shot EVP_Digest and writes them as upper-case hex.
 * Text is first converted to single-byte code-page bytes. A password is upper-cased code point by
 * code point, and optionally padded or cut to 16 characters, before hashing.
 */
#include "MD5.h"

#include "CipherKeys.h"
#include "CodePage.h"

#include <openssl/evp.h>

#include <stdexcept>

QString THasherMD5::HashMD5(const void *_Memory, qsizetype _Count)
{
    // A null block is accepted only with a count of 0, which gives the digest of empty input.
    if (_Count < 0 || (_Memory == nullptr && _Count > 0))
        throw std::invalid_argument("HashMD5: invalid memory block");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(_Memory, static_cast<size_t>(_Count), digest, &size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("HashMD5: the digest could not be computed");
    // MD5 yields 16 bytes, so the result is 32 hex digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex().toUpper());
}

QString THasherMD5::HashMD5(const QString &_Text)
{
    const QByteArray bytes = TCodePage::ToSingleByte(_Text);
    return HashMD5(bytes.constData(), bytes.size());
}

QString THasherMD5::HashPassword(const QString &_Password, bool _Expand)
{
    // Character by character, so the length never changes (QString::toUpper would make
    // "ß" two letters) and the cut to 16 falls where the module expects it.
    QString text;
    text.reserve(_Password.size());
    for (const char32_t code : _Password.toUcs4()) {
        const char32_t upper = QChar::toUpper(code);
        if (QChar::requiresSurrogates(upper)) {
            text.append(QChar(QChar::highSurrogate(upper)));
            text.append(QChar(QChar::lowSurrogate(upper)));
        } else {
            text.append(QChar(char16_t(upper)));
        }
    }
    // Appending the padding and then cutting to 16 covers both cases: a 5-character password gains
    // up to 11 padding characters, and a 20-character one loses its last 4.
    if (_Expand)
        text = (text + TCipherKeys::PasswordPadding()).left(ExpandedPasswordLength);
    return HashMD5(text);
}
