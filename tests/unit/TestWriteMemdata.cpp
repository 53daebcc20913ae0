// The table write: which records become which module commands, field by field.
#include "DataModules/MemData.h"
#include "DataModules/RecordStatus.h"
#include "DataModules/WriteMemdata.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QChar Etx(0x03);

QString S(const char *_Text)
{
    QString text = QString::fromUtf8(_Text);
    // "|" stands for ETX in the expectations.
    return text.replace(u'|', Etx);
}

// A record table as the event tables have it: a key, fields written on add and modify, one
// written on add only, one never written, a Boolean and a calculated field.
class WriteMemdataTest : public ::testing::Test
{
protected:
    WriteMemdataTest()
    {
        m_Table.AddField(RecordFields::Status, ftInteger, 0, 0);
        m_Table.AddField(QStringLiteral("UID"), ftString, 10, 1);
        m_Table.AddField(QStringLiteral("NAME"), ftString, 20, 1);
        m_Table.AddField(QStringLiteral("CCODE"), ftString, 5, 2);
        m_Table.AddField(QStringLiteral("ON"), ftBoolean, 0, 1);
        m_Table.AddField(QStringLiteral("NOTE"), ftString, 20, 0);
        m_Table.AddCalculatedField(QStringLiteral("LEN"), ftInteger,
            [](const TMemRecord &_Record) { return _Record.Text(QStringLiteral("NAME")).size(); });
        m_Table.FilterDeletedRecords();
    }

    void Add(const char *_Uid, TRecordStatus _Status, const char *_Name = "n", bool _On = true)
    {
        m_Table.Append();
        m_Table.FieldByName(RecordFields::Status).SetAsInteger(_Status);
        m_Table.FieldByName(QStringLiteral("UID")).SetAsString(QString::fromUtf8(_Uid));
        m_Table.FieldByName(QStringLiteral("NAME")).SetAsString(QString::fromUtf8(_Name));
        m_Table.FieldByName(QStringLiteral("CCODE")).SetAsString(QStringLiteral("130"));
        m_Table.FieldByName(QStringLiteral("ON")).SetAsBoolean(_On);
        m_Table.FieldByName(QStringLiteral("NOTE")).SetAsString(QStringLiteral("local"));
        m_Table.Post();
    }

    // One record of each status.
    void AddOneOfEach()
    {
        Add("A0", ssNone);
        Add("A1", ssNew, "Front door");
        Add("A2", ssModified, "Window", false);
        Add("A3", ssDeleted);
        Add("A4", ssSkip);
    }

    TMemData m_Table { QStringLiteral("mdTest") };
};

TEST_F(WriteMemdataTest, EachStatusBecomesItsCommandWithTheTaggedFields)
{
    AddOneOfEach();
    const TMemdataTodo todo = BuildMemdataTodo(m_Table, QStringLiteral("UID"), wmAll, false);
    ASSERT_FALSE(todo.Refused());
    EXPECT_EQ(todo.Commands,
        QStringList({ S("ADD|<uid=A1><name=Front door><ccode=130><on=1>"),
            S("MOD|<uid=A2>|<uid=A2><name=Window><on=0>"), S("DEL|<uid=A3>") }));
}

TEST_F(WriteMemdataTest, WriteModesChooseTheRecords)
{
    AddOneOfEach();
    const struct
    {
        TWriteMode Mode;
        QStringList Words;
    } cases[] = {
        { wmAll, { "ADD", "MOD", "DEL" } },
        { wmNew, { "ADD" } },
        { wmModify, { "MOD" } },
        { wnNewAndMod, { "ADD", "MOD" } },
        { wmDelete, { "DEL" } },
    };
    for (const auto &c : cases) {
        QStringList words;
        for (const QString &command :
            BuildMemdataTodo(m_Table, QStringLiteral("UID"), c.Mode, false).Commands)
            words << command.section(Etx, 0, 0);
        EXPECT_EQ(words, c.Words) << "mode " << int(c.Mode);
    }
}

TEST_F(WriteMemdataTest, ImportSendsEveryLiveRecordAsNewAndForgetsDeletedOnes)
{
    AddOneOfEach();
    const TMemdataTodo todo = BuildMemdataTodo(m_Table, QStringLiteral("UID"), wmAll, true);
    QStringList keys;
    for (const QString &command : todo.Commands) {
        EXPECT_TRUE(command.startsWith(S("ADD|"))) << command.toStdString();
        keys << command.section(QStringLiteral("<uid="), 1).section(u'>', 0, 0);
    }
    EXPECT_EQ(keys, QStringList({ "A0", "A1", "A2" }));
    // The records themselves keep their status.
    m_Table.SetFiltered(false);
    EXPECT_EQ(m_Table.RowValue(2, RecordFields::Status).toInt(), int(ssModified));
}

TEST_F(WriteMemdataTest, BackupKeyNamesTheModuleFieldAndKeepsTheOldValue)
{
    // The key was renamed in the program; the module still knows the record by the old name.
    m_Table.AddField(QStringLiteral("UID.BACKUP"), ftString, 10, 0);
    Add("NEW1", ssModified);
    Add("NEW2", ssDeleted);
    m_Table.SetFiltered(false);
    for (int row = 0; row < 2; ++row) {
        m_Table.SetRecNo(row + 1);
        m_Table.Edit();
        m_Table.FieldByName(QStringLiteral("UID.BACKUP")).SetAsString(QStringLiteral("OLD%1").arg(row + 1));
        m_Table.Post();
    }
    const TMemdataTodo todo = BuildMemdataTodo(m_Table, QStringLiteral("UID.BACKUP"), wmAll, false);
    ASSERT_EQ(todo.Commands.size(), 2);
    EXPECT_EQ(todo.Commands[0], S("MOD|<uid=OLD1>|<uid=NEW1><name=n><on=1>"));
    EXPECT_EQ(todo.Commands[1], S("DEL|<uid=OLD2>"));
}

TEST_F(WriteMemdataTest, ValuesThatWouldBreakTheCommandListAreRefused)
{
    const char *const values[] = { "a\rb", "a\nb", "a\003b", "a<b", "a>b", "<x=1>" };
    for (const char *value : values) {
        m_Table.EmptyTable();
        Add("A1", ssNew);
        Add("A2", ssModified, value);
        const TMemdataTodo todo = BuildMemdataTodo(m_Table, QStringLiteral("UID"), wmAll, false);
        EXPECT_TRUE(todo.Refused()) << value;
        EXPECT_EQ(todo.RefusedField, QStringLiteral("NAME"));
        EXPECT_EQ(todo.RefusedKey, QStringLiteral("A2"));
        // Not even the good record goes out: the write is refused as a whole.
        EXPECT_TRUE(todo.Commands.isEmpty()) << value;
    }
    // A bad value in a field that is never written does no harm.
    m_Table.EmptyTable();
    Add("A1", ssNew);
    m_Table.Edit();
    m_Table.FieldByName(QStringLiteral("NOTE")).SetAsString(QStringLiteral("line\r\nbreak"));
    m_Table.Post();
    EXPECT_FALSE(BuildMemdataTodo(m_Table, QStringLiteral("UID"), wmAll, false).Refused());
    // Nor does one in a record that is not written.
    Add("A3<", ssNone);
    EXPECT_FALSE(BuildMemdataTodo(m_Table, QStringLiteral("UID"), wmAll, false).Refused());
}

TEST_F(WriteMemdataTest, FilterCursorAndPendingEditAreKept)
{
    AddOneOfEach();
    ASSERT_EQ(m_Table.RecordCount(), 3); // deleted and skipped records are hidden
    m_Table.SetRecNo(2);
    const quint64 current = m_Table.RecId();
    m_Table.Edit();
    m_Table.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Edited"));
    const TMemdataTodo todo = BuildMemdataTodo(m_Table, QStringLiteral("UID"), wmAll, false);
    EXPECT_TRUE(todo.Commands.first().contains(QStringLiteral("<name=Edited>")));
    EXPECT_TRUE(m_Table.Filtered());
    EXPECT_EQ(m_Table.RecordCount(), 3);
    EXPECT_EQ(m_Table.RecId(), current);
    EXPECT_EQ(m_Table.State(), TMemData::dsBrowse);
}

} // namespace
