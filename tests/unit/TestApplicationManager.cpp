// The application manager: its folders, the start checks against a fake process list and a
// fake installation, the refusal texts, and the identification file.
#include "ApplicationManager.h"
#include "Version.h"

#include "LogCapture.h"
#include "ScopedEnvironment.h"
#include "TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <tuple>

namespace {

// Brand and product name every folder the manager builds; with the version 8.0.2.3911 set up
// below, the product folder becomes "Orrin Module RUVU v8", the major number appended.
const QString c_Brand = QStringLiteral("NIVO");
const QString c_Product = QStringLiteral("Orrin Module RUVU");

// An empty _Data makes an empty file, which is enough wherever only a file's existence is checked.
// A failed ASSERT here returns from this helper only; the calling test goes on.
void WriteFile(const QString &_FileName, const QByteArray &_Data = {})
{
    // Parent folders are made first so a test can place a file anywhere in the fake tree before
    // its folder exists.
    QDir().mkpath(QFileInfo(_FileName).absolutePath());
    QFile file(_FileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << _FileName.toStdString();
    file.write(_Data);
}

// A process of the fake process list: its executable (empty: not readable, as for another
// user's process), its "comm" and its argv[0].
struct TFakeProcess
{
    // Empty means AddProcess makes no "exe" link, so the executable of that process cannot be
    // read.
    QString Exe;
    // Written with a trailing newline.
    QString Comm;
    // Becomes the first NUL-separated entry of "cmdline", followed by "--demo".
    QString Argv0;
};

// Gives every test a private root holding the four program folders, a fake /proc and a fake
// network class folder, plus a TApplicationSystem that each test adjusts before building a manager
// from it.
class ApplicationManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a valid root every path below would be relative to the working folder.
        ASSERT_TRUE(m_Root.isValid());
        // Each folder variable points into the root, so a manager built from this setup creates
        // and uses only folders there.
        for (const auto &[variable, folder] : m_Folders)
            m_Environment.Set(variable, (m_Root.path() + folder).toUtf8());
        // With no localization variable, the localization path comes from the executable's folder,
        // as the first test expects.
        m_Environment.Unset("KONFEX_LOCALIZATION_DIR");
        m_System.ExecutablePath = m_Root.path() + QStringLiteral("/install/bin/konfex");
        // A non-empty version is what the manager reports; the second test clears it to get the
        // compiled-in version.
        m_System.Version = QStringLiteral("8.0.2.3911");
        // An empty process list: no other instance is found unless a test adds processes.
        m_System.ProcRoot = m_Root.path() + QStringLiteral("/proc");
        m_System.SysClassNet = m_Root.path() + QStringLiteral("/net");
        // The language the refusal texts are chosen by; no messages file carries a text for it, so
        // the English text is expected.
        m_System.LanguageId = 1033;
        QDir().mkpath(m_System.ProcRoot);
    }

    QString Path(const QString &_Relative) const { return m_Root.path() + _Relative; }

    // Everything an installation provides.
    void Install(const TApplicationManager &_Manager) const
    {
        // The items of a complete installation: a localization folder holding one .lng file, two
        // data files and the template and common settings files. Paths come from the given
        // manager, so they follow its folder rules.
        WriteFile(_Manager.LocalizationPath() + QStringLiteral("/hu.lng"));
        WriteFile(_Manager.CommonDataPath() + QStringLiteral("/TimeZoneInformations.bla"));
        WriteFile(_Manager.CommonDataPath() + QStringLiteral("/CidCodeNames.bla"));
        WriteFile(_Manager.TemplateSettingsFileName());
        WriteFile(_Manager.CommonSettingsFileName());
    }

    // Builds /proc/<pid> as the instance check reads it: an "exe" link, "comm" and "cmdline".
    void AddProcess(int _Pid, const TFakeProcess &_Process) const
    {
        const QString folder = m_System.ProcRoot + QLatin1Char('/') + QString::number(_Pid);
        QDir().mkpath(folder);
        // The link target need not exist; only where it points matters.
        if (!_Process.Exe.isEmpty()) {
            ASSERT_TRUE(QFile::link(_Process.Exe, folder + QStringLiteral("/exe")));
        }
        WriteFile(folder + QStringLiteral("/comm"), _Process.Comm.toUtf8() + '\n');
        // The size is given because the literal holds NULs: "\0--demo\0" is 8 bytes, while a plain
        // char pointer would stop at the first NUL.
        WriteFile(folder + QStringLiteral("/cmdline"), _Process.Argv0.toUtf8() + QByteArray("\0--demo\0", 8));
    }

    // The four variables that move the four folders; tests set or unset all of them by iterating
    // this table.
    const std::pair<const char *, QString> m_Folders[4] = {
        { "KONFEX_APPDATA_DIR", QStringLiteral("/user/program") },
        { "KONFEX_USER_COMMON_DIR", QStringLiteral("/user/common") },
        { "KONFEX_COMMON_APPDATA_DIR", QStringLiteral("/machine/program") },
        { "KONFEX_COMMON_DIR", QStringLiteral("/machine/common") },
    };
    QTemporaryDir m_Root;
    TScopedEnvironment m_Environment;
    TApplicationSystem m_System;
};

// With the four variables unset, user folders follow XDG_DATA_HOME and machine folders follow the
// executable's location.
TEST_F(ApplicationManagerTest, FoldersFollowTheDesktopLayoutAndTheExecutable)
{
    for (const auto &[variable, folder] : m_Folders)
        m_Environment.Unset(variable);
    // The loopback interface has an all-zero address and eth0 a real one; the expected MAC address
    // is eth0's, lower-cased.
    WriteFile(m_System.SysClassNet + QStringLiteral("/lo/type"), "772\n");
    WriteFile(m_System.SysClassNet + QStringLiteral("/lo/address"), "00:00:00:00:00:00\n");
    WriteFile(m_System.SysClassNet + QStringLiteral("/eth0/type"), "1\n");
    WriteFile(m_System.SysClassNet + QStringLiteral("/eth0/address"), "AA:BB:CC:00:11:22\n");
    WriteFile(m_System.SysClassNet + QStringLiteral("/eth0/ifindex"), "2\n");

    // XDG_DATA_HOME when it is absolute; the base directory rules ignore a relative one.
    const std::pair<QByteArray, QString> dataHomes[] = {
        { Path(QStringLiteral("/xdg")).toUtf8(), Path(QStringLiteral("/xdg")) },
        { QByteArray(), QDir::homePath() + QStringLiteral("/.local/share") },
        { QByteArray("relative/data"), QDir::homePath() + QStringLiteral("/.local/share") },
    };
    // Both an empty and a relative XDG_DATA_HOME fall back to ~/.local/share.
    for (const auto &[variable, dataHome] : dataHomes) {
        m_Environment.Set("XDG_DATA_HOME", variable);
        const TApplicationManager manager(c_Brand, c_Product, m_System);
        // The executable at install/bin/konfex puts the machine folders under
        // install/share/konfex/NIVO.
        const QString machine = Path(QStringLiteral("/install/share/konfex/NIVO"));
        EXPECT_EQ(manager.AppdataPath(), dataHome + QStringLiteral("/NIVO/Orrin Module RUVU v8"));
        EXPECT_EQ(manager.UserCommonDataPath(), dataHome + QStringLiteral("/NIVO/Common"));
        EXPECT_EQ(manager.CommonAppdataPath(), machine + QStringLiteral("/Orrin Module RUVU v8"));
        EXPECT_EQ(manager.CommonDataPath(), machine + QStringLiteral("/Common"));
        // The constructor creates all four folders.
        for (const QString &folder : { manager.AppdataPath(), manager.UserCommonDataPath(),
                 manager.CommonAppdataPath(), manager.CommonDataPath() })
            EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();

        EXPECT_EQ(manager.Full(), QStringLiteral("8.0.2.3911"));
        // "8.0.2.3911" split at the dots gives the four numbers.
        EXPECT_EQ((std::array { manager.Major(), manager.Feature(), manager.Fix(), manager.Build() }),
            (std::array { 8, 0, 2, 3911 }));
        EXPECT_EQ(manager.MacAddress(), QByteArray("aa:bb:cc:00:11:22"));
        EXPECT_EQ(manager.LocalSettingsFileName(), manager.AppdataPath() + QStringLiteral("/konfex.local"));
        EXPECT_EQ(
            manager.CommonSettingsFileName(), manager.CommonAppdataPath() + QStringLiteral("/konfex.common"));
        // The template is named like the local settings file but lives in the machine program
        // folder.
        EXPECT_EQ(manager.TemplateSettingsFileName(),
            manager.CommonAppdataPath() + QStringLiteral("/konfex.local"));
        EXPECT_EQ(manager.LocalizationPath(), Path(QStringLiteral("/install/bin/Localization")));
        EXPECT_EQ(manager.ErrorLogFileName(), manager.AppdataPath() + QStringLiteral("/konfex_error.log"));
    }
}

TEST_F(ApplicationManagerTest, EnvironmentMovesEachFolderAndTheVersionIsCompiledIn)
{
    // A path with "./" and a trailing slash comes back cleaned to the plain folder.
    m_Environment.Set("KONFEX_APPDATA_DIR", Path(QStringLiteral("/user/./program/")).toUtf8());
    // An empty version makes the manager fall back to the compiled-in version constants.
    m_System.Version.clear();
    const TApplicationManager manager(c_Brand, c_Product, m_System);
    EXPECT_EQ(manager.AppdataPath(), Path(QStringLiteral("/user/program")));
    EXPECT_EQ(manager.UserCommonDataPath(), Path(QStringLiteral("/user/common")));
    EXPECT_EQ(manager.CommonAppdataPath(), Path(QStringLiteral("/machine/program")));
    EXPECT_EQ(manager.CommonDataPath(), Path(QStringLiteral("/machine/common")));
    for (const auto &[variable, folder] : m_Folders)
        EXPECT_TRUE(QFileInfo(Path(folder)).isDir()) << variable;
    // With every folder moved, nothing is created beside the executable.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("/install/share"))));

    EXPECT_EQ(manager.Full(), QString::fromLatin1(Konfex::Version::Full));
    EXPECT_EQ(manager.Major(), Konfex::Version::Major);
    EXPECT_EQ(manager.Build(), Konfex::Version::Build);
}

// A name counts when it begins with ours, case ignored, except our own tools; a name that only
// contains ours, or a shorter one, does not.
TEST_F(ApplicationManagerTest, AnotherInstanceIsAnyProcessWhoseNameBeginsWithOurs)
{
    const TFakeProcess self { QStringLiteral("/opt/konfex/bin/konfex"), QStringLiteral("konfex"),
        QStringLiteral("konfex") };
    const TFakeProcess shell { QStringLiteral("/usr/bin/bash"), QStringLiteral("bash"),
        QStringLiteral("-bash") };
    struct TCase
    {
        const char *Name;
        QList<TFakeProcess> Others;
        bool Expected;
    };
    // Each case lists the processes beside our own; the test builds them from pid 100 upwards.
    const TCase cases[] = {
        { "alone", { shell }, false },
        { "started from another folder",
            { { QStringLiteral("/home/u/old/konfex"), QStringLiteral("konfex"), {} } }, true },
        { "a renamed copy beside it",
            { shell, { QStringLiteral("/opt/konfex/bin/konfex.bak"), QStringLiteral("konfex.bak"), {} } },
            true },
        { "case differs", { { QStringLiteral("/mnt/c/KONFEX"), QStringLiteral("KONFEX"), {} } }, true },
        { "our name inside another",
            { { QStringLiteral("/usr/bin/xkonfex"), QStringLiteral("xkonfex"), {} } }, false },
        { "a shorter name", { { QStringLiteral("/usr/bin/konf"), QStringLiteral("konf"), {} } }, false },
        { "the program's own tools",
            { { QStringLiteral("/opt/konfex/bin/konfex-sim"), QStringLiteral("konfex-sim"), {} },
                { QStringLiteral("/opt/konfex/bin/konfex-cli"), QStringLiteral("konfex-cli"), {} } },
            false },
        // Another user's process hides its executable; its "comm" still names it.
        { "another user's instance", { { {}, QStringLiteral("konfex"), QStringLiteral("konfex") } }, true },
        { "another user's shell", { { {}, QStringLiteral("bash"), QStringLiteral("bash") } }, false },
        { "a kernel thread", { { {}, QStringLiteral("kworker/0:1"), {} } }, false },
    };
    for (const TCase &c : cases) {
        // Every case starts from a fresh list holding only a "self" folder and pid 1, our own
        // process.
        QDir(m_System.ProcRoot).removeRecursively();
        QDir().mkpath(m_System.ProcRoot + QStringLiteral("/self"));
        AddProcess(1, self);
        int pid = 100;
        for (const TFakeProcess &other : c.Others)
            AddProcess(pid++, other);
        const TApplicationManager manager(c_Brand, c_Product, m_System);
        EXPECT_EQ(manager.IsAnotherInstanceRunning(), c.Expected) << c.Name;
    }
}

// The kernel keeps 15 characters of a name in "comm": "konfex-service-tool" shows there as
// "konfex-service-".
TEST_F(ApplicationManagerTest, LongNamesCutByTheKernelStillMatch)
{
    m_System.ExecutablePath = Path(QStringLiteral("/install/bin/konfex-service-tool"));
    const TFakeProcess self { m_System.ExecutablePath, QStringLiteral("konfex-service-"), {} };
    // A cut "comm" matches when argv[0] names our full executable or is missing; argv[0] naming
    // another tool, or a "comm" shorter than our cut name, does not match.
    const std::pair<TFakeProcess, bool> cases[] = {
        { { {}, QStringLiteral("konfex-service-"), QStringLiteral("/usr/bin/konfex-service-tool") }, true },
        { { {}, QStringLiteral("konfex-service-"), QString() }, true },
        { { {}, QStringLiteral("konfex-service-"), QStringLiteral("/usr/bin/konfex-service-other") }, false },
        { { {}, QStringLiteral("konfex-servic"), QString() }, false },
    };
    for (const auto &[other, expected] : cases) {
        QDir(m_System.ProcRoot).removeRecursively();
        AddProcess(1, self);
        AddProcess(2, other);
        const TApplicationManager manager(c_Brand, c_Product, m_System);
        EXPECT_EQ(manager.IsAnotherInstanceRunning(), expected) << other.Argv0.toStdString();
    }
}

TEST_F(ApplicationManagerTest, ASecondInstanceIsRefusedWithTheMultipleRunText)
{
    // Pid 10 is this executable, pid 11 a renamed copy and pid 12 a shell; the copy is the other
    // instance.
    AddProcess(10, { m_System.ExecutablePath, QStringLiteral("konfex"), {} });
    AddProcess(11, { QStringLiteral("/tmp/konfex.bak"), QStringLiteral("konfex.bak"), {} });
    AddProcess(12, { QStringLiteral("/usr/bin/bash"), QStringLiteral("bash"), {} });
    TApplicationManager manager(c_Brand, c_Product, m_System);
    Install(manager);
    // The messages file holds a MultipleRun text only for language 1038, so the manager with 1033
    // gets the built-in English text.
    WriteFile(manager.CommonDataPath() + QStringLiteral("/Messages.bla"),
        QStringLiteral("[MultipleRun]\n1038=Már fut.\n").toUtf8());

    // The instance check runs first, so the installation is complete only to show the refusal does
    // not depend on it.
    EXPECT_FALSE(manager.CanRunApplication());
    EXPECT_EQ(manager.ErrorMessage(),
        QStringLiteral("An instance of the program is already running. You cannot run multiple instances."));
    m_System.LanguageId = 1038;
    TApplicationManager hungarian(c_Brand, c_Product, m_System);
    EXPECT_FALSE(hungarian.CanRunApplication());
    EXPECT_EQ(hungarian.ErrorMessage(), QStringLiteral("Már fut."));

    // The refusal comes before the file check: no error list is written.
    EXPECT_FALSE(QFileInfo::exists(manager.ErrorLogFileName()));
}

TEST_F(ApplicationManagerTest, FromTheFirstMissingItemOnEveryItemIsListed)
{
    // This manager serves only to compute paths; each case builds a fresh manager to check.
    const TApplicationManager probe(c_Brand, c_Product, m_System);
    // The trailing slash is part of the first expected log line, the localization folder itself.
    const QString localization = probe.LocalizationPath() + QLatin1Char('/');
    const QStringList all = {
        QStringLiteral("Not found ") + localization,
        QStringLiteral("Not found ") + localization + QStringLiteral("*.lng*"),
        QStringLiteral("Not found ") + probe.CommonDataPath() + QStringLiteral("/TimeZoneInformations.bla"),
        QStringLiteral("Not found ") + probe.CommonDataPath() + QStringLiteral("/CidCodeNames.bla"),
        QStringLiteral("Not found ") + probe.TemplateSettingsFileName(),
        QStringLiteral("Not found ") + probe.CommonSettingsFileName(),
    };
    // What each case takes away from a complete installation; the later items exist.
    const std::function<void()> removals[] = {
        [&] { QDir(localization).removeRecursively(); },
        [&] { QFile::remove(localization + QStringLiteral("hu.lng")); },
        [&] { QFile::remove(probe.CommonDataPath() + QStringLiteral("/TimeZoneInformations.bla")); },
        [&] { QFile::remove(probe.CommonDataPath() + QStringLiteral("/CidCodeNames.bla")); },
        [&] { QFile::remove(probe.TemplateSettingsFileName()); },
        [&] { QFile::remove(probe.CommonSettingsFileName()); },
    };
    // Each case installs everything, then removes item i. The log lists item i and every later
    // item even though those exist: removing TimeZoneInformations.bla (i = 2) gives four lines,
    // from that file to the common settings file.
    for (qsizetype i = 0; i < qsizetype(std::size(removals)); ++i) {
        Install(probe);
        // Removing the previous case's log keeps its lines out of this case's comparison.
        QFile::remove(probe.ErrorLogFileName());
        // Case 0 removes the whole localization folder, so both the folder line and the "*.lng*"
        // line appear.
        removals[i]();
        TApplicationManager manager(c_Brand, c_Product, m_System);
        EXPECT_FALSE(manager.CanRunApplication()) << i;
        EXPECT_EQ(manager.ErrorMessage(),
            QStringLiteral(
                "Sorry, but the program cannot start due to missing files. Please reinstall the software."));
        const QString log = QString::fromUtf8(KonfexTest::ReadFile(manager.ErrorLogFileName()));
        EXPECT_EQ(log.split(QLatin1Char('\n'), Qt::SkipEmptyParts), all.mid(i)) << "missing item " << i;
    }

    // After a complete installation nothing is refused and nothing is listed.
    Install(probe);
    TApplicationManager manager(c_Brand, c_Product, m_System);
    EXPECT_TRUE(manager.CanRunApplication());
    EXPECT_TRUE(manager.ErrorMessage().isEmpty());
    EXPECT_TRUE(manager.MissingRequiredFiles().isEmpty());
}

TEST_F(ApplicationManagerTest, TheRefusalTextIsInTheSystemLanguageOrEnglish)
{
    const QString english = QStringLiteral(
        "Sorry, but the program cannot start due to missing files. Please reinstall the software.");
    const QString hungarian = QStringLiteral("Sajnos hiányoznak a program fájljai.");
    // Language 1031 has an empty entry; the expected English text shows that an empty entry falls
    // back, as a missing one does.
    const QByteArray messages = QStringLiteral("[MissingFiles]\n1038=%1\n1031=\n").arg(hungarian).toUtf8();
    const std::tuple<int, bool, QString> cases[] = {
        { 1038, true, hungarian }, { 1033, true, english }, { 1049, true, english },
        { 1031, true, english }, // an empty text would show an empty box
        { 1038, false, english }, // no "Messages.bla" at all
    };
    for (const auto &[language, withFile, expected] : cases) {
        m_System.LanguageId = language;
        TApplicationManager manager(c_Brand, c_Product, m_System);
        QFile::remove(manager.CommonDataPath() + QStringLiteral("/Messages.bla"));
        if (withFile)
            WriteFile(manager.CommonDataPath() + QStringLiteral("/Messages.bla"), messages);
        EXPECT_FALSE(manager.CanRunApplication());
        EXPECT_EQ(manager.ErrorMessage(), expected) << language;
    }

    // British English maps to 1033 like the C locale, and a locale with no mapping gives 0.
    EXPECT_EQ(TApplicationManager::WindowsLanguageId(QLocale(QLocale::Hungarian, QLocale::Hungary)), 1038);
    EXPECT_EQ(
        TApplicationManager::WindowsLanguageId(QLocale(QLocale::English, QLocale::UnitedKingdom)), 1033);
    EXPECT_EQ(TApplicationManager::WindowsLanguageId(QLocale::c()), 1033);
    EXPECT_EQ(TApplicationManager::WindowsLanguageId(QLocale(QLocale::Swahili)), 0);
}

TEST_F(ApplicationManagerTest, TheShippedMessagesFileHasBothLanguages)
{
    // The shipped file is copied into the machine common folder; with nothing else installed,
    // every start is refused for missing files.
    WriteFile(m_Root.path() + QStringLiteral("/machine/common/Messages.bla"),
        KonfexTest::ReadFile(KonfexTest::DataDir() + QStringLiteral("/../../data/Messages.bla")));
    for (const int language : { 1038, 1033 }) {
        m_System.LanguageId = language;
        TApplicationManager manager(c_Brand, c_Product, m_System);
        EXPECT_FALSE(manager.CanRunApplication());
        EXPECT_FALSE(manager.ErrorMessage().isEmpty());
        // Only the Hungarian text is checked by a word; for 1033 a non-empty text is enough.
        if (language == 1038) {
            EXPECT_TRUE(manager.ErrorMessage().contains(QStringLiteral("telepítse")))
                << manager.ErrorMessage().toStdString();
        }
    }
}

TEST_F(ApplicationManagerTest, TheIdentificationFileNamesTheFamilyAndTellsTheVersion)
{
    TApplicationManager manager(c_Brand, c_Product, m_System);
    // Each of the three flags picks one part of the name: PRO or BASE, WIFI or MODEM, Z6 or Z4.
    const std::tuple<bool, bool, bool, QString> names[] = {
        { true, false, true, QStringLiteral("Kestrel4_8_PRO_MODEM_Z6.info") },
        { false, true, false, QStringLiteral("Kestrel4_8_BASE_WIFI_Z4.info") },
    };
    for (const auto &[pro, wifi, z6, expected] : names)
        EXPECT_EQ(manager.IdentificationFileName(pro, wifi, z6), expected);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file is UTF-8 with a byte order mark and CRLF line ends; "exe version" is the manager's
    // version, not the given firmware version. Without a connected query the device line reads
    // "none".
    const QString fileName = manager.CreateIdentificationFile(
        true, false, true, folder.path(), QStringLiteral("0123456789AB"), QStringLiteral("8.0.15"));
    EXPECT_EQ(fileName, folder.path() + QStringLiteral("/Kestrel4_8_PRO_MODEM_Z6.info"));
    EXPECT_EQ(KonfexTest::ReadFile(fileName),
        QByteArray("\xEF\xBB\xBF"
                   "exe name: konfex\r\n"
                   "exe version: 8.0.2.3911\r\n"
                   "device: none\r\n"
                   "device id: 0123456789AB\r\n"
                   "fw version: 8.0.15\r\n"));

    // Once the query answers true the device line reads "connected"; the file is rewritten in
    // place under the same name.
    manager.SetConnectedQuery([] { return true; });
    manager.CreateIdentificationFile(
        true, false, true, folder.path(), QStringLiteral("X"), QStringLiteral("Y"));
    EXPECT_TRUE(KonfexTest::ReadFile(fileName).contains("\r\ndevice: connected\r\n"));

    // A folder that does not exist gives an empty file name and exactly one "Cannot write" entry
    // in the log.
    TLogCapture log;
    EXPECT_TRUE(manager
                    .CreateIdentificationFile(true, false, true, folder.path() + QStringLiteral("/gone"),
                        QStringLiteral("X"), QStringLiteral("Y"))
                    .isEmpty());
    EXPECT_EQ(log.Matching(QStringLiteral("Cannot write")).size(), 1);
}

} // namespace
