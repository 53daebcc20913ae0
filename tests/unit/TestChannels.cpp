// The channel, mobile device and camera lists, the captions of the destination columns, and
// the clean-up that removes a deleted destination from every event.
#include "EventModelsFixture.h"

using namespace KonfexTest;

namespace {

// Fixture for the channel model: gives the test bodies the model and a helper that finds the event
// rows where a destination field is set.
class Channels : public EventModelsFixture
{
protected:
    // The channel model comes from the fixture's shared models, so every change made through
    // SetProperties shows up here.
    TdmChannels &Model() const { return Models().dmChannels(); }

    // The rows of the events with the field set.
    QList<int> Using(const TMemData &_Table, const QString &_Field) const
    {
        // A row counts only when the field converts to a non-zero integer, so an empty or text
        // value is treated as unset; the row numbers are collected in table order.
        QList<int> rows;
        for (int row = 0; row < _Table.RecordCount(); ++row) {
            if (_Table.RowValue(row, _Field).toInt() != 0)
                rows << row;
        }
        // Because the rows come back in order, comparing two results checks both which rows are
        // set and their sequence.
        return rows;
    }
};

// The channel list starts with a placeholder row; named entries show their name, one with only an
// address or number shows that, and an entry with neither keeps a short default caption such as
// "M3" or "C1".
TEST_F(Channels, ListsNameTheirDestinations)
{
    SetProperties({ { "IPC1:CFG.NAME", QStringLiteral("Központ") },
        { "IPC1:CFG.IP", QStringLiteral("10.0.0.1") }, { "IPC2:CFG.IP", QStringLiteral("10.0.0.2") },
        { "GSMC2:CFG.PHNR", QStringLiteral("+36309998877") },
        { "APPID2:CFG.NAME", QStringLiteral("Telefon") },
        { "CAM1:CFG.URL.DISPLAY", QStringLiteral("rtsp://a") },
        { "CAM1:CFG.NAME", QStringLiteral("Bejárat") },
        { "CAM3:CFG.URL.DISPLAY", QStringLiteral("rtsp://c") } });
    // The second set leaves out IPC1's address, so row 1 must get its caption from the name alone
    // once the lists are rebuilt.
    Main().Init(false); // fresh lists, then the values again
    SetProperties({ { "IPC1:CFG.NAME", QStringLiteral("Központ") },
        { "IPC2:CFG.IP", QStringLiteral("10.0.0.2") }, { "GSMC2:CFG.PHNR", QStringLiteral("+36309998877") },
        { "APPID2:CFG.NAME", QStringLiteral("Telefon") },
        { "CAM1:CFG.URL.DISPLAY", QStringLiteral("rtsp://a") },
        { "CAM1:CFG.NAME", QStringLiteral("Bejárat") },
        { "CAM3:CFG.URL.DISPLAY", QStringLiteral("rtsp://c") } });

    const TMemData &channels = Model().mdChannels();
    const QStringList expected { QStringLiteral("(Nincs)"), QStringLiteral("Központ"),
        QStringLiteral("10.0.0.2"), QStringLiteral("M3"), QStringLiteral("M4"), QStringLiteral("C1"),
        QStringLiteral("+36309998877") };
    // ASSERT rather than EXPECT, so the loop below never reads past the end of the expected list.
    ASSERT_EQ(channels.RecordCount(), expected.size());
    for (int row = 0; row < channels.RecordCount(); ++row)
        EXPECT_EQ(channels.RowText(row, QStringLiteral("FRIENDLY_NAME")), expected.at(row));
    // Row 6 is the GSMC2 entry: its FRIENDLY_NAME is the phone number, while NAME keeps "c2".
    EXPECT_EQ(channels.RowText(6, QStringLiteral("NAME")), QStringLiteral("c2"));

    const TMemData &types = Model().mdChannelTypes();
    // Channel types are looked up by their ID given as text, with "1" and "0" each mapping to its
    // own caption.
    EXPECT_EQ(types.Lookup(QStringLiteral("ID"), QStringLiteral("1"), QStringLiteral("CAPTION")).toString(),
        QStringLiteral("Kötelező"));
    EXPECT_EQ(types.Lookup(QStringLiteral("ID"), QStringLiteral("0"), QStringLiteral("CAPTION")).toString(),
        QStringLiteral("Tartalék"));

    const TMemData &appids = Model().mdAppids();
    // An application entry without a name is captioned "P" plus its number (row 0 is P1); APPID2
    // shows its name.
    EXPECT_EQ(appids.RowText(0, QStringLiteral("CAPTION")), QStringLiteral("P1"));
    EXPECT_EQ(appids.RowText(1, QStringLiteral("CAPTION")), QStringLiteral("Telefon"));

    // Only cameras with an address are listed; one without a name by its number.
    const TMemData &cameras = Model().mdIpCam();
    // Three rows: an empty-INDEX placeholder, then CAM1 and CAM3; CAM2 has no display URL and is
    // left out.
    ASSERT_EQ(cameras.RecordCount(), 3);
    EXPECT_EQ(cameras.RowText(0, QStringLiteral("INDEX")), QString());
    EXPECT_EQ(cameras.RowText(1, QStringLiteral("CAPTION")), QStringLiteral("Bejárat"));
    EXPECT_EQ(cameras.RowText(2, QStringLiteral("INDEX")), QStringLiteral("3"));
    EXPECT_EQ(cameras.RowText(2, QStringLiteral("CAPTION")), QStringLiteral("Kamera 3."));
}

// SMS (S) and voice (T) columns of the same contact share its name or number with a suffix, e-mail
// (E) columns show the address, and application (P) columns show the name or, if there is none,
// the field name.
TEST_F(Channels, DestinationColumnsAreCaptionedByNameOrNumber)
{
    SetProperties({ { "SMSC1:CFG.NAME", QStringLiteral("Kovács") },
        { "SMSC1:CFG.PHNR", QStringLiteral("+361") }, { "SMSC2:CFG.PHNR", QStringLiteral("+362") },
        { "EMAIL1:CFG.ADDR", QStringLiteral("a@b.hu") }, { "APPID3:CFG.NAME", QStringLiteral("Tablet") } });
    // A table built here with its own fields is handed to AddCaptionedTable, so columns of tables
    // outside the models get captioned as well.
    TMemData live(QStringLiteral("mdEvents"));
    for (const char *field : { "S1", "M1", "C2" })
        live.AddField(QString::fromLatin1(field), ftString, 5);
    Model().AddCaptionedTable(&live);

    // Every event table gets the same captions, not only the one the setting belongs to.
    for (TdmEventTable *table : Models().EventTables()) {
        const TMemData &events = table->Memdata();
        EXPECT_EQ(events.FieldByName(QStringLiteral("S1")).DisplayLabel(), QStringLiteral("Kovács (SMS)"));
        EXPECT_EQ(events.FieldByName(QStringLiteral("T1")).DisplayLabel(), QStringLiteral("Kovács (Hang)"));
        EXPECT_EQ(events.FieldByName(QStringLiteral("S2")).DisplayLabel(), QStringLiteral("+362 (SMS)"));
        EXPECT_EQ(events.FieldByName(QStringLiteral("E1")).DisplayLabel(), QStringLiteral("a@b.hu"));
        EXPECT_EQ(events.FieldByName(QStringLiteral("P3")).DisplayLabel(), QStringLiteral("Tablet"));
        EXPECT_EQ(events.FieldByName(QStringLiteral("P4")).DisplayLabel(), QStringLiteral("P4"));
    }
    EXPECT_EQ(live.FieldByName(QStringLiteral("S1")).DisplayLabel(), QStringLiteral("Kovács (SMS)"));
    // M1 has no setting in this test, so it keeps its bare field name, while C2 gets the voice
    // suffix even without a number.
    EXPECT_EQ(live.FieldByName(QStringLiteral("M1")).DisplayLabel(), QStringLiteral("M1"));
    EXPECT_EQ(live.FieldByName(QStringLiteral("C2")).DisplayLabel(), QStringLiteral("C2 (Hang)"));

    // A new name shows at once.
    SetProperties({ { "SMSC2:CFG.NAME", QStringLiteral("Nagy") } });
    // The label is checked on the command table after the tables already exist, so a renamed
    // destination relabels columns in place.
    EXPECT_EQ(Models().dmUevCfg().mdUevCfg().FieldByName(QStringLiteral("T2")).DisplayLabel(),
        QStringLiteral("Nagy (Hang)"));
}

// Clearing a number removes its S and T flags from every event: only the rows that had the flag
// become modified, and the service events are not touched.
TEST_F(Channels, AnEmptiedNumberLeavesEveryEvent)
{
    FillDefaultEvents();
    TMemData &inEvents = Models().dmInEvents().mdInEvents();
    TMemData &serviceEvents = Models().dmServiceEvents().mdServiceEvents();
    // These row lists are taken before any change and serve as the baseline for the checks below.
    const auto s2Before = Using(inEvents, QStringLiteral("S2"));
    const auto t1Before = Using(inEvents, QStringLiteral("T1"));
    ASSERT_FALSE(s2Before.isEmpty());
    ASSERT_FALSE(t1Before.isEmpty());

    // The number is set first, so the next call changes it from a value to empty.
    SetProperties({ { "SMSC2:CFG.PHNR", QStringLiteral("+362") } });
    SetProperties({ { "SMSC2:CFG.PHNR", QString() } });
    EXPECT_TRUE(Using(inEvents, QStringLiteral("S2")).isEmpty());
    EXPECT_TRUE(Using(inEvents, QStringLiteral("T2")).isEmpty());
    for (int row = 0; row < inEvents.RecordCount(); ++row)
        EXPECT_EQ(StatusOf(inEvents, row), s2Before.contains(row) ? ssModified : ssNone) << row;
    // Events without it stay unchanged; other destinations stay.
    EXPECT_EQ(Using(inEvents, QStringLiteral("T1")), t1Before);
    // No service event is marked changed by the clean-up.
    for (int row = 0; row < serviceEvents.RecordCount(); ++row)
        EXPECT_EQ(StatusOf(serviceEvents, row), ssNone);

    // An e-mail address and a mobile device, in every table (the SMS commands included).
    TMemData &commands = Models().dmUevCfg().mdUevCfg();
    // The first command row gets E1 and P1 set through Edit/Post, so the command table also has
    // flags for the clean-up to remove.
    commands.First();
    commands.Edit();
    commands.FieldByName(QStringLiteral("E1")).SetAsInteger(1);
    commands.FieldByName(QStringLiteral("P1")).SetAsInteger(1);
    commands.Post();
    SetProperties({ { "EMAIL1:CFG.ADDR", QStringLiteral("x@y.hu") } });
    SetProperties({ { "EMAIL1:CFG.ADDR", QString() } });
    // Deleting application 1 clears P1 in every table and empties both of its APPID1 properties.
    Model().DeleteAppid(1);
    for (TdmEventTable *table : Models().EventTables()) {
        EXPECT_TRUE(Using(table->Memdata(), QStringLiteral("E1")).isEmpty())
            << table->ModuleTable().toStdString();
        EXPECT_TRUE(Using(table->Memdata(), QStringLiteral("P1")).isEmpty())
            << table->ModuleTable().toStdString();
    }
    EXPECT_EQ(Property("APPID1:CFG.APPID").AsString(), QString());
    EXPECT_EQ(Property("APPID1:CFG.NAME").AsString(), QString());
}

// While importing or while the init phase is on, emptying a destination leaves the event flags as
// they were.
TEST_F(Channels, NothingIsCleanedWhileTheModelIsInitialisedOrLoaded)
{
    FillDefaultEvents();
    TMemData &inEvents = Models().dmInEvents().mdInEvents();
    const auto e1Before = Using(inEvents, QStringLiteral("E1"));
    ASSERT_FALSE(e1Before.isEmpty());

    // Each flag change is wrapped in its own phase; both flags are checked only after both phases
    // have ended.
    Main().SetImporting(true);
    SetProperties({ { "EMAIL1:CFG.ADDR", QStringLiteral("x@y.hu") } });
    SetProperties({ { "EMAIL1:CFG.ADDR", QString() } });
    Main().SetImporting(false);
    Main().SetInitPhase(true);
    SetProperties({ { "SMSC1:CFG.PHNR", QString() } });
    Main().SetInitPhase(false);
    EXPECT_EQ(Using(inEvents, QStringLiteral("E1")), e1Before);
    EXPECT_FALSE(Using(inEvents, QStringLiteral("S1")).isEmpty());
}

} // namespace
