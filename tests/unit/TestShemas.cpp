// The notification templates: reading them from the module, the slot text and its two parts,
// the captions, the default template, and the rules the window and the dialog enforce.
#include "DataModules/WriteMemdata.h"
#include "EventModelsFixture.h"

using namespace KonfexTest;

namespace {

class Shemas : public EventModelsFixture
{
protected:
    // Shortcuts to the template model and its table held by the shared models of the fixture.
    TdmShemas &Model() const { return Models().dmShemas(); }
    TMemData &Table() const { return Models().dmShemas().mdShemas(); }
    QString Text(int _Row, const QString &_Field) const { return Table().RowText(_Row, _Field); }

    void FillDefault()
    {
        // Feeds the built-in template rows through m_Rows as a module reply tagged "EVSCH", so the
        // model is filled by the same path as a real read.
        Model().Fill(m_Rows.Result(QStringLiteral("EVSCH"), TSimDefaultTables::Templates()));
    }

    // Appends a template with the given slot texts and confirms it.
    void AddShema(const QString &_Name, const QStringList &_Slots = {})
    {
        Model().AppendShema();
        Table().FieldByName(QStringLiteral("NAME")).SetAsString(_Name);
        for (int n = 1; n <= _Slots.size(); ++n)
            Table().FieldByName(TdmShemas::SlotField(n)).SetAsString(_Slots.at(n - 1));
        ASSERT_TRUE(Model().ValidateShema({}).Ok()) << _Name.toStdString();
        // Posted with status ssNew, so the write step later treats it as an addition.
        Model().PostShema(ssNew);
    }
};

TEST_F(Shemas, WithoutAModuleTheTableHoldsTheDefaultTemplate)
{
    ASSERT_EQ(Table().RecordCount(), 1);
    EXPECT_EQ(Text(0, QStringLiteral("NAME")), QStringLiteral("DEFAULT"));
    // Each slot holds a channel and a required flag separated by a comma. The channel field is its
    // first two characters, for example "m1" from "m1,1".
    const char *const expected[] = { "m1,1", "m2,0", "m3,0", "m4,0", "c1,0", "c2,0" };
    for (int n = 1; n <= TdmShemas::SlotCount; ++n) {
        EXPECT_EQ(Text(0, TdmShemas::SlotField(n)), QLatin1String(expected[n - 1]));
        EXPECT_EQ(Text(0, TdmShemas::ChannelField(n)), QLatin1String(expected[n - 1]).left(2));
    }

    // An identified module's model starts empty: its templates come from the module.
    Setting("UID_NEW").SetAsString(QStringLiteral("3A7F0C91B2"));
    // With an identifier set, Init starts the model empty instead of adding the default template,
    // because the templates are to be read from the module.
    Main().Init(false);
    EXPECT_EQ(Table().RecordCount(), 0);
}

TEST_F(Shemas, ReadingReplacesTheTableAndSplitsTheSlots)
{
    FillDefault();
    FillDefault();
    // Filling twice gives three rows, not six, because each Fill replaces the table.
    ASSERT_EQ(Table().RecordCount(), 3);
    EXPECT_EQ(Text(1, QStringLiteral("NAME")), QStringLiteral("RIASZTAS"));
    EXPECT_EQ(Text(1, QStringLiteral("PR2_CHANNEL")), QStringLiteral("m2"));
    EXPECT_EQ(Text(1, QStringLiteral("PR2_REQUIRED")), QStringLiteral("1"));
    EXPECT_EQ(Text(1, QStringLiteral("PR4")), QString());
    EXPECT_EQ(Text(1, QStringLiteral("PR4_CHANNEL")), QString());
    // Rows read from the module start unchanged (ssNone), so they produce no write unless edited.
    for (int row = 0; row < Table().RecordCount(); ++row)
        EXPECT_EQ(StatusOf(Table(), row), ssNone);

    // Rows without a name, repeated or cut short are skipped with a log entry.
    const QString good = m_Rows.Line(QStringLiteral("EVSCH"), TSimDefaultTables::Templates().at(2));
    // Rows are separated by "\r". The first has an empty name, the good row appears twice so the
    // second copy is a repeat, and the last has only three fields. Fill returns 1 for the single
    // row kept and logs a skip for each of the other three.
    const QString result = QStringLiteral("<0><><m1,1><><><><><>\r") + good + QStringLiteral("\r") + good
        + QStringLiteral("\r<5><X><m1,1>\r");
    m_Log.Clear();
    EXPECT_EQ(Model().Fill(result), 1);
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Row skipped")).size(), 3);
}

TEST_F(Shemas, TheSlotTextAndItsPartsFollowEachOther)
{
    Model().AppendShema();
    TMemData &table = Table();
    auto set = [&](const char *_Field, const char *_Value) {
        table.FieldByName(QString::fromLatin1(_Field)).SetAsString(QString::fromLatin1(_Value));
    };
    auto get = [&](const char *_Field) { return table.FieldByName(QString::fromLatin1(_Field)).AsString(); };

    set("PR1", "m3,0");
    EXPECT_EQ(get("PR1_CHANNEL"), QStringLiteral("m3"));
    EXPECT_EQ(get("PR1_REQUIRED"), QStringLiteral("0"));
    set("PR1", "m3");
    EXPECT_EQ(get("PR1_CHANNEL"), QString());
    EXPECT_EQ(get("PR1_REQUIRED"), QString());

    // A channel for an empty slot makes it required; removing the channel empties the slot.
    set("PR2_CHANNEL", "c1");
    EXPECT_EQ(get("PR2_REQUIRED"), QStringLiteral("1"));
    EXPECT_EQ(get("PR2"), QStringLiteral("c1,1"));
    set("PR2_REQUIRED", "0");
    EXPECT_EQ(get("PR2"), QStringLiteral("c1,0"));
    set("PR2_CHANNEL", "");
    EXPECT_EQ(get("PR2_REQUIRED"), QString());
    EXPECT_EQ(get("PR2"), QString());
    // A flag without a channel goes.
    set("PR6_REQUIRED", "1");
    EXPECT_EQ(get("PR6_REQUIRED"), QString());
    EXPECT_EQ(get("PR6"), QString());
    // Cancelling drops the appended row, so it leaves nothing behind in the table.
    Model().CancelShema();
}

TEST_F(Shemas, SlotCaptionsNameTheChannel)
{
    // The properties give a name for IPC2, an IP for IPC3 and a phone number for GSMC1. A slot
    // "m<n>" is captioned from IPC<n>, and "c<n>" from GSMC<n>.
    SetProperties({ { "IPC2:CFG.NAME", QStringLiteral("Felügyelet") },
        { "IPC3:CFG.IP", QStringLiteral("10.0.0.3") }, { "GSMC1:CFG.PHNR", QStringLiteral("+3612345678") } });
    AddShema(QStringLiteral("T"),
        { QStringLiteral("m2,1"), QStringLiteral("m3,0"), QStringLiteral("m4,0"), QStringLiteral("c1,1"),
            QString(), QString() });
    ASSERT_TRUE(Table().Locate(QStringLiteral("NAME"), QStringLiteral("T")));
    const TMemRecord record = Table().CurrentRecord();
    EXPECT_EQ(record.Text(QStringLiteral("PR1_CAPTION")), QStringLiteral("Felügyelet (Kötelező)"));
    EXPECT_EQ(record.Text(QStringLiteral("PR2_CAPTION")), QStringLiteral("10.0.0.3 (Tartalék)"));
    // With no property for IPC4, the caption falls back to the channel in upper case. The flag
    // decides the suffix: "1" gives Kötelező, "0" gives Tartalék.
    EXPECT_EQ(record.Text(QStringLiteral("PR3_CAPTION")), QStringLiteral("M4 (Tartalék)"));
    EXPECT_EQ(record.Text(QStringLiteral("PR4_CAPTION")), QStringLiteral("+3612345678 (Kötelező)"));
    // An empty slot has only the "none" caption, with no channel.
    EXPECT_EQ(record.Text(QStringLiteral("PR5_CAPTION")), QStringLiteral("(Nincs)"));
}

TEST_F(Shemas, AtMostTenTemplates)
{
    // Starts at 2 because the default template already fills the first place, so after the loop
    // the table holds MaxCount templates.
    for (int n = 2; n <= TdmShemas::MaxCount; ++n) {
        EXPECT_TRUE(Model().CanAppendShema().Ok()) << n;
        AddShema(QStringLiteral("T%1").arg(n));
    }
    EXPECT_EQ(Model().CanAppendShema().Constant, QStringLiteral("ShemaMaxCount"));
    // A deleted template no longer counts.
    Table().Last();
    ASSERT_TRUE(Model().DeleteShema());
    EXPECT_TRUE(Model().CanAppendShema().Ok());
}

TEST_F(Shemas, TheDefaultTemplateAndTemplatesInUseCannotBeDeleted)
{
    FillDefault();
    // The default events use RIASZTAS, which makes it an in-use template.
    FillDefaultEvents();
    const struct
    {
        const char *Name;
        const char *Refusal;
    } cases[] = {
        { "DEFAULT", "DefaultShemaCanNotDelete" },
        { "RIASZTAS", "UsedShemaCanNotDelete" }, // input events use it
        { "SZERVIZ", "" },
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(Table().Locate(QStringLiteral("NAME"), QString::fromLatin1(c.Name)));
        EXPECT_EQ(Model().CanDeleteShema().Constant, QLatin1String(c.Refusal)) << c.Name;
        // DeleteShema returns true exactly when CanDeleteShema has no refusal, so only SZERVIZ
        // goes and three rows become two.
        EXPECT_EQ(Model().DeleteShema(), *c.Refusal == 0) << c.Name;
    }
    EXPECT_EQ(Table().RecordCount(), 2);

    // Once every event that used it is gone (deleted, not yet written), it may go too.
    TdmInEvents &events = Models().dmInEvents();
    // Deletes every input event that uses the template. The events are only marked deleted, not
    // written, yet they no longer count as uses.
    while (events.mdInEvents().Locate(QStringLiteral("SNAME"), QStringLiteral("RIASZTAS")))
        events.DeleteInEvent();
    ASSERT_TRUE(Table().Locate(QStringLiteral("NAME"), QStringLiteral("RIASZTAS")));
    EXPECT_TRUE(Model().DeleteShema());
}

TEST_F(Shemas, ConfirmingTheDialog)
{
    FillDefault();
    struct TCase
    {
        const char *What;
        // A cloned template's name is passed to ValidateShema, so a clone that keeps its source's
        // name is refused as taken.
        const char *Clone; // template cloned, or nullptr to append
        const char *Name;
        QStringList Slots;
        const char *Expected;
        const char *Focus;
    };
    // Names are compared case-sensitively, so "szerviz" is accepted next to SZERVIZ. A repeated
    // channel is refused with ServerIsNotUnique. The focus field is whatever the validator
    // reports: the third slot's channel for the first duplicate, and empty for the duplicate in
    // slot 5.
    const TCase cases[] = {
        { "empty name", nullptr, "", {}, "NameIsRequired", "NAME" },
        { "taken name", nullptr, "SZERVIZ", {}, "NameIsNotUnique", "NAME" },
        { "names compare exactly", nullptr, "szerviz", {}, "", "" },
        { "clone not renamed", "RIASZTAS", "RIASZTAS", {}, "NameIsNotUnique", "NAME" },
        { "clone renamed", "RIASZTAS", "R2", {}, "", "" },
        { "a channel twice, slot 3", nullptr, "X", { "m1,1", "m2,0", "m1,0" }, "ServerIsNotUnique",
            "PR3_CHANNEL" },
        { "a channel twice, slot 5", nullptr, "X", { "m1,1", "", "", "c1,0", "m1,0" }, "ServerIsNotUnique",
            "" },
        { "every channel once", nullptr, "X", { "m1,1", "m2,0", "m3,0", "m4,0", "c1,0", "c2,0" }, "", "" },
    };
    for (const TCase &c : cases) {
        QString cloned;
        if (c.Clone) {
            ASSERT_TRUE(Table().Locate(QStringLiteral("NAME"), QString::fromLatin1(c.Clone)));
            cloned = QString::fromLatin1(c.Clone);
            ASSERT_TRUE(Model().CloneShema());
        } else {
            Model().AppendShema();
        }
        Table().FieldByName(QStringLiteral("NAME")).SetAsString(QString::fromLatin1(c.Name));
        for (int n = 1; n <= c.Slots.size(); ++n)
            Table().FieldByName(TdmShemas::SlotField(n)).SetAsString(c.Slots.at(n - 1));
        const TValidationResult result = Model().ValidateShema(cloned);
        EXPECT_EQ(result.Constant, QLatin1String(c.Expected)) << c.What;
        EXPECT_EQ(result.FocusField, QLatin1String(c.Focus)) << c.What;
        // Every case is cancelled, so the next case starts from the three read rows.
        Model().CancelShema();
    }
}

TEST_F(Shemas, EditsAreWrittenByName)
{
    FillDefault();
    ASSERT_TRUE(Table().Locate(QStringLiteral("NAME"), QStringLiteral("SZERVIZ")));
    ASSERT_TRUE(Model().ModifyShema());
    Table().FieldByName(QStringLiteral("PR3_CHANNEL")).SetAsString(QStringLiteral("c2"));
    // Posted as ssModified, so the write step sends it as a change keyed by name.
    Model().PostShema(ssModified);
    AddShema(QStringLiteral("UJ"), { QStringLiteral("c1,1") });

    // Only the edited and the added rows produce commands; the unchanged DEFAULT and RIASZTAS rows
    // produce none.
    const TMemdataTodo todo = BuildMemdataTodo(Table(), QStringLiteral("NAME"), wmAll, false);
    const QChar etx(0x03);
    // ETX separates the command, the key and the values. A modification carries the name as its
    // key and then all six slots, while an addition carries the name with the slots in one part.
    EXPECT_EQ(todo.Commands,
        QStringList({ QStringLiteral("MOD") + etx + QStringLiteral("<name=SZERVIZ>") + etx
                + QStringLiteral("<pr1=m2,1><pr2=m1,0><pr3=c2,1><pr4=><pr5=><pr6=>"),
            QStringLiteral("ADD") + etx
                + QStringLiteral("<name=UJ><pr1=c1,1><pr2=><pr3=><pr4=><pr5=><pr6=>") }));
}

} // namespace
