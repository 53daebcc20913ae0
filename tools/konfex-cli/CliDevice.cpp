// konfex-cli's device commands: arming, the outputs, the test report, the alarm stop, restart,
// factory reset, the password change, the operator search and the clock. Each runs the models'
// own call, the one the window's command runs, under the same rules (rights, the module's
// arming permission, USB for a factory reset).
#include "CliApp.h"

#include "Cli/CliSession.h"
#include "Common/Localizer.h"
#include "Common/ModuleClockText.h"
#include "DataModules/EventModels.h"
#include "DataModules/GsmOperatorsDM.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/PasswordChange.h"
#include "DataModules/StatusAndDebugDM.h"

#include <QDateTime>
#include <QMap>
#include <QTextStream>

#include <cmath>

namespace {

// Both IsDeviceCommand and DeviceHelp read this map, so a command is recognised as a device
// command exactly when it has a key here. The text is the command's help and is also the only list
// of the names ParseDevice compares against.
const QMap<QString, const char *> c_DeviceHelp = {
    { QStringLiteral("arm"),
        "usage: konfex-cli [connection options] arm\n"
        "Reads the module's status and arms it, when the module allows arming from here (its\n"
        "status ADE is 1; otherwise nothing is sent, status 5). Needs the administrator\n"
        "password.\n" },
    { QStringLiteral("disarm"),
        "usage: konfex-cli [connection options] disarm\n"
        "Reads the module's status and disarms it, under the same rule as arm.\n" },
    { QStringLiteral("output"),
        "usage: konfex-cli [connection options] output 1|2 on|off\n"
        "Reads the module's status and switches output 1 or 2 on or off (the state asked for,\n"
        "whatever it was). Needs the administrator password.\n" },
    { QStringLiteral("test-message"),
        "usage: konfex-cli [connection options] test-message\n"
        "Makes the module send a test report. Needs the administrator password.\n" },
    { QStringLiteral("stop-alarms"),
        "usage: konfex-cli [connection options] stop-alarms\n"
        "Stops the module's alarms. Needs the administrator password.\n" },
    { QStringLiteral("restart"),
        "usage: konfex-cli [connection options] restart [--yes]\n"
        "Restarts the module. Asks first on the terminal; without a terminal on standard\n"
        "input --yes is required. The module goes away: the tool disconnects and exits.\n"
        "Needs the administrator password.\n" },
    { QStringLiteral("factory-reset"),
        "usage: konfex-cli [connection options] factory-reset [--yes]\n"
        "Restores the module's factory settings: every setting is erased and the module\n"
        "restarts, which takes a while. Over USB only. Asks first on the terminal; without a\n"
        "terminal on standard input --yes is required. A locked module refuses it (status 5).\n"
        "Needs the administrator password.\n" },
    { QStringLiteral("password"),
        "usage: konfex-cli [connection options] password admin|superadmin\n"
        "                  [--new-password-file FILE]\n"
        "Changes the module's administrator or super administrator password. The current\n"
        "password is the one the tool connects with (--password-file, KONFEX_PASSWORD or the\n"
        "prompt); the new one is the first line of FILE, otherwise KONFEX_NEW_PASSWORD,\n"
        "otherwise asked twice on the terminal, never from the command line. 4 to 8\n"
        "characters, none of ~<>=|&$%\",^?'. The administrator password needs the\n"
        "administrator's or the super administrator's password, the super administrator\n"
        "password the super administrator's (status 4 otherwise).\n" },
    { QStringLiteral("scan-operators"),
        "usage: konfex-cli [connection options] scan-operators [--wait SECONDS]\n"
        "Asks the module to search the mobile networks: it restarts its modem and joins the\n"
        "network again. Waits for that up to SECONDS (180), then reads and prints the\n"
        "operators the module found, one a line: identifier and networks (GPRS, 3G, LTE),\n"
        "tab-separated. Needs the administrator password.\n" },
    { QStringLiteral("time-sync"),
        "usage: konfex-cli [connection options] time-sync [--time \"yyyy-mm-dd hh:mm:ss\"]\n"
        "Sets the module's clock to the given local time, or to the present moment. Needs the\n"
        "administrator password.\n" },
};

// Looks a constant up in the localizer and falls back to the constant itself, so a key with no
// translation is printed as it stands (for example "NewPasswordsDifferrents").
QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

} // namespace

// True only for the keys of c_DeviceHelp, so a command name added there without matching branches
// in ParseDevice and Device is accepted but does nothing.
bool TCliApp::IsDeviceCommand(const QString &_Command)
{
    return c_DeviceHelp.contains(_Command);
}

const char *TCliApp::DeviceHelp(const QString &_Command)
{
    // Returns nullptr for a name that is not a device command, so callers must check before
    // printing.
    return c_DeviceHelp.value(_Command, nullptr);
}

// Parses in one pass: options that take a value consume the next argument, and words not starting
// with '-' are collected. The collected words are then checked per command, and the USB rule for
// factory-reset is applied here, before any connection. On failure it returns false with _Message
// set.
bool TCliApp::ParseDevice(const QString &_Command, const QStringList &_Arguments, TConnectionMode _Mode,
    TDeviceRequest &_Request, QString &_Message)
{
    _Request.Command = _Command;
    QStringList words;
    for (qsizetype i = 0; i < _Arguments.size(); ++i) {
        const QString &argument = _Arguments.at(i);
        // Advances i past the option's value, so the loop's own ++i moves on to the next argument.
        // It returns false, leaving _Value untouched, when the option is the last argument.
        const auto value = [&](QString &_Value) {
            if (i + 1 >= _Arguments.size())
                return false;
            _Value = _Arguments.at(++i);
            return true;
        };
        // --yes is only known to restart and factory-reset; for any other command it reaches the
        // unknown-option branch.
        const bool confirmable
            = _Command == QLatin1String("restart") || _Command == QLatin1String("factory-reset");
        if (confirmable && argument == QLatin1String("--yes")) {
            _Request.Confirmed = true;
        } else if (_Command == QLatin1String("password")
            && argument == QLatin1String("--new-password-file")) {
            // An empty value, such as "", is refused just like a missing one.
            if (!value(_Request.NewPasswordFile) || _Request.NewPasswordFile.isEmpty()) {
                _Message = QStringLiteral("--new-password-file needs a file");
                return false;
            }
        } else if (_Command == QLatin1String("scan-operators") && argument == QLatin1String("--wait")) {
            QString text;
            bool ok = false;
            // A missing value leaves ok false, so it is refused like text that is not a number.
            // The 3600 limit keeps seconds * 1000 (at most 3,600,000) well inside int. Example:
            // "--wait 2.5" gives 2500 ms. std::max covers tiny inputs: 0.0001 seconds truncates to
            // 0 ms and is raised to 1.
            const double seconds = value(text) ? text.toDouble(&ok) : 0;
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 3600) {
                _Message = QStringLiteral("--wait needs a number of seconds above 0, up to 3600");
                return false;
            }
            _Request.WaitMs = std::max(1, int(seconds * 1000));
        } else if (_Command == QLatin1String("time-sync") && argument == QLatin1String("--time")) {
            QString text;
            // simplified() trims the text and collapses runs of whitespace to one space, so "
            // 2000-01-01   12:00:00 " still matches the strict format. Parsing with no time spec
            // gives local time.
            const QDateTime moment = value(text)
                ? QDateTime::fromString(text.simplified(), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                : QDateTime();
            if (!moment.isValid()) {
                _Message = QStringLiteral("--time needs a local time as \"yyyy-mm-dd hh:mm:ss\"");
                return false;
            }
            _Request.Time = ModuleClockText(moment);
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            _Message = QStringLiteral("%1: unknown option %2").arg(_Command, argument);
            return false;
        } else {
            words << argument;
        }
    }

    if (_Command == QLatin1String("output")) {
        const int output = words.value(0).toInt();
        const QString state = words.value(1);
        if (words.size() != 2 || (words.at(0) != QLatin1String("1") && words.at(0) != QLatin1String("2"))
            || (state != QLatin1String("on") && state != QLatin1String("off"))) {
            _Message = QStringLiteral("output needs 1 or 2 and on or off");
            return false;
        }
        _Request.Output = output;
        _Request.On = state == QLatin1String("on");
        return true;
    }
    // Exactly one word, literally "admin" or "superadmin"; it maps to plAdmin or plSuperAdmin.
    if (_Command == QLatin1String("password")) {
        if (words.size() != 1
            || (words.at(0) != QLatin1String("admin") && words.at(0) != QLatin1String("superadmin"))) {
            _Message = QStringLiteral("password needs admin or superadmin");
            return false;
        }
        _Request.Level = words.at(0) == QLatin1String("admin") ? plAdmin : plSuperAdmin;
        return true;
    }
    // Every other device command takes no positional words, so the first stray word is reported.
    if (!words.isEmpty()) {
        _Message = QStringLiteral("%1: unexpected argument %2").arg(_Command, words.first());
        return false;
    }
    // _Mode comes from the connection options already parsed, so "factory-reset" with any other
    // mode fails as a usage error without connecting.
    if (_Command == QLatin1String("factory-reset") && _Mode != cmUSB) {
        _Message = QStringLiteral("factory-reset works over USB only");
        return false;
    }
    return true;
}

// Gathers the new password and the confirmation for restart or factory-reset. Every refusal
// returns ecUsage, except a declined confirmation, which returns ecOperation. Other commands pass
// through unchanged. The sources of the new password are tried in order: --new-password-file, then
// KONFEX_NEW_PASSWORD, then the secret prompt, and only the first one present is used.
bool TCliApp::PrepareDevice(TDeviceRequest &_Request, int &_Code, QString &_Message)
{
    _Code = ecUsage;
    if (_Request.Command == QLatin1String("password")) {
        if (!_Request.NewPasswordFile.isEmpty()) {
            if (!ReadPasswordFile(_Request.NewPasswordFile, _Request.NewPassword, _Message))
                return false;
        } else if (qEnvironmentVariableIsSet(NewPasswordVariable)) {
            _Request.NewPassword = qEnvironmentVariable(NewPasswordVariable);
        } else if (m_SecretPrompt) {
            // The prompt asks twice. If the two answers differ, the first is cleared so that no
            // unconfirmed password stays in the request.
            _Request.NewPassword = m_SecretPrompt(Tr(QStringLiteral("New password: ")));
            if (m_SecretPrompt(Tr(QStringLiteral("New password again: "))) != _Request.NewPassword) {
                _Request.NewPassword.clear();
                _Message = Text(QStringLiteral("NewPasswordsDifferrents"));
                return false;
            }
        } else {
            _Message = QStringLiteral("password needs the new password from --new-password-file, "
                                      "KONFEX_NEW_PASSWORD or a terminal");
            return false;
        }
        // The entry on its own; the whole change is checked once the current one is known.
        QString refusal = _Request.NewPassword.isEmpty()
            ? QStringLiteral("NewPasswordRequired")
            : PasswordRules::CheckEntry(_Request.NewPassword, false);
        // refusal is a localizer key, translated by Text. The rejected password is cleared before
        // returning.
        if (!refusal.isEmpty()) {
            _Request.NewPassword.clear();
            _Message = Text(refusal);
            return false;
        }
    }
    if (_Request.Command == QLatin1String("restart") || _Request.Command == QLatin1String("factory-reset")) {
        // m_Question is null when there is no terminal to ask on; only --yes can then confirm.
        if (!_Request.Confirmed && !m_Question) {
            _Message
                = QStringLiteral("%1 needs --yes when standard input is no terminal").arg(_Request.Command);
            return false;
        }
        const QString question = _Request.Command == QLatin1String("restart")
            ? Text(QStringLiteral("ModuleRestartQuestion"))
            : Text(QStringLiteral("ModuleFactoryResetQuestion"));
        // With --yes the question is never asked. Otherwise anything other than a yes from
        // m_Question cancels.
        if (!_Request.Confirmed && !m_Question(question + QStringLiteral(" [y/N] "))) {
            _Code = ecOperation;
            _Message = QStringLiteral("cancelled: nothing was sent");
            return false;
        }
    }
    return true;
}

// Checks write access first (ecPassword on refusal). Most commands only choose one model call in
// start and a success line in done, then share the RunCommand call at the end. password and
// scan-operators work through the session directly, and scan-operators returns early with its own
// output.
int TCliApp::Device(TCliSession &_Session, const TDeviceRequest &_Request, const QString &_Password)
{
    QString message;
    if (!_Session.CanWrite(message))
        return Fail(ecPassword, message);
    const QString &command = _Request.Command;
    // Every operation error is prefixed with the command name and returns ecOperation, for example
    // "arm failed: ...".
    const auto failed = [&](const QString &_Message) {
        return Fail(ecOperation, QStringLiteral("%1 failed: %2").arg(command, _Message));
    };
    TdmStatusAndDebug &status = _Session.StatusAndDebug();
    TdmMain &main = _Session.Main();
    // The model call of a command that is one call, and what the tool says after it.
    std::function<void(const TCommandOutcome &)> start;
    QString done;

    if (command == QLatin1String("arm") || command == QLatin1String("disarm")
        || command == QLatin1String("output")) {
        // The rules judge the module's present state.
        if (!_Session.ReadStatus(message))
            return failed(message);
        if (command == QLatin1String("output")) {
            // Asked after ReadStatus, so it judges the state just read rather than an earlier one.
            if (!status.OutputKnown(_Request.Output))
                return failed(
                    QStringLiteral("the module reports no state of output %1").arg(_Request.Output));
            start = [&](const TCommandOutcome &_Outcome) {
                status.SetOutputState(_Request.Output, _Request.On, _Outcome);
            };
            done = Tr(_Request.On ? QStringLiteral("output %1 on") : QStringLiteral("output %1 off"))
                       .arg(_Request.Output);
        } else {
            // Uses the status just read; when arming is not allowed, nothing is sent and the
            // command fails.
            if (!status.ArmingAllowed())
                return failed(
                    QStringLiteral("the module does not allow arming from here (status ADE is not 1)"));
            const bool arm = command == QLatin1String("arm");
            // arm is captured by value; status is a reference into the session, which outlives
            // this call.
            start = [&status, arm](const TCommandOutcome &_Outcome) {
                arm ? status.Arm(_Outcome) : status.Disarm(_Outcome);
            };
            done = Tr(arm ? QStringLiteral("armed") : QStringLiteral("disarmed"));
        }
    } else if (command == QLatin1String("test-message")) {
        start = [&main](const TCommandOutcome &_Outcome) { main.SendTestMessage(_Outcome); };
        done = Tr(QStringLiteral("test report sent"));
    } else if (command == QLatin1String("stop-alarms")) {
        start = [&main](const TCommandOutcome &_Outcome) { main.StopAlarm(_Outcome); };
        done = Tr(QStringLiteral("alarms stopped"));
    } else if (command == QLatin1String("restart")) {
        // The engine tells a restart's failure; the module goes away after a success, and the
        // session's end cuts the link after a short wait.
        start = [&main](const TCommandOutcome &_Outcome) { main.RestartModule([_Outcome] { _Outcome(true); }); };
        done = Tr(QStringLiteral("restart requested: the module restarts"));
    } else if (command == QLatin1String("factory-reset")) {
        start = [&main](const TCommandOutcome &_Outcome) { main.FactoryResestModule(_Outcome); };
        done = Tr(QStringLiteral("factory reset requested: the module restores its settings and restarts"));
    } else if (command == QLatin1String("time-sync")) {
        // Without --time the present moment is taken here, after the session has been opened and
        // write access checked, not at parse time.
        const QString time
            = _Request.Time.isEmpty() ? ModuleClockText(QDateTime::currentDateTime()) : _Request.Time;
        start = [&main, time](const TCommandOutcome &_Outcome) { main.SyncTime(time, _Outcome); };
        // Only the part of the clock text after the first '|' is printed, labelled UTC.
        done = Tr(QStringLiteral("clock set: %1 UTC")).arg(time.section(u'|', 1));
    } else if (command == QLatin1String("password")) {
        // Refused locally when the session's privilege is below super administrator. An
        // administrator password change is not checked here and is left to ChangePassword. The
        // current password is the one the session connected with.
        if (_Request.Level == plSuperAdmin && _Session.Info().PrivilegeLevel < plSuperAdmin)
            return Fail(ecPassword,
                QStringLiteral("the super administrator password needs the super administrator's"));
        if (!_Session.ChangePassword(_Request.Level, _Password, _Request.NewPassword, message))
            return failed(message);
        done = Tr(_Request.Level == plSuperAdmin ? QStringLiteral("super administrator password changed")
                                                 : QStringLiteral("administrator password changed"));
    } else if (command == QLatin1String("scan-operators")) {
        // ScanOperators waits up to WaitMs for the module. On success the operator list in the GSM
        // operators model has been read.
        if (!_Session.ScanOperators(_Request.WaitMs, message))
            return failed(message);
        // The progress display is ended before the operator rows are printed.
        EndProgress();
        const TMemData &operators = _Session.Models().dmGsmOperators().mdGsmOperators();
        for (int row = 0; row < operators.RecordCount(); ++row) {
            const QString id = operators.RowText(row, QStringLiteral("ID"));
            // The first row is the automatic choice, no operator.
            if (id.isEmpty())
                continue;
            QStringList networks;
            // Each row gets the names of the network columns that are true, in the order GPRS, 3G,
            // LTE. A row with none prints its identifier followed by a tab and nothing.
            for (const char *network : { "GPRS", "3G", "LTE" }) {
                if (operators.RowValue(row, QString::fromLatin1(network)).toBool())
                    networks << QString::fromLatin1(network);
            }
            m_Out << id << '\t' << networks.join(u',') << "\n";
        }
        return ecOk;
    }
    // Of the commands reaching this point, only password leaves start empty, because its change
    // was already made by ChangePassword.
    if (start && !_Session.RunCommand(start, message))
        return failed(message);
    EndProgress();
    m_Out << done << "\n";
    return ecOk;
}
