// The three event tables on their own: filling from the module's select rows (the simulator's
// default content and rows the module should never send), the defaults and companions of
// new and changed records, the record status of every edit, and the clean-up operations.
#include "DataModules/DBHelper.h"
#include "DataModules/DataFiles.h"
#include "DataModules/EventListsDM.h"
#include "DataModules/InEventsDM.h"
#include "DataModules/MemData.h"
#include "DataModules/MemDataModel.h"
#include "DataModules/ServiceEventsDM.h"
#include "DataModules/UevCfgDM.h"
#include "EventTableRows.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "SimDefaultTables.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace KonfexTest;

namespace {

// The module's lower-case field names of a table record → the model's field names.
QString ModelField(const QString &_SimField)
{
    // The module sends field names in lower case and the model keeps them in upper case, so
    // "ccode" becomes "CCODE".
    return _SimField.toUpper();
}

// Every field the module sent equals the model's value (integers compared as numbers).
void ExpectRecordEquals(const TMemData &_Table, int _Row, const TSimRecord &_Record)
{
    // Each field of the sent record is looked up in the model under its upper-cased name and
    // compared as text.
    for (auto it = _Record.Fields.cbegin(); it != _Record.Fields.cend(); ++it) {
        // The "input" entry of a record is not compared with any model field.
        if (it.key() == QLatin1String("input"))
            continue;
        // The message names the table, row and field, so a failing case points at the exact cell.
        EXPECT_EQ(_Table.RowText(_Row, ModelField(it.key())), it.value())
            << _Table.Name().toStdString() << " row " << _Row << " field " << it.key().toStdString();
    }
}

// Each test gets new instances of the three event tables, the log capture and the row maker, so no
// state carries over between tests.
class EventTables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every table is localized and then initialised before a test body runs.
        for (TdmEventTable *table : Tables()) {
            table->Localize();
            table->Init();
        }
    }

    // Returns the three members through their common base type, so the set-up can treat them
    // alike.
    QList<TdmEventTable *> Tables() { return { &m_InEvents, &m_ServiceEvents, &m_UevCfg }; }

    // Reads the status column of a row as an integer, for comparison with ssNone, ssNew,
    // ssModified or ssDeleted.
    int StatusOf(const TMemData &_Table, int _Row) const
    {
        return _Table.RowValue(_Row, RecordFields::Status).toInt();
    }

    // Collects the log lines written during a test. Tests query it with Matching and clear it
    // between cases.
    TLogCapture m_Log;
    // Builds select result text in the module's format: Line gives one row, Result gives a whole
    // table.
    TSelectResultMaker m_Rows;
    TdmInEvents m_InEvents;
    TdmServiceEvents m_ServiceEvents;
    TdmUevCfg m_UevCfg;
};

// ---------------------------------------------------------------------------------------------
// Filling from a select result

TEST_F(EventTables, FillTakesEveryRowOfTheDefaultModule)
{
    // Each case pairs a model with the simulator's default records for that model's module table.
    struct
    {
        TdmEventTable *Model;
        QList<TSimRecord> Records;
    } const cases[] = {
        { &m_InEvents, TSimDefaultTables::InputEvents() },
        { &m_ServiceEvents, TSimDefaultTables::ServiceEvents() },
        { &m_UevCfg, TSimDefaultTables::SmsCommands() },
    };
    for (const auto &c : cases) {
        // The result is built under the model's own ModuleTable name, so it carries the table name
        // that Fill reads.
        const QString result = m_Rows.Result(c.Model->ModuleTable(), c.Records);
        // Fill returns the number of rows it loaded. Matching the record count shows that no row
        // was dropped.
        EXPECT_EQ(c.Model->Fill(result), c.Records.size());
        const TMemData &table = c.Model->Memdata();
        // This is an ASSERT, so the row loop below never indexes past the records.
        ASSERT_EQ(table.RecordCount(), c.Records.size());
        for (int row = 0; row < table.RecordCount(); ++row) {
            ExpectRecordEquals(table, row, c.Records.at(row));
            // A row that has just been read from the module is neither new nor modified.
            EXPECT_EQ(StatusOf(table, row), ssNone);
        }
    }
    // None of the three fills wrote a "skipped" entry to the log.
    EXPECT_TRUE(m_Log.Matching(QStringLiteral("skipped")).isEmpty());
}

TEST_F(EventTables, AGridCellTakesOnlyWhatTheFieldRulesAccept)
{
    // The grids edit the records through the table model, which asks the same rules as the
    // command line's write: a Contact ID code is three hexadecimal digits.
    const struct
    {
        TdmEventTable *Model;
        QList<TSimRecord> Records;
    } tables[] = {
        { &m_InEvents, TSimDefaultTables::InputEvents() },
        { &m_ServiceEvents, TSimDefaultTables::ServiceEvents() },
        { &m_UevCfg, TSimDefaultTables::SmsCommands() },
    };
    // Only three hexadecimal digits are accepted. "ZZZ" fails because it is not hex, "13" has two
    // digits and "1300" has four. "1A0" passes because its letter is a hex digit.
    const std::pair<const char *, bool> codes[]
        = { { "ZZZ", false }, { "13", false }, { "1300", false }, { "1A0", true }, { "602", true } };
    for (const auto &table : tables) {
        // Row 0 of each table must exist, because it is the row that gets edited.
        ASSERT_GT(table.Model->Fill(m_Rows.Result(table.Model->ModuleTable(), table.Records)), 0);
        TMemData &data = table.Model->Memdata();
        // The grid model works directly on the table's data. SetColumns places CCODE at column 1.
        TMemDataModel grid(data);
        grid.SetColumns({ QStringLiteral("NAME"), QStringLiteral("CCODE") });
        const int column = 1;
        for (const auto &[code, taken] : codes) {
            SCOPED_TRACE(data.Name().toStdString() + " " + code);
            // The value is read again for each code, because an accepted code changes it. After
            // "1A0" is taken, the rejected cases compare against "1A0".
            const QString before = data.RowText(0, QStringLiteral("CCODE"));
            // setData returns whether the field rule accepted the text.
            EXPECT_EQ(grid.setData(grid.index(0, column), QString::fromLatin1(code), Qt::EditRole), taken);
            // A rejected code leaves the cell as it was.
            EXPECT_EQ(data.RowText(0, QStringLiteral("CCODE")), taken ? QString::fromLatin1(code) : before);
        }
    }
}

TEST_F(EventTables, FillDerivesTheRelayKindsAndKeepsTheModuleCodes)
{
    m_InEvents.Fill(m_Rows.Result(QStringLiteral("INEV"), TSimDefaultTables::InputEvents()));
    const TMemData &table = m_InEvents.mdInEvents();
    // On each row, the display column holds the kind of the stored operation. For example, "mono,
    // 1500" shows "mono".
    for (int row = 0; row < table.RecordCount(); ++row) {
        EXPECT_EQ(table.RowText(row, QStringLiteral("RP1.DISPLAY")),
            TdmEventTable::RelayKind(table.RowText(row, QStringLiteral("RP1"))));
        EXPECT_EQ(table.RowText(row, QStringLiteral("RP2.DISPLAY")),
            TdmEventTable::RelayKind(table.RowText(row, QStringLiteral("RP2"))));
    }
    // The fire detector's alarm has the code 111: reading must not run the input rule (130).
    EXPECT_GE(table.FindRow({ QStringLiteral("CCODE") }, { QStringLiteral("111") }), 0);

    // Service events: an arming event read as a new event ("1") stays so; the type rule would
    // have made it a recovery.
    TSimRecord arming = TSimDefaultTables::ServiceEvents().at(3);
    // The service event type rule would give an arming event CTYPE "3" and CCODE "409" (see
    // TheServiceEventTypeRule). Fill must keep the module's "1" and "401" instead.
    arming.Fields[QStringLiteral("ctype")] = QStringLiteral("1");
    arming.Fields[QStringLiteral("ccode")] = QStringLiteral("401");
    m_ServiceEvents.Fill(m_Rows.Result(QStringLiteral("SRVEV"), { arming }));
    EXPECT_EQ(m_ServiceEvents.mdServiceEvents().RowText(0, QStringLiteral("CTYPE")), QStringLiteral("1"));
    EXPECT_EQ(m_ServiceEvents.mdServiceEvents().RowText(0, QStringLiteral("CCODE")), QStringLiteral("401"));
}

TEST_F(EventTables, BadRowsAreSkippedWithALogEntryAndTheRestLoads)
{
    const QList<TSimRecord> records = TSimDefaultTables::InputEvents();
    // The two good rows come before and after each bad line, so the test can see that the rows on
    // both sides of it load.
    const QString good1 = m_Rows.Line(QStringLiteral("INEV"), records.at(0));
    const QString good2 = m_Rows.Line(QStringLiteral("INEV"), records.at(1));
    // Copies record 2 and overrides one field. This gives a line that is well formed but has a
    // single bad value.
    auto with = [&](const char *_Field, const QString &_Value) {
        TSimRecord record = records.at(2);
        record.Fields[QString::fromLatin1(_Field)] = _Value;
        return m_Rows.Line(QStringLiteral("INEV"), record);
    };
    // The first four cases break the structure of the line: cut before the last '<', stray text
    // between groups, the final character removed, and no brackets. The rest are bad values. The
    // last case repeats good1's uid.
    const struct
    {
        const char *What;
        QString Line;
    } bad[] = {
        { "missing fields", good2.left(good2.lastIndexOf(QLatin1Char('<'))) },
        { "text between groups", QString(good2).replace(QStringLiteral("><"), QStringLiteral(">x<")) },
        { "group never closed", good2.chopped(1) },
        { "no brackets at all", QStringLiteral("1,2,3") },
        { "switch not a number", with("s3", QStringLiteral("yes")) },
        { "input not a number", with("inid", QStringLiteral("IN3")) },
        { "unknown event type", with("ctype", QStringLiteral("7")) },
        { "no record identifier", with("uid", QString()) },
        { "repeated record identifier", good1 },
    };
    for (const auto &b : bad) {
        // Cleared for each case, so the single expected "Row skipped" entry belongs to that case.
        m_Log.Clear();
        // Every line ends with CR, so all three are complete rows. A last line without CR is not a
        // row at all (see the next test).
        const QString result
            = good1 + QLatin1Char('\r') + b.Line + QLatin1Char('\r') + good2 + QLatin1Char('\r');
        // Only the two good rows load. Each Fill replaces the previous one, so the count does not
        // accumulate over the loop.
        EXPECT_EQ(m_InEvents.Fill(result), 2) << b.What;
        EXPECT_EQ(m_Log.Matching(QStringLiteral("Row skipped")).size(), 1) << b.What;
        // Row 1 holds good2, so the rejected line neither shifted nor spoiled the row that follows
        // it.
        EXPECT_EQ(m_InEvents.mdInEvents().RowText(1, QStringLiteral("UID")),
            records.at(1).Field(QStringLiteral("uid")))
            << b.What;
    }

    // A service event of a type the program does not know.
    TSimRecord unknown = TSimDefaultTables::ServiceEvents().at(0);
    // The event type is replaced by one the program does not know.
    unknown.Fields[QStringLiteral("etype")] = QStringLiteral("XYZ");
    m_Log.Clear();
    // No row loads, and the log entry names the rejected type.
    EXPECT_EQ(m_ServiceEvents.Fill(m_Rows.Result(QStringLiteral("SRVEV"), { unknown })), 0);
    EXPECT_EQ(m_Log.Matching(QStringLiteral("unknown service event type XYZ")).size(), 1);
}

TEST_F(EventTables, TheIncompleteLastLineAndEmptyLinesAreNotRows)
{
    const QList<TSimRecord> records = TSimDefaultTables::SmsCommands();
    // Builds the first two rows and then doubles every CR, which leaves an empty line after each
    // row.
    QString result = m_Rows.Result(QStringLiteral("UEVCFG"), records.mid(0, 2));
    result.replace(QStringLiteral("\r"), QStringLiteral("\r\r"));
    // The third row is appended without its closing CR, like a transfer that was cut off.
    result += m_Rows.Line(QStringLiteral("UEVCFG"), records.at(2)); // no CR: cut off
    // Only the two complete rows count. Neither the empty lines nor the unfinished one is logged
    // as skipped.
    EXPECT_EQ(m_UevCfg.Fill(result), 2);
    EXPECT_TRUE(m_Log.Matching(QStringLiteral("skipped")).isEmpty());
}

TEST_F(EventTables, ASecondFillReplacesTheFirst)
{
    // The same result text is filled twice.
    const QString result = m_Rows.Result(QStringLiteral("SRVEV"), TSimDefaultTables::ServiceEvents());
    m_ServiceEvents.Fill(result);
    // Unsaved edits of the first read are gone too: the module's rows are what counts.
    m_ServiceEvents.AppendServiceEvents();
    m_ServiceEvents.mdServiceEvents().FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("x"));
    m_ServiceEvents.PostServiceEvent(ssNew);
    m_ServiceEvents.mdServiceEvents().First();
    m_ServiceEvents.DeleteServiceEvent();

    // The second fill discards the appended record and restores the deleted one.
    m_ServiceEvents.Fill(result);
    TMemData &table = m_ServiceEvents.mdServiceEvents();
    // The count equals the defaults both with the filter on and with it off, so no new or deleted
    // record is left over.
    EXPECT_EQ(table.RecordCount(), TSimDefaultTables::ServiceEvents().size());
    table.SetFiltered(false);
    EXPECT_EQ(table.RecordCount(), TSimDefaultTables::ServiceEvents().size());
}

// ---------------------------------------------------------------------------------------------
// New records and the change rules

TEST_F(EventTables, NewRecordsStartWithTheirTablesDefaults)
{
    // A new record's UID is ten upper-case hexadecimal digits.
    const QRegularExpression uid(QStringLiteral("^[0-9A-F]{10}$"));

    // Appending opens a record filled with the table's defaults. The values are read from a
    // snapshot of the current record, and the edit is cancelled afterwards.
    m_InEvents.AppendInEvents();
    const TMemRecord in = m_InEvents.mdInEvents().CurrentRecord();
    EXPECT_EQ(in.Value(QStringLiteral("INID")).toInt(), 1);
    EXPECT_EQ(in.Text(QStringLiteral("CTYPE")), QStringLiteral("1"));
    EXPECT_EQ(in.Text(QStringLiteral("CCODE")), QStringLiteral("130"));
    EXPECT_EQ(in.Text(QStringLiteral("CPART")), QStringLiteral("01"));
    EXPECT_EQ(in.Text(QStringLiteral("CZONE")), QStringLiteral("001"));
    EXPECT_EQ(in.Text(QStringLiteral("SNAME")), QStringLiteral("DEFAULT"));
    EXPECT_EQ(in.Value(QStringLiteral("VI")).toInt(), 1);
    EXPECT_EQ(in.Value(QStringLiteral("S1")).toInt(), 0);
    EXPECT_TRUE(uid.match(in.Text(QStringLiteral("UID"))).hasMatch());
    m_InEvents.CancelInEvent();

    m_ServiceEvents.AppendServiceEvents();
    const TMemRecord service = m_ServiceEvents.mdServiceEvents().CurrentRecord();
    EXPECT_EQ(service.Text(QStringLiteral("ETYPE")), QStringLiteral("NW"));
    EXPECT_EQ(service.Text(QStringLiteral("CCODE")), QStringLiteral("363"));
    EXPECT_EQ(service.Text(QStringLiteral("CPART")), QStringLiteral("00"));
    EXPECT_EQ(service.Text(QStringLiteral("CZONE")), QStringLiteral("000"));
    EXPECT_EQ(service.Text(QStringLiteral("CTYPE")), QStringLiteral("1"));
    EXPECT_EQ(service.Text(QStringLiteral("SNAME")), QStringLiteral("DEFAULT"));
    EXPECT_TRUE(uid.match(service.Text(QStringLiteral("UID"))).hasMatch());
    m_ServiceEvents.CancelServiceEvent();

    m_UevCfg.AppendUevCfg();
    const TMemRecord command = m_UevCfg.mdUevCfg().CurrentRecord();
    EXPECT_EQ(command.Text(QStringLiteral("CCODE")), QStringLiteral("000"));
    EXPECT_EQ(command.Text(QStringLiteral("CPART")), QStringLiteral("00"));
    EXPECT_EQ(command.Text(QStringLiteral("CZONE")), QStringLiteral("000"));
    // An SMS command starts with no action text.
    EXPECT_EQ(command.Text(QStringLiteral("ECM")), QString());
    EXPECT_EQ(command.Value(QStringLiteral("VI")).toInt(), 1);
    EXPECT_TRUE(uid.match(command.Text(QStringLiteral("UID"))).hasMatch());
    m_UevCfg.CancelUevCfg();
}

TEST_F(EventTables, ChangingTheInputSetsItsZone)
{
    m_InEvents.AppendInEvents();
    TMemData &table = m_InEvents.mdInEvents();
    // A code set before the input changes is overwritten. Changing the input resets the code to
    // 130 and the partition to 01, and the zone follows the input number: input 3 gives "003".
    table.FieldByName(QStringLiteral("CCODE")).SetAsString(QStringLiteral("111"));
    table.FieldByName(QStringLiteral("INID")).SetAsInteger(3);
    EXPECT_EQ(table.FieldByName(QStringLiteral("CCODE")).AsString(), QStringLiteral("130"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("CPART")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("CZONE")).AsString(), QStringLiteral("003"));
}

TEST_F(EventTables, TheServiceEventTypeRule)
{
    // Each case gives a service event type, the event type set before it, and the values the type
    // rule must produce.
    const struct
    {
        const char *Type;
        const char *StartType; // the event type before the change
        const char *Type2, *Code, *Partition, *Zone;
        bool KeepsCallers;
    } cases[] = {
        { "ARM", "1", "3", "409", "01", "000", false },
        { "RARM", "1", "3", "407", "01", "000", false },
        { "GSM", "3", "3", "351", "00", "000", false },
        { "PWR", "1", "1", "302", "00", "000", false },
        { "MRS2", "3", "3", "668", "00", "002", false },
        { "DA", "3", "1", "409", "01", "000", false },
        { "MTC", "3", "1", "660", "00", "000", true },
        { "MNLA2", "3", "1", "665", "00", "002", false },
        { "OCL", "3", "1", "669", "00", "000", false },
    };
    TMemData &table = m_ServiceEvents.mdServiceEvents();
    for (const auto &c : cases) {
        m_ServiceEvents.AppendServiceEvents();
        // The event type, callers (EVQ) and action (ECM) are set before ETYPE, so the test sees
        // exactly what the type change overwrites.
        table.FieldByName(QStringLiteral("CTYPE")).SetAsString(QString::fromLatin1(c.StartType));
        table.FieldByName(QStringLiteral("EVQ")).SetAsString(QStringLiteral("0,3,"));
        table.FieldByName(QStringLiteral("ECM")).SetAsString(QStringLiteral("ad"));
        table.FieldByName(QStringLiteral("ETYPE")).SetAsString(QString::fromLatin1(c.Type));
        const TMemRecord record = table.CurrentRecord();
        // For example, ARM starting from "1" gives CTYPE "3", code 409 and partition 01. PWR stays
        // "1", while DA turns "3" into "1".
        EXPECT_EQ(record.Text(QStringLiteral("CTYPE")), QLatin1String(c.Type2)) << c.Type;
        EXPECT_EQ(record.Text(QStringLiteral("CCODE")), QLatin1String(c.Code)) << c.Type;
        EXPECT_EQ(record.Text(QStringLiteral("CPART")), QLatin1String(c.Partition)) << c.Type;
        EXPECT_EQ(record.Text(QStringLiteral("CZONE")), QLatin1String(c.Zone)) << c.Type;
        // Only MTC keeps its callers and action. Every other type clears both fields.
        EXPECT_EQ(record.Text(QStringLiteral("EVQ")), c.KeepsCallers ? QStringLiteral("0,3,") : QString())
            << c.Type;
        EXPECT_EQ(record.Text(QStringLiteral("ECM")), c.KeepsCallers ? QStringLiteral("ad") : QString())
            << c.Type;
        // The record is cancelled, so each case starts from a fresh append.
        m_ServiceEvents.CancelServiceEvent();
    }
}

TEST_F(EventTables, RelayOperationsAndTheirKinds)
{
    // The kind is the operation's first word, matched case-sensitively. A duration or a pulse list
    // after the comma does not matter, and unknown words, an empty text or "On" give an empty
    // kind.
    const std::pair<const char *, const char *> kinds[] = {
        { "on", "on" },
        { "off", "off" },
        { "mono, 1500", "mono" },
        { "mono, 90000", "mono" },
        { "switch", "switch" },
        { "pulse, 10 100 1 5, 200 200 3 1000", "pulse" },
        { "", "" },
        { "blink", "" },
        { "On", "" },
    };
    for (const auto &[operation, kind] : kinds)
        EXPECT_EQ(TdmEventTable::RelayKind(QString::fromLatin1(operation)), QLatin1String(kind)) << operation;

    // Setting a kind on the display field writes that kind's default operation. For example, mono
    // gives "mono, 1500", pulse gives "pulse, 10 100 1 5", and an empty kind gives an empty
    // operation.
    const std::pair<const char *, const char *> operations[] = {
        { "mono", "mono, 1500" },
        { "on", "on" },
        { "off", "off" },
        { "switch", "switch" },
        { "pulse", "pulse, 10 100 1 5" },
        { "", "" },
    };
    // All assignments go to one appended record, which is never posted.
    m_UevCfg.AppendUevCfg();
    TMemData &table = m_UevCfg.mdUevCfg();
    for (const auto &[kind, operation] : operations) {
        for (const QString &relay : { QStringLiteral("RP1"), QStringLiteral("RP2") }) {
            table.FieldByName(relay + QStringLiteral(".DISPLAY")).SetAsString(QString::fromLatin1(kind));
            EXPECT_EQ(table.FieldByName(relay).AsString(), QLatin1String(operation)) << kind;
        }
    }
    // And back: a stored operation with another duration shows its kind.
    table.FieldByName(QStringLiteral("RP2")).SetAsString(QStringLiteral("mono, 3000"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("RP2.DISPLAY")).AsString(), QStringLiteral("mono"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("RP2")).AsString(), QStringLiteral("mono, 3000"));
}

// ---------------------------------------------------------------------------------------------
// Record status

TEST_F(EventTables, EditsMoveTheRecordStatus)
{
    m_InEvents.Fill(m_Rows.Result(QStringLiteral("INEV"), TSimDefaultTables::InputEvents()));
    TMemData &table = m_InEvents.mdInEvents();
    // This count is taken with the filter on, before any edits.
    const int count = table.RecordCount();

    // A read record edited and confirmed becomes modified.
    table.First();
    // ModifyInEvent succeeds only when there is a current record to edit (compare the empty table
    // in ACloneCopiesEverythingButItsIdentity).
    ASSERT_TRUE(m_InEvents.ModifyInEvent());
    table.FieldByName(QStringLiteral("MSG")).SetAsString(QStringLiteral("changed"));
    // Posting a record that was read from the module with ssModified marks that record as
    // modified.
    m_InEvents.PostInEvent(ssModified);
    EXPECT_EQ(StatusOf(table, 0), ssModified);

    // Appended: new, and it stays new when edited again.
    m_InEvents.AppendInEvents();
    table.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Új"));
    m_InEvents.PostInEvent(ssNew);
    // The record id is kept, so the appended record can be found again after the cursor moves.
    const quint64 added = table.RecId();
    EXPECT_EQ(table.FieldByName(RecordFields::Status).AsInteger(), ssNew);
    ASSERT_TRUE(m_InEvents.ModifyInEvent());
    // Posting a new record as modified leaves its status at ssNew.
    m_InEvents.PostInEvent(ssModified);
    EXPECT_EQ(table.FieldByName(RecordFields::Status).AsInteger(), ssNew);

    // A cancelled edit changes nothing.
    table.SetRecNo(2);
    m_InEvents.ModifyInEvent();
    table.FieldByName(QStringLiteral("MSG")).SetAsString(QStringLiteral("dropped"));
    m_InEvents.CancelInEvent();
    EXPECT_EQ(StatusOf(table, 1), ssNone);
    EXPECT_NE(table.RowText(1, QStringLiteral("MSG")), QStringLiteral("dropped"));

    // Deleted: hidden, whatever the status was.
    ASSERT_TRUE(table.GotoRecId(added));
    m_InEvents.DeleteInEvent();
    table.First();
    m_InEvents.DeleteInEvent();
    // With the filter on, the count is the original count, plus 1 appended, minus 2 deleted: count
    // - 1.
    EXPECT_EQ(table.RecordCount(), count - 1);
    // With the filter off, the two deleted records reappear, each with status ssDeleted.
    table.SetFiltered(false);
    int deleted = 0;
    for (int row = 0; row < table.RecordCount(); ++row)
        deleted += StatusOf(table, row) == ssDeleted;
    EXPECT_EQ(deleted, 2);
    table.SetFiltered(true);

    // After a successful write: unchanged, the deleted ones gone.
    TDBHelper::ResetOperationStatus(table);
    table.SetFiltered(false);
    EXPECT_EQ(table.RecordCount(), count - 1);
    for (int row = 0; row < table.RecordCount(); ++row)
        EXPECT_EQ(StatusOf(table, row), ssNone);
}

TEST_F(EventTables, ACloneCopiesEverythingButItsIdentity)
{
    m_ServiceEvents.Fill(m_Rows.Result(QStringLiteral("SRVEV"), TSimDefaultTables::ServiceEvents()));
    TMemData &table = m_ServiceEvents.mdServiceEvents();
    // The incoming call: its callers and action must survive the copy, as must its codes.
    ASSERT_TRUE(table.Locate(QStringLiteral("ETYPE"), QStringLiteral("MTC")));
    table.Edit();
    // The code is set to 661, which differs from MTC's 660 from the type rule, so the copy must
    // carry the stored value rather than recompute it.
    table.FieldByName(QStringLiteral("CCODE")).SetAsString(QStringLiteral("661"));
    table.Post();
    const TMemRecord source = table.CurrentRecord();
    // Takes a text snapshot of every field of the source record before cloning.
    QMap<QString, QString> before;
    for (const QString &field : table.FieldNames())
        before.insert(field, source.Text(field));

    // The clone leaves the table in insert state, with the copy as the current record.
    ASSERT_TRUE(m_ServiceEvents.CloneServiceEvent());
    EXPECT_EQ(table.State(), TMemData::dsInsert);
    const TMemRecord copy = table.CurrentRecord();
    for (const QString &field : table.FieldNames()) {
        // UID and status are skipped here and checked separately below.
        if (field == QLatin1String("UID") || field == RecordFields::Status)
            continue;
        EXPECT_EQ(copy.Text(field), before.value(field)) << field.toStdString();
    }
    // The copy gets a new UID and status ssNew.
    EXPECT_NE(copy.Text(QStringLiteral("UID")), before.value(QStringLiteral("UID")));
    EXPECT_EQ(copy.Value(RecordFields::Status).toInt(), ssNew);
    m_ServiceEvents.CancelServiceEvent();

    // On an empty table, there is no current record, so both clone and modify return false.
    table.EmptyTable();
    EXPECT_FALSE(m_ServiceEvents.CloneServiceEvent());
    EXPECT_FALSE(m_ServiceEvents.ModifyServiceEvent());
}

TEST_F(EventTables, ClearFieldRemovesADestinationFromEveryEvent)
{
    m_InEvents.Fill(m_Rows.Result(QStringLiteral("INEV"), TSimDefaultTables::InputEvents()));
    TMemData &table = m_InEvents.mdInEvents();
    // One new event with S2 as well: it stays new.
    m_InEvents.AppendInEvents();
    // Input 5 with S2 set gives one new record that uses the destination.
    table.FieldByName(QStringLiteral("INID")).SetAsInteger(5);
    table.FieldByName(QStringLiteral("S2")).SetAsInteger(1);
    m_InEvents.PostInEvent(ssNew);
    // Record 3 becomes current. ClearField must leave the cursor there.
    table.SetRecNo(3);
    const quint64 current = table.RecId();

    // Records each row's S2 value before the clear.
    QList<int> had;
    for (int row = 0; row < table.RecordCount(); ++row)
        had << table.RowValue(row, QStringLiteral("S2")).toInt();
    // At least three rows must have S2 set, so the new record and at least two read records are
    // both covered.
    ASSERT_GE(had.count(1), 3);

    m_InEvents.ClearField(QStringLiteral("S2"));
    for (int row = 0; row < table.RecordCount(); ++row) {
        EXPECT_EQ(table.RowValue(row, QStringLiteral("S2")).toInt(), 0);
        // The appended record is the last row.
        const bool isNew = row == table.RecordCount() - 1;
        // Read rows that had S2 set become modified, read rows without it stay unchanged, and the
        // new row stays new.
        const int expected = isNew ? ssNew : (had.at(row) ? ssModified : ssNone);
        EXPECT_EQ(StatusOf(table, row), expected) << row;
    }
    EXPECT_EQ(table.RecId(), current);
}

TEST_F(EventTables, InputEventsOfAnInputAndTemplatesInUse)
{
    m_InEvents.Fill(m_Rows.Result(QStringLiteral("INEV"), TSimDefaultTables::InputEvents()));
    // Among the defaults, input 5 has events and input 7 has none.
    EXPECT_TRUE(m_InEvents.HasInEvent(5));
    EXPECT_FALSE(m_InEvents.HasInEvent(7));
    EXPECT_TRUE(m_InEvents.IsUsedShema(QStringLiteral("RIASZTAS")));
    // Template names are compared case-sensitively.
    EXPECT_FALSE(m_InEvents.IsUsedShema(QStringLiteral("riasztas")));

    // DeleteInEvents removes the events of input 1 and leaves input 2's events alone.
    m_InEvents.DeleteInEvents(1);
    EXPECT_FALSE(m_InEvents.HasInEvent(1));
    EXPECT_TRUE(m_InEvents.HasInEvent(2));

    // Only deleted records still name the template: it is no longer in use.
    TMemData &table = m_InEvents.mdInEvents();
    // Each DeleteInEvent hides the located record, so the next Locate finds the following one. The
    // loop ends when no visible record names the template.
    while (table.Locate(QStringLiteral("SNAME"), QStringLiteral("RIASZTAS")))
        m_InEvents.DeleteInEvent();
    EXPECT_FALSE(m_InEvents.IsUsedShema(QStringLiteral("RIASZTAS")));
}

TEST_F(EventTables, TheInputListFollowsTheInputTable)
{
    // An input table whose IDs are out of order, with one empty ID and one that does not start
    // with "IN".
    TMemData inputs(QStringLiteral("mdInputs"));
    inputs.AddField(QStringLiteral("ID"), ftString, 10);
    for (const char *id : { "IN2", "IN1", "", "X3", "IN10" }) {
        inputs.Append();
        inputs.FieldByName(QStringLiteral("ID")).SetAsString(QString::fromLatin1(id));
        inputs.Post();
    }
    // InitIns keeps only the three IDs that start with "IN". It stores each as the number after
    // the prefix and sorts by that number, so IN10 comes after IN2. CAPTION keeps the full ID.
    m_InEvents.InitIns(&inputs);
    const TMemData &ins = m_InEvents.mdIns();
    ASSERT_EQ(ins.RecordCount(), 3);
    EXPECT_EQ(ins.RowText(0, QStringLiteral("ID")), QStringLiteral("1"));
    EXPECT_EQ(ins.RowText(0, QStringLiteral("CAPTION")), QStringLiteral("IN1"));
    EXPECT_EQ(ins.RowText(2, QStringLiteral("ID")), QStringLiteral("10"));
}

TEST_F(EventTables, AConfigurationFileBringsBackWhatWasSaved)
{
    // Codes and relay texts that the change rules would recompute must come back as saved.
    m_ServiceEvents.Fill(m_Rows.Result(QStringLiteral("SRVEV"), TSimDefaultTables::ServiceEvents()));
    TMemData &table = m_ServiceEvents.mdServiceEvents();
    ASSERT_TRUE(table.Locate(QStringLiteral("ETYPE"), QStringLiteral("ARM")));
    table.Edit();
    // Stores the values the ARM rule would replace ("3" and 409), plus a relay operation with a
    // duration other than mono's default.
    table.FieldByName(QStringLiteral("CTYPE")).SetAsString(QStringLiteral("1"));
    table.FieldByName(QStringLiteral("CCODE")).SetAsString(QStringLiteral("401"));
    table.FieldByName(QStringLiteral("RP1")).SetAsString(QStringLiteral("mono, 3000"));
    table.Post();
    // Builds one string per row from the raw value of every field, hidden fields included.
    auto content = [&] {
        QStringList rows;
        for (int row = 0; row < table.RecordCount(); ++row) {
            QStringList values;
            for (int field = 0; field < table.FieldCount(); ++field)
                values << table.RowValue(row, field).toString();
            rows << values.join(u'|');
        }
        return rows;
    };
    const QStringList saved = content();
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("SRVEV.txt"));
    TDBHelper::SaveMemdataToFile(table, file);

    // Init clears the table before loading, so a match can only come from the file.
    m_ServiceEvents.Init();
    m_ServiceEvents.LoadFromFile(file);
    EXPECT_EQ(content(), saved);
}

TEST_F(EventTables, TheRelayKindsAndTheCodeFinderList)
{
    TdmEventLists lists;
    lists.Localize();
    QStringList kinds;
    // Each kind is listed as ID=CAPTION. The first entry has an empty ID.
    for (int row = 0; row < lists.mdRpTypes().RecordCount(); ++row)
        kinds << lists.mdRpTypes().RowText(row, QStringLiteral("ID")) + QLatin1Char('=')
                + lists.mdRpTypes().RowText(row, QStringLiteral("CAPTION"));
    EXPECT_EQ(kinds,
        QStringList({ "=(Nincs)", "mono=Monostabil", "on=Bistabil be", "off=Bistabil ki",
            "switch=Állapotváltás", "pulse=Impulzus sorozat" }));

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("CidCodeNames.bla"));
    {
        // A code file is built with the CID code field layout and written to the temporary folder,
        // and the lists then load it.
        TMemData codes(QStringLiteral("codes"));
        TDataFiles::DefineCidCodeFields(codes);
        const char *const rows[][4] = { { "1100", "100", "Medical", "1" },
            { "3100", "100", "Medical restore", "3" }, { "1130", "130", "Burglary", "1" } };
        for (const auto &row : rows) {
            codes.Append();
            for (int i = 0; i < 4; ++i)
                codes.Field(i).SetAsString(QString::fromLatin1(row[i]));
            codes.Post();
        }
        TDBHelper::SaveMemdataToFile(codes, file);
    }
    // LoadCidList returns true when the file loads.
    ASSERT_TRUE(lists.LoadCidList(file));
    TMemData &cids = lists.mdCidList();
    EXPECT_EQ(cids.RecordCount(), 3);
    // The captions are the language's.
    EXPECT_EQ(cids.Lookup(QStringLiteral("ID"), QStringLiteral("1100"), QStringLiteral("CAPTION")).toString(),
        QStringLiteral("Orvosi riasztás"));

    const struct
    {
        const char *EventType;
        int Count;
    } filters[] = { { "1", 2 }, { "3", 1 }, { "", 3 }, { "x", 3 } };
    // The fourth column of each row is its event type. Filter "1" leaves two rows and "3" leaves
    // one, while an empty or unknown event type leaves all three.
    for (const auto &f : filters) {
        lists.SetCidListFilter(TdmEventLists::FilterForEventType(QString::fromLatin1(f.EventType)));
        EXPECT_EQ(cids.RecordCount(), f.Count) << f.EventType;
    }
}

} // namespace
