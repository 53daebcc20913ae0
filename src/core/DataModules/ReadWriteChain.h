#pragma once

#include "Connection/Job.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TEventModels;
class TdmMain;

// The read and write chains: the whole configuration moved between the module and the models
// as a series of steps, one job at a time. The step counter and the kind of operation live in
// the settings READ_WRITE_OPERATION_STATUS and READ_WRITE_OPERATION_TYPE: an odd status names
// the step to start next, the following even one says that step's job is running; the jobs'
// callbacks move it on to the next odd status (or back to 0 on failure), and the last step's
// success returns it to 0.
//
// The chain does not run on its own: a driver calls Tick. A tick starts the step of an odd
// status and watches an even one; when the status is back at 0 the operation is over and
// Finished tells how it ended. Drivers tick as soon as StatusChanged says a step's job has
// moved the status on (so the chain runs at the link's speed), and on a slow timer besides,
// which only watches for a step that queued no job.
//
// Every way out ends the chain with a message and the property editors enabled again: a step
// that raises, a step whose job is refused before it reaches the engine, a step that queues no
// job at all (the counter would otherwise stay even for ever), and a job that fails in the
// engine (its message is the engine's own). Template deletions are sent after the tables that
// name templates, so the module never holds an event pointing at a deleted template.
//
// Main thread only.
class TReadWriteChain : public QObject
{
    Q_OBJECT
public:
    enum TOperation : int {
        opIdle = -1,
        opRead = 0,
        opWrite = 1,
    };

    // One step: the odd status it starts at, a name for the log and the tests, and what it
    // does. A step counts its start (status + 1) and its job's callbacks count its end.
    struct TStep
    {
        int Status = 0;
        QString Name;
        std::function<void()> Run;
    };

    // How an operation ended.
    struct TOutcome
    {
        TOperation Operation = opIdle;
        bool Success = false;
        // The message the chain itself has for the user; empty when the engine or the model
        // has already left one (or the user cancelled).
        TMessageType MessageType = mtNone;
        QString Message;
        // The user cancelled (the running job was dropped) or stopped it (the running job
        // ran to its end, no step started after it).
        bool Cancelled = false;
        bool Stopped = false;
        // What the write had to send when it started (TEventModels::UnwrittenChanges).
        int Changes = 0;
        // The names of the steps that ran to their end and of those that did not.
        QStringList Done;
        QStringList NotDone;
    };

    // Ticks with the status even and no job in the engine after which a step counts as
    // stalled (a job's callback is posted to the main thread after the engine lets go of the
    // job, so one idle look is not proof).
    static constexpr int StallTicks = 3;
    static constexpr int StallMs = 1000;
    // A status that no step of the table is; step 11 of both chains is passed over.
    static constexpr int SkippedStatus = 11;

    TReadWriteChain(TdmMain &_Main, TEventModels &_Models, QObject *_Parent = nullptr);
    ~TReadWriteChain() override;

    // The step table of an operation, in order.
    QList<TStep> Steps(TOperation _Operation) const;
    // Replaces what the step at _Status does (fault injection in tests; a driver that needs
    // a step of its own). False when the table has no such step.
    bool ReplaceStep(TOperation _Operation, int _Status, std::function<void()> _Run);

    // The constant of the reason a write must not start now, or empty: a configuration with
    // neither a Contact ID user code nor any IP channel or voice number is refused.
    QString WriteRefusal() const;

    // Starts an operation at status 1 (a read also clears IMPORT). False while one runs.
    bool Start(TOperation _Operation);
    // One round of the driver: starts the step of an odd status or watches the running one,
    // and ends the operation when the status is back at 0. True while the operation goes on
    // (the driver calls again), false when it is over or none runs.
    bool Tick();
    // Starts _Operation and drives it to its end with a timer of _TickMs, running the main
    // thread's events meanwhile. True when it succeeded.
    bool Run(TOperation _Operation, int _TickMs = 100);
    // The user's cancel: the engine drops its job, the counter goes back to 0 and the
    // configuration counts as not read; the next tick ends the operation without a message.
    void Cancel();
    // The user's stop, for when leaving the module half way is worse than waiting: the
    // running step's job goes on to its end, no further step starts, and the operation ends
    // as stopped, its outcome saying which steps were done and which were not.
    void Stop();
    bool StopRequested() const { return m_StopRequested; }

    // The operation running (READ_WRITE_OPERATION_TYPE), opIdle when none.
    TOperation Operation() const;
    int Status() const;
    bool Running() const { return Operation() != opIdle; }
    // Where the running operation is: the share of its steps done (0 … 1), counting the
    // running step's own share _StepShare (0 … 1) in.
    double Progress(double _StepShare = 0) const;
    // The step started last in the running or last operation; 0 before the first.
    int LastStartedStatus() const { return m_LastStarted; }
    const TOutcome &LastOutcome() const { return m_LastOutcome; }

signals:
    void StepStarted(TReadWriteChain::TOperation _Operation, int _Status, const QString &_Name);
    // The status moved (a job's callback, a cancel, a step): a driver ticks again, from its
    // own event loop, never from inside the callback.
    void StatusChanged();
    void Finished(TReadWriteChain::TOutcome _Outcome);

private:
    void BuildSteps();
    void OnStatusChanged();
    const TStep *FindStep(TOperation _Operation, int _Status) const;
    void RunStep(TOperation _Operation, int _Status);
    void WatchRunningStep(int _Status);
    // Ends the running step as failed with the chain's own message.
    void Fail(const QString &_LogText);
    void Finish();
    void EnablePropertyControls();
    QString FailureText(TOperation _Operation) const;
    void SetStatus(int _Status);
    void SetOperation(TOperation _Operation);

    TdmMain &m_Main;
    TEventModels &m_Models;
    QList<TStep> m_ReadSteps;
    QList<TStep> m_WriteSteps;

    TOperation m_Running = opIdle;
    int m_LastStarted = 0;
    // The status last seen while a step runs, and how many ticks in a row it ran without a
    // job in the engine.
    int m_WatchedStatus = -1;
    int m_IdleTicks = 0;
    QElapsedTimer m_IdleSince;
    bool m_InTick = false;
    bool m_ChangedInTick = false;
    bool m_Failed = false;
    bool m_Cancelled = false;
    bool m_StopRequested = false;
    bool m_Stopped = false;
    int m_Changes = 0;
    // The status the operation was at when it ended (the step that did not end, if any).
    int m_EndStatus = 0;
    // The model gave the user a message during the running step (it refused a write itself).
    bool m_ModelMessage = false;
    bool m_PropertyControlsDisabled = false;
    QString m_Message;
    TOutcome m_LastOutcome;
};

Q_DECLARE_METATYPE(TReadWriteChain::TOutcome)
