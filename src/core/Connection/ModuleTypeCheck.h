#pragma once

// How the connect sequence judges the module from its hardware description, the reply to
// "Version:HW_Description?": "Version:HW_Description=" + type, optionally followed by "*#"
// and the module's major version (2 when it is missing). The program serves the types that
// contain "Kestrel4_S"; one of those with the program's own major version is fully supported,
// one with another major version only partly.
#include "Connection/ModuleIdentification.h"

#include <QString>

struct TModuleTypeCheck
{
    static constexpr const char *SupportedFamily = "Kestrel4_S";
    static constexpr const char *VersionSeparator = "*#";
    // The major version of a module whose description carries none.
    static constexpr int DefaultModuleMajor = 2;

    // miNone (no type in the reply, or a version that is no number), miNo, miYes or miMaybe.
    TModuleIdentification Identification = miNone;
    // The type without its version ("Kestrel4_S_RUVU"); also set for miNo.
    QString ModuleType;
    // The module's major version (set for miYes and miMaybe).
    int ModuleMajor = 0;

    static TModuleTypeCheck Check(const QString &_ResultText, int _ProgramMajor);
    // "miNone", "miYes", "miNo", "miMaybe".
    static QString Name(TModuleIdentification _Identification);
};
