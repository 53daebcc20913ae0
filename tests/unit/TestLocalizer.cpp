// The translated text constants: lookup rules, language files, the built-in Hungarian
// texts and the language files shipped with the program.
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "TestHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Built-in Hungarian text of ReadFailure; tests compare against it to tell the built-in table
// apart from a folder's hu.lng, whose ReadFailure text is different.
const QString c_ReadFailureHu = QStringLiteral("Az adatok olvasása a modulból sikertelen!");

// One captured call to the log target, kept whole so a test can check type, sender and text
// separately.
struct TLogEntry
{
    TLogType Type;
    QString Sender;
    QString Text;
};

// Collects what the localizer logs while a test runs.
class TCapturingLog : public TLogTarget
{
public:
    // Every member takes m_Lock, so the entry list stays consistent if log calls arrive from more
    // than one thread.
    void Log(TLogType _LogType, const QString &_Sender, const QString &_Text) override
    {
        std::lock_guard lock(m_Lock);
        m_Entries.push_back({ _LogType, _Sender, _Text });
    }
    // Plain messages are stored as info, so Warnings() never returns them.
    void LogSimple(const QString &_Text) override { Log(ltInfo, QString(), _Text); }
    void Clear()
    {
        std::lock_guard lock(m_Lock);
        m_Entries.clear();
    }

    // Returns a copy holding only ltWarning entries, in the order they were logged; the
    // malformed-lines test indexes this list by position, so the order of warnings is part of what
    // is checked.
    std::vector<TLogEntry> Warnings() const
    {
        std::lock_guard lock(m_Lock);
        std::vector<TLogEntry> result;
        for (const TLogEntry &entry : m_Entries)
            if (entry.Type == ltWarning)
                result.push_back(entry);
        return result;
    }

private:
    // mutable so that the const Warnings() can still take the lock.
    mutable std::mutex m_Lock;
    std::vector<TLogEntry> m_Entries;
};

// Each test gets a fresh, empty temporary folder for language files and has the program log routed
// into m_Log while it runs.
class TLocalizerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The temporary folder can fail to be created; asserting here stops the test before files
        // are written into a path that does not exist.
        ASSERT_TRUE(m_Folder.isValid());
        // Makes m_Log the program-wide log target; TearDown installs nullptr so nothing writes
        // into this fixture's log after it is destroyed.
        ProgramLog::Install(&m_Log);
    }
    void TearDown() override { ProgramLog::Install(nullptr); }

    // Writes raw bytes rather than text, so a test can put a byte-order mark and CR LF endings
    // into a file exactly; warning texts are matched against the returned full path.
    QString Write(const QString &_Name, const QByteArray &_Content)
    {
        const QString path = m_Folder.filePath(_Name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(_Content);
        return path;
    }

    QTemporaryDir m_Folder;
    TCapturingLog m_Log;
};

// Reads the constant names of a language file without TLocalizer, so the shipped-files test does
// not check the localizer with itself. Names are case-folded to match the localizer's
// case-insensitive lookup. Empty lines, lines starting with ';' and lines without '=' are skipped,
// and "ReadFailure = x" yields "readfailure".
QSet<QString> ConstantNames(const QString &_FileName)
{
    QSet<QString> names;
    bool inConstants = false;
    const QList<QByteArray> lines = KonfexTest::ReadFile(_FileName).split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Every section header resets the flag, and only a header equal to [Constants] in any case
        // sets it, so names under a later [Forms] or [Language] section are not collected.
        if (line.startsWith(u'['))
            inConstants = line.compare(u"[Constants]", Qt::CaseInsensitive) == 0;
        else if (inConstants && !line.isEmpty() && !line.startsWith(u';') && line.contains(u'='))
            names.insert(line.section(u'=', 0, 0).trimmed().toCaseFolded());
    }
    return names;
}

// The shipped language files are looked for in Localization, two levels above the test data
// folder.
QString RepositoryLanguageFolder()
{
    return KonfexTest::DataDir() + QStringLiteral("/../../Localization");
}

} // namespace

TEST_F(TLocalizerTest, BuiltInHungarianIsLookedUpWithoutRegardToCase)
{
    TLocalizer localizer;
    // Without Load, the localizer starts in the default language with only its built-in texts.
    EXPECT_EQ(localizer.LanguageId(), TLocalizer::DefaultLanguageId);
    // All four spellings must give the same text, since names are compared without regard to case.
    for (const char *name : { "ReadFailure", "readfailure", "READFAILURE", "rEaDfAiLuRe" })
        EXPECT_EQ(localizer.Text(QString::fromLatin1(name)), c_ReadFailureHu) << name;
    // The registry builds this name with a different case than the file spells it.
    EXPECT_EQ(localizer.Text(u"ServerTypeB42DB1CBCF"), QStringLiteral("Közvetlen kapcsolat"));
    // Texts keep inner double blanks exactly.
    EXPECT_EQ(localizer.Text(u"ShemaMaxCount"),
        QStringLiteral("A rendszerben legfeljebb 10 értesítési sablon  rögzíthető!"));
}

TEST_F(TLocalizerTest, UnknownNameRaisesUnlessTheCallerFallsBack)
{
    TLocalizer localizer;
    try {
        localizer.Text(u"NoSuchConstant");
        // Reached only when Text returned instead of throwing for an unknown name.
        FAIL() << "no exception";
    } catch (const ELocalizationError &error) {
        EXPECT_EQ(error.Name(), QStringLiteral("NoSuchConstant"));
        // The message text also carries the name, so a logged exception shows which constant was
        // missing.
        EXPECT_NE(std::string(error.what()).find("NoSuchConstant"), std::string::npos);
    }
    // An empty name is unknown too, and it throws rather than yielding an empty text.
    EXPECT_THROW(localizer.Text(u""), ELocalizationError);
    EXPECT_FALSE(localizer.HasText(u"NoSuchConstant"));
    // TextOr gives the fallback only for an unknown name; a known name in any spelling still gets
    // its translation, as the next check shows.
    EXPECT_EQ(localizer.TextOr(u"Invalid username or password", QStringLiteral("raw text")),
        QStringLiteral("raw text"));
    EXPECT_EQ(localizer.TextOr(u"readFAILURE", QStringLiteral("raw text")), c_ReadFailureHu);
    EXPECT_THROW(Tr("NoSuchConstant"), ELocalizationError);
    EXPECT_EQ(Tr("ReadFailure"), c_ReadFailureHu);
}

TEST_F(TLocalizerTest, SwitchesLanguageAndFallsBackToHungarianForMissingConstants)
{
    // The folder's Hungarian file (with a BOM and CR LF endings, as Windows editors save
    // it) takes precedence over the built-in one.
    Write(QStringLiteral("hu.lng"),
        "\xEF\xBB\xBF[Language]\r\nID=17418\r\nName=Magyar\r\n[Constants]\r\n"
        "ReadFailure=Olvasási hiba (mappa)\r\nOnlyHungarian=Csak magyarul\r\n");
    Write(QStringLiteral("en.lng"),
        "[Language]\nID=1033\nName=English\n[Constants]\nReadFailure=Reading failed!\n");
    TLocalizer localizer;
    localizer.Load(m_Folder.path());

    const QList<TLanguageInfo> languages = localizer.Languages();
    // Two languages, not three: the folder's hu.lng takes the place of the built-in Hungarian
    // entry, and its FileName points into the folder.
    ASSERT_EQ(languages.size(), 2);
    EXPECT_EQ(languages[0].Id, 1033);
    EXPECT_EQ(languages[0].Name, QStringLiteral("English"));
    EXPECT_EQ(languages[1].Id, 17418);
    EXPECT_EQ(languages[1].FileName, m_Folder.filePath(QStringLiteral("hu.lng")));
    EXPECT_EQ(localizer.Text(u"ReadFailure"), QStringLiteral("Olvasási hiba (mappa)"));

    // SetLanguage returns true because a loaded file carries the identifier 1033.
    EXPECT_TRUE(localizer.SetLanguage(1033));
    EXPECT_EQ(localizer.LanguageId(), 1033);
    EXPECT_EQ(localizer.Text(u"readfailure"), QStringLiteral("Reading failed!"));
    // OnlyHungarian exists only in hu.lng, so a constant missing from the current language is
    // taken from the Hungarian file in the folder.
    EXPECT_EQ(localizer.Text(u"OnlyHungarian"), QStringLiteral("Csak magyarul"));
    // A name that neither the English table nor any Hungarian table has still throws after the
    // fallback.
    EXPECT_THROW(localizer.Text(u"NowhereAtAll"), ELocalizationError);

    // Reloading keeps the current language while the folder still has it.
    localizer.Load(m_Folder.path());
    EXPECT_EQ(localizer.LanguageId(), 1033);

    EXPECT_TRUE(localizer.SetLanguage(17418));
    EXPECT_EQ(localizer.Text(u"ReadFailure"), QStringLiteral("Olvasási hiba (mappa)"));

    // The settings' default locale (1038) has no file: the default language is used.
    localizer.SetLanguage(1033);
    m_Log.Clear();
    // 1038 has no file, so SetLanguage returns false and switches to the default language rather
    // than staying on 1033. It logs exactly one warning, which the Clear above isolates.
    EXPECT_FALSE(localizer.SetLanguage(1038));
    EXPECT_EQ(localizer.LanguageId(), TLocalizer::DefaultLanguageId);
    // The default language now reads from the folder's hu.lng, not from the built-in table.
    EXPECT_EQ(localizer.Text(u"ReadFailure"), QStringLiteral("Olvasási hiba (mappa)"));
    EXPECT_EQ(m_Log.Warnings().size(), 1u);
}

TEST_F(TLocalizerTest, TranslationWithoutHungarianFileFallsBackToBuiltInTexts)
{
    Write(
        QStringLiteral("de.lng"), "[Language]\nID=1031\nName=Deutsch\n[Constants]\nReadFailure=Lesefehler\n");
    TLocalizer localizer;
    localizer.Load(m_Folder.path());
    // ASSERT, because every following check assumes the German file is active.
    ASSERT_TRUE(localizer.SetLanguage(1031));
    EXPECT_EQ(localizer.Text(u"ReadFailure"), QStringLiteral("Lesefehler"));
    // de.lng lacks WritingFailure and the folder has no hu.lng, so the text comes from the
    // built-in Hungarian table.
    EXPECT_EQ(localizer.Text(u"WritingFailure"), QStringLiteral("Az adatok írása a modulba sikertelen!"));

    const QList<TLanguageInfo> languages = localizer.Languages();
    // The built-in Hungarian stays listed next to the German file because no hu.lng replaces it.
    ASSERT_EQ(languages.size(), 2);
    EXPECT_EQ(languages[0].Id, TLocalizer::DefaultLanguageId);
    EXPECT_EQ(languages[1].Id, 1031);

    // The translation disappears on a reload: the default language takes over.
    QFile::remove(m_Folder.filePath(QStringLiteral("de.lng")));
    // After reloading without de.lng, the current language 1031 is gone, so the localizer returns
    // to the default language and its built-in texts.
    localizer.Load(m_Folder.path());
    EXPECT_EQ(localizer.LanguageId(), TLocalizer::DefaultLanguageId);
    EXPECT_EQ(localizer.Text(u"ReadFailure"), c_ReadFailureHu);
}

TEST_F(TLocalizerTest, BuiltInTextsServeWhenTheFolderIsMissingOrEmpty)
{
    // A folder that does not exist and an existing empty one must behave alike; a new localizer
    // for each case keeps the first from affecting the second.
    for (const QString &folder : { m_Folder.filePath(QStringLiteral("missing")), m_Folder.path() }) {
        TLocalizer localizer;
        localizer.Load(folder);
        const QList<TLanguageInfo> languages = localizer.Languages();
        ASSERT_EQ(languages.size(), 1) << folder.toStdString();
        EXPECT_EQ(languages[0].Id, TLocalizer::DefaultLanguageId);
        EXPECT_EQ(languages[0].Name, QStringLiteral("Magyar"));
        EXPECT_EQ(localizer.Text(u"ReadFailure"), c_ReadFailureHu);
    }
}

TEST_F(TLocalizerTest, MalformedLinesAreSkippedAndLoggedWithFileAndLine)
{
    // Each bad line stands between good ones; the number is its line in the file.
    struct TBadLine
    {
        int Line;
        const char *Reason;
    };
    const QString path = Write(QStringLiteral("xx.lng"),
        "Orphan=before any section\n" // 1
        "[Language]\n" // 2
        "ID=2000\n" // 3
        "Colour=blue\n" // 4
        "[Constants]\n" // 5
        "Good1=one\n" // 6
        "no equals sign here\n" // 7
        "=NoName\n" // 8
        "Two Words=x\n" // 9
        "BadEscape=a\\qb\n" // 10
        "TrailingBackslash=a\\\n" // 11
        "Good2 = two \n" // 12
        "Escapes=a\\nb\\tc\\\\d\\s\n" // 13
        "good1=one again\n" // 14
        "[Forms]\n" // 15
        "frmMain.Caption=not a constant\n" // 16
        "[Constants]\n" // 17
        "Good3=three=with equals\n"); // 18
    const std::vector<TBadLine> expected = {
        { 1, "outside a section" },
        { 4, "Colour" },
        { 7, "Name=Text" },
        { 8, "Name=Text" },
        { 9, "Name=Text" },
        { 10, "BadEscape" },
        { 11, "Trailing" },
        { 14, "good1" },
        { 15, "Forms" },
    };

    TLocalizer localizer;
    localizer.Load(m_Folder.path());
    ASSERT_TRUE(localizer.SetLanguage(2000));
    EXPECT_EQ(localizer.Text(u"Good1"), QStringLiteral("one again"));
    // Blanks around name and text are trimmed, so "Good2 = two " gives "two".
    EXPECT_EQ(localizer.Text(u"Good2"), QStringLiteral("two"));
    // Only the first '=' separates the name from the text.
    EXPECT_EQ(localizer.Text(u"Good3"), QStringLiteral("three=with equals"));
    EXPECT_EQ(localizer.Text(u"Escapes"), QStringLiteral("a\nb\tc\\d "));
    // "Two" checks that "Two Words" was not stored under its first word.
    for (const char *skipped : { "Orphan", "BadEscape", "TrailingBackslash", "frmMain.Caption", "Two" })
        EXPECT_FALSE(localizer.HasText(QString::fromLatin1(skipped))) << skipped;

    const std::vector<TLogEntry> warnings = m_Log.Warnings();
    // One warning per bad line, in file order, so warnings[i] belongs to expected[i].
    ASSERT_EQ(warnings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const QString &text = warnings[i].Text;
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        // Line numbers count from 1 and appear as "line N:".
        EXPECT_TRUE(text.contains(QStringLiteral("line %1:").arg(expected[i].Line))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected[i].Reason))) << text.toStdString();
        // Every load warning carries the same sender.
        EXPECT_EQ(warnings[i].Sender, QStringLiteral("Load (Localizer)"));
    }
}

TEST_F(TLocalizerTest, FilesWithoutUsableIdentifierOrWithATakenOneAreRejected)
{
    // a_noid.lng has no ID and b_badid.lng has one that is not a number, so both are rejected.
    // d_en_copy.lng repeats 1033, which c_en.lng keeps. e_unnamed.lng lacks a Name yet is
    // accepted. notes.txt is not read as a language file, since its 1050 is absent below. Files
    // without a [Constants] section are still accepted.
    const QString noId
        = Write(QStringLiteral("a_noid.lng"), "[Language]\nName=Nameless\n[Constants]\nReadFailure=x\n");
    const QString badId
        = Write(QStringLiteral("b_badid.lng"), "[Language]\nID=abc\n[Constants]\nReadFailure=y\n");
    Write(QStringLiteral("c_en.lng"), "[Language]\nID=1033\nName=English\n");
    const QString twin = Write(QStringLiteral("d_en_copy.lng"), "[Language]\nID=1033\nName=English copy\n");
    Write(QStringLiteral("e_unnamed.lng"), "[Language]\nID=1040\n");
    Write(QStringLiteral("notes.txt"), "[Language]\nID=1050\n");

    TLocalizer localizer;
    localizer.Load(m_Folder.path());
    QList<int> ids;
    QStringList names;
    for (const TLanguageInfo &language : localizer.Languages()) {
        ids.append(language.Id);
        names.append(language.Name);
    }
    // 17418 leads because the folder has no hu.lng, so the built-in Hungarian stays.
    // e_unnamed.lng, having no Name, is listed under its file's base name.
    EXPECT_EQ(ids, (QList<int> { 17418, 1033, 1040 }));
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("Magyar"), QStringLiteral("English"), QStringLiteral("e_unnamed") }));

    // True when any warning mentions the given path; each rejected file must be reported by its
    // path.
    auto logged = [&](const QString &_Path) {
        for (const TLogEntry &entry : m_Log.Warnings())
            if (entry.Text.contains(_Path))
                return true;
        return false;
    };
    EXPECT_TRUE(logged(noId));
    EXPECT_TRUE(logged(badId));
    EXPECT_TRUE(logged(twin));
}

TEST_F(TLocalizerTest, ShippedLanguageFilesDefineTheSameConstants)
{
    const QString folder = RepositoryLanguageFolder();
    const QSet<QString> hungarian = ConstantNames(folder + QStringLiteral("/hu.lng"));
    const QSet<QString> english = ConstantNames(folder + QStringLiteral("/en.lng"));
    // Guards against a wrong folder path, where two empty sets would make the comparisons below
    // pass without checking anything.
    ASSERT_FALSE(hungarian.isEmpty());
    // Set differences in both directions report each name that one file has and the other lacks.
    for (const QString &name : hungarian - english)
        ADD_FAILURE() << "en.lng lacks " << name.toStdString();
    for (const QString &name : english - hungarian)
        ADD_FAILURE() << "hu.lng lacks " << name.toStdString();

    // Both load without a single complaint, under their identifiers, and every
    // constant of the Hungarian file is also built in.
    TLocalizer localizer;
    localizer.Load(folder);
    // m_Log has collected since SetUp, so this covers every warning from loading both shipped
    // files.
    EXPECT_TRUE(m_Log.Warnings().empty());
    ASSERT_TRUE(localizer.SetLanguage(1033));
    EXPECT_EQ(localizer.Text(u"ReadFailure"), QStringLiteral("Reading data from the module failed!"));
    // A localizer that was never loaded holds only the built-in table, so HasText checks each
    // shipped Hungarian name against it.
    TLocalizer builtIn;
    for (const QString &name : hungarian)
        EXPECT_TRUE(builtIn.HasText(name)) << name.toStdString();
    EXPECT_EQ(builtIn.Text(u"ReadFailure"), c_ReadFailureHu);
}

TEST_F(TLocalizerTest, DefaultFolderCanBeRedirected)
{
    // The variable is saved here and restored at the end. isNull tells "was unset" from "set to an
    // empty value", so the original state comes back exactly.
    const QByteArray saved = qgetenv("KONFEX_LOCALIZATION_DIR");
    qunsetenv("KONFEX_LOCALIZATION_DIR");
    // When unset, the default folder is Localization beside the executable.
    EXPECT_EQ(TLocalizer::DefaultFolder(),
        QCoreApplication::applicationDirPath() + QStringLiteral("/Localization"));
    qputenv("KONFEX_LOCALIZATION_DIR", m_Folder.path().toUtf8());
    // When set, its value is used as given.
    EXPECT_EQ(TLocalizer::DefaultFolder(), m_Folder.path());
    if (saved.isNull())
        qunsetenv("KONFEX_LOCALIZATION_DIR");
    else
        qputenv("KONFEX_LOCALIZATION_DIR", saved);
}

TEST_F(TLocalizerTest, WorkerThreadsReadWhileTheLanguageIsSwitchedAndReloaded)
{
    Write(QStringLiteral("en.lng"), "[Language]\nID=1033\n[Constants]\nReadFailure=Reading failed!\n");
    TLocalizer localizer;
    localizer.Load(m_Folder.path());

    constexpr int c_Readers = 3;
    std::atomic<bool> stop { false };
    std::atomic<int> started { 0 };
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> readers;
    for (int i = 0; i < c_Readers; ++i)
        readers.emplace_back([&] {
            // The counter lets the main thread wait until all readers are running, so the
            // switching starts while they read.
            ++started;
            while (!stop.load()) {
                const QString text = localizer.Text(u"readfailure");
                // Either text is correct, depending on the language at that moment; anything else
                // counts as an error.
                if (text != c_ReadFailureHu && text != QStringLiteral("Reading failed!"))
                    ++wrong;
                // en.lng defines only ReadFailure, so under English this name must still fall back
                // to the built-in Hungarian while languages switch; an empty result counts as an
                // error.
                if (localizer.Text(u"WritingFailure").isEmpty())
                    ++wrong;
            }
        });
    while (started.load() < c_Readers)
        std::this_thread::yield();
    // 2000 switches alternate between 1033 and 17418, with a reload on every hundredth (20 reloads
    // in all), while the readers keep reading.
    for (int i = 0; i < 2000; ++i) {
        localizer.SetLanguage(i % 2 ? 1033 : 17418);
        if (i % 100 == 0)
            localizer.Load(m_Folder.path());
    }
    // stop is atomic, so the readers see it and leave their loops; join waits for them before the
    // error counter is checked.
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}
