// The module's property table ("CFG") as the models read it: every record line, key and value
// of the reply lands in the property record through the fields' own conversions, and whatever
// cannot be read is logged and skipped.
#include "Common/Localizer.h"
#include "DataModules/MainDM.h"
#include "FuzzSupport.h"

#include <QTemporaryDir>

namespace {

TdmMain &Main()
{
    static QTemporaryDir root;
    static TLocalizer localizer;
    static TdmMain *main = [] {
        TSettingsPaths paths;
        paths.AppdataPath = root.filePath(QStringLiteral("user"));
        paths.CommonAppdataPath = root.filePath(QStringLiteral("installation"));
        paths.ExecutableFileName = QStringLiteral("konfex");
        paths.LocalizationPath = root.filePath(QStringLiteral("Localization"));
        auto *created = new TdmMain(paths, nullptr, &localizer);
        created->SetTimeSeparator(u'.');
        created->DataModuleCreate();
        created->DoAfterCreated();
        return created;
    }();
    return *main;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    Main().RefreshModuleProperties(KonfexFuzz::Text(_Data, _Size));
    return 0;
}
