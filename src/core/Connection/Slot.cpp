/*
 * Runs a slot's worker thread and keeps its channel tied to the connector the context currently
 * holds. StartThread launches the derived Execute; StopThread raises the atomic stop flag, lets
 * WakeForStop cut waits short, polls m_Terminated and then ends the thread. EnsureChannel compares
 * the context's connector identifier with the recorded one under m_ChannelLock, builds and
 * attaches a new channel when they differ, and only after releasing the lock detaches the old
 * channel and calls ChannelRebuilt.
 */
#include "Slot.h"

#include "Common/LogType.h"
#include "Connection/Connector.h"

#include <chrono>

TSlot::TSlot(quint16 _Index, TSplitMode _SplitMode, TConnectionContext &_Context)
    : m_Context(_Context)
    , m_Index(_Index)
    , m_SplitMode(_SplitMode)
    , m_ConnectorIdentifier(QUuid::createUuid())
{ }

TSlot::~TSlot()
{
    // A derived class stops the thread in its own destructor; this only catches a forgotten
    // call before the members go.
    StopThread();
    // Detaches the channel from the connector it was made for, so that connector no longer has it
    // attached once the slot is gone.
    std::lock_guard lock(m_ChannelLock);
    if (m_Channel && m_ChannelConnector)
        m_ChannelConnector->DetachChannel(m_Channel.get());
}

void TSlot::SetDoTerminateThread(bool _DoTerminate)
{
    m_DoTerminateThread = _DoTerminate;
    if (_DoTerminate)
        WakeForStop();
}

std::shared_ptr<TChannel> TSlot::Channel() const
{
    std::lock_guard lock(m_ChannelLock);
    return m_Channel;
}

void TSlot::StartThread()
{
    // The lambda calls the virtual Execute, so this must run only after the derived object is
    // fully built.
    m_Thread = std::thread([this] { Execute(); });
}

void TSlot::StopThread()
{
    if (!m_Thread.joinable())
        return;
    SetDoTerminateThread(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StopWaitMs);
    // Polls every 10 ms; Execute reports its end through SetTerminated.
    while (!m_Terminated && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!m_Terminated)
        Log(ltError, QStringLiteral("Destroy (Slot)"),
            QStringLiteral("Index = %1, thread did not stop in time, waiting for it").arg(m_Index));
    // When the stop comes from the slot's own thread, joining would wait on itself, so that thread
    // is detached instead.
    if (m_Thread.get_id() == std::this_thread::get_id())
        m_Thread.detach();
    else
        m_Thread.join();
}

bool TSlot::HasConnector() const
{
    return m_Context.Connector() != nullptr;
}

std::shared_ptr<TChannel> TSlot::EnsureChannel()
{
    const std::shared_ptr<TConnector> connector = m_Context.Connector();
    std::shared_ptr<TChannel> oldChannel;
    std::shared_ptr<TConnector> oldConnector;
    std::shared_ptr<TChannel> channel;
    {
        std::lock_guard lock(m_ChannelLock);
        // Current when a channel exists and either the connector's identifier equals the recorded
        // one, or there is no connector now and the channel was made without one.
        const bool current = m_Channel
            && (connector ? connector->Identifier() == m_ConnectorIdentifier : m_ChannelConnector == nullptr);
        if (current)
            return m_Channel;
        oldChannel = std::move(m_Channel);
        oldConnector = std::move(m_ChannelConnector);
        m_Channel = std::make_shared<TChannel>(m_Index, m_SplitMode, connector.get());
        m_ChannelConnector = connector;
        // Without a connector a fresh random identifier is stored, so any connector that appears
        // later compares unequal and forces a rebuild.
        m_ConnectorIdentifier = connector ? connector->Identifier() : QUuid::createUuid();
        if (connector)
            connector->AttachChannel(m_Channel);
        channel = m_Channel;
    }
    // The old channel is detached outside m_ChannelLock, and oldConnector keeps its connector
    // alive until this call.
    if (oldChannel && oldConnector)
        oldConnector->DetachChannel(oldChannel.get());
    Log(ltDebug, QStringLiteral("EnsureChannel (Slot)"),
        QStringLiteral("Index = %1, channel created%2")
            .arg(m_Index)
            .arg(connector ? QString() : QStringLiteral(" without connector")));
    ChannelRebuilt(connector != nullptr);
    return channel;
}
