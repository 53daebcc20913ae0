#pragma once

// The base of every transport. A connector owns a worker thread that reads the medium,
// finds the link frames in what arrives and hands each frame's data to the channel of the
// same number; Write sends a channel's text. The connection manager creates exactly one
// connector for the chosen mode and drives it only through the virtual operations here.
//
// Threads: the connector thread runs Execute (ReadDataFromUnderLayer, CheckConnection,
// dispatch); the job thread calls Write; the connection manager calls Open, Close,
// DoBeforeDestroy and the getters.
//
// Lifetime: the thread starts in the constructor but touches no virtual operation until Open
// activates the connector. A derived class must call DoBeforeDestroy in its own destructor
// (the owner normally has already), because the thread calls its overrides.
#include "Connection/ConnectorConfig.h"
#include "Connection/FrameScanner.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TChannel;

class TConnector
{
public:
    TConnector();
    virtual ~TConnector();

    TConnector(const TConnector &) = delete;
    TConnector &operator=(const TConnector &) = delete;

    // Published properties.
    bool IsConnected() { return GetIsConnected(); }
    // Read-and-clear: each failure is reported once.
    bool ConnectionFailed() { return GetConnectionFailed(); }
    // Setting a failure also closes the connector.
    void SetConnectionFailed(bool _Failed);
    bool Blocked() { return GetBlocked(); }
    // A new random identifier for every connector object; the slots compare it to notice
    // that the connector was replaced.
    QUuid Identifier() const { return m_Identifier; }
    bool DoTerminate() const { return m_DoTerminate; }
    bool Terminated() const { return m_Terminated; }
    bool Active() const { return m_Active; }
    // Read-and-clear: the name of a translatable text the connector wants shown while
    // connecting; empty when none.
    QString CustomProgressbarTextConst();

    // What a transport overrides.
    virtual void ReadDataFromUnderLayer() { }
    virtual void CheckConnection() { }
    virtual bool GetIsConnected() { return false; }
    virtual bool GetConnectionFailed() { return m_ConnectionFailed.exchange(false); }
    virtual bool GetBlocked() { return false; }
    // Stops the thread and waits for it. Idempotent; harmless on the connector thread itself
    // (it then only asks the loop to end).
    virtual void DoBeforeDestroy();
    virtual void Open(const TConnectorConfig &_ConnectorConfig);
    virtual void Close();
    // Sends a channel's text (_Data in UTF-8) on channel _Index.
    virtual void Write(quint16 _Index, const QByteArray &_Data) = 0;

    // Received frames are delivered to the attached channels whose index equals the frame's.
    // A channel replaces an attached one with the same index. The connector keeps only a weak
    // reference, so a channel freed without detaching simply stops receiving. After
    // DetachChannel returns no delivery into that channel is running or will start.
    void AttachChannel(const std::shared_ptr<TChannel> &_Channel);
    void DetachChannel(const TChannel *_Channel);

protected:
    // Custom text for the progress window (see CustomProgressbarTextConst).
    void SetCustomProgressbarTextConst(const QString &_Name);

    // Feeds one received byte to the frame scan; true when it completes a frame, whose
    // channel and data are then given back.
    bool CheckIncomingData(quint8 _Byte, quint16 &_Index, QByteArray &_Data);
    // Hands one frame's data to the attached channels (only while connected).
    void DispatcheOnReceiveEvent(quint16 _Index, const QByteArray &_Data);
    // Tells every attached channel that frames were lost: none of them can trust the message
    // it is receiving.
    void DispatchFrameLoss();
    // A new opening of the link: the next frame's number is taken as it comes.
    void ResetFrameSequence() { m_LastSequence = 0; }

    // Sleeps at most _Milliseconds; returns at once when the thread is asked to stop.
    void Pause(int _Milliseconds);

    std::atomic<bool> m_ConnectionFailed { false };
    // For subclasses, around their link state. Recursive, so Open may be reached from a
    // method that already holds it.
    std::recursive_mutex m_CriticalSection;

private:
    void Execute();
    void Wake();

    // While active but not connected the thread only retries the link; it pauses this long
    // between rounds so that a missing device costs no processor time.
    static constexpr int IdlePauseMs = 5;
    static constexpr int InactivePauseMs = 100;

    const QUuid m_Identifier;
    std::atomic<bool> m_DoTerminate { false };
    std::atomic<bool> m_Terminated { false };
    std::atomic<bool> m_Active { false };
    // Used by the connector thread only.
    TFrameScanner m_InBuffer;
    // The sequence number of the last good frame; 0 before the first. A frame that does not
    // carry the number after it shows that frames were lost in between.
    std::atomic<quint8> m_LastSequence { 0 };

    std::mutex m_TextLock;
    QString m_CustomProgressbarTextConst;

    std::mutex m_ChannelsLock;
    std::vector<std::weak_ptr<TChannel>> m_Channels;

    std::mutex m_WakeLock;
    std::condition_variable m_WakeCondition;

    std::mutex m_ThreadLock;
    std::thread m_Thread;
};
