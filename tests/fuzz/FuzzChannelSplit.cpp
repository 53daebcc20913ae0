// The channel split over any received byte stream: the first byte chooses the split mode, the
// rest arrives as the connector delivers it, a frame's data at a time. Every message handed
// over is text made from the bytes received, so it never grows beyond them.
#include "Connection/Channel.h"
#include "Connection/Frame.h"
#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    if (_Size < 1)
        return 0;
    const TSplitMode mode = TSplitMode(_Data[0] % 4);
    const QByteArray stream = KonfexFuzz::Bytes(_Data + 1, _Size - 1);

    TChannel channel(DataChannelIndex, mode, nullptr);
    qsizetype taken = 0;
    for (qsizetype at = 0; at < stream.size(); at += TFrame::DataSize) {
        channel.GetDataFromConnector(DataChannelIndex, stream.mid(at, TFrame::DataSize));
        // Reading between pieces as well as at the end: a message may be cut anywhere.
        QString message;
        while (channel.Read(message))
            taken += message.size();
    }
    channel.GetDataFromConnector(InformationChannelIndex, stream);
    QString message;
    while (channel.Read(message))
        taken += message.size();
    if (taken > stream.size())
        std::abort();
    return 0;
}
