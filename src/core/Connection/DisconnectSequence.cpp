// TConnectionManager: the disconnect steps (the module is told goodbye over USB) and the
// program's exit, which stops every thread of the link before its object goes.
#include "ConnectionManager.h"

#include "Common/LogType.h"
#include "Connection/Connector.h"
#include "Connection/ModuleCommands.h"

#include <chrono>
#include <thread>

using namespace ModuleCommands;

namespace {

using TSteadyClock = std::chrono::steady_clock;

// A goodbye command takes a few milliseconds: the first looks come quickly, a longer wait
// (a job being cancelled) is polled at the slower pace.
constexpr int QuickPollMs = 1;
constexpr int QuickPollForMs = 100;
constexpr int PollMs = 10;
// How long a job of the disconnect steps may take to be accepted by the data slot and to run;
// the jobs' own time-outs end them sooner, this only keeps a stuck slot from holding the
// manager for ever.
constexpr int QueueWaitMs = 5000;
constexpr int JobWaitMs = 60000;

bool WaitFor(const std::function<bool()> &_Done, int _TimeoutMs)
{
    const auto start = TSteadyClock::now();
    const auto deadline = start + std::chrono::milliseconds(_TimeoutMs);
    while (!_Done()) {
        const auto now = TSteadyClock::now();
        if (now >= deadline)
            return false;
        const bool quick = now - start < std::chrono::milliseconds(QuickPollForMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(quick ? QuickPollMs : PollMs));
    }
    return true;
}

} // namespace

void TConnectionManager::CancelDataSlotJob(const QString &_Sender)
{
    if (!m_DataSlot->HasJob())
        return;
    m_DataSlot->SetCancel(true);
    if (!WaitFor([this] { return !m_DataSlot->HasJob(); }, JobWaitMs))
        Log(ltError, _Sender, QStringLiteral("The data slot's job did not end"));
}

void TConnectionManager::QueueAndWait(const TJob &_Job, const QString &_Sender)
{
    if (!WaitFor([this, &_Job] { return m_DataSlot->CreateJob(_Job); }, QueueWaitMs)) {
        Log(ltError, _Sender, QStringLiteral("The data slot did not take the job: ") + _Job.Todo);
        return;
    }
    if (!WaitFor([this] { return !m_DataSlot->HasJob(); }, JobWaitMs))
        Log(ltError, _Sender, QStringLiteral("The job did not end: ") + _Job.Todo);
}

void TConnectionManager::DoBeforeDisconnect()
{
    const QString sender = QStringLiteral("DoBeforeDisconnect (ConnectionManager)");
    const std::shared_ptr<TConnector> connector = Connector();
    if (!connector || !connector->IsConnected()) {
        Log(ltDebug, sender, QStringLiteral("Connector is not assigned."));
        return;
    }

    CancelDataSlotJob(sender);
    // The cancel that ended the user's work (Disconnect sets it) would end the goodbye too.
    m_DataSlot->SetCancel(false);

    if (m_AppliedMode == cmUSB) {
        if (m_IsIdentifiedModuleType == miYes) {
            // A job of its own for each command: the slot keeps a copy of the one it runs.
            const auto write = [](const char *_Todo) {
                TJob job;
                job.JobType = jtWrite;
                job.SilentMode = true;
                job.Todo = QLatin1String(_Todo);
                return job;
            };
            QueueAndWait(write(RemoteStateOff), sender);
            QueueAndWait(write(SystemLogDebugOnly), sender);
            if (m_Follow) {
                TJob stop;
                stop.JobType = jtStopFollow;
                stop.SilentMode = true;
                if (const std::shared_ptr<const TConnectSequenceTarget> target = Target())
                    stop.CallbackProcedure = target->StopFollow;
                QueueAndWait(stop, sender);
            }
        }
        // The module ends its session; its answer is not awaited beyond the short time-out.
        TJob stop;
        stop.JobType = jtWrite;
        stop.SilentMode = true;
        stop.ForcedCallback = true;
        stop.Todo = QLatin1String(RemoteStop);
        m_DataSlot->ExecuteJob(stop, true);
    }
    Log(ltDebug, sender, QStringLiteral("Success"));
}

void TConnectionManager::FinishOnExit()
{
    const std::shared_ptr<TConnector> connector = Connector();
    if (connector && (m_Connected || connector->IsConnected())) {
        DoBeforeDisconnect();
        Disconnect();
        m_DataSlot->SetWaitingRequest(false);
        connector->Close();
    }
    SetConnected(false);
}

void TConnectionManager::DoBeforeDestroy()
{
    if (m_Destroyed.exchange(true))
        return;
    const QString sender = QStringLiteral("DoBeforeDestroy (ConnectionManager)");
    m_DoTerminate = true;
    Wake();

    if (m_Thread.joinable()) {
        // The manager says goodbye to the module first. While waiting, the main thread serves
        // the calls the manager and the slots make to it (job callbacks).
        auto deadline = TSteadyClock::now() + std::chrono::milliseconds(StopWaitMs);
        while (!m_Terminated && TSteadyClock::now() < deadline)
            Serve(PollMs);
        if (!m_Terminated) {
            Log(ltWarning, sender,
                QStringLiteral("The manager thread did not stop in %1 ms; its work is cut short")
                    .arg(StopWaitMs));
            if (m_DataSlot)
                m_DataSlot->SetCancel(true);
            while (!m_Terminated)
                Serve(PollMs);
        }
        m_Thread.join();
    }
    StopSlots();
    DisposeConnector();
    Log(ltDebug, sender, QStringLiteral("Finalize ready"));
}

void TConnectionManager::StopSlots()
{
    const QString sender = QStringLiteral("DoBeforeDestroy (ConnectionManager)");
    const auto stop = [this, &sender](TSlot *_Slot, const QString &_Name) {
        if (_Slot == nullptr)
            return;
        Log(ltDebug, sender, QStringLiteral("Finalize %1..").arg(_Name));
        _Slot->SetDoTerminateThread(true);
        const auto deadline = TSteadyClock::now() + std::chrono::milliseconds(StopWaitMs);
        while (!_Slot->IsTerminated() && TSteadyClock::now() < deadline)
            Serve(PollMs);
        if (_Slot->IsTerminated())
            Log(ltDebug, sender, QStringLiteral("%1 is terminated").arg(_Name));
        else
            Log(ltWarning, sender,
                QStringLiteral("%1 did not stop in %2 ms, waiting for it").arg(_Name).arg(StopWaitMs));
    };
    // Each slot's destructor joins its thread.
    stop(m_InformationSlot.get(), QStringLiteral("InformationSlot"));
    m_InformationSlot.reset();
    stop(m_DataSlot.get(), QStringLiteral("DataSlot"));
    m_DataSlot.reset();
}

void TConnectionManager::DisposeConnector()
{
    const QString sender = QStringLiteral("DoBeforeDestroy (ConnectionManager)");
    std::shared_ptr<TConnector> connector;
    {
        std::lock_guard lock(m_ConnectorLock);
        connector = std::move(m_Connector);
    }
    if (!connector)
        return;
    if (connector->IsConnected())
        connector->Close();
    Log(ltDebug, sender, QStringLiteral("Dispose connector.."));
    connector->DoBeforeDestroy();
    connector.reset();
    Log(ltDebug, sender, QStringLiteral("Connector disposed"));
}
