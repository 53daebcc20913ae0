/*
 * Finds link frames in a received byte stream, one byte at a time. The last 24 bytes are kept in a
 * ring that stores every byte twice, so the 24 bytes in arrival order can always be read as one
 * contiguous window. After each byte, a window that starts with the two start bytes and has a
 * length of at most 16 gets its CRC checked; only a match yields a frame. A CRC mismatch is logged
 * with the whole window in hex and yields nothing. Because the window slides by one byte each
 * time, a real frame that follows stray bytes is still found.
 */
#include "FrameScanner.h"

#include "Common/LogType.h"
#include "Connection/Checksum.h"

namespace {

QString Hex(uint _Value, int _Digits)
{
    return QStringLiteral("%1").arg(_Value, _Digits, 16, QLatin1Char('0')).toUpper();
}

// Called only when the window looks like a frame: is it one?
std::optional<TFrame> CheckWindow(const quint8 *_Window)
{
    // The CRC is stored low byte first, matching how the frame builder writes it.
    const quint16 received = quint16(_Window[TFrame::CRCOffset] | _Window[TFrame::CRCOffset + 1] << 8);
    const quint16 computed = CRC16(_Window, TFrame::CRCOffset);
    if (received != computed) {
        QString text = QStringLiteral("CRC error! ") + Hex(received, 4) + QStringLiteral(" <> ")
            + Hex(computed, 4) + QStringLiteral(" | ");
        for (qsizetype i = 0; i < TFrame::Size; ++i)
            text += Hex(_Window[i], 2) + QLatin1Char(' ');
        Log(ltError, QStringLiteral("CheckIncomingData (Connector)"), text);
        return std::nullopt;
    }

    TFrame frame;
    frame.Channel = quint16(_Window[TFrame::ChannelOffset] | _Window[TFrame::ChannelOffset + 1] << 8);
    frame.Sequence = _Window[TFrame::SequenceOffset];
    // Only the bytes given by the length field are kept, so the zero padding is dropped; a length
    // of 0 gives an empty Data.
    frame.Data = QByteArray(
        reinterpret_cast<const char *>(_Window + TFrame::DataOffset), _Window[TFrame::LengthOffset]);
    return frame;
}

} // namespace

std::optional<TFrame> TFrameScanner::Feed(quint8 _Byte)
{
    // Each byte is written at m_Next and again 24 places later. Example: with m_Next at 5, the
    // byte goes to 5 and 29; m_Next becomes 6, and the window ring[6..29] holds the older bytes
    // 6..23 followed by the copies of 0..5 at 24..29, oldest first.
    m_Ring[m_Next] = _Byte;
    m_Ring[m_Next + TFrame::Size] = _Byte;
    m_Next = m_Next + 1 == TFrame::Size ? 0 : m_Next + 1;

    const quint8 *window = m_Ring.data() + m_Next;
    // A length above 16 cannot be a real frame, so such a window is dropped before the CRC is
    // computed.
    if (window[0] != TFrame::StartByte1 || window[1] != TFrame::StartByte2
        || window[TFrame::LengthOffset] > TFrame::DataSize)
        return std::nullopt;
    return CheckWindow(window);
}
