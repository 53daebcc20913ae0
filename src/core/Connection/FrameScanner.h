#pragma once

// Finds frames in a received byte stream. It slides a 24-byte window over the stream and
// checks the window whenever it starts with 0x55 0xAA and a plausible length, so frames are
// found at any offset and recognised the moment their last byte arrives, with no other
// synchronisation. A candidate whose CRC does not match is logged and dropped; the window
// simply moves on, so a false start inside data costs nothing but that log entry.
#include "Connection/Frame.h"

#include <QByteArrayView>
#include <array>
#include <optional>

class TFrameScanner
{
public:
    // Takes one received byte; returns the frame that this byte completes, if any.
    std::optional<TFrame> Feed(quint8 _Byte);

    // Takes a piece of the stream and hands every completed frame, in order, to _OnFrame.
    template <typename TOnFrame> void Feed(QByteArrayView _Bytes, TOnFrame &&_OnFrame)
    {
        for (const char byte : _Bytes) {
            if (std::optional<TFrame> frame = Feed(quint8(byte)))
                _OnFrame(*frame);
        }
    }

private:
    // A ring that stores every byte twice, at m_Next and m_Next + 24, so the window is always
    // the 24 contiguous bytes from m_Next on: one shift costs two stores, no copying.
    std::array<quint8, 2 * TFrame::Size> m_Ring {};
    qsizetype m_Next = 0;
};
