// How the message dialog lays out its text: wrapping and blank-line removal.
#include "Common/MessageText.h"

#include <gtest/gtest.h>

using namespace MessageText;

namespace {

TEST(WrapText, BreaksLongLinesAtTheLastBreakCharacterWithinTheWidth)
{
    struct TCase
    {
        const char *Text;
        int Width;
        const char *Expected;
    };
    const TCase cases[] = {
        { "short line", 20, "short line" },
        { "aaa bbb ccc", 7, "aaa bbb\nccc" },
        { "aaa bbb ccc", 8, "aaa bbb\nccc" }, // the blank at the break is dropped
        { "aaa-bbb-ccc", 8, "aaa-bbb-\nccc" }, // a hyphen stays at the end of the line
        { "aaa\tbbb ccc", 5, "aaa\nbbb\nccc" },
        { "aaa    bbb", 5, "aaa\nbbb" }, // a run of blanks goes as one
        { "aaaaaaaaaa bb", 5, "aaaaaaaaaa\nbb" }, // a long word breaks after itself
        { "aaaaaaaaaa", 5, "aaaaaaaaaa" }, // nothing to break at
        { "say \"a b c d\" e", 8, "say\n\"a b c d\"\ne" }, // never inside quotes
        { "it's a b c d e f", 6, "it's a\nb c d\ne f" }, // a lone apostrophe quotes nothing
        { "aa bb\r\ncc dd", 20, "aa bb\ncc dd" }, // line breaks stay, as LF
        { "aaaa bbbb\ncc dd ee", 6, "aaaa\nbbbb\ncc dd\nee" },
    };
    for (const TCase &c : cases)
        EXPECT_EQ(WrapText(QString::fromUtf8(c.Text), c.Width), QString::fromUtf8(c.Expected)) << c.Text;
}

TEST(PrepareMessage, WrapsAtOneHundredAndDropsBlankLines)
{
    // A long line breaks at the last blank before the 100th character.
    const QString first = QString(60, QLatin1Char('a')) + QLatin1Char(' ') + QString(38, QLatin1Char('b'));
    const QString text = first + QStringLiteral(" ccc ddd");
    ASSERT_GT(text.size(), 100);
    EXPECT_EQ(PrepareMessage(text), first + QStringLiteral("\nccc ddd"));

    EXPECT_EQ(PrepareMessage(QStringLiteral("Első sor.\r\n\r\nMásodik sor.")),
        QStringLiteral("Első sor.\nMásodik sor."));
    EXPECT_EQ(PrepareMessage(QStringLiteral("a\n\nb")), QStringLiteral("a\nb"));
    // One pass, as a plain replace-all: two blank lines leave one.
    EXPECT_EQ(PrepareMessage(QStringLiteral("a\n\n\n\nb")), QStringLiteral("a\n\nb"));
    EXPECT_EQ(PrepareMessage(QString()), QString());
}

} // namespace
