#include "MainThreadCall.h"

#include "Common/LogType.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// How often a waiting worker looks at its stop condition.
constexpr int GiveUpPollMs = 10;

void RunGuarded(const QString &_Sender, const std::function<void()> &_Call)
{
    try {
        _Call();
    } catch (const std::exception &e) {
        Log(ltError, _Sender, QString::fromUtf8(e.what()));
    } catch (...) {
        Log(ltError, _Sender, QStringLiteral("Unknown exception"));
    }
}

} // namespace

bool IsMainThread()
{
    QCoreApplication *application = QCoreApplication::instance();
    return application == nullptr || QThread::currentThread() == application->thread();
}

bool CallOnMainThread(
    const QString &_Sender, const std::function<void()> &_Call, const std::function<bool()> &_GiveUp)
{
    if (!_Call)
        return false;
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread()) {
        RunGuarded(_Sender, _Call);
        return true;
    }

    // Shared with the posted call, which may outlive this function when it is withdrawn.
    struct TCallState
    {
        std::mutex Lock;
        std::condition_variable Done;
        bool Started = false;
        bool Finished = false;
        bool Withdrawn = false;
    };
    const auto state = std::make_shared<TCallState>();
    QMetaObject::invokeMethod(
        application,
        [state, _Sender, _Call] {
            {
                std::lock_guard lock(state->Lock);
                if (state->Withdrawn)
                    return;
                state->Started = true;
            }
            RunGuarded(_Sender, _Call);
            {
                std::lock_guard lock(state->Lock);
                state->Finished = true;
            }
            state->Done.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(state->Lock);
    while (!state->Finished) {
        if (!state->Started && _GiveUp && _GiveUp()) {
            state->Withdrawn = true;
            return false;
        }
        state->Done.wait_for(lock, std::chrono::milliseconds(GiveUpPollMs));
    }
    return true;
}
