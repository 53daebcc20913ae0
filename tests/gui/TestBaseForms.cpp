// The base forms and the common dialogs, driven through their real widgets offscreen:
// grid settings and window positions across instances, the modal protocol, the message
// queue, the progress window's "Mégse", the input dialog and the editor glue.
#include "CharacterValidator.h"
#include "Forms/Base.h"
#include "Forms/BaseDlg.h"
#include "Forms/InputDlg.h"
#include "Forms/MainWindowLink.h"
#include "Forms/MessageDlg.h"
#include "Forms/ProgressbarDlg.h"
#include "GridViewSettings.h"
#include "KeyFilter.h"
#include "LogCapture.h"
#include "NumberEdit.h"

#include "Common/EditValidators.h"
#include "Common/IniFile.h"
#include "Common/Localizer.h"
#include "DataModules/MemData.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// --- Helpers -------------------------------------------------------------------------------

// Runs _Action as soon as a modal dialog is on screen (from inside its event loop). A dialog
// the action leaves open is closed after ten seconds with a failure, so a test cannot hang.
void WhenModal(std::function<void(QWidget *)> _Action)
{
    // The poll timer belongs to the application, not to the caller, so it keeps running after this
    // function returns. Its object name lets TearDown find and delete any that is still waiting.
    auto *poll = new QTimer(qApp);
    poll->setObjectName(QStringLiteral("WhenModalPoll"));
    // Shared so that the counter survives between timeouts: the lambda captures by value, and each
    // call works on the same count. At one poll every 10 ms, 1000 polls give about ten seconds
    // before the wait gives up.
    auto polls = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, polls, _Action] {
        // A modal widget that is not a QDialog casts to null, and polling goes on until a dialog
        // shows.
        auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (modal && modal->isVisible()) {
            // Deleted later, not at once, because this lambda is running inside that timer's own
            // timeout. Deleting it still stops all further polls.
            poll->deleteLater();
            auto closed = std::make_shared<bool>(false);
            // Connected before _Action runs, because the action usually clicks a button that
            // finishes the dialog right away. A single-shot connection sets the flag only once.
            QObject::connect(
                modal, &QDialog::finished, qApp, [closed] { *closed = true; }, Qt::SingleShotConnection);
            // The action runs from inside the dialog's own event loop, while the ShowModal caller
            // is still blocked. A WhenModal started here waits for the next dialog in the same
            // way.
            _Action(modal);
            // The QPointer keeps a dialog deleted in the meantime from being touched. Rejecting a
            // dialog still open after ten seconds ends its exec, so the test goes on with a
            // failure instead of hanging.
            QTimer::singleShot(10000, qApp, [closed, dialog = QPointer<QDialog>(modal)] {
                if (!*closed && dialog && dialog->isVisible()) {
                    ADD_FAILURE() << "the dialog was left open";
                    dialog->reject();
                }
            });
            return;
        }
        // The count reaches 1000 after about ten seconds at the 10 ms interval.
        if (++*polls > 1000) {
            poll->deleteLater();
            ADD_FAILURE() << "no modal dialog appeared";
        }
    });
    poll->start(10);
}

// Types any text, accented letters too (QTest::keyClicks knows ASCII only).
void TypeText(QWidget *_Widget, const QString &_Text)
{
    // Unlike KonfexTest::TypeKeys, every character goes out as a Key_unknown event that carries
    // its text, ASCII too, so the editor's own filters see each one.
    for (QChar c : _Text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(_Widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(_Widget, &release);
    }
}

// An ASSERT here only returns from Click. The caller goes on, but the test is already marked
// failed with the button's name.
void Click(QWidget *_Window, const char *_Button)
{
    auto *button = _Window->findChild<QPushButton *>(QString::fromLatin1(_Button));
    ASSERT_NE(button, nullptr) << _Button;
    // A hidden or disabled button would ignore the click without a sound. Checking first names the
    // button that could not be pressed.
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << _Button;
    QTest::mouseClick(button, Qt::LeftButton);
}

// A main window that records what the dialogs do to it. It disables the whole QMainWindow
// for fmDisabled on purpose: the dialogs must stay usable all the same.
class TFakeMain : public QMainWindow, public TMainWindowLink
{
public:
    // Install makes this window the link the dialogs report to. The destructor installs null, so a
    // later test never reaches a window that is gone.
    TFakeMain()
    {
        setObjectName(QStringLiteral("frmMain"));
        resize(640, 480);
        TMainWindowLink::Install(this);
    }
    ~TFakeMain() override { TMainWindowLink::Install(nullptr); }

    QWidget *MainWidget() override { return this; }
    TFormMode FormMode() const override { return m_FormMode; }
    // Every change goes through here, so the window is enabled only when the mode is not
    // fmDisabled and SetDisabled has not been set. For example, SetDisabled(true) followed by
    // SetFormMode(fmConnected) still leaves it disabled.
    void SetFormMode(TFormMode _FormMode) override
    {
        m_FormMode = _FormMode;
        setEnabled(m_FormMode != fmDisabled && !m_Disabled);
    }
    // Tests set m_Connected directly to act out the link coming up or dropping while a dialog is
    // open.
    bool Connected() const override { return m_Connected; }
    bool Disabled() const override { return m_Disabled; }
    void SetDisabled(bool _Disabled) override
    {
        m_Disabled = _Disabled;
        SetFormMode(m_FormMode);
    }
    // Counters, so a test can check how many times a dialog disabled or enabled the actions.
    void DisableActions() override { ++m_DisableActions; }
    void EnableActions() override { ++m_EnableActions; }
    void SetActionsEnableds() override { }

    TFormMode m_FormMode = fmDisconnected;
    bool m_Connected = false;
    bool m_Disabled = false;
    int m_DisableActions = 0;
    int m_EnableActions = 0;
};

// Keeps what the message dialog presented, and answers nothing in advance unless told.
class TMessageLog
{
public:
    // Clearing the advance answers both here and in the destructor keeps answers from one test
    // from reaching the next. The connection has no context object, so the destructor must
    // disconnect it before `this` goes away.
    TMessageLog()
    {
        TfrmMessageDlg::ClearNextAnswers();
        m_Connection = QObject::connect(&TfrmMessageDlg::Instance(), &TfrmMessageDlg::MessageShown,
            [this](TMessageType _Type, const QString &_Text) { m_Shown << qMakePair(_Type, _Text); });
    }
    ~TMessageLog()
    {
        QObject::disconnect(m_Connection);
        TfrmMessageDlg::ClearNextAnswers();
    }
    // Each shown message as type and text, in the order MessageShown was emitted.
    QList<QPair<TMessageType, QString>> m_Shown;

private:
    QMetaObject::Connection m_Connection;
};

// A window with two grids, as a derived form builds them.
class TfrmGrids : public QWidget, public TfrmBase
{
public:
    // Two sortable views, each with 3 rows and _Columns columns. Headers read "Col0", "Col1" and
    // so on, and cells read "row-column": row 2 of column 1 is "2-1". The object names are set
    // after both views are added.
    explicit TfrmGrids(const TFormPaths &_Paths, int _Columns = 4)
        : QWidget(nullptr)
        , TfrmBase(this)
    {
        setObjectName(QStringLiteral("frmGrids"));
        SetPaths(_Paths);
        for (QTableView **view : { &m_Inputs, &m_Events }) {
            // With three rows, sorting column 1 in descending order puts "2-1" first. The restore
            // test checks exactly that.
            auto *model = new QStandardItemModel(3, _Columns, this);
            for (int column = 0; column < _Columns; ++column) {
                model->setHorizontalHeaderItem(
                    column, new QStandardItem(QStringLiteral("Col%1").arg(column)));
                for (int row = 0; row < 3; ++row)
                    model->setItem(
                        row, column, new QStandardItem(QStringLiteral("%1-%2").arg(row).arg(column)));
            }
            *view = new QTableView(this);
            (*view)->setModel(model);
            (*view)->setSortingEnabled(true);
            AddGridView(*view);
        }
        m_Inputs->setObjectName(QStringLiteral("tvInputs"));
        m_Events->setObjectName(QStringLiteral("tvEvents"));
        resize(500, 300);
    }
    QTableView *m_Inputs;
    QTableView *m_Events;
};

class TBaseFormsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The local settings file starts with a [UI] section of its own, so tests can see it
        // survive window position writes and deletes. LayoutsFolder ends in a slash because tests
        // append file names to it directly.
        ASSERT_TRUE(m_Dir.isValid());
        m_Paths.LocalSettingsFileName = m_Dir.filePath(QStringLiteral("konfex.local"));
        m_Paths.LayoutsFolder = m_Dir.filePath(QStringLiteral("Layouts")) + QLatin1Char('/');
        QFile local(m_Paths.LocalSettingsFileName);
        ASSERT_TRUE(local.open(QIODevice::WriteOnly));
        local.write("[UI]\nSkin=Default\n");
    }
    // FindDirectChildrenOnly matches WhenModal, which parents its poll timer to qApp directly.
    void TearDown() override
    {
        // A wait for a dialog that never came must not act on the next test's dialogs.
        qDeleteAll(qApp->findChildren<QTimer *>(QStringLiteral("WhenModalPoll"), Qt::FindDirectChildrenOnly));
    }

    QTemporaryDir m_Dir;
    TFormPaths m_Paths;
};

// --- Base form -------------------------------------------------------------------------------

TEST_F(TBaseFormsTest, GridSettingsAreRestoredByTheNextInstance)
{
    {
        // Hides column 2, moves logical column 3 to the first visual place, widens column 1 to 123
        // and sorts it in descending order. All of this should come back in the next instance.
        std::unique_ptr<TfrmGrids> form(CreateForm<TfrmGrids>(m_Paths));
        EXPECT_FALSE(form->InitPhase());
        QHeaderView *header = form->m_Inputs->horizontalHeader();
        header->setSectionHidden(2, true);
        header->moveSection(3, 0);
        header->resizeSection(1, 123);
        form->m_Inputs->sortByColumn(1, Qt::DescendingOrder);

        // Auto width through the grid pop-up menu, as the user sets it.
        form->PopupGridMenu(form->m_Events, QPoint(10, 10), false);
        // The pop-up menu remembers the view it was opened on, and its actions apply to that view.
        EXPECT_EQ(form->ActiveGridView(), form->m_Events);
        EXPECT_FALSE(form->actColumnAutoWidth()->isChecked());
        form->actColumnAutoWidth()->trigger();
        form->GridPopupMenu()->close();
        EXPECT_TRUE(GridViewSettings::ColumnAutoWidth(form->m_Events));
        EXPECT_EQ(form->ActiveGridView(), nullptr); // the menu forgets the view

        // Closing stores each view's header state in LayoutsFolder under the view's object name,
        // and the form returns to its init phase.
        form->FormClose();
        EXPECT_TRUE(form->InitPhase());
    }
    // The file name is the view's object name plus ".local".
    EXPECT_TRUE(QFile::exists(m_Paths.LayoutsFolder + QStringLiteral("tvInputs.local")));

    // A fresh instance on the same paths reads the stored state back while it is created.
    std::unique_ptr<TfrmGrids> again(CreateForm<TfrmGrids>(m_Paths));
    QHeaderView *header = again->m_Inputs->horizontalHeader();
    EXPECT_TRUE(header->isSectionHidden(2));
    // Visual position 0 now holds logical column 3, the one moved first.
    EXPECT_EQ(header->logicalIndex(0), 3);
    EXPECT_EQ(header->sectionSize(1), 123);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The rows follow the restored sorting, not just the indicator.
    EXPECT_EQ(again->m_Inputs->model()->index(0, 1).data().toString(), QStringLiteral("2-1"));
    // Auto width was set only on the events grid, so only that grid restores it.
    EXPECT_TRUE(GridViewSettings::ColumnAutoWidth(again->m_Events));
    EXPECT_FALSE(GridViewSettings::ColumnAutoWidth(again->m_Inputs));
    // An auto-width grid keeps filling its width when it is resized.
    again->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.get()));
    // After the resize and a short wait for the layout, the header's total length must equal the
    // viewport width again.
    again->resize(again->width() + 150, again->height() + 40);
    QTest::qWait(50);
    const QHeaderView *events = again->m_Events->horizontalHeader();
    EXPECT_EQ(events->length(), again->m_Events->viewport()->width());

    // The menu's check mark shows the view's option.
    again->PopupGridMenu(again->m_Events, QPoint(10, 10), false);
    EXPECT_TRUE(again->actColumnAutoWidth()->isChecked());
    again->GridPopupMenu()->close();

    // Both views' files go, not only the one that was changed.
    again->DeleteGridSettings();
    EXPECT_FALSE(QFile::exists(m_Paths.LayoutsFolder + QStringLiteral("tvInputs.local")));
    EXPECT_FALSE(QFile::exists(m_Paths.LayoutsFolder + QStringLiteral("tvEvents.local")));
}

// Settings stored for four columns are applied to a five-column view. The test expects them to be
// ignored, so column 0 shows again.
TEST_F(TBaseFormsTest, GridSettingsOfOtherColumnsAreIgnoredAndWriteFailuresSkipOneView)
{
    {
        std::unique_ptr<TfrmGrids> form(CreateForm<TfrmGrids>(m_Paths));
        form->m_Inputs->horizontalHeader()->setSectionHidden(0, true);
        form->FormClose();
    }
    // The view gained a column since: it starts as designed.
    std::unique_ptr<TfrmGrids> wider(CreateForm<TfrmGrids>(m_Paths, 5));
    EXPECT_FALSE(wider->m_Inputs->horizontalHeader()->isSectionHidden(0));

    // A view whose file cannot be written is logged; the next view is still written.
    QFile::remove(m_Paths.LayoutsFolder + QStringLiteral("tvInputs.local"));
    QFile::remove(m_Paths.LayoutsFolder + QStringLiteral("tvEvents.local"));
    // A directory stands where the inputs view's file should go, so writing that file fails. The
    // events view is written afterwards all the same.
    ASSERT_TRUE(QDir().mkpath(m_Paths.LayoutsFolder + QStringLiteral("tvInputs.local/blocked")));
    TLogCapture log;
    wider->FormClose();
    EXPECT_TRUE(QFile::exists(m_Paths.LayoutsFolder + QStringLiteral("tvEvents.local")));
    // Exactly one log entry contains this prefix, one for the single failed view. The whole log is
    // printed if the check fails.
    EXPECT_TRUE(log.Entries().filter(QStringLiteral("2|StoreGridSettingsToFile (frmGrids)|")).size() == 1)
        << log.Entries().join(QLatin1Char('\n')).toStdString();
}

// Top, Width and Maximized are checked in the file itself. Left and Height are checked through the
// second window's position and size.
TEST_F(TBaseFormsTest, WindowPositionRoundTripsThroughTheLocalSettingsFile)
{
    TfrmGrids first(m_Paths);
    first.move(40, 50);
    first.resize(420, 310);
    first.SaveWindowPosition(QStringLiteral("Main"));
    TIniFile file(m_Paths.LocalSettingsFileName);
    EXPECT_EQ(
        file.ReadString(QStringLiteral("Main"), QStringLiteral("Top"), QString()), QStringLiteral("50"));
    EXPECT_EQ(
        file.ReadString(QStringLiteral("Main"), QStringLiteral("Width"), QString()), QStringLiteral("420"));
    EXPECT_EQ(
        file.ReadString(QStringLiteral("Main"), QStringLiteral("Maximized"), QString()), QStringLiteral("0"));
    // The [UI] section written in SetUp is still there after the save.
    EXPECT_EQ(
        file.ReadString(QStringLiteral("UI"), QStringLiteral("Skin"), QString()), QStringLiteral("Default"));

    TfrmGrids second(m_Paths);
    second.LoadWindowPosition(QStringLiteral("Main"));
    EXPECT_EQ(second.pos(), QPoint(40, 50));
    EXPECT_EQ(second.size(), QSize(420, 310));
    // The stored Maximized value is "0", so the window is placed, not maximised.
    EXPECT_FALSE(second.windowState() & Qt::WindowMaximized);

    // Stored maximised: maximised again.
    file.WriteString(QStringLiteral("Main"), QStringLiteral("Maximized"), QStringLiteral("1"));
    TfrmGrids maximised(m_Paths);
    maximised.LoadWindowPosition(QStringLiteral("Main"));
    EXPECT_TRUE(maximised.windowState() & Qt::WindowMaximized);

    // A size of zero centres the window on the screen instead of placing it.
    file.WriteString(QStringLiteral("Main"), QStringLiteral("Height"), QStringLiteral("0"));
    TfrmGrids centred(m_Paths);
    centred.resize(200, 100);
    centred.LoadWindowPosition(QStringLiteral("Main"));
    EXPECT_EQ(QRect(centred.pos(), centred.size()).center(),
        QGuiApplication::primaryScreen()->availableGeometry().center());
    EXPECT_FALSE(centred.windowState() & Qt::WindowMaximized);

    // Delete removes the keys, the rest of the file stays.
    first.DeleteWindowPosition(QStringLiteral("Main"));
    // A new TIniFile reads the file again, so the checks see what is on disk.
    TIniFile reread(m_Paths.LocalSettingsFileName);
    EXPECT_FALSE(reread.ValueExists(QStringLiteral("Main"), QStringLiteral("Top")));
    EXPECT_FALSE(reread.ValueExists(QStringLiteral("Main"), QStringLiteral("Maximized")));
    EXPECT_TRUE(reread.ValueExists(QStringLiteral("UI"), QStringLiteral("Skin")));

    // Without the local settings file nothing is written (and the file is not created).
    QFile::remove(m_Paths.LocalSettingsFileName);
    first.SaveWindowPosition(QStringLiteral("Main"));
    EXPECT_FALSE(QFile::exists(m_Paths.LocalSettingsFileName));
}

// Owner 1 takes the lock first, so releasing owner 98 leaves drawing off and Locker still 1. Only
// EndWindowLock(1) turns updates back on and resets Locker to 0.
TEST_F(TBaseFormsTest, OnlyTheFirstOwnerOfTheDrawingLockReleasesIt)
{
    TfrmGrids form(m_Paths);
    form.BeginWindowLock(1);
    form.BeginWindowLock(98);
    EXPECT_FALSE(form.updatesEnabled());
    form.EndWindowLock(98);
    EXPECT_FALSE(form.updatesEnabled());
    EXPECT_EQ(form.Locker(), 1);
    form.EndWindowLock(1);
    EXPECT_TRUE(form.updatesEnabled());
    EXPECT_EQ(form.Locker(), 0);
}

// "Általános" gets a space on each side. " Már " already has its spaces and stays as it is.
// "Alatta" sits under a group with an empty title and is left alone. The second run must not pad
// anything twice.
TEST_F(TBaseFormsTest, LayoutGroupCaptionsArePaddedDownToTheFirstEmptyOne)
{
    QWidget root;
    auto *top = new QGroupBox(QStringLiteral("Általános"), &root);
    auto *sub = new QGroupBox(QStringLiteral(" Már "), top);
    auto *empty = new QGroupBox(QString(), &root);
    auto *underEmpty = new QGroupBox(QStringLiteral("Alatta"), empty);
    TfrmGrids form(m_Paths);
    form.PrepareLayoutGroups(&root);
    form.PrepareLayoutGroups(&root); // a second run changes nothing
    EXPECT_EQ(top->title(), QStringLiteral(" Általános "));
    EXPECT_EQ(sub->title(), QStringLiteral(" Már "));
    EXPECT_EQ(underEmpty->title(), QStringLiteral("Alatta"));
}

// --- Base dialog -----------------------------------------------------------------------------

TEST_F(TBaseFormsTest, AModalDialogDisablesTheMainWindowAndRestoresTheModeOfTheLinkAfterwards)
{
    // The main window starts connected in fmConnected. That mode is what the dialog would restore
    // if it ignored the link.
    TFakeMain main;
    main.m_Connected = true;
    main.SetFormMode(fmConnected);
    main.show();
    std::unique_ptr<TfrmBaseDlg> dialog(CreateForm<TfrmBaseDlg>(&main));

    // The starting values are chosen so that a callback that never ran fails the checks.
    TFormMode modeWhileOpen = fmConnected;
    bool dialogUsable = false;
    WhenModal([&](QWidget *_Modal) {
        modeWhileOpen = main.FormMode();
        dialogUsable = _Modal == dialog.get() && dialog->isEnabled();
        main.m_Connected = false; // the link drops while the dialog is open
        Click(_Modal, "btnClose");
    });
    // Blocks in the dialog's loop until the callback clicks btnClose. Closing that way gives
    // mrCancel.
    const int result = dialog->ShowModal(&main);

    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(modeWhileOpen, fmDisabled);
    EXPECT_TRUE(dialogUsable);
    // One disable when the dialog opened and one enable when it closed.
    EXPECT_EQ(main.m_DisableActions, 1);
    EXPECT_EQ(main.m_EnableActions, 1);
    EXPECT_TRUE(dialog->CancelOnClose());
    // Not the remembered fmConnected: the link is gone.
    EXPECT_EQ(main.FormMode(), fmDisconnected);
    // The dialog stays owned by the main window after it is shown modally.
    EXPECT_EQ(dialog->parentWidget(), &main);
}

// --- Message dialog --------------------------------------------------------------------------

TEST_F(TBaseFormsTest, MessagesArrivingWhileOneIsOpenAreShownAfterItInOrder)
{
    // Every 20 ms, the timer closes whatever message is on screen. On its first tick it also sends
    // three more messages from inside the open one.
    TFakeMain main;
    main.show();
    TMessageLog log;
    TfrmMessageDlg &messages = TfrmMessageDlg::Instance();

    int warningResult = -1;
    int questionResult = -1;
    int closed = 0;
    auto *closer = new QTimer(&main);
    QObject::connect(closer, &QTimer::timeout, &main, [&] {
        if (!messages.IsShown())
            return;
        if (closed == 0) {
            // The refresh timer delivers two more while the first is open.
            warningResult = messages.ShowWarning(&main, QStringLiteral("második"));
            messages.ShowInformation(&main, QStringLiteral("harmadik"));
            questionResult = messages.ShowQuestion(&main, QStringLiteral("nem kérdezhető"));
            // The warning and the information wait in the queue. The question is not kept, so only
            // two are pending.
            EXPECT_EQ(messages.PendingCount(), 2);
        }
        // closed counts the ticks that pressed Close; only the first tick sends the extra
        // messages.
        ++closed;
        Click(&messages, "btnClose");
    });
    closer->start(20);

    // By the time ShowError returns, the two queued messages have been shown and closed as well,
    // so the log holds three entries.
    EXPECT_EQ(messages.ShowError(&main, QStringLiteral("első")), mrCancel);
    closer->stop();

    // A message queued behind an open one returns mrCancel to its caller at once.
    EXPECT_EQ(warningResult, mrCancel);
    EXPECT_EQ(questionResult, mrCancel); // answered at once, and not kept
    EXPECT_EQ(messages.PendingCount(), 0);
    ASSERT_EQ(log.m_Shown.size(), 3);
    EXPECT_EQ(log.m_Shown[0], qMakePair(mtError, QStringLiteral("első")));
    EXPECT_EQ(log.m_Shown[1], qMakePair(mtWarning, QStringLiteral("második")));
    EXPECT_EQ(log.m_Shown[2], qMakePair(mtInformation, QStringLiteral("harmadik")));
}

// The layout check covers the question's title, its icon, the hidden Close button and Yes as the
// default button.
TEST_F(TBaseFormsTest, AQuestionIsAnsweredByItsButtonsAndAnswersOthersWithNo)
{
    TFakeMain main;
    main.show();
    TMessageLog log;
    TfrmMessageDlg &messages = TfrmMessageDlg::Instance();

    int warningResult = -1;
    bool layoutRight = false;
    WhenModal([&](QWidget *_Modal) {
        layoutRight = _Modal->windowTitle() == Tr("Question")
            && _Modal->findChild<QLabel *>(QStringLiteral("imgQuestion"))->isVisible()
            && !_Modal->findChild<QLabel *>(QStringLiteral("imgError"))->isVisible()
            && !_Modal->findChild<QPushButton *>(QStringLiteral("btnClose"))->isVisible()
            && _Modal->findChild<QPushButton *>(QStringLiteral("btnYes"))->isDefault();
        // A warning sent while a question is open returns mrNo right away. It is kept and shown
        // once the question closes.
        warningResult = messages.ShowWarning(&main, QStringLiteral("közben"));
        Click(_Modal, "btnNo");
        // The kept warning comes next; close it too.
        WhenModal([](QWidget *_Next) { Click(_Next, "btnClose"); });
    });
    // The question returns the button that was pressed, here No.
    EXPECT_EQ(messages.ShowQuestion(&main, QStringLiteral("Biztosan?")), mrNo);
    EXPECT_TRUE(layoutRight);
    EXPECT_EQ(warningResult, mrNo);
    ASSERT_EQ(log.m_Shown.size(), 2);
    EXPECT_EQ(log.m_Shown[1].first, mtWarning);

    // A second question, answered with Yes, gives mrYes.
    WhenModal([](QWidget *_Modal) { Click(_Modal, "btnYes"); });
    EXPECT_EQ(messages.ShowQuestion(&main, QStringLiteral("Még egyszer?")), mrYes);
}

// Advance answers are used in order: mrYes for the question and mrCancel for the error. No window
// opens for either.
TEST_F(TBaseFormsTest, AnswersGivenInAdvanceReplaceTheWindowAndSeeThePreparedText)
{
    TMessageLog log;
    TfrmMessageDlg::SetNextAnswer(mrYes);
    TfrmMessageDlg::SetNextAnswer(mrCancel);
    TfrmMessageDlg &messages = TfrmMessageDlg::Instance();
    EXPECT_EQ(messages.ShowQuestion(nullptr, QStringLiteral("Első sor.\r\n\r\nMásodik sor.")), mrYes);
    EXPECT_EQ(messages.ShowMessage(mtError, nullptr, QStringLiteral("Hiba")), mrCancel);
    // An mtNone message gives mrNone, uses no advance answer and is not logged, so the log holds
    // two entries.
    EXPECT_EQ(messages.ShowMessage(mtNone, nullptr, QStringLiteral("semmi")), mrNone);
    EXPECT_FALSE(messages.IsShown());
    ASSERT_EQ(log.m_Shown.size(), 2);
    // The logged text is the prepared one: each "\r\n\r\n" becomes a single "\n".
    EXPECT_EQ(log.m_Shown[0].second, QStringLiteral("Első sor.\nMásodik sor."));
    EXPECT_EQ(TfrmMessageDlg::NextAnswerCount(), 0);
}

// --- Progress dialog -------------------------------------------------------------------------

TEST_F(TBaseFormsTest, TheProgressWindowFollowsTheFiguresAndItsCancelReachesTheMainWindow)
{
    // The Cancelled signal reports the mode that was running when the user cancelled.
    TFakeMain main;
    main.show();
    TfrmProgressbarDlg &progress = TfrmProgressbarDlg::Instance();
    QList<TTransferMode> cancelled;
    QObject::connect(
        &progress, &TfrmProgressbarDlg::Cancelled, &main, [&](TTransferMode _Mode) { cancelled << _Mode; });

    // Position 50 of 200 shows as 25% on the bar. Showing the window disables the main window and
    // its actions once.
    progress.Init(tmRead, QStringLiteral("Olvasás folyamatban"), 50, 200, true);
    ASSERT_TRUE(progress.isVisible());
    EXPECT_FALSE(progress.Hidden());
    EXPECT_TRUE(main.Disabled());
    EXPECT_EQ(main.m_DisableActions, 1);
    // The progress window must stay usable even though its main window is disabled.
    EXPECT_TRUE(progress.isEnabled()); // although the main window is disabled
    EXPECT_EQ(progress.windowTitle(), Tr("CaptionOfRead"));
    auto *bar = progress.findChild<QProgressBar *>(QStringLiteral("pbProgress"));
    EXPECT_EQ(bar->text(), QStringLiteral("25%"));
    EXPECT_TRUE(progress.findChild<QLabel *>(QStringLiteral("imgRead"))->isVisible());
    EXPECT_FALSE(progress.findChild<QLabel *>(QStringLiteral("imgWrite"))->isVisible());
    EXPECT_EQ(progress.findChild<QLabel *>(QStringLiteral("lblMessage"))->text(),
        QStringLiteral("Olvasás folyamatban"));

    // The next tick: another mode, another picture, a running bar; shown once only.
    progress.Init(tmConnecting, QStringLiteral("Kapcsolódás"), 0, 0, true);
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_TRUE(progress.findChild<QLabel *>(QStringLiteral("imgConnecting"))->isVisible());
    EXPECT_EQ(progress.Locker(), 0);
    EXPECT_EQ(main.m_DisableActions, 1);

    // Cancel records the request, emits the current mode (tmConnecting, from the latest Init),
    // hides the window and enables the main window and its actions once.
    Click(&progress, "btnClose");
    EXPECT_TRUE(progress.CancelRequested());
    EXPECT_EQ(cancelled, QList<TTransferMode> { tmConnecting });
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(main.Disabled());
    EXPECT_EQ(main.m_EnableActions, 1);

    // Disconnecting cannot be cancelled: neither the button nor Escape does anything.
    progress.Init(tmDisconnecting, QStringLiteral("Bontás"), 0, 0, true);
    EXPECT_FALSE(progress.CancelRequested());
    EXPECT_FALSE(progress.findChild<QPushButton *>(QStringLiteral("btnClose"))->isEnabled());
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(cancelled.size(), 1);
    // The test hides the window itself, because nothing else would close it.
    progress.hide();
    EXPECT_TRUE(progress.Hidden());
}

// --- Input dialog ----------------------------------------------------------------------------

class TInputDlgTest : public TBaseFormsTest
{
protected:
    // One record in mdInputs: sensitivity 500 ms, restore sensitivity 2 s, delay 10, H24 on and
    // status ssNone. This is the record the dialog edits.
    void SetUp() override
    {
        TBaseFormsTest::SetUp();
        m_Inputs = std::make_unique<TMemData>(QStringLiteral("mdInputs"));
        m_Inputs->AddField(QStringLiteral("STATUS"), ftInteger);
        m_Inputs->AddField(QStringLiteral("ID"), ftString, 10);
        m_Inputs->AddField(QStringLiteral("POL"), ftString, 5);
        for (const char *name :
            { "ISEN.DISPLAY", "ISEN.ME", "OSEN.DISPLAY", "OSEN.ME", "ED", "LD", "H24", "LIM", "FORC", "FOL" })
            m_Inputs->AddField(QString::fromLatin1(name), ftInteger);
        m_Inputs->AddField(QStringLiteral("NAME"), ftString, 20);
        m_Inputs->Append();
        m_Inputs->FieldByName(QStringLiteral("STATUS")).SetAsInteger(ssNone);
        m_Inputs->FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("IN1"));
        m_Inputs->FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Bejárat"));
        m_Inputs->FieldByName(QStringLiteral("POL")).SetAsString(QStringLiteral("NC"));
        m_Inputs->FieldByName(QStringLiteral("ISEN.DISPLAY")).SetAsInteger(500);
        m_Inputs->FieldByName(QStringLiteral("ISEN.ME")).SetAsInteger(EditValidators::muMillisecond);
        m_Inputs->FieldByName(QStringLiteral("OSEN.DISPLAY")).SetAsInteger(2);
        m_Inputs->FieldByName(QStringLiteral("OSEN.ME")).SetAsInteger(EditValidators::muSecond);
        m_Inputs->FieldByName(QStringLiteral("ED")).SetAsInteger(10);
        m_Inputs->FieldByName(QStringLiteral("H24")).SetAsInteger(1);
        m_Inputs->Post();
        // The dialog belongs to the fake main window, and SetInputs points it at the record above.
        m_Dialog.reset(CreateForm<TfrmInputDlg>(&m_Main));
        m_Dialog->SetInputs(m_Inputs.get());
        m_Main.show();
    }
    void TearDown() override
    {
        // The dialog goes before the base TearDown and before the record it edits.
        m_Dialog.reset();
        TBaseFormsTest::TearDown();
    }

    // A field's value as text, such as "600" for the clamped delay.
    QString Text(const char *_Field) const
    {
        return m_Inputs->FieldByName(QString::fromLatin1(_Field)).AsString();
    }

    TFakeMain m_Main;
    std::unique_ptr<TMemData> m_Inputs;
    std::unique_ptr<TfrmInputDlg> m_Dialog;
};

TEST_F(TInputDlgTest, NameEditsTheUsersNameAndTheIdentifierStays)
{
    TMessageLog log;
    bool loaded = false;
    WhenModal([&](QWidget *_Modal) {
        auto *name = _Modal->findChild<QLineEdit *>(QStringLiteral("edNAME"));
        loaded = name->text() == QStringLiteral("Bejárat")
            && _Modal->findChild<QLineEdit *>(QStringLiteral("edID"))->text() == QStringLiteral("IN1")
            && _Modal->findChild<QComboBox *>(QStringLiteral("cbPOL"))->currentData().toString()
                == QStringLiteral("NC")
            && _Modal->findChild<QCheckBox *>(QStringLiteral("chkH24"))->isChecked();
        name->clear();
        // The refused characters never reach the editor.
        TypeText(name, QStringLiteral("Hátsó~<ajtó>=|&$%\",^?'"));
        // 700 is typed over the delay. The field then holds 600, the top of its range.
        auto *entry = _Modal->findChild<TNumberEdit *>(QStringLiteral("seED"));
        entry->selectAll();
        QTest::keyClicks(entry, QStringLiteral("700"));
        // A checked box is stored as 1.
        _Modal->findChild<QCheckBox *>(QStringLiteral("chkLIM"))->setChecked(true);
        Click(_Modal, "btnOk");
    });
    EXPECT_EQ(m_Dialog->ShowModal(&m_Main), mrOk);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(Text("NAME"), QStringLiteral("Hátsóajtó"));
    EXPECT_EQ(Text("ID"), QStringLiteral("IN1"));
    EXPECT_EQ(Text("ED"), QStringLiteral("600")); // the delay is clamped to its range
    EXPECT_EQ(Text("LIM"), QStringLiteral("1"));
    EXPECT_EQ(Text("H24"), QStringLiteral("1"));
    // Saving marks the record as modified and posts it, leaving the data in browse state.
    EXPECT_EQ(m_Inputs->FieldByName(QStringLiteral("STATUS")).AsInteger(), ssModified);
    EXPECT_EQ(m_Inputs->State(), TMemData::dsBrowse);
    EXPECT_TRUE(log.m_Shown.isEmpty());
}

// The advance mrCancel answers the error about the empty name, so the dialog stays open instead of
// closing.
TEST_F(TInputDlgTest, AnEmptyNameIsRefusedAndClosingOtherwiseCancelsTheEdit)
{
    TMessageLog log;
    TfrmMessageDlg::SetNextAnswer(mrCancel);
    bool stillOpen = false;
    WhenModal([&](QWidget *_Modal) {
        _Modal->findChild<QLineEdit *>(QStringLiteral("edNAME"))->clear();
        Click(_Modal, "btnOk");
        // Pressing OK with an empty name must not close the dialog.
        stillOpen = _Modal->isVisible();
        Click(_Modal, "btnClose"); // "Mégse"
    });
    EXPECT_EQ(m_Dialog->ShowModal(&m_Main), mrCancel);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(log.m_Shown.size(), 1);
    EXPECT_EQ(log.m_Shown[0], qMakePair(mtError, Tr("NameIsRequired")));
    // Cancel drops the edit, so the name, the status and the browse state are as they were before.
    EXPECT_EQ(Text("NAME"), QStringLiteral("Bejárat"));
    EXPECT_EQ(m_Inputs->FieldByName(QStringLiteral("STATUS")).AsInteger(), ssNone);
    EXPECT_EQ(m_Inputs->State(), TMemData::dsBrowse);
}

// Each correction shows an information message. The two advance answers keep them from blocking.
TEST_F(TInputDlgTest, ASensitivityOutsideOneHundredMillisecondsToAnHourIsCorrected)
{
    TMessageLog log;
    TfrmMessageDlg::SetNextAnswer(mrCancel);
    TfrmMessageDlg::SetNextAnswer(mrCancel);
    WhenModal([&](QWidget *_Modal) {
        // Two hours: 120 minutes.
        auto *number = _Modal->findChild<TNumberEdit *>(QStringLiteral("seISEN"));
        number->selectAll();
        // "1e20" becomes "120" because the "e" is refused; with minutes as the unit, that is two
        // hours.
        QTest::keyClicks(number, QStringLiteral("1e20")); // the "e" is not typed
        EXPECT_EQ(number->text(), QStringLiteral("120"));
        auto *unit = _Modal->findChild<QComboBox *>(QStringLiteral("cbISENME"));
        unit->setCurrentIndex(unit->findData(int(EditValidators::muMinute)));
        // 50 milliseconds on the restore sensitivity.
        auto *restore = _Modal->findChild<TNumberEdit *>(QStringLiteral("seOSEN"));
        // 50 ms is below the lowest allowed value.
        restore->setValue(50);
        auto *restoreUnit = _Modal->findChild<QComboBox *>(QStringLiteral("cbOSENME"));
        restoreUnit->setCurrentIndex(restoreUnit->findData(int(EditValidators::muMillisecond)));
        Click(_Modal, "btnOk");
    });
    EXPECT_EQ(m_Dialog->ShowModal(&m_Main), mrOk);
    // 120 minutes is above one hour, so it is set to 60 minutes. 50 ms is raised to 100 ms, and
    // each keeps its unit.
    EXPECT_EQ(Text("ISEN.DISPLAY"), QStringLiteral("60"));
    EXPECT_EQ(Text("ISEN.ME"), QString::number(EditValidators::muMinute));
    EXPECT_EQ(Text("OSEN.DISPLAY"), QStringLiteral("100"));
    EXPECT_EQ(Text("OSEN.ME"), QString::number(EditValidators::muMillisecond));
    ASSERT_EQ(log.m_Shown.size(), 2);
    EXPECT_EQ(log.m_Shown[0], qMakePair(mtInformation, Tr("TimePeriodValidationError1")));
}

// --- Editor glue -----------------------------------------------------------------------------

TEST(EditorGlue, ANumberEditCorrectsItsEntryWhenCommittedAndShowsTheMessage)
{
    TMessageLog log;
    TNumberEdit edit;
    // This rule sets the range to 30 through 600.
    edit.SetValidation(EditValidators::nvMinuteLifeSignal);
    EXPECT_EQ(edit.minimum(), 30);
    EXPECT_EQ(edit.maximum(), 600);
    struct TCase
    {
        const char *Typed;
        int Value;
        bool Message;
    };
    // As the cases show, 95 becomes 120 and 20 becomes 60, each with a message. 120 is kept. 700
    // is above the maximum and is clamped to 600 with no message.
    const TCase cases[]
        = { { "95", 120, true }, { "120", 120, false }, { "20", 60, true }, { "700", 600, false } };
    for (const TCase &c : cases) {
        // An advance answer only where a message is expected, so that message does not block.
        if (c.Message)
            TfrmMessageDlg::SetNextAnswer(mrCancel);
        log.m_Shown.clear();
        edit.selectAll();
        QTest::keyClicks(&edit, QString::fromLatin1(c.Typed));
        QTest::keyClick(&edit, Qt::Key_Return);
        EXPECT_EQ(edit.value(), c.Value) << c.Typed;
        EXPECT_EQ(log.m_Shown.size(), c.Message ? 1 : 0) << c.Typed;
        // The name of the last message is recorded only when one was shown; otherwise it is empty.
        EXPECT_EQ(edit.LastMessageName(), c.Message ? QStringLiteral("RoundZaxLfq") : QString()) << c.Typed;
    }

    // Switching the rule re-checks the value at once.
    edit.SetValidation(EditValidators::nvSiaLifeSignal);
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("90000"));
    edit.Commit();
    EXPECT_EQ(edit.value(), 86400);
}

TEST(EditorGlue, KeyFiltersAndCharacterValidatorsKeepRefusedCharactersOut)
{
    QLineEdit numeric;
    AttachNumericKeyPress(&numeric);
    // Minus, comma, dot, "e" and "E" are dropped, and only the digits 123456 remain.
    QTest::keyClicks(&numeric, QStringLiteral("1-2,3.4e5E6"));
    EXPECT_EQ(numeric.text(), QStringLiteral("123456"));

    QLineEdit registry;
    AttachApostropheKeyPress(&registry);
    QTest::keyClicks(&registry, QStringLiteral("O'Brien"));
    EXPECT_EQ(registry.text(), QStringLiteral("OBrien"));
    registry.clear();
    // Text inserted in code goes through the same check. It is refused as a whole, not just the
    // apostrophe.
    registry.insert(QStringLiteral("pasted'quote")); // a paste is refused as a whole
    EXPECT_EQ(registry.text(), QString());
}

// --- Look ------------------------------------------------------------------------------------

// Every text of a shown dialog fits its widget, in both languages.
void ExpectNothingCutOff(QWidget *_Dialog, const QString &_Context)
{
    // Only visible widgets count. Labels, buttons and combo boxes must be at least their minimum
    // size hint, and group boxes at least as wide as their title.
    for (QWidget *widget : _Dialog->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        if (qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget)
            || qobject_cast<QComboBox *>(widget)) {
            EXPECT_GE(widget->width(), widget->minimumSizeHint().width())
                << _Context.toStdString() << ": " << widget->objectName().toStdString() << " "
                << widget->metaObject()->className();
            EXPECT_GE(widget->height(), widget->minimumSizeHint().height())
                << _Context.toStdString() << ": " << widget->objectName().toStdString();
        }
        if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            EXPECT_GE(group->width(), group->fontMetrics().horizontalAdvance(group->title()))
                << _Context.toStdString() << ": " << group->objectName().toStdString();
        }
    }
    // A picture named after the context is saved only when KONFEX_SCREENSHOT_DIR is set.
    const QString folder = qEnvironmentVariable("KONFEX_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        _Dialog->grab().save(folder + QLatin1Char('/') + _Context + QStringLiteral(".png"));
}

// Each shipped language is checked in turn: the input dialog, a short and a long message, and two
// progress windows.
TEST_F(TInputDlgTest, DialogsShowTheirTextsWhole)
{
    TLocalizer &localizer = TLocalizer::Instance();
    localizer.Load(TLocalizer::DefaultFolder());
    QList<TLanguageInfo> languages = localizer.Languages();
    const int original = localizer.LanguageId();
    // Needs at least two languages. The default language gets no suffix, and every other one gets
    // "-en" in its picture names.
    ASSERT_GE(languages.size(), 2) << "the shipped language files were not found";
    TMessageLog log;
    for (const TLanguageInfo &language : languages) {
        localizer.SetLanguage(language.Id);
        const QString suffix
            = language.Id == TLocalizer::DefaultLanguageId ? QString() : QStringLiteral("-en");

        WhenModal([&](QWidget *_Modal) {
            ExpectNothingCutOff(_Modal, QStringLiteral("input-dialog") + suffix);
            Click(_Modal, "btnClose");
        });
        // Closed with btnClose from inside its own loop. The result is not checked here.
        m_Dialog->ShowModal(&m_Main);

        TfrmMessageDlg &messages = TfrmMessageDlg::Instance();
        WhenModal([&](QWidget *_Modal) {
            ExpectNothingCutOff(_Modal, QStringLiteral("message-dialog") + suffix);
            Click(_Modal, "btnNo");
        });
        messages.ShowQuestion(&m_Main, Tr("ModuleFactoryResetQuestion"));
        WhenModal([&](QWidget *_Modal) {
            ExpectNothingCutOff(_Modal, QStringLiteral("message-dialog-long") + suffix);
            Click(_Modal, "btnClose");
        });
        messages.ShowWarning(
            &m_Main, Tr("ScanGsmOperatorsInfo") + QStringLiteral("\n\n") + Tr("RegistrationPinCodeRequired"));

        TfrmProgressbarDlg &progress = TfrmProgressbarDlg::Instance();
        // Position 120 of 300. The Cancel button's text must come from the current language.
        progress.Init(tmRead, Tr("ReadProperties"), 120, 300, true);
        EXPECT_EQ(progress.findChild<QPushButton *>(QStringLiteral("btnClose"))->text(), Tr("Cancel"));
        ExpectNothingCutOff(&progress, QStringLiteral("progress-dialog") + suffix);
        // A long text, to check that the window grows to fit it.
        progress.Init(tmWrite, Tr("ApplyFirmwareUpdate"), 30, 300, false);
        ExpectNothingCutOff(&progress, QStringLiteral("progress-dialog-long") + suffix);
        progress.hide();
    }
    // The language is set back, so later tests see the one in use before.
    localizer.SetLanguage(original);
}

} // namespace
