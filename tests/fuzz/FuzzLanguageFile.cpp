// The language file reader over any file content: the folder holds that one file, the
// localiser loads it, switches to every language it then lists and looks texts up.
#include "Common/Localizer.h"
#include "FuzzSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    static QTemporaryDir folder;
    {
        QFile file(folder.filePath(QStringLiteral("fuzz.lng")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(KonfexFuzz::Bytes(_Data, _Size));
    }

    TLocalizer localizer;
    localizer.Load(folder.path());
    for (const TLanguageInfo &language : localizer.Languages()) {
        if (!localizer.SetLanguage(language.Id))
            std::abort();
        localizer.TextOr(u"ReadFailure", QString());
        localizer.TextOr(u"NoSuchTextAnywhere", QString());
    }
    return 0;
}
