/*
 * Carries one numbered channel of the module link between a connector thread and a reader thread.
 * The connector thread appends received bytes to the in-buffer under the in-lock and wakes
 * waiters. Read takes the out-lock, then the in-lock briefly, to move those bytes into the working
 * buffer. It then splits them by the channel's mode into a queue of text messages and hands out
 * the oldest. When either buffer overflows, m_Resyncing and m_DropWorkingBuffer discard bytes so
 * the pieces on either side of a gap never join. Log entries made under the out-lock are deferred
 * and written after it is released.
 */
#include "Channel.h"

#include "Common/FlashData.h"
#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "Connection/Connector.h"

#include <QByteArrayView>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

namespace {

constexpr char ETX = 0x03;
// Both markers are six bytes long, so one six-byte window can be compared against either.
const QByteArrayView OkMarker("\r\nOK\r\n");
const QByteArrayView ErrorMarker("\r\nERRO");
// The whole refusal, CR LF "ERROR" CR LF, of which ErrorMarker is the beginning.
constexpr qsizetype ErrorMarkerFullSize = 9;

// memchr takes a size_t, so a zero or negative count returns nullptr here instead of being
// converted to a huge length.
const char *Find(const char *_Begin, qsizetype _Count, char _Byte)
{
    return _Count > 0 ? static_cast<const char *>(std::memchr(_Begin, _Byte, size_t(_Count))) : nullptr;
}

} // namespace

TChannel::TChannel(quint16 _Index, TSplitMode _SplitMode, TConnector *_Connector)
    : m_Index(_Index)
    , m_SplitMode(_SplitMode)
    , m_Connector(_Connector)
    , m_InBuffer(new char[BufferCapacity])
    , m_Buffer(new char[BufferCapacity])
{ }

TChannel::~TChannel()
{
    // Also runs on the thread that destroys the channel, while other threads may still hold it.
    const QString sender = QStringLiteral("Destroy (Channel)");
    Log(ltDebug, sender, QStringLiteral("Index = %1..").arg(m_Index));
    // Set first so that each public call made from now on returns early without touching the
    // buffers.
    m_OnTerminate = true;
    // Let an operation that is still running on another thread finish before the buffers go.
    {
        // Taking and releasing the out-lock waits for a Read that is still running.
        std::lock_guard out(m_OutBufferCriticalSection);
    }
    {
        std::lock_guard in(m_InBufferCriticalSection);
        // Bumping the interrupt count makes the WaitForData predicate true; those waiters then see
        // m_OnTerminate and return false.
        ++m_InterruptCount;
    }
    m_DataArrived.notify_all();
    Log(ltDebug, sender, QStringLiteral("Index = %1 Done.").arg(m_Index));
}

QString TChannel::IndexText() const
{
    return QStringLiteral("Index = ") + QString::number(m_Index);
}

int TChannel::ResyncDelimiter() const
{
    switch (m_SplitMode) {
    case smLog:
        return '\r';
    case smStatus:
        return '}';
    case smInformation:
        return ETX;
    case smData:
        break;
    }
    return -1;
}

void TChannel::SetConnector(TConnector *_Connector)
{
    // Replies already received came over the previous connector, so they are discarded.
    m_Connector = _Connector;
    ClearOutBuffer();
}

void TChannel::Defer(TLogType _Type, const char *_Sender, const QString &_Text)
{
    m_PendingLog.push_back({ _Type, QString::fromLatin1(_Sender), _Text });
}

void TChannel::FlushDeferred(std::vector<TPendingLog> &_Entries)
{
    for (const TPendingLog &entry : _Entries)
        Log(entry.Type, entry.Sender, entry.Text);
    _Entries.clear();
}

// Worked example, with 65000 bytes held and 1000 arriving: 536 bytes fit and 464 are left over, so
// the buffer overflows. A delimited mode discards all 65536 held bytes and looks for its delimiter
// in the 464. In data mode the 65536 are kept, and the next loop pass finds no delimiter and drops
// the 464, returning 464.
qsizetype TChannel::AppendToInBuffer(const char *_Bytes, qsizetype _Count, bool &_Overflow)
{
    const int delimiter = ResyncDelimiter();
    qsizetype dropped = 0;
    _Overflow = false;
    while (_Count > 0) {
        if (m_Resyncing) {
            // Resyncing in data mode has no delimiter, so every received byte is dropped until
            // ClearOutBuffer clears the flag.
            const char *end = delimiter < 0 ? nullptr : Find(_Bytes, _Count, char(delimiter));
            if (end == nullptr) {
                dropped += _Count;
                break;
            }
            // The delimiter itself is dropped too: it ends the message whose beginning was lost.
            const qsizetype skipped = end - _Bytes + 1;
            dropped += skipped;
            _Bytes += skipped;
            _Count -= skipped;
            m_Resyncing = false;
            continue;
        }
        const qsizetype taken = std::min(_Count, BufferCapacity - m_InBufferSize);
        std::memcpy(m_InBuffer.get() + m_InBufferSize, _Bytes, size_t(taken));
        m_InBufferSize += taken;
        _Bytes += taken;
        _Count -= taken;
        if (_Count > 0) {
            _Overflow = true;
            // Full. A delimited stream is emptied, partial message included, and picks up again
            // behind the next delimiter; a reply stream keeps what it has and drops the rest
            // until the next command, so that the request engine times out instead of seeing a
            // reply with a hole in it.
            if (delimiter >= 0) {
                dropped += m_InBufferSize;
                m_InBufferSize = 0;
                m_DropWorkingBuffer = true;
            }
            m_Resyncing = true;
        }
    }
    return dropped;
}

void TChannel::GetDataFromConnector(quint16 _Index, const QByteArray &_Data)
{
    if (_Index != m_Index || _Data.isEmpty() || m_OnTerminate)
        return;
    // Counted before any overflow handling, so dropped bytes also show that the link is alive.
    m_BytesReceived += quint64(_Data.size());

    // Bytes skipped while looking for the next delimiter after an earlier overflow are not
    // reported again; only the overflow itself is.
    bool overflow;
    qsizetype dropped;
    {
        std::lock_guard in(m_InBufferCriticalSection);
        dropped = AppendToInBuffer(_Data.constData(), _Data.size(), overflow);
    }
    // Waiters are woken after the lock is released, so they do not wake only to block on the
    // mutex.
    m_DataArrived.notify_all();

    if (overflow)
        Log(ltError, QStringLiteral("GetDataFromConnector (Channel)"),
            IndexText() + QStringLiteral(", In buffer full, %1 bytes dropped").arg(dropped));
}

void TChannel::LoseFrames()
{
    if (m_OnTerminate)
        return;
    qsizetype dropped;
    {
        std::lock_guard in(m_InBufferCriticalSection);
        // Everything held, even a complete message not yet read, is discarded, because a frame in
        // between may have gone missing.
        dropped = m_InBufferSize;
        m_InBufferSize = 0;
        m_DropWorkingBuffer = true;
        m_Resyncing = true;
        ++m_Losses;
        // Wakes a reader, which then sees the loss.
        ++m_InterruptCount;
    }
    m_DataArrived.notify_all();
    Log(ltDebug, QStringLiteral("LoseFrames (Channel)"),
        IndexText() + QStringLiteral(", %1 bytes dropped").arg(dropped));
}

// Called with both locks held, so the in-buffer can be emptied here without a further lock.
qsizetype TChannel::MoveInBuffer()
{
    // Flag set by AppendToInBuffer or LoseFrames: the partial message in the working buffer lost
    // its rest, so it goes before the new bytes are added.
    if (m_DropWorkingBuffer) {
        m_BufferSize = 0;
        m_SplitPending = false;
        m_DropWorkingBuffer = false;
    }

    const char *in = m_InBuffer.get();
    qsizetype count = m_InBufferSize;
    m_InBufferSize = 0;
    if (count <= BufferCapacity - m_BufferSize) {
        std::memcpy(m_Buffer.get() + m_BufferSize, in, size_t(count));
        m_BufferSize += count;
        return 0;
    }

    qsizetype dropped = 0;
    const int delimiter = ResyncDelimiter();
    if (delimiter >= 0) {
        // The partial message cannot be completed: drop it, and what follows up to the next
        // delimiter, which belongs to a message whose beginning is lost.
        dropped = m_BufferSize;
        m_BufferSize = 0;
        m_SplitPending = false;
        const char *end = Find(in, count, char(delimiter));
        const qsizetype skipped = end == nullptr ? count : end - in + 1;
        dropped += skipped;
        in += skipped;
        count -= skipped;
        if (end == nullptr)
            m_Resyncing = true;
    } else {
        // Data mode copies what fits and drops the rest. With 60000 bytes held and 10000 arriving,
        // room is 5536, so 4464 bytes are dropped and resync waits for the next command.
        const qsizetype room = BufferCapacity - m_BufferSize;
        dropped = count - room;
        count = room;
        m_Resyncing = true;
    }
    std::memcpy(m_Buffer.get() + m_BufferSize, in, size_t(count));
    m_BufferSize += count;
    return dropped;
}

bool TChannel::Read(QString &_Data)
{
    _Data.clear();
    if (m_OnTerminate)
        return false;

    bool handedOver = false;
    std::vector<TPendingLog> entries;
    {
        // Lock order: out-lock first, then the in-lock inside it, never the reverse, so the
        // connector thread waits only for the copy.
        std::lock_guard out(m_OutBufferCriticalSection);
        qsizetype dropped = 0;
        try {
            std::lock_guard in(m_InBufferCriticalSection);
            dropped = MoveInBuffer();
        } catch (const std::exception &e) {
            // The try block's in-lock was released while unwinding, so taking it again here does
            // not deadlock. All buffered state is discarded before the exception is passed on.
            m_BufferSize = 0;
            m_OutBuffer.clear();
            {
                std::lock_guard in(m_InBufferCriticalSection);
                m_InBufferSize = 0;
            }
            m_PendingLog.clear();
            Log(ltError, QStringLiteral("Read (TChannel)"),
                QStringLiteral("Data move, ") + QString::fromUtf8(e.what()));
            throw;
        }
        if (dropped > 0)
            Defer(ltError, "Read (Channel)",
                IndexText() + QStringLiteral(", Buffer full, %1 bytes dropped").arg(dropped));

        // Split runs on every Read even when nothing new arrived, so messages held back by an
        // earlier early stop (m_SplitPending) still come out.
        Split();
        if (!m_OutBuffer.empty()) {
            _Data = std::move(m_OutBuffer.front());
            m_OutBuffer.pop_front();
            handedOver = true;
        }
        // The deferred entries are taken under the lock and written after it is released.
        entries.swap(m_PendingLog);
    }
    FlushDeferred(entries);

    if (handedOver)
        Log(ltDebug, QStringLiteral("Read (Channel)"), IndexText() + QStringLiteral(", Data = ") + _Data);
    return handedOver;
}

void TChannel::ClearOutBuffer()
{
    if (m_OnTerminate)
        return;

    qsizetype inCount;
    {
        std::lock_guard in(m_InBufferCriticalSection);
        inCount = m_InBufferSize;
        m_InBufferSize = 0;
        // A reply stream that lost bytes starts afresh with the next command; a delimited
        // stream still has to find its next delimiter.
        if (ResyncDelimiter() < 0)
            m_Resyncing = false;
    }
    qsizetype outCount;
    {
        std::lock_guard out(m_OutBufferCriticalSection);
        outCount = qsizetype(m_OutBuffer.size());
        m_BufferSize = 0;
        m_OutBuffer.clear();
        m_SplitPending = false;
    }

    const QString sender = QStringLiteral("ClearOutBuffer (Channel)");
    if (inCount > 0)
        Log(ltDebug, sender, IndexText() + QStringLiteral(", Data count (in) = %1").arg(inCount));
    if (outCount > 0)
        Log(ltDebug, sender, IndexText() + QStringLiteral(", Data count (out) = %1").arg(outCount));
}

void TChannel::Write(const QString &_Data)
{
    if (m_OnTerminate)
        return;

    const QString sender = QStringLiteral("Write (Channel)");
    Log(ltDebug, sender, IndexText() + QStringLiteral(", Data = ") + FlashData::CommandLogText(_Data));
    // Replies to earlier commands are discarded before sending, so the next Read can only return a
    // reply to this command.
    ClearOutBuffer();
    if (TConnector *connector = m_Connector.load())
        connector->Write(m_Index, _Data.toUtf8());
    else
        Log(ltDebug, sender, IndexText() + QStringLiteral(", Connector is not assigned"));
}

bool TChannel::WaitForData(int _TimeoutMs)
{
    if (m_OnTerminate)
        return false;
    {
        std::lock_guard out(m_OutBufferCriticalSection);
        // Something that Read can hand over already exists, so there is no wait.
        if (!m_OutBuffer.empty() || m_SplitPending)
            return true;
    }
    std::unique_lock in(m_InBufferCriticalSection);
    // Captured under the lock, so an Interrupt or LoseFrames that comes after this point always
    // ends the wait.
    const quint64 interrupts = m_InterruptCount;
    m_DataArrived.wait_for(in, std::chrono::milliseconds(std::max(_TimeoutMs, 0)),
        [&] { return m_InBufferSize > 0 || m_InterruptCount != interrupts; });
    // After LoseFrames or Interrupt the in-buffer may be empty, so the result is false even though
    // the wait ended early.
    return m_InBufferSize > 0 && !m_OnTerminate;
}

void TChannel::Interrupt()
{
    {
        std::lock_guard in(m_InBufferCriticalSection);
        ++m_InterruptCount;
    }
    m_DataArrived.notify_all();
}

void TChannel::RemoveFromBuffer(qsizetype _Count)
{
    if (_Count <= 0)
        return;
    // Clamped to the bytes held; the rest is moved to the front, and memmove is used because the
    // ranges overlap.
    _Count = std::min(_Count, m_BufferSize);
    m_BufferSize -= _Count;
    std::memmove(m_Buffer.get(), m_Buffer.get() + _Count, size_t(m_BufferSize));
}

void TChannel::Split()
{
    m_SplitPending = false;
    switch (m_SplitMode) {
    case smData:
        RefreshOutBufferSplitAsData();
        break;
    case smInformation:
        RefreshOutBufferSplitAsInformation();
        break;
    case smLog:
        RefreshOutBufferSplitAsLog();
        break;
    case smStatus:
        RefreshOutBufferSplitAsStatus();
        break;
    }
}

void TChannel::RefreshOutBufferSplitAsData()
{
    const char *buffer = m_Buffer.get();
    qsizetype start = 0;
    for (;;) {
        // A marker is looked for only where all six of its bytes have arrived.
        const qsizetype last = m_BufferSize - OkMarker.size();
        qsizetype p = start;
        bool found = false;
        bool isError = false;
        while (p <= last) {
            const char *cr = Find(buffer + p, last - p + 1, '\r');
            if (cr == nullptr)
                break;
            p = cr - buffer;
            const QByteArrayView candidate(cr, OkMarker.size());
            // Each CR that starts no marker is skipped, so CR LF inside a reply stays part of the
            // message.
            if (candidate == OkMarker || candidate == ErrorMarker) {
                found = true;
                isError = candidate == ErrorMarker;
                break;
            }
            ++p;
        }
        if (!found)
            break;

        if (isError) {
            // Wait for the rest of the refusal rather than cut into bytes not yet received.
            if (p + ErrorMarkerFullSize > m_BufferSize)
                break;
            // A refusal becomes this fixed text; any reply text before the refusal is not queued.
            const QString message = QStringLiteral("#ERROR#0#");
            m_OutBuffer.push_back(message);
            start = p + ErrorMarkerFullSize;
            Defer(ltDebug, "RefreshOutBufferSplitAsData (Channel)",
                IndexText() + QStringLiteral(", Data =  ") + message);
        } else {
            const QString message = QString::fromUtf8(buffer + start, p - start);
            m_OutBuffer.push_back(message);
            start = p + OkMarker.size();
            Defer(ltDebug, "RefreshOutBufferSplitAsData (Channel)",
                IndexText() + QStringLiteral(", BufferSize = %1 Data = \r\n").arg(m_BufferSize - start)
                    + message);
        }
    }
    // Only the bytes consumed by queued messages are removed; an incomplete reply stays for the
    // next Read.
    RemoveFromBuffer(start);
}

void TChannel::RefreshOutBufferSplitAsInformation()
{
    const char *sender = "RefreshOutBufferSplitAsInformation (Channel)";
    const char *buffer = m_Buffer.get();
    const char *etx = Find(buffer, m_BufferSize, ETX);
    if (etx == nullptr)
        return;

    qsizetype p = etx - buffer;
    // Two ETX bytes in a row are logged; the second one is handled by the p == 0 branch on a later
    // pass.
    if (p + 1 < m_BufferSize && buffer[p + 1] == ETX)
        Defer(ltDebug, sender, IndexText() + QStringLiteral(", garbage #3 found"));

    if (p == 0) {
        Defer(ltDebug, sender, IndexText() + QStringLiteral(", clean garbage #3.."));
        RemoveFromBuffer(1);
    } else {
        qsizetype start = 0;
        // Cutting stops at the first empty message. For "AB" ETX ETX "CD" ETX, "AB" is queued and
        // the loop stops at the second ETX. The next Read drops that ETX and the Read after it
        // queues "CD".
        while (p > 0) {
            const QString message = QString::fromUtf8(buffer + start, p);
            m_OutBuffer.push_back(message);
            start += p + 1;
            Defer(ltDebug, sender, IndexText() + QStringLiteral(", Data = ") + message);
            etx = Find(buffer + start, m_BufferSize - start, ETX);
            p = etx == nullptr ? -1 : etx - (buffer + start);
        }
        RemoveFromBuffer(start);
    }
    // A message stopped behind a leading ETX is cut at the next Read.
    m_SplitPending = Find(m_Buffer.get(), m_BufferSize, ETX) != nullptr;
}

void TChannel::RefreshOutBufferSplitAsLog()
{
    const char *buffer = m_Buffer.get();
    qsizetype start = 0;
    // Text after the last CR stays in the working buffer until its CR arrives.
    while (const char *cr = Find(buffer + start, m_BufferSize - start, '\r')) {
        const QString message = QString::fromUtf8(buffer + start, cr - (buffer + start));
        m_OutBuffer.push_back(message);
        start = cr - buffer + 1;
        Defer(ltDebug, "RefreshOutBufferSplitAsLog (Channel)",
            IndexText() + QStringLiteral(", Data = ") + message);
    }
    RemoveFromBuffer(start);
}

void TChannel::RefreshOutBufferSplitAsStatus()
{
    const char *buffer = m_Buffer.get();
    qsizetype start = 0;
    while (const char *close = Find(buffer + start, m_BufferSize - start, '}')) {
        // The text opens at the last "{" before the "}"; without one, the bytes up to the "}"
        // are no status at all and are dropped.
        const char *open = nullptr;
        // The search runs back from the "}" but not before start, so "x{a{b}" gives "b", and a "{"
        // from an earlier message is never used.
        for (const char *c = close; c > buffer + start;) {
            if (*--c == '{') {
                open = c;
                break;
            }
        }
        if (open != nullptr) {
            const QString message = QString::fromUtf8(open + 1, close - open - 1);
            m_OutBuffer.push_back(message);
            Defer(ltDebug, "RefreshOutBufferSplitAsStatus (Channel)",
                IndexText() + QStringLiteral(", Data = ") + message);
        }
        // The bytes up to and including this "}" are consumed whether or not a message came from
        // them.
        start = close - buffer + 1;
    }
    RemoveFromBuffer(start);
}
