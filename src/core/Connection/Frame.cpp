/*
 * Builds outgoing link frames from a message. The message is cut into 16-byte pieces, and each
 * piece fills one 24-byte frame: the two start bytes, the next number from the caller's sequence,
 * the piece length, the channel (little-endian), the data, and a CRC16 over the first 22 bytes,
 * stored low byte first. The sequence object moves on once per frame and is passed by reference,
 * so numbering runs on across messages sent through the same counter.
 */
#include "Frame.h"

#include "Connection/Checksum.h"

#include <cstring>

QByteArray BuildFrames(quint16 _Channel, const QByteArray &_Utf8Bytes, TFrameSequence &_Sequence)
{
    // Rounds up, so a short last piece still gets a frame. Example: 40 bytes gives (40 + 15) / 16
    // = 3 frames, 72 bytes in all, and the last frame carries 8 bytes. An empty message gives 0
    // frames, the loop never runs, and an empty array is returned.
    const qsizetype frameCount = (_Utf8Bytes.size() + TFrame::DataSize - 1) / TFrame::DataSize;
    // Zero-filled, so the padding after a short last piece needs no extra step.
    QByteArray frames(frameCount * TFrame::Size, '\0');
    auto *out = reinterpret_cast<quint8 *>(frames.data());
    const char *in = _Utf8Bytes.constData();

    for (qsizetype remaining = _Utf8Bytes.size(); remaining > 0; remaining -= TFrame::DataSize) {
        const qsizetype length = qMin(remaining, TFrame::DataSize);
        out[0] = TFrame::StartByte1;
        out[1] = TFrame::StartByte2;
        out[TFrame::SequenceOffset] = _Sequence.Next();
        out[TFrame::LengthOffset] = quint8(length);
        out[TFrame::ChannelOffset] = quint8(_Channel & 0xFF);
        out[TFrame::ChannelOffset + 1] = quint8(_Channel >> 8);
        std::memcpy(out + TFrame::DataOffset, in, size_t(length));
        // The CRC covers the header and all 16 data bytes, including the zero padding after a
        // short piece, so the receiver can check the whole frame as it arrived.
        const quint16 crc = CRC16(out, TFrame::CRCOffset);
        out[TFrame::CRCOffset] = quint8(crc & 0xFF);
        out[TFrame::CRCOffset + 1] = quint8(crc >> 8);
        out += TFrame::Size;
        in += length;
    }
    return frames;
}

// The text is converted to UTF-8 first, so the length byte and the piece boundaries count bytes,
// not characters.
QByteArray BuildFrames(quint16 _Channel, const QString &_Message, TFrameSequence &_Sequence)
{
    return BuildFrames(_Channel, _Message.toUtf8(), _Sequence);
}
