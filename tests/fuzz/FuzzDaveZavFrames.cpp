// The cloud relay's frame reader and answer parsers over any received byte stream: every body
// it hands over is within the limit, holds no frame byte and frames again to the same bytes;
// cutting the stream into two reads anywhere changes nothing; the parsers take any body.
#include "DaveZav/DaveZavProtocol.h"
#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    using namespace DaveZavProtocol;
    const QByteArray input = KonfexFuzz::Bytes(_Data, _Size);

    TFrameReader whole;
    QStringList dropped;
    const QList<QByteArray> bodies = whole.Feed(input, dropped);
    for (const QByteArray &body : bodies) {
        if (body.size() > BodyLimit || body.contains(FrameStart) || body.contains(FrameEnd))
            std::abort();
        TFrameReader again;
        QStringList none;
        if (again.Feed(Frame(body), none) != QList<QByteArray> { body } || !none.isEmpty())
            std::abort();
        QByteArray seed1;
        QByteArray seed2;
        if (SeedsOf(body, seed1, seed2) && (seed1.size() != TokenSize || seed2.size() != TokenSize))
            std::abort();
        if (const std::optional<QByteArray> session = SessionOf(body);
            session && session->size() != TokenSize)
            std::abort();
        if (IsSuccess(body) && IsFailureReport(body))
            std::abort();
        Kind(body);
    }

    const qsizetype cut = input.isEmpty() ? 0 : qsizetype(quint8(input[0])) % (input.size() + 1);
    TFrameReader split;
    QList<QByteArray> pieces = split.Feed(input.left(cut), dropped);
    pieces += split.Feed(input.mid(cut), dropped);
    if (pieces != bodies)
        std::abort();
    return 0;
}
