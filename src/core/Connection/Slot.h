#pragma once

// The thread base of the two slots that talk on the current connector: the data slot (the
// request engine, channel 6) and the information slot (channel 10). A slot owns one channel
// and keeps it attached to whatever connector the connection manager holds now; when the
// manager replaces the connector (a new Identifier), the channel is rebuilt on the new one.
//
// The thread starts when the most derived class calls StartThread at the end of its
// constructor (the thread runs the derived Execute), and that class calls StopThread in its
// destructor, before its own members go.
#include "Connection/Channel.h"
#include "Connection/ConnectionContext.h"

#include <QUuid>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class TConnector;

class TSlot
{
public:
    TSlot(quint16 _Index, TSplitMode _SplitMode, TConnectionContext &_Context);
    virtual ~TSlot();

    TSlot(const TSlot &) = delete;
    TSlot &operator=(const TSlot &) = delete;

    // Asks the thread to end; it confirms with IsTerminated.
    bool DoTerminateThread() const { return m_DoTerminateThread; }
    void SetDoTerminateThread(bool _DoTerminate);
    bool IsTerminated() const { return m_Terminated; }
    // The channel on the current connector (may be null before the first round).
    std::shared_ptr<TChannel> Channel() const;
    quint16 Index() const { return m_Index; }

protected:
    static constexpr int StopWaitMs = 3000;

    void StartThread();
    // Sets the stop flag, wakes the thread and waits for it: at most StopWaitMs for it to
    // report terminated (logged when it is late), then until it has really ended, because
    // the thread uses this object.
    void StopThread();

    virtual void Execute() = 0;
    // Called when the thread is asked to stop, so a derived class can cut its waits short.
    virtual void WakeForStop() { }
    void SetTerminated() { m_Terminated = true; }

    // The channel, rebuilt first when the manager's connector is another one than the channel
    // was made for (or there is none now and there was one). Safe from any thread.
    std::shared_ptr<TChannel> EnsureChannel();
    // Whether the manager has a connector now.
    bool HasConnector() const;
    // Called (outside the slot's locks) after the channel was rebuilt, with whether it now
    // sits on a connector.
    virtual void ChannelRebuilt(bool _HasConnector) { Q_UNUSED(_HasConnector); }

    TConnectionContext &m_Context;
    const quint16 m_Index;
    const TSplitMode m_SplitMode;
    std::atomic<bool> m_DoTerminateThread { false };
    std::atomic<bool> m_Terminated { false };
    // For the derived class's shared state.
    mutable std::mutex m_CriticalSection;

private:
    // Guards the channel, the connector it was made for and that connector's identifier.
    mutable std::mutex m_ChannelLock;
    std::shared_ptr<TChannel> m_Channel;
    // Held so that the connector the channel writes to outlives the channel.
    std::shared_ptr<TConnector> m_ChannelConnector;
    QUuid m_ConnectorIdentifier;
    std::thread m_Thread;
};
