#pragma once

// One numbered conversation with the module over the current connector. The connector
// thread drops the received bytes of the channel's number into it; the owning slot thread
// reads whole messages back out, cut by the channel's split mode, and writes its commands
// through it.
//
// Two fixed 64 KiB byte buffers sit between the two threads: the in-buffer, filled by the
// connector thread, and the working buffer, where the reader keeps bytes that do not yet
// form a message. Two locks guard them. The out-buffer lock (working buffer and message
// queue) may be held while the in-buffer lock is taken, never the reverse, so the connector
// thread only ever waits for the short copy in Read, never for the splitting work.
#include "Common/LogType.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class TConnector;

// How a channel cuts its byte stream into messages.
enum TSplitMode : quint8 {
    smLog = 0, // lines ended by CR
    smStatus = 1, // the text between "{" and the next "}"
    smData = 2, // replies ended by CR LF "OK" CR LF, refusals by CR LF "ERROR" CR LF
    smInformation = 3, // messages ended by ETX (0x03)
};

// The channel numbers the program talks on.
inline constexpr quint16 DataChannelIndex = 6; // commands and their replies
inline constexpr quint16 InformationChannelIndex = 10; // what the module sends unasked

class TChannel
{
public:
    static constexpr qsizetype BufferCapacity = 65536;

    // _Connector is where Write sends; it is not owned and may be null. Attaching the
    // channel to the connector's dispatch (TConnector::AttachChannel) is the owner's job.
    TChannel(quint16 _Index, TSplitMode _SplitMode, TConnector *_Connector);
    ~TChannel();

    TChannel(const TChannel &) = delete;
    TChannel &operator=(const TChannel &) = delete;

    quint16 Index() const { return m_Index; }
    TSplitMode SplitMode() const { return m_SplitMode; }
    TConnector *Connector() const { return m_Connector.load(); }

    // Replaces the connector Write sends to and forgets everything received.
    void SetConnector(TConnector *_Connector);

    // Connector thread: appends a received frame's bytes when _Index is this channel's.
    void GetDataFromConnector(quint16 _Index, const QByteArray &_Data);
    // Connector thread: frames of unknown channels went missing. The message being received
    // is dropped as if the buffer had overflowed (a reply stream then takes nothing until the
    // next command).
    void LoseFrames();
    // How often LoseFrames was called, and every byte received, taken or dropped: a reader
    // can tell that its reply was damaged, and when the link has gone quiet.
    quint64 Losses() const { return m_Losses; }
    quint64 BytesReceived() const { return m_BytesReceived; }

    // Sends one command text. Every unread reply to an earlier command becomes void first.
    void Write(const QString &_Data);
    // Cuts out every complete message and hands over the oldest one; false, with _Data
    // empty, when none is complete. Never waits.
    bool Read(QString &_Data);
    // Forgets everything received and not yet read.
    void ClearOutBuffer();

    // Waits at most _TimeoutMs until Read may have something new to hand over: received
    // bytes not yet taken, or a message already queued. True when that is so; false after
    // the time-out or an Interrupt. Takes nothing, so the caller follows up with Read.
    bool WaitForData(int _TimeoutMs);
    // Wakes every thread in WaitForData (a job being cancelled, a slot being stopped).
    void Interrupt();

private:
    // A log entry made while the out-buffer lock is held, written after releasing it.
    struct TPendingLog
    {
        TLogType Type;
        QString Sender;
        QString Text;
    };

    // Appends _Count bytes to the in-buffer, dropping what does not fit (_Overflow) and what
    // is skipped while resynchronising. Needs the in-lock; returns the number of bytes dropped.
    qsizetype AppendToInBuffer(const char *_Bytes, qsizetype _Count, bool &_Overflow);
    // Moves the in-buffer into the working buffer. Needs both locks; returns the number of
    // bytes dropped because the working buffer was full.
    qsizetype MoveInBuffer();
    // The byte that ends a message in this split mode, or -1 when there is none (smData:
    // a lost piece of a reply cannot be found again before the next command).
    int ResyncDelimiter() const;

    void Split();
    void RefreshOutBufferSplitAsData();
    void RefreshOutBufferSplitAsInformation();
    void RefreshOutBufferSplitAsLog();
    void RefreshOutBufferSplitAsStatus();
    // Drops the first _Count bytes of the working buffer.
    void RemoveFromBuffer(qsizetype _Count);

    QString IndexText() const;
    void Defer(TLogType _Type, const char *_Sender, const QString &_Text);
    static void FlushDeferred(std::vector<TPendingLog> &_Entries);

    const quint16 m_Index;
    const TSplitMode m_SplitMode;
    std::atomic<TConnector *> m_Connector;
    std::atomic<bool> m_OnTerminate { false };

    // Guarded by m_InBufferCriticalSection.
    std::mutex m_InBufferCriticalSection;
    std::unique_ptr<char[]> m_InBuffer;
    qsizetype m_InBufferSize = 0;
    // Bytes were lost: received bytes are dropped up to and including the next delimiter
    // (or, on the data channel, until the next ClearOutBuffer), so the pieces on either side
    // of the gap are never joined into one message.
    bool m_Resyncing = false;
    // The reader must also drop its partial message, whose rest was lost.
    bool m_DropWorkingBuffer = false;
    std::condition_variable m_DataArrived;
    quint64 m_InterruptCount = 0;
    std::atomic<quint64> m_Losses { 0 };
    std::atomic<quint64> m_BytesReceived { 0 };

    // Guarded by m_OutBufferCriticalSection.
    std::mutex m_OutBufferCriticalSection;
    std::unique_ptr<char[]> m_Buffer;
    qsizetype m_BufferSize = 0;
    std::deque<QString> m_OutBuffer;
    // The last split stopped early (a leading ETX), so the working buffer may already hold
    // messages that the next Read cuts out.
    bool m_SplitPending = false;
    std::vector<TPendingLog> m_PendingLog;
};
