// The frame scanner over any received byte stream: no frame it hands over holds more than a
// frame's data, and every frame of a channel message framed by the program comes out of a
// fresh scanner.
#include "Connection/Frame.h"
#include "Connection/FrameScanner.h"
#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    const QByteArray input = KonfexFuzz::Bytes(_Data, _Size);

    TFrameScanner noise;
    noise.Feed(input, [](const TFrame &_Frame) {
        if (_Frame.Data.size() > TFrame::DataSize)
            std::abort();
    });

    // The input as a message the program sends: the scanner finds each of its frames, in
    // order. The format has no escaping, so data holding the image of a whole frame with a
    // valid CRC across a frame boundary also yields that false frame; it may come in between.
    if (input.size() < 2)
        return 0;
    const quint16 channel = quint16(quint8(input[0]) | quint8(input[1]) << 8);
    const QByteArray message = input.mid(2);
    TFrameSequence sequence;
    const QByteArray framed = BuildFrames(channel, message, sequence);
    qsizetype next = 0;
    TFrameScanner scanner;
    scanner.Feed(framed, [&](const TFrame &_Frame) {
        const QByteArray expected = message.mid(next, TFrame::DataSize);
        if (next < message.size() && _Frame.Channel == channel && _Frame.Data == expected)
            next += expected.size();
    });
    if (next != message.size())
        std::abort();
    return 0;
}
