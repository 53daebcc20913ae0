#pragma once

// A whole module configuration as plain text values: every property that is read and written,
// and every record table the read chain fills, each with its fields in the model's order and
// its records in the model's order. It is what the command-line tool reads, writes and
// compares, so it has two file forms that load into the same thing:
//
// JSON (UTF-8): {"format": "konfex-config", "version": 1, "properties": {KEY: VALUE, …},
//   "tables": {TABLE: {"key": FIELD, "fields": [FIELD, …], "records": [{FIELD: VALUE, …}, …]}}}
//   Object keys sort alphabetically; record arrays keep the model's order.
//
// Text (UTF-8, LF): one file with sections. "[properties]" then one "KEY<TAB>VALUE" line per
//   property; "[table NAME key=FIELD]" then a header line of the field names and one line per
//   record, tab-separated. Tabs and line breaks inside values are written as the characters
//   0x05, 0x06 and 0x07, as in the program's table files, so no value may hold those (nor NUL).
//   Lines starting with '#' are comments; the last line is "# end", and a file without it is
//   refused as cut short.
//
// Every table carries its records ("records": [] for none): a table without them is refused
// rather than read as empty. Within a table, each key appears once.
//
// A record holds the fields the module stores, as it stores them: the values the window shows
// converted from another field ("ISEN.DISPLAY" and its unit "ISEN.ME" from "ISEN" in
// milliseconds, "RP1.DISPLAY" from "RP1", "PR1_CHANNEL" and "PR1_REQUIRED" from a template's
// "PR1") are not part of it, so a file has one place for each value and the module's value is
// the one that is edited, written and compared.
//
// Values are compared as text; records are matched by their table's key field.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class TEventModels;
class TMemData;
class TdmMain;

class TConfigSnapshot
{
public:
    enum TFormat { cfJson, cfText };

    struct TTable
    {
        QString Name;
        QString Key;
        QStringList Fields;
        QList<QStringList> Records;

        // The record whose key field holds _Key, or -1.
        int FindRecord(const QString &_Key) const;
        QString Value(int _Record, const QString &_Field) const;
    };

    // One record table of the models, as the module names it.
    struct TTableSource
    {
        QString Name;
        QString Key;
        TMemData *Data = nullptr;
        // The write chain sends this table (the network operators are only read).
        bool Writable = true;
    };

    QMap<QString, QString> Properties;
    QList<TTable> Tables;

    // The record tables of the models, in the order of the read chain.
    static QList<TTableSource> TableSources(TdmMain &_Main, TEventModels &_Models);
    // The properties that are read and written (tag 1, locked or not).
    static bool IsWrittenProperty(int _Tag) { return _Tag % 10 == 1; }
    // For a field of _Data that the program derives from another ("ISEN.DISPLAY", "ISEN.ME",
    // "PR1_CHANNEL"): the field it follows ("ISEN", "PR1"). Empty for a field of its own.
    static QString BaseOf(const TMemData &_Data, const QString &_Field);

    static TConfigSnapshot Capture(TdmMain &_Main, TEventModels &_Models);

    QByteArray ToJson() const;
    QByteArray ToText() const;
    QByteArray Serialize(TFormat _Format) const { return _Format == cfJson ? ToJson() : ToText(); }
    // Either form, told apart by its first character. False with _Error naming the line, the
    // table, the record or the field on malformed input: invalid UTF-8, a wrong JSON type, a
    // table without its records array, a text form without its end line, a value holding NUL
    // or 0x05-0x07, a record key given twice.
    static bool Parse(const QByteArray &_Data, TConfigSnapshot &_Snapshot, QString &_Error);
    // What both forms refuse once read, whatever made the snapshot: a key, field or value
    // holding NUL or 0x05-0x07, a record key given twice. Parse runs it; so does the apply step.
    static bool CheckContents(const TConfigSnapshot &_Snapshot, QString &_Error);
    // The largest file Load reads.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
    // Reads and parses a file of either form; a file larger than MaxFileSize is refused
    // unread. _Error starts with the file's name.
    static bool Load(const QString &_FileName, TConfigSnapshot &_Snapshot, QString &_Error);

    const TTable *FindTable(const QString &_Name) const;

    // The differences from _From to _To, one line each, in a stable order:
    //   "property KEY: OLD -> NEW", "property KEY: only in first|second",
    //   "TABLE[KEY] FIELD: OLD -> NEW", "TABLE[KEY]: only in first|second",
    //   "table TABLE: only in first|second".
    static QStringList Diff(const TConfigSnapshot &_From, const TConfigSnapshot &_To);
};
