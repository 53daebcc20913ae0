/*
 * Turns a TMemData table into tab-separated UTF-8 text and back, and saves or loads that text as a
 * file. Write walks the visible fields once for the header line and then every record. Read plans
 * each header column once with PlanColumns, then appends one record per later line and sets only
 * the planned columns through SetValue. Escape and Unescape keep tabs and line breaks inside
 * values from splitting lines or columns. Save and Load only add file handling around Write and
 * Read.
 */
#include "TableFile.h"

#include "Common/LogType.h"
#include "MemData.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

namespace {

// The sender names that writing and reading put on their log lines.
const QString c_SaveSender = QStringLiteral("SaveMemdataToFile");
const QString c_LoadSender = QStringLiteral("LoadMemdataFromFile");
// Write puts this UTF-8 byte-order mark in front as raw bytes, and Read strips it when it is
// present.
const QByteArray c_ByteOrderMark("\xEF\xBB\xBF");
const QString c_LineEnd = QStringLiteral("\r\n");

// What the reader does with one column of the file.
struct TColumn
{
    enum TAction { acSet, acIgnore, acUnknown } Action = acIgnore;
    QString Name;
    // The table's field index, set only for a column that matched a field; an acUnknown column
    // keeps -1.
    int Field = -1;
};

// Decides once per header column what every record line does with it, so the per-line loop does no
// name lookups. Example: header "NAME\tCALC\tOLD" with exceptions " old " gives NAME acSet and
// CALC acIgnore when CALC is calculated. OLD also gets acIgnore, because exception names are
// trimmed and case-folded like the header names.
QList<TColumn> PlanColumns(const TMemData &_Table, const QStringList &_Names, const QString &_Exceptions)
{
    QSet<QString> exceptions;
    for (const QString &name : _Exceptions.split(QLatin1Char(','), Qt::SkipEmptyParts))
        exceptions.insert(name.trimmed().toCaseFolded());
    QList<TColumn> columns;
    for (const QString &name : _Names) {
        TColumn column;
        column.Name = name;
        // An empty name is the trailing separator after a hidden last field.
        if (name.isEmpty() || exceptions.contains(name.toCaseFolded())) {
            column.Action = TColumn::acIgnore;
        } else if (const TMemField *field = _Table.FindField(name)) {
            column.Action = field->Calculated() ? TColumn::acIgnore : TColumn::acSet;
            column.Field = field->Index();
        } else {
            column.Action = TColumn::acUnknown;
        }
        columns << column;
    }
    return columns;
}

// Empty date text clears the field instead of converting an empty string, and empty float text
// becomes 0.0. Float text is passed on without unescaping; the other types are unescaped first.
void SetValue(TMemField &_Field, const QString &_Text)
{
    switch (_Field.DataType()) {
    case ftDateTime:
        if (_Text.isEmpty())
            _Field.Clear();
        else
            _Field.SetValue(TTableFile::Unescape(_Text));
        break;
    case ftFloat:
        // Both separators are read, whatever the writer's locale was.
        _Field.SetValue(_Text.isEmpty() ? QVariant(0.0) : QVariant(_Text));
        break;
    default:
        _Field.SetValue(TTableFile::Unescape(_Text));
        break;
    }
}

} // namespace

// Example: "a\tb\r\nc" becomes a, 0x05, b, 0x06, 0x07, c, all on one line.
QString TTableFile::Escape(const QString &_Text)
{
    QString text = _Text;
    text.replace(QLatin1Char('\t'), QChar(0x05))
        .replace(QLatin1Char('\r'), QChar(0x06))
        .replace(QLatin1Char('\n'), QChar(0x07));
    return text;
}

QString TTableFile::Unescape(const QString &_Text)
{
    QString text = _Text;
    text.replace(QChar(0x05), QLatin1Char('\t'))
        .replace(QChar(0x06), QLatin1Char('\r'))
        .replace(QChar(0x07), QLatin1Char('\n'));
    return text;
}

// Posting the pending edit first puts the edited values into the output. fields holds the visible
// field indexes, so each record line repeats the header's columns. Example: with fields A, B and
// C, and C hidden, the header is "A\tB\t" and each row ends with a tab too, because B is not the
// table's last field.
QByteArray TTableFile::Write(TMemData &_Table)
{
    _Table.CheckBrowseMode();
    const int last = _Table.FieldCount() - 1;
    QList<int> fields;
    QString text;
    for (int i = 0; i <= last; ++i) {
        const TMemField &field = _Table.Field(i);
        if (!field.Visible()) {
            Log(ltDebug, c_SaveSender, QStringLiteral("Skipped field = ") + field.Name());
            continue;
        }
        fields << i;
        text += field.Name();
        if (i != last)
            text += QLatin1Char('\t');
    }
    text += c_LineEnd;
    for (int row = 0; row < _Table.RecordCount(); ++row) {
        const TMemRecord record = _Table.Record(row);
        for (const int i : fields) {
            text += Escape(_Table.Field(i).ToText(record.Value(i)));
            if (i != last)
                text += QLatin1Char('\t');
        }
        text += c_LineEnd;
    }
    return c_ByteOrderMark + text.toUtf8();
}

void TTableFile::Read(TMemData &_Table, const QByteArray &_Data, const QString &_Exceptions)
{
    try {
        QByteArray data = _Data;
        if (data.startsWith(c_ByteOrderMark))
            data.remove(0, c_ByteOrderMark.size());
        // A checked decoder lets invalid bytes stop the load instead of being read as replacement
        // characters, as QString::fromUtf8 would do.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(data);
        if (decoder.hasError())
            throw EMemDataError(QStringLiteral("The table file of %1 is not UTF-8 text").arg(_Table.Name()));
        // Example: "H\r\n1\r\n" splits into "H\r", "1\r" and "". The CRs are chopped and the final
        // empty piece is removed, leaving the header and one record line. Plain LF endings read
        // the same way.
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString &line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        }
        // The line break after the last line opens no record; an empty line before it does.
        if (text.endsWith(QLatin1Char('\n')))
            lines.removeLast();

        // Empty data still gives one empty line, whose single empty column is ignored, so the
        // table is only emptied.
        const QList<TColumn> columns = PlanColumns(
            _Table, lines.isEmpty() ? QStringList() : lines.first().split(QLatin1Char('\t')), _Exceptions);
        _Table.Open();
        _Table.EmptyTable();
        // The guard lives until the try block ends, so it covers every Append and Post below.
        const TMemData::TDisableControls quiet(_Table);
        for (int line = 1; line < lines.size(); ++line) {
            const QStringList values = lines[line].split(QLatin1Char('\t'));
            if (values.size() != columns.size())
                throw EMemDataError(QStringLiteral("%1, line %2: %3 columns instead of %4")
                                        .arg(_Table.Name())
                                        .arg(line + 1)
                                        .arg(values.size())
                                        .arg(columns.size()));
            _Table.Append();
            for (int i = 0; i < columns.size(); ++i) {
                const TColumn &column = columns[i];
                if (column.Action == TColumn::acUnknown) {
                    // This warning is logged on every record line, not once per column.
                    Log(ltWarning, c_LoadSender,
                        QStringLiteral("Field ") + column.Name + QStringLiteral(" not found in ")
                            + _Table.Name());
                } else if (column.Action == TColumn::acSet) {
                    try {
                        SetValue(_Table.Field(column.Field), values[i]);
                    } catch (const EMemDataError &_Error) {
                        // The message is rethrown with the table, the line and the column, so the
                        // outer handler logs where the conversion failed.
                        throw EMemDataError(QStringLiteral("%1, line %2, field %3: %4")
                                                .arg(_Table.Name())
                                                .arg(line + 1)
                                                .arg(column.Name, _Error.Message()));
                    }
                }
            }
            _Table.Post();
        }
    } catch (const std::exception &_Error) {
        const QString message = QString::fromUtf8(_Error.what());
        _Table.Cancel();
        _Table.EmptyTable();
        Log(ltError, c_LoadSender, message);
        throw EMemDataError(message);
    }
}

void TTableFile::Save(TMemData &_Table, const QString &_FileName)
{
    const QByteArray data = Write(_Table);
    // QSaveFile writes to a temporary file and replaces _FileName only on commit. A failed open, a
    // short write or a failed commit leaves any existing file unchanged before the throw.
    QSaveFile file(_FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw EMemDataError(QStringLiteral("Cannot write %1: %2").arg(_FileName, file.errorString()));
}

void TTableFile::Load(TMemData &_Table, const QString &_FileName, const QString &_Exceptions)
{
    QFile file(_FileName);
    // A missing file returns without touching the table; an existing file that cannot be opened is
    // logged and thrown.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        const QString message = QStringLiteral("Cannot read %1: %2").arg(_FileName, file.errorString());
        Log(ltError, c_LoadSender, message);
        throw EMemDataError(message);
    }
    Read(_Table, file.readAll(), _Exceptions);
}
