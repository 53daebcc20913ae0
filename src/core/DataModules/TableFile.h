#pragma once

#include <QByteArray>
#include <QString>

class TMemData;

// The text form of a whole table, used for the tables inside configuration files.
//
// UTF-8 with a byte-order mark, lines ending with CR LF. Line 1 names the visible fields in
// field order, each followed by a tab unless it is the table's last field (so a hidden last
// field leaves a trailing tab). Then one line per visible record, in the table's current
// order, with the same columns: each value is the field's text form with every tab written as
// the character 0x05, every CR as 0x06 and every LF as 0x07, so a value never breaks its line
// or shifts the columns after it.
//
// Reading matches columns to fields by name without regard to case. A column the table does
// not have is logged (a warning per record) and skipped; calculated fields and the columns
// named in the exception list are skipped. Each line becomes a record appended with the
// table's own defaults and handlers. A line whose column count differs from the header's, or a
// value that does not convert to its field's type, stops the load: the table is left empty,
// the error is logged and raised as EMemDataError.
class TTableFile
{
public:
    // Posts a pending edit first; the cursor does not move.
    static QByteArray Write(TMemData &_Table);
    // _Exceptions: column names to ignore, separated by commas.
    static void Read(TMemData &_Table, const QByteArray &_Data, const QString &_Exceptions = QString());

    // Throws EMemDataError when the file cannot be written.
    static void Save(TMemData &_Table, const QString &_FileName);
    // A missing file loads nothing and leaves the table as it is.
    static void Load(TMemData &_Table, const QString &_FileName, const QString &_Exceptions = QString());

    static QString Escape(const QString &_Text);
    static QString Unescape(const QString &_Text);
};
