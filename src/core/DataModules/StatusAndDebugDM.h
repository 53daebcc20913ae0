#pragma once

#include "BaseDM.h"
#include "Connection/ConnectionContext.h"
#include "Connection/InformationTarget.h"
#include "Connection/Job.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class TLogger;
class TMemData;
class TMemField;
class TdmMain;

// The module's live picture: its status (the flat record mdModuleStatus with one field per
// status key, and the grouped display list mdModuleStatus2 with a text for each raw value),
// the commands that change that state (arming, the two outputs), its event list (mdEvents,
// read when following starts and kept current by the module's add, change and delete
// reports), the debug lines it streams (mdDebug, also written to the module log file) and its
// system event log (mdDebugLog). Main thread only: the engine's callbacks and the information
// slot's deliveries reach it there.
class TdmStatusAndDebug final : public TdmBase
{
    Q_OBJECT
public:
    // The style a status row is drawn in.
    enum TMark { mkPlain, mkNormal, mkDifferent, mkWrong };

    explicit TdmStatusAndDebug(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmStatusAndDebug() override;

    void AttachMain(TdmMain *_Main);
    // The module log file goes to _Folder (files "YYYYMMDD_module.log"); empty: none.
    void StartModuleLogger(const QString &_Folder);
    TLogger *ModuleLogger() const { return m_ModuleLogger.get(); }
    // What the information slot hands to this model (calls end once the model is gone).
    TInformationTarget InformationTarget();

    TMemData &mdModuleStatus() const { return *m_ModuleStatus; }
    TMemData &mdModuleStatus2() const { return *m_ModuleStatus2; }
    TMemData &mdModuleStatus2Groups() const { return *m_Groups; }
    TMemData &mdServerState() const { return *m_ServerState; }
    TMemData &mdEvents() const { return *m_Events; }
    TMemData &mdDebug() const { return *m_Debug; }
    TMemData &mdDebugLog() const { return *m_DebugLog; }

    void Init() override;
    void Localize() override;

    // --- Status
    void InitModuleStatus();
    void InitModuleStatus2();
    void RefreshModuleStatus2();
    // Clears the page and asks the module; false (and the page as it was, with a message)
    // when the engine does not take the job.
    bool GetStatus();
    void GetStatusSucces(const QString &_ResultText);
    void ReceiveModuleStatusInformation(const QString &_Tag, const QString &_Information);
    void SetModuleStatusValue(const QString &_Key, const QString &_Value);
    // The display text of a raw value (throws on a value the rule cannot show).
    QString DisplayText(const QString &_Key, const QString &_Value);
    static TMark Mark(const QString &_Key, const QString &_Value);
    // The keys of the display list in the connection mode, by group (1 to 5).
    static QList<QStringList> DisplayKeys(TConnectionMode _Mode);

    // --- Commands
    // Whether the module may be armed or disarmed from here: its arming state is known and
    // it allows remote arming (status ADE = 1).
    bool ArmingAllowed() const;
    // Whether output _Output (1 or 2) can be switched: its state is known.
    bool OutputKnown(int _Output) const;
    // _Outcome (optional) is told whether the module took the command.
    void Arm(const TCommandOutcome &_Outcome = {});
    void Disarm(const TCommandOutcome &_Outcome = {});
    // Arm when the flat ARM is zero, else disarm.
    void ArmOrDisarm();
    void SetOutputState(int _Output, bool _Activate, const TCommandOutcome &_Outcome = {});
    // The inverse of the output's current state.
    void ToggleOutput(int _Output);

    // --- Events
    void SetFollowEventsCount(const QString &_Count);
    QString FollowEventsCount() const { return m_FollowEventsCount; }
    void FollowEvents();
    void StopFollowEvents();
    bool Following() const;
    void RefreshEvents(const QString &_ResultText);
    void ShowEvents(const QString &_ResultText);
    bool AppendEvent(const QString &_Line);
    void ReceiveEvents(const QString &_Tag, const QString &_Information);
    static QString ReplaceEventStatusText(const QString &_Text);
    // The hint of a channel status character; empty for one without.
    QString EventStatusHint(const QString &_Character) const;
    // The channel state columns of mdEvents, in record order.
    static const QStringList &ChannelFields();

    // --- Debug lines and the system event log
    void InitDebug();
    void ReceiveDebugInformation(const QString &_Tag, const QString &_Information, bool _Unlimited, int _Type,
        const QDateTime &_Arrival);
    void GetDebugLog(const QString &_Count);
    void RefreshDebugLog(const QString &_ResultText);
    bool AppendDebugLog(const QString &_Line);

signals:
    // The window re-evaluates its commands (ARM, ADE, REL1, REL2, WSCP changed).
    void ActionsRefreshRequested();
    // The TID changed: the window redraws the identifier QR code.
    void TidChanged(const QString &_Tid);
    // A message for the user.
    void MessageRequested(TMessageType _Type, const QString &_Text);
    // Grid redrawing of a table off (true) and on again (false); balanced.
    void UpdatesSuspended(TMemData *_Table, bool _Suspended);
    // Following started or stopped (also when a follow could not start).
    void FollowingChanged(bool _Following);

private:
    void CreateTables();
    void FillGroups();
    void FillServerStates();
    QString Caption(const QString &_Key, bool _Refresh) const;
    void ValueChanged(TMemField &_Field);
    void RecomputeRfp();
    void ShowText(const char *_Name, TMessageType _Type);
    TConnectionMode Mode() const;
    QString ResultText() const;
    // A job whose callbacks reach this model only while it exists.
    TJobCallback Call(void (TdmStatusAndDebug::*_Method)());
    void GetStatusDone();
    void StartArming(bool _Arm, const TCommandOutcome &_Outcome);
    void ArmSucces();
    void ArmFailed();
    void OutputRefused();
    // Shows output _Key's state as the module took it.
    void ShowOutput(const QString &_Key, bool _On);
    void RefreshEventsDone();
    void ShowEventsDone();
    void RefreshDebugLogDone();
    void ShowDebugLogDone();
    void SetFollowing(bool _Following);
    void SplitAndAppend(
        const QString &_ResultText, bool (TdmStatusAndDebug::*_Append)(const QString &), TMemData &_Table);
    void WriteModuleLog(const QString &_Line);

    TdmMain *m_Main = nullptr;
    TMemData *m_ModuleStatus;
    TMemData *m_ModuleStatus2;
    TMemData *m_Groups;
    TMemData *m_ServerState;
    TMemData *m_Events;
    TMemData *m_Debug;
    TMemData *m_DebugLog;
    std::unique_ptr<TLogger> m_ModuleLogger;
    QString m_FollowEventsCount = QStringLiteral("10");
    // The output a USB switch is on its way to (its refusal is reported).
    int m_PendingOutput = 0;
    // An operator search is under way and the module has reported no network since it began.
    bool m_NetworkLostInSearch = false;
};
