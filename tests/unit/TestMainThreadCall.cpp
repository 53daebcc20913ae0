// The synchronous hand-over to the main thread: it runs there, and it never dead-locks a main
// thread that waits for the very worker that calls it.
#include "Connection/MainThreadCall.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

TEST(MainThreadCall, RunsOnTheMainThreadAndWaitsForIt)
{
    std::atomic<bool> ran { false };
    std::atomic<bool> returned { false };
    bool onMain = false;
    std::thread worker([&] {
        EXPECT_FALSE(IsMainThread());
        const bool done = CallOnMainThread(QStringLiteral("Test"), [&] {
            onMain = QThread::currentThread() == qApp->thread();
            ran = true;
        });
        // The call had run when CallOnMainThread returned.
        EXPECT_TRUE(done);
        EXPECT_TRUE(ran);
        returned = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(onMain);
}

TEST(MainThreadCall, RunsAtOnceOnTheMainThreadAndKeepsExceptionsThere)
{
    TLogCapture log;
    bool ran = false;
    EXPECT_TRUE(IsMainThread());
    EXPECT_TRUE(CallOnMainThread(QStringLiteral("Sender (Test)"), [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(CallOnMainThread(QStringLiteral("Sender (Test)"), [] { throw std::runtime_error("boom"); }));
    EXPECT_FALSE(log.Matching(QStringLiteral("boom")).isEmpty());
}

TEST(MainThreadCall, WorkerBeingStoppedWithdrawsItsCall)
{
    // The main thread waits for the worker without serving its queue, as an owner does that
    // stops its worker.
    std::atomic<bool> stopping { false };
    std::atomic<bool> ran { false };
    bool done = true;
    std::thread worker([&] {
        done = CallOnMainThread(
            QStringLiteral("Test"), [&] { ran = true; }, [&] { return stopping.load(); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stopping = true;
    worker.join();
    EXPECT_FALSE(done);
    // The withdrawn call never runs, not even when the main thread gets to its queue later.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
