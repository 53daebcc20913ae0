// The monitoring receiver's packet cut and parse over any received byte stream: the cut never
// keeps more than its bound of unterminated text, no packet it hands over holds an end mark,
// and a packet that parses has its tag last and fields with names. The input as module text
// sent in REM packets comes back whole through the cut, the parse, the tag check and Base64.
#include "Common/Base64.h"
#include "FuzzSupport.h"
#include "NivoMon/NivoMonProtocol.h"

#include <cstdlib>

using namespace NivoMonProtocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    const QByteArray input = KonfexFuzz::Bytes(_Data, _Size);

    // The stream in chunks of the receiving step's size.
    TPacketCutter cutter;
    for (qsizetype at = 0; at < input.size(); at += 1024) {
        cutter.Feed(input.mid(at, 1024));
        if (cutter.Pending() > PacketLimit + 1024 + 2)
            std::abort();
        QByteArray text;
        while (cutter.Next(text)) {
            if (text.contains("##"))
                std::abort();
            QString why;
            const std::optional<TPacket> packet = Parse(text, why);
            if (!packet)
                continue;
            if (packet->Tag.size() != TagDigits || packet->Fields.isEmpty())
                std::abort();
            for (const TField &field : packet->Fields) {
                if (field.Name.isEmpty() || field.Name == "CRC")
                    std::abort();
            }
            QByteArray session;
            if (CheckTag(*packet, session) && session.size() != SessionDigits)
                std::abort();
        }
    }

    // The input as the module's text.
    const QByteArray session = QByteArrayLiteral("0123ABCD");
    QByteArray stream;
    quint16 counter = 0;
    for (const QByteArray &fields : RemFields(input))
        stream += Seal(fields, ++counter, session);
    TPacketCutter back;
    back.Feed(stream);
    QByteArray text;
    QByteArray joined;
    while (back.Next(text)) {
        QString why;
        const std::optional<TPacket> packet = Parse(text, why);
        QByteArray found;
        if (!packet || !CheckTag(*packet, found) || found != session)
            std::abort();
        joined += TBase64Encoder::DecodeBytes(packet->Value("REM"));
    }
    if (joined != input)
        std::abort();
    return 0;
}
