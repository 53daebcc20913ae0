#pragma once

// The direct IP link's settings that are not the user's: the module's UDP port. The common
// settings file may change it ([UDP] Module.Port); tests give each run its own.
#include <QtGlobal>

class TUDPSettings
{
public:
    static constexpr quint16 DefaultModulePort = 6789;

    // Any thread.
    static quint16 ModulePort();
    // 0 is refused (false; the port stays).
    static bool SetModulePort(quint16 _Port);
    static void ResetToDefaults();
};
