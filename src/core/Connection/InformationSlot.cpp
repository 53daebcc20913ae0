/*
 * Runs the information slot's worker thread, started by the constructor and stopped by the
 * destructor. Execute loops until the terminate flag is set: it rests while the link is down,
 * takes the channel from EnsureChannel, drains every waiting message into Deliver and then waits
 * on the channel. Rest is the loop's only sleep; Wake and WakeForStop end it early through
 * m_RestLock and m_RestSignal. Deliver takes a copy of the current target under m_CriticalSection,
 * so SetTarget may swap targets from any thread without disturbing a delivery in progress.
 */
#include "InformationSlot.h"

#include "Common/LogType.h"
#include "Connection/MainThreadCall.h"

#include <chrono>
#include <exception>

TInformationSlot::TInformationSlot(TConnectionContext &_Context, std::function<bool()> _IsConnected)
    : TSlot(InformationChannelIndex, smInformation, _Context)
    , m_IsConnected(std::move(_IsConnected))
{
    StartThread();
}

TInformationSlot::~TInformationSlot()
{
    StopThread();
}

void TInformationSlot::SetTarget(const TInformationTarget &_Target)
{
    // The copy is made before the lock is taken, so the critical section holds nothing but a
    // pointer swap.
    auto target = std::make_shared<const TInformationTarget>(_Target);
    std::lock_guard lock(m_CriticalSection);
    m_Target = std::move(target);
}

void TInformationSlot::WakeForStop()
{
    {
        // Taking and releasing m_RestLock before notifying means a Rest that has just checked its
        // predicate is already waiting when the notification comes, so the wake-up is not lost.
        std::lock_guard lock(m_RestLock);
    }
    m_RestSignal.notify_all();
    // A thread parked in the channel's WaitForData is not reached by m_RestSignal, so the channel,
    // when there is one, is interrupted as well.
    if (const std::shared_ptr<TChannel> channel = Channel())
        channel->Interrupt();
}

void TInformationSlot::Wake()
{
    {
        std::lock_guard lock(m_RestLock);
        // Set under the lock so Rest's predicate sees it; a Wake that comes while the thread is
        // not resting is kept and ends its next Rest at once.
        m_WakeRequested = true;
    }
    m_RestSignal.notify_all();
}

void TInformationSlot::Rest(int _Ms)
{
    std::unique_lock lock(m_RestLock);
    m_RestSignal.wait_for(lock, std::chrono::milliseconds(_Ms),
        [this] { return m_DoTerminateThread.load() || m_WakeRequested; });
    // Cleared after every rest, woken or timed out, so one Wake ends at most one Rest.
    m_WakeRequested = false;
}

void TInformationSlot::ChannelRebuilt(bool _HasConnector)
{
    if (_HasConnector)
        Log(ltDebug, QStringLiteral("Execute (InformationSlot)"), QStringLiteral("Create Channel.."));
}

void TInformationSlot::Execute()
{
    const QString sender = QStringLiteral("Execute (InformationSlot)");
    std::shared_ptr<TChannel> channel;
    while (!m_DoTerminateThread) {
        try {
            if (!m_IsConnected()) {
                Rest(RoundMs);
                continue;
            }
            // A new connector gets a new channel; the first bytes on it need a moment.
            const std::shared_ptr<TChannel> current = EnsureChannel();
            // On the first pass channel is still null, so any channel EnsureChannel returns counts
            // as new; the thread adopts it and rests one round before reading.
            if (current != channel) {
                channel = current;
                Rest(RoundMs);
                continue;
            }
            QString message;
            // Drains every message already waiting, checking stop and link before each read, then
            // waits up to RoundMs for more.
            while (!m_DoTerminateThread && m_IsConnected() && channel->Read(message))
                Deliver(message);
            channel->WaitForData(RoundMs);
        } catch (const std::exception &e) {
            Log(ltError, sender, QString::fromUtf8(e.what()));
            Rest(RoundMs);
        } catch (...) {
            Log(ltError, sender, QStringLiteral("Unknown exception"));
            Rest(RoundMs);
        }
    }
    SetTerminated();
    Log(ltDebug, sender, QStringLiteral("Terminated."));
}

void TInformationSlot::Deliver(const QString &_Message)
{
    std::shared_ptr<const TInformationTarget> target;
    {
        std::lock_guard lock(m_CriticalSection);
        target = m_Target;
    }
    // Without the model there is nobody to tell; the message is read all the same, so the
    // channel does not fill up.
    if (!target)
        return;

    // Split at the first colon only: "DEBUG:a:b" gives tag "DEBUG" and information "a:b"; a
    // message without a colon is all tag, with empty information.
    const qsizetype colon = _Message.indexOf(u':');
    const QString tag = colon < 0 ? _Message : _Message.left(colon);
    const QString information = colon < 0 ? QString() : _Message.mid(colon + 1);
    std::function<void()> call;
    // Tags are compared case-insensitively, status list first, then debug, then event.
    if (m_StatusTags.contains(tag, Qt::CaseInsensitive)) {
        if (target->ReceiveModuleStatusInformation)
            call = [target, tag, information] { target->ReceiveModuleStatusInformation(tag, information); };
    } else if (m_DebugTags.contains(tag, Qt::CaseInsensitive)) {
        if (target->ReceiveDebugInformation)
            call = [target, tag, information] {
                target->ReceiveDebugInformation(tag, information, false, -1, QDateTime());
            };
    } else if (m_EventTags.contains(tag, Qt::CaseInsensitive)) {
        if (target->ReceiveEvents)
            call = [target, tag, information] { target->ReceiveEvents(tag, information); };
    }
    // Log tags ("USER") and unknown tags have no receiver.
    if (call)
        CallOnMainThread(
            QStringLiteral("Deliver (InformationSlot)"), call, [this] { return m_DoTerminateThread.load(); });
}
