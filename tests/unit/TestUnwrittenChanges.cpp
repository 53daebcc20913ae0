// What a write would send that the module lacks: changed properties and the records whose
// STATUS asks for a change, hidden ones (deleted) included, after an import everything kept.
#include "EventModelsFixture.h"

#include "DataModules/RecordStatus.h"

namespace {

using namespace KonfexTest;

class UnwrittenChanges : public EventModelsFixture
{
protected:
    // Gives the first record of _Table the status _Status, as an edit in a grid would.
    static void SetFirstStatus(TMemData &_Table, int _Status)
    {
        _Table.First();
        _Table.Edit();
        _Table.FieldByName(RecordFields::Status).SetAsInteger(_Status);
        _Table.Post();
    }
};

TEST_F(UnwrittenChanges, PropertiesCountWhileTheyDifferFromWhatTheModuleHolds)
{
    // A new model: the voice voiceSlots the program completes itself are nobody's edit.
    EXPECT_EQ(Models().UnwrittenChanges(), 0);
    const QString before = Property("GPRS:APN1.APN").AsString();
    SetProperties({ { "GPRS:APN1.APN", QStringLiteral("internet.pelda.hu") },
        { "SMSC4:CFG.NAME", QStringLiteral("Éjjeliőr") } });
    EXPECT_EQ(Models().UnwrittenChanges(), 2);
    // Typed back to what the module holds: no change any more.
    SetProperties({ { "GPRS:APN1.APN", before } });
    EXPECT_EQ(Models().UnwrittenChanges(), 1);
    // A value the write would refuse is still a change the user made.
    SetProperties({ { "GPRS:APN1.APN", QStringLiteral("line\nbreak") } });
    EXPECT_EQ(Models().UnwrittenChanges(), 2);
}

TEST_F(UnwrittenChanges, RecordsCountByTheirStatusHiddenOnesToo)
{
    FillDefaultEvents();
    ASSERT_EQ(Models().UnwrittenChanges(), 0);
    struct TCase
    {
        int Status;
        int Counted;
        // After an import the module's tables are emptied and every record kept is sent.
        int CountedAfterImport;
    };
    const TCase cases[] = {
        { ssNone, 0, 1 },
        { ssNew, 1, 1 },
        { ssModified, 1, 1 },
        { ssDeleted, 1, 0 }, // hidden by the table's filter, yet its deletion is to be sent
        { ssSkip, 0, 0 },
    };
    TMemData &events = Models().dmInEvents().mdInEvents();
    const int records = events.RecordCount();
    ASSERT_GT(records, 1);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Status);
        FillDefaultEvents();
        Setting("IMPORT").SetAsBoolean(false);
        SetFirstStatus(events, c.Status);
        EXPECT_EQ(Models().UnwrittenChanges(), c.Counted);
        EXPECT_EQ(events.RecordCount(), c.Status >= ssDeleted ? records - 1 : records);
        // The count leaves the grid's view alone.
        EXPECT_TRUE(events.Filtered());

        Setting("IMPORT").SetAsBoolean(true);
        const int properties = int(Main().PropertiesToWrite().size());
        int others = 0;
        for (const TMemData *table : Models().WrittenTables()) {
            if (table != &events && table->FindField(RecordFields::Status))
                others += int(table->AllValues(RecordFields::Status).size());
        }
        EXPECT_EQ(Models().UnwrittenChanges(), properties + others + (records - 1) + c.CountedAfterImport);
    }
}

TEST_F(UnwrittenChanges, AVoiceSlotCountsOnceSomeoneChangedIt)
{
    TMemData &voiceSlots = Models().dmVoiceCaptions().mdVoiceCaptions();
    ASSERT_EQ(voiceSlots.RecordCount(), TdmVoiceCaptions::SlotCount);
    ASSERT_EQ(Models().UnwrittenChanges(), 0);
    voiceSlots.First();
    voiceSlots.Next();
    voiceSlots.Edit();
    voiceSlots.FieldByName(QStringLiteral("CAPTION")).SetAsString(QStringLiteral("Bejárati ajtó"));
    voiceSlots.Post();
    EXPECT_EQ(Models().UnwrittenChanges(), 1);
}

} // namespace
