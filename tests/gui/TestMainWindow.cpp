// The main window driven through its real widgets, offscreen, with the whole program behind
// it: the connection manager on the USB connector, talking to the simulated default module in
// this process. Connecting with each kind of password, reading, editing in a form and in a
// grid, writing (the module then holds exactly those edits), cancelling a read in the progress
// window, refused entries, and closing while connected.
#include "MainWindowFixture.h"

#include <QTimer>

namespace {

using namespace KonfexTest;
using MainWindow = MainWindowFixture;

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

    // A record: an e-mail switched on in its grid cell, the message typed into its dialog.
    ShowPage("actInEvents");
    TGridView *grid = Widget<TGridView>(S("tvInEventsGrid"));
    ASSERT_NE(grid, nullptr);
    QAbstractItemModel &rows = grid->SortModel();
    int mailColumn = -1;
    for (int column = 0; column < rows.columnCount(); ++column) {
        if (grid->EditModel().FieldOfColumn(column) == S("E3"))
            mailColumn = column;
    }
    ASSERT_GE(mailColumn, 0);
    const QModelIndex mail = rows.index(0, mailColumn);
    ASSERT_EQ(rows.data(mail, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    ASSERT_TRUE(rows.setData(mail, Qt::Checked, Qt::CheckStateRole));
    grid->View()->setCurrentIndex(mail);
    const QString eventUid = grid->Table().FieldByName(S("UID")).AsString();
    bool typed = false;
    QTimer::singleShot(0, [&typed] {
        QWidget *dialog = QApplication::activeModalWidget();
        auto *message = dialog ? dialog->findChild<QLineEdit *>(S("edMSG")) : nullptr;
        if (!message)
            return;
        message->setFocus();
        message->selectAll();
        QTest::keyClick(message, Qt::Key_Delete);
        TypeKeys(message, S("Bejárat nyitva"));
        dialog->findChild<QAction *>(S("actOk"))->trigger();
        typed = true;
    });
    Action("actModify")->trigger();
    ASSERT_TRUE(typed);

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
        // A wrong password leaves a read-only connection: it reads, but changes nothing; the
        // identifiers need super rights.
        EXPECT_TRUE(Action("actRead")->isEnabled());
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
