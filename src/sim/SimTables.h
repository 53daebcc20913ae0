#pragma once

// The simulated module's record tables: their layouts and limits, the table commands
// (table name + "::" + …) and the table settings ("TAB => EVENTS<00>EVREP_ADD=1"), and the
// module's own activity on its event list, which it reports unasked ("DBEV") while the
// program follows it. The content comes from TSimDefaultTables or from a test.
//
// Record line layouts (the fields after the index, in order):
//   CFG     name, items ("{KEY^value~…}", built from the property store)
//   EVSCH   name, pr1 … pr6
//   INCF    id, name, pol, isen, osen, ed, ld, h24, lim, forc, fol
//   INEV    inid, input, name, uid, ccode, ctype, cpart, czone, sname, s1 … s10, t1 … t10,
//           e1 … e4, p1 … p4, vi, msg, rp1, rp2, cam
//   SRVEV   etype, evq, ecm, name, uid, ccode, ctype, cpart, czone, sname, s1 … s10,
//           t1 … t10, e1 … e4, p1 … p4, vi, msg, rp1, rp2, cam
//   UEVCFG  name, cmd, ecm, uid, ccode, ctype, cpart, czone, sname, s1 … s10, t1 … t10,
//           e1 … e4, p1 … p4, vi, msg, rp1, rp2, cam
//   CFGACR  uid, list
//   VFLIST  name, caption, st
//   EVENTS  uid, time, type, ctab, name, cuser, ccode, cpart, czone, m1 … m4, c1, c2,
//           s1 … s10, t1 … t10, e1 … e4, p1 … p4
//   DEBLOG  time, text
//   GFOTA   vkey, url, comm
// "input" of INEV is the module's own name of the input ("IN" + inid); the program skips it.
// "type" of EVENTS is the event type ("1" alarm, "3" recovery); the program skips it too.
//
// Thread-safe: one lock serialises the tables; unasked reports leave after it is released.
#include "SimTable.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

class TSimConfigTable;
class TSimModule;

class TSimTables
{
public:
    static constexpr const char *EventsTable = "EVENTS";

    explicit TSimTables(TSimModule &_Module);
    ~TSimTables();
    TSimTables(const TSimTables &) = delete;
    TSimTables &operator=(const TSimTables &) = delete;

    // Creates the tables of _Module and registers their commands with it. The module's
    // handlers hold the tables, so they live as long as the module; the pointer handed back
    // must not outlive the module.
    static std::shared_ptr<TSimTables> Attach(TSimModule &_Module);

    TSimModule &Module() const { return m_Module; }
    QStringList Names() const;
    bool Contains(const QString &_Table) const;
    QStringList Layout(const QString &_Table) const;
    int Maximum(const QString &_Table) const;
    void SetMaximum(const QString &_Table, int _Maximum);

    // The records as the module holds them, in index order (CFG: built from the properties).
    QList<TSimRecord> Records(const QString &_Table) const;
    std::optional<TSimRecord> Record(const QString &_Table, int _Index) const;
    // The line a select returns for the record (without its line end).
    QString RecordLine(const QString &_Table, const TSimRecord &_Record) const;
    // Replaces a table's content (CFG: writes the items into the properties).
    void SetRecords(const QString &_Table, const QList<TSimRecord> &_Records);
    // Fills a table with _Count records made from its first record (or blank ones), with a
    // missing index after every _GapEvery records (0: no gaps), unique keys and names
    // numbered. Raises the maximum when needed. False for CFG and unknown tables.
    bool Seed(const QString &_Table, int _Count, int _GapEvery = 0);
    // Every table but CFG empty, the table settings off.
    void Clear();
    // The configuration keys in CFG's order (see TSimConfigTable::SetKeyOrder).
    void SetConfigKeyOrder(const QStringList &_Keys);
    // On: two CR LF between the records of a select reply.
    void SetDoubleLineBreaks(bool _On);

    // A table setting written with "TAB => " + table + "<00>" + name + "=" + value.
    QString Setting(const QString &_Table, const QString &_Name) const;

    // The module's own activity on its event list. An added event takes the next index and
    // pushes the oldest out of a full list; each change is reported unasked as
    // "DBEV:" + index + "$add$" / "$mod$" / "$del$" + uid (+ "$" + data) while the report
    // kind is switched on ("TAB => EVENTS<00>EVREP_ADD=1", …) and "SLOG:ENABLED" holds
    // "DBEV". The data of "add" is the record line without its index, that of "mod"
    // ":<" + field in upper case + "=" + value + ">:".
    int AppendEvent(const QMap<QString, QString> &_Fields);
    bool ChangeEvent(const QString &_Uid, const QString &_Field, const QString &_Value);
    bool DeleteEvent(const QString &_Uid);

    // One table command: the text after _Table + "::".
    TSimReply Execute(const QString &_Table, const QString &_Command);
    // One "TAB => " command: the text after the prefix.
    TSimReply ExecuteSetting(const QString &_Argument);

private:
    TSimTable *Find(const QString &_Table) const;
    bool ReportsOn(const QString &_Kind) const;
    void SendReports(const QStringList &_Reports);
    void Add(std::unique_ptr<TSimTable> _Table);

    TSimModule &m_Module;
    mutable std::mutex m_Lock;
    std::map<QString, std::unique_ptr<TSimTable>> m_Tables;
    TSimConfigTable *m_Config = nullptr;
    QHash<QString, QString> m_Settings;
};
