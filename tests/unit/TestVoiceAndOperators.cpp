// The voice slots (reading, completing to fifteen, captions from file names, the outcome of a
// voice deletion) and the network operator list (the module's list, the stored choice, what
// a refresh outside the read chain may change).
#include "EventModelsFixture.h"

using namespace KonfexTest;

namespace {

class VoiceCaptions : public EventModelsFixture
{
protected:
    // Both accessors read through Models() on each call, so they always reach the fixture's
    // current voice-caption model and its table.
    TdmVoiceCaptions &Model() const { return Models().dmVoiceCaptions(); }
    TMemData &Slots() const { return Models().dmVoiceCaptions().mdVoiceCaptions(); }
};

// Fill returns how many rows it read from the result, not the table's final size; the completion
// then adds the missing slots up to SlotCount.
TEST_F(VoiceCaptions, AModuleWithTwelveSlotsGetsThreeNewOnes)
{
    const QList<TSimRecord> records = TSimDefaultTables::VoiceSlots().mid(0, 12);
    // Only the twelve read rows are counted here, even though the table ends with fifteen.
    EXPECT_EQ(Model().Fill(m_Rows.Result(QStringLiteral("VFLIST"), records)), 12);
    ASSERT_EQ(Slots().RecordCount(), TdmVoiceCaptions::SlotCount);
    for (int row = 0; row < 12; ++row) {
        EXPECT_EQ(Slots().RowText(row, QStringLiteral("CAPTION")),
            records.at(row).Field(QStringLiteral("caption")));
        // A row as read from the module has ssNone, so it adds nothing to the unwritten changes.
        EXPECT_EQ(StatusOf(Slots(), row), ssNone);
    }
    for (int row = 12; row < 15; ++row) {
        EXPECT_EQ(Slots().RowText(row, QStringLiteral("NAME")), QString::number(row + 1));
        EXPECT_EQ(Slots().RowText(row, QStringLiteral("CAPTION")), QStringLiteral("Audio %1").arg(row + 1));
        // A completed slot is ssNew, so the next write sends it although nobody edited it.
        EXPECT_EQ(StatusOf(Slots(), row), ssNew);
    }
    // INDEX is the slot number with two digits, zero-padded: slot 1 is "01", slot 15 is "15".
    EXPECT_EQ(Slots().RowText(0, QStringLiteral("INDEX")), QStringLiteral("01"));
    EXPECT_EQ(Slots().RowText(14, QStringLiteral("INDEX")), QStringLiteral("15"));

    // A second read replaces the first.
    Model().Fill(m_Rows.Result(QStringLiteral("VFLIST"), TSimDefaultTables::VoiceSlots()));
    // Still SlotCount and not twelve plus fifteen, which shows the rows are cleared before each
    // read.
    EXPECT_EQ(Slots().RecordCount(), TdmVoiceCaptions::SlotCount);
}

// Six rows separated by carriage returns go in; three are kept and three are skipped.
TEST_F(VoiceCaptions, BadRowsAreSkippedAndGapsAreFilledWithFreeNumbers)
{
    const QString result
        = QStringLiteral("<0><1><Riasztás><1>\r<1><x><Rossz><0>\r<2><1><Másik><1>\r<3><5><Öt><1>\r"
                         "<4><><Névtelen><0>\r<5><7><Hiányos>\r");
    EXPECT_EQ(Model().Fill(result), 3);
    // Each skipped row writes its own log line, so three skips give three matches.
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Row skipped")).size(), 3);
    QStringList names;
    // Names are collected in table order: the kept rows first, then the completion's free numbers
    // in ascending order.
    for (int row = 0; row < Slots().RecordCount(); ++row)
        names << Slots().RowText(row, QStringLiteral("NAME"));
    // The unnumbered row took the record number (3); the completion takes the free numbers.
    EXPECT_EQ(names,
        QStringList({ "1", "5", "3", "2", "4", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15" }));
}

// The caption is the file's base name with the directory (either slash) and only the last
// extension removed, with refused characters and control characters dropped, cut to 20 characters;
// a clash with another slot gets " 2", and an empty result falls back to "Audio" plus the slot
// number.
TEST_F(VoiceCaptions, ACaptionFromAFileName)
{
    Model().Fill(m_Rows.Result(QStringLiteral("VFLIST"), TSimDefaultTables::VoiceSlots()));
    const struct
    {
        const char *File;
        const char *Slot;
        const char *Caption;
    } cases[] = {
        { "/home/u/hangok/Bejárati ajtó.mp3", "6", "Bejárati ajtó" },
        { "C:\\Hangok\\Kapu.nyitas.wav", "6", "Kapu.nyitas" }, { "/x/<alarm>=\"1\"?.wav", "6", "alarm1" },
        { "/x/a\tb\nc.wav", "6", "abc" },
        { "/x/Egy nagyon hosszú hangfájl neve.wav", "6", "Egy nagyon hosszú ha" },
        { "/x/Pánik.wav", "6", "Pánik 2" }, // slot 3 is "Pánik"
        { "/x/Pánik.wav", "3", "Pánik" }, // its own caption is no clash
        { "/x/<>.wav", "9", "Audio 9" }, { "/x/Audio 7.wav", "9", "Audio 7 2" }, // slot 7 is "Audio 7"
    };
    for (const auto &c : cases) {
        // The slot is passed as its NAME text, which is how the clash check excludes the slot's
        // own caption.
        EXPECT_EQ(Model().CaptionFromFileName(QString::fromUtf8(c.File), QString::fromLatin1(c.Slot)),
            QString::fromUtf8(c.Caption))
            << c.File;
    }
    // Cut to the caption's size, the number still fits.
    Slots().Locate(QStringLiteral("NAME"), QStringLiteral("10"));
    Slots().Edit();
    // This is exactly the 20-character cut of the file name used next, so that name clashes with
    // slot 10.
    Slots().FieldByName(QStringLiteral("CAPTION")).SetAsString(QStringLiteral("Egy nagyon hosszú ha"));
    Slots().Post();
    EXPECT_EQ(Model().CaptionFromFileName(
                  QStringLiteral("/x/Egy nagyon hosszú hangfájl.wav"), QStringLiteral("11")),
        QStringLiteral("Egy nagyon hosszú 2"));
}

TEST_F(VoiceCaptions, EditingACaptionAndItsChecks)
{
    Model().Fill(m_Rows.Result(QStringLiteral("VFLIST"), TSimDefaultTables::VoiceSlots()));
    // SetRecNo counts from 1, so record 2 is row 1 in StatusOf and RowText.
    Slots().SetRecNo(2);
    // ModifyVoiceCaption puts the current record into edit, so the following field writes go to
    // slot 2 unposted.
    ASSERT_TRUE(Model().ModifyVoiceCaption());
    EXPECT_TRUE(Model().ValidateVoiceCaption().Ok()); // unchanged
    Slots().FieldByName(QStringLiteral("CAPTION")).SetAsString(QStringLiteral("Riasztás"));
    // Another slot already holds this caption, so uniqueness fails; the record's own unchanged
    // caption passed above.
    EXPECT_EQ(Model().ValidateVoiceCaption().Constant, QStringLiteral("NameIsNotUnique"));
    Slots().FieldByName(QStringLiteral("CAPTION")).SetAsString(QString());
    EXPECT_EQ(Model().ValidateVoiceCaption().Constant, QStringLiteral("NameIsRequired"));
    Slots().FieldByName(QStringLiteral("CAPTION")).SetAsString(QStringLiteral("Ajtó"));
    EXPECT_TRUE(Model().ValidateVoiceCaption().Ok());
    // Posting stamps the given status on the record, which is what makes the change count for a
    // write.
    Model().PostVoiceCaptions(ssModified);
    EXPECT_EQ(StatusOf(Slots(), 1), ssModified);
}

TEST_F(VoiceCaptions, AFailedDeletionLeavesTheSlotAndSaysSo)
{
    Model().Fill(m_Rows.Result(QStringLiteral("VFLIST"), TSimDefaultTables::VoiceSlots()));
    Slots().SetRecNo(2); // "Tűzjelzés", uploaded
    // No request engine: the erase fails at once.
    Model().DeleteVoice();
    // With the erase failed, caption, ST and status are all left as read.
    EXPECT_EQ(Slots().RowText(1, QStringLiteral("CAPTION")), QStringLiteral("Tűzjelzés"));
    EXPECT_EQ(Slots().RowText(1, QStringLiteral("ST")), QStringLiteral("1"));
    EXPECT_EQ(StatusOf(Slots(), 1), ssNone);
    EXPECT_EQ(m_Messages, QStringList { QStringLiteral("4:A hang törlése sikertelen!") });

    // The module's confirmation renames the slot; the next write sends it.
    m_Messages.clear();
    // DeleteVoiceSucces resets the current slot: its caption becomes "Audio" plus its number, ST
    // becomes 0 and it is marked ssModified.
    Model().DeleteVoiceSucces();
    EXPECT_EQ(Slots().RowText(1, QStringLiteral("CAPTION")), QStringLiteral("Audio 2"));
    EXPECT_EQ(Slots().RowText(1, QStringLiteral("ST")), QStringLiteral("0"));
    EXPECT_EQ(StatusOf(Slots(), 1), ssModified);
    EXPECT_EQ(m_Messages, QStringList { QStringLiteral("4:A hangtörlés sikeres.") });
}

TEST_F(VoiceCaptions, AnUploadNamesItsSlot)
{
    Model().Fill(m_Rows.Result(QStringLiteral("VFLIST"), TSimDefaultTables::VoiceSlots()));
    Slots().SetRecNo(1);
    Model().VoiceUpload(7, QStringLiteral("/home/u/Garázs kapu.mp3")); // no engine: nothing happens yet
    // The success handler finds slot 7, the one named in VoiceUpload, rather than the current
    // record, and the cursor is put back afterwards.
    Model().VoiceUploadSucces();
    EXPECT_EQ(Slots().RecNo(), 1);
    ASSERT_TRUE(Slots().Locate(QStringLiteral("NAME"), QStringLiteral("7")));
    // The caption comes from the file name without directory or extension, as CaptionFromFileName
    // builds it.
    EXPECT_EQ(Slots().FieldByName(QStringLiteral("CAPTION")).AsString(), QStringLiteral("Garázs kapu"));
    EXPECT_EQ(Slots().FieldByName(QStringLiteral("ST")).AsString(), QStringLiteral("1"));
    EXPECT_EQ(Slots().FieldByName(RecordFields::Status).AsInteger(), ssModified);
}

class GsmOperators : public EventModelsFixture
{
protected:
    TdmGsmOperators &Model() const { return Models().dmGsmOperators(); }
    TMemData &Operators() const { return Models().dmGsmOperators().mdGsmOperators(); }

    // Each row is rendered as ID|CAPTION| followed by a tag for each network flag set, so one
    // string comparison checks a whole row.
    QStringList Rows() const
    {
        QStringList rows;
        for (int row = 0; row < Operators().RecordCount(); ++row) {
            rows << QStringLiteral("%1|%2|%3%4%5")
                        .arg(Operators().RowText(row, QStringLiteral("ID")),
                            Operators().RowText(row, QStringLiteral("CAPTION")),
                            Operators().RowValue(row, QStringLiteral("GPRS")).toBool() ? QStringLiteral("2G")
                                                                                       : QString(),
                            Operators().RowValue(row, QStringLiteral("3G")).toBool() ? QStringLiteral("3G")
                                                                                     : QString(),
                            Operators().RowValue(row, QStringLiteral("LTE")).toBool() ? QStringLiteral("4G")
                                                                                      : QString());
        }
        return rows;
    }
};

TEST_F(GsmOperators, TheModulesListAndItsStoredChoice)
{
    // A fresh model lists only the automatic choice, with an empty ID and no flags.
    EXPECT_EQ(Rows(), QStringList { QStringLiteral("|Automatikus|") });

    // The stored operator is set and then snapshotted, so it counts as the module's own value.
    SetProperties({ { "MDM1:CFG.OPS", QStringLiteral("21670") } });
    Main().TakeSnapshot();
    // Entries are "id,flags" separated by ";"; here 7 gives all three networks and 1 gives only
    // 2G.
    Model().InitGsmOperators(QStringLiteral("21601,7;21630,1"));
    // The stored choice that is missing from the module's list is appended, with no flags; each
    // caption is the ID itself.
    EXPECT_EQ(
        Rows(), QStringList({ "|Automatikus|", "21601|21601|2G3G4G", "21630|21630|2G", "21670|21670|" }));

    // The stored choice is found: not listed twice. Entries that cannot be read are skipped.
    m_Log.Clear();
    // The first 21670 wins with 4G; the repeated 21670, "x", the letter flag and the missing ID
    // make four logged skips, and the empty pieces from ";;" are passed over without a log line.
    Model().InitGsmOperators(QStringLiteral("21670,4;x;21601,a;,3;21670,2;;"));
    EXPECT_EQ(Rows(), QStringList({ "|Automatikus|", "21670|21670|4G" }));
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Operator entry skipped")).size(), 4);
}

TEST_F(GsmOperators, ARefreshAfterAScanChangesOnlyTheList)
{
    // The setup leaves an edited event, the import flag and an unsaved property, all of which the
    // refresh must keep.
    FillDefaultEvents();
    TMemData &events = Models().dmInEvents().mdInEvents();
    events.First();
    Models().dmInEvents().ModifyInEvent();
    Models().dmInEvents().PostInEvent(ssModified);
    Setting("IMPORT").SetAsBoolean(true);
    SetProperties({ { "IPC1:CFG.NAME", QStringLiteral("unsaved") } });

    // The text is the module's response to an operator read, with the list after "OPL=".
    Model().ReadGsmOperatorsSuccess(QStringLiteral("GSMState:OPL=21601,7;"));
    // Two rows: the automatic choice plus 21601.
    EXPECT_EQ(Rows().size(), 2);
    EXPECT_EQ(StatusOf(events, 0), ssModified);
    EXPECT_TRUE(Setting("IMPORT").AsBoolean());
    EXPECT_EQ(Setting("READ_WRITE_OPERATION_STATUS").AsInteger(), 0);
    // The property still differs from the snapshot: it will be written.
    EXPECT_TRUE(Main().PropertiesToWrite().contains(QStringLiteral("IPC1:CFG.NAME=unsaved")));
}

TEST_F(GsmOperators, ARefusedScanIsNotLeftRunning)
{
    // Without a request engine the scan is refused, and both search flags must end up cleared
    // rather than left set.
    Model().ScanGsmOperators(); // no request engine
    EXPECT_FALSE(Setting("ON_GSM_OP_SEARCH").AsBoolean());
    EXPECT_FALSE(Setting("ON_GSM_OP_SEARCH_READY").AsBoolean());
}

} // namespace
