/*
 * Checks TIniFile against a file written the Windows way and against its own writes. Reading copes
 * with a UTF-8 BOM, CRLF line ends, comments, spaces around '=' and names in any case, and falls
 * back to defaults for missing or non-numeric values. Writing updates keys in place, separates
 * sections with a blank line and turns line breaks inside a value into spaces.
 */
#include "Common/IniFile.h"
#include "TestHelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(IniFileTest, ReadsWindowsStyleFiles)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("konfex.local"));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A BOM, a comment line, spaces around '=' and a non-ASCII value containing a comma, all of
    // which the reader must handle.
    file.write("\xEF\xBB\xBF; comment\r\n[Debug]\r\nLogging = 0\r\nExpert.Mode=1\r\n\r\n[UI]\r\nSkin=Sötét, kék\r\nEmpty=\r\n");
    file.close();

    const TIniFile ini(name);
    // Section and key names match regardless of case; the stored 0 wins over the default 1.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("debug"), QStringLiteral("LOGGING"), 1), 0);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Debug"), QStringLiteral("Expert.Mode"), 0), 1);
    EXPECT_EQ(ini.ReadString(QStringLiteral("UI"), QStringLiteral("Skin"), {}), QStringLiteral("Sötét, kék"));
    // A key that is present but empty yields an empty string, not the default.
    EXPECT_EQ(ini.ReadString(QStringLiteral("UI"), QStringLiteral("Empty"), QStringLiteral("x")), QString());
    EXPECT_EQ(ini.ReadString(QStringLiteral("UI"), QStringLiteral("Missing"), QStringLiteral("x")), QStringLiteral("x"));
    // A value that is not a number yields the default.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("UI"), QStringLiteral("Skin"), 7), 7);
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Debug")), (QStringList{QStringLiteral("Logging"), QStringLiteral("Expert.Mode")}));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Main")));
}

TEST(IniFileTest, WritesPlainValuesAndKeepsTheRest)
{
    QTemporaryDir dir;
    {
        TIniFile ini(dir.filePath(QStringLiteral("konfex.common")));
        ASSERT_TRUE(ini.WriteString(QStringLiteral("Main"), QStringLiteral("List"), QStringLiteral("a,b;c=d \"q\"")));
        ASSERT_TRUE(ini.WriteInteger(QStringLiteral("Debug"), QStringLiteral("Logging"), 1));
        ASSERT_TRUE(ini.WriteString(QStringLiteral("Main"), QStringLiteral("Second"), QStringLiteral("2")));
        // Different spelling of the same section and key rewrites List in place instead of adding
        // a key.
        ASSERT_TRUE(ini.WriteString(QStringLiteral("MAIN"), QStringLiteral("list"), QStringLiteral("changed")));
        // A line break cannot start a line of its own.
        ASSERT_TRUE(ini.WriteString(QStringLiteral("Main"), QStringLiteral("Multi"), QStringLiteral("one\r\n[Evil]")));
    }
    // CR and LF each became a space, so "[Evil]" stays inside the Multi value instead of opening a
    // section.
    EXPECT_EQ(KonfexTest::ReadFile(dir.filePath(QStringLiteral("konfex.common"))),
        QByteArray("[Main]\r\nList=changed\r\nSecond=2\r\nMulti=one  [Evil]\r\n\r\n[Debug]\r\nLogging=1\r\n"));
    TIniFile again(dir.filePath(QStringLiteral("konfex.common")));
    ASSERT_TRUE(again.DeleteKey(QStringLiteral("Main"), QStringLiteral("Second")));
    // A freshly read file shows that DeleteKey wrote the removal to disk.
    EXPECT_FALSE(TIniFile(dir.filePath(QStringLiteral("konfex.common"))).ValueExists(QStringLiteral("Main"), QStringLiteral("Second")));
}

} // namespace
