/*
 * Runs the benchmark steps by driving the main window like a user: each step is posted to the
 * event loop, finds actions and editors by object name and triggers them, and reports results as
 * "key=value" lines on standard output. ConnectThen is the common start of the read and screenshot
 * runs. Its callback waits for the window's OperationFinished before printing or grabbing, and
 * each run ends in Quit.
 */
#include "StartupProbe.h"

#include "Forms/Main.h"
#include "Forms/ProgressbarDlg.h"

#include "Connection/ConnectionManager.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>

#include <memory>

TStartupProbe::TStartupProbe(TfrmMain &_Window, TConnectionManager &_Connection)
    : m_Window(_Window)
    , m_Connection(_Connection)
{ }

void TStartupProbe::Print(const QString &_Line)
{
    // Flushed after each line so a reading process gets the value at once, also when standard
    // output is a pipe.
    QTextStream out(stdout);
    out << _Line << '\n';
    out.flush();
}

void TStartupProbe::Quit()
{
    // Posted rather than done here, so the close runs from the event loop after the current
    // handler; with the window as context, the call is dropped if the window is gone.
    QTimer::singleShot(0, &m_Window, [this] { m_Window.close(); });
}

void TStartupProbe::QuitWhenShown()
{
    // A zero timer runs once the events the showing posted (layout, the first paint) are done.
    QTimer::singleShot(0, this, [this] {
        Print(QStringLiteral("shown_epoch_ms=%1").arg(QDateTime::currentMSecsSinceEpoch()));
        Quit();
    });
}

void TStartupProbe::ConnectThen(const QString &_Password, std::function<void()> _Ready)
{
    // A missing password editor or connect action is skipped; the poll below then just keeps
    // waiting.
    QTimer::singleShot(0, this, [this, _Password, _Ready] {
        if (auto *password = m_Window.findChild<QLineEdit *>(QStringLiteral("meAdminPassword")))
            password->setText(_Password);
        if (QAction *connect = m_Window.findChild<QAction *>(QStringLiteral("actConnect")))
            connect->trigger();
        // Ready once the connect sequence is over and the window has taken the state over;
        // reading is offered on the configuration pages.
        auto *poll = new QTimer(this);
        // Each 20 ms tick first moves a connected window to the general settings page, then checks
        // readiness.
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, this, [this, poll, _Ready] {
            QAction *general = m_Window.findChild<QAction *>(QStringLiteral("actGeneralSettings"));
            if (m_Window.IsConnected() && general
                && m_Window.CurrentPage() != m_Window.Page(general->objectName()))
                general->trigger();
            QAction *read = m_Window.findChild<QAction *>(QStringLiteral("actRead"));
            // All must hold: the manager ready, the window connected, and the read action present
            // and enabled.
            if (!m_Connection.Ready() || !m_Window.IsConnected() || !read || !read->isEnabled())
                return;
            // Stopped before deleteLater so that _Ready runs exactly once.
            poll->stop();
            poll->deleteLater();
            _Ready();
        });
        poll->start();
    });
}

void TStartupProbe::ReadAndQuit(const QString &_Password)
{
    // Shared by both callbacks, which run after this function has returned; restarting it between
    // them keeps the connect time out of read_ms.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    ConnectThen(_Password, [this, clock] {
        Print(QStringLiteral("connect_ms=%1").arg(clock->elapsed()));
        clock->restart();
        // Connected before the read is triggered so the finish signal cannot be missed.
        QObject::connect(&m_Window, &TfrmMain::OperationFinished, this,
            [this, clock](const TReadWriteChain::TOutcome &_Outcome) {
                Print(QStringLiteral("read_ok=%1").arg(_Outcome.Success ? 1 : 0));
                Print(QStringLiteral("read_ms=%1").arg(clock->elapsed()));
                Print(QStringLiteral("rss_kb=%1").arg(ResidentKiB()));
                Quit();
            });
        // ConnectThen only calls back after finding actRead, so this lookup is not null.
        m_Window.findChild<QAction *>(QStringLiteral("actRead"))->trigger();
    });
}

void TStartupProbe::Grab(QWidget *_Widget, const QString &_FileName)
{
    const QString path = QDir(m_Folder).filePath(_FileName);
    // A null widget or a failed save prints "screenshot_failed=" with the path instead.
    if (_Widget && _Widget->grab().save(path))
        Print(QStringLiteral("screenshot=") + path);
    else
        Print(QStringLiteral("screenshot_failed=") + path);
}

void TStartupProbe::ScreenshotsAndQuit(const QString &_Password, const QString &_Folder)
{
    m_Folder = _Folder;
    QDir().mkpath(_Folder);
    m_Window.resize(1180, 760);
    QTimer::singleShot(300, this, [this, _Password] {
        Grab(&m_Window, QStringLiteral("connection-page.png"));
        ConnectThen(_Password, [this] {
            // Polled every 50 ms during the read; the progress window is grabbed once and then the
            // poll stops.
            auto *progressShot = new QTimer(this);
            progressShot->setInterval(50);
            QObject::connect(progressShot, &QTimer::timeout, this, [this, progressShot] {
                QWidget *progress = &TfrmProgressbarDlg::Instance();
                // Once the bar has moved past the first steps.
                if (!progress->isVisible() || m_Window.Chain().LastStartedStatus() < 5)
                    return;
                progressShot->stop();
                Grab(progress, QStringLiteral("progress-window.png"));
            });
            QObject::connect(&m_Window, &TfrmMain::OperationFinished, this, [this, progressShot] {
                // Stopped even when the read finished before any progress picture was taken.
                progressShot->stop();
                const auto show = [this](const char *_Action, const char *_File) {
                    m_Window.findChild<QAction *>(QString::fromLatin1(_Action))->trigger();
                    // Lets the newly selected page lay out and paint before it is grabbed.
                    QCoreApplication::processEvents();
                    Grab(&m_Window, QString::fromLatin1(_File));
                };
                show("actGeneralSettings", "general-page.png");
                show("actChannels", "channels-page.png");
                show("actInEvents", "input-events-page.png");
                // The file name drops the "act" prefix and is lower-cased: "actAdvancedOptions"
                // gives "advancedoptions-page.png".
                for (const char *page :
                    { "actAppids", "actShemas", "actInputs", "actServiceEvents", "actUevCfg", "actIpCam",
                        "actVoiceCaptions", "actAdminPermissions", "actAdvancedOptions", "actModuleStatus",
                        "actEvents", "actDebugLog", "actSettings", "actAbout" })
                    show(page,
                        (QString::fromLatin1(page).mid(3).toLower() + QStringLiteral("-page.png"))
                            .toLatin1()
                            .constData());
                Quit();
            });
            progressShot->start();
            m_Window.findChild<QAction *>(QStringLiteral("actRead"))->trigger();
        });
    });
}

qint64 TStartupProbe::ResidentKiB()
{
    // Where /proc is absent, the open fails and 0 is returned.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // Files under /proc report no size: read them whole, not until atEnd.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line like "VmRSS:   12345 kB" yields its first word after the label, 12345, already in
        // KiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}
