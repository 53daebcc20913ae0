// The program's command-line argument over any text: what it reads writes out in the
// command-line form and reads back into the same entries; the log form and the choice among
// the program's arguments take any text.
#include "Common/ArgumentManager.h"
#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    const QString parameter = KonfexFuzz::Text(_Data, _Size);
    const TArgumentManager arguments(parameter);
    if (TArgumentManager(arguments.ToString()).Arguments() != arguments.Arguments())
        std::abort();
    TArgumentManager::LogSafeText(parameter);
    TArgumentManager::CommandLineArgument({ QStringLiteral("konfex"), QStringLiteral("--demo"), parameter });
    return 0;
}
