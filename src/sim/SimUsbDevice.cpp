/*
 * Simulates the module as a USB HID device. Host links Attach, then Write output reports and Read
 * input reports. Written reports are unpacked into a byte stream and scanned into frames. Frames
 * are gathered per channel into messages, and the worker thread hands each message to the module.
 * The module's output comes back through SendToHost, which splits it into frames, applies the
 * fault knobs, packs the frames into input reports and queues them for Read. One mutex guards all
 * state. m_WorkChanged wakes the worker on new frames; m_InputChanged wakes readers on new input,
 * plug changes or setting changes.
 */
#include "SimUsbDevice.h"

#include "Common/LogType.h"

#include <algorithm>
#include <cstring>

namespace {

const QString Sender = QStringLiteral("SimUsbDevice");

} // namespace

TSimUsbDevice::TSimUsbDevice(std::shared_ptr<TSimModule> _Module)
    : m_Module(std::move(_Module))
{
    // The callback captures this, so the destructor detaches it before the device goes away.
    m_Module->SetOutput([this](quint16 _Channel, const QByteArray &_Bytes) { SendToHost(_Channel, _Bytes); });
    m_Worker = std::thread([this] { Work(); });
}

TSimUsbDevice::~TSimUsbDevice()
{
    // Detached first, so the module stops calling SendToHost while the device is torn down.
    m_Module->SetOutput(nullptr);
    {
        std::lock_guard lock(m_Lock);
        m_Stopping = true;
        // With no links, every blocked Read fails with the not-connected error once it is woken.
        m_Links.clear();
    }
    m_WorkChanged.notify_all();
    m_InputChanged.notify_all();
    m_Worker.join();
}

quint64 TSimUsbDevice::Attach()
{
    quint64 link = 0;
    bool announce = false;
    {
        std::lock_guard lock(m_Lock);
        // 0 signals failure; real link ids start at 1 and only grow.
        if (!m_Plugged || m_Stopping)
            return 0;
        // Input is cleared only when the first link opens, so reports left from an earlier session
        // never reach a new host. Open links share one queue.
        if (m_Links.empty())
            m_Input.clear();
        link = ++m_NextLink;
        m_Links.insert(link);
        announce = m_AnnounceOnOpen;
    }
    // Outside the lock, because the module's announcement comes back through SendToHost, which
    // takes m_Lock.
    if (announce)
        m_Module->AnnounceHardwareDescription();
    return link;
}

void TSimUsbDevice::Detach(quint64 _Link)
{
    {
        std::lock_guard lock(m_Lock);
        m_Links.erase(_Link);
    }
    m_InputChanged.notify_all();
}

bool TSimUsbDevice::IsLive(quint64 _Link) const
{
    // The caller holds m_Lock.
    return m_Plugged && m_Links.contains(_Link);
}

qint64 TSimUsbDevice::SlotOf(TClock::time_point _Time) const
{
    // Slots are counted in whole milliseconds since m_Epoch.
    return std::chrono::duration_cast<std::chrono::milliseconds>(_Time - m_Epoch).count();
}

TSimUsbDevice::TClock::time_point TSimUsbDevice::SlotStart(qint64 _Slot) const
{
    return m_Epoch + _Slot * UsbFrameInterval;
}

int TSimUsbDevice::Read(quint64 _Link, quint8 *_Report, int _TimeoutMs, int &_ErrorCode)
{
    // A negative timeout waits without limit; 0 returns a report only if one is already due.
    const TClock::time_point deadline
        = _TimeoutMs < 0 ? TClock::time_point::max() : TClock::now() + std::chrono::milliseconds(_TimeoutMs);
    std::unique_lock lock(m_Lock);
    for (;;) {
        if (!IsLive(_Link)) {
            _ErrorCode = HIDErrorDeviceNotConnected;
            return -1;
        }
        const TClock::time_point now = TClock::now();
        TClock::time_point due = deadline;
        if (!m_Input.empty()) {
            // Example: queued at 100 ms with a 20 ms reply delay, the report is due at 120 ms.
            // With the timing model and a last input slot of 130, it waits for slot 131 instead,
            // so each slot yields at most one report.
            due = m_Input.front().Queued + m_ReplyDelay;
            if (m_TimingModel)
                due = std::max(due, SlotStart(m_LastInputSlot + 1));
            if (due <= now) {
                std::memcpy(_Report, m_Input.front().Report.data(), HIDReportSize);
                m_Input.pop_front();
                if (m_TimingModel)
                    m_LastInputSlot = SlotOf(now);
                ++m_Statistics.InputReports;
                if (m_Input.empty())
                    m_InputDrainedAt = now;
                return HIDReportSize;
            }
        }
        if (now >= deadline)
            return 0;
        const TClock::time_point until = std::min(due, deadline);
        // With no due report and no deadline, only a notification ends the wait.
        if (until == TClock::time_point::max())
            m_InputChanged.wait(lock);
        else
            m_InputChanged.wait_until(lock, until);
    }
}

int TSimUsbDevice::Write(quint64 _Link, const quint8 *_Report, int &_ErrorCode)
{
    std::unique_lock lock(m_Lock);
    // Host turn: the time from the last input report read to the host's next write, counted once
    // per emptied queue.
    if (m_InputDrainedAt) {
        ++m_Statistics.HostTurns;
        m_Statistics.HostTurnMs
            += std::chrono::duration<double, std::milli>(TClock::now() - *m_InputDrainedAt).count();
        m_InputDrainedAt.reset();
    }
    if (m_TimingModel) {
        // Claim the next free USB frame, then sleep until it begins without holding the lock;
        // writers from several threads keep the order of their claims.
        const qint64 slot = std::max(SlotOf(TClock::now()), m_LastOutputSlot + 1);
        m_LastOutputSlot = slot;
        lock.unlock();
        // The sleep happens after the claim, so a second writer's slot is already later than this
        // one.
        std::this_thread::sleep_until(SlotStart(slot));
        lock.lock();
    }
    // Checked after the sleep, so an unplug during the wait makes the write fail.
    if (!IsLive(_Link)) {
        _ErrorCode = HIDErrorDeviceNotConnected;
        return -1;
    }
    ++m_Statistics.OutputReports;
    const std::optional<QByteArray> stream = SimReport::Unpack(_Report);
    // A report that does not unpack still counts as written and returns the full report size; only
    // its header is logged.
    if (!stream) {
        const QByteArray head(reinterpret_cast<const char *>(_Report), SimReport::StreamOffset);
        Log(ltDebug, Sender,
            QStringLiteral("Output report ignored: ") + QString::fromLatin1(head.toHex(' ')));
        return HIDReportSize;
    }
    const TClock::time_point now = TClock::now();
    // The scanner keeps its state across writes, so a frame split over two reports is joined.
    // Every frame of this report gets the same timestamp.
    m_Scanner.Feed(*stream, [&](const TFrame &_Frame) { TakeFrame(_Frame, now); });
    return HIDReportSize;
}

void TSimUsbDevice::TakeFrame(const TFrame &_Frame, TClock::time_point _Now)
{
    ++m_Statistics.FramesReceived;
    // An empty frame is counted but neither starts nor ends a message.
    if (_Frame.Data.isEmpty())
        return;
    TPartialMessage &partial = m_Partial[_Frame.Channel];
    // The limit includes this frame. Overflow drops everything gathered on the channel along with
    // the frame, and the next frame starts a new message.
    if (partial.Data.size() + _Frame.Data.size() > MessageLimit) {
        Log(ltError, Sender, QStringLiteral("Message on channel %1 too long, dropped").arg(_Frame.Channel));
        m_Partial.erase(_Frame.Channel);
        return;
    }
    partial.Data += _Frame.Data;
    partial.LastFrame = _Now;
    // A message ends on a frame shorter than TFrame::DataSize or on a trailing CR LF. Example:
    // three full frames and then one partly filled frame deliver one message of all four.
    if (_Frame.Data.size() < TFrame::DataSize || partial.Data.endsWith("\r\n"))
        Complete(_Frame.Channel);
    m_WorkChanged.notify_one();
}

void TSimUsbDevice::Complete(quint16 _Channel)
{
    const auto it = m_Partial.find(_Channel);
    if (it == m_Partial.end())
        return;
    m_Messages.push_back({ _Channel, std::move(it->second.Data) });
    m_Partial.erase(it);
    ++m_Statistics.MessagesReceived;
}

void TSimUsbDevice::Work()
{
    std::unique_lock lock(m_Lock);
    while (!m_Stopping) {
        const TClock::time_point now = TClock::now();
        TClock::time_point next = TClock::time_point::max();
        for (auto it = m_Partial.begin(); it != m_Partial.end();) {
            // A channel with no frame for MessageIdleTime is delivered as it stands; otherwise its
            // expiry sets the next wake-up.
            const TClock::time_point expiry = it->second.LastFrame + MessageIdleTime;
            if (expiry <= now) {
                m_Messages.push_back({ it->first, std::move(it->second.Data) });
                ++m_Statistics.MessagesReceived;
                it = m_Partial.erase(it);
            } else {
                next = std::min(next, expiry);
                ++it;
            }
        }
        if (!m_Messages.empty()) {
            TMessage message = std::move(m_Messages.front());
            m_Messages.pop_front();
            // Only data-channel messages move the silence countdown and the loss counter.
            if (message.Channel == TSimModule::DataChannel && !m_Silent) {
                // Trace with m_SilentAfter = 2: the first message leaves 1, the second 0, and both
                // are answered. The third turns the device silent and is dropped.
                if (m_SilentAfter == 0) {
                    m_Silent = true;
                    m_SilentAfter = -1;
                    Log(ltInfo, Sender, QStringLiteral("Falls silent"));
                } else if (m_SilentAfter > 0) {
                    --m_SilentAfter;
                }
                // The counter advances only for messages that match the pattern, or for every
                // message when the pattern is empty. Example: _N = 2 loses the reply to every
                // second matching message.
                m_LoseReply = m_LoseEvery > 0
                    && (m_LosePattern.pattern().isEmpty()
                        || m_LosePattern.match(QString::fromUtf8(message.Data)).hasMatch())
                    && ++m_LoseCounted % quint64(m_LoseEvery) == 0;
            }
            // While silent, messages on every channel are dropped unanswered, although partial
            // messages still complete.
            if (m_Silent)
                continue;
            // Released so the module's replies through SendToHost can take m_Lock; m_LoseReply
            // stays set while the module runs.
            lock.unlock();
            m_Module->HandleMessage(message.Channel, message.Data);
            lock.lock();
            // Cleared so the loss decision covers only output produced while this one message was
            // handled.
            m_LoseReply = false;
            continue;
        }
        if (next == TClock::time_point::max())
            m_WorkChanged.wait(lock);
        else
            m_WorkChanged.wait_until(lock, next);
    }
}

void TSimUsbDevice::SendToHost(quint16 _Channel, const QByteArray &_Bytes)
{
    {
        std::lock_guard lock(m_Lock);
        // Output is discarded while silent, while unplugged, or while no link is open.
        if (m_Silent || !m_Plugged || m_Links.empty())
            return;
        // Only data-channel output on the worker thread counts, meaning replies made inside
        // HandleMessage. Announcements from Attach come from other threads and are never lost
        // here. One reply at most is lost per message.
        if (m_LoseReply && _Channel == TSimModule::DataChannel
            && std::this_thread::get_id() == m_Worker.get_id()) {
            m_LoseReply = false;
            ++m_Statistics.RepliesLost;
            Log(ltDebug, Sender, QStringLiteral("Reply lost"));
            return;
        }
        const QByteArray frames = BuildFrames(_Channel, _Bytes, m_Sequence);
        qsizetype damagedOffset = -1;
        if (m_DamageReplyEvery > 0 && _Channel == TSimModule::DataChannel
            && std::this_thread::get_id() == m_Worker.get_id()
            && ++m_DamageReplyCounted % quint64(m_DamageReplyEvery) == 0)
            damagedOffset = frames.size() / TFrame::Size / 2 * TFrame::Size;
        QByteArray stream;
        stream.reserve(frames.size());
        for (qsizetype offset = 0; offset < frames.size(); offset += TFrame::Size) {
            QByteArray frame = frames.mid(offset, TFrame::Size);
            // Dropping comes before any damage rule and counts down across messages; dropped
            // frames do not advance the damage counter.
            if (m_DropFrames > 0) {
                --m_DropFrames;
                continue;
            }
            const bool damaged = (m_DamageEvery > 0 && ++m_DamageCounted % quint64(m_DamageEvery) == 0)
                || offset == damagedOffset;
            if (m_CorruptFrames > 0 || damaged) {
                // The CorruptNextFrames count is spent only on frames that no other rule damaged.
                if (!damaged)
                    --m_CorruptFrames;
                // Flipping every bit of the CRC byte makes the frame's check fail, while the data
                // itself is left as it was.
                frame[TFrame::CRCOffset] = char(frame[TFrame::CRCOffset] ^ 0xFF);
            }
            stream += frame;
            ++m_Statistics.FramesSent;
        }
        const TClock::time_point now = TClock::now();
        for (const THIDReport &report : SimReport::Pack(stream)) {
            // Reports beyond the limit are discarded and counted, while reports already queued
            // stay.
            if (m_Input.size() >= size_t(InputQueueLimit)) {
                ++m_Statistics.InputReportsLost;
                continue;
            }
            // Every report of this output carries the same queue time, so the reply delay counts
            // from now.
            m_Input.push_back({ report, now });
        }
    }
    m_InputChanged.notify_all();
}

void TSimUsbDevice::ForgetInFlight()
{
    // The caller holds m_Lock; open handles find their links gone and fail.
    m_Links.clear();
    m_Input.clear();
    m_Partial.clear();
    m_Messages.clear();
    // A fresh scanner, so half a frame from before the unplug cannot join the next bytes.
    m_Scanner = TFrameScanner();
}

bool TSimUsbDevice::IsPlugged() const
{
    std::lock_guard lock(m_Lock);
    return m_Plugged;
}

void TSimUsbDevice::Unplug()
{
    SetPlugged(false);
}

void TSimUsbDevice::Replug()
{
    SetPlugged(true);
}

void TSimUsbDevice::SetPlugged(bool _Plugged)
{
    std::vector<TPlugObserver> observers;
    {
        std::lock_guard lock(m_Lock);
        // No change, no log and no observer call.
        if (m_Plugged == _Plugged)
            return;
        m_Plugged = _Plugged;
        if (!_Plugged)
            ForgetInFlight();
        // Observers are copied here and called after the lock is released, so an observer may call
        // back into methods that take m_Lock.
        for (const auto &[id, observer] : m_PlugObservers)
            observers.push_back(observer);
    }
    m_InputChanged.notify_all();
    Log(ltInfo, Sender, _Plugged ? QStringLiteral("Plugged in") : QStringLiteral("Unplugged"));
    for (const TPlugObserver &observer : observers)
        observer(_Plugged);
}

int TSimUsbDevice::AddPlugObserver(TPlugObserver _Observer)
{
    std::lock_guard lock(m_Lock);
    // Ids start at 1 and grow; RemovePlugObserver needs the id returned.
    m_PlugObservers.emplace(++m_NextObserver, std::move(_Observer));
    return m_NextObserver;
}

void TSimUsbDevice::RemovePlugObserver(int _Id)
{
    std::lock_guard lock(m_Lock);
    m_PlugObservers.erase(_Id);
}

void TSimUsbDevice::CorruptNextFrames(int _Count)
{
    std::lock_guard lock(m_Lock);
    m_CorruptFrames = std::max(0, _Count);
}

void TSimUsbDevice::DropNextFrames(int _Count)
{
    std::lock_guard lock(m_Lock);
    m_DropFrames = std::max(0, _Count);
}

void TSimUsbDevice::SetDamageEveryNthFrame(int _N)
{
    std::lock_guard lock(m_Lock);
    m_DamageEvery = std::max(0, _N);
    // The count restarts, so the _N-th kept frame after this call is the first damaged.
    m_DamageCounted = 0;
}

void TSimUsbDevice::SetDamageEveryNthReply(int _N)
{
    std::lock_guard lock(m_Lock);
    m_DamageReplyEvery = std::max(0, _N);
    m_DamageReplyCounted = 0;
}

void TSimUsbDevice::SetReplyLoss(int _N, const QString &_Pattern)
{
    std::lock_guard lock(m_Lock);
    m_LoseEvery = std::max(0, _N);
    m_LosePattern.setPattern(_Pattern);
    m_LoseCounted = 0;
}

void TSimUsbDevice::SetSilent(bool _Silent)
{
    std::lock_guard lock(m_Lock);
    m_Silent = _Silent;
    // Also cancels a pending SetSilentAfter countdown.
    m_SilentAfter = -1;
}

void TSimUsbDevice::SetSilentAfter(int _Commands)
{
    std::lock_guard lock(m_Lock);
    // Any value below -1 becomes -1, which means no countdown; 0 turns the device silent on the
    // next data message.
    m_SilentAfter = std::max(-1, _Commands);
}

void TSimUsbDevice::SetReplyDelay(int _Milliseconds)
{
    {
        std::lock_guard lock(m_Lock);
        m_ReplyDelay = std::chrono::milliseconds(std::max(0, _Milliseconds));
    }
    // Waiting readers recompute the due time of the head report under the new delay.
    m_InputChanged.notify_all();
}

void TSimUsbDevice::ClearFaults()
{
    {
        std::lock_guard lock(m_Lock);
        // The timing model, announce-on-open, plug state and statistics are left as they are.
        m_CorruptFrames = 0;
        m_DropFrames = 0;
        m_DamageEvery = 0;
        m_DamageReplyEvery = 0;
        m_LoseEvery = 0;
        m_LosePattern.setPattern(QString());
        m_Silent = false;
        m_SilentAfter = -1;
        m_ReplyDelay = std::chrono::milliseconds(0);
    }
    m_InputChanged.notify_all();
}

void TSimUsbDevice::SetAnnounceOnOpen(bool _On)
{
    std::lock_guard lock(m_Lock);
    m_AnnounceOnOpen = _On;
}

void TSimUsbDevice::SetTimingModel(bool _On)
{
    {
        std::lock_guard lock(m_Lock);
        m_TimingModel = _On;
    }
    // Waiting readers recompute their due time with or without the slot rule.
    m_InputChanged.notify_all();
}

bool TSimUsbDevice::IsTimingModel() const
{
    std::lock_guard lock(m_Lock);
    return m_TimingModel;
}

qsizetype TSimUsbDevice::PendingInputReports() const
{
    std::lock_guard lock(m_Lock);
    return qsizetype(m_Input.size());
}

TSimUsbDevice::TStatistics TSimUsbDevice::Statistics() const
{
    std::lock_guard lock(m_Lock);
    return m_Statistics;
}
