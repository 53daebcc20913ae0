/*
 * Keeps the module's UDP port in one process-wide atomic, so any thread reads or sets it without a
 * lock.
 */
#include "UDPSettings.h"

#include <atomic>

namespace {
std::atomic<quint16> g_ModulePort { TUDPSettings::DefaultModulePort };
}

quint16 TUDPSettings::ModulePort()
{
    return g_ModulePort;
}

bool TUDPSettings::SetModulePort(quint16 _Port)
{
    if (_Port == 0)
        return false;
    g_ModulePort = _Port;
    return true;
}

void TUDPSettings::ResetToDefaults()
{
    g_ModulePort = DefaultModulePort;
}
