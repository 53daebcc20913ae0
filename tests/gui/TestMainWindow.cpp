// The main window driven through its real widgets, offscreen, with the whole program behind
// it: the connection manager on the USB connector, talking to the simulated default module in
// this process. Connecting with each kind of password, reading, editing in a form and in a
// grid, writing (the module then holds exactly those edits), cancelling a read in the progress
// window, refused entries, and closing while connected.
#include "Common/Localizer.h"
#include "Connection/ConnectionManager.h"
#include "Connection/DataSlot.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "FieldBinder.h"
#include "Forms/Main.h"
#include "Forms/MessageDlg.h"
#include "Forms/ProgressbarDlg.h"
#include "GridView.h"
#include "HID/HIDTransport.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "SessionOptions.h"
#include "SimDefaultModule.h"
#include "SimHIDBackend.h"
#include "SimModule.h"
#include "SimTables.h"
#include "SimUsbDevice.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

QString Text(const char *_Constant)
{
    return TLocalizer::Instance().Text(QString::fromLatin1(_Constant));
}

// Types _Text key by key, also the characters QTest's key table does not know (accented
// letters arrive as key events carrying their text, as from a Hungarian keyboard).
void TypeKeys(QWidget *_Widget, const QString &_Text)
{
    for (const QChar character : _Text) {
        if (character.unicode() < 128) {
            QTest::keyClicks(_Widget, QString(character));
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(_Widget, &press);
        QApplication::sendEvent(_Widget, &release);
    }
}

// One message the window showed (answered in advance, so none blocks the test).
struct TShown
{
    TMessageType Type;
    QString Text;
};

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Tables = TSimDefaultModule::Install(m_Device->Module());

        TModuleSession::TOptions options = KonfexTest::SessionOptions(m_Root.path());
        options.DataSlotTimeOuts.TableMs = 5000;
        options.DataSlotTimeOuts.OtherMs = 5000;
        m_Session = std::make_unique<TModuleSession>(options);
        m_Session->Transports().Register(HIDTransport(std::make_shared<TSimHIDBackend>(m_Device)));
        m_Manager = &m_Session->Manager();
        m_Main = &m_Session->Main();
        m_Models = &m_Session->Models();
        TfrmBase::SetDefaultPaths(TFormPaths::FromSettings(*m_Main));

        TMainContext context;
        context.Main = m_Main;
        context.Models = m_Models;
        context.Connection = m_Manager;
        context.Chain = &m_Session->Chain();
        context.Demo = true;
        context.DemoAdminPassword = S(TSimDefaultModule::AdminPassword);
        context.DemoSuperAdminPassword = S(TSimDefaultModule::SuperAdminPassword);
        m_Window = std::make_unique<TfrmMain>(context);
        m_Window->FormCreate();
        m_Session->Start([this] { m_Window->DoAfterCreated(); });
        m_Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));

        TfrmMessageDlg::ClearNextAnswers();
        QObject::connect(&TfrmMessageDlg::Instance(), &TfrmMessageDlg::MessageShown, m_Window.get(),
            [this](TMessageType _Type, const QString &_Text) {
                m_Shown.append({ _Type, _Text });
            });
    }

    void TearDown() override
    {
        // Whatever a test left, nothing may wait for an answer now.
        for (int i = 0; i < 20; ++i)
            TfrmMessageDlg::SetNextAnswer(mrCancel);
        if (m_Window && m_Window->isVisible()) {
            for (QWidget *editor : m_Window->PropertyBinder().InvalidEditors())
                m_Window->PropertyBinder().Discard(editor);
            m_Window->close();
        }
        m_Session->Stop();
        m_Window.reset();
        m_Session.reset();
        TfrmMessageDlg::ClearNextAnswers();
        if (HasFailure())
            std::cerr
                << m_Log.Entries().mid(qMax(0, int(m_Log.Entries().size()) - 80)).join(u'\n').toStdString()
                << std::endl;
    }

    QAction *Action(const char *_Name) const { return m_Window->findChild<QAction *>(S(_Name)); }
    template <class T> T *Widget(const QString &_Name) const { return m_Window->findChild<T *>(_Name); }
    TMemField &Setting(const char *_Name) const { return m_Main->Setting(S(_Name)); }
    TSimModule &Module() const { return m_Device->Module(); }
    TfrmProgressbarDlg &Progress() const { return TfrmProgressbarDlg::Instance(); }

    // Types the password and presses Connect; the answers are those the window asks for.
    void PressConnect(const QString &_Password, std::initializer_list<int> _Answers = {})
    {
        TfrmMessageDlg::ClearNextAnswers();
        for (int answer : _Answers)
            TfrmMessageDlg::SetNextAnswer(answer);
        // What the module or the engine reports on the way is acknowledged.
        for (int i = 0; i < 3; ++i)
            TfrmMessageDlg::SetNextAnswer(mrCancel);
        auto *password = Widget<QLineEdit>(S("meAdminPassword"));
        password->clear();
        TypeKeys(password, _Password);
        Action("actConnect")->trigger();
    }

    // Connected, the connect sequence over, the progress window gone.
    bool WaitConnected()
    {
        return QTest::qWaitFor(
            [&] { return m_Manager->Ready() && m_Window->IsConnected() && Progress().Hidden(); }, 20000);
    }

    // Opens a page as the user does, through its navigation action.
    void ShowPage(const char *_Action)
    {
        Action(_Action)->trigger();
        ASSERT_EQ(m_Window->CurrentPage(), m_Window->Page(S(_Action))) << _Action;
    }

    // Presses Read or Write and waits until the operation is over.
    TReadWriteChain::TOutcome Run(const char *_Action)
    {
        QSignalSpy finished(m_Window.get(), &TfrmMain::OperationFinished);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Action(_Action)->isEnabled(); }, 10000)) << _Action;
        Action(_Action)->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 60000)) << _Action;
        return finished.isEmpty() ? TReadWriteChain::TOutcome()
                                  : finished.first().first().value<TReadWriteChain::TOutcome>();
    }

    // Types into a bound text editor and commits with Enter.
    void Type(const QString &_Field, const QString &_Text)
    {
        auto *editor = Widget<QLineEdit>(_Field);
        ASSERT_NE(editor, nullptr) << _Field.toStdString();
        editor->setFocus();
        editor->selectAll();
        editor->del();
        TypeKeys(editor, _Text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // What the module holds: its properties and the records of its tables, one line each.
    QStringList ModuleState() const
    {
        QStringList state;
        const QMap<QString, QString> properties = Module().Properties();
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            state << S("PROP ") + it.key() + u'=' + it.value();
        const QList<std::pair<const char *, const char *>> tables
            = { { "EVSCH", "name" }, { "INCF", "id" }, { "INEV", "uid" }, { "SRVEV", "uid" },
                  { "UEVCFG", "uid" }, { "VFLIST", "name" }, { "CFGACR", "uid" } };
        for (const auto &[table, key] : tables) {
            for (const TSimRecord &record : m_Tables->Records(S(table))) {
                for (auto it = record.Fields.cbegin(); it != record.Fields.cend(); ++it)
                    state << S(table) + u' ' + record.Field(S(key)) + u' ' + it.key() + u'=' + it.value();
            }
        }
        return state;
    }

    static QStringList Difference(const QStringList &_Before, const QStringList &_After)
    {
        QStringList difference;
        for (const QString &line : _Before) {
            if (!_After.contains(line))
                difference << u'-' + line;
        }
        for (const QString &line : _After) {
            if (!_Before.contains(line))
                difference << u'+' + line;
        }
        difference.sort();
        return difference;
    }

    QStringList ShownTexts() const
    {
        QStringList texts;
        for (const TShown &shown : m_Shown)
            texts << shown.Text;
        return texts;
    }

    TLogCapture m_Log;
    QTemporaryDir m_Root;
    std::shared_ptr<TSimUsbDevice> m_Device = std::make_shared<TSimUsbDevice>();
    std::shared_ptr<TSimTables> m_Tables;
    std::unique_ptr<TModuleSession> m_Session;
    TConnectionManager *m_Manager = nullptr;
    TdmMain *m_Main = nullptr;
    TEventModels *m_Models = nullptr;
    std::unique_ptr<TfrmMain> m_Window;
    QList<TShown> m_Shown;
};

TEST_F(MainWindow, StartsOnTheConnectionPageAndSaysItIsADemo)
{
    EXPECT_EQ(m_Window->CurrentPage(), m_Window->Page(S("actConnectionParameters")));
    EXPECT_TRUE(m_Window->windowTitle().contains(Text("DemoCaption")));
    auto *banner = Widget<QLabel>(S("lblDemo"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->text().contains(S(TSimDefaultModule::SuperAdminPassword)));
    // Nothing secret is filled in for the user, and what is typed stays masked.
    auto *password = Widget<QLineEdit>(S("meAdminPassword"));
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // Modes without a transport cannot be chosen and say why.
    EXPECT_TRUE(Action("actSetConnectionModeUSB")->isEnabled());
    EXPECT_FALSE(Action("actSetConnectionModeZax")->isEnabled());
    EXPECT_TRUE(Action("actSetConnectionModeZax")->toolTip().contains(Text("ModeNotAvailable")));
}

TEST_F(MainWindow, EveryPropertyOfTheModuleHasItsEditor)
{
    // A property is edited in its own editor or in the one of its display companion.
    const TMemData &properties = m_Main->mdModuleProperties();
    QStringList missing;
    for (int index = 0; index < properties.FieldCount(); ++index) {
        const QString name = properties.Field(index).Name();
        if (name.endsWith(S(".DISPLAY")) || name.endsWith(S(".HEX")))
            continue;
        const TFieldBinder &binder = m_Window->PropertyBinder();
        if (!binder.Editor(name) && !binder.Editor(name + S(".DISPLAY")) && !binder.Editor(name + S(".HEX")))
            missing << name;
    }
    EXPECT_EQ(missing, QStringList());
}

TEST_F(MainWindow, ReadEditAndWriteLeaveTheModuleHoldingExactlyTheEdits)
{
    PressConnect(S(TSimDefaultModule::SuperAdminPassword));
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), 2);

    ShowPage("actGeneralSettings");
    const TReadWriteChain::TOutcome read = Run("actRead");
    ASSERT_TRUE(read.Success);
    EXPECT_EQ(m_Window->Chain().LastStartedStatus(), 19);
    EXPECT_TRUE(Progress().Hidden());
    EXPECT_EQ(
        Widget<QLineEdit>(S("IPC1:CFG.IP"))->text(), Module().Property(S("IPC1:CFG.IP")).value_or(QString()));
    const QStringList before = ModuleState();

    // A value in a page editor.
    ShowPage("actChannels");
    Type(S("SMSC4:CFG.NAME"), S("Éjjeliőr"));
    EXPECT_EQ(m_Main->Property(S("SMSC4:CFG.NAME")).AsString(), S("Éjjeliőr"));

    // A record in a grid: the message typed into its cell, an e-mail switched on.
    ShowPage("actInEvents");
    TGridView *grid = Widget<TGridView>(S("tvInEventsGrid"));
    ASSERT_NE(grid, nullptr);
    QAbstractItemModel &rows = grid->SortModel();
    int messageColumn = -1, mailColumn = -1;
    for (int column = 0; column < rows.columnCount(); ++column) {
        if (grid->EditModel().FieldOfColumn(column) == S("MSG"))
            messageColumn = column;
        if (grid->EditModel().FieldOfColumn(column) == S("E3"))
            mailColumn = column;
    }
    ASSERT_GE(messageColumn, 0);
    ASSERT_GE(mailColumn, 0);
    const QModelIndex message = rows.index(0, messageColumn);
    const QModelIndex mail = rows.index(0, mailColumn);
    ASSERT_EQ(rows.data(mail, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    ASSERT_TRUE(rows.setData(mail, Qt::Checked, Qt::CheckStateRole));
    grid->View()->setCurrentIndex(message);
    grid->View()->edit(message);
    auto *cellEditor = grid->View()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(cellEditor, nullptr);
    cellEditor->setFocus();
    cellEditor->selectAll();
    TypeKeys(cellEditor, S("Bejárat nyitva"));
    const QString eventUid = grid->Table().FieldByName(S("UID")).AsString();

    // Write is pressed with the cell still being typed into: the entry goes with it.
    const TReadWriteChain::TOutcome write = Run("actWrite");
    ASSERT_TRUE(write.Success) << write.Message.toStdString();
    const QString oldMessage = [&] {
        for (const QString &line : before) {
            if (line.startsWith(S("INEV ") + eventUid + S(" msg=")))
                return line.mid(line.indexOf(u'=') + 1);
        }
        return QString();
    }();
    QStringList expected { S("+PROP SMSC4:CFG.NAME=Éjjeliőr"),
        S("+INEV ") + eventUid + S(" msg=Bejárat nyitva"), S("+INEV ") + eventUid + S(" e3=1"),
        S("-INEV ") + eventUid + S(" msg=") + oldMessage, S("-INEV ") + eventUid + S(" e3=0") };
    for (const QString &line : before) {
        if (line.startsWith(S("PROP SMSC4:CFG.NAME=")))
            expected << u'-' + line;
    }
    expected.sort();
    EXPECT_EQ(Difference(before, ModuleState()), expected);
}

TEST_F(MainWindow, CancelInTheProgressWindowStopsARead)
{
    PressConnect(S(TSimDefaultModule::SuperAdminPassword));
    ASSERT_TRUE(WaitConnected());
    ShowPage("actGeneralSettings");
    // A slow module, so the read is still early on when the user cancels.
    m_Device->SetReplyDelay(150);
    QSignalSpy finished(m_Window.get(), &TfrmMain::OperationFinished);
    Action("actRead")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Progress().Hidden(); }, 10000));
    QPushButton *cancel = Progress().CloseButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->isEnabled(); }, 5000));
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 20000));
    m_Device->SetReplyDelay(0);

    const auto outcome = finished.first().first().value<TReadWriteChain::TOutcome>();
    EXPECT_FALSE(outcome.Success);
    EXPECT_TRUE(outcome.Message.isEmpty());
    EXPECT_LT(m_Window->Chain().LastStartedStatus(), 19);
    EXPECT_FALSE(m_Window->Chain().Running());
    EXPECT_FALSE(Setting("ENABLE_WRITE").AsBoolean());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Progress().Hidden() && Action("actRead")->isEnabled(); }, 5000));
    // Still connected, and a new read runs through.
    EXPECT_TRUE(m_Window->IsConnected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Manager->DataSlot()->HasJob(); }, 10000));
    EXPECT_TRUE(Run("actRead").Success);
}

TEST_F(MainWindow, AnEmptyPasswordAsksBeforeConnectingReadOnly)
{
    // "No" leaves everything as it was.
    PressConnect(QString(), { mrNo });
    ASSERT_EQ(m_Shown.size(), 1);
    EXPECT_EQ(m_Shown.first().Type, mtQuestion);
    EXPECT_EQ(m_Shown.first().Text, Text("ReadOnlyConnectionQuestion"));
    QTest::qWait(300);
    EXPECT_FALSE(m_Manager->Connecting());
    EXPECT_FALSE(m_Manager->Connected());
    EXPECT_TRUE(Action("actConnect")->isEnabled());

    // "Yes" connects without rights.
    PressConnect(QString(), { mrYes });
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), 0);
    EXPECT_FALSE(m_Window->HasAdminPrivileges());
}

TEST_F(MainWindow, EachPasswordGivesItsPrivilegeLevel)
{
    struct TCase
    {
        const char *Password;
        int Level;
        bool Admin;
        bool SuperAdmin;
    };
    const TCase cases[] = {
        { TSimDefaultModule::SuperAdminPassword, 2, true, true },
        { TSimDefaultModule::AdminPassword, 1, true, false },
        { "0000", 0, false, false },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Password);
        m_Shown.clear();
        PressConnect(S(c.Password));
        ASSERT_TRUE(WaitConnected());
        // Only a refused password is worth a message.
        EXPECT_EQ(m_Shown.isEmpty(), c.Admin) << ShownTexts().join(u'|').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_Window->HasAdminPrivileges() == c.Admin; }, 5000));
        EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), c.Level);
        EXPECT_EQ(m_Window->HasSuperAdminPrivileges(), c.SuperAdmin);
        ShowPage("actGeneralSettings");
        // A wrong password reads nothing and changes nothing; the identifiers need super rights.
        EXPECT_EQ(Action("actRead")->isEnabled(), c.Admin);
        EXPECT_EQ(!Widget<QLineEdit>(S("IPC:CFG.UC"))->isReadOnly(), c.SuperAdmin);
        EXPECT_EQ(!Widget<QLineEdit>(S("GPRS:APN1.APN"))->isReadOnly(), c.Admin);
        Action("actDisconnect")->trigger();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !m_Manager->Connected() && !m_Window->IsConnected(); }, 15000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Manager->Disconnecting(); }, 15000));
    }
}

TEST_F(MainWindow, RefusedEntriesBlockTheNextActionUntilCorrected)
{
    struct TCase
    {
        const char *Page;
        const char *Field;
        const char *Bad;
        const char *Message;
        const char *Good;
    };
    const TCase cases[] = {
        { "actGeneralSettings", "IPC:CFG.SIAID", "ABCDEFGH", "InvalidIdentifier", "ABC123" },
        { "actGeneralSettings", "IPC:CFG.DID.HEX", "XYZ", "InvalidIdentifier", "1A2B" },
        { "actGeneralSettings", "GPRS:APN1.PIN.DISPLAY", "12", "InvalidPin", "4321" },
        { "actGeneralSettings", "TSTR:CFG.TS.DISPLAY", "25:99", "WrongTimeWarning", nullptr },
        { "actChannels", "IPC1:CFG.CRK", "0123456789abcdefXYZ", "InvalidAesKey", "0123456789abcdef" },
        { "actChannels", "EMAIL1:CFG.ADDR", "nincs-kukac", "InvalidEmailAddress", "iroda@pelda.hu" },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Field);
        ShowPage(c.Page);
        const QString field = S(c.Field);
        const QString before = m_Main->Property(field).AsString();
        m_Shown.clear();
        for (int i = 0; i < 3; ++i)
            TfrmMessageDlg::SetNextAnswer(mrCancel);
        Type(field, S(c.Bad));
        ASSERT_EQ(m_Shown.size(), 1);
        EXPECT_EQ(m_Shown.first().Text, Text(c.Message));
        EXPECT_EQ(m_Main->Property(field).AsString(), before);

        // The next action is refused: the page stays.
        Action("actSettings")->trigger();
        EXPECT_EQ(m_Window->CurrentPage(), m_Window->Page(S(c.Page)));
        EXPECT_TRUE(m_Window->PropertyBinder().HasInvalid());

        if (c.Good) {
            Type(field, S(c.Good));
            EXPECT_FALSE(m_Window->PropertyBinder().HasInvalid());
            EXPECT_EQ(m_Main->Property(field).AsString(), S(c.Good));
        } else {
            // Escape discards the entry: the stored value is back.
            QTest::keyClick(Widget<QLineEdit>(field), Qt::Key_Escape);
            EXPECT_FALSE(m_Window->PropertyBinder().HasInvalid());
            EXPECT_EQ(Widget<QLineEdit>(field)->text(), before);
        }
        Action("actSettings")->trigger();
        EXPECT_EQ(m_Window->CurrentPage(), m_Window->Page(S("actSettings")));
        TfrmMessageDlg::ClearNextAnswers();
    }
}

TEST_F(MainWindow, CtrlZeroStepsThroughTheLanguagesOnlyWhenAllowed)
{
    m_Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window.get()));
    const QString hungarian = Action("actRead")->text();
    ASSERT_EQ(hungarian, S("Olvasás"));
    const auto pressCtrlZero = [&] { QTest::keyClick(m_Window.get(), Qt::Key_0, Qt::ControlModifier); };

    pressCtrlZero();
    EXPECT_EQ(Action("actRead")->text(), hungarian);

    Setting("MULTILANGUAGE").SetAsBoolean(true);
    pressCtrlZero();
    EXPECT_EQ(Action("actRead")->text(), S("Read"));
    EXPECT_EQ(Widget<QLabel>(S("lblDemo"))->text().left(9), S("DEMO MODE"));
    TGridView *grid = Widget<TGridView>(S("tvInEventsGrid"));
    int nameColumn = 0;
    while (grid->EditModel().FieldOfColumn(nameColumn) != S("NAME"))
        ++nameColumn;
    EXPECT_EQ(grid->View()->model()->headerData(nameColumn, Qt::Horizontal).toString(), S("Name"));

    // Round the list, back to the built-in language.
    pressCtrlZero();
    EXPECT_EQ(Action("actRead")->text(), hungarian);
    EXPECT_EQ(grid->View()->model()->headerData(nameColumn, Qt::Horizontal).toString(), S("Név"));
}

TEST_F(MainWindow, ClosingWhileConnectedDisconnectsFirstAndWaitsForAnInvalidEntry)
{
    PressConnect(S(TSimDefaultModule::SuperAdminPassword));
    ASSERT_TRUE(WaitConnected());

    // An entry that must be corrected keeps the window open, and connected.
    ShowPage("actGeneralSettings");
    TfrmMessageDlg::SetNextAnswer(mrCancel);
    Type(S("IPC:CFG.SIAID"), S("ABCDEFGH"));
    EXPECT_FALSE(m_Window->close());
    EXPECT_TRUE(m_Window->CloseRefused());
    EXPECT_TRUE(m_Window->isVisible());
    EXPECT_TRUE(m_Manager->Connected());

    // Discarded, the close goes through: the link is down when close returns.
    QTest::keyClick(Widget<QLineEdit>(S("IPC:CFG.SIAID")), Qt::Key_Escape);
    Module().ClearCommandHistory();
    EXPECT_TRUE(m_Window->close());
    EXPECT_FALSE(m_Window->isVisible());
    EXPECT_FALSE(m_Manager->Connected());
    EXPECT_FALSE(m_Manager->Connecting());
    // The module heard the goodbye of the disconnect steps.
    EXPECT_TRUE(Module().CommandHistory().contains(S("PROP => REM:STATE=0")));
}

} // namespace
