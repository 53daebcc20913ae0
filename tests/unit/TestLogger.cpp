/*
 * Tests the file logger against a mock clock: the fixed-width entry format, debug entries hidden
 * as encrypted hex, switches read from a settings file, daily and fixed file names, the start
 * banner and byte-order marks, the change of file at midnight, buffer overflow, flushing at
 * destruction under concurrent writers, and keeping entries while the folder cannot be written.
 * Every logger writes into a Logs folder inside a temporary directory. The clock starts at a fixed
 * morning time, so file names and time stamps are predictable. Two helpers strip byte-order marks
 * and banner lines, so each test compares only its own entries.
 */
#include "Common/AES.h"
#include "Common/CipherKeys.h"
#include "Common/Logger.h"
#include "MockClock.h"
#include "TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Start time of the mock clock; every file name and time stamp the tests expect follows from it.
const QDateTime kMorning(QDate(2025, 1, 31), QTime(9, 15, 0));

class LoggerTest : public ::testing::Test
{
protected:
    // Ends in a slash, so the file name checks below append file names directly.
    QString LogDir() const { return m_Dir.path() + QStringLiteral("/Logs/"); }

    // The lines of a log file with the byte-order marks of its chunks removed.
    static QStringList Lines(const QString &_File)
    {
        // Removes every byte-order mark, not only a leading one, so marks written at the start of
        // later chunks do not end up inside line text. The tests count the marks themselves on the
        // raw bytes.
        QByteArray data = KonfexTest::ReadFile(_File);
        data.replace("\xEF\xBB\xBF", "");
        // Entries end in CR LF; the empty piece after the last one is dropped.
        QStringList lines = QString::fromUtf8(data).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Drops the start banner, whose lines carry "Start  |" right after the 15-character time
    // column "09:15:00:000 | ".
    static QStringList WithoutBanner(const QStringList &_Lines)
    {
        QStringList rest;
        for (const QString &line : _Lines)
            if (!line.mid(15).startsWith(QStringLiteral("Start  |")))
                rest << line;
        return rest;
    }

    QTemporaryDir m_Dir;
    // Shared by every logger in a test; tests move it with Set and Advance to control time stamps
    // and the day.
    TMockClock m_Clock{kMorning};
};

// FormatEntry gives type, sender and text without the time. The type is cut or padded to 6
// characters, so "Warning" becomes "Warnin", and the sender is padded or cut to 45. "Run
// (DataSlot)" has 14 characters, so 31 blanks follow it, and an empty sender becomes 45 blanks.
TEST_F(LoggerTest, EntryColumnsAreFixedWidth)
{
    TLogger log(LogDir(), {}, QStringLiteral("konfex"), {}, m_Clock);
    // With these switches debug entries are shown in plain text, so the debug case is compared
    // like the rest.
    log.SetParameters(true, true);
    struct Case
    {
        TLogType Type;
        QString Sender;
        QString Expected;
    };
    const QString longSender = QStringLiteral("ReadModuleProperties (DataSlot) and a few more words");
    const Case cases[] = {
        {ltInfo, QStringLiteral("Run (DataSlot)"), QStringLiteral("Info   | Run (DataSlot)") + QString(31, QLatin1Char(' ')) + QStringLiteral(" | x")},
        {ltWarning, QStringLiteral("A"), QStringLiteral("Warnin | A") + QString(44, QLatin1Char(' ')) + QStringLiteral(" | x")},
        {ltError, longSender, QStringLiteral("Error  | ") + longSender.left(45) + QStringLiteral(" | x")},
        {ltDebug, QString(), QStringLiteral("Debug  | ") + QString(45, QLatin1Char(' ')) + QStringLiteral(" | x")},
        {ltEvent, QStringLiteral("Application"), QStringLiteral("Event  | Application") + QString(34, QLatin1Char(' ')) + QStringLiteral(" | x")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(log.FormatEntry(c.Type, c.Sender, QStringLiteral("x")), c.Expected);
}

TEST_F(LoggerTest, LineFeedReturnIsShownAndReturnLineFeedKept)
{
    TLogger log(LogDir(), {}, QStringLiteral("konfex"), {}, m_Clock);
    // An LF CR pair is written as the visible characters \r\n (in that order), while a real CR LF
    // passes through unchanged.
    EXPECT_TRUE(log.FormatEntry(ltInfo, QStringLiteral("S"), QStringLiteral("a\n\rb")).endsWith(QStringLiteral("| a\\r\\nb")));
    EXPECT_TRUE(log.FormatEntry(ltInfo, QStringLiteral("S"), QStringLiteral("a\r\nb")).endsWith(QStringLiteral("| a\r\nb")));
}

// By default a debug text is replaced by "@@ " and the uppercase hex of its AES encryption. The
// hex grows in 32-digit steps: 3 or 16 ASCII characters give 32 digits, 17 give 64, and the
// 22-letter accented phrase also gives 64.
TEST_F(LoggerTest, DebugEntriesAreHiddenByBlocksUnlessExpert)
{
    TLogger log(LogDir(), {}, QStringLiteral("konfex"), {}, m_Clock);
    struct Case
    {
        QString Text;
        int HexDigits;
    };
    const Case cases[] = {{QStringLiteral("abc"), 32}, {QString(16, QLatin1Char('x')), 32},
        {QString(17, QLatin1Char('x')), 64}, {QStringLiteral("árvíztűrő tükörfúrógép"), 64}};
    for (const Case &c : cases) {
        const QString entry = log.FormatEntry(ltDebug, QStringLiteral("S"), c.Text);
        // FormatEntry has three columns (type, sender, text), so the text starts at section 2.
        const QString hidden = entry.section(QStringLiteral(" | "), 2);
        ASSERT_TRUE(hidden.startsWith(QStringLiteral("@@ "))) << entry.toStdString();
        const QString hex = hidden.mid(3);
        EXPECT_EQ(hex.size(), c.HexDigits) << c.Text.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(hex).hasMatch());
        // The hidden form decrypts back to the original text exactly.
        EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(hex), c.Text);
    }
    // These switches turn hiding off, so the same debug text appears in plain form.
    log.SetParameters(true, true);
    EXPECT_TRUE(log.FormatEntry(ltDebug, QStringLiteral("S"), QStringLiteral("abc")).endsWith(QStringLiteral(" | abc")));
    // Only debug entries are hidden.
    log.SetParameters(false, true);
    EXPECT_TRUE(log.FormatEntry(ltError, QStringLiteral("S"), QStringLiteral("abc")).endsWith(QStringLiteral(" | abc")));
}

// Logging=0 turns debug logging off entirely: the debug entry is dropped, not even hidden.
// Expert.Mode=1 is read from the same section.
TEST_F(LoggerTest, SwitchesComeFromTheSettingsFileAndDroppedDebugLeavesNoTrace)
{
    const QString ini = m_Dir.filePath(QStringLiteral("konfex.local"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Debug]\r\nLogging=0\r\nExpert.Mode=1\r\n");
    file.close();
    {
        TLogger log(LogDir(), {}, QStringLiteral("konfex"), ini, m_Clock);
        EXPECT_FALSE(log.LogDebug());
        EXPECT_TRUE(log.ExpertMode());
        log.Log(ltDebug, QStringLiteral("S"), QStringLiteral("secret"));
        log.Log(ltInfo, QStringLiteral("S"), QStringLiteral("kept"));
    }
    const QStringList lines = WithoutBanner(Lines(LogDir() + QStringLiteral("20250131_konfex.log")));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" | kept")));
    // A line in the file is the time with milliseconds, followed by the columns FormatEntry
    // produces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^09:15:00:000 \\| Info   \\| ")).match(lines[0]).hasMatch());
}

TEST_F(LoggerTest, FileNames)
{
    const QDate day(2025, 1, 31);
    // With a program name, the day's file is the day followed by _name.log. Without a program name
    // it is the day alone. A fixed file name is used as it is, whatever the day.
    EXPECT_EQ(TLogger(LogDir(), {}, QStringLiteral("konfex"), {}, m_Clock).FileNameFor(day),
        LogDir() + QStringLiteral("20250131_konfex.log"));
    EXPECT_EQ(TLogger(LogDir(), {}, QString(), {}, m_Clock).FileNameFor(day), LogDir() + QStringLiteral("20250131.log"));
    EXPECT_EQ(TLogger(LogDir(), QStringLiteral("fixed.log"), QStringLiteral("konfex"), {}, m_Clock).FileNameFor(day),
        LogDir() + QStringLiteral("fixed.log"));
}

TEST_F(LoggerTest, StartBannerOpensTheFile)
{
    {
        // Creating and destroying the logger is enough to write the banner.
        TLogger log(LogDir(), {}, QStringLiteral("module"), {}, m_Clock);
    }
    const QStringList lines = Lines(LogDir() + QStringLiteral("20250131_module.log"));
    // The banner is 17 lines, each stamped with the start time and typed Start.
    ASSERT_EQ(lines.size(), 17);
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("09:15:00:000 | Start  | "))) << line.toStdString();
    EXPECT_TRUE(lines[8].contains(QStringLiteral("OS version: ")));
    EXPECT_TRUE(lines[12].contains(QStringLiteral("Application version: 8.")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("System MAC address: ([0-9a-f]{2}:){5}[0-9a-f]{2}$")).match(lines[15]).hasMatch());
    // The byte-order mark opens the file.
    EXPECT_TRUE(KonfexTest::ReadFile(LogDir() + QStringLiteral("20250131_module.log")).startsWith("\xEF\xBB\xBF"));
}

TEST_F(LoggerTest, OnlyANewFileStartsWithAByteOrderMark)
{
    // A file written by several flushes, by a second start of the program on the same day and
    // by a fixed file name reopened holds exactly one mark, at its start.
    const QString daily = LogDir() + QStringLiteral("20250131_konfex.log");
    const QString fixed = LogDir() + QStringLiteral("fixed.log");
    // Both naming modes are started twice with three flushes each, so each file gets six entries
    // and still only one mark.
    for (const QString &fileName : { QString(), QStringLiteral("fixed.log") }) {
        for (int start = 0; start < 2; ++start) {
            TLogger log(LogDir(), fileName, QStringLiteral("konfex"), {}, m_Clock);
            for (int flush = 0; flush < 3; ++flush) {
                log.Log(ltInfo, QStringLiteral("S"), QStringLiteral("entry %1.%2").arg(start).arg(flush));
                log.Flush();
            }
        }
    }
    for (const QString &file : { daily, fixed }) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray data = KonfexTest::ReadFile(file);
        EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF"));
        EXPECT_EQ(data.count("\xEF\xBB\xBF"), 1);
        const QStringList entries = WithoutBanner(Lines(file));
        ASSERT_EQ(entries.size(), 6);
        EXPECT_TRUE(entries.first().endsWith(QStringLiteral("entry 0.0")));
        EXPECT_TRUE(entries.last().endsWith(QStringLiteral("entry 1.2")));
    }
}

TEST_F(LoggerTest, EntriesAfterMidnightGoToTheNewDaysFile)
{
    // Half a second before midnight.
    m_Clock.Set(QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59, 500)));
    TLogger log(LogDir(), {}, QStringLiteral("konfex"), {}, m_Clock);
    log.Log(ltInfo, QStringLiteral("S"), QStringLiteral("before"));
    log.Flush();
    // Logged before the clock passes midnight, so it belongs to the old day's file even though it
    // is written after the flush.
    log.Log(ltInfo, QStringLiteral("S"), QStringLiteral("late"));
    m_Clock.Set(QDateTime(QDate(2025, 2, 1), QTime(0, 0, 0, 200)));
    // Logged after midnight, so it goes to the new day's file, stamped with the time it was
    // logged.
    log.Log(ltInfo, QStringLiteral("S"), QStringLiteral("after"));
    // The worker's round after midnight flushes and lets go of yesterday's file.
    m_Clock.Advance(20000);
    // Tick runs one round of the worker directly, so the test needs no thread timing.
    log.Tick();
    log.Log(ltInfo, QStringLiteral("S"), QStringLiteral("later"));
    log.Flush();

    const QStringList first = WithoutBanner(Lines(LogDir() + QStringLiteral("20250131_konfex.log")));
    const QStringList second = WithoutBanner(Lines(LogDir() + QStringLiteral("20250201_konfex.log")));
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first[0].endsWith(QStringLiteral("before")));
    EXPECT_TRUE(first[1].endsWith(QStringLiteral("late")));
    ASSERT_EQ(second.size(), 2);
    EXPECT_TRUE(second[0].startsWith(QStringLiteral("00:00:00:200")));
    EXPECT_TRUE(second[0].endsWith(QStringLiteral("after")));
    EXPECT_TRUE(second[1].endsWith(QStringLiteral("later")));
}

TEST_F(LoggerTest, FullBufferRestartsWithMarker)
{
    TLogger log(LogDir(), {}, QStringLiteral("konfex"), {}, m_Clock);
    // Writing the banner first keeps it out of the buffer count.
    log.Flush(); // the banner
    // Fills the buffer to MaxBufferedLines, so the next entry overflows it. The buffer is then
    // emptied, a marker line without column separators is put in, and the newest entry follows the
    // marker.
    for (qsizetype i = 0; i < TLogger::MaxBufferedLines; ++i)
        log.LogSimple(QStringLiteral("filler"));
    log.Log(ltWarning, QStringLiteral("S"), QStringLiteral("newest"));
    log.Flush();
    const QStringList lines = WithoutBanner(Lines(LogDir() + QStringLiteral("20250131_konfex.log")));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("TLog.Buffer.Clear...")));
    EXPECT_FALSE(lines[0].contains(QStringLiteral(" | ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("| newest")));
}

TEST_F(LoggerTest, NothingIsLostAtDestruction)
{
    // 4 writers log 2000 entries each through the global Log function, which reaches this logger
    // through ProgramLog::Install.
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    {
        TLogger log(LogDir(), {}, QStringLiteral("konfex"), {}, m_Clock);
        ProgramLog::Install(&log);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < kEach; ++i)
                    Log(ltInfo, QStringLiteral("Writer"), QStringLiteral("%1/%2").arg(t).arg(i));
            });
        for (std::thread &writer : writers)
            writer.join();
        // Logged after every writer has joined, so it must be the final line.
        log.Log(ltInfo, QStringLiteral("S"), QStringLiteral("last"));
    }
    // Destroying the logger also removed it as the program log.
    EXPECT_EQ(ProgramLog::Current(), nullptr);
    const QStringList lines = WithoutBanner(Lines(LogDir() + QStringLiteral("20250131_konfex.log")));
    // All 8000 writer entries and "last" must reach the file, so nothing buffered is lost when the
    // logger is destroyed.
    ASSERT_EQ(lines.size(), kThreads * kEach + 1);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("| last")));
    QSet<QString> seen;
    for (const QString &line : lines)
        seen.insert(line.section(QStringLiteral(" | "), 3));
    EXPECT_EQ(seen.size(), kThreads * kEach + 1);
}

TEST_F(LoggerTest, UnreachableFolderKeepsEntriesUntilItCanBeWritten)
{
    // A file stands where the folder should be: the log cannot open its file.
    const QString folder = m_Dir.filePath(QStringLiteral("Blocked"));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TLogger log(folder, {}, QStringLiteral("konfex"), {}, m_Clock);
    log.Log(ltError, QStringLiteral("S"), QStringLiteral("kept"));
    // The folder cannot be created, so this flush fails and the entry must stay buffered.
    log.Flush();
    ASSERT_TRUE(QFile::remove(folder));
    // With the blocking file gone, the next flush creates the folder and writes the kept entry.
    log.Flush();
    const QStringList lines = WithoutBanner(Lines(folder + QStringLiteral("/20250131_konfex.log")));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("| kept")));
}

} // namespace
