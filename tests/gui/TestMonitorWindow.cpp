// The monitoring pages of the main window on the simulated module over USB, offscreen: the
// status list follows the module's reports and its queries, arming is offered only when the
// module allows it, the outputs switch; following shows the module's new events, survives an
// unplug and replug and stops; a list is saved as the grid shows it; the clock is set to the
// chosen moment; the commands are shown and enabled by page and rights. Pictures of the pages
// and the time dialog go where KONFEX_SCREENSHOT_DIR says.
#include "Common/ModuleClockText.h"
#include "DataModules/StatusAndDebugDM.h"
#include "Forms/TimeSyncDlg.h"
#include "MainWindowFixture.h"
#include "SimStatus.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTimeEdit>
#include <QTreeWidget>

using namespace KonfexTest;

namespace {

QString ShotDir()
{
    return ShotFolder("konfex-monitor-shots");
}

class MonitorWindow : public MainWindowFixture
{
protected:
    void Connect(const char *_Password = TSimDefaultModule::SuperAdminPassword)
    {
        PressConnect(S(_Password));
        ASSERT_TRUE(WaitConnected());
        TfrmMessageDlg::ClearNextAnswers();
        m_Shown.clear();
    }

    TdmStatusAndDebug &Status() const { return m_Session->StatusAndDebug(); }
    std::shared_ptr<TSimStatus> SimStatus() const { return TSimStatus::Of(Module()); }

    // The status list as the page shows it: key → display text, and the group headers.
    QMap<QString, QString> ShownStatus() const
    {
        QMap<QString, QString> shown;
        // DTS is the module's clock: it moves between two queries.
        auto *tree = Widget<QTreeWidget>(S("tvModuleStatus"));
        for (int group = 0; tree && group < tree->topLevelItemCount(); ++group) {
            QTreeWidgetItem *header = tree->topLevelItem(group);
            for (int row = 0; row < header->childCount(); ++row)
                shown.insert(
                    header->child(row)->data(0, Qt::UserRole).toString(), header->child(row)->text(1));
            shown.remove(S("DTS"));
        }
        return shown;
    }
    QStringList ShownGroups() const
    {
        QStringList groups;
        auto *tree = Widget<QTreeWidget>(S("tvModuleStatus"));
        for (int group = 0; tree && group < tree->topLevelItemCount(); ++group)
            groups << tree->topLevelItem(group)->text(0);
        return groups;
    }

    // The UIDs the event grid shows.
    QStringList ShownEvents() const
    {
        QStringList uids;
        auto *grid = Widget<QTableView>(S("tvEvents"));
        const QAbstractItemModel *model = grid->model();
        int uidColumn = -1;
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal).toString() == Text("colEventUid"))
                uidColumn = column;
        }
        for (int row = 0; row < model->rowCount() && uidColumn >= 0; ++row)
            uids << model->index(row, uidColumn).data().toString();
        return uids;
    }

    QString AddSimEvent(const char *_Uid)
    {
        m_Tables->AppendEvent({ { S("uid"), S(_Uid) }, { S("time"), S("1797000000") }, { S("type"), S("1") },
            { S("ctab"), S("SRVEV") }, { S("name"), S("Teszt; \"új\" esemény") }, { S("cuser"), S("4521") },
            { S("ccode"), S("602") }, { S("cpart"), S("00") }, { S("czone"), S("000") }, { S("m1"), S("?") },
            { S("m2"), S("*") } });
        return S(_Uid);
    }

    bool EngineIdle(int _Ms = 30000)
    {
        return QTest::qWaitFor([&] { return m_Main->DataSlot()->IsIdle() && Progress().Hidden(); }, _Ms);
    }

    void Shot(QWidget *_Widget, const char *_Name) const
    {
        QTest::qWait(200);
        _Widget->grab().save(QDir(ShotDir()).filePath(S(_Name)));
    }
};

} // namespace

TEST_F(MonitorWindow, TheStatusPageFollowsTheModuleAndArmsOnlyWhenAllowed)
{
    Setting("STATUS_TID_QRCODE").SetAsBoolean(true);
    Connect();
    ShowPage("actModuleStatus");
    const std::shared_ptr<TSimStatus> sim = SimStatus();
    ASSERT_TRUE(sim);

    // The module's reports after the connect fill the list, grouped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownStatus().value(S("TID")) == sim->Value(S("TID")); }, 10000))
        << ShownStatus().value(S("TID")).toStdString();
    EXPECT_EQ(ShownGroups().size(), 5) << ShownGroups().join(u',').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownStatus().value(S("ARM")) == Text("Disarmed"); }, 5000));

    // The status query through the window shows what the module answers, in display texts.
    // (RFP's text also depends on a value the module only reports unasked.)
    Module().ClearCommandHistory();
    Action("actGetStatus")->trigger();
    ASSERT_TRUE(EngineIdle());
    EXPECT_TRUE(Module().CommandHistory().contains(S("PROP => REM:STS1?")));
    QStringList differ;
    const auto answered = [&] {
        differ.clear();
        const QMap<QString, QString> shown = ShownStatus();
        for (const QString &key : TSimStatus::ReplyKeys()) {
            const QString shownKey = key.toUpper();
            if (shownKey == S("RFP") || !shown.contains(shownKey))
                continue;
            const QString expected = Status().DisplayText(shownKey, sim->Value(key));
            if (shown.value(shownKey) != expected)
                differ << shownKey + S(": ") + shown.value(shownKey) + S(" != ") + expected;
        }
        return differ.isEmpty() && shown.size() > 10;
    };
    EXPECT_TRUE(QTest::qWaitFor(answered, 5000)) << differ.join(S("; ")).toStdString();

    // The TID row copies its value; the QR image beside the list decodes to it.
    auto *copy = Widget<QPushButton>(S("btnCopyTID"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sim->Value(S("TID")));
    auto *qr = Widget<QLabel>(S("imgTidQrCode"));
    ASSERT_TRUE(qr->isVisible());
    const QString zbar = QStandardPaths::findExecutable(S("zbarimg"));
    if (!zbar.isEmpty()) {
        const QString image = m_Root.filePath(S("tid.png"));
        ASSERT_TRUE(qr->pixmap().save(image));
        QProcess decoder;
        decoder.start(zbar, { S("--quiet"), S("--raw"), image });
        ASSERT_TRUE(decoder.waitForFinished(20000));
        EXPECT_EQ(QString::fromUtf8(decoder.readAllStandardOutput()).trimmed(), sim->Value(S("TID")));
    }

    // The module's debug lines appear under the list.
    auto *debug = Widget<QTableView>(S("tvDebug"));
    ASSERT_TRUE(sim->SendDebug(S("DEBUG"), S("GSM: registered, signal level 4")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QAbstractItemModel *lines = debug->model();
            return lines->rowCount() > 0
                && lines->index(lines->rowCount() - 1, 1).data().toString().contains(S("signal level 4"));
        },
        5000));

    // Arming is offered only while the module allows it (ADE = 1).
    sim->SetValue(S("ADE"), S("0"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Action("actArm")->isEnabled(); }, 5000));
    sim->SetValue(S("ADE"), S("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("actArm")->isEnabled(); }, 5000));
    EXPECT_EQ(Action("actArm")->text(), Text("Arm"));
    Shot(m_Window.get(), "status-page.png");

    // A refusal of the module is told and changes nothing.
    Module().FailNextCommands(S("PROP => Kestrel:ARM"));
    TfrmMessageDlg::SetNextAnswer(mrOk);
    TfrmMessageDlg::SetNextAnswer(mrOk);
    Action("actArm")->trigger();
    ASSERT_TRUE(EngineIdle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownTexts().contains(Text("ArmingFailed")); }, 5000))
        << ShownTexts().join(u'|').toStdString();
    EXPECT_EQ(sim->Value(S("ARM")), S("0"));

    TfrmMessageDlg::ClearNextAnswers();
    TfrmMessageDlg::SetNextAnswer(mrOk);
    Action("actArm")->trigger();
    ASSERT_TRUE(EngineIdle());
    EXPECT_EQ(sim->Value(S("ARM")), S("1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownStatus().value(S("ARM")) == Text("Armed"); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Action("actArm")->text() == Text("Disarm"); }, 5000));
    EXPECT_TRUE(ShownTexts().contains(Text("ArmingSuccess"))) << ShownTexts().join(u'|').toStdString();

    // An output switches and its command says what it will do next.
    EXPECT_EQ(Action("actOutputManualControl1")->text(), Text("Output1Activation"));
    Action("actOutputManualControl1")->trigger();
    ASSERT_TRUE(EngineIdle());
    EXPECT_EQ(sim->Value(S("REL1")), S("1"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Action("actOutputManualControl1")->text() == Text("Output1Reset"); }, 5000));
}

TEST_F(MonitorWindow, FollowingShowsNewEventsSurvivesAReplugAndStops)
{
    Connect();
    ShowPage("actEvents");
    ASSERT_TRUE(Action("actFollowEvents")->isVisible());
    Action("actEventCount10")->trigger();
    ASSERT_TRUE(Action("actEventCount10")->isChecked());

    // Without a read configuration the window reads it first, then follows.
    ASSERT_FALSE(Setting("ENABLE_WRITE").AsBoolean());
    TfrmMessageDlg::SetNextAnswer(mrYes);
    Action("actFollowEvents")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status().Following() && EngineIdle(1000); }, 120000));
    EXPECT_TRUE(Setting("ENABLE_WRITE").AsBoolean());
    EXPECT_TRUE(ShownTexts().contains(Text("ReadPropertiesQuestion")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownEvents().size() == 10; }, 10000)) << ShownEvents().size();
    const auto following = [&](bool _On) {
        return QTest::qWaitFor(
            [&] {
                return Action("actFollowEvents")->isEnabled() == !_On
                    && Action("actStopFollowEvents")->isEnabled() == _On;
            },
            5000);
    };
    EXPECT_TRUE(following(true));

    AddSimEvent("GUI0000001");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownEvents().contains(S("GUI0000001")); }, 10000));
    Shot(m_Window.get(), "events-page.png");

    // The grid goes to a file as it shows it, a name with ";" and quotes included.
    const QString file = m_Root.filePath(S("events.csv"));
    TfrmMain::SetNextCsvFileName(file);
    ASSERT_TRUE(Action("actSaveToFile")->isEnabled());
    Action("actSaveToFile")->trigger();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(saved.readAll()).split(S("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), ShownEvents().size() + 1);
    EXPECT_TRUE(lines.filter(S("GUI0000001")).value(0).contains(S("\"Teszt; \"\"új\"\" esemény\"")))
        << lines.filter(S("GUI0000001")).value(0).toStdString();

    // Unplugged and plugged in again: the window reconnects and the following goes on.
    m_Device->Unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Manager->Ready(); }, 20000));
    m_Device->Replug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Manager->Ready() && EngineIdle(1000); }, 60000));
    EXPECT_TRUE(Status().Following());
    AddSimEvent("GUI0000002");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownEvents().contains(S("GUI0000002")); }, 20000));

    // Stopped: the module no longer reports its list.
    Action("actStopFollowEvents")->trigger();
    ASSERT_TRUE(EngineIdle());
    EXPECT_FALSE(Status().Following());
    EXPECT_TRUE(following(false));
    EXPECT_FALSE(Module().Property(S("SLOG:ENABLED")).value_or(QString()).contains(S("DBEV")));
}

TEST_F(MonitorWindow, TheClockIsSetToTheChosenMomentInUtc)
{
    Connect();
    ShowPage("actModuleStatus");
    ASSERT_TRUE(Action("actTimeSync")->isVisible());
    Module().ClearCommandHistory();
    QString expected;
    WhenShown<TfrmTimeSyncDlg>(m_Window.get(), "frmTimeSyncDlg", [&](TfrmTimeSyncDlg *_Dialog) {
        auto *editor = _Dialog->findChild<QTimeEdit *>(S("teTime"));
        EXPECT_FALSE(editor->isEnabled());
        _Dialog->findChild<QRadioButton *>(S("rbTime"))->click();
        ASSERT_TRUE(editor->isEnabled());
        editor->setTime(QTime(10, 0));
        expected = ModuleClockText(QDateTime(QDate::currentDate(), QTime(10, 0)));
        Shot(_Dialog, "time-sync-dialog.png");
        _Dialog->findChild<QAction *>(S("actOk"))->trigger();
    });
    // A refusal would be told; the answer keeps the test from waiting on it.
    TfrmMessageDlg::SetNextAnswer(mrOk);
    Action("actTimeSync")->trigger();
    ASSERT_TRUE(EngineIdle());
    EXPECT_FALSE(ShownTexts().contains(Text("SyncTimeFailedFailed")));
    EXPECT_TRUE(Module().CommandHistory().contains(S("PROP => DateTime:NowStr=") + expected))
        << Module().CommandHistory().join(u'\n').toStdString();
}

TEST_F(MonitorWindow, TheSystemEventLogIsReadOnItsPage)
{
    Connect();
    ShowPage("actDebugLog");
    ASSERT_TRUE(Action("actEventStatus")->isVisible());
    Action("actEventCountAll")->trigger();
    Action("actEventStatus")->trigger();
    ASSERT_TRUE(EngineIdle());
    auto *grid = Widget<QTableView>(S("tvDebugLog"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->model()->rowCount() > 0; }, 10000));
    EXPECT_EQ(grid->model()->rowCount(), Status().mdDebugLog().RecordCount());
    Shot(m_Window.get(), "debug-log-page.png");
}

TEST_F(MonitorWindow, CommandsAreShownAndEnabledByPageAndRights)
{
    const QStringList monitoring { S("actFollowEvents"), S("actStopFollowEvents"), S("actEventStatus"),
        S("actGetStatus"), S("actArm"), S("actOutputManualControl1"), S("actOutputManualControl2"),
        S("actTestMessage"), S("actManualCancelAlarms"), S("actTimeSync"), S("actSaveToFile"), S("actATLog"),
        S("actFotaMagic") };
    const auto state = [&](bool _Enabled) {
        QStringList names;
        for (const QString &name : monitoring) {
            QAction *action = m_Window->findChild<QAction *>(name);
            if (action->isVisible() && (!_Enabled || action->isEnabled()))
                names << name;
        }
        return names;
    };

    // Before connecting only the saving of a list is offered (on its pages).
    ShowPage("actEvents");
    EXPECT_EQ(state(false), QStringList { S("actSaveToFile") });
    EXPECT_EQ(state(true), QStringList());

    Connect();
    // The commands that depend on the module's state wait for the values they look at.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const char *key : { "ARM", "ADE", "REL1", "REL2" }) {
                if (Status().mdModuleStatus().FieldByName(S(key)).IsNull())
                    return false;
            }
            return true;
        },
        10000));
    struct TCase
    {
        const char *Page;
        int Level; // ADMIN_PASSWORD_LEVEL
        QStringList Visible;
        QStringList Enabled;
    };
    const QStringList statusAdmin { S("actArm"), S("actOutputManualControl1"), S("actOutputManualControl2"),
        S("actTestMessage"), S("actTimeSync"), S("actATLog"), S("actFotaMagic") };
    const TCase cases[] = {
        { "actModuleStatus", 2, statusAdmin, statusAdmin },
        // Without rights the clock is not offered and nothing that changes the module runs.
        { "actModuleStatus", 0,
            { S("actArm"), S("actOutputManualControl1"), S("actOutputManualControl2"), S("actTestMessage"),
                S("actATLog"), S("actFotaMagic") },
            {} },
        { "actEvents", 1,
            { S("actFollowEvents"), S("actStopFollowEvents"), S("actManualCancelAlarms"),
                S("actSaveToFile") },
            { S("actFollowEvents"), S("actManualCancelAlarms") } },
        { "actEvents", 0,
            { S("actFollowEvents"), S("actStopFollowEvents"), S("actManualCancelAlarms"),
                S("actSaveToFile") },
            {} },
        { "actDebugLog", 1, { S("actEventStatus"), S("actSaveToFile") }, { S("actEventStatus") } },
        { "actGeneralSettings", 2, {}, {} },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Page) + " level " + std::to_string(c.Level));
        Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(c.Level);
        m_Window->ActualizePrivileges();
        ShowPage(c.Page);
        EXPECT_EQ(state(false), c.Visible);
        EXPECT_EQ(state(true), c.Enabled);
    }
}
