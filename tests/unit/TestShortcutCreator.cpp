// The desktop shortcut: where the file goes, what its name may hold, and that the launcher
// reads back exactly the program and the argument we wrote, whatever they contain.
#include "Common/ShortcutCreator.h"

#include "DesktopEntry.h"
#include "LogCapture.h"
#include "ScopedEnvironment.h"
#include "TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using KonfexTest::ParseExec;
using KonfexTest::ReadEntry;
using KonfexTest::UnescapeValue;

class ShortcutCreatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Root.isValid());
        // Two levels deep and not created here, so the creator has to make the folder itself. The
        // "desk" level above it is checked later to stay empty when a name starts with "../".
        m_Desktop = m_Root.path() + QStringLiteral("/desk/top");
        // Every shortcut call in these tests writes under m_Desktop through this variable, until
        // the folder test unsets it.
        m_Environment.Set("KONFEX_DESKTOP_DIR", m_Desktop.toUtf8());
    }

    // Holds both the desktop folder and any file a test places outside it. QTemporaryDir gives an
    // empty path() when it is not valid, which is why SetUp asserts first.
    QTemporaryDir m_Root;
    QString m_Desktop;
    TScopedEnvironment m_Environment;
};

TEST_F(ShortcutCreatorTest, FileNamesLoseWhatCouldLeaveTheFolderOrHideTheFile)
{
    // Each pair maps a given name to the file name expected. Dots, slashes and backslashes are
    // dropped, as in "../../.config/autostart/evil" becoming "configautostartevil". Leading dots
    // and blanks, control characters and U+202E go too. Brackets, digits and inner blanks stay.
    // When nothing is left, as with "../" or an empty name, the fallback "Konfex" is used.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("Shop 12[Central]"), QStringLiteral("Shop 12[Central]") },
        { QStringLiteral("../../.config/autostart/evil"), QStringLiteral("configautostartevil") },
        { QStringLiteral("..\\..\\x"), QStringLiteral("x") },
        { QStringLiteral(".hidden"), QStringLiteral("hidden") },
        { QStringLiteral(" . .. name "), QStringLiteral("name") },
        { QStringLiteral("two\nlines\r\tand\x01"), QStringLiteral("twolinesand") },
        { QStringLiteral("gpj.\u202Eexe"), QStringLiteral("gpj.exe") },
        { QStringLiteral("../"), QStringLiteral("Konfex") },
        { QString(), QStringLiteral("Konfex") },
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(TShortcutCreator::SafeFileName(name), expected) << name.toStdString();

    // U+0151 takes two bytes in UTF-8, so the 300 characters are 600 bytes. At most 100 of them
    // fit in 200 bytes, and more than 90 must remain. The name is therefore shortened by its byte
    // length instead of falling back to "Konfex".
    const QString longName = TShortcutCreator::SafeFileName(QString(300, QChar(0x0151)));
    EXPECT_LE(longName.toUtf8().size(), 200);
    EXPECT_GT(longName.size(), 90);
}

TEST_F(ShortcutCreatorTest, TheLauncherGetsBackTheProgramAndItsOneArgument)
{
    // The arguments hold double quotes, a backquote, "$HOME", backslashes, a "%u" and a lone "%",
    // a newline, a tab and a single quote. The second case has a blank in the program path and no
    // argument.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("/usr/bin/konfex"), QStringLiteral("CM|VVNC;UID|MTIz;") },
        { QStringLiteral("/opt/Konfex Apps/bin/konfex"), QString() },
        { QStringLiteral("/opt/a\"b/konfex"), QStringLiteral("x\"y`z$HOME\\w %u 100%") },
        { QStringLiteral("/usr/bin/konfex"), QStringLiteral("two\nlines\tand ' quote") },
        { QStringLiteral("C:\\Program Files\\konfex"), QStringLiteral("\\\\server\\share") },
    };
    for (const auto &[program, params] : cases) {
        const QString exec = TShortcutCreator::ExecLine(program, params);
        // A raw newline would end the Exec key and start a new line in the file. It must arrive
        // escaped.
        EXPECT_FALSE(exec.contains(QLatin1Char('\n'))) << exec.toStdString();
        QStringList expected { program };
        // An empty argument must add no empty word, so the launcher gets the program alone.
        if (!params.isEmpty())
            expected << params;
        EXPECT_EQ(ParseExec(exec), expected) << exec.toStdString();
    }
}

TEST_F(ShortcutCreatorTest, HostileNamesStayOnTheDesktopAndAddNoLines)
{
    // The name, working folder and comment each carry a newline followed by text shaped like
    // another key.
    const QString program = QStringLiteral("/opt/konfex/bin/konfex");
    const QString params = QStringLiteral("CM|RGF2ZVphdg==;UID|QUJDREVGMDEyMw==;");
    const QString fileName = TShortcutCreator::CreateDesktopShortcut(QStringLiteral("../Evil\nName \"q\""),
        program, params, QStringLiteral("/home/user/work\nIcon=x"),
        QStringLiteral("Kestrel4 - A\nExec=rm -rf ~"), QStringLiteral("/opt/konfex/share/konfex.png"));

    // The file name loses "../" and the newline but keeps the quotes and the blank, and it lands
    // in m_Desktop.
    ASSERT_EQ(fileName, m_Desktop + QStringLiteral("/EvilName \"q\".desktop"));
    // QDir::Hidden is included so a dot-file would be listed too; exactly one file may exist.
    EXPECT_EQ(QDir(m_Desktop).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("EvilName \"q\".desktop") });
    EXPECT_EQ(
        QDir(m_Root.path() + QStringLiteral("/desk")).entryList(QDir::Files | QDir::Hidden), QStringList {});
    // The owner-executable bit is expected to be set on the written file.
    EXPECT_TRUE(QFileInfo(fileName).permissions().testFlag(QFile::ExeOwner));

    const QMap<QString, QString> entry = ReadEntry(fileName);
    // QMap sorts its keys, hence this order. The value checks below show the "Icon=x" and "Exec="
    // text stayed inside the escaped values.
    EXPECT_EQ(entry.keys(),
        (QStringList { QStringLiteral("Comment"), QStringLiteral("Exec"), QStringLiteral("Icon"),
            QStringLiteral("Name"), QStringLiteral("Path"), QStringLiteral("Terminal"),
            QStringLiteral("Type"), QStringLiteral("Version") }));
    EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(entry.value(QStringLiteral("Terminal")), QStringLiteral("false"));
    EXPECT_EQ(ParseExec(entry.value(QStringLiteral("Exec"))), (QStringList { program, params }));
    EXPECT_EQ(UnescapeValue(entry.value(QStringLiteral("Path"))), QStringLiteral("/home/user/work\nIcon=x"));
    EXPECT_EQ(
        UnescapeValue(entry.value(QStringLiteral("Icon"))), QStringLiteral("/opt/konfex/share/konfex.png"));
    // Name drops the newline but keeps "../"; only the file name is reduced further.
    EXPECT_EQ(UnescapeValue(entry.value(QStringLiteral("Name"))), QStringLiteral("../EvilName \"q\""));
}

TEST_F(ShortcutCreatorTest, AnExistingLinkIsReplacedNotFollowed)
{
    ASSERT_TRUE(QDir().mkpath(m_Desktop));
    const QString outside = m_Root.path() + QStringLiteral("/precious.txt");
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString target = m_Desktop + QStringLiteral("/Module.desktop");
    // QFile::link makes target a symbolic link pointing at the outside file.
    ASSERT_TRUE(QFile::link(outside, target));

    ASSERT_EQ(TShortcutCreator::CreateDesktopShortcut(QStringLiteral("Module"),
                  QStringLiteral("/usr/bin/konfex"), QString(), QString(), QString(), QString()),
        target);
    // After the call, target is a plain file, and the file behind the old link still holds its
    // bytes.
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(KonfexTest::ReadFile(outside), QByteArray("keep me"));
    // With no argument, Exec holds only the quoted program.
    EXPECT_EQ(ReadEntry(target).value(QStringLiteral("Exec")), QStringLiteral("\"/usr/bin/konfex\""));
}

TEST_F(ShortcutCreatorTest, AFolderInTheWayIsAFailureNotASuccess)
{
    // A folder named like the shortcut blocks the write. The call must return an empty string and
    // log exactly one line naming the file.
    ASSERT_TRUE(QDir().mkpath(m_Desktop + QStringLiteral("/Module.desktop")));
    TLogCapture log;
    EXPECT_TRUE(TShortcutCreator::CreateDesktopShortcut(QStringLiteral("Module"),
        QStringLiteral("/usr/bin/konfex"), QString(), QString(), QString(), QString())
                    .isEmpty());
    EXPECT_EQ(log.Matching(QStringLiteral("Module.desktop")).size(), 1);
}

TEST_F(ShortcutCreatorTest, TheDesktopFolderComesFromTheUserDirectories)
{
    // With the override gone and no user-dirs.dirs in the config folder yet, the home "Desktop"
    // folder is the answer.
    m_Environment.Unset("KONFEX_DESKTOP_DIR");
    const QString config = m_Root.path() + QStringLiteral("/config");
    m_Environment.Set("XDG_CONFIG_HOME", config.toUtf8());
    EXPECT_EQ(TShortcutCreator::DesktopFolder(), QDir::homePath() + QStringLiteral("/Desktop"));

    ASSERT_TRUE(QDir().mkpath(config));
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // Written in the user-dirs format: a comment line, then quoted values with "$HOME". The
    // expected result shows "$HOME" expanded and only XDG_DESKTOP_DIR used.
    dirs.write(
        "# written by "
        "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    dirs.close();
    EXPECT_EQ(TShortcutCreator::DesktopFolder(), QDir::homePath() + QStringLiteral("/Schreibtisch"));
}

} // namespace
