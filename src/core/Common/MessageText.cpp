#include "MessageText.h"

#include <QList>
#include <QStringList>

namespace MessageText {

namespace {

bool IsBlank(QChar _Char)
{
    return _Char == QLatin1Char(' ') || _Char == QLatin1Char('\t');
}

bool IsBreakChar(QChar _Char)
{
    return IsBlank(_Char) || _Char == QLatin1Char('-');
}

// For every character: whether it lies inside a closed pair of quotes (the quotes included).
QList<bool> QuotedCharacters(const QString &_Line)
{
    QList<bool> quoted(_Line.size(), false);
    for (qsizetype i = 0; i < _Line.size(); ++i) {
        const QChar c = _Line[i];
        if (c != QLatin1Char('"') && c != QLatin1Char('\''))
            continue;
        const qsizetype close = _Line.indexOf(c, i + 1);
        if (close < 0)
            continue;
        for (qsizetype k = i; k <= close; ++k)
            quoted[k] = true;
        i = close;
    }
    return quoted;
}

void WrapLine(const QString &_Line, int _MaxCol, QStringList &_Out)
{
    const QList<bool> quoted = QuotedCharacters(_Line);
    auto isBreak = [&](qsizetype _Pos) { return IsBreakChar(_Line[_Pos]) && !quoted[_Pos]; };

    qsizetype start = 0;
    while (_Line.size() - start > _MaxCol) {
        // A hyphen stays on the line, so it may stand at most at _MaxCol - 1; a blank is
        // dropped, so it may stand at _MaxCol. A break at the very start makes no progress.
        qsizetype breakAt = -1;
        for (qsizetype k = start + _MaxCol; k > start; --k) {
            if (isBreak(k) && (IsBlank(_Line[k]) || k < start + _MaxCol)) {
                breakAt = k;
                break;
            }
        }
        if (breakAt < 0) {
            for (qsizetype k = start + _MaxCol; k < _Line.size(); ++k) {
                if (isBreak(k)) {
                    breakAt = k;
                    break;
                }
            }
        }
        if (breakAt < 0)
            break;
        qsizetype end = breakAt + 1;
        while (end > start && IsBlank(_Line[end - 1]))
            --end;
        _Out << _Line.mid(start, end - start);
        start = breakAt + 1;
        while (start < _Line.size() && IsBlank(_Line[start]))
            ++start;
    }
    _Out << _Line.mid(start);
}

} // namespace

QString WrapText(const QString &_Text, int _MaxCol)
{
    QString text = _Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        WrapLine(line, qMax(1, _MaxCol), lines);
    return lines.join(QLatin1Char('\n'));
}

QString PrepareMessage(const QString &_Text)
{
    QString text = WrapText(_Text, MessageLineLength);
    // One pass, left to right, as a plain replace-all does: three breaks in a row become two.
    text.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    return text;
}

} // namespace MessageText
