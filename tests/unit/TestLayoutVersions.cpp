/*
 * Tests TProgramVersion and TLayoutVersions. TProgramVersion parses exactly four dot-separated
 * unsigned numbers, with optional surrounding spaces, and compares versions number by number.
 * TLayoutVersions reads one version per layout part from that part's own INI section. A part is
 * accepted only when its version parses and is not older than the threshold for its layout.
 * Writing stamps one version into every part's section and reports failure through its return
 * value.
 */
#include "Common/LayoutVersions.h"
#include "QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(ProgramVersionTest, ParsesFourNumbersAndComparesThemAsNumbers)
{
    struct TCase
    {
        const char *Text;
        std::optional<std::array<int, 4>> Numbers;
    };
    // Rejected forms include empty fields, signs, inner spaces, prefixes, too few or too many
    // numbers, and a number too large for an int.
    const TCase cases[] = {
        { "8.0.0.342", std::array { 8, 0, 0, 342 } },
        { " 10.0.0.1 ", std::array { 10, 0, 0, 1 } },
        { "07.1.0.3780", std::array { 7, 1, 0, 3780 } },
        { "", std::nullopt },
        { "8.0.0", std::nullopt },
        { "8.0.0.1.2", std::nullopt },
        { "8.0..1", std::nullopt },
        { "8.0.0.x", std::nullopt },
        { "8.0.0.-1", std::nullopt },
        { "8.0.0.+1", std::nullopt },
        { "8.0. 0.1", std::nullopt },
        { "v8.0.0.1", std::nullopt },
        { "8.0.0.99999999999", std::nullopt },
    };
    for (const TCase &c : cases) {
        const std::optional<TProgramVersion> version = TProgramVersion::Parse(QString::fromLatin1(c.Text));
        ASSERT_EQ(version.has_value(), c.Numbers.has_value()) << c.Text;
        if (version) {
            EXPECT_EQ(version->Numbers, *c.Numbers) << c.Text;
        }
    }

    const auto v = [](const char *_Text) { return *TProgramVersion::Parse(QString::fromLatin1(_Text)); };
    EXPECT_GT(v("10.0.0.1"), v("8.0.0.3869"));
    EXPECT_GT(v("8.0.0.1000"), v("8.0.0.999"));
    EXPECT_LT(v("7.1.0.3780"), v("8.0.0.0"));
    // Leading zeros do not change the value, so both texts give the same version.
    EXPECT_EQ(v("08.0.0.1"), v("8.0.0.1"));
    // ToString writes the four numbers joined by dots.
    EXPECT_EQ(v("8.0.0.342").ToString(), QStringLiteral("8.0.0.342"));
}

class LayoutVersionsTest : public ::testing::Test
{
protected:
    QString FileName() const { return m_Dir.filePath(TLayoutVersions::FileName()); }
    void WriteFile(const QByteArray &_Content) const
    {
        QFile file(FileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(_Content);
    }

    QTemporaryDir m_Dir;
};

// The three thresholds are the same today; each part is still read from its own section.
TEST_F(LayoutVersionsTest, APartIsTakenOverOnlyWithAReadableVersionNotOlderThanItsForm)
{
    static const char garbage[] = "\x00\xff[Grid\x01\nVersion==\xfe";
    const QString first = TLayoutVersions::FirstGridLayoutVersion.ToString();
    ASSERT_EQ(first, QStringLiteral("8.0.0.0"));
    struct TCase
    {
        const char *Name;
        std::optional<QByteArray> File; // no file at all when empty
        bool Accepted;
    };
    // The last case also uses LF line ends and spaces around '='.
    const TCase cases[] = {
        { "missing file", std::nullopt, false },
        { "empty file", QByteArray(), false },
        { "missing key", QByteArray("[Grid]\r\nOther=8.0.0.5\r\n"), false },
        { "empty version", QByteArray("[Grid]\r\nVersion=\r\n"), false },
        { "malformed", QByteArray("[Grid]\r\nVersion=8.0.0.5beta\r\n"), false },
        { "three numbers", QByteArray("[Grid]\r\nVersion=8.0.0\r\n"), false },
        { "binary garbage", QByteArray(garbage, sizeof(garbage) - 1), false },
        { "older", QByteArray("[Grid]\r\nVersion=7.1.0.3780\r\n"), false },
        { "equal", QByteArray("[Grid]\r\nVersion=8.0.0.0\r\n"), true },
        { "newer build", QByteArray("[Grid]\r\nVersion=8.0.0.1000\r\n"), true },
        { "newer major, shorter text", QByteArray("[Grid]\r\nVersion=10.0.0.1\r\n"), true },
        { "section and key case", QByteArray("[grid]\nversion = 8.0.0.342\n"), true },
    };
    for (const TCase &c : cases) {
        // Each case starts without a file, so one case's content cannot leak into the next.
        QFile::remove(FileName());
        if (c.File)
            WriteFile(*c.File);
        const TLayoutVersions versions = TLayoutVersions::Read(FileName());
        EXPECT_EQ(versions.Accepted(TLayoutVersions::lpGrid), c.Accepted) << c.Name;
        // Only a Grid section is ever written here, so Navbar is never accepted and Docking never
        // has a version.
        EXPECT_FALSE(versions.Accepted(TLayoutVersions::lpNavbar)) << c.Name;
        EXPECT_FALSE(versions.Version(TLayoutVersions::lpDocking).has_value()) << c.Name;
    }
}

TEST_F(LayoutVersionsTest, WriteGivesEveryPartTheVersionAndKeepsTheFileReadable)
{
    // An older Docking version and a comment are already there; Write must replace the version.
    WriteFile("; kept\r\n[Docking]\r\nVersion=7.0.0.1\r\n");
    ASSERT_TRUE(TLayoutVersions::Write(FileName(), QStringLiteral("8.0.0.342")));
    const TLayoutVersions versions = TLayoutVersions::Read(FileName());
    for (TLayoutVersions::TPart part :
        { TLayoutVersions::lpNavbar, TLayoutVersions::lpDocking, TLayoutVersions::lpGrid }) {
        ASSERT_TRUE(versions.Version(part).has_value()) << TLayoutVersions::Section(part).toStdString();
        EXPECT_EQ(versions.Version(part)->ToString(), QStringLiteral("8.0.0.342"));
        EXPECT_TRUE(versions.Accepted(part));
    }

    // A folder of that name cannot be written: reported, not raised.
    const QString blocked = m_Dir.filePath(QStringLiteral("blocked.ini"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    // A directory at the path makes writing fail; the result is false instead of an exception, and
    // reading it accepts nothing.
    EXPECT_FALSE(TLayoutVersions::Write(blocked, QStringLiteral("8.0.0.342")));
    EXPECT_FALSE(TLayoutVersions::Read(blocked).Accepted(TLayoutVersions::lpGrid));
}

} // namespace
