/*
 * Converts a relay operation between its stored text and TOperation, and holds the editor's limits
 * on times, repeats and complete sequences. Parse reads only what follows the first comma. Compose
 * writes the kind word back with as many sequences as the editor asks for.
 */
#include "RelayOperation.h"

#include <QStringList>

#include <algorithm>

namespace RelayOperation {

namespace {

bool ReadInteger(const QString &_Text, qint64 &_Value)
{
    bool ok = false;
    _Value = _Text.trimmed().toLongLong(&ok);
    return ok;
}

std::optional<TOperation> Fail(QString *_Error, const QString &_Why)
{
    if (_Error)
        *_Error = _Why;
    return std::nullopt;
}

} // namespace

std::optional<TOperation> Parse(const QString &_Kind, const QString &_Text, QString *_Error)
{
    TOperation operation;
    operation.Mono = _Kind == QLatin1String("mono");
    if (operation.Mono) {
        // The word before the first comma is not checked, so "mono, 500" gives Duration 500; "
        // 500" reads as well, since blanks are trimmed.
        const qsizetype comma = _Text.indexOf(QLatin1Char(','));
        if (comma < 0 || !ReadInteger(_Text.mid(comma + 1), operation.Duration))
            return Fail(_Error, QStringLiteral("\"%1\" is not a mono operation").arg(_Text));
        return operation;
    }
    const QStringList pieces = _Text.split(QLatin1Char(','));
    // Piece 0 is the kind word, so "pulse, 10 100 1 5, 200 200 3 1000" gives two sequences.
    const qsizetype count = pieces.size() - 1;
    if (count > MaxSequences)
        return Fail(_Error, QStringLiteral("\"%1\" has more than %2 sequences").arg(_Text).arg(MaxSequences));
    for (qsizetype k = 1; k < pieces.size(); ++k) {
        const QString piece = pieces.at(k).trimmed();
        TSequence sequence;
        // An empty piece, as in "pulse, , 5 5 1 5", keeps an all-zero sequence in its place so the
        // next sequences keep their position; numbers after the fourth are ignored.
        if (!piece.isEmpty()) {
            const QStringList numbers = piece.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            qint64 repeat = 0;
            if (numbers.size() < 4 || !ReadInteger(numbers.at(0), sequence.On)
                || !ReadInteger(numbers.at(1), sequence.Off) || !ReadInteger(numbers.at(2), repeat)
                || !ReadInteger(numbers.at(3), sequence.Pause))
                return Fail(_Error, QStringLiteral("\"%1\" is not a pulse sequence").arg(piece));
            sequence.Repeat = int(repeat);
        }
        operation.Sequences << sequence;
    }
    // No sequence at all: the first one, empty and mandatory.
    if (operation.Sequences.isEmpty())
        operation.Sequences << TSequence();
    return operation;
}

QString Compose(const TOperation &_Operation, int _Count)
{
    if (_Operation.Mono)
        return QStringLiteral("mono, ") + QString::number(_Operation.Duration);
    QString text = QStringLiteral("pulse");
    // Stops at the smaller of _Count and the list size.
    for (int k = 0; k < _Count && k < _Operation.Sequences.size(); ++k) {
        const TSequence &s = _Operation.Sequences.at(k);
        text += QStringLiteral(", %1 %2 %3 %4").arg(s.On).arg(s.Off).arg(s.Repeat).arg(s.Pause);
    }
    return text;
}

bool ClampPeriod(qint64 &_Milliseconds)
{
    const qint64 clamped = std::clamp(_Milliseconds, PeriodMinimum, PeriodMaximum);
    // True when the value was already in range: 3 becomes 5 and gives false, while 500 stays and
    // gives true.
    const bool unchanged = clamped == _Milliseconds;
    _Milliseconds = clamped;
    return unchanged;
}

int ClampRepeat(int _Repeat)
{
    return std::clamp(_Repeat, RepeatMinimum, RepeatMaximum);
}

int FirstIncompleteSequence(const QList<TSequence> &_Sequences, int _Count)
{
    for (int k = 0; k < _Count; ++k) {
        // Sequences past the end of the list count as empty, so _Count 2 with one complete
        // sequence returns 2; Repeat is not checked.
        const TSequence s = k < _Sequences.size() ? _Sequences.at(k) : TSequence();
        if (s.On <= 0 || s.Off <= 0 || s.Pause <= 0)
            return k + 1;
    }
    return 0;
}

} // namespace RelayOperation
