// The main window's pages through its page registry, offscreen, without a module: every
// navigation item opens a registered page, each page shows its own tool bar actions and only
// configuration pages offer Read and Write, the record commands follow the records and the
// rights, and the commands reach the page (delete with the table's question, modify in place).
#include "Common/Localizer.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "Forms/Main.h"
#include "Forms/MessageDlg.h"
#include "GridView.h"
#include "LogCapture.h"
#include "Pages/PageRegistry.h"
#include "QStringPrinter.h"
#include "SessionOptions.h"
#include "UnstartedWindow.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Converts a UTF-8 literal to QString. The test data holds accented names such as "Tápfeszültség",
// and fromUtf8 keeps them intact.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// Looks up a localized text by its constant name through the localizer singleton, so expectations
// follow the current language rather than fixed strings. The constants are ASCII identifiers,
// hence fromLatin1.
QString Text(const char *_Constant)
{
    return TLocalizer::Instance().Text(QString::fromLatin1(_Constant));
}

// Each test gets a fresh session rooted in its own temporary directory, a main window that is
// never started, and an ordered record of every message the dialog singleton reports. Tests can
// then check both what was asked and how it was answered.
class Pages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A session that is never started: no connection manager runs, so the window stays
        // as the test sets it.
        m_Session = std::make_unique<TModuleSession>(KonfexTest::SessionOptions(m_Root.path()));
        // m_Main and m_Models point into the session and stay valid only while m_Session lives;
        // TearDown resets the session only after the window.
        m_Main = &m_Session->Main();
        m_Models = &m_Session->Models();
        m_Window = KonfexTest::OpenUnstartedWindow(*m_Session);
        ASSERT_TRUE(m_Window);

        // The queued answers are static on TfrmMessageDlg, so answers left over from an earlier
        // test are cleared before this one starts.
        TfrmMessageDlg::ClearNextAnswers();
        // The window is the context object, so the connection is dropped when the window is
        // destroyed in TearDown and the lambda never writes into a finished fixture.
        QObject::connect(&TfrmMessageDlg::Instance(), &TfrmMessageDlg::MessageShown, m_Window.get(),
            [this](TMessageType _Type, const QString &_Text) {
                m_Shown.append({ _Type, _Text });
            });
    }

    void TearDown() override
    {
        // Twenty Cancel answers are queued before closing, so any question the window asks while
        // it closes is answered instead of waiting offscreen for a click.
        for (int i = 0; i < 20; ++i)
            TfrmMessageDlg::SetNextAnswer(mrCancel);
        if (m_Window && m_Window->isVisible())
            m_Window->close();
        // The window goes first and the session second, because the window's pages work on the
        // session's data modules.
        m_Window.reset();
        m_Session.reset();
        TfrmMessageDlg::ClearNextAnswers();
        // On failure only the last 40 log entries are printed. With fewer entries qMax clamps the
        // start to 0, and mid(0) gives all of them.
        if (HasFailure())
            std::cerr
                << m_Log.Entries().mid(qMax(0, int(m_Log.Entries().size()) - 40)).join(u'\n').toStdString()
                << std::endl;
    }

    // Returns null when the window has no action of that name; callers assert on it before use or
    // rely on the name being known.
    QAction *Action(const QString &_Name) const { return m_Window->findChild<QAction *>(_Name); }
    TMemField &Setting(const char *_Name) const { return m_Main->Setting(S(_Name)); }

    // Opens a page as the user would, by triggering its action, then checks that the stack shows
    // the widget registered for that action. An ASSERT failure here leaves only this helper, so
    // the calling test body keeps running.
    void ShowPage(const QString &_Action)
    {
        ASSERT_NE(Action(_Action), nullptr) << _Action.toStdString();
        Action(_Action)->trigger();
        ASSERT_EQ(m_Window->CurrentPage(), m_Window->Page(_Action)) << _Action.toStdString();
    }

    // Goes through the registry rather than the visible page, so it works for any page. Returns
    // null when no page is registered for the action.
    TGridView *GridOf(const QString &_Action) const
    {
        TPage *page = m_Window->PageRegistry().ByAction(_Action);
        return page ? page->Grid() : nullptr;
    }

    // Leaves _Table holding one record named _Name, the table's cursor on it.
    static void OneRecord(TMemData &_Table, const QString &_Name)
    {
        // Emptying first makes the count exactly one, whatever rows earlier cases or tests left in
        // the shared table.
        _Table.EmptyTable();
        _Table.Append();
        _Table.FieldByName(S("NAME")).SetAsString(_Name);
        _Table.Post();
    }

    // Declared before the session and window, so it is constructed before them and destroyed after
    // them, and it captures their log lines for the failure dump. m_Root likewise outlives the
    // session that uses its path.
    TLogCapture m_Log;
    QTemporaryDir m_Root;
    std::unique_ptr<TModuleSession> m_Session;
    TdmMain *m_Main = nullptr;
    TEventModels *m_Models = nullptr;
    std::unique_ptr<TfrmMain> m_Window;
    // Every message shown, in order, with its type, appended by the connection made in SetUp.
    // Tests clear it right before the step whose messages they count.
    QList<std::pair<TMessageType, QString>> m_Shown;
};

TEST_F(Pages, EveryNavigationItemOpensItsRegisteredPageAndEveryPageHasOne)
{
    // The pro edition is switched on so that edition-only pages, such as actAppids and actIpCam,
    // are in the tree as well.
    Setting("IS_PRO_VERSION").SetAsBoolean(true);
    m_Window->SetActionsVisibilities();
    auto *navigation = m_Window->findChild<QTreeWidget *>(S("nbMain"));
    ASSERT_NE(navigation, nullptr);
    const TPageRegistry &registry = m_Window->PageRegistry();

    QList<TPage *> reached;
    for (int group = 0; group < navigation->topLevelItemCount(); ++group) {
        QTreeWidgetItem *groupItem = navigation->topLevelItem(group);
        EXPECT_EQ(groupItem->data(0, Qt::UserRole).toString(), registry.Groups().at(group).Name);
        for (int child = 0; child < groupItem->childCount(); ++child) {
            QTreeWidgetItem *item = groupItem->child(child);
            // Each item keeps its action as a QObject pointer under UserRole + 1, while its group
            // item keeps the registry group name under UserRole.
            auto *action = qobject_cast<QAction *>(item->data(0, Qt::UserRole + 1).value<QObject *>());
            ASSERT_NE(action, nullptr) << item->text(0).toStdString();
            SCOPED_TRACE(action->objectName().toStdString());
            TPage *page = registry.ByAction(action->objectName());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(registry.Groups().at(group).Pages.value(child), page);
            // The naming rule ties the widget to the action: drop the three-letter prefix and add
            // "Page", so actEvents gives EventsPage.
            EXPECT_EQ(page->Widget()->objectName(), action->objectName().mid(3) + S("Page"));
            // The item's caption is the localized text whose constant is the action's own object
            // name.
            EXPECT_EQ(item->text(0), Text(action->objectName().toLatin1().constData()));
            // The user's click opens the page.
            navigation->setCurrentItem(item);
            EXPECT_EQ(m_Window->CurrentPage(), page->Widget());
            EXPECT_EQ(m_Window->ActivePage(), page);
            reached << page;
        }
    }
    // Each registered page exactly once, and the page stack holds nothing else.
    EXPECT_EQ(reached, registry.Pages());
    // Together with the ordered comparison above, the equal count means the stack holds no page
    // that was not reached through navigation.
    EXPECT_EQ(m_Window->Pages()->count(), registry.Pages().size());
}

TEST_F(Pages, EachPageShowsItsOwnToolbarActionsAndReadWriteOnlyWhenItIsConfiguration)
{
    struct TCase
    {
        const char *Page;
        bool Configuration;
        QStringList Actions;
    };
    // The rows must follow the registry's page order exactly, because the two lists are compared
    // as a whole below.
    const QList<TCase> cases = {
        { "actConnectionParameters", false, {} },
        { "actModuleManager", false,
            { S("actModify"), S("actDelete"), S("actAppend"), S("actClone"), S("actRefresh"),
                S("actDirectConnect"), S("actCreateModuleShortcut") } },
        { "actServers", false,
            { S("actModify"), S("actDelete"), S("actAppend"), S("actClone"), S("actRefresh"),
                S("actGetQivNextModules") } },
        { "actGeneralSettings", true, { S("actExport"), S("actImport") } },
        { "actAppids", true, {} },
        { "actChannels", true, {} },
        { "actShemas", true, { S("actModify"), S("actDelete"), S("actAppend"), S("actClone") } },
        { "actInputs", true, { S("actModify") } },
        { "actInEvents", true, { S("actModify"), S("actDelete"), S("actAppend"), S("actClone") } },
        { "actServiceEvents", true, { S("actModify"), S("actDelete"), S("actAppend"), S("actClone") } },
        { "actUevCfg", true, { S("actModify"), S("actDelete"), S("actAppend"), S("actClone") } },
        { "actIpCam", true, {} },
        { "actVoiceCaptions", true, { S("actModify") } },
        { "actAdminPermissions", true, {} },
        { "actAdvancedOptions", true, {} },
        { "actModuleStatus", false, {} },
        { "actEvents", false, {} },
        { "actDebugLog", false, {} },
        { "actSettings", false, { S("actResetLayout") } },
        { "actAbout", false, {} },
    };
    QStringList registered;
    for (const TPage *page : m_Window->PageRegistry().Pages())
        registered << page->ActionName();
    QStringList listed;
    for (const TCase &c : cases)
        listed << S(c.Page);
    ASSERT_EQ(listed, registered) << "every page has its row here";

    auto *toolbar = m_Window->findChild<QToolBar *>(S("tbMain"));
    ASSERT_NE(toolbar, nullptr);
    QStringList onToolbar;
    for (const QAction *action : toolbar->actions())
        onToolbar << action->objectName();
    // These actions depend only on the active page. Each one is expected to be visible exactly
    // when the current row lists it, and hidden otherwise.
    const QStringList pageDependent { S("actModify"), S("actDelete"), S("actAppend"), S("actClone"),
        S("actRefresh"), S("actResetLayout"), S("actExport"), S("actImport") };

    Setting("IS_PRO_VERSION").SetAsBoolean(true);
    // Every page is checked in both states because Read and Write need a connection as well as a
    // configuration page. For example, actGeneralSettings shows them when connected and hides them
    // when disconnected.
    for (const bool connected : { false, true }) {
        m_Window->SetConnected(connected);
        for (const TCase &c : cases) {
            SCOPED_TRACE(std::string(c.Page) + (connected ? " connected" : " disconnected"));
            ShowPage(S(c.Page));
            const TPage *page = m_Window->ActivePage();
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->ToolbarActions(), c.Actions);
            for (const QString &name : page->ToolbarActions())
                EXPECT_TRUE(onToolbar.contains(name)) << name.toStdString();
            EXPECT_EQ(Action(S("actRead"))->isVisible(), connected && c.Configuration);
            EXPECT_EQ(Action(S("actWrite"))->isVisible(), connected && c.Configuration);
            for (const QString &name : pageDependent)
                EXPECT_EQ(Action(name)->isVisible(), c.Actions.contains(name)) << name.toStdString();
        }
    }
}

// When the edition drops from pro while a pro-only page is open, that page's action is hidden and
// the window falls back to the connection parameters page.
TEST_F(Pages, PagesOfTheProfessionalLineAreLeftWhenTheEditionChanges)
{
    for (const char *name : { "actAppids", "actIpCam" }) {
        SCOPED_TRACE(name);
        Setting("IS_PRO_VERSION").SetAsBoolean(true);
        m_Window->SetActionsVisibilities();
        ASSERT_TRUE(Action(S(name))->isVisible());
        ShowPage(S(name));

        Setting("IS_PRO_VERSION").SetAsBoolean(false);
        m_Window->SetActionsVisibilities();
        EXPECT_FALSE(Action(S(name))->isVisible());
        EXPECT_EQ(m_Window->CurrentPage(), m_Window->Page(S("actConnectionParameters")));
    }
}

// Each record page is checked through the same sequence of states: an empty table, one record,
// that record filtered out, the rights level, and a connected window before and after reading.
TEST_F(Pages, RecordCommandsAreEnabledOnlyForAVisibleRecordAndSufficientRights)
{
    struct TCase
    {
        const char *Page;
        std::function<TMemData &()> Table;
    };
    const QList<TCase> cases = {
        { "actShemas", [this]() -> TMemData & { return m_Models->dmShemas().mdShemas(); } },
        { "actInputs", [this]() -> TMemData & { return m_Main->mdInputs(); } },
        { "actInEvents", [this]() -> TMemData & { return m_Models->dmInEvents().mdInEvents(); } },
        { "actServiceEvents",
            [this]() -> TMemData & { return m_Models->dmServiceEvents().mdServiceEvents(); } },
        { "actUevCfg", [this]() -> TMemData & { return m_Models->dmUevCfg().mdUevCfg(); } },
        { "actVoiceCaptions",
            [this]() -> TMemData & { return m_Models->dmVoiceCaptions().mdVoiceCaptions(); } },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Page);
        ShowPage(S(c.Page));
        const TPage *page = m_Window->ActivePage();
        QList<QAction *> offered;
        for (const QString &name : page->ToolbarActions())
            offered << Action(name);
        // An empty list would make every check below pass without testing anything.
        ASSERT_FALSE(offered.isEmpty());
        // Append needs no record to start from, only the rights and a configuration to change.
        const auto enabled = [&](bool _Expected, const char *_When, bool _AppendExpected) {
            for (QAction *action : offered)
                EXPECT_EQ(action->isEnabled(), action == Action(S("actAppend")) ? _AppendExpected : _Expected)
                    << action->objectName().toStdString() << " " << _When;
        };

        // With the table empty, every offered command except Append is expected to be disabled.
        c.Table().EmptyTable();
        enabled(false, "without a record", true);
        OneRecord(c.Table(), S("Teszt"));
        enabled(true, "with a record", true);

        // A filter that hides the record leaves nothing to act on.
        GridOf(S(c.Page))->FilterEditor()->setText(S("nincs ilyen sor"));
        enabled(false, "with the record filtered out", true);
        GridOf(S(c.Page))->FilterEditor()->clear();
        enabled(true, "with the filter cleared", true);

        // Level 0 disables even Append, and level 1 brings everything back. ActualizePrivileges
        // recomputes the states after each level change.
        Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(0);
        m_Window->ActualizePrivileges();
        enabled(false, "without administrator rights", false);
        Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(1);
        m_Window->ActualizePrivileges();
        enabled(true, "as administrator", true);

        // Connected, the records are changed only once the configuration is read.
        m_Window->SetConnected(true);
        // ENABLE_WRITE marks the configuration as read. SetActionsEnableds is called after each
        // change so the actions are recomputed from it.
        Setting("ENABLE_WRITE").SetAsBoolean(false);
        m_Window->SetActionsEnableds();
        enabled(false, "connected, nothing read", false);
        Setting("ENABLE_WRITE").SetAsBoolean(true);
        m_Window->SetActionsEnableds();
        enabled(true, "connected, configuration read", true);
        // Leaves the window disconnected at level 2 before the next page's case.
        m_Window->SetConnected(false);
        Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(2);
        m_Window->ActualizePrivileges();
    }
}

TEST_F(Pages, DeleteAsksTheTablesQuestionAndDeletesOnlyOnYes)
{
    struct TCase
    {
        const char *Page;
        const char *Record;
        // The refusal shown before any question, or the question.
        TMessageType Kind;
        const char *Message;
        std::function<TMemData &()> Table;
    };
    // For mtQuestion rows the table's question is expected, and Yes deletes the record. For the
    // DEFAULT schema an error is shown instead, and the row survives even the Yes answer.
    const QList<TCase> cases = {
        { "actInEvents", "Bejárat", mtQuestion, "DeleteInEventQuestion",
            [this]() -> TMemData & { return m_Models->dmInEvents().mdInEvents(); } },
        { "actServiceEvents", "Tápfeszültség", mtQuestion, "DeleteServiceEventQuestion",
            [this]() -> TMemData & { return m_Models->dmServiceEvents().mdServiceEvents(); } },
        { "actUevCfg", "Élesítés", mtQuestion, "DeleteUevCfgQuestion",
            [this]() -> TMemData & { return m_Models->dmUevCfg().mdUevCfg(); } },
        { "actShemas", "Éjszaka", mtQuestion, "DeleteShemaQuestion",
            [this]() -> TMemData & { return m_Models->dmShemas().mdShemas(); } },
        { "actShemas", "DEFAULT", mtError, "DefaultShemaCanNotDelete",
            [this]() -> TMemData & { return m_Models->dmShemas().mdShemas(); } },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Page) + " " + c.Record);
        ShowPage(S(c.Page));
        OneRecord(c.Table(), S(c.Record));
        TGridView *grid = GridOf(S(c.Page));
        // Selects the grid row that matches the table cursor, so that actDelete has a record to
        // act on.
        grid->SelectCurrentRecord();
        ASSERT_EQ(grid->SortModel().rowCount(), 1);

        m_Shown.clear();
        // The first attempt, answered No, must show exactly one message, of the expected kind and
        // text.
        TfrmMessageDlg::SetNextAnswer(mrNo);
        Action(S("actDelete"))->trigger();
        ASSERT_EQ(m_Shown.size(), 1);
        EXPECT_EQ(m_Shown.first().first, c.Kind);
        EXPECT_EQ(m_Shown.first().second, Text(c.Message));
        EXPECT_EQ(grid->SortModel().rowCount(), 1) << "kept on No";

        // The queue is cleared before adding Yes, so an unconsumed No from the first attempt
        // cannot answer the second.
        TfrmMessageDlg::ClearNextAnswers();
        TfrmMessageDlg::SetNextAnswer(mrYes);
        Action(S("actDelete"))->trigger();
        // After Yes, question cases leave 0 rows, while the refused DEFAULT schema still has 1.
        EXPECT_EQ(grid->SortModel().rowCount(), c.Kind == mtQuestion ? 0 : 1);
        TfrmMessageDlg::ClearNextAnswers();
    }
}

TEST_F(Pages, ModifyAndADoubleClickOpenTheRecordsDialog)
{
    struct TCase
    {
        const char *Page;
        const char *Dialog;
        std::function<TMemData &()> Table;
    };
    const QList<TCase> cases = {
        { "actInEvents", "frmInEventDlg", [this]() -> TMemData & { return m_Models->dmInEvents().mdInEvents(); } },
        { "actServiceEvents", "frmServiceEventDlg",
            [this]() -> TMemData & { return m_Models->dmServiceEvents().mdServiceEvents(); } },
        { "actUevCfg", "frmUevCfgDlg", [this]() -> TMemData & { return m_Models->dmUevCfg().mdUevCfg(); } },
        { "actShemas", "frmShemaDlg", [this]() -> TMemData & { return m_Models->dmShemas().mdShemas(); } },
        { "actVoiceCaptions", "frmVoiceCaptionDlg",
            [this]() -> TMemData & { return m_Models->dmVoiceCaptions().mdVoiceCaptions(); } },
    };
    for (const TCase &c : cases) {
        // Each page is tried both ways: through actModify, and through RecordActivated as a
        // double-click emits it.
        for (const bool doubleClick : { false, true }) {
            SCOPED_TRACE(std::string(c.Page) + (doubleClick ? " double-click" : " actModify"));
            ShowPage(S(c.Page));
            OneRecord(c.Table(), S("Teszt"));
            TGridView *grid = GridOf(S(c.Page));
            grid->SelectCurrentRecord();
            QString opened;
            // The dialog is modal: look at it while it is open, then close it with Escape.
            QTimer::singleShot(0, [&opened] {
                QWidget *dialog = QApplication::activeModalWidget();
                if (!dialog)
                    return;
                opened = dialog->objectName();
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            if (doubleClick)
                emit grid->RecordActivated();
            else
                Action(S("actModify"))->trigger();
            EXPECT_EQ(opened, S(c.Dialog));
            // Escape rejects the dialog, so the table must be back in browse state with the name
            // unchanged.
            EXPECT_EQ(c.Table().State(), TMemData::dsBrowse) << "Escape cancels the edit";
            EXPECT_EQ(grid->Table().FieldByName(S("NAME")).AsString(), S("Teszt"));
            // No text cell opens in place: the dialog is the one way to change the record.
            EXPECT_EQ(grid->View()->indexWidget(grid->View()->currentIndex()), nullptr);
        }
    }
}

TEST_F(Pages, ACellRefusedByTheFieldRulesShowsWhyAndKeepsTheRecord)
{
    // A caption longer than its field, typed in place: refused with a message naming the
    // field, the record keeps its caption. A caption that fits is taken. The pages edit their
    // texts in dialogs only, so the grid is one of the test's own with the caption editable.
    ShowPage(S("actVoiceCaptions"));
    TMemData &table = m_Models->dmVoiceCaptions().mdVoiceCaptions();
    OneRecord(table, S("Teszt"));
    // The caption is given a known value, so every refused change can be checked against it.
    table.Edit();
    table.FieldByName(S("CAPTION")).SetAsString(S("Teszt"));
    table.Post();
    int column = 0;
    // Searches for the CAPTION column by field name each time, because column order depends on
    // each grid's field list. If the column is missing, EXPECT_LT reports it.
    const auto captionCell = [&column](TGridView &_Grid) {
        column = 0;
        while (column < _Grid.EditModel().columnCount() && _Grid.EditModel().FieldOfColumn(column) != S("CAPTION"))
            ++column;
        EXPECT_LT(column, _Grid.EditModel().columnCount());
        return _Grid.EditModel().index(0, column);
    };

    // On the page the caption is not changed in place at all.
    TGridView *page = GridOf(S("actVoiceCaptions"));
    EXPECT_FALSE(page->EditModel().setData(captionCell(*page), S("Bejarati ajto"), Qt::EditRole));
    EXPECT_EQ(table.FieldByName(S("CAPTION")).AsString(), S("Teszt"));

    // A grid of the test's own over the same table, showing NAME and CAPTION. Only CAPTION is made
    // editable on the next line.
    TGridView grid(S("tvCaptionTest"), table, { S("NAME"), S("CAPTION") });
    grid.EditModel().SetEditableFields({ S("CAPTION") });
    QStringList refused;
    // The grid is the context object, so the connection ends when the grid goes out of scope at
    // the end of the test.
    QObject::connect(&grid.EditModel(), &TRecordEditModel::Refused, &grid,
        [&refused](const QString &_Text) { refused << _Text; });
    const QModelIndex cell = captionCell(grid);
    // 300 characters exceed the CAPTION field. setData returns false, emits Refused once with a
    // text naming the field, and leaves the stored caption as it was.
    EXPECT_FALSE(grid.EditModel().setData(cell, QString(300, u'x'), Qt::EditRole));
    EXPECT_EQ(table.FieldByName(S("CAPTION")).AsString(), S("Teszt"));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.first().contains(S("CAPTION"))) << refused.first().toStdString();

    refused.clear();
    // A caption that fits is written straight to the table, with no Refused signal.
    EXPECT_TRUE(grid.EditModel().setData(cell, S("Bejarati ajto"), Qt::EditRole));
    EXPECT_EQ(table.FieldByName(S("CAPTION")).AsString(), S("Bejarati ajto"));
    EXPECT_TRUE(refused.isEmpty());
}

} // namespace
