/*
 * Checks that the data-file loaders fill in-memory tables correctly. The fixture first defines the
 * fields of three empty tables, then loads the shipped time-zone and CID code files into them.
 * Tests then check that the tables are complete, that each zone's rule agrees with the system
 * time-zone database, that both language files carry matching constants, and that localizing
 * reaches filtered records too. Other tests feed missing, malformed or second files and check that
 * the table ends up empty or untouched and what gets logged. The last tests check which lines of
 * the modem FOTA list the parser keeps and which it refuses. One log capture collects what every
 * call reports, so a test can demand silence or a specific entry.
 */
#include "Common/Localizer.h"
#include "DataModules/DataFiles.h"
#include "DataModules/MemData.h"
#include "DataModules/TimeZoneRule.h"
#include "LogCapture.h"
#include "TestHelpers.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Builds a QString from a UTF-8 literal; the expected texts with accented letters are written this
// way.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// Goes two directories up from the test data directory to reach the repository root, so every
// repository path depends on that layout.
QString RepositoryFile(const QString &_Path)
{
    return KonfexTest::DataDir() + QStringLiteral("/../../") + _Path;
}

// Points at the files under the repository's data folder, which are the tables the tests load.
QString ShippedData(const QString &_FileName)
{
    return RepositoryFile(QStringLiteral("data/") + _FileName);
}

// Succeeds only if the file opens and every byte is written, so a failed write is not mistaken
// later for a file the loader refused.
bool WriteFile(const QString &_Name, const QByteArray &_Data)
{
    QFile file(_Name);
    return file.open(QIODevice::WriteOnly) && file.write(_Data) == _Data.size();
}

// The constants of a language file as written, escapes left alone (the generated texts have none).
QHash<QString, QString> Constants(const QString &_FileName)
{
    QHash<QString, QString> constants;
    bool inConstants = false;
    // The whole file is read as UTF-8 and split on '\n'; trimming each line also strips the '\r'
    // of CRLF line ends.
    for (const QString &raw : QString::fromUtf8(KonfexTest::ReadFile(_FileName)).split(u'\n')) {
        const QString line = raw.trimmed();
        // Each section header switches reading on or off, so only lines under [Constants] count,
        // and that header is matched case-insensitively. Lines starting with ';' and lines without
        // '=' are skipped. The key is split off at the first '=', so a value may itself contain
        // '='. A repeated key overwrites the earlier value.
        if (line.startsWith(u'['))
            inConstants = line.compare(u"[Constants]", Qt::CaseInsensitive) == 0;
        else if (inConstants && !line.isEmpty() && !line.startsWith(u';') && line.contains(u'='))
            constants.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return constants;
}

class TDataFilesTest : public ::testing::Test
{
protected:
    // Each test starts with three named, empty tables whose fields are already defined, and the
    // loaders are then called on these.
    TDataFilesTest()
        : m_TimeZones(QStringLiteral("mdTimeZones"))
        , m_CidCodes(QStringLiteral("mdCidList"))
        , m_ModemFota(QStringLiteral("mdModemFota"))
    {
        TDataFiles::DefineTimeZoneFields(m_TimeZones);
        TDataFiles::DefineCidCodeFields(m_CidCodes);
        TDataFiles::DefineModemFotaFields(m_ModemFota);
    }

    // An ASSERT in a void helper only returns from the helper, so a failed load is reported but
    // the calling test goes on, possibly with empty tables.
    void LoadShippedTables()
    {
        ASSERT_TRUE(TDataFiles::LoadTimeZones(m_TimeZones, ShippedData(TDataFiles::TimeZoneFileName())));
        ASSERT_TRUE(TDataFiles::LoadCidCodes(m_CidCodes, ShippedData(TDataFiles::CidCodeFileName())));
    }

    TTimeZoneRule Zone(int _Id) const
    {
        // A missing ID throws, so no rule is built from a row that does not exist; gtest reports
        // the exception as a failure of the current test.
        const int row = m_TimeZones.FindRow({ QStringLiteral("ID") }, { _Id });
        if (row < 0)
            throw std::runtime_error("no time zone " + std::to_string(_Id));
        return TTimeZoneRule::FromRecord(m_TimeZones.Record(row));
    }

    // Declared before the tables, so it is constructed before them and destroyed after them, and
    // it captures anything they log.
    TLogCapture m_Log;
    TMemData m_TimeZones;
    TMemData m_CidCodes;
    TMemData m_ModemFota;
};

TEST_F(TDataFilesTest, ShippedTablesLoadCompleteAndConsistent)
{
    LoadShippedTables();
    // Loading the shipped files must log nothing; on failure the captured entries are printed.
    EXPECT_TRUE(m_Log.Entries().isEmpty()) << m_Log.Entries().join(u'\n').toStdString();

    // The world's standard zones, each ID once, each with a sane rule.
    EXPECT_GE(m_TimeZones.RecordCount(), 75);
    // Comparing the size of this ID set with the record count catches duplicates: 80 records with
    // one ID repeated give a set of only 79.
    QSet<int> zoneIds;
    for (int row = 0; row < m_TimeZones.RecordCount(); ++row) {
        const TMemRecord record = m_TimeZones.Record(row);
        const QString name = record.Text(QStringLiteral("NAME"));
        EXPECT_TRUE(name.startsWith(QStringLiteral("(UTC"))) << name.toStdString();
        zoneIds.insert(record.Value(QStringLiteral("ID")).toInt());
        const TTimeZoneRule rule = TTimeZoneRule::FromRecord(record);
        // Biases are in minutes, with the sign opposite to the offset (Budapest, UTC+01:00, has
        // -60), so -840..720 spans UTC+14 down to UTC-12.
        EXPECT_TRUE(rule.StandardBias >= -14 * 60 && rule.StandardBias <= 12 * 60) << name.toStdString();
        if (rule.HasDaylightSaving()) {
            // Day counts the weekday's occurrence in the month, with 5 standing for the last one,
            // and DayOfWeek 0 is Sunday; both follow from the Budapest test below.
            for (const TTimeZoneRule::TChange &change : { rule.Standard, rule.Daylight }) {
                EXPECT_TRUE(change.Month >= 1 && change.Month <= 12) << name.toStdString();
                EXPECT_TRUE(change.DayOfWeek >= 0 && change.DayOfWeek <= 6) << name.toStdString();
                EXPECT_TRUE(change.Day >= 1 && change.Day <= 5) << name.toStdString();
                EXPECT_TRUE(
                    change.Hour >= 0 && change.Hour <= 23 && change.Minute >= 0 && change.Minute <= 59);
            }
        }
    }
    EXPECT_EQ(zoneIds.size(), m_TimeZones.RecordCount());

    // ID is the qualifier followed by the code; new events and restores of the published list.
    EXPECT_GE(m_CidCodes.RecordCount(), 200);
    QSet<QString> cidIds;
    for (int row = 0; row < m_CidCodes.RecordCount(); ++row) {
        const TMemRecord record = m_CidCodes.Record(row);
        const QString id = record.Text(QStringLiteral("ID"));
        const QString code = record.Text(QStringLiteral("CODE"));
        const QString type = record.Text(QStringLiteral("TYPE"));
        // CODE must be exactly three digits and TYPE either 1 or 3, so the ID is always four
        // characters; for example, type 1 and code 130 give 1130.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{3}$")).match(code).hasMatch())
            << id.toStdString();
        EXPECT_TRUE(type == u"1" || type == u"3") << id.toStdString();
        EXPECT_EQ(id, type + code);
        EXPECT_FALSE(record.Text(QStringLiteral("CAPTION")).isEmpty()) << id.toStdString();
        cidIds.insert(id);
    }
    EXPECT_EQ(cidIds.size(), m_CidCodes.RecordCount());
    // Every code the module reports of its own service events can be found, and the common
    // alarm codes with their restores.
    for (const char *id : { "1351", "1363", "1302", "1306", "1407", "1409", "1454", "1471", "1602", "1660",
             "1668", "1669", "1670", "1671", "1130", "3130", "1110", "3110", "1120", "3401", "1401" })
        EXPECT_TRUE(cidIds.contains(QString::fromLatin1(id))) << id;
}

TEST_F(TDataFilesTest, DefaultZoneTwentyIsBudapestWithTheEuropeanRule)
{
    LoadShippedTables();
    const int row = m_TimeZones.FindRow({ QStringLiteral("ID") }, { 20 });
    ASSERT_GE(row, 0);
    EXPECT_TRUE(m_TimeZones.RowText(row, QStringLiteral("NAME")).contains(QStringLiteral("Budapest")));
    const TTimeZoneRule rule = Zone(20);
    // Standard time is one hour ahead of UTC, and daylight saving adds one more hour on top of
    // that.
    EXPECT_EQ(rule.StandardBias, -60);
    EXPECT_EQ(rule.DaylightBias, -60);
    // Last Sunday of March 2:00 standard time → last Sunday of October 3:00 daylight time.
    EXPECT_EQ(rule.Daylight.Month, 3);
    EXPECT_EQ(rule.Daylight.DayOfWeek, 0);
    EXPECT_EQ(rule.Daylight.Day, 5);
    EXPECT_EQ(rule.Daylight.Hour, 2);
    EXPECT_EQ(rule.Daylight.Minute, 0);
    EXPECT_EQ(rule.Standard.Month, 10);
    EXPECT_EQ(rule.Standard.DayOfWeek, 0);
    EXPECT_EQ(rule.Standard.Day, 5);
    EXPECT_EQ(rule.Standard.Hour, 3);
    EXPECT_EQ(rule.Standard.Minute, 0);
    // Both changes happen at 1:00 UTC: 2026-03-29 and 2026-10-25.
    EXPECT_EQ(rule.ChangeTime(rule.Daylight, 2026, rule.StandardBias),
        QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC));
    // Each change is given in the clock time in force just before it. So the daylight change is
    // converted with the standard bias (2:00 at UTC+1 is 1:00 UTC). The standard change is
    // converted with both biases summed (3:00 at UTC+2 is also 1:00 UTC).
    EXPECT_EQ(rule.ChangeTime(rule.Standard, 2026, rule.StandardBias + rule.DaylightBias),
        QDateTime(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC));
}

// The table's rules against the system's tz database: every day of three years at noon UTC,
// and two minutes either side of every change (a change at 24:00 is stored as 23:59).
TEST_F(TDataFilesTest, RulesGiveTheOffsetsOfTheTzDatabase)
{
    LoadShippedTables();
    const struct
    {
        int Id;
        const char *Zone;
        const char *City;
    } zones[] = {
        { 20, "Europe/Budapest", "Budapest" }, { 48, "Europe/London", "London" },
        { 22, "America/New_York", "Eastern" }, { 32, "America/St_Johns", "Newfoundland" }, // half-hour offset
        { 31, "America/Santiago", "Santiago" }, // southern, change at midnight
        { 35, "America/Sao_Paulo", "Paulo" }, // no daylight saving any more
        { 57, "Africa/Cairo", "Cairo" }, // Friday and Thursday 24:00
        { 62, "Asia/Jerusalem", "Jerusalem" }, // the Friday before the last Sunday
        { 77, "Asia/Tehran", "Tehran" }, // +3:30, no daylight saving any more
        { 112, "Asia/Tokyo", "Tokyo" }, { 119, "Australia/Sydney", "Sydney" }, // southern
        { 123, "Australia/Lord_Howe", "Lord Howe" }, // half an hour of daylight saving
        { 134, "Pacific/Chatham", "Chatham" }, // +12:45
    };
    for (const auto &zone : zones) {
        SCOPED_TRACE(zone.Zone);
        // An ID that the system's time-zone database does not know stops the zone here, instead of
        // comparing offsets against an invalid zone.
        const QTimeZone system(zone.Zone);
        ASSERT_TRUE(system.isValid());
        const int row = m_TimeZones.FindRow({ QStringLiteral("ID") }, { zone.Id });
        ASSERT_GE(row, 0);
        // The city substring confirms that the table ID refers to the intended zone, and not
        // merely to a zone with the same offsets.
        EXPECT_TRUE(m_TimeZones.RowText(row, QStringLiteral("NAME")).contains(QString::fromUtf8(zone.City)));
        const TTimeZoneRule rule = Zone(zone.Id);

        QList<QDateTime> moments;
        const QDateTime from(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        const QDateTime to(QDate(2029, 1, 1), QTime(0, 0), Qt::UTC);
        // Noon UTC on every day of 2026, 2027 and 2028 gives 365 + 365 + 366 = 1096 moments per
        // zone, which catches a wrong offset or a wrong change day.
        for (QDateTime day = from; day < to; day = day.addDays(1))
            moments << day;
        // Probing two minutes before and after each real transition catches a change placed at the
        // wrong hour. The margin is wide enough that a 24:00 change stored as 23:59 still agrees.
        for (const QTimeZone::OffsetData &change : system.transitions(from, to))
            moments << change.atUtc.addSecs(-120) << change.atUtc.addSecs(120);
        int mismatches = 0;
        for (const QDateTime &moment : std::as_const(moments)) {
            const int expected = system.offsetFromUtc(moment);
            const int actual = rule.OffsetFromUtc(moment);
            // Every mismatch is counted, but only the first three per zone are printed, to keep
            // the output readable.
            if (expected != actual && ++mismatches <= 3)
                ADD_FAILURE() << moment.toString(Qt::ISODate).toStdString() << ": table " << actual
                              << " s, tz database " << expected << " s";
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(TDataFilesTest, EveryZoneAndCodeHasItsConstantInBothLanguages)
{
    LoadShippedTables();
    const QHash<QString, QString> hungarian
        = Constants(RepositoryFile(QStringLiteral("Localization/hu.lng")));
    const QHash<QString, QString> english = Constants(RepositoryFile(QStringLiteral("Localization/en.lng")));
    ASSERT_FALSE(hungarian.isEmpty());
    ASSERT_FALSE(english.isEmpty());

    QSet<QString> expected;
    // Remembers each generated name for the leftover check. The English text must equal what the
    // data file says, and the Hungarian text must merely be present.
    auto check = [&](const QString &_Name, const QString &_FileText) {
        expected.insert(_Name);
        EXPECT_EQ(english.value(_Name), _FileText) << _Name.toStdString();
        EXPECT_FALSE(hungarian.value(_Name).isEmpty()) << _Name.toStdString();
    };
    for (int row = 0; row < m_TimeZones.RecordCount(); ++row) {
        const QString name = QStringLiteral("TimeZone") + m_TimeZones.RowText(row, QStringLiteral("ID"));
        // Zone constants are named TimeZone plus the ID, such as TimeZone20. The first 11
        // characters compared below are the offset prefix, such as (UTC+01:00).
        check(name, m_TimeZones.RowText(row, QStringLiteral("NAME")));
        // The offset in front reads the same in both languages.
        EXPECT_EQ(hungarian.value(name).left(11), english.value(name).left(11)) << name.toStdString();
    }
    for (int row = 0; row < m_CidCodes.RecordCount(); ++row)
        check(QStringLiteral("Cid") + m_CidCodes.RowText(row, QStringLiteral("ID")),
            m_CidCodes.RowText(row, QStringLiteral("CAPTION")));

    // No constant is left over from a record that no longer exists.
    const QRegularExpression generated(QStringLiteral("^(TimeZone|Cid)[0-9]+$"));
    // Only keys shaped like generated names are checked, so hand-written constants in the same
    // section are ignored. A TimeZone or Cid key with no record behind it fails.
    for (const QHash<QString, QString> *language : { &hungarian, &english }) {
        for (auto it = language->cbegin(); it != language->cend(); ++it) {
            if (generated.match(it.key()).hasMatch()) {
                EXPECT_TRUE(expected.contains(it.key())) << it.key().toStdString();
            }
        }
    }
}

TEST_F(TDataFilesTest, LocalizeReplacesNamesInEveryRecordEvenFilteredOnes)
{
    LoadShippedTables();
    // A record without a constant keeps what the file said.
    m_CidCodes.Append();
    // The appended ID 9999 has no constant in the built-in texts, so its caption should come
    // through localizing unchanged.
    m_CidCodes.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("9999"));
    m_CidCodes.FieldByName(QStringLiteral("CAPTION")).SetAsString(QStringLiteral("Vendor code"));
    m_CidCodes.FieldByName(QStringLiteral("TYPE")).SetAsString(QStringLiteral("1"));
    m_CidCodes.Post();
    // The code finder shows only one kind at a time; the hidden records must follow too.
    m_CidCodes.SetFilter(
        [](const TMemRecord &_Record) { return _Record.Text(QStringLiteral("TYPE")) == u"1"; });
    // The filter shows only type-1 records, so type-3 restores such as 3401 are hidden while
    // localizing runs.
    m_CidCodes.SetFiltered(true);

    TLocalizer localizer; // the built-in Hungarian texts
    TDataFiles::LocalizeTimeZones(m_TimeZones, localizer);
    TDataFiles::LocalizeCidCodes(m_CidCodes, localizer);
    EXPECT_EQ(m_TimeZones.Lookup(QStringLiteral("ID"), 20, QStringLiteral("NAME")).toString(),
        S("(UTC+01:00) Budapest, Belgrád, Pozsony, Ljubljana, Prága"));
    EXPECT_EQ(
        m_CidCodes.Lookup(QStringLiteral("ID"), QStringLiteral("1130"), QStringLiteral("CAPTION")).toString(),
        S("Betörés"));
    EXPECT_EQ(
        m_CidCodes.Lookup(QStringLiteral("ID"), QStringLiteral("9999"), QStringLiteral("CAPTION")).toString(),
        QStringLiteral("Vendor code"));
    // Localizing must leave the filter switched on.
    EXPECT_TRUE(m_CidCodes.Filtered());
    // The filter is lifted to show that the hidden type-3 record 3401 was translated as well.
    m_CidCodes.SetFiltered(false);
    EXPECT_EQ(
        m_CidCodes.Lookup(QStringLiteral("ID"), QStringLiteral("3401"), QStringLiteral("CAPTION")).toString(),
        S("Élesítés felhasználó által"));

    // After switching to language 1033, localizing again must replace the earlier Hungarian
    // caption with the English one.
    localizer.Load(RepositoryFile(QStringLiteral("Localization")));
    ASSERT_TRUE(localizer.SetLanguage(1033));
    TDataFiles::LocalizeCidCodes(m_CidCodes, localizer);
    EXPECT_EQ(
        m_CidCodes.Lookup(QStringLiteral("ID"), QStringLiteral("3401"), QStringLiteral("CAPTION")).toString(),
        QStringLiteral("Armed by user"));
}

TEST_F(TDataFilesTest, TablesLoadOnlyOnceAndOnlyFromAWellFormedFile)
{
    QTemporaryDir dir;
    // A missing time-zone file returns false and logs nothing, unlike the modem list below, whose
    // missing file is logged.
    const QString missing = dir.filePath(QStringLiteral("TimeZoneInformations.bla"));
    EXPECT_FALSE(TDataFiles::LoadTimeZones(m_TimeZones, missing));
    EXPECT_TRUE(m_TimeZones.IsEmpty());
    EXPECT_TRUE(m_Log.Entries().isEmpty());

    // A value that is no integer: nothing half-loaded, the reason logged.
    const QString broken = dir.filePath(QStringLiteral("broken.bla"));
    // The second row's STD_BIAS is not an integer. The load is all-or-nothing, so the valid first
    // row must not stay behind, and the bad field is named in the log.
    ASSERT_TRUE(WriteFile(broken, "ID\tNAME\tSTD_BIAS\r\n1\tA\t-60\r\n2\tB\tsixty\r\n"));
    EXPECT_FALSE(TDataFiles::LoadTimeZones(m_TimeZones, broken));
    EXPECT_TRUE(m_TimeZones.IsEmpty());
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("STD_BIAS")).isEmpty());

    // A table that already holds records is left alone.
    ASSERT_TRUE(TDataFiles::LoadCidCodes(m_CidCodes, ShippedData(TDataFiles::CidCodeFileName())));
    // A second load into a table that already holds records is refused even from a well-formed
    // file, so the record count stays as it was.
    const int count = m_CidCodes.RecordCount();
    const QString other = dir.filePath(QStringLiteral("other.bla"));
    ASSERT_TRUE(WriteFile(other, "ID\tCODE\tCAPTION\tTYPE\r\n1999\t999\tx\t1\r\n"));
    EXPECT_FALSE(TDataFiles::LoadCidCodes(m_CidCodes, other));
    EXPECT_EQ(m_CidCodes.RecordCount(), count);
}

TEST(DataFilesModemFotaTest, ParsesThreeFieldLinesAndRefusesTheRest)
{
    const TLogCapture log;
    // A line with other than three semicolon-separated fields is skipped without a warning: V2 and
    // V3 in the first case, so Refused stays 0. An empty comment is kept (V4), as is a last line
    // with no line end. A three-field line with a forbidden character or an empty version or URL
    // counts as refused: five in the fourth case, leaving only V5.
    const struct
    {
        const char *Name;
        QByteArray Data;
        QStringList Expected; // "version|url|comment"
        int Refused;
    } cases[] = {
        { "field counts and line ends",
            QByteArray("V1;http://a/1;YQ==\r\nV2;http://a/2\r\nV3;http://a/3;c;d\r\n\r\nV4;http://a/"
                       "4;\nV5;http://a/5;Yg=="),
            { "V1|http://a/1|YQ==", "V4|http://a/4|", "V5|http://a/5|Yg==" }, 0 },
        { "UTF-8 with a byte-order mark", QByteArray("\xEF\xBB\xBFV\xC3\xA1;http://a/\xC5\x91;x\r\n"),
            { S("Vá|http://a/ő|x") }, 0 },
        { "the single-byte code page when UTF-8 fails",
            QByteArray("V1;http://a/1;\xE1rv\xEDzt\xFBr\xF5\r\nV2;http://a/2;t\xFCk\xF6r\r\n"),
            { S("V1|http://a/1|árvíztűrő"), S("V2|http://a/2|tükör") }, 0 },
        { "fields that would break the module's command",
            QByteArray("V1;http://a/<b>;c\r\n;http://a/1;c\r\nV2;;c\r\nV3;http://a/3;c>d\r\nV4;http://a/"
                       "4\x01;c\r\nV5;http://a/5;ok\r\n"),
            { "V5|http://a/5|ok" }, 5 },
        { "empty file", QByteArray(), {}, 0 },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // Warnings pile up in the one shared capture across all cases, so each case counts only
        // those added since it started.
        const int warningsBefore = log.Matching(QStringLiteral("Offer refused")).size();
        QStringList offers;
        // Joins each offer as version|url|comment so a whole case compares as one string list.
        for (const TDataFiles::TModemFotaOffer &offer : TDataFiles::ParseModemFota(testCase.Data))
            offers << offer.Version + u'|' + offer.Url + u'|' + offer.Comment;
        EXPECT_EQ(offers, testCase.Expected);
        EXPECT_EQ(log.Matching(QStringLiteral("Offer refused")).size() - warningsBefore, testCase.Refused);
    }
}

TEST(DataFilesModemFotaTest, LoadsTheShippedListAndLogsAMissingFile)
{
    const TLogCapture log;
    TMemData table(QStringLiteral("mdModemFota"));
    TDataFiles::DefineModemFotaFields(table);

    ASSERT_TRUE(TDataFiles::LoadModemFota(table, ShippedData(TDataFiles::ModemFotaFileName())));
    EXPECT_GE(table.RecordCount(), 1);
    EXPECT_TRUE(log.Entries().isEmpty());
    for (int row = 0; row < table.RecordCount(); ++row) {
        EXPECT_TRUE(table.RowText(row, QStringLiteral("URL"))
                        .startsWith(QStringLiteral("https://fota.example.invalid/")));
        // The comment travels in Base64 and reads as text.
        const QByteArray comment
            = QByteArray::fromBase64(table.RowText(row, QStringLiteral("COMMENT")).toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors);
        // With AbortOnBase64DecodingErrors, invalid input decodes to an empty array, so a
        // non-empty result shows the stored comment is valid Base64.
        EXPECT_FALSE(comment.isEmpty()) << row;
    }

    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("ModemFOTA.bla"));
    // A failed load leaves the table empty. The missing file is logged in exactly the form shown,
    // with its path in parentheses.
    EXPECT_FALSE(TDataFiles::LoadModemFota(table, missing));
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(log.Entries().filter(QStringLiteral("File not found!")),
        QStringList { QStringLiteral("2|InitModemFota (dmFota)|File not found! (") + missing + u')' });
}

} // namespace
