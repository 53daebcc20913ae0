/*
 * Builds the machine descriptions from QSysInfo and the system locale, and finds the network
 * hardware address by reading the adapter folders under a given directory. RegionName and
 * UiLanguageName throw std::runtime_error rather than return a language they cannot name.
 * MacAddress keeps only Ethernet-type adapters with a 17-character address other than the "none"
 * one, and picks the lowest interface index.
 */
#include "SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSysInfo>

#include <map>
#include <stdexcept>

namespace SystemInfo {

QString OsVersion()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ')
        + QSysInfo::kernelVersion() + QStringLiteral(", ") + QSysInfo::currentCpuArchitecture()
        + QLatin1Char(')');
}

QString RegionName()
{
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::AnyLanguage)
        throw std::runtime_error("the default locale has no language");
    return QLocale::languageToString(locale.language()) + QStringLiteral(" (") + locale.name()
        + QLatin1Char(')');
}

QString UiLanguageName()
{
    const QStringList languages = QLocale::system().uiLanguages();
    if (languages.isEmpty())
        throw std::runtime_error("the system names no user-interface language");
    // Only the first preferred language is named, its language taken from the tag: "de-AT" gives
    // "German (de-AT)".
    const QLocale ui(languages.first());
    return QLocale::languageToString(ui.language()) + QStringLiteral(" (") + languages.first()
        + QLatin1Char(')');
}

namespace {

QByteArray ReadTrimmed(const QString &_Path)
{
    QFile file(_Path);
    // A missing or unreadable file gives an empty text, which no filter below accepts.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

} // namespace

QByteArray MacAddress(const QString &_SysClassNet)
{
    static const QByteArray none = "00:00:00:00:00:00";
    std::map<int, QByteArray> byIndex;
    const QDir dir(_SysClassNet);
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString base = dir.filePath(name) + QLatin1Char('/');
        // ARPHRD_ETHER (1) only: loopback is 772, tunnels and the like have no real address.
        if (ReadTrimmed(base + QStringLiteral("type")) != "1")
            continue;
        const QByteArray address = ReadTrimmed(base + QStringLiteral("address")).toLower();
        if (address.size() != 17 || address == none)
            continue;
        bool ok = false;
        const int index = ReadTrimmed(base + QStringLiteral("ifindex")).toInt(&ok);
        // An adapter without a readable index sorts after every numbered one; emplace keeps the
        // first adapter seen for an index.
        byIndex.emplace(ok ? index : 1 << 30, address);
    }
    return byIndex.empty() ? none : byIndex.begin()->second;
}

} // namespace SystemInfo
