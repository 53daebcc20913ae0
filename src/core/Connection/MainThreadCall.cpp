#include "MainThreadCall.h"

#include "Common/LogType.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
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

// One call on its way to the main thread. The worker fills it before it is queued and reads
// it again only under Lock; the main thread takes it from the queue under the queue's lock.
struct TCallState
{
    QString Sender;
    std::function<void()> Call;
    std::mutex Lock;
    std::condition_variable Done;
    bool Started = false;
    bool Finished = false;
    bool Withdrawn = false;
};

// The main thread's end of every hand-over. The call itself travels through a queue behind an
// ordinary mutex; the event posted to the main thread carries nothing but "look at the
// queue". So everything the worker prepared is handed over under a lock that the thread
// checkers can see, rather than inside the event loop's own bookkeeping.
class TMainThreadCalls : public QObject
{
public:
    // The receiver of _Application's main thread, made the first time it is needed.
    static TMainThreadCalls &Of(QCoreApplication *_Application)
    {
        static std::mutex lock;
        static TMainThreadCalls *receiver = nullptr;
        static QPointer<QCoreApplication> owner;
        std::lock_guard guard(lock);
        if (receiver == nullptr || owner != _Application) {
            // Made on the calling thread and handed to the main thread before anyone posts to
            // it; one left behind by an earlier application object stays reachable and idle.
            receiver = new TMainThreadCalls();
            receiver->moveToThread(_Application->thread());
            owner = _Application;
        }
        return *receiver;
    }

    void Post(const std::shared_ptr<TCallState> &_State)
    {
        QEvent *event = nullptr;
        {
            std::lock_guard guard(m_Lock);
            m_Pending.push_back(_State);
            // Made under the lock the main thread takes before it looks at an event, so the
            // thread checker sees the event itself handed over, not only the queue.
            event = new QEvent(CallEventType());
        }
        QCoreApplication::postEvent(this, event);
    }

protected:
    bool event(QEvent *_Event) override
    {
        {
            std::lock_guard guard(m_Lock);
        }
        if (_Event->type() != CallEventType())
            return QObject::event(_Event);
        for (;;) {
            std::shared_ptr<TCallState> state;
            {
                std::lock_guard guard(m_Lock);
                if (m_Pending.empty())
                    return true;
                state = std::move(m_Pending.front());
                m_Pending.pop_front();
            }
            Run(*state);
        }
    }

private:
    static QEvent::Type CallEventType()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    static void Run(TCallState &_State)
    {
        {
            std::lock_guard guard(_State.Lock);
            if (_State.Withdrawn)
                return;
            _State.Started = true;
        }
        RunGuarded(_State.Sender, _State.Call);
        // Notified under the lock: the worker may drop its share of the state as soon as it
        // sees Finished.
        std::lock_guard guard(_State.Lock);
        _State.Finished = true;
        _State.Done.notify_all();
    }

    std::mutex m_Lock;
    std::deque<std::shared_ptr<TCallState>> m_Pending;
};

} // namespace

void PostToMainThread(const QString &_Sender, std::function<void()> _Call)
{
    if (!_Call)
        return;
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr) {
        RunGuarded(_Sender, _Call);
        return;
    }
    const auto state = std::make_shared<TCallState>();
    state->Sender = _Sender;
    state->Call = std::move(_Call);
    TMainThreadCalls::Of(application).Post(state);
}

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

    const auto state = std::make_shared<TCallState>();
    state->Sender = _Sender;
    state->Call = _Call;
    TMainThreadCalls::Of(application).Post(state);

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
