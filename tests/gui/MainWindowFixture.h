#pragma once

// The main window with the whole program behind it, for tests that drive it through its real
// widgets, offscreen: the connection manager on the USB connector, talking to the simulated
// default module in this process. Helpers to connect, read or write, type into editors, and
// compare what the module holds; messages are answered in advance and recorded.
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
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace KonfexTest {

inline QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

inline QString Text(const char *_Constant)
{
    return TLocalizer::Instance().Text(QString::fromLatin1(_Constant));
}

// Types _Text key by key, also the characters QTest's key table does not know (accented
// letters arrive as key events carrying their text, as from a Hungarian keyboard).
inline void TypeKeys(QWidget *_Widget, const QString &_Text)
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

// The folder pictures go to: KONFEX_SCREENSHOT_DIR, else _Default in the system's temporary
// folder.
inline QString ShotFolder(const char *_Default)
{
    const QString dir
        = qEnvironmentVariable("KONFEX_SCREENSHOT_DIR", QDir::temp().filePath(QString::fromLatin1(_Default)));
    QDir().mkpath(dir);
    return dir;
}

// Runs _Drive once a visible window of that name is up (a modal dialog blocks the caller).
template <class TWindow, class TDrive> void WhenShown(QObject *_Context, const char *_Name, TDrive _Drive)
{
    QTimer::singleShot(0, _Context, [_Name, _Drive] {
        TWindow *window = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->isVisible() && widget->objectName() == S(_Name))
                        window = qobject_cast<TWindow *>(widget);
                }
                return window != nullptr;
            },
            10000);
        ASSERT_TRUE(shown) << _Name;
        _Drive(window);
    });
}

// One message the window showed (answered in advance, so none blocks the test).
struct TShown
{
    TMessageType Type;
    QString Text;
};

class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Tables = TSimDefaultModule::Install(m_Device->Module());

        TModuleSession::TOptions options = KonfexTest::SessionOptions(m_Root.path());
        options.DataSlotTimeOuts.TableMs = 5000;
        options.DataSlotTimeOuts.OtherMs = 5000;
        AdjustOptions(options);
        m_Session = std::make_unique<TModuleSession>(options);
        m_Session->Transports().Register(HIDTransport(std::make_shared<TSimHIDBackend>(m_Device)));
        PlugIn(m_Session->Transports());
        m_Manager = &m_Session->Manager();
        m_Main = &m_Session->Main();
        m_Models = &m_Session->Models();
        TfrmBase::SetDefaultPaths(TFormPaths::FromSettings(*m_Main));

        TMainContext context = TMainContext::Of(*m_Session);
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

    // Further transports, registered before the window is made.
    virtual void PlugIn(TTransportRegistry &) { }

    // A test's own session options (a registry file, say), before the session is made.
    virtual void AdjustOptions(TModuleSession::TOptions &_Options) { Q_UNUSED(_Options); }

    QAction *Action(const char *_Name) const { return m_Window->findChild<QAction *>(S(_Name)); }
    // Of the actions _Names, those shown now (and, with _Enabled, also enabled), in that order.
    QStringList OfferedActions(const QStringList &_Names, bool _Enabled) const
    {
        QStringList names;
        for (const QString &name : _Names) {
            const QAction *action = m_Window->findChild<QAction *>(name);
            if (action && action->isVisible() && (!_Enabled || action->isEnabled()))
                names << name;
        }
        return names;
    }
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

    // Runs the main thread's events until _Done holds, looking after every event (and at least
    // every millisecond, for what changes on other threads alone). Unlike QTest::qWaitFor it never
    // sleeps between its rounds, so what the program does when an event arrives is not delayed.
    static bool WaitUntil(const std::function<bool()> &_Done, int _TimeoutMs)
    {
        const QDeadlineTimer deadline(_TimeoutMs);
        QTimer wake;
        wake.start(1);
        QEventLoop loop;
        while (!_Done()) {
            if (deadline.hasExpired())
                return false;
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // Connected, the connect sequence over, the progress window gone.
    bool WaitConnected()
    {
        return WaitUntil(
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
        // An event loop that ends with the signal: polling would let the main thread sleep
        // between its rounds while the module waits for the next command.
        EXPECT_TRUE(!finished.isEmpty() || finished.wait(60000)) << _Action;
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

} // namespace KonfexTest
