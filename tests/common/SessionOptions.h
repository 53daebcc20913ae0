#pragma once

// The options of a module session for a test: its settings files below a temporary folder, no
// transport of its own (the test registers the simulated module or a stand-in).
#include "Session/ModuleSession.h"

#include <QString>

class TLocalizer;

namespace KonfexTest {

// _Localizer: the test's own texts (no language files: the built-in Hungarian ones); null:
// the process-wide localiser and the installation's language files.
inline TModuleSession::TOptions SessionOptions(const QString &_Folder, TLocalizer *_Localizer = nullptr)
{
    TModuleSession::TOptions options;
    options.Paths.AppdataPath = _Folder + QStringLiteral("/user");
    options.Paths.CommonAppdataPath = _Folder + QStringLiteral("/installation");
    options.Paths.ExecutableFileName = QStringLiteral("konfex");
    if (_Localizer != nullptr)
        options.Paths.LocalizationPath = _Folder + QStringLiteral("/Localization");
    options.Localizer = _Localizer;
    options.DefaultTransports = false;
    return options;
}

} // namespace KonfexTest
