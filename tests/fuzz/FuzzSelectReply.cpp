// A select reply as the module may send it (line feeds already removed): the request engine's
// record scan and the models' record-line readers. A line read as groups gives back exactly
// that line when its groups are put together again.
#include "Connection/ModuleCommands.h"
#include "DataModules/SelectRows.h"
#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    const QString reply = KonfexFuzz::Text(_Data, _Size);

    const ModuleCommands::TRecordScan scan = ModuleCommands::ScanRecords(reply);
    if (scan.Records < 0 || scan.Skipped < 0 || (scan.Records > 0) != scan.LastIndex.has_value())
        std::abort();

    for (const QString &line : SelectRows::Lines(reply)) {
        if (line.isEmpty() || line.contains(u'\r'))
            std::abort();
        const std::optional<QStringList> pieces = SelectRows::Pieces(line);
        if (!pieces)
            continue;
        QString joined;
        for (const QString &piece : *pieces) {
            if (piece.contains(u'>'))
                std::abort();
            joined += u'<' + piece + u'>';
        }
        if (joined != line)
            std::abort();
        for (const QString &piece : *pieces)
            SelectRows::Integer(piece);
    }
    for (const QString &line : SelectRows::BareLines(reply)) {
        if (line.isEmpty() || line.contains(u'>'))
            std::abort();
    }
    return 0;
}
