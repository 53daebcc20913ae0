// How the connect sequence judges a module from its hardware description.
#include "Connection/ModuleTypeCheck.h"

#include <gtest/gtest.h>

namespace {

struct TTypeCase
{
    const char *ResultText;
    TModuleIdentification Identification;
    const char *ModuleType;
    int ModuleMajor;
};

TEST(ModuleTypeCheck, JudgesTheHardwareDescription)
{
    const int program = 8;
    const TTypeCase cases[] = {
        { "Version:HW_Description=Kestrel4_S_RUVU*#8", miYes, "Kestrel4_S_RUVU", 8 },
        { "Version:HW_Description=Kestrel4_S_RUVU*#7", miMaybe, "Kestrel4_S_RUVU", 7 },
        { "Version:HW_Description=Kestrel4_S_RUVU*#10", miMaybe, "Kestrel4_S_RUVU", 10 },
        // No version: major 2.
        { "Version:HW_Description=Kestrel4_S", miMaybe, "Kestrel4_S", 2 },
        { "Version:HW_Description=Kestrel4_Z6*#8", miNo, "Kestrel4_Z6", 0 },
        { "Version:HW_Description=kestrel4_s_ruvu*#8", miNo, "kestrel4_s_ruvu", 0 },
        // Nothing to judge: no reply, an empty type, a version that is no number.
        { "", miNone, "", 0 },
        { "Version:HW_Description", miNone, "", 0 },
        { "Version:HW_Description=", miNone, "", 0 },
        { "Version:HW_Description=Kestrel4_S_RUVU*#", miNone, "Kestrel4_S_RUVU", 0 },
        { "Version:HW_Description=Kestrel4_S_RUVU*#8b", miNone, "Kestrel4_S_RUVU", 0 },
        // Only the text between the first and the second "=" counts.
        { "Version:HW_Description=Kestrel4_S_RUVU*#8=x", miYes, "Kestrel4_S_RUVU", 8 },
    };
    for (const TTypeCase &c : cases) {
        SCOPED_TRACE(c.ResultText);
        const TModuleTypeCheck check = TModuleTypeCheck::Check(QString::fromLatin1(c.ResultText), program);
        EXPECT_EQ(check.Identification, c.Identification);
        EXPECT_EQ(check.ModuleType, QString::fromLatin1(c.ModuleType));
        EXPECT_EQ(check.ModuleMajor, c.ModuleMajor);
    }
}

} // namespace
