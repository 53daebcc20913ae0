/*
 * Tests the tab-separated table file used to save and load in-memory tables, and the record
 * helpers of TDBHelper. TTableFile::Write and Read work on bytes, while
 * TDBHelper::SaveMemdataToFile and LoadMemdataFromFile do the same work through files on disk. The
 * tests cover round trips, the exact bytes written, input variants the reader accepts and inputs
 * it rejects, and TLogCapture checks the log entries each step leaves. The second half uses
 * TStatusTable, which has status, identifier and from-module fields, to test identifier
 * generation, status reset, record cloning and new-record defaults.
 */
#include "DataModules/DBHelper.h"
#include "DataModules/MemData.h"
#include "DataModules/RecordStatus.h"
#include "DataModules/TableFile.h"
#include "EveryTypeTable.h"
#include "LogCapture.h"
#include "TestHelpers.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using KonfexTest::AddEveryType;

// Turns UTF-8 literals into QString so the non-ASCII test texts keep their characters.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

bool WriteFile(const QString &_Name, const QByteArray &_Data)
{
    QFile file(_Name);
    // Returns true only when the file opened and every byte was written. The tests use it to
    // create an empty file.
    return file.open(QIODevice::WriteOnly) && file.write(_Data) == _Data.size();
}

TEST(TableFileTest, RoundTripKeepsEveryValueInItsColumn)
{
    // The texts hold tabs, line breaks, quotes, backslashes, several scripts, an emoji outside the
    // BMP, padding, nothing but separators, and a null.
    const QStringList texts = {
        S("tab\there\tand\tthere"),
        S("\"quoted\" and 'single'"),
        S("CR LF\r\nLF\nCR\rend"),
        S("Árvíztűrő tükörfúrógép – Съешь же ещё – 日本語 🙂"),
        S("  padded  "),
        S("C:\\Temp\\x;a,b=c"),
        S("\t\r\n"), // nothing but separators
        QString(),
    };
    TMemData source(QStringLiteral("mdSource"));
    AddEveryType(source);
    for (int i = 0; i < texts.size(); ++i) {
        source.Append();
        // STATUS runs from -3 upward, so negative integers are covered.
        source.FieldByName(QStringLiteral("STATUS")).SetAsInteger(i - 3);
        source.FieldByName(QStringLiteral("NAME")).SetAsString(texts[i]);
        source.FieldByName(QStringLiteral("BIG")).SetAsLargeInt(Q_INT64_C(-9007199254740993) * (i + 1));
        source.FieldByName(QStringLiteral("FLAG")).SetAsBoolean(i % 2 == 0);
        source.FieldByName(QStringLiteral("RATE")).SetAsFloat(0.1 * i - 1e-7);
        source.FieldByName(QStringLiteral("WHEN"))
            .SetAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, i)));
        // NOTE takes the texts in reverse order, so each row pairs two different texts.
        source.FieldByName(QStringLiteral("NOTE")).SetAsString(texts[texts.size() - 1 - i]);
        source.FieldByName(QStringLiteral("RECID")).SetAsInteger(i);
        source.Post();
    }
    // A record of nulls: null numbers and dates come back null.
    source.Append();
    // A record posted with no values set, so every field in it is null.
    source.Post();

    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("inevents.mds"));
    TDBHelper::SaveMemdataToFile(source, fileName);

    // One line per record plus the header: no value broke its line.
    const QByteArray bytes = KonfexTest::ReadFile(fileName);
    // 8 text records, the null record and the header make 10 line ends. The equal counts of "\r\n"
    // and "\n" show that no bare line feed was written inside a value.
    EXPECT_EQ(bytes.count("\r\n"), texts.size() + 2);
    EXPECT_EQ(bytes.count('\n'), texts.size() + 2);

    TMemData target(QStringLiteral("mdTarget"));
    AddEveryType(target);
    TDBHelper::LoadMemdataFromFile(target, fileName, QString());
    ASSERT_EQ(target.RecordCount(), source.RecordCount());
    for (int row = 0; row < source.RecordCount(); ++row) {
        for (const QString &field : { S("STATUS"), S("BIG"), S("FLAG"), S("WHEN") }) {
            SCOPED_TRACE(QStringLiteral("row %1, %2").arg(row).arg(field).toStdString());
            EXPECT_EQ(target.RowValue(row, field), source.RowValue(row, field));
        }
        // An empty float reads as 0, as the format has it.
        EXPECT_EQ(target.RowValue(row, QStringLiteral("RATE")).toDouble(),
            source.RowValue(row, QStringLiteral("RATE")).toDouble());
        // A null float does not read back as null, only as 0.
        EXPECT_FALSE(target.RowValue(row, QStringLiteral("RATE")).isNull());
        // The file has one empty form for a null and an empty text.
        EXPECT_EQ(target.RowText(row, QStringLiteral("NAME")), source.RowText(row, QStringLiteral("NAME")));
        EXPECT_EQ(target.RowText(row, QStringLiteral("NOTE")), source.RowText(row, QStringLiteral("NOTE")));
        // RECID is a hidden field, so it is not saved and is null after loading.
        EXPECT_TRUE(target.RowValue(row, QStringLiteral("RECID")).isNull()); // hidden: not saved
    }
}

TEST(TableFileTest, WritesTheDocumentedBytes)
{
    TMemData table(QStringLiteral("mdSmall"));
    table.AddField(QStringLiteral("A"), ftString, 20);
    table.AddField(QStringLiteral("B"), ftInteger);
    // Hidden, so it is left out of the file and the skip is logged.
    table.AddField(QStringLiteral("RecId"), ftInteger).SetVisible(false);
    table.Append();
    table.FieldByName(QStringLiteral("A")).SetAsString(QStringLiteral("x\ty"));
    table.FieldByName(QStringLiteral("B")).SetAsInteger(1);
    table.Post();
    table.Append();
    table.FieldByName(QStringLiteral("A")).SetAsString(QStringLiteral("line1\r\nő"));
    // B stays null; the record is still being edited when the table is saved.

    const TLogCapture log;
    // The bytes are a BOM, then a header with a tab after every column including the last, and
    // CRLF line ends. A tab inside a value is written as byte 5, CRLF inside a value as bytes 6
    // and 7, and "ő" in UTF-8. The second record's null B is an empty value.
    EXPECT_EQ(TTableFile::Write(table),
        QByteArray("\xEF\xBB\xBF"
                   "A\tB\t\r\n"
                   "x\x05y\t1\t\r\n"
                   "line1\x06\x07\xC5\x91\t\t\r\n"));
    EXPECT_EQ(log.Entries(), QStringList { S("3|SaveMemdataToFile|Skipped field = RecId") });
    // Write posts the record that was still being edited, which leaves the table browsing on that
    // record.
    EXPECT_EQ(table.State(), TMemData::dsBrowse);
    EXPECT_EQ(table.RecNo(), 2);
}

TEST(TableFileTest, ReadsToleratedVariationsOfTheFormat)
{
    struct TCase
    {
        const char *Name;
        QByteArray Data;
        QString Exceptions;
        QStringList Expected; // each record as A|B|R|W
    };
    // Header names match in any case, and LF-only lines without a final break are read. An empty
    // line becomes a record of nulls. A comma decimal and a date with no time are accepted. The
    // exception list "b , R" is matched without regard to case or blanks, and skips those columns.
    // A calculated column present in the file is skipped without a log entry.
    const TCase cases[] = {
        { "header case, no BOM, LF only, no final line break", QByteArray("a\tb\nx\t1\ny\t2"), QString(),
            { S("x|1||"), S("y|2||") } },
        { "empty values; an empty line is an empty record", QByteArray("A\r\nx\r\n\r\ny\r\n"), QString(),
            { S("x|||"), S("|||"), S("y|||") } },
        { "comma decimals, date only, empty float gives 0", QByteArray("R\tW\r\n1,5\t2024.01.02.\r\n\t\r\n"),
            QString(), { S("||1.5|2024.01.02. 00:00:00"), S("||0|") } },
        { "exception list, any case and blanks", QByteArray("A\tB\tR\r\nx\t1\t2\r\n"), S("b , R"),
            { S("x|||") } },
        { "calculated column is skipped", QByteArray("A\tCALC\r\nx\tanything\r\n"), QString(),
            { S("x|||") } },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMemData table(QStringLiteral("mdT"));
        table.AddField(QStringLiteral("A"), ftString, 10);
        table.AddField(QStringLiteral("B"), ftInteger);
        table.AddField(QStringLiteral("R"), ftFloat);
        table.AddField(QStringLiteral("W"), ftDateTime);
        table.AddCalculatedField(QStringLiteral("CALC"), ftString, [](const TMemRecord &) { return S("c"); });
        const TLogCapture log;
        TTableFile::Read(table, c.Data, c.Exceptions);
        QStringList records;
        for (int row = 0; row < table.RecordCount(); ++row) {
            QStringList values;
            for (const char *field : { "A", "B", "R", "W" })
                values << table.RowText(row, S(field));
            records << values.join(QLatin1Char('|'));
        }
        EXPECT_EQ(records, c.Expected);
        // None of these variants may log anything.
        EXPECT_TRUE(log.Entries().isEmpty()) << log.Entries().join(QLatin1Char('\n')).toStdString();
    }
}

TEST(TableFileTest, UnknownColumnsAreLoggedPerRecordAndSkipped)
{
    TMemData table(QStringLiteral("mdInEvents"));
    table.AddField(QStringLiteral("STATUS"), ftInteger);
    table.AddField(QStringLiteral("NAME"), ftString, 31);
    // New-record defaults apply before the file's values.
    table.SetOnNewRecord(
        [](TMemData &_Table) { _Table.FieldByName(QStringLiteral("STATUS")).SetAsInteger(ssNew); });
    const TLogCapture log;
    TTableFile::Read(table, QByteArray("NAME\tGHOST\r\nfirst\t?\r\nsecond\t?\r\n"));
    ASSERT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.RowText(1, QStringLiteral("NAME")), QStringLiteral("second"));
    EXPECT_EQ(table.RowValue(1, QStringLiteral("STATUS")).toInt(), ssNew);
    // An unknown column is logged once per record, which gives two entries for two records, and
    // its values are dropped.
    EXPECT_EQ(log.Entries(), QStringList(2, S("1|LoadMemdataFromFile|Field GHOST not found in mdInEvents")));
}

TEST(TableFileTest, BadInputEmptiesTheTableAndRaisesAClearError)
{
    struct TCase
    {
        QByteArray Data;
        const char *Error;
    };
    const TCase cases[] = {
        { QByteArray("A\tB\r\nx\r\n"), "mdT, line 2: 1 columns instead of 2" },
        // An unescaped tab would shift the values after it: refused, not loaded.
        { QByteArray("A\tB\r\nx\t1\r\nx\ty\t2\r\n"), "mdT, line 3: 3 columns instead of 2" },
        { QByteArray("A\tB\r\nok\t1\r\nx\tone\r\n"),
            "mdT, line 3, field B: 'one' is not a valid integer value" },
        { QByteArray("W\r\n2024.13.01.\r\n"),
            "mdT, line 2, field W: '2024.13.01.' is not a valid date and time value" },
        { QByteArray("R\r\n1.2.3\r\n"), "mdT, line 2, field R: '1.2.3' is not a valid floating point value" },
        { QByteArray("A\r\n\xFF\xFEx\r\n"), "The table file of mdT is not UTF-8 text" },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Error);
        TMemData table(QStringLiteral("mdT"));
        table.AddField(QStringLiteral("A"), ftString, 10);
        table.AddField(QStringLiteral("B"), ftInteger);
        table.AddField(QStringLiteral("R"), ftFloat);
        table.AddField(QStringLiteral("W"), ftDateTime);
        // This record is there beforehand to show that a failed read removes it rather than
        // keeping the old contents.
        table.Append();
        table.Post();
        const TLogCapture log;
        try {
            TTableFile::Read(table, c.Data);
            ADD_FAILURE() << "no error";
        } catch (const EMemDataError &_Error) {
            EXPECT_EQ(_Error.Message(), S(c.Error));
        }
        // After a failure the table is left empty and browsing, and the same message is logged
        // once.
        EXPECT_EQ(table.RecordCount(), 0);
        EXPECT_EQ(table.State(), TMemData::dsBrowse);
        EXPECT_EQ(log.Entries(), QStringList { S("2|LoadMemdataFromFile|") + S(c.Error) });
    }
}

TEST(TableFileTest, MissingFileLeavesTheTableAlone)
{
    TMemData table(QStringLiteral("mdT"));
    table.AddField(QStringLiteral("A"), ftString, 10);
    table.Append();
    table.FieldByName(QStringLiteral("A")).SetAsString(QStringLiteral("kept"));
    table.Post();
    QTemporaryDir dir;
    // A missing file is not an error and leaves the existing record in place.
    TDBHelper::LoadMemdataFromFile(table, dir.filePath(QStringLiteral("none.mds")));
    EXPECT_EQ(table.RecordCount(), 1);
    // Saving into a folder that does not exist throws.
    EXPECT_THROW(TDBHelper::SaveMemdataToFile(table, dir.filePath(QStringLiteral("no/such/folder/x.mds"))),
        EMemDataError);
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("empty.mds")), QByteArray()));
    TDBHelper::LoadMemdataFromFile(table, dir.filePath(QStringLiteral("empty.mds")));
    // An empty file, unlike a missing one, empties the table.
    EXPECT_EQ(table.RecordCount(), 0);
}

// --- Record helpers ----------------------------------------------------------------------------

class TStatusTable : public TMemData
{
public:
    // Has a status, an 11-character identifier and a from-module flag. CAPTION is computed as NAME
    // followed by "!".
    TStatusTable()
        : TMemData(QStringLiteral("mdShemas"))
    {
        AddField(RecordFields::Status, ftInteger);
        AddField(RecordFields::Uid, ftString, 11);
        AddField(RecordFields::FromModule, ftBoolean);
        AddField(QStringLiteral("NAME"), ftString, 20);
        AddField(QStringLiteral("RATE"), ftFloat);
        AddCalculatedField(QStringLiteral("CAPTION"), ftString, [](const TMemRecord &_Record) {
            return _Record.Text(QStringLiteral("NAME")) + QStringLiteral("!");
        });
        // Hides deleted records while the table is filtered.
        FilterDeletedRecords();
    }
    void Add(const QString &_Name, TRecordStatus _Status)
    {
        Append();
        FieldByName(QStringLiteral("NAME")).SetAsString(_Name);
        FieldByName(QStringLiteral("STATUS")).SetAsInteger(_Status);
        Post();
    }
    QStringList Contents()
    {
        QStringList rows;
        for (int row = 0; row < RecordCount(); ++row)
            rows << RowText(row, QStringLiteral("NAME")) + QLatin1Char('=')
                    + RowText(row, QStringLiteral("STATUS"));
        return rows;
    }
};

TEST(DBHelperTest, IdentifiersAreTenUpperCaseHexDigitsAndDiffer)
{
    const QRegularExpression pattern(QStringLiteral("^[0-9A-F]{10}$"));
    QSet<QString> seen;
    // 200 calls, each checked for exactly ten uppercase hex digits. The set must end up with 200
    // entries, which means none repeated.
    for (int i = 0; i < 200; ++i) {
        const QString id = TDBHelper::GetNewGuidAsIdentifier();
        EXPECT_TRUE(pattern.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST(DBHelperTest, ResetOperationStatusForgetsChangesAndDropsDeletions)
{
    TStatusTable table;
    table.Add(QStringLiteral("none"), ssNone);
    table.Add(QStringLiteral("new"), ssNew);
    table.Add(QStringLiteral("modified"), ssModified);
    table.Add(QStringLiteral("deleted"), ssDeleted);
    table.Add(QStringLiteral("skip"), ssSkip);
    table.Add(QStringLiteral("deleted too"), ssDeleted);
    ASSERT_TRUE(table.Locate(QStringLiteral("NAME"), QStringLiteral("modified")));
    const TLogCapture log;

    // Resets the statuses of new and modified records to 0 and removes deleted records. A skip
    // record keeps status 4 but stays hidden while the filter is on, and becomes visible once the
    // filter is turned off.
    TDBHelper::ResetOperationStatus(table);
    EXPECT_TRUE(table.Filtered());
    EXPECT_EQ(table.Contents(), (QStringList { S("none=0"), S("new=0"), S("modified=0") }));
    // The cursor stays on the record it was on before the reset.
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("modified"));
    table.SetFiltered(false);
    EXPECT_EQ(table.Contents(), (QStringList { S("none=0"), S("new=0"), S("modified=0"), S("skip=4") }));
    EXPECT_EQ(log.Entries(), QStringList { S("3|ResetOperationStatus (dmBase)|MemData = mdShemas") });
}

TEST(DBHelperTest, CloneRecordAppendsANewCopyWithItsOwnIdentity)
{
    TStatusTable table;
    table.Append();
    table.FieldByName(QStringLiteral("UID")).SetAsString(QStringLiteral("5CEBAF651F"));
    table.FieldByName(QStringLiteral("FROM.MODULE")).SetAsBoolean(true);
    table.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Riasztás"));
    table.FieldByName(QStringLiteral("RATE")).SetAsFloat(2.5);
    table.Post();

    // Leaves a copy in insert state with STATUS set to ssNew, FROM.MODULE cleared and a new
    // 10-character UID. The other values are copied, and CAPTION is computed again for the copy.
    TDBHelper::CloneRecord(table);
    EXPECT_EQ(table.State(), TMemData::dsInsert); // the caller's dialog confirms or cancels
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("Riasztás"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("CAPTION")).AsString(), QStringLiteral("Riasztás!"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("RATE")).AsFloat(), 2.5);
    EXPECT_EQ(table.FieldByName(QStringLiteral("STATUS")).AsInteger(), ssNew);
    EXPECT_FALSE(table.FieldByName(QStringLiteral("FROM.MODULE")).AsBoolean());
    EXPECT_NE(table.FieldByName(QStringLiteral("UID")).AsString(), QStringLiteral("5CEBAF651F"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("UID")).AsString().size(), 10);
    table.Post();
    EXPECT_EQ(table.RecordCount(), 2);

    TStatusTable empty;
    // A table with no records has nothing to copy, so cloning throws.
    EXPECT_THROW(TDBHelper::CloneRecord(empty), EMemDataError);
}

TEST(DBHelperTest, InitFieldsOnNewRecordZeroesIntegersStringsAndBooleans)
{
    TStatusTable table;
    table.Append();
    // Sets integer fields to 0, string fields to an empty string and boolean fields to false.
    // Float fields such as RATE are left null.
    TDBHelper::InitFieldsOnNewRecord(table);
    EXPECT_EQ(table.FieldByName(QStringLiteral("STATUS")).Value(), QVariant(0));
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME")).Value(), QVariant(QString()));
    EXPECT_EQ(table.FieldByName(QStringLiteral("FROM.MODULE")).Value(), QVariant(false));
    EXPECT_TRUE(table.FieldByName(QStringLiteral("RATE")).IsNull());
}

} // namespace
