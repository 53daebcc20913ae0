// The status and diagnostics model against the simulated default module over USB, through
// the request engine and the information slot: following the event list, the status query in
// its three reply forms, arming, disarming and the outputs followed from the module's reports.
#include "Connection/InformationSlot.h"
#include "DataModules/MemData.h"
#include "DataModules/StatusAndDebugDM.h"
#include "SessionOnEngineFixture.h"
#include "SimStatus.h"

#include <QLocale>
#include <QRegularExpression>

using namespace KonfexTest;

namespace {

// Fixture that extends the session-on-engine setup with the simulator's status part and with an
// information slot feeding the model's information target, so unasked module reports reach the
// model. It also collects every message the model asks to show. Its helpers read the model's
// memory tables as plain texts: the key/value status list, the flat status record and the event
// grid. The simulator's event table is formatted the same way, so the two can be compared with one
// equality.
class StatusOnEngine : public SessionOnEngineFixture
{
protected:
    void SetUp() override
    {
        SessionOnEngineFixture::SetUp();
        m_Status = TSimStatus::Of(Module());
        // TSimStatus::Of may return null, and every test here needs the simulator's status part.
        ASSERT_TRUE(m_Status);
        m_Information = std::make_unique<TInformationSlot>(m_Context, [] { return true; });
        m_Information->SetTarget(Model().InformationTarget());
        // Wake is called here, but the slot only takes its channel on its first round; the arming
        // test has to allow for that.
        m_Information->Wake();
        m_Main->Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).SetAsInteger(2);
        // Messages are only collected; each test clears m_Messages before the action it checks.
        QObject::connect(&Model(), &TdmStatusAndDebug::MessageRequested,
            [this](TMessageType, const QString &_Text) { m_Messages << _Text; });
    }

    void TearDown() override
    {
        // The slot goes first, before the base fixture tears down the session and engine it was
        // built on.
        m_Information.reset();
        // One test switches the default locale to Hungarian, so it is reset to C for the tests
        // that follow.
        QLocale::setDefault(QLocale::c());
        SessionOnEngineFixture::TearDown();
    }

    TdmStatusAndDebug &Model() const { return m_Session->StatusAndDebug(); }
    QString Text(const char *_Name) const { return m_Localizer.Text(QString::fromLatin1(_Name)); }

    QStringList Display() const
    {
        QStringList shown;
        TMemData &list = Model().mdModuleStatus2();
        for (int row = 0; row < list.RecordCount(); ++row)
            shown << list.RowText(row, QStringLiteral("ITEM.KEY")) + u'='
                    + list.RowText(row, QStringLiteral("ITEM.VALUE.TEXT"));
        return shown;
    }
    QString Shown(const QString &_Key) const
    {
        TMemData &list = Model().mdModuleStatus2();
        const int row = list.FindRow({ QStringLiteral("ITEM.KEY") }, { _Key });
        // A missing key gives an empty text, so tests can check a row's absence with isEmpty.
        return row < 0 ? QString() : list.RowText(row, QStringLiteral("ITEM.VALUE.TEXT"));
    }
    int Flat(const char *_Field) const
    {
        // Reads the single-record status table, which holds numbers, unlike the text list behind
        // Display.
        return Model().mdModuleStatus().FieldByName(QLatin1String(_Field)).AsInteger();
    }

    // The module's event list as the grid must show it, one text per record.
    QStringList SimEvents() const
    {
        QStringList rows;
        // Each row lists uid, name, ctab, cuser, ccode, cpart, czone and the time, then the
        // channel fields. This matches the column order of GridEvents, so whole rows can be
        // compared as texts.
        for (const TSimRecord &record : m_Tables->Records(QStringLiteral("EVENTS"))) {
            QStringList cells { record.Field(QStringLiteral("uid")), record.Field(QStringLiteral("name")),
                record.Field(QStringLiteral("ctab")), record.Field(QStringLiteral("cuser")),
                record.Field(QStringLiteral("ccode")), record.Field(QStringLiteral("cpart")),
                record.Field(QStringLiteral("czone")),
                TMemField::FormatDateTime(QDateTime::fromSecsSinceEpoch(
                    record.Field(QStringLiteral("time")).toLongLong(), Qt::LocalTime)) };
            for (const QString &channel : TdmStatusAndDebug::ChannelFields()) {
                // Channel names are lowercased to match the simulator's field names. The raw
                // status is passed through the model's own text replacement, as the grid shows it.
                cells << TdmStatusAndDebug::ReplaceEventStatusText(record.Field(channel.toLower()));
            }
            rows << cells.join(u'|');
        }
        return rows;
    }
    QStringList GridEvents() const
    {
        QStringList rows;
        TMemData &events = Model().mdEvents();
        QStringList fields { QStringLiteral("UID"), QStringLiteral("NAME"), QStringLiteral("CTAB"),
            QStringLiteral("CID_USER"), QStringLiteral("CID_CODE"), QStringLiteral("CID_PARTITION"),
            QStringLiteral("CID_ZONE"), QStringLiteral("TIMESTAMP") };
        // The channel columns follow the eight fixed columns in the same order that SimEvents
        // uses.
        fields += TdmStatusAndDebug::ChannelFields();
        for (int row = 0; row < events.RecordCount(); ++row) {
            QStringList cells;
            for (const QString &field : fields)
                cells << events.RowText(row, field);
            rows << cells.join(u'|');
        }
        return rows;
    }

    std::shared_ptr<TSimStatus> m_Status;
    std::unique_ptr<TInformationSlot> m_Information;
    QStringList m_Messages;
};

} // namespace

TEST_F(StatusOnEngine, FollowingAllFillsTheGridAndTakesTheModulesChanges)
{
    // Clearing the history first leaves only the commands sent by following in the checks below.
    Module().ClearCommandHistory();
    Model().SetFollowEventsCount(QStringLiteral("all"));
    Model().FollowEvents();
    ASSERT_TRUE(WaitForIdle(60000));
    EXPECT_TRUE(Model().Following());

    const QStringList sent = Module().CommandHistory();
    // At least six commands are expected: the five setup commands plus at least one read of the
    // event list.
    ASSERT_GE(sent.size(), 6);
    // First the logging channels are enabled, from the SLOG_CHANNELS setting plus DBEV. Then add,
    // change and delete reports are turned on, and finally STATEX is asked, all before any event
    // read.
    EXPECT_EQ(sent.mid(0, 5),
        (QStringList { QStringLiteral("PROP => SLOG:ENABLED=")
                + m_Main->Setting(QStringLiteral("SLOG_CHANNELS")).AsString() + QStringLiteral(",DBEV"),
            QStringLiteral("TAB => EVENTS<00>EVREP_ADD=1"), QStringLiteral("TAB => EVENTS<00>EVREP_CHONE=1"),
            QStringLiteral("TAB => EVENTS<00>EVREP_DEL=1"), QStringLiteral("EVENTS::STATEX") }));
    EXPECT_TRUE(sent.at(5).startsWith(QStringLiteral("EVENTS::::[-300,2]")));
    EXPECT_TRUE(sent.constLast().startsWith(QStringLiteral("EVENTS::::[-2,2]")));
    // Once the engine is idle, the grid must equal the module's table row for row.
    EXPECT_EQ(GridEvents(), SimEvents());

    // What the module does afterwards arrives without a new read.
    const QString first
        = m_Tables->Records(QStringLiteral("EVENTS")).constFirst().Field(QStringLiteral("uid"));
    // Both uids are taken before the table changes, because the delete below removes the first
    // record.
    const QString last = m_Tables->Records(QStringLiteral("EVENTS")).constLast().Field(QStringLiteral("uid"));
    Module().ClearCommandHistory();
    // The name holds a semicolon, a double quote and non-ASCII letters, so the reported event must
    // keep them intact on its way to the grid.
    m_Tables->AppendEvent({ { QStringLiteral("uid"), QStringLiteral("NEW0000001") },
        { QStringLiteral("time"), QStringLiteral("1797000000") },
        { QStringLiteral("type"), QStringLiteral("1") }, { QStringLiteral("ctab"), QStringLiteral("SRVEV") },
        { QStringLiteral("name"), QStringLiteral("Teszt; \"új\"") },
        { QStringLiteral("cuser"), QStringLiteral("4521") },
        { QStringLiteral("ccode"), QStringLiteral("602") }, { QStringLiteral("cpart"), QStringLiteral("00") },
        { QStringLiteral("czone"), QStringLiteral("000") }, { QStringLiteral("m1"), QStringLiteral("?") } });
    ASSERT_TRUE(m_Tables->ChangeEvent(last, QStringLiteral("m2"), QStringLiteral("E")));
    ASSERT_TRUE(m_Tables->DeleteEvent(first));
    EXPECT_TRUE(QTest::qWaitFor([&] { return GridEvents() == SimEvents(); }, 10000))
        << GridEvents().size() << " " << SimEvents().size();
    // An empty history shows the add, change and delete reached the grid only through the module's
    // own reports, with no new read.
    EXPECT_TRUE(Module().CommandHistory().isEmpty());
}

TEST_F(StatusOnEngine, EveryReplyFormGivesTheSameDisplay)
{
    // The Hungarian locale makes the voltage show with a decimal comma, as in "12,34 V".
    QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
    m_Status->SetValue(QStringLiteral("DTS"), QStringLiteral("2026-12-13 10:15:00"));
    // Older selects the older module's reply form. A positive SplitAfter cuts the reply, so the
    // model has to send REM:STS2? exactly once for the rest.
    struct TCase
    {
        const char *Name;
        bool Older;
        int SplitAfter;
    };
    QStringList reference;
    for (const TCase &c : { TCase { "whole", false, 0 }, TCase { "split", false, 14 },
             TCase { "older", true, 0 }, TCase { "older, split", true, 20 } }) {
        SCOPED_TRACE(c.Name);
        m_Status->SetOlderModule(c.Older);
        m_Status->SetSplitAfter(c.SplitAfter);
        Module().ClearCommandHistory();
        ASSERT_TRUE(Model().GetStatus());
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(
            Module().CommandHistory().filter(QStringLiteral("REM:STS2?")).size(), c.SplitAfter > 0 ? 1 : 0);
        EXPECT_EQ(Shown(QStringLiteral("PWR")), QStringLiteral("12,34 V"));
        // Over USB the last two values of a full reply are shown too; an older module has none.
        EXPECT_EQ(Shown(QStringLiteral("SUTM")).isEmpty(), c.Older);
        // The negative lookahead drops the SUTM, IUTM and TAST rows. Those differ between the full
        // and the older form, while every other row must match the first case.
        QStringList shown = Display().filter(QRegularExpression(QStringLiteral("^(?!SUTM|IUTM|TAST)")));
        if (reference.isEmpty())
            reference = shown;
        EXPECT_EQ(shown, reference);
        EXPECT_EQ(Flat("ADE"), 1);
    }
}

TEST_F(StatusOnEngine, ArmingAndOutputsFollowTheModulesReports)
{
    // As the connect sequence does: the module reports its state from now on. The information
    // slot takes its channel on its first round; until then the module's report goes unheard.
    bool heard = false;
    // Each attempt resends the state-report command and waits up to 500 ms. Twenty attempts cover
    // the time before the slot has taken its channel and reports are lost.
    for (int attempt = 0; attempt < 20 && !heard; ++attempt) {
        ASSERT_TRUE(Module().Execute(QStringLiteral("PROP => REM:STATE=1")).Ok);
        heard = QTest::qWaitFor([&] { return Shown(QStringLiteral("ARM")) == Text("Disarmed"); }, 500);
    }
    ASSERT_TRUE(heard);

    struct TCase
    {
        const char *Name;
        std::function<void()> Act;
        const char *Key;
        const char *Value;
        const char *Message;
    };
    // The cases run in order and each toggle starts from the state the previous case left, so arm
    // precedes disarm and output 2 goes on before off.
    const TCase cases[] = {
        { "arm", [this] { Model().ArmOrDisarm(); }, "ARM", "1", "ArmingSuccess" },
        { "disarm", [this] { Model().ArmOrDisarm(); }, "ARM", "0", "DisarmingSuccess" },
        { "output 1 on", [this] { Model().ToggleOutput(1); }, "REL1", "1", nullptr },
        { "output 2 on", [this] { Model().ToggleOutput(2); }, "REL2", "1", nullptr },
        { "output 2 off", [this] { Model().ToggleOutput(2); }, "REL2", "0", nullptr },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Messages.clear();
        c.Act();
        ASSERT_TRUE(WaitForIdle());
        // The simulator's value is final once the engine is idle. The flat record only changes
        // when the module's report arrives, so it is waited for.
        EXPECT_EQ(m_Status->Value(QLatin1String(c.Key)), QLatin1String(c.Value));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Flat(c.Key) == QByteArray(c.Value).toInt(); }, 5000));
        EXPECT_EQ(m_Messages, c.Message ? QStringList { Text(c.Message) } : QStringList());
    }

    // Refusals are told.
    m_Status->SetValue(QStringLiteral("ADE"), QStringLiteral("0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Flat("ADE") == 0; }, 5000));
    m_Messages.clear();
    Model().ArmOrDisarm();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_Messages, QStringList { Text("ArmingFailed") });
    EXPECT_EQ(m_Status->Value(QStringLiteral("ARM")), QStringLiteral("0"));

    m_Messages.clear();
    Module().FailNextCommands(QStringLiteral("PROP => IO:REL1"));
    Model().ToggleOutput(1);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_Messages.size(), 1);
    // REL1 stays 1, as the "output 1 on" case left it, because the toggle command was made to
    // fail.
    EXPECT_EQ(m_Status->Value(QStringLiteral("REL1")), QStringLiteral("1"));
}

TEST_F(StatusOnEngine, AStatusQueryOnABusyEngineKeepsThePage)
{
    ASSERT_TRUE(Model().GetStatus());
    ASSERT_TRUE(WaitForIdle());
    const QStringList before = Display();
    ASSERT_FALSE(Shown(QStringLiteral("PWR")).isEmpty());

    // The delay keeps the queued read unanswered, so the engine is still busy when the status
    // query comes in.
    m_Device->SetReplyDelay(300);
    Queue(MakeJob(jtRead, QStringLiteral("ID:UID?")));
    // A refused query returns false and leaves the shown page untouched, but it does produce
    // exactly one message.
    EXPECT_FALSE(Model().GetStatus());
    EXPECT_EQ(Display(), before);
    EXPECT_EQ(m_Messages.size(), 1);
    // The delay is lifted and the queue is drained so teardown does not meet a job in progress.
    m_Device->SetReplyDelay(0);
    ASSERT_TRUE(WaitForIdle());
}
