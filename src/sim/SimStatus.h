#pragma once

// The simulated module's live state: the status store that answers "REM:STS1?" (29 values in
// the module's order, or the first 24 as an older module sends them, optionally split with
// "<cntd.>" and continued by "REM:STS2?"), the unasked "STATE:{KEY=VALUE}" notifications it
// sends on every change once "REM:STATE=1" asked for them (after which it reports every value
// once), and the module functions that change that state: arming and disarming (refused
// unless ADE is 1), the two outputs ("IO:REL1=", "IO:REL2="), the test report and the
// restart, each with the event it lists. Debug lines ("DEBUG", "MSG", "GSMA") leave only for
// the channels "SLOG:ENABLED" names. The operator list answers "GSMState:OPL?".
//
// Thread-safe: its own lock guards the store; messages leave after it is released.
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class TSimModule;
class TSimTables;

class TSimStatus
{
public:
    // The keys of the status reply, in reply order; the first OlderModuleValues are what an
    // older module sends.
    static const QStringList &ReplyKeys();
    static constexpr int OlderModuleValues = 24;
    // Keys the module reports only as notifications.
    static const QStringList &NotifiedKeys();

    TSimStatus(TSimModule &_Module, std::shared_ptr<TSimTables> _Tables);
    // Creates the store for _Module and registers its readers and writers with it. The
    // handlers hold the store, so it lives as long as the module.
    static std::shared_ptr<TSimStatus> Attach(TSimModule &_Module, std::shared_ptr<TSimTables> _Tables);
    // The store attached to _Module; null when it has none.
    static std::shared_ptr<TSimStatus> Of(const TSimModule &_Module);

    QString Value(const QString &_Key) const;
    // Changes a value; reported as "STATE:{KEY=VALUE}" while notifications are on.
    void SetValue(const QString &_Key, const QString &_Value);
    // Every value back to the defaults (no notifications).
    void Reset();

    // The reply as the module sends it: "<v1><v2>…", with "<cntd.>" after _SplitAfter values
    // when splitting is on (the rest then answers "REM:STS2?").
    void SetOlderModule(bool _Older);
    void SetSplitAfter(int _Values); // 0: one reply
    // On: after an operator search the modem finds no network again (the provider stays
    // empty), as with no coverage.
    void SetNetworkLostAfterScan(bool _Lost);
    QString FirstReply() const;
    QString SecondReply() const;

    bool NotificationsOn() const;

    // Sends a debug line (tag "DEBUG", "MSG" or "GSMA") if the module's channel list holds
    // the tag; false when it was held back.
    bool SendDebug(const QString &_Tag, const QString &_Text);
    // A line of the module's system event log ("DEBLOG"), also sent as a DEBUG line.
    void LogSystemEvent(int _Identifier, const QString &_Text);
    // A new entry of the module's event list, in the module's own words; returns its UID.
    QString ListEvent(const QString &_Name, const QString &_Code, const QString &_Type);

private:
    // Under m_Lock.
    void InstallDefaults();
    QStringList ReplyValues() const;
    bool WriteOutput(const QString &_Key, const QString &_Value);
    bool Arm(bool _Arm);
    void SetRemoteState(const QString &_Value);

    TSimModule &m_Module;
    std::shared_ptr<TSimTables> m_Tables;
    mutable std::mutex m_Lock;
    QHash<QString, QString> m_Values;
    bool m_Older = false;
    int m_SplitAfter = 0;
    bool m_NetworkLostAfterScan = false;
};
