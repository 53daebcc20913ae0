// The main window's frame between runs and its help: the navigation bar, the tool bars and the
// grids come back in the next window from the layouts folder (and not from a damaged, foreign
// or outdated file), and the connection modes' screen tip and the about page's notices.
#include "Common/LayoutVersions.h"
#include "Common/Localizer.h"
#include "DataModules/MainDM.h"
#include "Forms/Main.h"
#include "Forms/MessageDlg.h"
#include "GridView.h"
#include "LogCapture.h"
#include "QStringPrinter.h"
#include "SessionOptions.h"
#include "UnstartedWindow.h"
#include "Version.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>

namespace {

// Turns a UTF-8 literal into a QString, so object names, setting keys and accented texts compare
// as the program stores them.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// Looks the constant up in the localizer singleton, so the result follows whichever language the
// last Localize call switched to; the constant itself is read as Latin-1.
QString Text(const char *_Constant)
{
    return TLocalizer::Instance().Text(QString::fromLatin1(_Constant));
}

// What of the layout the window shows.
struct TShownLayout
{
    // Names from each folded top-level group's UserRole data, in navbar order; empty while every
    // group is open.
    QStringList Collapsed;
    // Size of the splitter's first pane; 0 if the splitter has no panes, as sizes().value(0) falls
    // back to 0.
    int NavbarWidth = 0;
    Qt::ToolBarArea ToolBarArea = Qt::NoToolBarArea;
    // Width of section 0 of the program events grid's header.
    int EventsColumnWidth = 0;
};

// Each test gets a fresh temporary root, so layout files one test writes never reach another; the
// captured log is what the tests count entries in and what a failure prints.
class WindowFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The session's folders lie under this temporary folder, so it must exist before the first
        // window is opened.
        ASSERT_TRUE(m_Root.isValid());
        // Every test starts with an open window; a test that wants the next run calls CloseWindow
        // and then OpenWindow again.
        OpenWindow();
    }

    void TearDown() override
    {
        // Closing first lets the window's closing entries reach the log before it is printed;
        // CloseWindow does nothing to a window that a test already closed.
        CloseWindow();
        // Prints only the last 40 entries; qMax keeps the start at 0 when fewer were logged.
        if (HasFailure())
            std::cerr
                << m_Log.Entries().mid(qMax(0, int(m_Log.Entries().size()) - 40)).join(u'\n').toStdString()
                << std::endl;
    }

    // A window over a new session on the same folders, as the next run of the program makes
    // it; the session is never started, so no connection manager runs.
    void OpenWindow()
    {
        // Options come from the same root path each time, so a later session finds the layouts
        // folder an earlier window wrote; in SetUp m_Session is still empty, elsewhere CloseWindow
        // has already reset it.
        m_Session = std::make_unique<TModuleSession>(KonfexTest::SessionOptions(m_Root.path()));
        // Points into the session and is refreshed with every new one; it must not be used after
        // m_Session is reset.
        m_Main = &m_Session->Main();
        // Sets the form paths from this session's settings, creates and shows the window and waits
        // until it is exposed; a window that never gets exposed comes back null, which the next
        // line stops on.
        m_Window = KonfexTest::OpenUnstartedWindow(*m_Session);
        ASSERT_TRUE(m_Window);
    }

    // Closes the window as the user does and ends its run.
    void CloseWindow()
    {
        // Leftover answers from the test are dropped, then twenty mrCancel answers are queued, so
        // a message dialog that closing brings up takes an answer from the queue instead of
        // waiting on a user.
        TfrmMessageDlg::ClearNextAnswers();
        for (int i = 0; i < 20; ++i)
            TfrmMessageDlg::SetNextAnswer(mrCancel);
        // Only a visible window is closed, so the second call from TearDown after a test's own
        // CloseWindow does nothing; close() runs the window's closing path, where the layout is
        // saved or deleted.
        if (m_Window && m_Window->isVisible()) {
            EXPECT_TRUE(m_Window->close());
        }
        // The window goes before the session it was built over.
        m_Window.reset();
        m_Session.reset();
        // Answers that closing did not use are cleared so they cannot answer a dialog in a later
        // window or test.
        TfrmMessageDlg::ClearNextAnswers();
    }

    // Resolves against TfrmBase::DefaultPaths, which OpenUnstartedWindow sets from the newest
    // session's settings.
    QString LayoutFile(const QString &_Name) const
    {
        return QDir(TfrmBase::DefaultPaths().LayoutsFolder).filePath(_Name);
    }
    QString LayoutFile(const char *_Name) const { return LayoutFile(S(_Name)); }

    void WriteLayoutFile(const char *_Name, const QByteArray &_Content) const
    {
        // mkpath creates the layouts folder and any missing parents when nothing has been saved
        // there yet.
        QDir().mkpath(TfrmBase::DefaultPaths().LayoutsFolder);
        QFile file(LayoutFile(_Name));
        // WriteOnly truncates, so each call replaces the whole file; empty content leaves an empty
        // file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << _Name;
        file.write(_Content);
    }

    // These finders look the widget up by object name on each call, because every OpenWindow
    // builds new widgets; pointers from an earlier window must not be kept.
    QTreeWidget *Navbar() const { return m_Window->findChild<QTreeWidget *>(S("nbMain")); }
    QSplitter *Splitter() const { return m_Window->findChild<QSplitter *>(S("splMain")); }
    QToolBar *MainToolBar() const { return m_Window->findChild<QToolBar *>(S("tbMain")); }
    QHeaderView *EventsHeader() const
    {
        return m_Window->findChild<QTableView *>(S("tvKonfexEvents"))->horizontalHeader();
    }
    // Matches the name kept in the UserRole data of column 0, not the shown text, which changes
    // with the language; null when no top-level group has that name.
    QTreeWidgetItem *Group(const QString &_Name) const
    {
        for (int i = 0; i < Navbar()->topLevelItemCount(); ++i) {
            if (Navbar()->topLevelItem(i)->data(0, Qt::UserRole).toString() == _Name)
                return Navbar()->topLevelItem(i);
        }
        return nullptr;
    }

    TShownLayout Shown() const
    {
        TShownLayout shown;
        for (int i = 0; i < Navbar()->topLevelItemCount(); ++i) {
            if (!Navbar()->topLevelItem(i)->isExpanded())
                shown.Collapsed << Navbar()->topLevelItem(i)->data(0, Qt::UserRole).toString();
        }
        shown.NavbarWidth = Splitter()->sizes().value(0);
        // Where tbMain sits in the window.
        shown.ToolBarArea = m_Window->toolBarArea(MainToolBar());
        shown.EventsColumnWidth = EventsHeader()->sectionSize(0);
        return shown;
    }

    // What the user changes: the device group folded with a click on its header, the
    // navigation bar wider, the program events' first column narrower, and the tool bar on
    // the left.
    void ChangeLayout()
    {
        // The group is folded with a real mouse click at the centre of its header row, through the
        // navbar's own click handling; the assertions prove it started open and that the click
        // folded it.
        QTreeWidgetItem *device = Group(S("nbgDevice"));
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->isExpanded());
        QTest::mouseClick(
            Navbar()->viewport(), Qt::LeftButton, {}, Navbar()->visualItemRect(device).center());
        ASSERT_FALSE(device->isExpanded());
        // The new sizes keep the splitter's total: panes of 200 and 800 become 317 and 683, so
        // only the division moves.
        const QList<int> sizes = Splitter()->sizes();
        Splitter()->setSizes({ ChangedWidth, sizes.value(0) + sizes.value(1) - ChangedWidth });
        // Proves the splitter took the width and did not clamp it.
        ASSERT_EQ(Splitter()->sizes().value(0), ChangedWidth);
        EventsHeader()->resizeSection(0, ChangedColumnWidth);
        // addToolBar with a bar the window already holds moves it into the given area.
        m_Window->addToolBar(Qt::LeftToolBarArea, MainToolBar());
        ASSERT_EQ(Shown().ToolBarArea, Qt::LeftToolBarArea);
    }

    // Chosen apart from the default sizes (the first test asserts that), so finding them after a
    // reopen can only mean the saved layout was applied.
    static constexpr int ChangedWidth = 317;
    static constexpr int ChangedColumnWidth = 133;

    // Members are destroyed in reverse order: the window before the session, the session before
    // the temporary folder, and the log capture last, so it still records what closing and
    // destruction log.
    TLogCapture m_Log;
    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir m_Root;
    std::unique_ptr<TModuleSession> m_Session;
    TdmMain *m_Main = nullptr;
    std::unique_ptr<TfrmMain> m_Window;
};

TEST_F(WindowFrame, TheLayoutComesBackInTheNextWindowAndGoesWithoutSaveLayout)
{
    // The designed layout, kept to compare with the window that follows a deleted layout.
    const TShownLayout standard = Shown();
    EXPECT_TRUE(standard.Collapsed.isEmpty());
    EXPECT_EQ(standard.ToolBarArea, Qt::TopToolBarArea);
    // Without these differences the later equality checks would pass with no layout restored at
    // all.
    ASSERT_NE(standard.NavbarWidth, ChangedWidth);
    ASSERT_NE(standard.EventsColumnWidth, ChangedColumnWidth);

    ChangeLayout();
    // The default setting must save; with it off, closing deletes the files instead.
    ASSERT_TRUE(m_Main->Setting(S("SAVE_LAYOUT")).AsBoolean());
    CloseWindow();
    // Exactly one save for frmMain: lines matching "Save.." narrowed to the frmMain entry.
    EXPECT_EQ(m_Log.Matching(S("Save..")).filter(S("|SaveFormLayout (frmMain)|")).size(), 1);
    // Every part the window saves is stamped with this program's full version, which is what the
    // next load checks.
    const TLayoutVersions versions = TLayoutVersions::Read(LayoutFile(TLayoutVersions::FileName()));
    for (auto part : { TLayoutVersions::lpNavbar, TLayoutVersions::lpDocking, TLayoutVersions::lpGrid }) {
        ASSERT_TRUE(versions.Version(part).has_value());
        EXPECT_EQ(versions.Version(part)->ToString(), S(Konfex::Version::Full));
    }

    // Cleared so the counts that follow refer to the second window alone.
    m_Log.Clear();
    OpenWindow();
    EXPECT_EQ(m_Log.Matching(S("Load..")).filter(S("|LoadFormLayout (frmMain)|")).size(), 1);
    // An "Ignored" entry would mean some part of the saved layout was refused; the entries are
    // printed if any appear.
    EXPECT_TRUE(m_Log.Matching(S("Ignored")).isEmpty())
        << m_Log.Matching(S("Ignored")).join(u'\n').toStdString();
    const TShownLayout again = Shown();
    // Only the group folded in ChangeLayout; the others came back open.
    EXPECT_EQ(again.Collapsed, QStringList { S("nbgDevice") });
    EXPECT_EQ(again.NavbarWidth, ChangedWidth);
    EXPECT_EQ(again.ToolBarArea, Qt::LeftToolBarArea);
    // The grid's own file was kept: its version is this program's.
    EXPECT_EQ(again.EventsColumnWidth, ChangedColumnWidth);
    // The folded group opens again with a click.
    QTreeWidgetItem *device = Group(S("nbgDevice"));
    // A second click opens the restored group, so the fold came back as the same state the header
    // click toggles.
    QTest::mouseClick(Navbar()->viewport(), Qt::LeftButton, {}, Navbar()->visualItemRect(device).center());
    EXPECT_TRUE(device->isExpanded());

    // The user asks for the default layout: the files go at closing, the next window starts
    // as designed.
    m_Main->Setting(S("SAVE_LAYOUT")).SetAsBoolean(false);
    CloseWindow();
    // The three layout files; the versions file is not among those checked.
    for (const char *name : { "NavbarLayout.ini", "DockingLayout.ini", "tvKonfexEvents.local" })
        EXPECT_FALSE(QFile::exists(LayoutFile(name))) << name;
    EXPECT_EQ(m_Log.Matching(S("Delete..")).filter(S("|DeleteFormLayout (frmMain)|")).size(), 1);

    OpenWindow();
    // Every value equals the designed one recorded at the start.
    const TShownLayout reset = Shown();
    EXPECT_TRUE(reset.Collapsed.isEmpty());
    EXPECT_EQ(reset.NavbarWidth, standard.NavbarWidth);
    EXPECT_EQ(reset.ToolBarArea, Qt::TopToolBarArea);
    EXPECT_EQ(reset.EventsColumnWidth, standard.EventsColumnWidth);
}

TEST_F(WindowFrame, DamagedForeignOrOutdatedLayoutFilesLeaveTheDefaultLayout)
{
    // Real files of this version to start each case from.
    ChangeLayout();
    // With SAVE_LAYOUT on, closing writes files of this version for every part, which the cases
    // below copy and spoil.
    CloseWindow();
    // An unreadable file gives an empty array, which the assertion after the reads turns into a
    // stop.
    const auto read = [this](const char *_Name) {
        QFile file(LayoutFile(_Name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray versions = read("LayoutVersions.ini");
    const QByteArray navbar = read("NavbarLayout.ini");
    const QByteArray docking = read("DockingLayout.ini");
    const QByteArray grid = read("tvKonfexEvents.local");
    ASSERT_FALSE(versions.isEmpty() || navbar.isEmpty() || docking.isEmpty() || grid.isEmpty());
    // 100 KiB of 'x', far more than a navbar or docking layout holds.
    const QByteArray large(100 * 1024, 'x');

    // The four flags say which parts come back and whether the load logs an "Ignored (" entry for
    // frmMain.
    struct TCase
    {
        const char *Name;
        QByteArray Versions, Navbar, Docking;
        bool NavbarBack, DockingBack, GridBack, Ignored;
    };
    // Per the case rows, versions older than the program's refuse every part, newer ones pass, and
    // a file with only the grid section lets only the grid back.
    const QByteArray older = "[Navbar]\r\nVersion=7.1.0.3780\r\n[Docking]\r\nVersion=7.1.0.3780\r\n[Grid]\r\n"
                             "Version=7.1.0.3780\r\n";
    const QByteArray newer = "[Navbar]\r\nVersion=10.0.0.1\r\n[Docking]\r\nVersion=8.0.0.1000\r\n[Grid]\r\n"
                             "Version=10.0.0.1\r\n";
    const QByteArray gridOnly = "[Grid]\r\nVersion=8.0.0.0\r\n";
    // Each section's version is unparsable in its own way: a short number, a word and an empty
    // value.
    const QByteArray unreadable
        = "[Navbar]\r\nVersion=8.0.0\r\n[Docking]\r\nVersion=eight\r\n[Grid]\r\nVersion=\r\n";
    // The parts are judged apart: a spoiled navbar file leaves docking and grid, a spoiled docking
    // file leaves navbar and grid, and a bad width refuses the whole navbar section, its valid
    // Collapsed entry too. "unknown groups" passes without an "Ignored" entry, yet names no known
    // group and no width, so the navbar stays as designed.
    const TCase cases[] = {
        { "as saved", versions, navbar, docking, true, true, true, false },
        { "newer versions", newer, navbar, docking, true, true, true, false },
        { "older versions", older, navbar, docking, false, false, false, true },
        { "unreadable versions", unreadable, navbar, docking, false, false, false, true },
        { "no versions file", QByteArray(), navbar, docking, false, false, false, true },
        { "grid version only", gridOnly, navbar, docking, false, false, true, true },
        { "state not Base64", versions, navbar, "[Docking]\r\nState=%%%not base64%%%\r\n", true, false, true,
            true },
        { "state of something else", versions, navbar, "[Docking]\r\nState=AAAA/wAAAAD9AAAAAA==\r\n", true,
            false, true, true },
        { "width out of range", versions, "[Navbar]\r\nCollapsed=nbgDevice\r\nWidth=99999\r\n", docking,
            false, true, true, true },
        { "width not a number", versions, "[Navbar]\r\nWidth=wide\r\n", docking, false, true, true, true },
        { "unknown groups", versions, "[Navbar]\r\nCollapsed=,nbgNone,,\r\n", docking, false, true, true,
            false },
        { "binary files", versions, QByteArray("\x00\xff\xfe[Navbar\x01", 8),
            QByteArray("\x00\x80\r\n=\x7f", 6), false, false, true, true },
        { "too large", versions, large, large, false, false, true, true },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Removed each time so that "no versions file" really has none and every other case starts
        // from the file it writes.
        QFile::remove(LayoutFile(TLayoutVersions::FileName()));
        if (!c.Versions.isEmpty())
            WriteLayoutFile("LayoutVersions.ini", c.Versions);
        WriteLayoutFile("NavbarLayout.ini", c.Navbar);
        WriteLayoutFile("DockingLayout.ini", c.Docking);
        // The grid file is always the saved one, so only the versions file decides whether the
        // grid comes back.
        WriteLayoutFile("tvKonfexEvents.local", grid);
        // Cleared so the "Ignored (" check sees only this window's load.
        m_Log.Clear();
        OpenWindow();
        const TShownLayout shown = Shown();
        EXPECT_EQ(shown.Collapsed, c.NavbarBack ? QStringList { S("nbgDevice") } : QStringList());
        EXPECT_EQ(shown.NavbarWidth == ChangedWidth, c.NavbarBack) << shown.NavbarWidth;
        EXPECT_EQ(shown.ToolBarArea, c.DockingBack ? Qt::LeftToolBarArea : Qt::TopToolBarArea);
        EXPECT_EQ(shown.EventsColumnWidth == ChangedColumnWidth, c.GridBack) << shown.EventsColumnWidth;
        // Checked while the window is open: when the grid's layout is refused its file is already
        // gone.
        EXPECT_EQ(QFile::exists(LayoutFile("tvKonfexEvents.local")), c.GridBack);
        EXPECT_EQ(
            !m_Log.Matching(S("Ignored (")).filter(S("|LoadFormLayout (frmMain)|")).isEmpty(), c.Ignored);
        // Closing writes a whole layout again, whatever was read.
        CloseWindow();
        // Each close writes a whole layout, so the versions file accepts the navbar again however
        // damaged the case's files were.
        EXPECT_TRUE(TLayoutVersions::Read(LayoutFile(TLayoutVersions::FileName()))
                        .Accepted(TLayoutVersions::lpNavbar));
    }
}

// The help button beside the five connection modes explains each of them.
TEST_F(WindowFrame, TheConnectionModesTipNamesEveryModeInEachLanguage)
{
    QAction *tip = m_Window->findChild<QAction *>(S("actConnectionModesTip"));
    ASSERT_NE(tip, nullptr);
    auto *bar = m_Window->findChild<QToolBar *>(S("tbConnectionMode"));
    ASSERT_NE(bar, nullptr);
    // The tip is a button on the connection mode bar, reached through the action it carries.
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(tip));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());

    // Each shown message's type and text; m_Window is the connection's context, so it ends when
    // the window is destroyed.
    QList<std::pair<TMessageType, QString>> shown;
    QObject::connect(&TfrmMessageDlg::Instance(), &TfrmMessageDlg::MessageShown, m_Window.get(),
        [&shown](TMessageType _Type, const QString &_Text) {
            shown.append({ _Type, _Text });
        });
    // Hungarian, the built-in language, then English.
    for (const int language : { int(TLocalizer::DefaultLanguageId), 1033 }) {
        SCOPED_TRACE(language);
        // LOCALE_ID plus Localize switches the localizer; the assertion proves it, so Text() below
        // returns the dialog's language.
        m_Main->Setting(S("LOCALE_ID")).SetAsInteger(language);
        m_Window->Localize();
        ASSERT_EQ(TLocalizer::Instance().LanguageId(), language);
        shown.clear();
        // One mrCancel queued so the information dialog closes by itself and the click returns.
        TfrmMessageDlg::SetNextAnswer(mrCancel);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first().first, mtInformation);
        // The header, an empty line, then the description: a line of its own for each mode.
        const QStringList lines = shown.first().second.split(u'\n');
        // Header, blank line, the description's first line and one line for each of the five modes
        // make at least eight.
        ASSERT_GT(lines.size(), 7);
        EXPECT_EQ(lines.at(0), Text("actConnectionModesTipHeader"));
        EXPECT_EQ(lines.at(1), QString());
        // Only the start of the description is compared, as its rest may run onto further lines.
        EXPECT_TRUE(Text("actConnectionModesTipDescription").startsWith(lines.at(2)));
        for (const char *mode : { "actSetConnectionModeUSB", "actSetConnectionModeZax",
                 "actSetConnectionModeNivomon", "actSetConnectionModeDaveZav", "actSetConnectionModeUDP" }) {
            // Each mode's localized name must start exactly one line, followed by a colon;
            // escaping makes the name match literally whatever characters it holds.
            EXPECT_EQ(
                lines.filter(QRegularExpression(u'^' + QRegularExpression::escape(Text(mode)) + u':')).size(),
                1)
                << mode;
        }
        // The button's tooltip follows the language too.
        EXPECT_EQ(button->toolTip(), Text("actConnectionModesTip"));
    }

    // As a warning, the same texts.
    shown.clear();
    TfrmMessageDlg::SetNextAnswer(mrCancel);
    // With true as its second argument the same tip comes as mtWarning; the answer queued just
    // before closes it.
    m_Window->ShowScreentip(tip, true);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().first, mtWarning);

    // On screen, for a look at it.
    const QString folder = qEnvironmentVariable("KONFEX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        bool grabbed = false;
        // No answer is queued: the callback runs inside the dialog's loop while the click below is
        // blocked, waits up to five seconds for the dialog, saves its picture and closes it with
        // done(mrCancel), which lets the click return; if the dialog never shows, grabbed stays
        // false and the check fails.
        QTimer::singleShot(0, m_Window.get(), [&] {
            if (!QTest::qWaitFor([] { return TfrmMessageDlg::Instance().IsShown(); }, 5000))
                return;
            TfrmMessageDlg::Instance().grab().save(QDir(folder).filePath(S("connection-modes-tip.png")));
            grabbed = true;
            TfrmMessageDlg::Instance().done(mrCancel);
        });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(grabbed);
        m_Window->grab().save(QDir(folder).filePath(S("connection-page.png")));
    }
}

TEST_F(WindowFrame, TheAboutPageLinksTheFfmpegNoticeToItsLegalPage)
{
    // Checked in both languages, since each Localize sets the label's text again.
    for (const int language : { int(TLocalizer::DefaultLanguageId), 1033 }) {
        SCOPED_TRACE(language);
        m_Main->Setting(S("LOCALE_ID")).SetAsInteger(language);
        m_Window->Localize();
        auto *notices = m_Window->findChild<QLabel *>(S("lblNotices"));
        ASSERT_NE(notices, nullptr);
        // With openExternalLinks the label opens a link itself through QDesktopServices instead of
        // only emitting linkActivated.
        EXPECT_TRUE(notices->openExternalLinks());
        EXPECT_TRUE(notices->text().contains(S("FFmpeg")));
        EXPECT_TRUE(notices->text().contains(S("<a href=\"https://ffmpeg.org/legal.html\">")));
    }
}

} // namespace
