#pragma once

// The request engine on the real USB connector, talking to the simulated module in the same
// process: what the data-slot tests share. The test body plays the main thread (callbacks
// arrive there, so waits process its events) and, where needed, the connection manager
// (a thread calling ExecuteJob with waiting request).
#include "Connection/ConnectionContext.h"
#include "Connection/DataSlot.h"
#include "HID/HIDConnector.h"
#include "LogCapture.h"
#include "SimHIDBackend.h"
#include "SimUsbDevice.h"

#include <QCoreApplication>
#include <QStringList>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace KonfexTest {

// The connection manager as far as the slots see it.
class TFakeConnectionContext final : public TConnectionContext
{
public:
    std::shared_ptr<TConnector> Connector() const override
    {
        std::lock_guard lock(m_Lock);
        return m_Connector;
    }
    TConnectionMode ConnectionMode() const override { return m_Mode; }
    bool IsDisconnecting() const override { return m_Disconnecting; }

    void SetConnector(std::shared_ptr<TConnector> _Connector)
    {
        std::lock_guard lock(m_Lock);
        m_Connector = std::move(_Connector);
    }
    void SetConnectionMode(TConnectionMode _Mode) { m_Mode = _Mode; }
    void SetDisconnecting(bool _Disconnecting) { m_Disconnecting = _Disconnecting; }

private:
    mutable std::mutex m_Lock;
    std::shared_ptr<TConnector> m_Connector;
    std::atomic<TConnectionMode> m_Mode { cmUSB };
    std::atomic<bool> m_Disconnecting { false };
};

// What became of a job: which callback ran and the result text it read.
struct TJobOutcome
{
    bool Finished = false; // HasJob went back to false in time
    int SuccessCalls = 0;
    int FailureCalls = 0;
    QString ResultText;
    bool OnMainThread = true;
};

class DataSlotFixture : public ::testing::Test
{
protected:
    // Short enough that a failing time-out costs little, long enough for a loaded machine.
    static TDataSlotTimeOuts TestTimeOuts()
    {
        TDataSlotTimeOuts timeOuts;
        timeOuts.TableMs = 1500;
        timeOuts.OtherMs = 1500;
        timeOuts.WaitingRequestUsbMs = 1000;
        timeOuts.WaitingRequestOtherMs = 1000;
        return timeOuts;
    }

    void SetUp() override
    {
        m_Connector = std::make_shared<THIDConnector>(std::make_shared<TSimHIDBackend>(m_Device));
        m_Connector->Open(TConnectorConfig());
        ASSERT_TRUE(m_Connector->IsConnected());
        m_Context.SetConnector(m_Connector);
        StartSlot(TestTimeOuts());
    }

    void TearDown() override
    {
        m_Slot.reset();
        if (HasFailure())
            std::cerr << m_Log.Entries().join(u'\n').toStdString() << std::endl;
        m_Context.SetConnector(nullptr);
        if (m_Connector) {
            m_Connector->Close();
            m_Connector->DoBeforeDestroy();
        }
    }

    void StartSlot(const TDataSlotTimeOuts &_TimeOuts)
    {
        m_Slot.reset();
        m_Slot = std::make_unique<TDataSlot>(m_Context, _TimeOuts);
        // The slot takes the connected time-outs on its first round.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_Slot->TimeOutInMsOther() == _TimeOuts.OtherMs; }, 5000));
    }

    TSimModule &Module() { return m_Device->Module(); }

    // Callbacks that count themselves and read the result text, as the program's do.
    TJob WithCallbacks(TJob _Job, TJobOutcome &_Outcome, bool _Success = true, bool _Failure = true)
    {
        QCoreApplication *application = QCoreApplication::instance();
        if (_Success)
            _Job.CallbackProcedure = [this, &_Outcome, application] {
                ++_Outcome.SuccessCalls;
                _Outcome.ResultText = m_Slot->ResultText();
                _Outcome.OnMainThread
                    = _Outcome.OnMainThread && QThread::currentThread() == application->thread();
            };
        if (_Failure)
            _Job.CallbackProcedureCaseOfFailure = [this, &_Outcome, application] {
                ++_Outcome.FailureCalls;
                _Outcome.ResultText = m_Slot->ResultText();
                _Outcome.OnMainThread
                    = _Outcome.OnMainThread && QThread::currentThread() == application->thread();
            };
        return _Job;
    }

    // Queues the job (offering it again until the slot takes it) without waiting for it.
    void Queue(const TJob &_Job)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_Slot->CreateJob(_Job); }, 10000));
    }

    // Queues the job and waits until it is done, processing the main thread's events.
    TJobOutcome RunJob(const TJob &_Job, bool _Success = true, bool _Failure = true)
    {
        TJobOutcome outcome;
        Queue(WithCallbacks(_Job, outcome, _Success, _Failure));
        outcome.Finished = WaitForIdle();
        return outcome;
    }

    bool WaitForIdle(int _TimeoutMs = 20000)
    {
        const bool idle = QTest::qWaitFor([&] { return m_Slot->IsIdle(); }, _TimeoutMs);
        QCoreApplication::processEvents();
        return idle;
    }

    static TJob MakeJob(
        TJobType _Type, const QString &_Todo = {}, const QString &_Table = {}, const QString &_Filter = {})
    {
        TJob job;
        job.JobType = _Type;
        job.Todo = _Todo;
        job.Table = _Table;
        job.Filter = _Filter;
        job.ProgressbarText = QStringLiteral("test");
        return job;
    }

    // The data-channel command lines the module received whose text contains _Part.
    int Sent(const QString &_Part) const
    {
        return int(m_Device->Module().CommandHistory().filter(_Part).size());
    }

    // Log entries of the program (the simulated module's own entries left out).
    QStringList ProgramLog() const
    {
        QStringList entries;
        for (const QString &entry : m_Log.Entries()) {
            if (!entry.section(u'|', 1, 1).contains(QLatin1String("Sim")))
                entries << entry;
        }
        return entries;
    }

    TLogCapture m_Log;
    std::shared_ptr<TSimUsbDevice> m_Device = std::make_shared<TSimUsbDevice>();
    TFakeConnectionContext m_Context;
    std::shared_ptr<THIDConnector> m_Connector;
    std::unique_ptr<TDataSlot> m_Slot;
};

// Runs _Work on another thread, as the connection manager runs its sequence steps, and
// processes the main thread's events until it is done.
template <typename TWork> bool RunAsManager(TWork &&_Work, int _TimeoutMs = 20000)
{
    std::atomic<bool> done { false };
    std::thread manager([&] {
        _Work();
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, _TimeoutMs);
    manager.join();
    QCoreApplication::processEvents();
    return finished;
}

} // namespace KonfexTest
