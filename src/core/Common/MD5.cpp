#include "MD5.h"

#include "CipherKeys.h"
#include "CodePage.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <stdexcept>

QString THasherMD5::HashMD5(const void *_Memory, qsizetype _Count)
{
    if (_Count < 0 || (_Memory == nullptr && _Count > 0))
        throw std::invalid_argument("HashMD5: invalid memory block");
    const QByteArrayView data(static_cast<const char *>(_Memory), _Count);
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper());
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
    if (_Expand)
        text = (text + TCipherKeys::PasswordPadding()).left(ExpandedPasswordLength);
    return HashMD5(text);
}
