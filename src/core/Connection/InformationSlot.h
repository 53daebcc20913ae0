#pragma once

// The information slot: the thread that reads what the module sends unasked on channel 10
// (status changes, debug lines, event-list changes) and hands each message, split at its
// first ":" into tag and information, to the status and debug model on the main thread.
//
// It reads only while the connection manager counts the link as up, and keeps its channel on
// the manager's current connector like every slot (a new connector, a new channel). A message
// whose tag is in none of the lists, or that arrives while no model is set, is dropped.
#include "Connection/InformationTarget.h"
#include "Connection/Slot.h"

#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TInformationSlot final : public TSlot
{
public:
    // Starts the thread at once (index 10, split mode smInformation). _IsConnected tells
    // whether the manager counts the link as up; any thread may call it.
    TInformationSlot(TConnectionContext &_Context, std::function<bool()> _IsConnected);
    ~TInformationSlot() override;

    // The model the messages go to; an empty target drops them. Any thread.
    void SetTarget(const TInformationTarget &_Target);
    // The link came up: the slot takes its channel at once instead of at its next round, so
    // that what the module sends right after the connect is not missed.
    void Wake();

    const QStringList &KnownStatusTags() const { return m_StatusTags; }
    const QStringList &KnownLogTags() const { return m_LogTags; }
    const QStringList &KnownDebugTags() const { return m_DebugTags; }
    const QStringList &KnownEventTags() const { return m_EventTags; }

private:
    // How long the thread rests between two looks when nothing arrives, and after it rebuilt
    // its channel.
    static constexpr int RoundMs = 100;

    void Execute() override;
    void WakeForStop() override;
    void ChannelRebuilt(bool _HasConnector) override;
    // Hands one message to the model on the main thread and waits for it (withdrawn when the
    // slot is being stopped and the main thread has not taken it yet).
    void Deliver(const QString &_Message);
    // Sleeps _Ms or until the slot is asked to stop.
    void Rest(int _Ms);

    const std::function<bool()> m_IsConnected;
    const QStringList m_StatusTags { QStringLiteral("STATE") };
    const QStringList m_LogTags { QStringLiteral("USER") };
    const QStringList m_DebugTags { QStringLiteral("DEBUG"), QStringLiteral("MSG"), QStringLiteral("GSMA") };
    const QStringList m_EventTags { QStringLiteral("DBEV") };

    // Guarded by m_CriticalSection (TSlot). Replaced whole, so a delivery keeps the one it took.
    std::shared_ptr<const TInformationTarget> m_Target;
    std::mutex m_RestLock;
    std::condition_variable m_RestSignal;
    bool m_WakeRequested = false; // guarded by m_RestLock
};
