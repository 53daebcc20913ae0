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
#include "Version.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextStream>

#include <cstring>
#include <exception>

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
        try {
            TLocalizer::Instance().Load(TLocalizer::DefaultFolder());

            // Next come the splash screen, the cloud directory client and the connection
            // manager with its thread suspended (which then answers the identification file's
            // "device" line through manager.SetConnectedQuery); then the main window and the
            // data modules in their fixed order, the manager's thread resumed, the
            // after-creation hooks, and the main window shown.

            // The main window acts on the command line once shown. Switches ("--demo" for the
            // simulated module) never take the place of the grammar's one argument.
            const QString argument = TArgumentManager::CommandLineArgument(QApplication::arguments());
            // Parsed here so that a malformed entry is logged; the main window will take it.
            const TArgumentManager arguments(argument);
            Log(ltDebug, QStringLiteral("Application"),
                QStringLiteral("Param = ") + TArgumentManager::LogSafeText(argument));

            Log(ltEvent, QStringLiteral("Application"), QStringLiteral("Run.."));
            // The message loop runs here until the main window closes; without the window
            // there is nothing to wait for yet.
            QTextStream(stderr) << "Konfex " << Konfex::Version::Full
                                << ": the start checks passed; this build has no main window yet.\n";
            Log(ltEvent, QStringLiteral("Application"), QStringLiteral("Done."));
        } catch (const std::exception &_Error) {
            const QString message = QString::fromUtf8(_Error.what());
            Log(ltError, QStringLiteral("DPR"), message);
            QMessageBox::critical(nullptr, c_Title, message);
            result = 1;
        }
        // Tear-down, in reverse: the connection manager (DoBeforeDestroy, then freed) and the
        // cloud directory client go here, before the program log.
        ProgramLog::Install(nullptr);
    }
    return result;
}
