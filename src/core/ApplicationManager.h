#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>

// Where the application manager looks at the machine. The defaults describe the running
// program; tests point the fields at trees of their own.
struct TApplicationSystem
{
    QString ExecutablePath; // empty: the running executable
    QString Version; // empty: the compiled-in version
    QString ProcRoot = QStringLiteral("/proc"); // the process list
    QString SysClassNet = QStringLiteral("/sys/class/net"); // the network adapters
    int LanguageId = 0; // 0: the system's default language
};

// The program's frame: its version, its four folders, the machine's network address and the
// start checks. Exactly one exists, created first and destroyed last; it never changes after
// construction, so its getters may be read from any thread.
//
// The folders follow the freedesktop layout. The two per-user folders live under
// $XDG_DATA_HOME (~/.local/share): "<brand>/<product> v<major>" for the program and
// "<brand>/Common" for what all of the maker's programs share. The two machine-wide folders
// belong to the installation: "share/konfex/<brand>/..." beside the executable's "bin" folder,
// in the build tree as after "cmake --install". Each folder can be moved by an environment
// variable (KONFEX_APPDATA_DIR, KONFEX_USER_COMMON_DIR, KONFEX_COMMON_APPDATA_DIR,
// KONFEX_COMMON_DIR), for tests and portable installs.
class TApplicationManager
{
public:
    TApplicationManager(
        const QString &_Brand, const QString &_Product, const TApplicationSystem &_System = {});

    TApplicationManager(const TApplicationManager &) = delete;
    TApplicationManager &operator=(const TApplicationManager &) = delete;

    const QString &Brand() const { return m_Brand; }
    const QString &Product() const { return m_Product; }
    const QString &Full() const { return m_Full; }
    int Major() const { return m_Major; }
    int Feature() const { return m_Feature; }
    int Fix() const { return m_Fix; }
    int Build() const { return m_Build; }

    const QString &CommonAppdataPath() const { return m_CommonAppdataPath; }
    const QString &AppdataPath() const { return m_AppdataPath; }
    const QString &UserCommonDataPath() const { return m_UserCommonDataPath; }
    const QString &CommonDataPath() const { return m_CommonDataPath; }
    const QByteArray &MacAddress() const { return m_MacAddress; }
    const QString &ErrorMessage() const { return m_ErrorMessage; }

    const QString &ExecutablePath() const { return m_ExecutablePath; }
    // The executable's file name with its extension, if it has one ("konfex").
    QString ExecutableFileName() const;
    // The settings files: named after the executable, ".local" per user, ".common" per
    // installation; the installation's template of the local file stands beside the common one.
    QString LocalSettingsFileName() const;
    QString CommonSettingsFileName() const;
    QString TemplateSettingsFileName() const;
    // The translations folder beside the executable (or KONFEX_LOCALIZATION_DIR).
    QString LocalizationPath() const;
    // Where CheckRequiredFiles lists what is missing: the user's own program folder, so no
    // other user can plant or redirect the file.
    QString ErrorLogFileName() const;

    // Whether the program may start: false when another instance runs or a required file is
    // missing; ErrorMessage then holds the text to show, in the system language when
    // "Messages.bla" has it.
    bool CanRunApplication();
    // True when at least two processes (this one included) run an executable whose file name
    // begins with ours, without regard to case.
    bool IsAnotherInstanceRunning() const;
    // Checks the six things an installation must provide, in order; from the first missing one
    // on, every item is listed in the error log. True when all exist.
    bool CheckRequiredFiles() const;
    // The lines CheckRequiredFiles writes: "Not found " + path for the first missing item and
    // every item after it; empty when nothing is missing.
    QStringList MissingRequiredFiles() const;

    // Tells the identification file whether a module is connected; set by the start-up once
    // the connection manager exists. Without it the file says "none".
    void SetConnectedQuery(std::function<bool()> _IsConnected) { m_IsConnected = std::move(_IsConnected); }
    // "Kestrel4_<major>_PRO|BASE_WIFI|MODEM_Z6|Z4.info"
    QString IdentificationFileName(bool _IsProVersion, bool _IsWifiVersion, bool _IsZ6Version) const;
    static QString IdentificationFileName(
        int _Major, bool _IsProVersion, bool _IsWifiVersion, bool _IsZ6Version);
    // The identification file's content: five lines, UTF-8 with a byte-order mark, CR LF.
    static QByteArray IdentificationFileData(const QString &_ExecutableName, const QString &_Version,
        bool _Connected, const QString &_Identifier, const QString &_FirmwareVersion);
    // Writes the identification file (five lines, UTF-8 with a byte-order mark) into the folder
    // _Path and returns its full path; empty when it cannot be written. Callers give a private
    // folder of their own (a QTemporaryDir), never a shared one.
    QString CreateIdentificationFile(bool _IsProVersion, bool _IsWifiVersion, bool _IsZ6Version,
        const QString &_Path, const QString &_Identifier, const QString &_FirmwareVersion) const;

    // The Windows language identifier of a locale's language (1038 Hungarian, 1033 English),
    // under which "Messages.bla" keeps its texts; 1033 for the "C" locale, 0 for a language
    // the table does not know (which then finds no text and shows the English default).
    static int WindowsLanguageId(const QLocale &_Locale);

private:
    void ReadVersion(const QString &_Version);
    void BuildFolders();
    struct TProcessName
    {
        QString Name;
        bool Truncated = false; // only the kernel's first 15 characters are known
    };
    TProcessName ProcessName(const QString &_ProcessFolder) const;

    QString m_Brand;
    QString m_Product;
    QString m_Full;
    int m_Major = 0;
    int m_Feature = 0;
    int m_Fix = 0;
    int m_Build = 0;
    QString m_CommonAppdataPath;
    QString m_AppdataPath;
    QString m_UserCommonDataPath;
    QString m_CommonDataPath;
    QByteArray m_MacAddress;
    QString m_ErrorMessage;

    QString m_ExecutablePath;
    TApplicationSystem m_System;
    std::function<bool()> m_IsConnected;
};
