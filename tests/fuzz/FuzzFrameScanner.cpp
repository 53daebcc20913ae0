// The frame scanner over any received byte stream: no frame it hands over holds more than a
// frame's data, and a channel message framed by the program comes out of a fresh scanner
// whole.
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

    // The input as a message the program sends: the scanner finds its frames and nothing
    // else.
    if (input.size() < 2)
        return 0;
    const quint16 channel = quint16(quint8(input[0]) | quint8(input[1]) << 8);
    const QByteArray message = input.mid(2);
    TFrameSequence sequence;
    const QByteArray framed = BuildFrames(channel, message, sequence);
    TFrameScanner scanner;
    QByteArray received;
    scanner.Feed(framed, [&](const TFrame &_Frame) {
        if (_Frame.Channel != channel)
            std::abort();
        received += _Frame.Data;
    });
    if (received != message)
        std::abort();
    return 0;
}
