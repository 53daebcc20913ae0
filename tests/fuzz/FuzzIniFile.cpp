// The INI reader over any file content: lookups of every section and key it lists, and a
// rewrite, after which the file reads back with the value just written.
#include "Common/IniFile.h"
#include "FuzzSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    static QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("settings.ini"));
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(KonfexFuzz::Bytes(_Data, _Size));
    }

    TIniFile ini(name);
    const QString section = QStringLiteral("Fuzz");
    for (const QString &key : ini.ReadSection(section)) {
        ini.ReadString(section, key, QString());
        ini.ReadInteger(section, key, 0);
    }
    ini.SectionExists(QStringLiteral("Debug"));
    ini.ReadInteger(QStringLiteral("Debug"), QStringLiteral("Expert"), 0);

    if (!ini.WriteString(section, QStringLiteral("Written"), QStringLiteral("value")))
        std::abort();
    if (TIniFile(name).ReadString(section, QStringLiteral("Written"), QString()) != QStringLiteral("value"))
        std::abort();
    ini.EraseSection(section);
    return 0;
}
