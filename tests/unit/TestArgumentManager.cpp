// The command line: the entry grammar, its round trip, and what may reach the log.
#include "Common/ArgumentManager.h"
#include "Common/Base64.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

using TMap = QMap<QString, QString>;

struct TParseCase
{
    const char *Name;
    QString Argument;
    TMap Expected;
};

// Each entry is a key, a "|", the value in Base64 and a closing ";"; the rows show which malformed
// pieces are skipped while the rest of the argument is still read.
TEST(ArgumentManager, ParsesTheEntryGrammar)
{
    // For example "junk;CM|VVNC;" splits on ";" into "junk", "CM|VVNC" and an empty tail; "junk"
    // has no "|" and is skipped, the tail is dropped, and only CM survives.
    const TParseCase cases[] = {
        { "CM=USB and an empty UID", QStringLiteral("CM|VVNC;UID|;"),
            { { QStringLiteral("CM"), QStringLiteral("USB") }, { QStringLiteral("UID"), QString() } } },
        // The last part after the final ";" is dropped, so an entry lacking its ";" is lost.
        { "final entry without ;", QStringLiteral("CM|VVNC"), {} },
        { "entry lost after a good one", QStringLiteral("UID|MTIz;CM|VVNC"),
            { { QStringLiteral("UID"), QStringLiteral("123") } } },
        { "empty argument", QString(), {} },
        { "only ;", QStringLiteral(";"), {} },
        { "a later key replaces", QStringLiteral("CM|VVNC;CM|WmF4;"),
            { { QStringLiteral("CM"), QStringLiteral("Zax") } } },
        { "text after a second | is ignored", QStringLiteral("CM|VVNC|WmF4;"),
            { { QStringLiteral("CM"), QStringLiteral("USB") } } },
        { "keys are case-sensitive", QStringLiteral("cm|VVNC;CM|WmF4;"),
            { { QStringLiteral("cm"), QStringLiteral("USB") },
                { QStringLiteral("CM"), QStringLiteral("Zax") } } },
        { "an entry without | is skipped", QStringLiteral("junk;CM|VVNC;"),
            { { QStringLiteral("CM"), QStringLiteral("USB") } } },
        { "a value that is not Base64 is skipped", QStringLiteral("CM|V!NC;UID|MTIz;"),
            { { QStringLiteral("UID"), QStringLiteral("123") } } },
        { "UTF-8 values", QStringLiteral("N|w4FydsOtenTFsXLFkQ==;"),
            { { QStringLiteral("N"), QStringLiteral("Árvíztűrő") } } },
    };
    // Arguments() is compared as a whole map, so an extra or missing key fails the row as surely
    // as a wrong value; the row's label is streamed to name it.
    for (const TParseCase &c : cases) {
        const TArgumentManager arguments(c.Argument);
        EXPECT_EQ(arguments.Arguments(), c.Expected) << c.Name;
    }

    const TArgumentManager arguments(QStringLiteral("CM|VVNC;UID|;"));
    EXPECT_EQ(arguments.Get(QStringLiteral("CM")), QStringLiteral("USB"));
    // An absent key reads back as an empty string, which a key with an empty value such as UID
    // also holds, so Contains is what tells the two apart.
    EXPECT_TRUE(arguments.Get(QStringLiteral("Password")).isEmpty());
    EXPECT_FALSE(arguments.Contains(QStringLiteral("Password")));
}

// A piece without "|" may be a mistyped secret, so the skip must be logged once while its text
// never reaches any log entry.
TEST(ArgumentManager, SkippedEntriesAreLoggedWithoutTheirText)
{
    TLogCapture log;
    const TArgumentManager arguments(QStringLiteral("MySecret123;CM|VVNC;"));
    EXPECT_EQ(arguments.Count(), 1);
    ASSERT_EQ(log.Matching(QStringLiteral("skipped")).size(), 1);
    EXPECT_TRUE(log.Matching(QStringLiteral("MySecret123")).isEmpty());
}

TEST(ArgumentManager, ToStringReadsBackToTheSameSet)
{
    TArgumentManager arguments;
    arguments.AddOrSet(QStringLiteral("CM"), QStringLiteral("USB"));
    arguments.AddOrSet(QStringLiteral("UID"), QString());
    // An empty value is written as nothing between "|" and ";", and every entry, the last
    // included, ends with ";" so the parser keeps it.
    EXPECT_EQ(arguments.ToString(), QStringLiteral("CM|VVNC;UID|;"));

    // The values hold the grammar's own separators, non-ASCII letters, control characters, shell
    // and format placeholders, or nothing at all; the Base64 encoding must carry each through
    // unchanged.
    const QString values[] = {
        QStringLiteral("a;b"),
        QStringLiteral("a|b|c"),
        QStringLiteral(";|;|"),
        QStringLiteral("Árvíztűrő tükörfúrógép"),
        QStringLiteral("line\nbreak\t\"quoted\" $HOME %u"),
        QString(),
    };
    TArgumentManager all;
    for (qsizetype i = 0; i < qsizetype(std::size(values)); ++i)
        all.AddOrSet(QStringLiteral("K%1").arg(i), values[i]);
    // AddOrSet on an existing key replaces its value rather than adding a second K1.
    all.AddOrSet(QStringLiteral("K1"), QStringLiteral("replaced;|"));
    ASSERT_EQ(all.Get(QStringLiteral("K1")), QStringLiteral("replaced;|"));

    // Reading the written text back must give the same map, and writing that map again must give
    // the same text, byte for byte.
    const TArgumentManager back(all.ToString());
    EXPECT_EQ(back.Arguments(), all.Arguments());
    EXPECT_EQ(back.ToString(), all.ToString());
}

TEST(ArgumentManager, LogSafeTextMasksEveryPassword)
{
    // The secret is encoded the way it travels on the command line, so the check below looks for
    // the exact text that must be hidden.
    const QString secret = TBase64Encoder::EncodeUTF8(QStringLiteral("0123456789ABCDEF"));
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("CM|VVNC;Password|") + secret + QStringLiteral(";"),
            QStringLiteral("CM|VVNC;Password|*****;") },
        // Also where the parser would drop it, and in any spelling.
        { QStringLiteral("CM|VVNC;Password|") + secret, QStringLiteral("CM|VVNC;Password|*****") },
        { QStringLiteral("PASSWORD|") + secret + QStringLiteral("|x;"), QStringLiteral("PASSWORD|*****;") },
        { QStringLiteral("CM|VVNC;UID|MTIz;"), QStringLiteral("CM|VVNC;UID|MTIz;") },
        { QString(), QString() },
    };
    // Masking works on the raw text rather than on the parsed map, so even a value with a second
    // "|" is cut at its end, as the third row shows, leaving only the mask and the ";".
    for (const auto &[argument, expected] : cases) {
        EXPECT_EQ(TArgumentManager::LogSafeText(argument), expected) << argument.toStdString();
        EXPECT_FALSE(TArgumentManager::LogSafeText(argument).contains(secret));
    }
}

TEST(ArgumentManager, SwitchesDoNotTakeTheArgumentsPlace)
{
    // Element 0 is the program's path and is never taken; the --demo switch is passed over
    // wherever it stands, and of the rest only the first entry becomes the argument, even when a
    // later one is also well formed.
    const std::pair<QStringList, QString> cases[] = {
        { { QStringLiteral("konfex") }, QString() },
        { { QStringLiteral("konfex"), QStringLiteral("--demo") }, QString() },
        { { QStringLiteral("konfex"), QStringLiteral("--demo"), QStringLiteral("CM|VVNC;") },
            QStringLiteral("CM|VVNC;") },
        { { QStringLiteral("konfex"), QStringLiteral("CM|VVNC;"), QStringLiteral("--demo") },
            QStringLiteral("CM|VVNC;") },
        // Only the first argument counts.
        { { QStringLiteral("konfex"), QStringLiteral("UID|MTIz;"), QStringLiteral("CM|VVNC;") },
            QStringLiteral("UID|MTIz;") },
        // The program's own path is never the argument.
        { { QStringLiteral("CM|VVNC;") }, QString() },
    };
    for (const auto &[arguments, expected] : cases)
        EXPECT_EQ(TArgumentManager::CommandLineArgument(arguments), expected)
            << arguments.join(QLatin1Char(' ')).toStdString();
}

} // namespace
