// The program's main block: start-up and tear-down order.
//
// Everything runs on the main thread. The application manager is created first and destroyed
// last; the program log is created right after the start checks and closed just before the
// manager, so every step between them can log. An exception that escapes the windows is
// logged, shown, and ends the program with the log still closed in order.
#include "Forms/Main.h"
#include "ApplicationManager.h"
#include "Common/ArgumentManager.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Common/Logger.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/DataFiles.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemField.h"
#include "Forms/Base.h"
#include "Forms/MessageDlg.h"
#include "Forms/ProgressbarDlg.h"
#include "Icons.h"
#include "Session/ModuleSession.h"
#include "SimDefaultModule.h"
#include "SimDemo.h"
#include "StartupProbe.h"
#include "Version.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QList>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QTextStream>

#include <cstring>
#include <exception>
#include <memory>

namespace {

const QString c_Title = QStringLiteral("Konfex");
// How often the demo module changes something by itself.
constexpr int DemoActivityMs = 4000;

bool HasSwitch(int _Argc, char **_Argv, const char *_Switch)
{
    for (int i = 1; i < _Argc; ++i) {
        if (std::strcmp(_Argv[i], _Switch) == 0)
            return true;
    }
    return false;
}

// The splash screen's picture: the program's name on a calm background.
QPixmap SplashPicture()
{
    QPixmap picture(420, 200);
    picture.fill(QColor(0x24, 0x3b, 0x55));
    QPainter painter(&picture);
    painter.drawPixmap(24, 68, Icons::Get(QStringLiteral("network-transmit-receive")).pixmap(64, 64));
    QFont font = painter.font();
    font.setPointSize(26);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(104, 60, 300, 50), Qt::AlignLeft | Qt::AlignVCenter, c_Title);
    font.setPointSize(10);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(104, 108, 300, 30), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral(KONFEX_PRODUCT) + QStringLiteral("  v") + QString::fromLatin1(Konfex::Version::Full));
    return picture;
}

const char *const c_Usage
    = "Usage: konfex [options] [argument]\n"
      "\n"
      "Programs an alarm communicator module: reads, edits and writes its configuration.\n"
      "\n"
      "Options:\n"
      "  --demo               USB and direct IP talk to a simulated module, no hardware needed\n"
      "  --screenshots=DIR    (with --demo) connect, read, save a picture of every page in DIR, quit\n"
      "  --quit-when-shown    quit as soon as the window is shown (start-up measurement)\n"
      "  --read-and-quit      (with --demo) connect, read the configuration, quit\n"
      "  --version            print the version and exit\n"
      "  -h, --help           print this help and exit\n"
      "\n"
      "argument: the start command a shortcut or another program gives (\"CM=USB;Password=...\").\n"
      "The window also accepts Qt's own options (-platform, -style, ...).\n";

// What the command line asks for before anything else starts.
enum class TCommandLine { Run, Help, Version, Unknown };

// Checks every option before a window or a connection exists. Options with two dashes are the
// program's; one-dash options are Qt's (QApplication takes them and their values); the one
// argument without a dash is the start command. _Unknown receives the first option neither
// knows.
TCommandLine ParseCommandLine(int _Argc, char **_Argv, QString &_Unknown)
{
    static const QList<QByteArray> switches
        = { "--demo", "--quit-when-shown", "--read-and-quit", "--version", "--help" };
    static const QList<QByteArray> valued = { "--screenshots" };
    // Qt's options that take the next word as their value, then those that stand alone.
    static const QList<QByteArray> qtValued = { "-platform", "-platformpluginpath", "-platformtheme",
        "-plugin", "-qmljsdebugger", "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-style",
        "-stylesheet", "-session", "-display", "-geometry", "-title", "-name", "-dialogs", "-fontengine" };
    static const QList<QByteArray> qtSwitches
        = { "-reverse", "-widgetcount", "-nograb", "-dograb", "-sync", "-visual", "-cmap" };
    TCommandLine result = TCommandLine::Run;
    for (int i = 1; i < _Argc; ++i) {
        const QByteArray argument(_Argv[i]);
        if (argument == "-h" || argument == "--help" || argument == "-help" || argument == "-?")
            return TCommandLine::Help;
        if (argument == "--version") {
            result = TCommandLine::Version;
            continue;
        }
        if (!argument.startsWith('-') || argument == "-")
            continue;
        const QByteArray name
            = argument.left(argument.indexOf('=') < 0 ? argument.size() : argument.indexOf('='));
        bool known = false;
        if (argument.startsWith("--")) {
            known = (switches.contains(argument))
                || (valued.contains(name) && name.size() + 1 < argument.size());
        } else if (qtValued.contains(name)) {
            known = true;
            if (name == argument)
                ++i; // its value
        } else {
            known = qtSwitches.contains(argument);
        }
        if (!known) {
            _Unknown = QString::fromLocal8Bit(argument);
            return TCommandLine::Unknown;
        }
    }
    return result;
}

// The value of a switch written "--name=value", or empty. (A value as a separate word would be
// taken for the command line's one argument.)
QString SwitchValue(int _Argc, char **_Argv, const char *_Switch)
{
    const QByteArray prefix = QByteArray(_Switch) + '=';
    for (int i = 1; i < _Argc; ++i) {
        if (std::strncmp(_Argv[i], prefix.constData(), size_t(prefix.size())) == 0)
            return QString::fromLocal8Bit(_Argv[i] + prefix.size());
    }
    return QString();
}

} // namespace

int main(int argc, char **argv)
{
    // Answered before the application object exists: it needs no display, and a mistyped
    // option costs no window and no connection.
    QString unknown;
    switch (ParseCommandLine(argc, argv, unknown)) {
    case TCommandLine::Help:
        QTextStream(stdout) << c_Usage;
        return 0;
    case TCommandLine::Version:
        QTextStream(stdout) << "Konfex " << Konfex::Version::Full << '\n';
        return 0;
    case TCommandLine::Unknown:
        QTextStream(stderr) << "konfex: unknown option " << unknown << "\n\n" << c_Usage;
        return 2;
    case TCommandLine::Run:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(Konfex::Version::Full));

    TApplicationManager manager(QStringLiteral(KONFEX_BRAND), QStringLiteral(KONFEX_PRODUCT));
    if (!manager.CanRunApplication()) {
        // No log and no window exist yet: the message box is all the user gets.
        QMessageBox::critical(nullptr, c_Title, manager.ErrorMessage());
        return 1;
    }

    // The log's start banner tells where this installation keeps its files.
    TLogBannerInfo banner;
    banner.ApplicationPath = manager.ExecutablePath();
    banner.ApplicationVersion = manager.Full();
    banner.CommonFolder = manager.CommonAppdataPath();
    banner.LocalFolder = manager.AppdataPath();
    banner.MacAddress = QString::fromLatin1(manager.MacAddress());
    TLogBannerInfo::SetCurrent(banner);

    int result = 0;
    {
        TLogger programLog(manager.AppdataPath() + QStringLiteral("/Logs"), QString(),
            QStringLiteral("konfex"), manager.LocalSettingsFileName());
        ProgramLog::Install(&programLog);

        // The demo module outlives the session, whose connector may still use its device.
        std::unique_ptr<TSimDemo> demo;
        // Owned here so that the tear-down below runs in its order whatever happened before.
        std::unique_ptr<TModuleSession> session;
        std::unique_ptr<TfrmMain> mainWindow;
        try {
            TLocalizer::Instance().Load(TLocalizer::DefaultFolder());

            // The splash screen: one picture, painted at once.
            QSplashScreen splash(SplashPicture());
            splash.show();
            QApplication::processEvents();

            // The data modules and the connection manager (its thread suspended), then the
            // windows. The main window binds its editors to the models' fields, so the models
            // come first here; dmFota, frmFotaMagicDlg, dmStatusAndDebug and dmModuleManager
            // join when they exist, and the cloud directory client joins the session.
            TModuleSession::TOptions options;
            options.Paths.AppdataPath = manager.AppdataPath();
            options.Paths.CommonAppdataPath = manager.CommonAppdataPath();
            options.Paths.ExecutableFileName = manager.ExecutableFileName();
            options.Paths.LocalizationPath = manager.LocalizationPath();
            options.CommonDataPath = manager.CommonDataPath();
            TfrmMain::SetModemFotaFileName(
                QDir(manager.CommonDataPath()).filePath(TDataFiles::ModemFotaFileName()));
            options.UserCommonDataPath = manager.UserCommonDataPath();
            if (HasSwitch(argc, argv, "--demo")) {
                demo = TSimDemo::Create();
                // The demo's registry is a fresh copy of its own: its cloud-directory account
                // and the modules imported through it never reach the user's registry.
                options.UserCommonDataPath = demo->RegistryFolder();
            }
            session = std::make_unique<TModuleSession>(options);
            TConnectionManager &connectionManager = session->Manager();
            // The identification file's "device" line: a module counts as connected once its
            // connect sequence is over.
            manager.SetConnectedQuery([connection = &connectionManager] { return connection->Ready(); });

            // "--demo": the USB, direct IP and central server modes talk to a simulated module in
            // this process, registered before the connection manager makes its first connector.
            if (demo) {
                demo->Register(session->Transports());
                demo->AddDirectoryAccount(session->ModuleManager(), session->QivNext());
                // The demo module's status, debug lines and events change by themselves.
                demo->StartActivity(DemoActivityMs);
                Log(ltInfo, QStringLiteral("Application"),
                    QStringLiteral("Demo mode: a simulated module on USB and behind every remote mode, "
                                   "and a simulated cloud directory"));
                TMemField &address = session->Main().Setting(QStringLiteral("UDP_MODULE_IP"));
                if (address.AsString().isEmpty())
                    address.SetAsString(QString::fromLatin1(TSimDemo::ModuleAddress));
                // The central server mode starts with an identifier too (the demo's server
                // answers any).
                for (const auto &[name, value] :
                    { std::pair { "ZAX_GROUP_IDENTIFIER", "1A2" }, std::pair { "ZAX_IDENTIFIER", "B3C" } }) {
                    TMemField &field = session->Main().Setting(QString::fromLatin1(name));
                    if (field.AsString().isEmpty())
                        field.SetAsString(QString::fromLatin1(value));
                }
            }

            TfrmBase::SetDefaultPaths(TFormPaths::FromSettings(session->Main()));

            TMainContext context = TMainContext::Of(*session);
            context.Demo = demo != nullptr;
            context.DemoAdminPassword = QString::fromLatin1(TSimDefaultModule::AdminPassword);
            context.DemoSuperAdminPassword = QString::fromLatin1(TSimDefaultModule::SuperAdminPassword);
            mainWindow = std::make_unique<TfrmMain>(context);
            mainWindow->FormCreate();
            TfrmProgressbarDlg::Instance();
            TfrmMessageDlg::Instance();

            // The models exist: the manager may start (it switches to USB first); then the
            // after-creation hooks, the main window's first.
            session->Start([&mainWindow] { mainWindow->DoAfterCreated(); });

            // Shown; then the command line (it can connect at once). Switches ("--demo") never
            // take the place of the grammar's one argument.
            mainWindow->show();
            splash.finish(mainWindow.get());
            const QString argument = TArgumentManager::CommandLineArgument(QApplication::arguments());
            mainWindow->DoAfterShow(argument);

            // Measuring switches of the start-up benchmark.
            TStartupProbe probe(*mainWindow, connectionManager);
            if (HasSwitch(argc, argv, "--quit-when-shown"))
                probe.QuitWhenShown();
            else if (HasSwitch(argc, argv, "--read-and-quit"))
                probe.ReadAndQuit(context.DemoSuperAdminPassword);
            else if (const QString folder = SwitchValue(argc, argv, "--screenshots"); !folder.isEmpty())
                probe.ScreenshotsAndQuit(context.DemoSuperAdminPassword, folder);

            Log(ltEvent, QStringLiteral("Application"), QStringLiteral("Run.."));
            // Until the main window closes; it disconnects and waits while it closes.
            QApplication::exec();
            Log(ltEvent, QStringLiteral("Application"), QStringLiteral("Done."));
        } catch (const std::exception &_Error) {
            const QString message = QString::fromUtf8(_Error.what());
            Log(ltError, QStringLiteral("DPR"), message);
            TfrmMessageDlg::Instance().ShowError(nullptr, message);
            result = 1;
        }

        // Tear-down: the window has disconnected while it closed; it goes before the models it
        // shows. Then the session: the connection manager's threads stop and its connector
        // goes before the data modules, which the manager's callbacks used until it stopped.
        manager.SetConnectedQuery({});
        mainWindow.reset();
        session.reset();
        demo.reset();
        ProgramLog::Install(nullptr);
    }
    return result;
}
