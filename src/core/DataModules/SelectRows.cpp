/*
 * Splits a select result into record lines and a line into its bracketed groups, and reads integer
 * fields.
 */
#include "SelectRows.h"

namespace SelectRows {

QStringList Lines(const QString &_ResultText)
{
    // split always gives at least one piece, so removeLast has something to drop even for empty
    // text; "<1>\r<2>\r<3" gives "<1>" and "<2>".
    QStringList lines = _ResultText.split(QLatin1Char('\r'));
    // The piece after the last CR is not a complete line.
    lines.removeLast();
    lines.removeAll(QString());
    return lines;
}

QStringList BareLines(const QString &_ResultText)
{
    QString text = _ResultText;
    text.remove(QLatin1Char('>'));
    return Lines(text);
}

std::optional<QStringList> Pieces(const QString &_Line)
{
    QStringList pieces;
    qsizetype position = 0;
    while (position < _Line.size()) {
        if (_Line.at(position) != QLatin1Char('<'))
            return std::nullopt;
        const qsizetype close = _Line.indexOf(QLatin1Char('>'), position + 1);
        if (close < 0)
            return std::nullopt;
        // Only the text between the brackets is kept: "<0><a<b>" gives "0" and "a<b".
        pieces.append(_Line.mid(position + 1, close - position - 1));
        position = close + 1;
    }
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces;
}

std::optional<int> Integer(const QString &_Text)
{
    const QString text = _Text.trimmed();
    // A blank field counts as 0, while "1.5" is refused.
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace SelectRows
