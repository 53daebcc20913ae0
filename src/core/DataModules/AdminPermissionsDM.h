#pragma once

#include "RecordTable.h"

#include <QList>
#include <QString>

class TMemData;
class TMemField;
class TdmMain;

// The protected settings (dmAdminPermissions): the property keys a super administrator locks
// so that administrators cannot change them. The module keeps them as rows of its table
// "CFGACR" (mdAdminPermissions: a row identifier and the list of keys or key prefixes, each
// between commas); the program offers eight fixed rows as switches (the one record of
// mdAdminPermissionsInterface, bound to the check boxes of the protected-settings page).
//
// A switch is on exactly while its row is in the table: switching it on adds the row (new),
// switching it off removes a new row at once or marks a row read from the module deleted, so
// the next write sends its deletion. Rows of other identifiers are kept as they are. Only a
// super administrator may change the lock list: below that level a switch falls back to its
// row's state.
class TdmAdminPermissions final : public TdmRecordTable
{
    Q_OBJECT
public:
    // One switch and the row it stands for.
    struct TProtection
    {
        QString Switch;
        QString Uid;
        QString List;
    };
    // The switches in the page's order, each paired with the row its caption names: PIN1
    // ("SIM PIN") with the row protecting GPRS:APN1.PIN, APN1 ("APN") with the row protecting
    // the access point name, user and password.
    static const QList<TProtection> &Protections();
    // Administrator level (ADMIN_PASSWORD_LEVEL) a change of the lock list needs.
    static constexpr int SuperAdminLevel = 2;

    explicit TdmAdminPermissions(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmAdminPermissions() override;

    // AttachMain gives the main data module: the module work, the administrator level, and its
    // signals (a new model re-initialises this one, a successful write resets the rows' change
    // states).

    TMemData &mdAdminPermissions() const { return *m_AdminPermissions; }
    TMemData &mdAdminPermissionsInterface() const { return *m_Interface; }

    // Reopens both tables: no rows, every switch off.
    void Init() override;

    // Counts one step and starts the select job on "CFGACR"; RefreshAdminPermissions follows.
    void ReadAdminPermissions();
    // The select job's success: fills the rows from the job's result and counts one step.
    void RefreshAdminPermissions();
    // Empties the rows and fills them from a select result; the switches follow. Rows without
    // an identifier, repeated or broken ones are logged and skipped. Returns the rows loaded.
    int Fill(const QString &_ResultText) override;
    // Writes the pending row changes (key "UID"); the main data module's step callbacks follow.
    void WriteAdminPermissions();

    // Switches by name as the page does; false when the switch is unknown or the user may not
    // change the lock list (the switch then keeps its state).
    bool SetSwitch(const QString &_Switch, bool _On);
    bool Switch(const QString &_Switch) const;
    // Whether the current user may change the lock list (a super administrator, or nobody
    // connected: full rights while offline).
    bool CanChange() const;
    // Sets every switch from the rows (after a configuration file loaded the rows).
    void SyncSwitches();
    // Loads the rows from a configuration file's table file; the switches follow the rows (the
    // switch record need not be loaded).
    void LoadFromFile(const QString &_FileName);

private:
    void OnSwitchChange(TMemField &_Field);
    // The visible row with _Uid, or -1.
    int FindRow(const QString &_Uid) const;
    void AddRow(const TProtection &_Protection);
    void RemoveRow(const QString &_Uid);
    // Writes a switch field without running its handler.
    void PutSwitch(const QString &_Switch, bool _On);

    // The rows, under the name the model gives them.
    TMemData *m_AdminPermissions;
    TMemData *m_Interface;
    // Set while the model itself changes switches or rows, so the switch handler stays out.
    bool m_OnDataChange = false;
};
