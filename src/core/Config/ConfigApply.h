#pragma once

// Brings values into a module's models before they are written: single properties (the
// command line's set) and whole configuration files (its write, later the window's import).
// Everything is checked first, in one place and one order: the connection's rights, then every
// property against the field rules (lock, level, kind, range, mask, length), then every table
// (its records against the models' fixed rows and keys, the changed fields against the table's
// rules); one refusal refuses the whole, and nothing has changed. Then the values go in
// through the models, as the editors would put them: properties through the property record
// (its change rules and display companions follow), changed records marked modified, records
// only in the file appended and records missing from it deleted through their models.
//
// Main thread only.
#include "Config/ConfigSnapshot.h"
#include "DataModules/FieldRules.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class TEventModels;
class TdmMain;

class TConfigApply
{
public:
    // What a connection below administrator level is told when it tries to change the module.
    static constexpr const char *ReadOnlyMessage = "read-only connection: give the administrator password";

    TConfigApply(TdmMain &_Main, TEventModels &_Models);

    // The rights and state the checks use (the connection's level, the property record).
    TRuleContext Context() const;
    // Whether the connection may change the module at all; false with ReadOnlyMessage.
    bool CanWrite(QString &_Message) const;

    // Whether _Value may go into the property _Key (a module key or a display companion):
    // the key exists and may be changed with these rights, and the value passes its rule.
    TRuleResult CheckProperty(const QString &_Key, const QString &_Value) const;

    // Sets properties as an editor does, all or none: each is checked first; then they are
    // set in order and the display companions they change are checked as well (a refusal
    // puts every value back). _Changes gets "property KEY" for each value that changed.
    bool SetProperties(
        const QList<std::pair<QString, QString>> &_Values, QStringList &_Changes, QString &_Message);

    // Brings _Snapshot's values into the models. A file that is refused by the checks
    // (an unknown table or field, records added to or removed from a table the module fixes,
    // a value a rule refuses, a field the rights do not reach) changes nothing; a refusal by a
    // model's own rule during the changes (validation, a template in use, "DEFAULT") can leave
    // part of the file in the models, so after false nothing is to be written. _Changes
    // receives what was applied, one line each.
    bool Apply(const TConfigSnapshot &_Snapshot, QStringList &_Changes, QString &_Message);

private:
    // The record tables' part of the checks.
    bool CheckTables(
        const TConfigSnapshot &_Snapshot, const TConfigSnapshot &_Current, QString &_Message) const;
    bool ApplyTables(const TConfigSnapshot &_Snapshot, const TConfigSnapshot &_Current, QStringList &_Changes,
        QString &_Message);

    TdmMain &m_Main;
    TEventModels &m_Models;
};
