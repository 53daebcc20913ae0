/*
 * Tests the in-memory record table TMemData, its typed fields and the TMemDataModel item-model
 * adaptor over it. Each test builds its own table, either directly or through a small subclass
 * whose constructor adds the fields. Records are written with Append or Edit, then field setters,
 * then Post, and are read back through the cursor or by row index. Field handlers, defaults,
 * filters, sorting and copying are checked through the values and cursor positions they leave. The
 * model tests attach TMemDataModel to a table and check its signals with QAbstractItemModelTester
 * and QSignalSpy.
 */
#include "DataModules/FlagGuard.h"
#include "DataModules/MemData.h"
#include "DataModules/MemDataModel.h"
#include "DataModules/RecordStatus.h"
#include "DataModules/TableFile.h"
#include "LogCapture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The literals hold UTF-8 bytes, such as the accented names, so they are decoded as UTF-8 rather
// than Latin-1.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// A record table the way the event tables use one: STATUS, a key, a name and a number.
class TEventTable : public TMemData
{
public:
    // Field order is STATUS, UID, NAME, INID, which gives the model its default column order. The
    // third and fourth arguments are the size and the tag: NAME's size 31 and the tag 1 shared by
    // NAME and INID are what the snapshot test reads back.
    TEventTable()
        : TMemData(QStringLiteral("mdEvents"))
    {
        AddField(RecordFields::Status, ftInteger);
        AddField(RecordFields::Uid, ftString, 11, 2);
        AddField(QStringLiteral("NAME"), ftString, 31, 1);
        AddField(QStringLiteral("INID"), ftInteger, 0, 1);
    }

    // Appends and posts in one step, so after each call the cursor rests on the new record. STATUS
    // is set last, and with the deleted-record filter on, an ssDeleted record leaves the view as
    // it is posted.
    void Add(const QString &_Uid, const QString &_Name, int _Inid, TRecordStatus _Status = ssNone)
    {
        Append();
        FieldByName(QStringLiteral("UID")).SetAsString(_Uid);
        FieldByName(QStringLiteral("NAME")).SetAsString(_Name);
        FieldByName(QStringLiteral("INID")).SetAsInteger(_Inid);
        FieldByName(QStringLiteral("STATUS")).SetAsInteger(_Status);
        Post();
    }

    // Reads by row index rather than by moving the cursor, so a test can call it and still check
    // the current record afterwards. It sees only the rows that the filter leaves visible.
    QStringList Uids()
    {
        QStringList uids;
        for (int row = 0; row < RecordCount(); ++row)
            uids << RowText(row, QStringLiteral("UID"));
        return uids;
    }
};

// --- Field conversions ------------------------------------------------------------------------

struct TConversionCase
{
    TFieldType Type;
    // Only string fields use a size here; the other cases pass 0.
    int Size;
    // A QVariant, so the same table can feed text as well as doubles to SetValue.
    QVariant Input;
    const char *Expected; // the field's text form afterwards; nullptr: refused
};

TEST(MemFieldTest, ConvertsInputToTheFieldTypeOrRefusesIt)
{
    // 4294967296 is 2^32, too big for ftInteger but fine for ftLargeInt. Dates print as
    // year.month.day. with a trailing dot and a zero-padded hh:mm:ss, so "2024.2.9 7:05" becomes
    // "2024.02.09. 07:05:00". 2023 is not a leap year, so its 29 February is refused.
    const TConversionCase cases[] = {
        { ftInteger, 0, S(" 42 "), "42" },
        { ftInteger, 0, S("-7"), "-7" },
        { ftInteger, 0, S(""), "" }, // empty text: null
        { ftInteger, 0, 2.5, "2" }, // halves to even
        { ftInteger, 0, 3.5, "4" },
        { ftInteger, 0, S("12a"), nullptr },
        { ftInteger, 0, S("4294967296"), nullptr }, // does not fit
        { ftLargeInt, 0, S("4294967296"), "4294967296" },
        { ftBoolean, 0, S("True"), "True" },
        { ftBoolean, 0, S("false"), "False" },
        { ftBoolean, 0, S("1"), "True" },
        { ftBoolean, 0, S("yes"), nullptr },
        { ftFloat, 0, S("1,25"), "1.25" }, // either decimal separator
        { ftFloat, 0, S("0.1"), "0.1" },
        { ftFloat, 0, S("1.2.3"), nullptr },
        { ftFloat, 0, S("nan"), nullptr },
        { ftDateTime, 0, S("2024.02.29. 13:05:09"), "2024.02.29. 13:05:09" },
        { ftDateTime, 0, S("2024.2.9 7:05"), "2024.02.09. 07:05:00" },
        { ftDateTime, 0, S("2023.02.29."), nullptr }, // no such day
        { ftDateTime, 0, S("29/02/2024"), nullptr },
        { ftString, 5, S("Árvíztűrő"), "Árvíztűrő" }, // kept whole: the size limits editors only
        { ftString, 0, S("\t\"x\"\r\n"), "\t\"x\"\r\n" },
    };
    // A fresh table for each case, so a refused write cannot leave state behind for the next case.
    for (const TConversionCase &c : cases) {
        TMemData table(QStringLiteral("mdCase"));
        TMemField &field = table.AddField(QStringLiteral("F"), c.Type, c.Size);
        // Writing needs insert or edit state, so each case opens a new record before touching the
        // field.
        table.Append();
        // Labels any failure with the field type and the input, because the cases share one test
        // body.
        SCOPED_TRACE(TMemField::TypeName(c.Type).toStdString() + " <- " + c.Input.toString().toStdString());
        if (c.Expected) {
            field.SetValue(c.Input);
            EXPECT_EQ(field.AsString(), S(c.Expected));
        } else {
            // A value that must survive the refusal.
            field.SetAsString(c.Type == ftDateTime ? QStringLiteral("2000.01.01.") : QStringLiteral("1"));
            // Taken after a valid value has been written. "1" suits the numeric and boolean types,
            // and a date suits ftDateTime. The check after the throw therefore shows that a
            // refusal keeps the old value instead of clearing it.
            const QString before = field.AsString();
            EXPECT_THROW(field.SetValue(c.Input), EMemDataError);
            EXPECT_EQ(field.AsString(), before);
        }
    }
}

TEST(MemFieldTest, NullReadsAsZeroFalseAndEmpty)
{
    TMemData table(QStringLiteral("mdNull"));
    table.AddField(QStringLiteral("I"), ftInteger);
    table.AddField(QStringLiteral("B"), ftBoolean);
    table.AddField(QStringLiteral("D"), ftDateTime);
    table.Append();
    // The lowercase "i" still finds field I: field lookup ignores case, as Locate with "inid" does
    // further on.
    EXPECT_TRUE(table.FieldByName(QStringLiteral("i")).IsNull());
    EXPECT_EQ(table.FieldByName(QStringLiteral("I")).AsInteger(), 0);
    EXPECT_FALSE(table.FieldByName(QStringLiteral("B")).AsBoolean());
    EXPECT_EQ(table.FieldByName(QStringLiteral("D")).AsString(), QString());
    // An invalid QDateTime is stored as null rather than refused.
    table.FieldByName(QStringLiteral("D")).SetAsDateTime(QDateTime());
    EXPECT_TRUE(table.FieldByName(QStringLiteral("D")).IsNull());
    // FieldByName throws for an unknown name, while FindField reports the same case as nullptr.
    EXPECT_THROW(table.FieldByName(QStringLiteral("MISSING")), EMemDataError);
    EXPECT_EQ(table.FindField(QStringLiteral("MISSING")), nullptr);
}

// --- Cursor and record states --------------------------------------------------------------------

TEST(MemDataTest, EditsGoThroughTheRecordStateMachine)
{
    TEventTable table;
    TMemField &name = table.FieldByName(QStringLiteral("NAME"));
    // Writing needs edit or insert state; a table without records has nothing to edit.
    EXPECT_THROW(name.SetAsString(QStringLiteral("x")), EMemDataError);
    EXPECT_THROW(table.Edit(), EMemDataError);

    table.Add(QStringLiteral("A"), QStringLiteral("first"), 1);
    table.Add(QStringLiteral("B"), QStringLiteral("second"), 2);
    EXPECT_EQ(table.RecordCount(), 2);
    // RecNo counts from 1, and Add leaves the cursor on the record it posted, which is the second
    // one.
    EXPECT_EQ(table.RecNo(), 2);

    table.First();
    table.Edit();
    name.SetAsString(QStringLiteral("changed"));
    EXPECT_TRUE(table.Modified());
    // Cancel drops the pending edit, so the field shows the posted value "first" again.
    table.Cancel();
    EXPECT_EQ(name.AsString(), QStringLiteral("first"));

    // Moving the cursor posts a pending edit.
    table.Edit();
    name.SetAsString(QStringLiteral("kept"));
    table.Next();
    EXPECT_EQ(table.State(), TMemData::dsBrowse);
    EXPECT_EQ(table.RowText(0, QStringLiteral("NAME")), QStringLiteral("kept"));

    // An insert is invisible until posted, and a cancelled one leaves no trace.
    table.Append();
    // While the insert is pending, the new record is not counted and RecNo is 0.
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.RecNo(), 0);
    table.Cancel();
    EXPECT_EQ(table.RecordCount(), 2);

    // A closed table refuses new records until opened again, then starts empty.
    table.Close();
    EXPECT_THROW(table.Append(), EMemDataError);
    table.Open();
    // Reopening does not bring back the records that were posted before Close.
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_TRUE(table.Eof());
}

TEST(MemDataTest, WalksAndDeletesLikeTheModelsExpect)
{
    TEventTable table;
    for (int i = 1; i <= 5; ++i)
        table.Add(QString::number(i), QStringLiteral("n"), i);

    QStringList seen;
    for (table.First(); !table.Eof(); table.Next())
        seen << table.FieldByName(QStringLiteral("UID")).AsString();
    EXPECT_EQ(seen, (QStringList { S("1"), S("2"), S("3"), S("4"), S("5") }));

    // The classic loop: delete moves to the next record, deleting the last one ends the walk.
    table.First();
    // No Next after Delete, because Delete already moves to the following record. Trace: 1 is
    // deleted and the cursor lands on 2; 2 is kept; 3 is deleted; 4 is kept; 5 is deleted, and
    // being last, ends the walk.
    while (!table.Eof()) {
        if (table.FieldByName(QStringLiteral("INID")).AsInteger() % 2 == 1)
            table.Delete();
        else
            table.Next();
    }
    EXPECT_EQ(table.Uids(), (QStringList { S("2"), S("4") }));
    table.Last();
    // Deleting the last record, "4", moves the cursor back to the one before it, "2".
    table.Delete();
    EXPECT_EQ(table.FieldByName(QStringLiteral("UID")).AsString(), QStringLiteral("2"));
    table.Delete();
    EXPECT_TRUE(table.IsEmpty());
    // With no records left, Delete is refused.
    EXPECT_THROW(table.Delete(), EMemDataError);
}

TEST(MemDataTest, FilterHidesDeletedRecordsAndRecIdsStayStable)
{
    TEventTable table;
    // Turned on before the adds, so each post is filtered as it happens.
    table.FilterDeletedRecords();
    table.Add(QStringLiteral("A"), QStringLiteral("a"), 1);
    table.Add(QStringLiteral("B"), QStringLiteral("b"), 2, ssNew);
    table.Add(QStringLiteral("C"), QStringLiteral("c"), 3, ssModified);
    table.Add(QStringLiteral("D"), QStringLiteral("d"), 4, ssDeleted); // hidden on post
    table.Add(QStringLiteral("E"), QStringLiteral("e"), 5, ssSkip);
    // ssNone, ssNew and ssModified stay visible; ssDeleted and ssSkip are hidden.
    EXPECT_EQ(table.Uids(), (QStringList { S("A"), S("B"), S("C") }));

    ASSERT_TRUE(table.Locate(QStringLiteral("UID"), QStringLiteral("B")));
    // RecId is taken while B is visible. The same id finds B again once the filter is off.
    const quint64 b = table.RecId();
    // Deleting as the models do: the record leaves the view, the cursor takes the next one.
    table.Edit();
    table.FieldByName(QStringLiteral("STATUS")).SetAsInteger(ssDeleted);
    table.Post();
    EXPECT_EQ(table.Uids(), (QStringList { S("A"), S("C") }));
    EXPECT_EQ(table.FieldByName(QStringLiteral("UID")).AsString(), QStringLiteral("C"));
    // While the filter hides B, neither its RecId nor its key reaches it.
    EXPECT_FALSE(table.GotoRecId(b));
    EXPECT_FALSE(table.Locate(QStringLiteral("UID"), QStringLiteral("B")));

    table.SetFiltered(false);
    // Unfiltered, all five records show again, including D and E.
    EXPECT_EQ(table.RecordCount(), 5);
    ASSERT_TRUE(table.GotoRecId(b));
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("b"));
    // Switching the filter keeps the current record when it stays visible.
    ASSERT_TRUE(table.Locate(QStringLiteral("UID"), QStringLiteral("C")));
    table.SetFiltered(true);
    EXPECT_EQ(table.FieldByName(QStringLiteral("UID")).AsString(), QStringLiteral("C"));
}

TEST(MemDataTest, LocatesByConvertedValuesAndOptions)
{
    TEventTable table;
    table.Add(QStringLiteral("A1"), QStringLiteral("Bejárat"), 1);
    table.Add(QStringLiteral("B2"), QStringLiteral("bejárati ajtó"), 2);
    table.Add(QStringLiteral("C3"), QString(), 2);
    // Moves the cursor to row 3 first, so every successful search below visibly moves it.
    table.Last();

    // The key text "2" is converted for the integer field. The first match is B2 on row 2, not C3.
    EXPECT_TRUE(table.Locate(QStringLiteral("inid"), QStringLiteral("2")));
    EXPECT_EQ(table.RecNo(), 2);
    // A null QString matches C3's null NAME; both fields must match at once.
    EXPECT_TRUE(table.Locate({ S("INID"), S("NAME") }, { 2, QString() }));
    EXPECT_EQ(table.RecNo(), 3);
    // The default compare is case-sensitive and whole-value, so neither "Bejárat" nor "bejárati
    // ajtó" matches.
    EXPECT_FALSE(table.Locate(QStringLiteral("NAME"), QStringLiteral("bejárat")));
    EXPECT_EQ(table.RecNo(), 3); // a failed search leaves the cursor
    EXPECT_TRUE(table.Locate(QStringLiteral("NAME"), QStringLiteral("bejárat"), TMemData::loCaseInsensitive));
    EXPECT_EQ(table.RecNo(), 1);
    // A partial key matches as a prefix. Case still counts, so "Bejárat" on row 1 is skipped and
    // row 2 is found.
    EXPECT_TRUE(table.Locate(QStringLiteral("NAME"), QStringLiteral("bejárati"), TMemData::loPartialKey));
    EXPECT_EQ(table.RecNo(), 2);
    // A key that is not a number matches no integer field instead of failing.
    EXPECT_FALSE(table.Locate(QStringLiteral("INID"), QStringLiteral("two")));
    // Lookup gives an invalid QVariant when nothing matches, as the next line checks.
    EXPECT_EQ(table.Lookup(QStringLiteral("UID"), QStringLiteral("C3"), QStringLiteral("INID")).toInt(), 2);
    EXPECT_FALSE(table.Lookup(QStringLiteral("UID"), QStringLiteral("X"), QStringLiteral("INID")).isValid());
}

TEST(MemDataTest, SortedTableKeepsTheCursorOnAMovedRecord)
{
    TMemData table(QStringLiteral("mdInputs"));
    table.AddField(QStringLiteral("ID"), ftString, 10);
    // The number after "IN", as the input table shows it.
    table.AddCalculatedField(QStringLiteral("INDEX"), ftInteger, [](const TMemRecord &_Record) {
        const QString id = _Record.Text(QStringLiteral("ID"));
        bool ok = false;
        const int index = id.startsWith(QLatin1String("IN")) ? id.mid(2).toInt(&ok) : 0;
        return ok ? index : 0;
    });
    // Sorting by the computed number puts IN2 before IN10, which a text sort of ID would not.
    table.SetSortFields({ S("INDEX") });
    for (const char *id : { "IN10", "IN2", "X", "IN1" }) {
        table.Append();
        table.FieldByName(QStringLiteral("ID")).SetAsString(S(id));
        table.Post();
        // Posting re-sorts, yet the cursor stays on the record just posted.
        EXPECT_EQ(table.FieldByName(QStringLiteral("ID")).AsString(), S(id));
    }
    QStringList order;
    for (int row = 0; row < table.RecordCount(); ++row)
        order << table.RowText(row, QStringLiteral("ID")) + QLatin1Char('=')
                + table.RowText(row, QStringLiteral("INDEX"));
    EXPECT_EQ(order, (QStringList { S("X=0"), S("IN1=1"), S("IN2=2"), S("IN10=10") }));

    ASSERT_TRUE(table.Locate(QStringLiteral("ID"), QStringLiteral("X")));
    table.Edit();
    table.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("IN5"));
    // A calculated field refuses direct writes even in edit state.
    EXPECT_THROW(table.FieldByName(QStringLiteral("INDEX")).SetAsInteger(1), EMemDataError);
    table.Post();
    // X becomes IN5, index 5, and moves between IN2 and IN10: IN1, IN2, IN5, IN10 puts it at RecNo
    // 3.
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_EQ(table.FieldByName(QStringLiteral("INDEX")).AsInteger(), 5);
}

// --- Handlers, defaults and copies ---------------------------------------------------------------

// Two fields that follow each other, like a period in milliseconds and its display in seconds.
class TPeriodTable : public TMemData
{
public:
    TPeriodTable()
        : TMemData(QStringLiteral("mdPeriod"))
    {
        TMemField &ms = AddField(QStringLiteral("LFQ"), ftInteger);
        TMemField &seconds = AddField(QStringLiteral("LFQ.DISPLAY"), ftFloat);
        // The two defaults agree: 60000 ms is 60 s.
        ms.SetDefaultValue(60000);
        seconds.SetDefaultValue(60);
        // While the guard holds m_OnDataChange, the handler fired by the nested write returns at
        // once, so each user change runs one handler fully and one that stops early.
        ms.SetOnChange([this, &seconds](TMemField &_Field) {
            ++Calls;
            if (m_OnDataChange)
                return;
            const TFlagGuard guard(m_OnDataChange);
            // nearbyint rounds half to even in the default rounding mode, so 90500 ms gives 90.5
            // and then 90.
            seconds.SetAsFloat(std::nearbyint(_Field.AsInteger() / 1000.0));
        });
        seconds.SetOnChange([this, &ms](TMemField &_Field) {
            ++Calls;
            if (m_OnDataChange)
                return;
            const TFlagGuard guard(m_OnDataChange);
            // int() truncates: 1.5 s times 1000 is 1500 ms.
            ms.SetAsInteger(int(_Field.AsFloat() * 1000));
        });
    }
    // Counts every handler entry, including the nested ones that return early.
    int Calls = 0;

private:
    bool m_OnDataChange = false;
};

TEST(MemDataTest, ChangeHandlersFollowEachOtherOnceAndCanBeMuted)
{
    TPeriodTable table;
    table.Append();
    EXPECT_EQ(table.Calls, 0); // defaults are no changes
    table.FieldByName(QStringLiteral("LFQ")).SetAsInteger(90500);
    EXPECT_EQ(table.FieldByName(QStringLiteral("LFQ.DISPLAY")).AsString(), QStringLiteral("90"));
    // Two calls: the LFQ handler, then the DISPLAY handler that returns early on the flag.
    EXPECT_EQ(table.Calls, 2);
    // The comma decimal separator is accepted, so "1,5" reads as 1.5 and LFQ follows with 1500.
    table.FieldByName(QStringLiteral("LFQ.DISPLAY")).SetAsString(QStringLiteral("1,5"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("LFQ")).AsInteger(), 1500);

    {
        // While the mute object lives, no handler runs: Calls stays 0 and DISPLAY keeps 1.5
        // although LFQ is 1000.
        const TMemData::TMuteChanges mute(table);
        table.Calls = 0;
        table.FieldByName(QStringLiteral("LFQ")).SetAsInteger(1000);
        EXPECT_EQ(table.Calls, 0);
        EXPECT_EQ(table.FieldByName(QStringLiteral("LFQ.DISPLAY")).AsFloat(), 1.5);
    }
    // Once the mute scope has ended, the handlers run again and 3000 ms gives 3.0 s.
    table.FieldByName(QStringLiteral("LFQ")).SetAsInteger(3000);
    EXPECT_EQ(table.FieldByName(QStringLiteral("LFQ.DISPLAY")).AsFloat(), 3.0);
}

TEST(MemDataTest, NewRecordDefaultsBeforePostRefusalAndAutoEdit)
{
    TEventTable table;
    // The default is already in the new record by the time the checks after Append read it.
    table.FieldByName(QStringLiteral("INID")).SetDefaultValue(1);
    // Runs on Append, so a new record starts with STATUS ssNew and NAME "DEFAULT".
    table.SetOnNewRecord([](TMemData &_Table) {
        _Table.FieldByName(QStringLiteral("STATUS")).SetAsInteger(ssNew);
        _Table.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("DEFAULT"));
    });
    // Throwing from this handler is how a post is refused.
    table.SetBeforePost([](TMemData &_Table) {
        if (_Table.FieldByName(QStringLiteral("UID")).IsNull())
            throw EMemDataError(QStringLiteral("UID is required"));
    });
    table.Append();
    EXPECT_EQ(table.FieldByName(QStringLiteral("INID")).AsInteger(), 1);
    EXPECT_EQ(table.FieldByName(QStringLiteral("NAME")).AsString(), QStringLiteral("DEFAULT"));
    EXPECT_THROW(table.Post(), EMemDataError);
    EXPECT_EQ(table.State(), TMemData::dsInsert); // a refused post keeps the edit
    table.FieldByName(QStringLiteral("UID")).SetAsString(QStringLiteral("X"));
    table.Post();
    EXPECT_EQ(table.RecordCount(), 1);

    // With AutoEdit on, writing a field in browse state switches the table to dsEdit instead of
    // throwing.
    table.SetAutoEdit(true);
    table.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("auto"));
    EXPECT_EQ(table.State(), TMemData::dsEdit);
}

TEST(MemDataTest, SnapshotCopiesStructureAndValuesByName)
{
    TEventTable source;
    source.Add(QStringLiteral("A"), QStringLiteral("Első"), 1);
    source.Add(QStringLiteral("B"), QStringLiteral("Második"), 2, ssDeleted);
    // Fails the test if it ever runs, so the later writes to mirror's NAME show that handlers were
    // not copied.
    source.FieldByName(QStringLiteral("NAME")).SetOnChange([](TMemField &) {
        FAIL() << "handlers are not copied";
    });

    TMemData mirror(QStringLiteral("mdMirror"));
    // The predicate keeps the fields with tag 1, which are NAME and INID; STATUS and UID are
    // dropped.
    mirror.CopyStructure(source, [](const TMemField &_Field) { return _Field.Tag() == 1; });
    EXPECT_EQ(mirror.FieldNames(), (QStringList { S("NAME"), S("INID") }));
    EXPECT_EQ(mirror.FieldByName(QStringLiteral("NAME")).Size(), 31);

    mirror.Append();
    // Values are matched by field name. B is still visible because the source is not filtered yet.
    mirror.AssignFieldValues(source); // the current record: B
    mirror.Post();
    EXPECT_EQ(mirror.RowText(0, QStringLiteral("NAME")), QStringLiteral("Második"));

    TEventTable copy;
    source.FilterDeletedRecords();
    // The copy honours the source's filter, so deleted B is left out.
    copy.CopyRecords(source);
    EXPECT_EQ(copy.Uids(), QStringList { S("A") });
    // The copied row is given a nonzero RecId.
    EXPECT_NE(copy.RecIdOfRow(0), 0u);
}

// --- The item-model adaptor ------------------------------------------------------------------------

TEST(MemDataModelTest, FollowsEveryKindOfChangeWithConsistentNotifications)
{
    TEventTable table;
    table.FilterDeletedRecords();
    // Sorted by NAME, so rows follow "a", "b", "c" whatever order they are added in.
    table.SetSortFields({ S("NAME") });
    TMemDataModel model(table);
    // Model column 0 is NAME, 1 is INID and 2 is UID, whatever the field order.
    model.SetColumns({ S("NAME"), S("INID"), S("UID") });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    table.Add(QStringLiteral("C"), QStringLiteral("c"), 3);
    table.Add(QStringLiteral("A"), QStringLiteral("a"), 1);
    table.Add(QStringLiteral("B"), QStringLiteral("b"), 2);
    EXPECT_EQ(inserted.count(), 3);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("a"));
    // Row 2 holds "c", whose INID is 3.
    EXPECT_EQ(model.index(2, 1).data().toInt(), 3);

    // A renamed record moves down; then it is deleted the way the models delete.
    ASSERT_TRUE(table.Locate(QStringLiteral("UID"), QStringLiteral("A")));
    table.Edit();
    table.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("z"));
    table.Post();
    // Renaming "a" to "z" moves it from row 0 to row 2, reported as a single rowsMoved.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(model.index(2, 0).data().toString(), QStringLiteral("z"));
    table.Edit();
    table.FieldByName(QStringLiteral("STATUS")).SetAsInteger(ssDeleted);
    table.Post();
    // With the filter on, an ssDeleted post reaches the model as a row removal.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);

    // A plain value change, a physical delete, a filter switch and a bulk update.
    ASSERT_TRUE(table.Locate(QStringLiteral("UID"), QStringLiteral("B")));
    table.Edit();
    table.FieldByName(QStringLiteral("INID")).SetAsInteger(20);
    table.Post();
    EXPECT_GE(changed.count(), 1);
    // After "z" is gone, B is on row 0, now with INID 20.
    EXPECT_EQ(model.index(0, 1).data().toInt(), 20);
    table.Delete();
    // The physical delete leaves C and the ssDeleted record, and both show unfiltered: 2 rows.
    table.SetFiltered(false);
    EXPECT_EQ(model.rowCount(), 2);
    {
        const TMemData::TDisableControls quiet(table);
        table.Add(QStringLiteral("D"), QStringLiteral("d"), 4);
        table.Add(QStringLiteral("E"), QStringLiteral("e"), 5);
    }
    EXPECT_EQ(model.rowCount(), 4);
    // A new field changes the columns but not the rows.
    table.AddField(QStringLiteral("EXTRA"), ftBoolean);
    EXPECT_EQ(model.rowCount(), 4);

    // Loading a table file, and a load that fails half-way.
    const TLogCapture log;
    // The first line names the columns; fields are tab-separated and lines end in CRLF. The load
    // replaces the rows that were there.
    TTableFile::Read(table, QByteArray("UID\tNAME\r\nF\tf\r\nG\tg\r\n"));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("g"));
    // INID "x" is not an integer, so the load throws and leaves no rows, neither H nor the earlier
    // F and G.
    EXPECT_THROW(TTableFile::Read(table, QByteArray("UID\tINID\r\nH\t1\r\nI\tx\r\n")), EMemDataError);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(MemDataModelTest, EditsThroughTheTableAndSortsThroughAProxy)
{
    TEventTable table;
    // Added after the constructor, so ACTIVE is column 4.
    table.AddField(QStringLiteral("ACTIVE"), ftBoolean);
    table.FieldByName(QStringLiteral("UID")).SetReadOnly(true);
    int postedChanges = 0;
    table.FieldByName(QStringLiteral("INID")).SetOnChange([&](TMemField &) { ++postedChanges; });
    table.Add(QStringLiteral("A"), QStringLiteral("a"), 10);
    table.Add(QStringLiteral("B"), QStringLiteral("b"), 9);
    table.Add(QStringLiteral("C"), QStringLiteral("c"), 100);
    // Reset so that only changes made through the model are counted.
    postedChanges = 0;

    TMemDataModel model(table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With no SetColumns, every field is a column, in field order.
    ASSERT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("NAME"));
    // Row 1 is B, because this table is not sorted, and column 3 is INID.
    const QModelIndex inid = model.index(1, 3);
    EXPECT_TRUE(model.flags(inid) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(1, 4)) & Qt::ItemIsUserCheckable);

    // The text "11" is converted, the cursor moves to the row (RecNo 2), and the change is posted,
    // so the table is back in browse state.
    EXPECT_TRUE(model.setData(inid, QStringLiteral("11")));
    EXPECT_EQ(postedChanges, 1);
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_EQ(table.RowValue(1, QStringLiteral("INID")).toInt(), 11);
    {
        const TLogCapture log;
        // A refused conversion logs one entry, returns false and keeps 11.
        EXPECT_FALSE(model.setData(inid, QStringLiteral("eleven")));
        EXPECT_EQ(log.Entries().size(), 1);
    }
    EXPECT_EQ(table.State(), TMemData::dsBrowse);
    EXPECT_EQ(table.RowValue(1, QStringLiteral("INID")).toInt(), 11);
    EXPECT_FALSE(model.setData(model.index(1, 1), QStringLiteral("Z")));
    // The boolean field is edited through CheckStateRole.
    EXPECT_TRUE(model.setData(model.index(0, 4), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.index(0, 4).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(table.RowValue(0, QStringLiteral("ACTIVE")).toBool());

    // Numbers sort as numbers (9 < 11 < 100), and RecIdRole finds the record again.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // ValueRole gives typed values. Sorted as text, "100" would come before "11".
    proxy.setSortRole(TMemDataModel::ValueRole);
    proxy.sort(3);
    QStringList order;
    for (int row = 0; row < proxy.rowCount(); ++row)
        order << proxy.index(row, 3).data().toString();
    EXPECT_EQ(order, (QStringList { S("10"), S("11"), S("100") }));
    // Proxy row 2 holds 100; its RecId leads the table back to record C.
    EXPECT_TRUE(table.GotoRecId(proxy.index(2, 0).data(TMemDataModel::RecIdRole).toULongLong()));
    EXPECT_EQ(table.FieldByName(QStringLiteral("UID")).AsString(), QStringLiteral("C"));
}

} // namespace
