// A record count reply, as the table state and as a filtered count: whatever the module
// sends, a count that is read is never negative.
#include "Connection/ModuleCommands.h"
#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    const QString reply = KonfexFuzz::Text(_Data, _Size);
    for (const bool filtered : { false, true }) {
        const std::optional<ModuleCommands::TRecordCount> count
            = ModuleCommands::ParseRecordCount(reply, filtered);
        if (count && (count->Count < 0 || count->Max < 0))
            std::abort();
    }
    return 0;
}
