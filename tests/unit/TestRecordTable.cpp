// The record-table base the template, event, voice and input models edit and fill their
// tables with: the record status after each way of editing, and which rows of a select result
// are taken.
#include "DataModules/DBHelper.h"
#include "DataModules/MemData.h"
#include "DataModules/RecordStatus.h"
#include "DataModules/RecordTable.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

const QString c_Name = S("NAME");

// A record table as the models have one: STATUS, UID and a name, deleted records hidden,
// defaults from the new-record handler.
class RecordTable : public ::testing::Test
{
protected:
    RecordTable()
        : m_Table(S("mdRecords"))
        , m_Records(m_Table)
    {
        // The fixture builds the table the way the models do: fields first, then the new-record
        // handler, then the filter that hides deleted records.
        m_Table.AddField(RecordFields::Status, ftInteger);
        m_Table.AddField(RecordFields::Uid, ftString, 11, 2);
        m_Table.AddField(RecordFields::FromModule, ftBoolean);
        m_Table.AddField(c_Name, ftString, 20, 1);
        m_Table.SetOnNewRecord([](TMemData &_Table) {
            TDBHelper::InitFieldsOnNewRecord(_Table);
            // Each appended record gets the usual defaults and a fresh identifier; the clone test
            // relies on this to tell a copy from its source.
            _Table.FieldByName(RecordFields::Uid).SetAsString(TDBHelper::GetNewGuidAsIdentifier());
        });
        m_Table.FilterDeletedRecords();
        m_Records.SetNameField(c_Name);
    }

    // A record as the module sent it (ssNone) or with the given status.
    void Add(const char *_Name, TRecordStatus _Status = ssNone)
    {
        // The record is posted straight on the TMemData, so it keeps exactly the given status and
        // TRecordTable does not touch it.
        m_Table.Append();
        m_Table.FieldByName(c_Name).SetAsString(S(_Name));
        m_Table.FieldByName(RecordFields::Status).SetAsInteger(_Status);
        m_Table.Post();
    }
    // Every record, deleted ones too, as "name:status".
    QStringList Rows()
    {
        QStringList rows;
        // The filter is lifted so that deleted records are listed too, and it is put back
        // afterwards so later steps see the usual view again.
        m_Table.SetFiltered(false);
        for (int row = 0; row < m_Table.RecordCount(); ++row)
            rows << m_Table.RowText(row, c_Name) + QLatin1Char(':')
                    + m_Table.RowText(row, RecordFields::Status);
        m_Table.FilterDeletedRecords();
        return rows;
    }

    TMemData m_Table;
    TRecordTable m_Records;
};

TEST_F(RecordTable, EachWayOfEditingLeavesTheStatusTheModuleNeeds)
{
    using TStep = std::function<bool(TRecordTable &)>;
    // Each step returns false when TRecordTable refuses the edit. Status numbers in the expected
    // rows are 0 for none, 1 for new, 2 for changed and 3 for deleted.
    const TStep append = [](TRecordTable &_Records) {
        _Records.Append();
        _Records.Memdata().FieldByName(c_Name).SetAsString(S("added"));
        return true;
    };
    const TStep clone = [](TRecordTable &_Records) {
        if (!_Records.Clone())
            return false;
        _Records.Memdata().FieldByName(c_Name).SetAsString(S("copy"));
        return true;
    };
    const TStep modify = [](TRecordTable &_Records) {
        if (!_Records.Modify())
            return false;
        _Records.Memdata().FieldByName(c_Name).SetAsString(S("changed"));
        return true;
    };
    const TStep post = [](TRecordTable &_Records) {
        // Post always asks for ssModified; the cases show that a new record still posts as 1 and
        // an unedited record stays at 0.
        _Records.Post(ssModified);
        return true;
    };
    const TStep cancel = [](TRecordTable &_Records) {
        _Records.Cancel();
        return true;
    };
    const TStep remove = [](TRecordTable &_Records) { return _Records.Delete(); };

    const struct
    {
        const char *What;
        TRecordStatus Current; // the status of the one record the table starts with
        QList<TStep> Steps;
        QStringList Expected; // every record afterwards, "name:status"
    } cases[] = {
        { "append, post: the new record stays new", ssNone, { append, post }, { S("a:0"), S("added:1") } },
        { "append, cancel: nothing added", ssNone, { append, cancel }, { S("a:0") } },
        { "clone of a stored record, post: new", ssNone, { clone, post }, { S("a:0"), S("copy:1") } },
        { "clone of a changed record, post: new", ssModified, { clone, post }, { S("a:2"), S("copy:1") } },
        { "clone, cancel: nothing added", ssNone, { clone, cancel }, { S("a:0") } },
        { "modify a stored record, post: changed", ssNone, { modify, post }, { S("changed:2") } },
        { "modify a new record, post: still new", ssNew, { modify, post }, { S("changed:1") } },
        { "modify, cancel: as it was", ssNone, { modify, cancel }, { S("a:0") } },
        { "delete a stored record: marked deleted", ssNone, { remove }, { S("a:3") } },
        { "delete while appending: only the new record goes", ssNone, { append, remove }, { S("a:0") } },
        { "modify, delete: the edit is kept and marked deleted", ssNone, { modify, remove },
            { S("changed:3") } },
        { "post with nothing edited changes nothing", ssNone, { post }, { S("a:0") } },
    };
    for (const auto &c : cases) {
        m_Table.EmptyTable();
        // Each case starts again from one record named a with the case's status.
        Add("a", c.Current);
        for (const TStep &step : c.Steps)
            ASSERT_TRUE(step(m_Records)) << c.What;
        EXPECT_EQ(Rows(), c.Expected) << c.What;
        // No edit may be left open after any sequence of steps.
        EXPECT_EQ(m_Table.State(), TMemData::dsBrowse) << c.What;
    }
}

TEST_F(RecordTable, ACopyHasItsOwnIdentifierAndIsNotFromTheModule)
{
    Add("a");
    // The source record is marked as coming from the module directly on the table, so that the
    // copy can be shown to clear the flag.
    m_Table.Edit();
    m_Table.FieldByName(RecordFields::FromModule).SetAsBoolean(true);
    m_Table.Post();
    const QString uid = m_Table.FieldByName(RecordFields::Uid).AsString();

    ASSERT_TRUE(m_Records.Clone());
    EXPECT_EQ(m_Table.FieldByName(c_Name).AsString(), S("a"));
    EXPECT_NE(m_Table.FieldByName(RecordFields::Uid).AsString(), uid);
    EXPECT_EQ(m_Table.FieldByName(RecordFields::Uid).AsString().size(), 10);
    EXPECT_FALSE(m_Table.FieldByName(RecordFields::FromModule).AsBoolean());
    m_Records.Post(ssModified);
    // The source keeps status 0, and the posted copy becomes a new record.
    EXPECT_EQ(Rows(), (QStringList { S("a:0"), S("a:1") }));
}

TEST_F(RecordTable, EditingAnEmptyTableIsRefusedAndTheNameIndexFollowsTheTable)
{
    // With no current record, all three edits are refused, and the table stays in browse state.
    EXPECT_FALSE(m_Records.Clone());
    EXPECT_FALSE(m_Records.Modify());
    EXPECT_FALSE(m_Records.Delete());
    EXPECT_EQ(m_Table.State(), TMemData::dsBrowse);

    // The index is built when an edit starts: a deleted record's name is free again.
    Add("a");
    Add("b");
    Add("gone", ssDeleted);
    ASSERT_TRUE(m_Records.Modify());
    const quint64 edited = m_Table.RecId();
    // b passes and a does not, while the deleted record's name is free again; so a name counts
    // only against live records other than the one being edited.
    EXPECT_TRUE(m_Records.Names().IsUnique(S("b"), edited));
    EXPECT_FALSE(m_Records.Names().IsUnique(S("a"), edited));
    EXPECT_TRUE(m_Records.Names().IsUnique(S("gone"), edited));
    m_Records.Cancel();

    // A refused deletion leaves the record as it is.
    EXPECT_FALSE(m_Records.Delete([] { return false; }));
    EXPECT_EQ(Rows(), (QStringList { S("a:0"), S("b:0"), S("gone:3") }));
}

TEST_F(RecordTable, MarkingAChangeKeepsANewOrDeletedStatus)
{
    const struct
    {
        TRecordStatus Before, After;
    } cases[] = {
        { ssNone, ssModified },
        { ssNew, ssNew },
        { ssModified, ssModified },
        { ssDeleted, ssDeleted },
    };
    for (const auto &c : cases) {
        m_Table.EmptyTable();
        // With the filter on, a record added with ssDeleted would be hidden and could not be
        // edited here.
        m_Table.SetFiltered(false);
        Add("a", c.Before);
        m_Table.Edit();
        // MarkChanged raises only ssNone to ssModified; new, changed and deleted records keep
        // their status.
        m_Records.MarkChanged();
        m_Table.Post();
        EXPECT_EQ(m_Table.FieldByName(RecordFields::Status).AsInteger(), int(c.After)) << int(c.Before);
        m_Table.FilterDeletedRecords();
    }
}

TEST_F(RecordTable, FillTakesTheReadableRowsAndLogsTheOthers)
{
    TLogCapture log;
    Add("kept", ssModified);
    TRecordTable::TFill fill;
    fill.Sender = S("Refresh (dmTest)");
    // Each row starts with a bracketed row number, then at least FieldCount bracketed fields;
    // pieces 1 and 2 are the key and the name, and extra fields are tolerated, as the second row
    // shows.
    fill.FieldCount = 2;
    fill.KeyNoun = S("record identifier");
    fill.Check = [](const QStringList &_Pieces, QString &) {
        // Check returns a refusal reason, or empty text to take the row; the reason is logged in
        // place of it.
        return _Pieces.at(2) == S("bad") ? S("bad name") : QString();
    };
    fill.Store = [this](const QStringList &_Pieces, const QString &_Key) {
        m_Table.FieldByName(RecordFields::Uid).SetAsString(_Key);
        m_Table.FieldByName(c_Name).SetAsString(_Pieces.at(2));
        // The record is appended with the handlers off and the status set after the values.
        m_Table.FieldByName(RecordFields::Status).SetAsInteger(ssNew);
    };
    int completed = 0;
    // Complete must run once per Fill, however many rows are taken.
    fill.Complete = [&completed] { ++completed; };

    const struct
    {
        const char *Line;
        const char *Why; // empty: taken
    } rows[] = {
        { "<0><A1><first>", "" },
        { "<1><A2><second><extra>", "" },
        { "<2>A3<third>", "broken brackets" },
        { "<3><A4><fourth", "broken brackets" },
        { "<4><A5>", "1 fields instead of 2" },
        { "<5><><nameless>", "no record identifier" },
        { "<6><A1><again>", "record identifier A1 repeated" },
        { "<7><A6><bad>", "bad name" },
        { "<8><A7><last>", "" },
    };
    QString result;
    QStringList expected { S("kept") };
    for (const auto &row : rows) {
        result += S(row.Line) + QLatin1Char('\r');
        if (!*row.Why)
            expected << QString::fromUtf8(row.Line).section(u'<', 3, 3).chopped(1);
    }
    // Two line ends in a row, and an incomplete line after the last one, are no rows.
    result += S("\r<9><A8><cut>");

    // Fill returns the number of rows it stored: first, second and last, so 3. Rows before the
    // first line end, the empty line and the unfinished last line do not count.
    EXPECT_EQ(m_Records.Fill(result, fill), 3);
    EXPECT_EQ(completed, 1);
    QStringList names;
    for (int row = 0; row < m_Table.RecordCount(); ++row)
        names << m_Table.RowText(row, c_Name);
    EXPECT_EQ(names, expected);
    // Stored rows read ssNone even though Store sets ssNew, while the record that was already
    // there keeps its ssModified.
    for (int row = 1; row < m_Table.RecordCount(); ++row)
        EXPECT_EQ(m_Table.RowValue(row, RecordFields::Status).toInt(), int(ssNone)) << row;
    EXPECT_EQ(m_Table.RowValue(0, RecordFields::Status).toInt(), int(ssModified));
    // After the fill, the cursor rests on the second record.
    EXPECT_EQ(m_Table.RecNo(), 1);

    for (const auto &row : rows) {
        if (!*row.Why)
            continue;
        const QString entry = S("Row skipped, ") + S(row.Why) + S(": ") + S(row.Line);
        EXPECT_EQ(log.Matching(entry).size(), 1) << row.Line;
    }
    // Each of the six refused rows is logged once with its reason and line, and the unfinished row
    // 9 is not logged at all.
    EXPECT_EQ(log.Matching(S("Row skipped")).size(), 6);
    EXPECT_TRUE(log.Matching(S("<9>")).isEmpty());
}

} // namespace
