// The program's main block: start-up and tear-down order.
//
// Everything runs on the main thread. The application manager is created first and destroyed
// last; the program log is created right after the start checks and closed just before the
// manager, so every step between them can log. An exception that escapes the windows is
// logged, shown, and ends the program with the log still closed in order.
#include "ApplicationManager.h"
#include "Common/ArgumentManager.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Common/Logger.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/ConnectionWiring.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "SimDemo.h"
#include "Version.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextStream>

#include <cstring>
#include <exception>
#include <memory>

namespace {

const QString c_Title = QStringLiteral("Konfex");

bool HasSwitch(int _Argc, char **_Argv, const char *_Switch)
{
    for (int i = 1; i < _Argc; ++i) {
        if (std::strcmp(_Argv[i], _Switch) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Answered before the application object exists: it needs no display.
    if (HasSwitch(argc, argv, "--version")) {
        QTextStream(stdout) << "Konfex " << Konfex::Version::Full << '\n';
        return 0;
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

        // "--demo": the USB mode talks to a simulated module in this process. It must be in
        // place before the connection manager makes its first connector, and it goes after
        // the manager at the end.
        std::unique_ptr<TSimDemo> demo;
        if (HasSwitch(argc, argv, "--demo")) {
            demo = TSimDemo::Install();
            Log(ltInfo, QStringLiteral("Application"),
                QStringLiteral("Demo mode: a simulated module on USB"));
        }

        // Owned here so that the tear-down below runs in its order whatever happened before.
        std::unique_ptr<TConnectionManager> connectionManager;
        std::unique_ptr<TdmMain> dmMain;
        std::unique_ptr<TEventModels> eventModels;
        try {
            TLocalizer::Instance().Load(TLocalizer::DefaultFolder());

            // The splash screen and the cloud directory client come here, then the connection
            // manager with its thread suspended. It answers the identification file's "device"
            // line: a module counts as connected once its connect sequence is over.
            connectionManager = std::make_unique<TConnectionManager>();
            manager.SetConnectedQuery([connection = connectionManager.get()] { return connection->Ready(); });

            // The main window frmMain is created here, first of the forms (it becomes the main
            // window), followed by dmFota, frmFotaMagicDlg and dmStatusAndDebug. The event
            // tables (dmInEvents, dmServiceEvents, dmUevCfg) and dmAdminPermissions are built
            // with and wired to dmMain, so they follow it; dmModuleManager, frmProgressbarDlg
            // and frmMessageDlg come after.
            TSettingsPaths paths;
            paths.AppdataPath = manager.AppdataPath();
            paths.CommonAppdataPath = manager.CommonAppdataPath();
            paths.ExecutableFileName = manager.ExecutableFileName();
            paths.LocalizationPath = manager.LocalizationPath();
            dmMain = std::make_unique<TdmMain>(paths);
            dmMain->DataModuleCreate(manager.CommonDataPath());
            eventModels = std::make_unique<TEventModels>(*dmMain);
            WireConnectionManager(*connectionManager, *dmMain);

            // The models exist: the manager may start (it switches to USB first).
            connectionManager->Start();

            // After-creation hooks: the main window's DoAfterCreated comes first, here.
            dmMain->DoAfterCreated();

            // The main window is shown here, the splash screen hidden, and the window's
            // DoAfterShow acts on the command line (it can connect at once). Switches ("--demo")
            // never take the place of the grammar's one argument.
            const QString argument = TArgumentManager::CommandLineArgument(QApplication::arguments());
            // Parsed here so that a malformed entry is logged; the main window will take it.
            const TArgumentManager arguments(argument);
            // The password entry stays out of the log.
            Log(ltDebug, QStringLiteral("Application"),
                QStringLiteral("Param = ") + TArgumentManager::LogSafeText(argument));

            Log(ltEvent, QStringLiteral("Application"), QStringLiteral("Run.."));
            // The message loop runs here until the main window closes; the window disconnects
            // while it closes (TConnectionManager::DisconnectAndWait). Without the window there
            // is nothing to wait for yet.
            QTextStream(stderr) << "Konfex " << Konfex::Version::Full
                                << ": the start checks passed; this build has no main window yet.\n";
            Log(ltEvent, QStringLiteral("Application"), QStringLiteral("Done."));
        } catch (const std::exception &_Error) {
            const QString message = QString::fromUtf8(_Error.what());
            Log(ltError, QStringLiteral("DPR"), message);
            QMessageBox::critical(nullptr, c_Title, message);
            result = 1;
        }

        // Tear-down: the connection manager first (its threads stop and its connector goes),
        // then the cloud directory client, then the data modules, which the manager's
        // callbacks used until it stopped.
        manager.SetConnectedQuery({});
        if (connectionManager) {
            connectionManager->DoBeforeDestroy();
            if (dmMain)
                UnwireConnectionManager(*connectionManager, *dmMain);
            connectionManager.reset();
        }
        eventModels.reset();
        dmMain.reset();
        demo.reset();
        ProgramLog::Install(nullptr);
    }
    return result;
}
