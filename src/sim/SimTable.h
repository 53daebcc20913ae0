#pragma once

// One numbered record table of the simulated module ("INEV", "EVENTS", …) and the table
// command grammar that works on it. A record keeps the index it was stored under for its
// whole life: deleting a record leaves a gap, and a new record takes the index after the
// highest one in use, as the module's flash tables do.
//
// Field names are lower case, as the program writes them in its commands; the layout is the
// order of the fields in a record line after the index ("<index><field1><field2>…"). The
// table only accepts fields of its layout in a filter, an add or a modification: the module
// refuses a command with a field it does not have.
//
// Not thread-safe on its own: TSimTables serialises every use.
#include "SimModule.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

struct TSimRecord
{
    int Index = -1;
    QMap<QString, QString> Fields;

    QString Field(const QString &_Name) const { return Fields.value(_Name); }
    bool operator==(const TSimRecord &) const = default;
};

// Name and value pairs in the order written: "<name=value><name=value>…".
using TSimFieldList = QList<std::pair<QString, QString>>;

class TSimTable
{
public:
    // Fills in fields the module derives itself, after every add and modification.
    using TCompleter = std::function<void(TSimRecord &)>;

    TSimTable(
        const QString &_Name, const QStringList &_Layout, int _Maximum, const QString &_UniqueField = {});
    virtual ~TSimTable();
    TSimTable(const TSimTable &) = delete;
    TSimTable &operator=(const TSimTable &) = delete;

    QString Name() const { return m_Name; }
    QStringList Layout() const { return m_Layout; }
    int Maximum() const { return m_Maximum; }
    void SetMaximum(int _Maximum) { m_Maximum = _Maximum; }
    void SetCompleter(TCompleter _Completer) { m_Completer = std::move(_Completer); }
    // On: two CR LF between records in a select reply, which the module does now and then.
    void SetDoubleLineBreaks(bool _On) { m_DoubleLineBreaks = _On; }

    // The records in index order.
    virtual QList<TSimRecord> Records() const;
    std::optional<TSimRecord> Record(int _Index) const;
    // Replaces the whole content; each record keeps the index it carries (a negative index
    // takes the next free one). Fields outside the layout are dropped.
    virtual void SetRecords(const QList<TSimRecord> &_Records);
    // Appends like ADD, but when the table is full the oldest record gives way (the event
    // list is a ring). Returns the new record's index.
    int AppendRing(const QMap<QString, QString> &_Fields);

    // Runs one table command: the text after the table name and "::" ("STATEX", "RESET",
    // "ADD::<a=1>", "<uid=X>::[*]::{<DEL>}", "::[+0,10]::{<__INDEXL()?><()?>}", …).
    TSimReply Execute(const QString &_Command);

    // The record as one line of a select reply with all its layout fields, without line end.
    QString RecordLine(const TSimRecord &_Record) const;

    // "<name=value>…" (optionally in braces) → the pairs with lower-case names; nullopt when
    // the text is not of that form. An empty text gives an empty list.
    static std::optional<TSimFieldList> ParseFieldText(const QString &_Text);

protected:
    virtual TSimReply AddRecord(const TSimFieldList &_Fields);
    virtual TSimReply ModifyRecords(const QList<int> &_Indexes, const TSimFieldList &_Fields);
    virtual TSimReply DeleteRecords(const QList<int> &_Indexes);
    virtual TSimReply ResetRecords();
    virtual bool IsKnownField(const QString &_Name) const;

    // The index a new record gets: one after the highest in use, 0 in an empty table.
    int NextIndex() const;
    void Complete(TSimRecord &_Record) const;

    QMap<int, TSimRecord> m_Records;

private:
    TSimReply StateReply() const;
    TSimReply RangeCommand(const QString &_Command);
    TSimReply SelectReply(const QList<TSimRecord> &_Records, const QStringList &_Columns) const;
    bool Matches(const TSimRecord &_Record, const TSimFieldList &_Filter) const;

    QString m_Name;
    QStringList m_Layout;
    int m_Maximum;
    QString m_UniqueField;
    TCompleter m_Completer;
    bool m_DoubleLineBreaks = false;
};
