#pragma once

// A grid saved as a ";"-separated text file: a header line of captions, then one line per
// visible record of the table, fields in the given order. A field holding ";", a quote or a
// line break is quoted, its quotes doubled, so any CSV reader with ";" as delimiter reads the
// grid back exactly. UTF-8, lines ended by CR LF.
#include <QString>
#include <QStringList>

class TMemData;

QString CsvField(const QString &_Text);
bool SaveTableToCsv(const TMemData &_Table, const QStringList &_Fields, const QStringList &_Captions,
    const QString &_FileName, QString *_Error = nullptr);
