/*
 * Masks password-command values with one case-insensitive regular expression, which is built once
 * and shared by masking and detection.
 */
#include "MaskSecrets.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &SecretPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(PERM:APC?[12]=)[^\\r\\n]*"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

QString MaskSecrets(const QString &_Text)
{
    if (!ContainsSecret(_Text))
        return _Text;
    QString masked = _Text;
    // \1 keeps the command prefix, so "perm:ap1=ABCD" becomes "perm:ap1=********"; the fixed
    // asterisk count hides the value's length.
    masked.replace(SecretPattern(), QStringLiteral("\\1********"));
    return masked;
}

bool ContainsSecret(const QString &_Text)
{
    // The cheap test first: almost no command is a password command.
    return _Text.contains(QLatin1String("PERM:AP"), Qt::CaseInsensitive)
        && SecretPattern().match(_Text).hasMatch();
}
