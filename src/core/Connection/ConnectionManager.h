#pragma once

// The single owner of the link to the module. A thread that keeps the current connector in
// the state the user asked for (connected or not) on a 50 ms round: it creates the connector
// of the chosen mode, opens and closes it, notices failures and blocking, and each time the
// link comes up runs the connect sequence (module type, identifier, password, the module's
// log channels over USB, the lock). It owns the program's two slot threads: the data slot
// (the request engine, channel 6) and the information slot (channel 10).
//
// Threads. The main thread calls Connect, Disconnect and SetConnectionMode, which only leave
// wishes for the manager thread; every transition, every connector switch and both sequences
// run on the manager thread. The main window polls the state and the progress figures on its
// display round, and is told when the link state changes so it need not wait for that round.
// Whatever the manager hands to the models (program events, sequence results) runs on the
// main thread through a synchronous call; while the program exits those calls are withdrawn
// or served, never left waiting on each other.
//
// Life cycle: created with its thread suspended; Start resumes it (after the data modules
// exist); DoBeforeDestroy disconnects, stops the manager thread, then the information slot and
// the data slot, then frees the connector — each thread joined before its object goes.
#include "Connection/ConnectSequenceTarget.h"
#include "Connection/ConnectionContext.h"
#include "Connection/ConnectorConfig.h"
#include "Connection/DataSlot.h"
#include "Connection/InformationSlot.h"
#include "Connection/InformationTarget.h"
#include "Connection/Job.h"
#include "Connection/ModuleConnection.h"
#include "Connection/ModuleIdentification.h"
#include "Connection/TransportRegistry.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TConnector;

struct TConnectionManagerOptions
{
    // Where the connector of each mode comes from; SetConnectionMode refuses a mode the
    // registry has no transport for. Null: no transport at all. The owner may register more
    // while the manager runs (before the mode is chosen).
    std::shared_ptr<const TTransportRegistry> Transports;
    TDataSlotTimeOuts DataSlotTimeOuts;
    // The program's major version, which a fully supported module shares.
    int ProgramMajor = DefaultProgramMajor();

    static int DefaultProgramMajor();
};

class TConnectionManager final : public TConnectionContext, public TModuleConnection
{
public:
    // The manager's round, and how long exit waits for each thread before it cuts work short.
    static constexpr int RoundMs = 50;
    static constexpr int StopWaitMs = 3000;
    // The program events kept for KonfexEvents.
    static constexpr qsizetype EventHistoryLimit = 1000;

    // Not connected, mode cmNone, no connector, no slots; the thread waits for Start.
    explicit TConnectionManager(TConnectionManagerOptions _Options = {});
    // Runs DoBeforeDestroy when the owner has not.
    ~TConnectionManager() override;

    TConnectionManager(const TConnectionManager &) = delete;
    TConnectionManager &operator=(const TConnectionManager &) = delete;

    // --- Wiring (main thread)
    // Where the sequences report to (the configuration and status models).
    void SetSequenceTarget(const TConnectSequenceTarget &_Target);
    // Where the information slot hands the module's unasked messages.
    void SetInformationTarget(const TInformationTarget &_Target);

    // Creates both slots (so they are there as soon as this returns) and resumes the
    // manager thread, which switches to USB unless another mode was chosen before.
    void Start();

    // --- The user's wishes (main thread; the manager thread does the work)
    // Connect with the password digest (MD5 hex; empty: no password) and the connector's
    // parameters. Stays connected (reconnecting after a link loss) until Disconnect.
    void Connect(const QString &_AdminPassword, const TConnectorConfig &_ConnectorConfig);
    QString AdminPasswordDigest() const override;
    void SetAdminPasswordDigest(const QString &_Digest) override;
    // Ends the connection or the connect attempt (also the progress window's Cancel while
    // connecting, and the manager itself when it refuses a module).
    void Disconnect();
    // Chooses the connection mode. False, with nothing changed, when the mode has no connector
    // (logged) or the manager has been destroyed. The manager thread replaces the connector on
    // its next round; a connection of the old mode is ended first.
    bool SetConnectionMode(TConnectionMode _Mode);
    bool HasConnectorFor(TConnectionMode _Mode) const;
    // The transports the connectors come from (never null).
    const TTransportRegistry &Transports() const { return *m_Transports; }
    // Disconnect, then wait (serving the main thread's queue) until the link is down and the
    // manager is neither connecting nor disconnecting; false after _TimeoutMs.
    bool DisconnectAndWait(int _TimeoutMs);
    // Program exit, see the class comment. Main thread; idempotent.
    void DoBeforeDestroy();

    // Adds a line to the program's event list (see KonfexEvents); nothing while the manager
    // is stopping or the list is switched off. Any thread.
    void LogKonfexEvent(const QString &_Event);

    // --- State (any thread)
    bool DoTerminateThread() const { return m_DoTerminate; }
    bool IsTerminated() const { return m_Terminated; }
    // A connect attempt or the connect sequence is under way.
    bool Connecting() const { return m_Connecting; }
    // The connector reported the link up and the manager has taken note. This is already true
    // while the connect sequence runs; see Ready.
    bool Connected() const override { return m_Connected; }
    // Connected and the connect sequence is over: the module may be worked with.
    bool Ready() const { return m_Connected && !m_Connecting && m_Connect; }
    bool Disconnecting() const { return m_Disconnecting; }
    bool IsDisconnecting() const override { return m_Disconnecting; }
    // The chosen mode (the connector follows within one round).
    TConnectionMode ConnectionMode() const override { return m_ConnectionMode; }
    // The chosen mode's connector is in place: a Connect now goes through it.
    bool ModeApplied() const { return !m_ModeRequested; }
    std::shared_ptr<TConnector> Connector() const override;

    // Event following is on (set by the configuration model whenever EVENTS_FOLLOW changes).
    bool Follow() const { return m_Follow; }
    void SetFollow(bool _Follow) { m_Follow = _Follow; }
    void SetEventsFollow(bool _EventsFollow) override { SetFollow(_EventsFollow); }
    // The connect sequence is to stop (the progress window's Cancel).
    bool Cancel() const { return m_Cancel; }
    void SetCancel(bool _Cancel) { m_Cancel = _Cancel; }

    // Runs on the main thread soon after connecting, connected, ready or disconnecting may have
    // changed (a burst of changes runs it once). Main thread; empty clears it.
    void SetStateListener(std::function<void()> _Listener);

    // Progress figures of connecting and disconnecting, polled by the main window.
    TTransferMode ProgressbarTransferMode() const { return m_ProgressbarTransferMode; }
    int ProgressbarMax() const { return m_ProgressbarMax; }
    int ProgressbarPosition() const { return m_ProgressbarPosition; }
    bool ProgressbarCancelButtonIsEnabled() const { return m_ProgressbarCancelButtonIsEnabled; }
    QString ProgressbarText() const;

    // The program's event list is kept (on from creation; the main window turns it off
    // while it closes).
    bool KonfexEventLogEnabeld() const { return m_KonfexEventLogEnabeld; }
    void SetKonfexEventLogEnabeld(bool _Enabled) { m_KonfexEventLogEnabeld = _Enabled; }
    // The program events of this run, oldest first (at most EventHistoryLimit).
    QStringList KonfexEvents() const;

    // The connected module's type without its version ("Kestrel4_S_RUVU"); the offline
    // configurator sets it without a module.
    QString ConnectedModuleType() const;
    void SetConnectedModuleType(const QString &_ModuleType);
    TModuleIdentification IsIdentifiedModuleType() const override { return m_IsIdentifiedModuleType; }

    // The slots; null before Start and after DoBeforeDestroy. Read them on the main thread.
    TDataSlot *DataSlot() const override { return m_DataSlot.get(); }
    TInformationSlot *InformationSlot() const { return m_InformationSlot.get(); }

    // "cmUSB", "cmZax", … : the mode's name and the name of its translated text.
    static QString ModeName(TConnectionMode _Mode);

private:
    // --- ConnectionManager.cpp: the thread, the round, the wishes, progress and events
    void Execute();
    // One round of the state machine; _PreviousConnect is the wish seen by the last round.
    void Round(bool &_PreviousConnect);
    void SetConnected(bool _Connected);
    void SetConnecting(bool _Connecting);
    void SetDisconnecting(bool _Disconnecting);
    void NotifyState();
    void SetProgressbarText(const QString &_Text);
    // _First + CR LF + _Second (translated); _First alone when _Second is null.
    static QString ProgressText(const char *_First, const char *_Second = nullptr);
    // Sleeps one round or until the thread is woken.
    void Rest(int _Ms);
    void Wake();
    // A translated text; its name when no language has it.
    static QString Text(const QString &_Name);
    std::shared_ptr<const TConnectSequenceTarget> Target() const;
    // Runs a function of the target on the main thread and waits for it (withdrawn when the
    // manager is stopping).
    void CallTarget(std::function<void()> TConnectSequenceTarget::*_Function);
    // On the main thread: runs its events until the next one arrives or _Ms passed (the
    // manager's calls, its state changes and its wake-ups post one). Elsewhere: sleeps up to
    // _Ms or until woken.
    void Serve(int _Ms);
    // Posts the main thread a "look again" (at most one waits in its queue at a time), so a
    // main-thread loop that waits for a state of the manager sees it at once; _StateChanged
    // also has the state listener run there.
    void WakeMainThread(bool _StateChanged = false);

    // --- ConnectorSwitch.cpp: replacing the connector, on the manager thread
    void ApplyConnectionMode(TConnectionMode _Mode);
    // Takes the connector away from the slots and frees it.
    void ReleaseConnector(std::shared_ptr<TConnector> _Connector);
    void PublishConnector(std::shared_ptr<TConnector> _Connector);
    // Cancels the data slot's job and waits until it is gone (bounded).
    void CancelDataSlotJob(const QString &_Sender);

    // --- ConnectSequence.cpp
    void DoAfterConnected();
    // Callback of the module-type read (main thread).
    void GetModuleTypeSuccess();
    // Runs one step of a sequence as a no-wait job on this thread.
    void RunSequenceJob(TJobType _Type, const QString &_Todo, std::function<void()> _Callback,
        bool _Silent = true, TOperationDirection _Direction = odWrite);
    // The connect sequence is to stop: cancelled, or the manager is stopping.
    bool SequenceCancelled() const { return m_Cancel || m_DoTerminate; }

    // --- DisconnectSequence.cpp
    void DoBeforeDisconnect();
    // Queues a job with the data slot and waits until it is done.
    void QueueAndWait(const TJob &_Job, const QString &_Sender);
    // The manager thread's last work at exit: the disconnect, when the link is still up.
    void FinishOnExit();
    void StopSlots();
    void DisposeConnector();

    const TConnectionManagerOptions m_Options;
    const std::shared_ptr<const TTransportRegistry> m_Transports;

    // Guards the texts and records below (the progress text above all).
    mutable std::mutex m_CriticalSection;
    QString m_ProgressbarText;
    QString m_AdminPassword;
    TConnectorConfig m_ConnectorConfig;
    QString m_ConnectedModuleType;
    QString m_KonfexEvent;
    QStringList m_KonfexEvents;
    std::shared_ptr<const TConnectSequenceTarget> m_Target;
    TInformationTarget m_InformationTarget;

    // The current connector; the slots read it from their threads.
    mutable std::mutex m_ConnectorLock;
    std::shared_ptr<TConnector> m_Connector;
    // The mode the current connector was made for (manager thread only): the sequences
    // follow the connector, not a mode that was chosen since.
    TConnectionMode m_AppliedMode = cmNone;

    std::atomic<bool> m_DoTerminate { false };
    std::atomic<bool> m_Terminated { false };
    std::atomic<bool> m_Destroyed { false };
    std::atomic<bool> m_Connecting { false };
    std::atomic<bool> m_Disconnecting { false };
    std::atomic<bool> m_Connected { false };
    std::atomic<bool> m_Connect { false };
    std::atomic<bool> m_Cancel { false };
    std::atomic<bool> m_Follow { false };
    std::atomic<bool> m_KonfexEventLogEnabeld { true };
    std::atomic<TConnectionMode> m_ConnectionMode { cmNone };
    std::atomic<TConnectionMode> m_RequestedMode { cmNone };
    std::atomic<bool> m_ModeRequested { false };
    std::atomic<TModuleIdentification> m_IsIdentifiedModuleType { miNone };

    std::atomic<TTransferMode> m_ProgressbarTransferMode { tmNone };
    std::atomic<int> m_ProgressbarMax { 0 };
    std::atomic<int> m_ProgressbarPosition { 0 };
    std::atomic<bool> m_ProgressbarCancelButtonIsEnabled { true };

    // Created by Start on the main thread, freed by DoBeforeDestroy after the manager thread
    // has ended; the information slot first, as it was created first.
    std::unique_ptr<TInformationSlot> m_InformationSlot;
    std::unique_ptr<TDataSlot> m_DataSlot;

    // What a posted "look again" carries to the main thread (shared with the posted call, so a
    // call that runs after the manager is gone finds it still there).
    struct TMainThreadWake
    {
        std::atomic<bool> Pending { false };
        std::atomic<bool> StateChanged { false };
        std::function<void()> StateListener; // main thread only
    };
    const std::shared_ptr<TMainThreadWake> m_MainThreadWake = std::make_shared<TMainThreadWake>();

    std::mutex m_WakeLock;
    std::condition_variable m_WakeSignal;
    // Guarded by m_WakeLock: a wish (connect, disconnect, a mode) came in since the last
    // round, so the next round starts at once.
    bool m_WakeRequested = false;
    std::thread m_Thread;
};
