/*
 * Builds the module's command lines and reads two kinds of reply. Every builder joins the table
 * name, the filter and the command part with "::" and passes the result to Ended, which adds CR
 * LF. The break checks look for CR, LF or ETX in a command or value. ParseRecordCount and
 * ScanRecords split a reply on "," or CR and read each number through NonNegative or toLongLong,
 * turning unreadable or negative values into nullopt or skipped lines.
 */
#include "ModuleCommands.h"

#include <QStringList>

namespace ModuleCommands {

namespace {

const QString SelectColumns = QStringLiteral("::{<__INDEXL()?><()?>}");

QString Ended(const QString &_Command)
{
    return _Command + QLatin1String(LineEnd);
}

// The text is trimmed first: " 12 " gives 12, while "-1" or "x" give nullopt.
std::optional<int> NonNegative(const QString &_Text)
{
    bool ok = false;
    const int value = _Text.trimmed().toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// The text after the first "=" of _Line, skipping _Extra further characters; nullopt without "=".
std::optional<QString> ValueOf(const QString &_Line, int _Extra)
{
    // With _Extra 1, "MAX= 40" gives "40"; without an "=" the line yields nothing.
    const qsizetype equals = _Line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    return _Line.mid(equals + 1 + _Extra);
}

} // namespace

QString Property(const QString &_Text)
{
    return Ended(QLatin1String(PropertyPrefix) + _Text);
}

QString TableState(const QString &_Table)
{
    return Ended(_Table + QStringLiteral("::STATEX"));
}

QString TableCount(const QString &_Table, const QString &_Filter)
{
    return Ended(_Table + QStringLiteral("::") + _Filter + QStringLiteral("::[*]::__ROWCNT?,__ROWMAX?"));
}

QString TableSelect(const QString &_Table, const QString &_Filter, qint64 _FirstIndex, int _Count)
{
    // TableSelect("EVENTS", "", 10, 5) gives "EVENTS::::[+10,5]" followed by SelectColumns and CR
    // LF.
    return Ended(_Table + QStringLiteral("::") + _Filter
        + QStringLiteral("::[+%1,%2]").arg(_FirstIndex).arg(_Count) + SelectColumns);
}

QString TableSelectNewest(const QString &_Table, int _Position, int _Count)
{
    return Ended(_Table + QStringLiteral("::::[-%1,%2]").arg(_Position).arg(_Count) + SelectColumns);
}

QString TableReset(const QString &_Table)
{
    return Ended(_Table + QStringLiteral("::RESET"));
}

QString TableDelete(const QString &_Table, const QString &_Filter)
{
    return Ended(_Table + QStringLiteral("::") + _Filter + QStringLiteral("::[*]::{<DEL>}"));
}

QString TableAdd(const QString &_Table, const QString &_FieldText)
{
    return Ended(_Table + QStringLiteral("::ADD::") + _FieldText);
}

QString TableModify(const QString &_Table, const QString &_Filter, const QString &_FieldText)
{
    return Ended(
        _Table + QStringLiteral("::") + _Filter + QStringLiteral("::[*]::{") + _FieldText + QLatin1Char('}'));
}

bool HasEmbeddedLineBreak(const QString &_Command)
{
    QStringView body(_Command);
    // Only a closing CR LF pair is cut off: "X\r\n" gives false, but "X\n" keeps its LF and gives
    // true.
    if (body.endsWith(QLatin1String(LineEnd)))
        body.chop(2);
    return body.contains(u'\r') || body.contains(u'\n');
}

bool HasListBreak(const QString &_Value)
{
    return _Value.contains(u'\r') || _Value.contains(u'\n') || _Value.contains(MultiTodoSeparator);
}

std::optional<TRecordCount> ParseRecordCount(const QString &_Reply, bool _Filtered)
{
    TRecordCount result;
    // "__ROWCNT=7,__ROWMAX=100" gives Count 7 and Max 100; split always yields at least one part,
    // so parts.at(0) exists, and Max is read only when there are exactly two parts.
    if (_Filtered) {
        const QStringList parts = _Reply.split(QLatin1Char(','));
        const std::optional<QString> count = ValueOf(parts.at(0), 0);
        const std::optional<int> value = count ? NonNegative(*count) : std::nullopt;
        if (!value)
            return std::nullopt;
        result.Count = *value;
        if (parts.size() == 2) {
            const std::optional<QString> max = ValueOf(parts.at(1), 0);
            result.Max = max ? NonNegative(*max).value_or(0) : 0;
        }
        return result;
    }

    // The module puts one character (a blank) between the "=" and the value.
    const QStringList lines = _Reply.split(ListSeparator);
    // The fifth line (index 4) holds the count and the third (index 2) the maximum, so a reply
    // with fewer than five lines cannot be read.
    if (lines.size() < 5)
        return std::nullopt;
    const std::optional<QString> count = ValueOf(lines.at(4), 1);
    const std::optional<int> value = count ? NonNegative(*count) : std::nullopt;
    if (!value)
        return std::nullopt;
    result.Count = *value;
    const std::optional<QString> max = ValueOf(lines.at(2), 1);
    result.Max = max ? NonNegative(*max).value_or(0) : 0;
    return result;
}

TRecordScan ScanRecords(const QString &_Reply)
{
    QString text = _Reply;
    // One replace turns "\r\r\r" into "\r\r", so the loop repeats until no double CR is left.
    while (text.contains(QStringLiteral("\r\r")))
        text.replace(QStringLiteral("\r\r"), QStringLiteral("\r"));
    QStringList pieces = text.split(ListSeparator);
    // What follows the last CR is not a record.
    pieces.removeLast();

    TRecordScan scan;
    for (const QString &line : std::as_const(pieces)) {
        const qsizetype close = line.indexOf(QLatin1Char('>'));
        bool ok = false;
        // "<12>..." gives index 12; close > 1 requires at least one character between "<" and ">",
        // so "<>" or a line not starting with "<" gives -1 and is skipped, as is "<-3>".
        const qint64 index
            = line.startsWith(QLatin1Char('<')) && close > 1 ? line.mid(1, close - 1).toLongLong(&ok) : -1;
        if (!ok || index < 0) {
            ++scan.Skipped;
            continue;
        }
        ++scan.Records;
        // Each valid line overwrites LastIndex, so it ends as the index of the last record line.
        scan.LastIndex = index;
    }
    return scan;
}

} // namespace ModuleCommands
