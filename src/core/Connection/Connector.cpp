/*
 * Base transport: the constructor starts a worker thread running Execute, which loops until
 * DoBeforeDestroy sets m_DoTerminate and joins it. While active, each round reads from the
 * transport if connected, then calls CheckConnection. While inactive, the thread sleeps on
 * m_WakeCondition, which Wake and Open cut short. A derived reader feeds bytes through
 * CheckIncomingData, which finds frames and reports sequence gaps to every channel, and then
 * through DispatcheOnReceiveEvent. Channels are kept as weak references under m_ChannelsLock, and
 * delivery happens while that lock is held.
 */
#include "Connector.h"

#include "Common/LogType.h"
#include "Connection/Channel.h"

#include <algorithm>
#include <chrono>
#include <exception>

TConnector::TConnector()
    : m_Identifier(QUuid::createUuid())
{
    // The thread starts before any derived part is constructed; this is harmless only because
    // Execute calls no virtual operation until Open sets m_Active.
    m_Thread = std::thread([this] { Execute(); });
}

TConnector::~TConnector()
{
    // A std::thread still joinable at destruction calls std::terminate, so the join must happen
    // here at the latest.
    TConnector::DoBeforeDestroy();
}

void TConnector::SetConnectionFailed(bool _Failed)
{
    m_ConnectionFailed = _Failed;
    if (_Failed)
        Close();
}

QString TConnector::CustomProgressbarTextConst()
{
    std::lock_guard lock(m_TextLock);
    // Hands back the text and leaves it empty, so each text is seen by only one reader.
    return std::exchange(m_CustomProgressbarTextConst, QString());
}

void TConnector::SetCustomProgressbarTextConst(const QString &_Name)
{
    std::lock_guard lock(m_TextLock);
    m_CustomProgressbarTextConst = _Name;
}

void TConnector::DoBeforeDestroy()
{
    m_DoTerminate = true;
    Wake();
    // m_ThreadLock serialises concurrent callers so that only one of them joins.
    std::lock_guard lock(m_ThreadLock);
    // Joining from the thread itself would throw, and a second call finds the thread no longer
    // joinable, so both cases just return.
    if (!m_Thread.joinable() || m_Thread.get_id() == std::this_thread::get_id())
        return;
    m_Thread.join();
}

void TConnector::Open(const TConnectorConfig &_ConnectorConfig)
{
    Q_UNUSED(_ConnectorConfig);
    m_Active = true;
    // Ends the inactive wait in Execute at once, instead of after up to InactivePauseMs.
    Wake();
}

void TConnector::Close()
{
    // Only clears the flag; the thread drops back to the inactive wait at the start of its next
    // round.
    m_Active = false;
}

void TConnector::AttachChannel(const std::shared_ptr<TChannel> &_Channel)
{
    if (!_Channel)
        return;
    std::lock_guard lock(m_ChannelsLock);
    // Drops expired entries and any channel with the same index, so after the push_back the new
    // channel is the one receiving that index.
    std::erase_if(m_Channels, [&](const std::weak_ptr<TChannel> &_Attached) {
        const std::shared_ptr<TChannel> channel = _Attached.lock();
        return !channel || channel->Index() == _Channel->Index();
    });
    m_Channels.push_back(_Channel);
}

void TConnector::DetachChannel(const TChannel *_Channel)
{
    std::lock_guard lock(m_ChannelsLock);
    std::erase_if(m_Channels, [&](const std::weak_ptr<TChannel> &_Attached) {
        const std::shared_ptr<TChannel> channel = _Attached.lock();
        // DispatcheOnReceiveEvent delivers under the same lock, so once this returns no delivery
        // into _Channel can be running.
        return !channel || channel.get() == _Channel;
    });
}

bool TConnector::CheckIncomingData(quint8 _Byte, quint16 &_Index, QByteArray &_Data)
{
    std::optional<TFrame> frame = m_InBuffer.Feed(_Byte);
    if (!frame)
        return false;
    // A damaged frame is only logged by the scan; the gap in the numbers is what tells the
    // channels that a piece of their stream is missing.
    if (m_LastSequence != 0 && frame->Sequence != TFrameSequence::After(m_LastSequence)) {
        Log(ltWarning, QStringLiteral("CheckIncomingData (Connector)"),
            QStringLiteral("Frames lost between sequence %1 and %2")
                .arg(m_LastSequence)
                .arg(frame->Sequence));
        DispatchFrameLoss();
    }
    // Taken even after a gap, so the next frame is compared with this one and not with the frame
    // before the loss.
    m_LastSequence = frame->Sequence;
    _Index = frame->Channel;
    _Data = std::move(frame->Data);
    return true;
}

void TConnector::DispatcheOnReceiveEvent(quint16 _Index, const QByteArray &_Data)
{
    try {
        if (!GetIsConnected())
            return;
        // The lock is held across GetDataFromConnector; a channel calling AttachChannel or
        // DetachChannel from inside it would deadlock on this non-recursive mutex.
        std::lock_guard lock(m_ChannelsLock);
        for (const std::weak_ptr<TChannel> &attached : m_Channels) {
            const std::shared_ptr<TChannel> channel = attached.lock();
            if (channel && channel->Index() == _Index)
                channel->GetDataFromConnector(_Index, _Data);
        }
    } catch (const std::exception &e) {
        Log(ltError, QStringLiteral("DispatcheOnReceiveEvent (Connector)"), QString::fromUtf8(e.what()));
    }
}

void TConnector::DispatchFrameLoss()
{
    std::lock_guard lock(m_ChannelsLock);
    for (const std::weak_ptr<TChannel> &attached : m_Channels) {
        if (const std::shared_ptr<TChannel> channel = attached.lock())
            channel->LoseFrames();
    }
}

void TConnector::Wake()
{
    {
        // Taking and dropping the lock first means a waiter that has checked its predicate but not
        // yet blocked cannot miss the notification.
        std::lock_guard lock(m_WakeLock);
    }
    m_WakeCondition.notify_all();
}

void TConnector::Pause(int _Milliseconds)
{
    std::unique_lock lock(m_WakeLock);
    m_WakeCondition.wait_for(
        lock, std::chrono::milliseconds(std::max(_Milliseconds, 0)), [this] { return m_DoTerminate.load(); });
}

void TConnector::Execute()
{
    const QString sender = QStringLiteral("Execute (Connector)");
    while (!m_DoTerminate) {
        try {
            if (m_Active) {
                // A connected transport paces the loop itself: ReadDataFromUnderLayer waits a
                // short time for data to arrive.
                const bool connected = GetIsConnected();
                if (connected)
                    ReadDataFromUnderLayer();
                // Runs in both states, so a transport can bring the link up here.
                CheckConnection();
                if (!connected)
                    Pause(IdlePauseMs);
            } else {
                std::unique_lock lock(m_WakeLock);
                // Returns early on Open or termination; otherwise it rechecks every
                // InactivePauseMs.
                m_WakeCondition.wait_for(lock, std::chrono::milliseconds(InactivePauseMs),
                    [this] { return m_DoTerminate.load() || m_Active.load(); });
            }
        } catch (const std::exception &e) {
            Log(ltError, sender, QString::fromUtf8(e.what()));
            // The pause keeps an operation that throws every time from spinning the processor.
            Pause(IdlePauseMs);
        } catch (...) {
            Log(ltError, sender, QStringLiteral("Unknown exception"));
            Pause(IdlePauseMs);
        }
    }
    // Set only after the loop has ended, so a true value means no further transport call comes
    // from this thread.
    m_Terminated = true;
}
