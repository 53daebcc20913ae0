/*
 * Writes a table as ';'-separated text through CsvField, which quotes a cell only when it must.
 */
#include "GridCsv.h"

#include "MemData.h"

#include <QSaveFile>

QString CsvField(const QString &_Text)
{
    if (!_Text.contains(u';') && !_Text.contains(u'"') && !_Text.contains(u'\r') && !_Text.contains(u'\n'))
        return _Text;
    // For example, a;"b becomes "a;""b".
    return u'"' + QString(_Text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

bool SaveTableToCsv(const TMemData &_Table, const QStringList &_Fields, const QStringList &_Captions,
    const QString &_FileName, QString *_Error)
{
    QStringList lines;
    QStringList header;
    for (qsizetype i = 0; i < _Fields.size(); ++i)
        header << CsvField(_Captions.value(i, _Fields.at(i)));
    lines << header.join(u';');
    for (int row = 0; row < _Table.RecordCount(); ++row) {
        QStringList cells;
        for (const QString &field : _Fields)
            cells << CsvField(_Table.RowText(row, field));
        lines << cells.join(u';');
    }
    // QSaveFile writes aside and replaces the target only on commit, so a failed save leaves any
    // earlier file untouched.
    QSaveFile file(_FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (_Error != nullptr)
            *_Error = file.errorString();
        return false;
    }
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    if (!file.commit()) {
        if (_Error != nullptr)
            *_Error = file.errorString();
        return false;
    }
    return true;
}
