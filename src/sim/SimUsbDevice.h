#pragma once

// The module's side of the USB link: a HID device that takes 65-byte output reports from the
// host and queues 65-byte input reports for it, with the link frames inside.
//
// Receiving: the stream bytes of every output report go through a frame scanner; each frame's
// data is appended to its channel's message. A channel's message is complete when
//   - a frame carries fewer than 16 data bytes (the last frame of a text is short unless the
//     text's length is a multiple of 16), or
//   - the message so far ends with CR LF (every command line the program sends does), or
//   - no further frame of that channel arrived for MessageIdleTime (a text that fills its last
//     frame exactly and does not end with CR LF).
// Frames without data are ignored. Complete messages are handed, in order, to the module on
// the device's own worker thread, which models the module's processor: a slow command never
// holds up the host's writes.
//
// Sending: each message the module sends is cut into frames with the device's own sequence
// counter and the frame stream into input reports; the reports of one message are queued
// together, so messages never interleave. Nothing is queued while no host has the device open
// (a real device's reports are lost then too), and opening the device starts on an empty queue.
//
// Faults and the timing model are switched at run time, from any thread; see each switch.
#include "Connection/Frame.h"
#include "Connection/FrameScanner.h"
#include "SimModule.h"
#include "SimReport.h"

#include <QRegularExpression>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

class TSimUsbDevice
{
public:
    using TClock = std::chrono::steady_clock;

    // A full-speed interrupt endpoint moves one report per USB frame in each direction.
    static constexpr std::chrono::milliseconds UsbFrameInterval { 1 };
    static constexpr std::chrono::milliseconds MessageIdleTime { 20 };
    // Bounds of what a host that stops reading or a sender that never finishes can pile up.
    static constexpr qsizetype InputQueueLimit = 16384;
    static constexpr qsizetype MessageLimit = 65536;

    struct TStatistics
    {
        quint64 OutputReports = 0; // accepted from the host
        quint64 InputReports = 0; // taken by the host
        quint64 FramesReceived = 0; // good frames found in the output reports
        quint64 FramesSent = 0; // frames put on the wire (dropped ones not counted)
        quint64 MessagesReceived = 0;
        quint64 InputReportsLost = 0; // over InputQueueLimit
        quint64 RepliesLost = 0; // replies withheld by SetReplyLoss
        // The host's turns: from the host taking the last queued input report to its next
        // output report, the time the program spends between a reply and its next command.
        quint64 HostTurns = 0;
        double HostTurnMs = 0;
    };

    explicit TSimUsbDevice(std::shared_ptr<TSimModule> _Module = std::make_shared<TSimModule>());
    // Stops the worker. The module may outlive the device, but nothing may make it send
    // (SendUnasked from another thread) while the device is being destroyed.
    ~TSimUsbDevice();
    TSimUsbDevice(const TSimUsbDevice &) = delete;
    TSimUsbDevice &operator=(const TSimUsbDevice &) = delete;

    TSimModule &Module() const { return *m_Module; }
    const std::shared_ptr<TSimModule> &SharedModule() const { return m_Module; }

    // The host's side. Attach opens the device and gives a link number for Read and Write, or
    // 0 while the device is unplugged. A link dies with Detach or an unplug: its Read and Write
    // then fail with HIDErrorDeviceNotConnected, also a Read that is waiting.
    quint64 Attach();
    void Detach(quint64 _Link);
    // As THIDDeviceHandle::Read: HIDReportSize, 0 on time-out, or -1 with _ErrorCode. A
    // negative time-out waits without limit.
    int Read(quint64 _Link, quint8 *_Report, int _TimeoutMs, int &_ErrorCode);
    // As THIDDeviceHandle::Write: takes one 65-byte output report. A report not of the link's
    // layout is accepted and ignored, as the module's firmware ignores it.
    int Write(quint64 _Link, const quint8 *_Report, int &_ErrorCode);

    // Unplugging kills every link, forgets everything in flight in both directions and hides
    // the device until Replug. The module keeps its state (it has its own supply).
    bool IsPlugged() const;
    void Unplug();
    void Replug();
    // Called after every change of the plug state, on the thread that changed it.
    using TPlugObserver = std::function<void(bool _Plugged)>;
    int AddPlugObserver(TPlugObserver _Observer);
    void RemovePlugObserver(int _Id);

    // Faults. Counts apply to the next frames the device sends, on any channel.
    // A corrupted frame keeps its start bytes and length but carries a wrong CRC, so the
    // host's scanner finds it and rejects it.
    void CorruptNextFrames(int _Count);
    void DropNextFrames(int _Count);
    // Every _Nth frame the device sends from now on, on any channel, is damaged as above;
    // 0 switches it off.
    void SetDamageEveryNthFrame(int _N);
    // One frame in the middle of every _Nth reply on the data channel is damaged, so the
    // reply's head and tail still arrive around the gap; 0 switches it off.
    void SetDamageEveryNthReply(int _N);
    // Among the data-channel commands whose text matches _Pattern (a regular expression; an
    // empty one matches every command), the reply to every _Nth is lost: the module runs the
    // command, but its reply never leaves. 0 switches it off.
    void SetReplyLoss(int _N, const QString &_Pattern = QString());
    // A silent module takes reports but neither runs commands nor sends anything.
    void SetSilent(bool _Silent);
    // The module falls silent, as SetSilent(true), when _Commands more data-channel commands
    // have been answered; a negative count switches it off.
    void SetSilentAfter(int _Commands);
    // Holds every input report until it has waited _Milliseconds since it was queued. The delay
    // in force when the host reads counts, so lowering it releases held reports at once.
    void SetReplyDelay(int _Milliseconds);
    // All faults off; unplugging is not a fault and stays as it is.
    void ClearFaults();

    // When on, the module puts its hardware description on the data channel unasked each time
    // a host opens the device, so the program meets that line before its first reply.
    void SetAnnounceOnOpen(bool _On);

    // The physical limit of the endpoint (off by default): at most one output report is
    // accepted and one input report released per 1 ms USB frame. Write sleeps until the next
    // free frame; Read waits for it.
    void SetTimingModel(bool _On);
    bool IsTimingModel() const;

    qsizetype PendingInputReports() const;
    TStatistics Statistics() const;

private:
    struct TQueuedReport
    {
        THIDReport Report;
        TClock::time_point Queued;
    };
    struct TPartialMessage
    {
        QByteArray Data;
        TClock::time_point LastFrame;
    };
    struct TMessage
    {
        quint16 Channel = 0;
        QByteArray Data;
    };

    void SendToHost(quint16 _Channel, const QByteArray &_Bytes);
    void TakeFrame(const TFrame &_Frame, TClock::time_point _Now);
    void Complete(quint16 _Channel);
    void ForgetInFlight();
    void SetPlugged(bool _Plugged);
    void Work();
    qint64 SlotOf(TClock::time_point _Time) const;
    TClock::time_point SlotStart(qint64 _Slot) const;
    bool IsLive(quint64 _Link) const;

    const std::shared_ptr<TSimModule> m_Module;
    const TClock::time_point m_Epoch = TClock::now();

    // Guards everything below; never held while the module runs or observers are called.
    mutable std::mutex m_Lock;
    std::condition_variable m_InputChanged; // readers: a report, a fault switch, a dead link
    std::condition_variable m_WorkChanged; // worker: a message, a frame, stopping

    bool m_Plugged = true;
    std::set<quint64> m_Links;
    quint64 m_NextLink = 0;
    std::map<int, TPlugObserver> m_PlugObservers;
    int m_NextObserver = 0;

    TFrameScanner m_Scanner;
    std::map<quint16, TPartialMessage> m_Partial;
    std::deque<TMessage> m_Messages;
    TFrameSequence m_Sequence;
    std::deque<TQueuedReport> m_Input;

    int m_CorruptFrames = 0;
    int m_DropFrames = 0;
    int m_DamageEvery = 0;
    quint64 m_DamageCounted = 0;
    int m_DamageReplyEvery = 0;
    quint64 m_DamageReplyCounted = 0;
    int m_LoseEvery = 0;
    QRegularExpression m_LosePattern;
    quint64 m_LoseCounted = 0;
    // The worker runs a command whose reply is to be lost.
    bool m_LoseReply = false;
    bool m_Silent = false;
    int m_SilentAfter = -1;
    bool m_AnnounceOnOpen = false;
    std::chrono::milliseconds m_ReplyDelay { 0 };
    bool m_TimingModel = false;
    qint64 m_LastOutputSlot = -1;
    qint64 m_LastInputSlot = -1;
    std::optional<TClock::time_point> m_InputDrainedAt;
    TStatistics m_Statistics;

    bool m_Stopping = false;
    std::thread m_Worker; // last: starts when everything above is ready
};
