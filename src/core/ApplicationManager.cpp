/*
 * Works out where this installation keeps its files, decides at start whether the program may run,
 * and writes the identification file. The constructor fixes the executable path and the version,
 * then builds the four data folders, each overridable by an environment variable and created at
 * once; every file name the other methods return is derived from these fields. CanRunApplication
 * first scans the process table for a second copy, then checks the required files, and leaves a
 * message in the error message, in the system language when the messages file has one. The
 * identification file's device line asks the connected query and says none when no query is set.
 */
#include "ApplicationManager.h"

#include "Common/IniFile.h"
#include "Common/LogType.h"
#include "Common/SystemInfo.h"
#include "Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <exception>
#include <utility>

// The installation's machine-wide folder relative to the executable's folder; the build
// passes the value of its install layout.
#ifndef KONFEX_SHARE_RELATIVE_DIR
#define KONFEX_SHARE_RELATIVE_DIR "../share/konfex"
#endif

namespace {

const QString c_Sender = QStringLiteral("(ApplicationManager)");

const QString c_MultipleRunDefault
    = QStringLiteral("An instance of the program is already running. You cannot run multiple instances.");
const QString c_MissingFilesDefault = QStringLiteral(
    "Sorry, but the program cannot start due to missing files. Please reinstall the software.");

// The kernel keeps at most this many characters of a process's name in "comm".
constexpr qsizetype c_CommLength = 15;

// An absolute, clean folder from an environment variable; empty when it is not set.
QString FolderFromEnvironment(const char *_Name)
{
    // An unset or empty variable gives an empty result, which callers read as "use the default"; a
    // relative value is made absolute against the working folder.
    const QString value = qEnvironmentVariable(_Name);
    if (value.isEmpty())
        return {};
    return QDir::cleanPath(QDir(value).absolutePath());
}

QByteArray ReadSmallFile(const QString &_FileName)
{
    QFile file(_FileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 4096 bytes are read; a file that cannot be opened gives an empty array.
    return file.read(4096);
}

QString BaseName(const QString &_Path)
{
    // Only the part after the last slash: "/usr/bin/konfex" gives "konfex", and a path without a
    // slash comes back whole.
    const qsizetype slash = _Path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? _Path : _Path.mid(slash + 1);
}

} // namespace

TApplicationManager::TApplicationManager(
    const QString &_Brand, const QString &_Product, const TApplicationSystem &_System)
    : m_Brand(_Brand)
    , m_Product(_Product)
    , m_System(_System)
{
    m_ExecutablePath = m_System.ExecutablePath;
    // An empty path in the system description falls back to the application's own file path or,
    // before any application object exists, to the target of /proc/self/exe.
    if (m_ExecutablePath.isEmpty()) {
        m_ExecutablePath = QCoreApplication::instance()
            ? QCoreApplication::applicationFilePath()
            : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    }
    // ReadVersion must run before BuildFolders, whose folder names include the major number.
    ReadVersion(m_System.Version.isEmpty() ? QString::fromLatin1(Konfex::Version::Full) : m_System.Version);
    BuildFolders();
    m_MacAddress = SystemInfo::MacAddress(m_System.SysClassNet);
}

void TApplicationManager::ReadVersion(const QString &_Version)
{
    m_Full = _Version;
    const QStringList parts = _Version.split(QLatin1Char('.'));
    int *const numbers[] = { &m_Major, &m_Feature, &m_Fix, &m_Build };
    for (qsizetype i = 0; i < 4; ++i)
        *numbers[i] = i < parts.size() ? parts[i].toInt() : 0;
}

void TApplicationManager::BuildFolders()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG base-directory rules call a relative path invalid: it is ignored.
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    // The machine-wide folder is relative to the executable: with the default relative folder,
    // /usr/bin/konfex gives /usr/share/konfex.
    const QString machine = QDir::cleanPath(QFileInfo(m_ExecutablePath).absolutePath() + QLatin1Char('/')
        + QStringLiteral(KONFEX_SHARE_RELATIVE_DIR));

    // For brand B, product P and major 4 this is "B/P v4", so each major version keeps its own
    // settings folder, while "B/Common" is shared by all of them.
    const QString program
        = m_Brand + QLatin1Char('/') + m_Product + QStringLiteral(" v") + QString::number(m_Major);
    const QString common = m_Brand + QStringLiteral("/Common");
    const auto choose = [](const char *_Variable, const QString &_Default) {
        const QString folder = FolderFromEnvironment(_Variable);
        // A set environment variable replaces the whole default path, not just its base.
        return folder.isEmpty() ? QDir::cleanPath(_Default) : folder;
    };
    m_CommonAppdataPath = choose("KONFEX_COMMON_APPDATA_DIR", machine + QLatin1Char('/') + program);
    m_AppdataPath = choose("KONFEX_APPDATA_DIR", dataHome + QLatin1Char('/') + program);
    m_UserCommonDataPath = choose("KONFEX_USER_COMMON_DIR", dataHome + QLatin1Char('/') + common);
    m_CommonDataPath = choose("KONFEX_COMMON_DIR", machine + QLatin1Char('/') + common);

    // The machine-wide folders of an installation under /usr cannot be created by a user;
    // they exist already, and a missing one shows up in CheckRequiredFiles.
    for (const QString *folder :
        { &m_CommonAppdataPath, &m_AppdataPath, &m_UserCommonDataPath, &m_CommonDataPath })
        QDir().mkpath(*folder);
}

QString TApplicationManager::ExecutableFileName() const
{
    return QFileInfo(m_ExecutablePath).fileName();
}

// completeBaseName drops only the last suffix, so both "konfex" and "konfex.bin" give
// "konfex.local" in the application data folder.
QString TApplicationManager::LocalSettingsFileName() const
{
    return m_AppdataPath + QLatin1Char('/') + QFileInfo(m_ExecutablePath).completeBaseName()
        + QStringLiteral(".local");
}

QString TApplicationManager::CommonSettingsFileName() const
{
    return m_CommonAppdataPath + QLatin1Char('/') + QFileInfo(m_ExecutablePath).completeBaseName()
        + QStringLiteral(".common");
}

QString TApplicationManager::TemplateSettingsFileName() const
{
    // Same name as the local settings file, but in the machine-wide program folder.
    return m_CommonAppdataPath + QLatin1Char('/') + QFileInfo(m_ExecutablePath).completeBaseName()
        + QStringLiteral(".local");
}

QString TApplicationManager::LocalizationPath() const
{
    const QString folder = qEnvironmentVariable("KONFEX_LOCALIZATION_DIR");
    // A set variable is only cleaned, not made absolute as the folder overrides are.
    if (!folder.isEmpty())
        return QDir::cleanPath(folder);
    return QFileInfo(m_ExecutablePath).absolutePath() + QStringLiteral("/Localization");
}

QString TApplicationManager::ErrorLogFileName() const
{
    // Uses the full file name, suffix included: "konfex" gives "konfex_error.log".
    return m_AppdataPath + QLatin1Char('/') + ExecutableFileName() + QStringLiteral("_error.log");
}

// ---------------------------------------------------------------------------------------------
// Start checks

int TApplicationManager::WindowsLanguageId(const QLocale &_Locale)
{
    // The primary sub-language of each, as Windows reports a default language.
    static const std::pair<QLocale::Language, int> table[] = {
        { QLocale::Hungarian, 1038 },
        { QLocale::English, 1033 },
        { QLocale::German, 1031 },
        { QLocale::French, 1036 },
        { QLocale::Italian, 1040 },
        { QLocale::Spanish, 3082 },
        { QLocale::Dutch, 1043 },
        { QLocale::Polish, 1045 },
        { QLocale::Czech, 1029 },
        { QLocale::Slovak, 1051 },
        { QLocale::Slovenian, 1060 },
        { QLocale::Croatian, 1050 },
        { QLocale::Romanian, 1048 },
        { QLocale::Bulgarian, 1026 },
        { QLocale::Russian, 1049 },
        { QLocale::Ukrainian, 1058 },
        { QLocale::Turkish, 1055 },
    };
    // The C locale counts as English; a language missing from the table gives 0.
    if (_Locale.language() == QLocale::C)
        return 1033;
    for (const auto &[language, id] : table) {
        if (_Locale.language() == language)
            return id;
    }
    return 0;
}

bool TApplicationManager::CanRunApplication()
{
    try {
        const TIniFile messages(m_CommonDataPath + QStringLiteral("/Messages.bla"));
        // A nonzero language in the system description takes precedence over the system locale;
        // its number is the key looked up in each section of the messages file.
        const int languageId
            = m_System.LanguageId != 0 ? m_System.LanguageId : WindowsLanguageId(QLocale::system());
        const QString key = QString::number(languageId);
        // An empty text would show an empty message box: the default stands in for it.
        const auto text = [&](const QString &_Section, const QString &_Default) {
            const QString value = messages.ReadString(_Section, key, QString());
            return value.isEmpty() ? _Default : value;
        };
        // The instance check comes first, so a second copy is refused with the multiple-run text
        // even when files are missing too.
        if (IsAnotherInstanceRunning()) {
            m_ErrorMessage = text(QStringLiteral("MultipleRun"), c_MultipleRunDefault);
            return false;
        }
        if (!CheckRequiredFiles()) {
            m_ErrorMessage = text(QStringLiteral("MissingFiles"), c_MissingFilesDefault);
            return false;
        }
        m_ErrorMessage.clear();
        return true;
    } catch (const std::exception &) {
        m_ErrorMessage = c_MissingFilesDefault;
        return false;
    }
}

TApplicationManager::TProcessName TApplicationManager::ProcessName(const QString &_ProcessFolder) const
{
    // The executable's own name first: the process cannot change it. Other users' processes
    // hide it; their "comm" is the executed file's name, cut to 15 characters, and argv[0]
    // restores a cut name when it agrees.
    const QString exe = QFileInfo(_ProcessFolder + QStringLiteral("/exe")).symLinkTarget();
    // The exe link's target is readable only for processes the user may inspect; for others it is
    // empty and the name falls back to comm.
    if (!exe.isEmpty())
        return { BaseName(exe), false };
    const QString comm = QString::fromUtf8(ReadSmallFile(_ProcessFolder + QStringLiteral("/comm"))).trimmed();
    // A comm shorter than 15 characters cannot have been cut and is taken as it is; one of exactly
    // 15 may be a cut name.
    if (!comm.isEmpty() && comm.size() < c_CommLength)
        return { comm, false };
    const QByteArray commandLine = ReadSmallFile(_ProcessFolder + QStringLiteral("/cmdline"));
    const qsizetype end = commandLine.indexOf('\0');
    const QString first = BaseName(QString::fromUtf8(end < 0 ? commandLine : commandLine.left(end)));
    // The base name of argv[0] replaces a possibly cut comm when it starts with it: comm
    // "konfex-long-nam" with argv[0] "/opt/konfex-long-name" gives "konfex-long-name". An empty
    // comm matches any argv[0].
    if (first.startsWith(comm))
        return { first, false };
    // Without confirmation the cut name is returned marked Truncated, so the caller compares it as
    // a prefix.
    return { comm, true };
}

bool TApplicationManager::IsAnotherInstanceRunning() const
{
    const QString own = ExecutableFileName().toLower();
    // Without an executable name there is nothing to compare, so no other instance is reported.
    if (own.isEmpty())
        return false;
    int count = 0;
    const QDir proc(m_System.ProcRoot);
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        // Only numeric entries are processes; the others are skipped.
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const TProcessName process = ProcessName(proc.filePath(entry));
        const QString name = process.Name.toLower();
        if (name.isEmpty())
            continue;
        // Our name, or a renamed copy of us ("konfex.bak"); a name the kernel cut short
        // matches when it is the beginning of ours. Without the extension Windows adds, a
        // plain prefix would also take the program's own tools ("konfex-sim", "konfex-cli")
        // for a second instance.
        const bool matches = name == own || name.startsWith(own + QLatin1Char('.'))
            || (process.Truncated && own.startsWith(name));
        // Two matches are needed because, when ProcRoot lists the live processes, the running
        // program's own process is among them.
        if (matches && ++count >= 2)
            return true;
    }
    return false;
}

QStringList TApplicationManager::MissingRequiredFiles() const
{
    const QString localization = LocalizationPath() + QLatin1Char('/');
    const QString pattern = QStringLiteral("*.lng*");
    const QString timeZones = m_CommonDataPath + QStringLiteral("/TimeZoneInformations.bla");
    const QString cidCodes = m_CommonDataPath + QStringLiteral("/CidCodeNames.bla");

    // Tested in this order; each lambda reads the file system only when called, and the two
    // settings files rebuild their names at each test.
    const std::pair<QString, std::function<bool()>> items[] = {
        { localization, [&] { return QFileInfo(localization).isDir(); } },
        { localization + pattern,
            [&] { return !QDir(localization).entryList({ pattern }, QDir::Files).isEmpty(); } },
        { timeZones, [&] { return QFileInfo(timeZones).isFile(); } },
        { cidCodes, [&] { return QFileInfo(cidCodes).isFile(); } },
        { TemplateSettingsFileName(), [this] { return QFileInfo(TemplateSettingsFileName()).isFile(); } },
        { CommonSettingsFileName(), [this] { return QFileInfo(CommonSettingsFileName()).isFile(); } },
    };
    QStringList missing;
    for (const auto &[path, exists] : items) {
        // Once one item is missing the rest are not tested: they are listed as well.
        if (!missing.isEmpty() || !exists())
            missing << QStringLiteral("Not found ") + path;
    }
    return missing;
}

bool TApplicationManager::CheckRequiredFiles() const
{
    const QStringList missing = MissingRequiredFiles();
    if (missing.isEmpty())
        return true;
    // A failure to write the list must not hide the refusal itself.
    QSaveFile file(ErrorLogFileName());
    // QSaveFile replaces the error log only on a successful commit; a file that cannot be opened
    // just skips the writing.
    if (file.open(QIODevice::WriteOnly)) {
        file.write((missing.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        file.commit();
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Identification file

QString TApplicationManager::IdentificationFileName(
    bool _IsProVersion, bool _IsWifiVersion, bool _IsZ6Version) const
{
    // Uses the major number taken from the version in the constructor.
    return IdentificationFileName(m_Major, _IsProVersion, _IsWifiVersion, _IsZ6Version);
}

QString TApplicationManager::IdentificationFileName(
    int _Major, bool _IsProVersion, bool _IsWifiVersion, bool _IsZ6Version)
{
    // Major 4 with pro, Wi-Fi and Z6 gives "Kestrel4_4_PRO_WIFI_Z6.info"; with all three flags
    // false it gives "Kestrel4_4_BASE_MODEM_Z4.info".
    return QStringLiteral("Kestrel4_") + QString::number(_Major) + QLatin1Char('_')
        + (_IsProVersion ? QStringLiteral("PRO") : QStringLiteral("BASE")) + QLatin1Char('_')
        + (_IsWifiVersion ? QStringLiteral("WIFI") : QStringLiteral("MODEM")) + QLatin1Char('_')
        + (_IsZ6Version ? QStringLiteral("Z6") : QStringLiteral("Z4")) + QStringLiteral(".info");
}

QByteArray TApplicationManager::IdentificationFileData(const QString &_ExecutableName,
    const QString &_Version, bool _Connected, const QString &_Identifier, const QString &_FirmwareVersion)
{
    const QStringList lines = {
        QStringLiteral("exe name: ") + _ExecutableName,
        QStringLiteral("exe version: ") + _Version,
        QStringLiteral("device: ") + (_Connected ? QStringLiteral("connected") : QStringLiteral("none")),
        QStringLiteral("device id: ") + _Identifier,
        QStringLiteral("fw version: ") + _FirmwareVersion,
    };
    // CR LF line ends: the file travels inside configuration files to Windows installations.
    QByteArray data = "\xEF\xBB\xBF";
    for (const QString &line : lines)
        data += line.toUtf8() + "\r\n";
    return data;
}

QString TApplicationManager::CreateIdentificationFile(bool _IsProVersion, bool _IsWifiVersion,
    bool _IsZ6Version, const QString &_Path, const QString &_Identifier,
    const QString &_FirmwareVersion) const
{
    const QString fileName
        = _Path + QLatin1Char('/') + IdentificationFileName(_IsProVersion, _IsWifiVersion, _IsZ6Version);
    // With no connected query set, the device line reads "none"; the query is asked only when it
    // exists.
    const bool connected = m_IsConnected && m_IsConnected();
    const QByteArray data
        = IdentificationFileData(ExecutableFileName(), m_Full, connected, _Identifier, _FirmwareVersion);
    QSaveFile file(fileName);
    // Any earlier file is replaced only if this one opens, all bytes are written and the commit
    // succeeds; otherwise the earlier file stays and the error is logged.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        Log(ltError, QStringLiteral("CreateIdentificationFile ") + c_Sender,
            QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") + file.errorString());
        // An empty name tells the caller that no file was written.
        return {};
    }
    return fileName;
}
