#pragma once

// The link frame: every byte between the program and a module over USB or through the
// central server travels in fixed 24-byte frames, each carrying up to 16 bytes of one
// channel's stream.
//
//   offset  0  0x55            offset 4  channel, little-endian
//   offset  1  0xAA            offset 6  16 data bytes, zero beyond the length
//   offset  2  sequence        offset 22 CRC16 of bytes 0..21, low byte first
//   offset  3  data length
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One received frame: the channel it belongs to and its data bytes (possibly none).
struct TFrame
{
    static constexpr qsizetype Size = 24;
    static constexpr qsizetype DataSize = 16;
    static constexpr quint8 StartByte1 = 0x55;
    static constexpr quint8 StartByte2 = 0xAA;

    static constexpr qsizetype SequenceOffset = 2;
    static constexpr qsizetype LengthOffset = 3;
    static constexpr qsizetype ChannelOffset = 4;
    static constexpr qsizetype DataOffset = 6;
    static constexpr qsizetype CRCOffset = DataOffset + DataSize;

    quint16 Channel = 0;
    QByteArray Data;
    quint8 Sequence = 0;
};

// The sender's running frame number. Each sending transport object owns one, so the
// numbering starts afresh with every new connection object. The receiver uses it only to
// notice that frames went missing in between; 0 and 255 are never sent.
class TFrameSequence
{
public:
    // The number for the next frame; the counter then moves on (254 is followed by 1).
    quint8 Next()
    {
        const quint8 value = m_Value;
        m_Value = After(value);
        return value;
    }
    // The number that follows _Value.
    static quint8 After(quint8 _Value) { return _Value >= 254 ? 1 : quint8(_Value + 1); }

private:
    quint8 m_Value = 1;
};

// Cuts a channel message into frames of 16 data bytes (the last one holds the rest) and
// returns them back to back; an empty message gives no frame.
QByteArray BuildFrames(quint16 _Channel, const QByteArray &_Utf8Bytes, TFrameSequence &_Sequence);
// The same for a message text, which travels as UTF-8.
QByteArray BuildFrames(quint16 _Channel, const QString &_Message, TFrameSequence &_Sequence);
