// What the main window does around reading and writing so that no installer's edit is lost and
// no module is left half programmed unknowingly, through its real widgets against the
// simulated module: the question before a read, a disconnect or closing would drop edits the
// module lacks; closing while a write runs; the result line every read and write ends with;
// the marks and the count of the edits the module lacks; the grey of values not read; and the
// read-only level a refused password leaves. The questions, results and states are also saved
// as pictures (KONFEX_SCREENSHOT_DIR, or a temporary folder) for a person to look at.
#include "MainWindowFixture.h"

#include "ChangeLook.h"

#include <QDir>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {

using namespace KonfexTest;

// The folder the pictures go to.
QString ShotDir()
{
    const QString configured = qEnvironmentVariable("KONFEX_SCREENSHOT_DIR");
    const QString dir
        = configured.isEmpty() ? QDir::temp().filePath(S("konfex-read-write-shots")) : configured;
    QDir().mkpath(dir);
    return dir;
}

class ReadWriteSafety : public MainWindowFixture
{
protected:
    // Connected with super-admin rights, on the general page, nothing read.
    void Connect()
    {
        PressConnect(S(TSimDefaultModule::SuperAdminPassword));
        ASSERT_TRUE(WaitConnected());
        ShowPage("actGeneralSettings");
    }

    // Connected with super-admin rights, the configuration read, on the general page.
    void ConnectAndRead()
    {
        Connect();
        ASSERT_TRUE(Run("actRead").Success);
    }

    // A read on a slow module, cancelled in the progress window once it runs.
    void CancelAReadHalfWay()
    {
        m_Device->SetReplyDelay(150);
        QSignalSpy finished(m_Window.get(), &TfrmMain::OperationFinished);
        Action("actRead")->trigger();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !Progress().Hidden() && Progress().CloseButton()->isEnabled(); }, 10000));
        QTest::mouseClick(Progress().CloseButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 20000));
        m_Device->SetReplyDelay(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Manager->DataSlot()->HasJob(); }, 10000));
    }

    // The module's value of a property.
    QString ModuleValue(const char *_Key) const { return Module().Property(S(_Key)).value_or(QString()); }

    // Answers the next message on screen by clicking _Button (btnYes, btnNo, btnClose) once it
    // is shown, after saving the dialog as _Picture. The text shown is kept in m_Answered.
    void AnswerOnScreen(const QString &_Picture, const char *_Button)
    {
        TfrmMessageDlg::ClearNextAnswers();
        auto *timer = new QTimer(m_Window.get());
        timer->setInterval(50);
        const QString button = S(_Button);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, button, _Picture] {
            TfrmMessageDlg &dialog = TfrmMessageDlg::Instance();
            if (!dialog.isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            m_Answered << dialog.findChild<QLabel *>(S("lblMessage"))->text();
            dialog.grab().save(QDir(ShotDir()).filePath(_Picture));
            // The buttons on offer, as "caption" or "-" when hidden.
            QStringList offered;
            for (const char *name : { "btnYes", "btnNo", "btnClose" }) {
                auto *one = dialog.findChild<QPushButton *>(S(name));
                offered << (one && one->isVisible() ? one->text() : S("-"));
            }
            m_Offered << offered.join(u'|');
            auto *press = dialog.findChild<QPushButton *>(button);
            m_Buttons << (press ? press->text() : QString());
            if (press)
                QTest::mouseClick(press, Qt::LeftButton);
        });
        timer->start();
    }

    // Switches the e-mail of the input event in _Row of the grid on or off, as a click in its
    // cell does, and makes it the grid's current record.
    static bool ToggleMail(TGridView &_Grid, int _Row)
    {
        QAbstractItemModel &rows = _Grid.SortModel();
        for (int column = 0; column < rows.columnCount(); ++column) {
            if (_Grid.EditModel().FieldOfColumn(column) != S("E3"))
                continue;
            const QModelIndex mail = rows.index(_Row, column);
            const bool on = rows.data(mail, Qt::CheckStateRole).toInt() == Qt::Checked;
            _Grid.View()->setCurrentIndex(mail);
            return rows.setData(mail, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        return false;
    }

    // The program's events, newest last.
    QStringList KonfexEvents() const
    {
        QStringList events;
        const TMemData &table = m_Main->mdKonfexEvents();
        for (int row = 0; row < table.RecordCount(); ++row)
            events << table.RowText(row, S("EVENT"));
        return events;
    }

    void SaveWindow(const QString &_Picture) const
    {
        // The status bar lays its labels out once the events of the new text have run.
        QTest::qWait(100);
        m_Window->grab().save(QDir(ShotDir()).filePath(_Picture));
    }

    // The editor of _Field carries the change mark, as the user sees it: bold on the tint.
    bool Marked(const char *_Field) const
    {
        auto *editor = Widget<QWidget>(S(_Field));
        if (!editor)
            throw std::runtime_error(std::string("no editor ") + _Field);
        const bool marked = m_Window->PropertyBinder().IsMarkedChanged(editor);
        const bool looks = editor->font().bold()
            && editor->palette().color(QPalette::Base)
                == ChangeLook::ChangedBase(QApplication::palette(editor));
        EXPECT_EQ(marked, looks) << _Field;
        return marked && looks;
    }

    // The editor's text is drawn in the grey of a value not read.
    static bool Greyed(QWidget *_Editor)
    {
        const QPalette own = QApplication::palette(_Editor);
        return _Editor->palette().color(QPalette::Active, QPalette::Text) == ChangeLook::NotReadText(own)
            && own.color(QPalette::Active, QPalette::Text) != ChangeLook::NotReadText(own);
    }

    // The count in the status bar; empty when it is not shown.
    QString ChangesShown() const
    {
        auto *label = Widget<QLabel>(S("lblStatusChanges"));
        return label && label->isVisible() ? label->text() : QString();
    }

    // How the grid draws _Row: (bold on the tint, grey text).
    static std::pair<bool, bool> RowLook(TGridView &_Grid, int _Row)
    {
        const QModelIndex cell = _Grid.SortModel().index(_Row, 0);
        const bool marked = cell.data(Qt::FontRole).value<QFont>().bold()
            && cell.data(Qt::BackgroundRole).value<QColor>()
                == ChangeLook::ChangedBase(QApplication::palette());
        const bool grey = cell.data(Qt::ForegroundRole).value<QColor>()
            == ChangeLook::NotReadText(QApplication::palette());
        return { marked, grey };
    }

    QStringList m_Answered;
    QStringList m_Offered;
    QStringList m_Buttons;
};

TEST_F(ReadWriteSafety, UnwrittenEditsAreNeverReplacedWithoutAsking)
{
    // The trigger, the answer, and what must follow. The closing cases come last: the window
    // is gone after them.
    struct TCase
    {
        const char *Trigger; // actRead, actDisconnect or close
        int Answer; // mrYes: Write, mrNo: Discard, mrCancel: Cancel
        bool Proceeds; // the read, disconnect or close happened
        bool Written; // the module holds the edit
    };
    const TCase cases[] = {
        { "actRead", mrCancel, false, false },
        { "actRead", mrNo, true, false },
        { "actRead", mrYes, true, true },
        { "actDisconnect", mrCancel, false, false },
        { "actDisconnect", mrNo, true, false },
        { "actDisconnect", mrYes, true, true },
        { "close", mrCancel, false, false },
        { "close", mrYes, true, true },
    };
    int round = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Trigger) + " answered " + std::to_string(c.Answer));
        if (!m_Window->IsConnected() || !Setting("ENABLE_WRITE").AsBoolean())
            ConnectAndRead();
        ASSERT_EQ(m_Models->UnwrittenChanges(), 0);
        ShowPage("actGeneralSettings");
        const QString edit = S("apn.round%1.hu").arg(++round);
        const QString before = ModuleValue("GPRS:APN1.APN");
        Type(S("GPRS:APN1.APN"), edit);
        ASSERT_EQ(m_Models->UnwrittenChanges(), 1);

        m_Shown.clear();
        QSignalSpy finished(m_Window.get(), &TfrmMain::OperationFinished);
        TfrmMessageDlg::ClearNextAnswers();
        TfrmMessageDlg::SetNextAnswer(c.Answer);
        for (int i = 0; i < 3; ++i)
            TfrmMessageDlg::SetNextAnswer(mrCancel);
        const bool closing = QString::fromLatin1(c.Trigger) == S("close");
        if (closing)
            m_Window->close();
        else
            Action(c.Trigger)->trigger();

        ASSERT_FALSE(m_Shown.isEmpty());
        EXPECT_EQ(m_Shown.first().Type, mtQuestion);
        EXPECT_TRUE(m_Shown.first().Text.startsWith(S("1 módosítás még nincs a modulba írva.")))
            << m_Shown.first().Text.toStdString();
        // Write, then the trigger: a write and, for a read, the read behind it.
        const int operations = (c.Answer == mrYes ? 1 : 0)
            + (QString::fromLatin1(c.Trigger) == S("actRead") && c.Proceeds ? 1 : 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() >= operations; }, 60000));
        const auto proceeded = [&] {
            if (closing)
                return !m_Window->isVisible();
            if (QString::fromLatin1(c.Trigger) == S("actDisconnect"))
                return !m_Manager->Connected() && !m_Window->IsConnected();
            return operations > 0 && finished.count() == operations && !m_Window->Chain().Running();
        };
        EXPECT_EQ(QTest::qWaitFor(proceeded, c.Proceeds ? 20000 : 500), c.Proceeds);
        EXPECT_EQ(ModuleValue("GPRS:APN1.APN"), c.Written ? edit : before);
        if (!c.Proceeds) {
            // Cancel changes nothing: the edit is still there to be written.
            EXPECT_EQ(m_Main->Property(S("GPRS:APN1.APN")).AsString(), edit);
            EXPECT_EQ(m_Models->UnwrittenChanges(), 1);
            EXPECT_TRUE(m_Window->IsConnected());
            // The edit is taken back so the next round starts clean.
            Type(S("GPRS:APN1.APN"), before);
        } else if (QString::fromLatin1(c.Trigger) == S("actRead")) {
            // The read shows the module's value, whichever it is now.
            EXPECT_EQ(Widget<QLineEdit>(S("GPRS:APN1.APN"))->text(), ModuleValue("GPRS:APN1.APN"));
        }
        if (closing && c.Proceeds) {
            EXPECT_FALSE(m_Manager->Connected());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Manager->Disconnecting(); }, 15000));
    }
}

TEST_F(ReadWriteSafety, TheQuestionCountsPropertiesAndRecordsAndOffersItsThreeAnswers)
{
    ConnectAndRead();
    // A property and a record of a grid.
    Type(S("GPRS:APN1.APN"), S("internet.pelda.hu"));
    ShowPage("actInEvents");
    TGridView *grid = Widget<TGridView>(S("tvInEventsGrid"));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(ToggleMail(*grid, 1));
    EXPECT_EQ(m_Models->UnwrittenChanges(), 2);

    // On screen, in Hungarian: the count, and Write / Discard / Cancel.
    AnswerOnScreen(S("unwritten-changes-question.png"), "btnClose");
    Action("actDisconnect")->trigger();
    ASSERT_EQ(m_Answered.size(), 1);
    EXPECT_EQ(m_Answered.first(),
        S("2 módosítás még nincs a modulba írva.\nHa most folytatja, ezek a módosítások elvesznek."));
    EXPECT_EQ(m_Offered, QStringList { S("Írás|Elvetés|Mégse") });
    EXPECT_EQ(m_Buttons, QStringList { S("Mégse") });
    auto *dialog = &TfrmMessageDlg::Instance();
    EXPECT_TRUE(m_Window->IsConnected());
    EXPECT_EQ(m_Models->UnwrittenChanges(), 2);

    // The ordinary messages afterwards have their usual buttons again.
    EXPECT_EQ(dialog->findChild<QPushButton *>(S("btnYes"))->text(), Text("Yes"));

    // Write on closing: both go to the module, then the window closes.
    AnswerOnScreen(S("unwritten-changes-question-close.png"), "btnYes");
    EXPECT_FALSE(m_Window->close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Window->isVisible(); }, 60000));
    EXPECT_EQ(ModuleValue("GPRS:APN1.APN"), S("internet.pelda.hu"));
    EXPECT_FALSE(m_Manager->Connected());
    EXPECT_TRUE(KonfexEvents().contains(S("Írás kész: 2 beállítás elküldve")))
        << KonfexEvents().join(u'|').toStdString();
}

TEST_F(ReadWriteSafety, ClosingDuringAWriteWarnsAndStopsOnlyAfterTheRunningCommand)
{
    ConnectAndRead();
    // An input event (written in the fourth step) and a property (written last).
    ShowPage("actInEvents");
    TGridView *grid = Widget<TGridView>(S("tvInEventsGrid"));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(ToggleMail(*grid, 0));
    const QString eventUid = grid->Table().FieldByName(S("UID")).AsString();
    ShowPage("actGeneralSettings");
    const QString apn = ModuleValue("GPRS:APN1.APN");
    Type(S("GPRS:APN1.APN"), S("felbehagyott.pelda.hu"));

    // A slow module, so that closing comes while the input events are being written.
    m_Device->SetReplyDelay(120);
    QSignalSpy finished(m_Window.get(), &TfrmMain::OperationFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("actWrite")->isEnabled(); }, 5000));
    Action("actWrite")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Window->Chain().LastStartedStatus() >= 7; }, 30000));
    // The chain moves on as soon as a reply is in: the module holds its next reply (well
    // inside the reply time-out) while the user answers, so the write is still in the input
    // events when the user stops it.
    m_Device->SetReplyDelay(3000);

    // "Keep writing": the window stays and so does the write.
    AnswerOnScreen(S("close-during-write-warning.png"), "btnYes");
    EXPECT_FALSE(m_Window->close());
    ASSERT_EQ(m_Answered.size(), 1);
    EXPECT_TRUE(m_Answered.first().startsWith(S("Az írás folyamatban van!")))
        << m_Answered.first().toStdString();
    EXPECT_TRUE(m_Window->isVisible());
    EXPECT_TRUE(m_Window->Chain().Running());

    // "Stop and close": the running command ends, nothing after it starts, the user is told
    // what was and was not written, then the window closes.
    AnswerOnScreen(S("close-during-write-warning-2.png"), "btnNo");
    EXPECT_FALSE(m_Window->close());
    ASSERT_EQ(m_Buttons.last(), S("Leállítás és bezárás"));
    const int stoppedAt = m_Window->Chain().LastStartedStatus();
    EXPECT_LT(stoppedAt, 21);
    AnswerOnScreen(S("write-stopped-result.png"), "btnClose");
    m_Device->SetReplyDelay(120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Window->isVisible(); }, 60000));
    m_Device->SetReplyDelay(0);

    ASSERT_EQ(finished.count(), 1);
    const auto outcome = finished.first().first().value<TReadWriteChain::TOutcome>();
    EXPECT_TRUE(outcome.Stopped);
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(m_Window->Chain().LastStartedStatus(), stoppedAt);
    EXPECT_TRUE(outcome.Done.contains(S("WriteInEvents")));
    EXPECT_TRUE(outcome.NotDone.contains(S("WriteModuleProperties")));
    // The module: the input event went whole, the property never.
    bool mailOn = false;
    for (const TSimRecord &record : m_Tables->Records(S("INEV"))) {
        if (record.Field(S("uid")) == eventUid)
            mailOn = record.Field(S("e3")) == S("1");
    }
    EXPECT_TRUE(mailOn);
    EXPECT_EQ(ModuleValue("GPRS:APN1.APN"), apn);
    // What was said: a warning naming both lists, also in the program's events.
    ASSERT_EQ(m_Answered.size(), 3);
    EXPECT_TRUE(m_Answered.last().startsWith(S("Írás leállítva — a modul csak részben felprogramozott.")));
    EXPECT_TRUE(m_Answered.last().contains(S("bemeneti események")));
    EXPECT_TRUE(m_Answered.last().contains(S("Nincs megírva: ")));
    EXPECT_TRUE(m_Answered.last().section(S("Nincs megírva: "), 1).contains(S("a modul beállításai")));
    EXPECT_EQ(m_Offered.first(), S("Írás folytatása|Leállítás és bezárás|-"));
    EXPECT_EQ(KonfexEvents().filter(S("Írás leállítva")).size(), 1)
        << KonfexEvents().join(u'|').toStdString();
    EXPECT_TRUE(KonfexEvents().filter(S("Írás leállítva")).value(0).contains(S("Nincs megírva: ")));
    EXPECT_FALSE(m_Manager->Connected());
}

TEST_F(ReadWriteSafety, EveryReadAndWriteEndsWithItsResult)
{
    Connect();
    auto *status = Widget<QLabel>(S("lblStatusOperation"));
    ASSERT_NE(status, nullptr);

    struct TCase
    {
        const char *Name;
        std::function<void()> Act;
        QString Result;
        bool Error; // an error message was shown as well
    };
    const TCase cases[] = {
        { "read", [&] { Run("actRead"); }, S("Olvasás kész"), false },
        { "write",
            [&] {
                Type(S("GPRS:APN1.APN"), S("eredmeny.pelda.hu"));
                Run("actWrite");
            },
            S("Írás kész: 1 beállítás elküldve"), false },
        { "cancelled read", [&] { CancelAReadHalfWay(); },
            S("Olvasás megszakítva — az oldalak hiányosak lehetnek"), false },
        { "failed write",
            [&] {
                Run("actRead");
                Type(S("GPRS:APN1.APN"), S("hiba.pelda.hu"));
                m_Window->Chain().ReplaceStep(
                    TReadWriteChain::opWrite, 7, [] { throw std::runtime_error("lost"); });
                Run("actWrite");
            },
            S("Írás sikertelen — a modul részben felprogramozott lehet"), true },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Shown.clear();
        for (int i = 0; i < 3; ++i)
            TfrmMessageDlg::SetNextAnswer(mrCancel);
        m_Log.Clear();
        c.Act();
        EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == c.Result; }, 10000))
            << status->text().toStdString();
        EXPECT_EQ(KonfexEvents().value(KonfexEvents().size() - 1), c.Result);
        EXPECT_EQ(!m_Shown.isEmpty() && m_Shown.first().Type == mtError, c.Error)
            << ShownTexts().join(u'|').toStdString();
        TfrmMessageDlg::ClearNextAnswers();
        if (QString::fromLatin1(c.Name) == S("read")) {
            // A normal read logs no error (the operator list the engine cannot ask for yet is skipped).
            EXPECT_EQ(m_Log.Matching(S("not supported")), QStringList());
            EXPECT_EQ(
                m_Log.Entries().filter(QRegularExpression(S("^%1\\|").arg(int(ltError)))), QStringList());
            SaveWindow(S("read-result.png"));
        }
        if (QString::fromLatin1(c.Name) == S("write"))
            SaveWindow(S("write-result.png"));
    }
    // The status bar holds the line beside the connection state.
    EXPECT_TRUE(m_Window->statusBar()->isAncestorOf(status));
    EXPECT_TRUE(status->isVisible());
}

TEST_F(ReadWriteSafety, TheTitleAndTheWriteKeyAreRight)
{
    // The title holds the dash as a dash (no "â" and control characters).
    EXPECT_TRUE(m_Window->windowTitle().contains(S(" — ") + Text("DemoCaption")))
        << m_Window->windowTitle().toStdString();
    for (const QChar character : m_Window->windowTitle())
        EXPECT_FALSE(character.category() == QChar::Other_Control || character == QChar(0xE2));
    // Ctrl+W closes windows on Linux desktops: Write has a key of its own, named in its tip.
    QAction *write = Action("actWrite");
    EXPECT_EQ(write->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_TRUE(write->toolTip().endsWith(S("(F9)"))) << write->toolTip().toStdString();
    QStringList keys;
    for (QAction *action : m_Window->findChildren<QAction *>()) {
        if (!action->shortcut().isEmpty())
            keys << action->shortcut().toString();
    }
    EXPECT_FALSE(keys.contains(S("Ctrl+W")));
    EXPECT_EQ(keys.count(S("F9")), 1);
}

TEST_F(ReadWriteSafety, EditsAreMarkedAndCountedAndWriteIsOfferedOnlyForThem)
{
    ConnectAndRead();
    QAction *write = Action("actWrite");
    // Read and unchanged: nothing marked, nothing counted, nothing to write (and the tip says so).
    EXPECT_EQ(ChangesShown(), QString());
    EXPECT_FALSE(write->isEnabled());
    EXPECT_TRUE(write->toolTip().endsWith(S("\nNincs mit írni"))) << write->toolTip().toStdString();
    ShowPage("actInEvents");
    TGridView *grid = Widget<TGridView>(S("tvInEventsGrid"));
    ASSERT_NE(grid, nullptr);
    ASSERT_GE(grid->SortModel().rowCount(), 2);
    EXPECT_EQ(RowLook(*grid, 1), std::make_pair(false, false));

    // Each edit: where it was made is marked, the count grows, Write is offered. A display
    // companion (the test time) is marked though the module's key is its base.
    struct TEdit
    {
        const char *Name;
        std::function<void()> Make;
        int Count;
    };
    const TEdit edits[] = {
        { "text property",
            [&] {
                ShowPage("actGeneralSettings");
                Type(S("GPRS:APN1.APN"), S("jelolt.pelda.hu"));
            },
            1 },
        { "display companion",
            [&] {
                ShowPage("actGeneralSettings");
                Type(S("TSTR:CFG.TS.DISPLAY"), S("07:45"));
            },
            2 },
        { "grid record",
            [&] {
                ShowPage("actInEvents");
                ASSERT_TRUE(ToggleMail(*grid, 1));
            },
            3 },
    };
    for (const TEdit &edit : edits) {
        SCOPED_TRACE(edit.Name);
        edit.Make();
        const QString count = S("%1 módosítás még nincs a modulba írva").arg(edit.Count);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ChangesShown() == count; }, 5000))
            << ChangesShown().toStdString();
        EXPECT_EQ(m_Window->ShownUnwrittenChanges(), m_Models->UnwrittenChanges());
        EXPECT_TRUE(write->isEnabled());
        EXPECT_FALSE(write->toolTip().contains(u'\n')) << write->toolTip().toStdString();
    }
    EXPECT_TRUE(Marked("GPRS:APN1.APN"));
    EXPECT_TRUE(Marked("TSTR:CFG.TS.DISPLAY"));
    EXPECT_FALSE(Marked("GPRS:APN1.UN"));
    EXPECT_EQ(RowLook(*grid, 1), std::make_pair(true, false));
    EXPECT_EQ(RowLook(*grid, 0), std::make_pair(false, false));
    // The picture shows the marked row unselected, from its first column.
    grid->View()->setCurrentIndex(grid->SortModel().index(3, 0));
    SaveWindow(S("marked-edits-grid.png"));
    ShowPage("actGeneralSettings");
    SaveWindow(S("marked-edits.png"));

    // The write takes the marks and the count away; Write waits for the next edit.
    ASSERT_TRUE(Run("actWrite").Success);
    EXPECT_EQ(ChangesShown(), QString());
    EXPECT_FALSE(Marked("GPRS:APN1.APN"));
    EXPECT_FALSE(Marked("TSTR:CFG.TS.DISPLAY"));
    EXPECT_EQ(RowLook(*grid, 1), std::make_pair(false, false));
    EXPECT_FALSE(write->isEnabled());

    // So does a read that discards an edit.
    Type(S("GPRS:APN1.APN"), S("eldobott.pelda.hu"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Marked("GPRS:APN1.APN"); }, 5000));
    TfrmMessageDlg::ClearNextAnswers();
    TfrmMessageDlg::SetNextAnswer(mrNo);
    ASSERT_TRUE(Run("actRead").Success);
    EXPECT_FALSE(Marked("GPRS:APN1.APN"));
    EXPECT_EQ(ChangesShown(), QString());
    EXPECT_FALSE(write->isEnabled());
}

TEST_F(ReadWriteSafety, ValuesNotReadFromTheModuleLookGreyed)
{
    Connect();
    auto *apn = Widget<QLineEdit>(S("GPRS:APN1.APN"));
    ASSERT_NE(apn, nullptr);
    ShowPage("actInEvents");
    TGridView *grid = Widget<TGridView>(S("tvInEventsGrid"));
    ASSERT_NE(grid, nullptr);
    const auto gridGrey = [&] { return grid->SortModel().rowCount() == 0 || RowLook(*grid, 0).second; };

    // Connected, nothing read: the pages and the grids show values that are not the module's.
    ShowPage("actGeneralSettings");
    EXPECT_FALSE(m_Window->ValuesRead());
    EXPECT_TRUE(Greyed(apn));
    EXPECT_TRUE(gridGrey());
    SaveWindow(S("not-read-greyed.png"));

    ASSERT_TRUE(Run("actRead").Success);
    EXPECT_TRUE(m_Window->ValuesRead());
    EXPECT_FALSE(Greyed(apn));
    ASSERT_GT(grid->SortModel().rowCount(), 0);
    EXPECT_FALSE(RowLook(*grid, 0).second);
    SaveWindow(S("read-not-greyed.png"));

    // A read cancelled half way leaves pages that may be incomplete: grey again.
    CancelAReadHalfWay();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Greyed(apn); }, 5000));
    EXPECT_TRUE(gridGrey());

    // Read again, then disconnected: what the pages hold is no module's any more, greyed.
    ASSERT_TRUE(Run("actRead").Success);
    EXPECT_FALSE(Greyed(apn));
    Action("actDisconnect")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Manager->Connected() && !m_Window->IsConnected(); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Greyed(apn); }, 5000));
    EXPECT_TRUE(gridGrey());
    EXPECT_FALSE(m_Window->ValuesRead());
}

TEST_F(ReadWriteSafety, ARefusedPasswordLeavesAReadOnlyConnectionThatReads)
{
    m_Shown.clear();
    PressConnect(S("0000"));
    ASSERT_TRUE(WaitConnected());
    // What the connection itself set (the log channels, the remote state) is not the
    // configuration.
    const QStringList before = ModuleState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Window->HasAdminPrivileges(); }, 5000));
    // The refusal is said; the status bar and the hint say what the level allows.
    EXPECT_FALSE(m_Shown.isEmpty());
    EXPECT_TRUE(Widget<QLabel>(S("lblStatusModule"))->text().contains(S("Csak olvasás")));
    ShowPage("actGeneralSettings");
    QAction *write = Action("actWrite");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Action("actRead")->isEnabled(); }, 5000));
    EXPECT_FALSE(write->isEnabled());
    const QString needsPassword = Text("WriteNeedsAdminPassword");
    EXPECT_TRUE(write->toolTip().endsWith(u'\n' + needsPassword)) << write->toolTip().toStdString();
    SaveWindow(S("refused-password-read-only.png"));

    // The read shows the module's values, which stay unchangeable; nothing goes to the module.
    ASSERT_TRUE(Run("actRead").Success);
    EXPECT_EQ(Widget<QLineEdit>(S("GPRS:APN1.APN"))->text(),
        Module().Property(S("GPRS:APN1.APN")).value_or(QString()));
    EXPECT_FALSE(Greyed(Widget<QLineEdit>(S("GPRS:APN1.APN"))));
    QStringList changeable;
    for (QWidget *editor : m_Window->PropertyBinder().Editors()) {
        auto *line = qobject_cast<QLineEdit *>(editor);
        if (line ? !line->isReadOnly() : editor->isEnabled())
            changeable << m_Window->PropertyBinder().FieldName(editor);
    }
    EXPECT_EQ(changeable, QStringList());
    EXPECT_FALSE(write->isEnabled());
    EXPECT_TRUE(write->toolTip().endsWith(u'\n' + needsPassword));
    ShowPage("actInEvents");
    TGridView *grid = Widget<TGridView>(S("tvInEventsGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_GT(grid->SortModel().rowCount(), 0);
    EXPECT_TRUE(grid->EditModel().ReadOnly());
    ShowPage("actGeneralSettings");
    SaveWindow(S("refused-password-after-read.png"));
    // The connection page says what the level allows and how to write.
    ShowPage("actConnectionParameters");
    EXPECT_EQ(Widget<QLabel>(S("lblConnectionHint"))->text(), Text("ConnectionHintReadOnly"));
    SaveWindow(S("refused-password-connection-page.png"));
    EXPECT_EQ(Difference(before, ModuleState()), QStringList());
}

} // namespace
