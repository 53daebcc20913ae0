/*
 * Runs the command-line tool: it reads the language first, then the connection options, then a
 * command and its arguments, and checks all of them, files included, before any connection is
 * made. It then fills the session options for the chosen mode: settings for the server modes, and
 * a plug-in that registers the mode's transport or the in-process demo module. It opens a
 * TCliSession, connects with the password and hands the session to the command's method. Every
 * method returns one of the ec exit statuses; Usage and Fail write the message to the error
 * stream, and Fail first clears any progress bar. Set, write and import check CanWrite, read the
 * module, change the session's copy, then write.
 */
#include "CliApp.h"

#include "Cli/CliSession.h"
#include "Common/Localizer.h"
#include "Common/SaveWhole.h"
#include "Config/ConfigArchive.h"
#include "Config/ConfigFile.h"
#include "Config/ConfigSnapshot.h"
#include "Connection/VoiceConverter.h"
#include "DataModules/FieldRules.h"
#include "DaveZav/DaveZavTransport.h"
#include "NivoMon/NivoMonTransport.h"
#include "SimDemo.h"
#include "UDP/UDPTransport.h"
#include "Version.h"
#include "Zax/ZaxTransport.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

// Registers a server mode's transport with the endpoint given on the command line.
template <typename TTransportOptions, typename TTransport>
std::function<void(TTransportRegistry &)> ServerPlugIn(
    const QString &_Address, quint16 _Port, TTransport (*_Make)(TTransportOptions))
{
    // The address, port and factory are captured by value, so the returned function can run later,
    // when the session registers its transports, after the caller's strings are gone. The other
    // options keep their defaults.
    return [_Address, _Port, _Make](TTransportRegistry &_Transports) {
        TTransportOptions options;
        options.ServerAddress = _Address;
        options.ServerPort = _Port;
        _Transports.Register(_Make(options));
    };
}

// HOST or HOST:PORT (port 1-65535; 0 when not given).
bool ParseAddress(const QString &_Text, QString &_Host, quint16 &_Port)
{
    // The last colon splits host from port: "host:80" gives host and 80. "::1" leaves the host
    // ":", which is refused below, and "host:" fails on its empty port. Port 0 stands for "not
    // given", so an explicit 0 is refused rather than taken as absent.
    const qsizetype colon = _Text.lastIndexOf(u':');
    _Host = colon < 0 ? _Text : _Text.left(colon);
    _Port = 0;
    if (colon >= 0) {
        bool ok = false;
        const uint port = _Text.mid(colon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return false;
        _Port = quint16(port);
    }
    // A blank host, or one still holding a colon, fails. _Host and _Port are written even when
    // false comes back.
    return !_Host.trimmed().isEmpty() && !_Host.contains(u':');
}

// The English main help. Help prints CliTexts' Hungarian text instead when the language is
// Hungarian and such a text exists.
const char *const c_MainHelp
    = "usage: konfex-cli [connection options] COMMAND [arguments]\n"
      "       konfex-cli --help | -h | help [COMMAND] | --version\n"
      "\n"
      "Connection options:\n"
      "  (none)                 a module on USB\n"
      "  --socket PATH          a simulated module served by konfex-sim on PATH\n"
      "  --demo                 a simulated module inside this process\n"
      "  --mode usb|udp|zax|nivomon|davezav  the connection mode: usb (the default), udp\n"
      "                         (direct IP), zax (through the central server), nivomon\n"
      "                         (through a monitoring receiver) or davezav (through the\n"
      "                         cloud relay)\n"
      "  --address HOST[:PORT]  (udp) the module's IPv4 address or name and its UDP port\n"
      "                         (6789); with --demo the simulated module on 127.0.0.1\n"
      "                         (zax) the central server's address and TCP port; with\n"
      "                         --demo the simulated server on 127.0.0.1\n"
      "                         (nivomon) the monitoring receiver's address and TCP port;\n"
      "                         with --demo the simulated receiver on 127.0.0.1\n"
      "                         (davezav) the cloud relay's address and TCP port; with\n"
      "                         --demo the simulated relay on 127.0.0.1\n"
      "  --identifier HEX       (zax) the module's identifier at the central server: its\n"
      "                         group (3 hex digits) and identifier (3), as in 1A2B3C\n"
      "                         (nivomon) the module's hardware address at the receiver,\n"
      "                         as in 02:1a:2b:3c:4d:5e\n"
      "  --sim-id DIGITS        (davezav) the module's SIM identifier at the cloud relay\n"
      "  --module NAME          the module of the window's registry with that name or UID:\n"
      "                         its connection mode and parameters (a module of a cloud\n"
      "                         directory account: asked from the directory, which\n"
      "                         KONFEX_QIVNEXT_CA_FILE may name a trusted CA file for)\n"
      "  --password-file FILE   the password is the first line of FILE; otherwise\n"
      "                         KONFEX_PASSWORD, otherwise a prompt when standard input\n"
      "                         is a terminal. An empty password, or one the module\n"
      "                         refuses (said on standard error), connects read-only:\n"
      "                         info, read, get and diff work, set and write exit 4.\n"
      "  --timeout SECONDS      how long to wait for the module to connect (15)\n"
      "  --reply-timeout SECONDS  how long to wait for one reply (20)\n"
      "  --ffmpeg PATH          the ffmpeg program for voice uploads (default: beside\n"
      "                         konfex-cli, then the PATH)\n"
      "  --language hu|en       the language of help, progress and messages (default: the\n"
      "                         environment's, LANGUAGE, LC_ALL, LC_MESSAGES or LANG:\n"
      "                         Hungarian for \"hu\", English otherwise)\n"
      "  (an option's value may also follow it after '=', as in --timeout=30)\n"
      "\n"
      "Commands:\n"
      "  info                   module type, version, identifier, privileges, lock\n"
      "  read [-o FILE] [--format json|text]   the whole configuration\n"
      "  get KEY...             property values\n"
      "  set KEY=VALUE...       change properties and write only them to the module\n"
      "  write FILE             send what differs between FILE and the module\n"
      "  diff FILE [FILE2]      differences module/FILE or FILE/FILE2\n"
      "  export FILE            save the module's configuration as a configuration file\n"
      "  import FILE            load a configuration file and write it to the module\n"
      "  firmware FILE          check a firmware file (.tf3), then upload it\n"
      "  voice SLOT FILE        convert a sound file and upload it into a voice slot\n"
      "  voice SLOT --delete    erase a voice slot\n"
      "  modules [--format text|json]   the modules of the registry (no module needed)\n"
      "  status [--format json|text]   the module's status\n"
      "  events [--last N|all] [--follow]   the newest events; with --follow the new ones\n"
      "                         as they come, until Ctrl+C\n"
      "  arm | disarm           arm or disarm the module (when it allows remote arming)\n"
      "  output 1|2 on|off      switch an output\n"
      "  test-message           make the module send a test report\n"
      "  stop-alarms            stop the module's alarms\n"
      "  restart [--yes]        restart the module\n"
      "  factory-reset [--yes]  restore the module's factory settings (usb only)\n"
      "  password admin|superadmin [--new-password-file FILE]   change a password (the new\n"
      "                         one from FILE, KONFEX_NEW_PASSWORD or the terminal)\n"
      "  scan-operators [--wait SECONDS]   search the mobile networks, list the operators\n"
      "  time-sync [--time \"yyyy-mm-dd hh:mm:ss\"]   set the module's clock (default: now)\n"
      "\n"
      "Exit status: 0 ok, 1 differences found, 2 usage error, 3 connection failure,\n"
      "4 read-only connection (a command that changes the module), 5 operation failed or\n"
      "refused by the module.\n"
      "Usage errors are found before any connection is made.\n"
      "'konfex-cli help COMMAND' or 'konfex-cli COMMAND --help' for more.\n";

// Besides holding the help texts, its keys are the commands Run accepts apart from the device
// commands, so a new command needs an entry here to be accepted.
const QMap<QString, const char *> c_CommandHelp = {
    { QStringLiteral("info"),
        "usage: konfex-cli [connection options] info\n"
        "Prints the module type, its major version and how it was identified, its identifier,\n"
        "the privilege level the password gave (0 read only, 1 admin, 2 super admin) and\n"
        "whether the factory configuration is locked.\n" },
    { QStringLiteral("read"),
        "usage: konfex-cli [connection options] read [-o FILE] [--format json|text]\n"
        "Reads every property and every record table. Without -o the configuration goes to\n"
        "standard output; with -o it is written to a temporary file renamed to FILE at the\n"
        "end, so a failed read leaves no file. The file holds passwords and keys: it is\n"
        "readable and writable by its owner only (mode 0600), a replaced file too.\n"
        "json (default): one object per table, keys sorted. text: one file with a\n"
        "[properties] section and one [table NAME key=FIELD] section per table,\n"
        "tab-separated, and a last line \"# end\" (a text file without it is refused as cut).\n"
        "Records hold the fields the module stores, as it stores them (ISEN and OSEN in\n"
        "milliseconds): these are the ones to edit. The values the window shows converted\n"
        "(ISEN.DISPLAY and its unit, RP1.DISPLAY, a template's PR1_CHANNEL, ...) are not in\n"
        "the file: a template's slot is PR1 as \"CHANNEL,REQUIRED\". A value read from\n"
        "the module stays whole, also when it is longer than a user may type.\n" },
    { QStringLiteral("get"),
        "usage: konfex-cli [connection options] get KEY...\n"
        "Reads the configuration and prints KEY=VALUE for each key (display companions such\n"
        "as KEY.DISPLAY included).\n" },
    { QStringLiteral("set"),
        "usage: konfex-cli [connection options] set KEY=VALUE...\n"
        "Reads the configuration, checks every value against the editors' rules and the\n"
        "connection's rights (one refusal sends nothing), sets each value as the editors do\n"
        "(conversions, display companions and change rules apply) and writes the properties\n"
        "that changed, nothing else. KEY is the module's key (the value the module stores) or\n"
        "its shown companion (KEY.DISPLAY, KEY.HEX), from which the program works out the\n"
        "key's value. What the program completes on its own in the tables (the voice slots it\n"
        "adds up to fifteen) goes out only with a write of a whole file. A value equal to the\n"
        "module's is no change, however long.\n" },
    { QStringLiteral("write"),
        "usage: konfex-cli [connection options] write FILE\n"
        "Reads the module, brings FILE's values (a file made by read, edited or not) into the\n"
        "configuration and writes only what differs. Records only in FILE are added and records\n"
        "missing from it are removed, under the window's rules: no removing the DEFAULT template\n"
        "or a template in use, no records added to or removed from the inputs, the voice slots\n"
        "or the network operators. The file gives the fields the module stores; a shown,\n"
        "converted field (ISEN.DISPLAY, ...) in it is refused. A file with a refused change\n"
        "sends nothing (status 5).\n" },
    { QStringLiteral("diff"),
        "usage: konfex-cli [connection options] diff FILE\n"
        "       konfex-cli diff FILE1 FILE2\n"
        "Lists property and record differences between the module and FILE, or between two\n"
        "files (no module needed). Exit status 0 when equal, 1 when different. A file may be\n"
        "a JSON or text file made by read or a configuration file made by export.\n" },
    { QStringLiteral("export"),
        "usage: konfex-cli [connection options] export FILE\n"
        "Reads the module and saves its configuration as a configuration file (\".cfgor\",\n"
        "the window's export): a password-protected ZIP archive. FILE is replaced only when\n"
        "the whole archive was written.\n" },
    { QStringLiteral("status"),
        "usage: konfex-cli [connection options] status [--format json|text]\n"
        "Asks the module for its status and prints it by group: each item's caption, key and\n"
        "the value as the window shows it (text, default), or a JSON array of objects with\n"
        "group, key, caption, value (as the module sent it) and text.\n" },
    { QStringLiteral("events"),
        "usage: konfex-cli [connection options] events [--last N|all] [--follow]\n"
        "Reads the module's newest N events (10 by default, all with --last all) and prints\n"
        "one line each, oldest first: time, identifier, event code, name and the delivery\n"
        "state of every notification channel, tab-separated. With --follow it goes on\n"
        "printing the events the module adds until interrupted (Ctrl+C); the module's event\n"
        "reports are switched off before the tool exits.\n" },
    { QStringLiteral("import"),
        "usage: konfex-cli [connection options] import FILE\n"
        "Reads the module, loads the configuration file FILE (\".cfgor\", \".cfgz4\",\n"
        "\".cfgz6\") and writes it: the module's tables are emptied and everything in the file\n"
        "is sent as new; the module keeps its own MAC address and its locked properties. A\n"
        "file of another device family, a damaged file or a refused value sends nothing\n"
        "(status 5); a file of another or an unknown program version is written with a\n"
        "warning. It sends every property: it needs the super administrator password.\n" },
    { QStringLiteral("firmware"),
        "usage: konfex-cli [connection options] firmware FILE\n"
        "Checks the firmware file FILE (\".tf3\") whole before the module is touched: six\n"
        "lines, a Kestrel4 hardware type of the connected module's kind and edition, a\n"
        "positive size and an image of that many bytes in hexadecimal digits. A refused file\n"
        "sends nothing. Then uploads the image in checked chunks, with its size and checksum\n"
        "at the end; the module checks them, applies the firmware and restarts. A chunk the\n"
        "module refuses again and again ends the upload (status 5), never in silence.\n" },
    { QStringLiteral("voice"),
        "usage: konfex-cli [connection options] voice SLOT FILE\n"
        "       konfex-cli [connection options] voice SLOT --delete\n"
        "Converts the sound file FILE with ffmpeg (8000 Hz mono G.726, at most 10 seconds),\n"
        "erases voice slot SLOT (from 1), writes the sound into it and names the slot after\n"
        "the file. --delete erases the slot and names it \"Audio SLOT\". A slot beyond the\n"
        "module's voice list, a file without sound or a failed ffmpeg sends nothing to the\n"
        "slot (status 5); a failure after the erase leaves the slot empty.\n" },
    { QStringLiteral("modules"),
        "usage: konfex-cli modules [--format text|json]\n"
        "Lists the modules of the registry the window keeps (the shared \"ModuleManager.mm3\"\n"
        "in the user's common folder), by name: the connection mode its server asks for, the\n"
        "server, the identifier (MAC identifier, group code and identifier, or IP address)\n"
        "and the UID. text (default): tab-separated columns under a header line. json: one\n"
        "object per module, with its SIM data, comment and whether a password is stored (never\n"
        "the password). Any of them may be given to --module. No module is contacted.\n" },
};

} // namespace

// Everything the options give before the session exists. Options goes to TCliSession as it stands;
// Run checks the other fields and turns them into entries in Options' settings or into the
// transport plug-in.
struct TCliApp::TGlobal
{
    TCliSession::TOptions Options;
    // --demo: the simulated module runs inside this process and takes the place of the transport
    // the mode would register.
    bool Demo = false;
    // --address: the module's port (0: the setting's), or the central server's.
    quint16 ModulePort = 0;
    // --identifier: the module's identifier at the central server.
    QString ZaxIdentifier;
    // --sim-id: the module's SIM identifier at the cloud relay.
    QString SimIdentifier;
    // --password-file. When empty, the password comes from the environment variable, then from the
    // prompt.
    QString PasswordFile;
    // --module: a registry module's name or UID. SelectModule fills the mode and parameters from
    // it, and while it is set the server modes do not demand --address and --identifier.
    QString Module;
};

TCliApp::TCliApp(QTextStream &_Out, QTextStream &_Err)
    : m_Out(_Out)
    , m_Err(_Err)
{ }

QString TCliApp::Tr(const QString &_Text) const
{
    return CliTexts::Translate(_Text, m_Language);
}

// Returns ecUsage so Run can return it directly. Unlike Fail it clears no progress bar; Run calls
// it only before the session opens, when no bar has been shown.
int TCliApp::Usage(const QString &_Message)
{
    m_Err << "konfex-cli: " << Tr(_Message) << "\n" << Tr(QStringLiteral("Try 'konfex-cli --help'.")) << "\n";
    m_Err.flush();
    return ecUsage;
}

// The progress line is cleared first so the message starts on a clean line. The code is returned
// so callers can write return Fail(...); ReadModule calls it only for the message.
int TCliApp::Fail(int _Code, const QString &_Message)
{
    EndProgress();
    m_Err << "konfex-cli: " << Tr(_Message) << "\n";
    m_Err.flush();
    return _Code;
}

// On a terminal the bar is redrawn in place after a carriage return. With Position 5 of Max 20, 30
// * 5 / 20 = 7 marks and 23 spaces; the text is cut or padded to 40 columns so a short text hides
// a longer one. Off a terminal each call adds a line such as "6/20 text", counting the position
// from 1. A Max of 0 gives an empty bar, or no count.
void TCliApp::Progress(const QString &_Text, int _Position, int _Max)
{
    if (m_Terminal) {
        constexpr int width = 30;
        const int filled = _Max > 0 ? width * _Position / _Max : 0;
        m_Err << "\r[" << QString(filled, u'#') << QString(width - filled, u' ') << "] "
              << _Text.left(40).leftJustified(40);
    } else {
        m_Err << (_Max > 0 ? QStringLiteral("%1/%2 ").arg(_Position + 1).arg(_Max) : QString()) << _Text
              << "\n";
    }
    m_Err.flush();
    m_ProgressShown = true;
}

// The bar line is "[", 30 cells, "] " and 40 text columns, 73 in all, so 74 spaces wipe it. Off a
// terminal there is nothing to wipe. The flag is reset either way, so a second call writes
// nothing.
void TCliApp::EndProgress()
{
    if (m_Terminal && m_ProgressShown)
        m_Err << "\r" << QString(74, u' ') << "\r";
    m_ProgressShown = false;
    m_Err.flush();
}

QString TCliApp::PromptPassword(FILE *_Prompt)
{
    return PromptSecret(_Prompt, QStringLiteral("Password: "));
}

// When standard input is not a terminal the answer is no, so a script is never left waiting for
// it. Otherwise one line is read from standard input.
bool TCliApp::AskYesNo(FILE *_Prompt, const QString &_Question)
{
    if (!::isatty(STDIN_FILENO))
        return false;
    std::fputs(_Question.toLocal8Bit().constData(), _Prompt);
    std::fflush(_Prompt);
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    // "y", "yes", and the Hungarian "i", "igen".
    return answer.startsWith(u'y') || answer.startsWith(u'i');
}

// Echo is off only between the prompt and the line read; then the saved terminal settings return.
// TCSAFLUSH drops input typed before each switch. A newline follows because the user's Enter was
// not echoed. Without a terminal the result is empty.
QString TCliApp::PromptSecret(FILE *_Prompt, const QString &_Label)
{
    if (!::isatty(STDIN_FILENO))
        return QString();
    std::fputs(_Label.toLocal8Bit().constData(), _Prompt);
    std::fflush(_Prompt);
    termios saved {};
    ::tcgetattr(STDIN_FILENO, &saved);
    termios silent = saved;
    silent.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    QTextStream in(stdin);
    const QString password = in.readLine();
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", _Prompt);
    return password;
}

// Only the first line counts, with its line-end characters removed, so a file written with CR LF
// works too. An empty file gives an empty password. The error text names the file and the system's
// reason.
bool TCliApp::ReadPasswordFile(const QString &_FileName, QString &_Password, QString &_Message)
{
    QFile file(_FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        _Message = QStringLiteral("cannot read the password file %1: %2").arg(_FileName, file.errorString());
        return false;
    }
    _Password = QString::fromUtf8(file.readLine()).remove(u'\n').remove(u'\r');
    return true;
}

// The sources, in order: --password-file, then the environment variable (set but empty still
// counts, giving an empty password), then the prompt callback, else empty. Only an unreadable
// password file returns false.
bool TCliApp::Password(const TGlobal &_Global, QString &_Password, QString &_Message)
{
    if (!_Global.PasswordFile.isEmpty())
        return ReadPasswordFile(_Global.PasswordFile, _Password, _Message);
    if (qEnvironmentVariableIsSet(PasswordVariable)) {
        _Password = qEnvironmentVariable(PasswordVariable);
        return true;
    }
    _Password = m_Prompt ? m_Prompt() : QString();
    return true;
}

// -o and --format take the next argument as their value, and a repeated option overrides the
// earlier one. Any other argument is refused. Fields of _Request whose option is absent keep their
// defaults.
bool TCliApp::ParseRead(const QStringList &_Arguments, TReadRequest &_Request, QString &_Message)
{
    for (qsizetype i = 0; i < _Arguments.size(); ++i) {
        const QString &argument = _Arguments.at(i);
        if (argument == QLatin1String("-o") || argument == QLatin1String("--format")) {
            if (i + 1 >= _Arguments.size()) {
                _Message = QStringLiteral("read: %1 needs a value").arg(argument);
                return false;
            }
            const QString value = _Arguments.at(++i);
            if (argument == QLatin1String("-o")) {
                _Request.Output = value;
            } else if (value == QLatin1String("json")) {
                _Request.Format = TConfigSnapshot::cfJson;
            } else if (value == QLatin1String("text")) {
                _Request.Format = TConfigSnapshot::cfText;
            } else {
                _Message = QStringLiteral("unknown format %1 (json or text)").arg(value);
                return false;
            }
        } else {
            _Message = QStringLiteral("read: unexpected argument %1").arg(argument);
            return false;
        }
    }
    return true;
}

// No command gives the main help. Otherwise the text comes from the command table, then from
// DeviceHelp, and a null text means there is no such command. In Hungarian, CliTexts' text is used
// where one exists, and the English one otherwise.
int TCliApp::Help(const QString &_Command)
{
    const char *english
        = _Command.isEmpty() ? c_MainHelp : c_CommandHelp.value(_Command, DeviceHelp(_Command));
    if (english == nullptr)
        return Usage(QStringLiteral("no help for %1: there is no such command").arg(_Command));
    const char *hungarian = m_Language == CliTexts::lnHungarian ? CliTexts::HungarianHelp(_Command) : nullptr;
    m_Out << QString::fromUtf8(hungarian != nullptr ? hungarian : english);
    m_Out.flush();
    return ecOk;
}

// The translation folder is loaded only when the language is not yet known. If it is still unknown
// after loading (id 0), the localizer falls back to its default language while m_LanguageId stays
// 0.
void TCliApp::SetLanguage(CliTexts::TLanguage _Language)
{
    m_Language = _Language;
    // The program's named constants in the same language, from the translation files.
    TLocalizer &localizer = TLocalizer::Instance();
    if (localizer.LanguageIdOf(CliTexts::Code(_Language)) == 0)
        localizer.Load(TLocalizer::DefaultFolder());
    m_LanguageId = localizer.LanguageIdOf(CliTexts::Code(_Language));
    localizer.SetLanguage(m_LanguageId != 0 ? m_LanguageId : TLocalizer::DefaultLanguageId);
}

int TCliApp::Run(const QStringList &_Arguments)
{
    TGlobal global;
    // The language first, so that every message, a usage error included, is in it.
    SetLanguage(CliTexts::EnvironmentLanguage());
    // Only the leading options are scanned, up to the first argument without a dash. Both
    // "--language hu" and "--language=hu" are read, and a later --language overrides an earlier
    // one.
    for (qsizetype k = 0; k < _Arguments.size() && _Arguments.at(k).startsWith(u'-'); ++k) {
        const QString &option = _Arguments.at(k);
        QString name;
        if (option == QLatin1String("--language"))
            name = _Arguments.value(k + 1);
        else if (option.startsWith(QLatin1String("--language=")))
            name = option.mid(11);
        else
            continue;
        CliTexts::TLanguage language = m_Language;
        if (!CliTexts::ParseLanguage(name, language))
            return Usage(QStringLiteral("--language needs hu or en"));
        SetLanguage(language);
    }
    // The session's texts use the language chosen here.
    global.Options.LanguageId = m_LanguageId;
    qsizetype i = 0;
    // An option's value follows it, as the next argument or after '='.
    QString inlineValue;
    bool hasInlineValue = false;
    // An inline value wins. Otherwise the next argument is taken and i moves past it, so the
    // loop's ++i skips it. False means the option was the last argument.
    const auto value = [&](QString &_Value) {
        if (hasInlineValue) {
            _Value = inlineValue;
            return true;
        }
        if (i + 1 >= _Arguments.size())
            return false;
        _Value = _Arguments.at(++i);
        return true;
    };
    for (; i < _Arguments.size() && _Arguments.at(i).startsWith(u'-'); ++i) {
        QString option = _Arguments.at(i);
        const qsizetype equals = option.indexOf(u'=');
        // Only a "--" option with a '=' after its name is split: "--timeout=30" gives "--timeout"
        // and "30". "-o=x" and "--=x" stay whole and end as unknown options.
        hasInlineValue = option.startsWith(QLatin1String("--")) && equals > 2;
        if (hasInlineValue) {
            inlineValue = option.mid(equals + 1);
            option.truncate(equals);
        }
        QString text;
        // Options that take no value refuse one given with '=', as in "--demo=1", rather than
        // ignore it.
        if (hasInlineValue
            && (option == QLatin1String("--help") || option == QLatin1String("--version")
                || option == QLatin1String("--demo"))) {
            return Usage(QStringLiteral("%1 takes no value").arg(option));
        } else if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            return Help(QString());
        } else if (option == QLatin1String("--version")) {
            m_Out << "konfex-cli " << Konfex::Version::Full << "\n";
            m_Out.flush();
            return ecOk;
        } else if (option == QLatin1String("--demo")) {
            global.Demo = true;
        } else if (option == QLatin1String("--socket")) {
            if (!value(global.Options.SocketPath) || global.Options.SocketPath.isEmpty())
                return Usage(QStringLiteral("--socket needs a path"));
        } else if (option == QLatin1String("--mode")) {
            if (!value(text))
                return Usage(QStringLiteral("--mode needs a mode"));
            if (text.compare(QLatin1String("usb"), Qt::CaseInsensitive) == 0)
                global.Options.Mode = cmUSB;
            else if (text.compare(QLatin1String("udp"), Qt::CaseInsensitive) == 0)
                global.Options.Mode = cmUDP;
            else if (text.compare(QLatin1String("zax"), Qt::CaseInsensitive) == 0)
                global.Options.Mode = cmZax;
            else if (text.compare(QLatin1String("nivomon"), Qt::CaseInsensitive) == 0)
                global.Options.Mode = cmNivoMon;
            else if (text.compare(QLatin1String("davezav"), Qt::CaseInsensitive) == 0)
                global.Options.Mode = cmDaveZav;
            else
                return Usage(QStringLiteral(
                    "the connection mode %1 is not available yet (usb, udp, zax, nivomon or davezav)")
                        .arg(text));
        } else if (option == QLatin1String("--address")) {
            // ModulePort stays 0 when no port was given. For udp the setting's port is then kept,
            // and the server modes below require one.
            if (!value(text) || !ParseAddress(text, global.Options.ModuleAddress, global.ModulePort))
                return Usage(QStringLiteral("--address needs HOST or HOST:PORT"));
        } else if (option == QLatin1String("--identifier")) {
            // Checked by the mode's rule once every option is known.
            if (!value(global.ZaxIdentifier) || global.ZaxIdentifier.isEmpty())
                return Usage(QStringLiteral("--identifier needs 6 hexadecimal digits"));
        } else if (option == QLatin1String("--sim-id")) {
            // Static, so the pattern is compiled only once: 1 to 20 decimal digits.
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
            if (!value(global.SimIdentifier) || !digits.match(global.SimIdentifier).hasMatch())
                return Usage(QStringLiteral("--sim-id needs the module's SIM identifier (1 to 20 digits)"));
        } else if (option == QLatin1String("--module")) {
            if (!value(global.Module) || global.Module.isEmpty())
                return Usage(QStringLiteral("--module needs a module name"));
        } else if (option == QLatin1String("--language")) {
            // Taken before the options: only its value is passed over here.
            if (!value(text))
                return Usage(QStringLiteral("--language needs hu or en"));
        } else if (option == QLatin1String("--ffmpeg")) {
            if (!value(text) || text.isEmpty())
                return Usage(QStringLiteral("--ffmpeg needs a program"));
            TVoiceConverter::SetProgram(text);
        } else if (option == QLatin1String("--password-file")) {
            if (!value(global.PasswordFile) || global.PasswordFile.isEmpty())
                return Usage(QStringLiteral("--password-file needs a file"));
        } else if (option == QLatin1String("--timeout") || option == QLatin1String("--reply-timeout")) {
            // Up to a day; a number of milliseconds must fit an int.
            constexpr double maxSeconds = 24 * 3600;
            bool ok = false;
            // A missing value leaves ok false and gives the same usage error. Example: 0.0004 s
            // truncates to 0 ms and is raised to 1; 86400 s gives 86,400,000 ms, which still fits
            // an int.
            const double seconds = value(text) ? text.toDouble(&ok) : 0;
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > maxSeconds)
                return Usage(
                    option + QStringLiteral(" needs a number of seconds above 0, up to %1").arg(maxSeconds));
            const int milliseconds = std::max(1, int(seconds * 1000));
            if (option == QLatin1String("--timeout")) {
                global.Options.ConnectTimeoutMs = milliseconds;
            } else {
                // The reply timeout applies alike to table transfers and to every other reply.
                global.Options.TimeOuts.TableMs = milliseconds;
                global.Options.TimeOuts.OtherMs = milliseconds;
            }
        } else {
            return Usage(QStringLiteral("unknown option %1").arg(option));
        }
    }
    // The options end at the first argument without a dash. If nothing is left after them, there
    // is no command.
    if (i >= _Arguments.size())
        return Usage(QStringLiteral("no command"));
    const QString command = _Arguments.at(i);
    const QStringList arguments = _Arguments.mid(i + 1);
    // "help COMMAND" is answered before the command itself is checked; Help refuses an unknown
    // one.
    if (command == QLatin1String("help")) {
        if (arguments.size() > 1)
            return Usage(QStringLiteral("help takes at most one command"));
        return Help(arguments.value(0));
    }
    // A command is accepted when it is a device command or has an entry in c_CommandHelp.
    const bool device = IsDeviceCommand(command);
    if (!c_CommandHelp.contains(command) && !device)
        return Usage(QStringLiteral("unknown command %1").arg(command));
    // --help or -h anywhere among the command's arguments prints that command's help, and nothing
    // runs.
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h")))
        return Help(command);
    // The module list needs no connection, so it runs before the connection options are checked
    // against each other.
    if (command == QLatin1String("modules"))
        return Modules(arguments);
    if (global.Demo && !global.Options.SocketPath.isEmpty())
        return Usage(QStringLiteral("--demo and --socket exclude each other"));
    // The modes that reach the module over the network. --socket belongs to usb alone, and
    // --address to these modes.
    const bool remote
        = global.Options.Mode == cmUDP || global.Options.Mode == cmZax || global.Options.Mode == cmNivoMon
        || global.Options.Mode == cmDaveZav;
    if (remote && !global.Options.SocketPath.isEmpty())
        return Usage(QStringLiteral("--socket is for the usb mode"));
    // With --demo, udp reaches the simulated module on the local address, so no --address is
    // needed.
    if (global.Options.Mode == cmUDP && !global.Demo && global.Options.ModuleAddress.isEmpty())
        return Usage(QStringLiteral("--mode udp needs --address"));
    if (!remote && !global.Options.ModuleAddress.isEmpty())
        return Usage(QStringLiteral("--address is for the udp, zax, nivomon and davezav modes"));
    if (global.Options.Mode != cmZax && global.Options.Mode != cmNivoMon && !global.ZaxIdentifier.isEmpty())
        return Usage(QStringLiteral("--identifier is for the zax and nivomon modes"));
    quint32 zaxIdentifier = 0;
    // Exactly six characters, split three and three: "1A2B3C" gives "1A2" and "B3C". The text, not
    // the joined number, is what goes into the settings further down.
    if (global.Options.Mode == cmZax && !global.ZaxIdentifier.isEmpty()
        && (global.ZaxIdentifier.size() != 6
            || !ZaxParameters::ModuleIdentifier(
                global.ZaxIdentifier.left(3), global.ZaxIdentifier.mid(3), zaxIdentifier)))
        return Usage(QStringLiteral("--identifier needs 6 hexadecimal digits"));
    // For nivomon the text must pass the field rule of the NIVOMON_IDENTIFIER setting.
    if (global.Options.Mode == cmNivoMon && !global.ZaxIdentifier.isEmpty()
        && !TFieldRules::Settings()
                .Check(QStringLiteral("NIVOMON_IDENTIFIER"), global.ZaxIdentifier, {})
                .Ok())
        return Usage(QStringLiteral("--identifier needs a hardware address, as in 02:1a:2b:3c:4d:5e"));
    // Without --demo or --module, the server modes need the endpoint with an explicit port (a
    // ModulePort of 0 means none was given) and the module's identifier.
    if (global.Options.Mode == cmNivoMon && !global.Demo && global.Module.isEmpty()
        && (global.ModulePort == 0 || global.ZaxIdentifier.isEmpty()))
        return Usage(QStringLiteral("--mode nivomon needs --address HOST:PORT and --identifier"));
    if (global.Options.Mode == cmZax && !global.Demo && global.Module.isEmpty()
        && (global.ModulePort == 0 || global.ZaxIdentifier.isEmpty()))
        return Usage(QStringLiteral("--mode zax needs --address HOST:PORT and --identifier"));
    if (global.Options.Mode != cmDaveZav && !global.SimIdentifier.isEmpty())
        return Usage(QStringLiteral("--sim-id is for the davezav mode"));
    if (global.Options.Mode == cmDaveZav && !global.Demo && global.Module.isEmpty()
        && (global.ModulePort == 0 || global.SimIdentifier.isEmpty()))
        return Usage(QStringLiteral("--mode davezav needs --address HOST:PORT and --sim-id"));

    // Arguments are checked before the module is touched.
    TReadRequest readRequest;
    QString message;
    TMonitorRequest monitorRequest;
    TDeviceRequest deviceRequest;
    // Each command's arguments are parsed into its request here, before the password is asked for
    // and before any connection.
    if (device) {
        if (!ParseDevice(command, arguments, global.Options.Mode, deviceRequest, message))
            return Usage(message);
    } else if (command == QLatin1String("read")) {
        if (!ParseRead(arguments, readRequest, message))
            return Usage(message);
    } else if (command == QLatin1String("status") || command == QLatin1String("events")) {
        if (!ParseMonitor(command, arguments, monitorRequest, message))
            return Usage(message);
    } else {
        // Other commands take no options: an argument starting with '-' is refused, except "-"
        // alone and voice's --delete.
        for (const QString &argument : arguments) {
            const bool voiceOption = command == QLatin1String("voice") && argument == QLatin1String("--delete");
            if (argument.startsWith(u'-') && argument.size() > 1 && !voiceOption)
                return Usage(QStringLiteral("%1: unknown option %2").arg(command, argument));
        }
    }
    if ((command == QLatin1String("get") || command == QLatin1String("set")) && arguments.isEmpty())
        return Usage(command + QStringLiteral(" needs at least one key"));
    if (command == QLatin1String("info") && !arguments.isEmpty())
        return Usage(QStringLiteral("info takes no arguments"));
    if ((command == QLatin1String("write") || command == QLatin1String("export")
            || command == QLatin1String("import"))
        && arguments.size() != 1)
        return Usage(command + QStringLiteral(" needs one file"));
    if (command == QLatin1String("diff") && (arguments.isEmpty() || arguments.size() > 2))
        return Usage(QStringLiteral("diff needs one or two files"));
    // An assignment without '=', or with '=' first, is refused, so every key is non-empty when Set
    // splits it.
    if (command == QLatin1String("set")) {
        for (const QString &assignment : arguments) {
            if (assignment.indexOf(u'=') <= 0)
                return Usage(QStringLiteral("set takes KEY=VALUE, not %1").arg(assignment));
        }
    }
    // Two files are compared without any session, hence the null pointer.
    if (command == QLatin1String("diff") && arguments.size() == 2)
        return Diff(nullptr, arguments, {});
    // The firmware file is checked whole before connecting. A wrong argument count is a usage
    // error; a refused file goes through Fail with the usage status.
    if (command == QLatin1String("firmware")
        && (arguments.size() != 1 || !CheckFirmwareFile(arguments.first(), message)))
        return arguments.size() != 1 ? Usage(QStringLiteral("firmware needs one file")) : Fail(ecUsage, message);
    TVoiceRequest voiceRequest;
    if (command == QLatin1String("voice") && !ParseVoice(arguments, voiceRequest, message))
        return Usage(message);
    // The file is read and checked whole before the module is touched.
    TConfigSnapshot file;
    // LoadFile reports its own error through Fail, so only the status is returned here.
    if ((command == QLatin1String("write") || command == QLatin1String("diff"))
        && !LoadFile(arguments.first(), file))
        return ecUsage;

    // When m_DirectoryFailed is set, the failure counts as a connection failure (3); otherwise it
    // is a usage error.
    if (!global.Module.isEmpty() && !SelectModule(global.Module, global.Options, global.ModulePort, message))
        return m_DirectoryFailed ? Fail(ecConnection, message) : Usage(message);
    // Without --module, the identifier goes into the session's settings as a group (the first
    // three digits) and an identifier (the last three). With --module, the settings SelectModule
    // chose are left alone.
    if (global.Options.Mode == cmZax) {
        // The demo's server answers any module.
        const QString identifier = global.ZaxIdentifier.isEmpty() ? QStringLiteral("1A2B3C") : global.ZaxIdentifier;
        if (global.Module.isEmpty())
            global.Options.Settings += { { QStringLiteral("ZAX_GROUP_IDENTIFIER"), identifier.left(3) },
                { QStringLiteral("ZAX_IDENTIFIER"), identifier.mid(3) } };
    }
    if (global.Options.Mode == cmNivoMon && global.Module.isEmpty()) {
        // The demo's receiver links to any module.
        const QString identifier
            = global.ZaxIdentifier.isEmpty() ? QStringLiteral("02:1a:2b:3c:4d:5e") : global.ZaxIdentifier;
        global.Options.Settings += { { QStringLiteral("NIVOMON_IDENTIFIER"), identifier } };
    }

    // The SIM identifier defaults to "1" when none was given.
    if (global.Options.Mode == cmDaveZav && global.Module.isEmpty()) {
        // The demo's relay answers any module.
        global.Options.Settings += { { QStringLiteral("DAVEZAV_IDENTIFIER"),
            global.SimIdentifier.isEmpty() ? QStringLiteral("1") : global.SimIdentifier } };
    }

    // The password is fetched only after every check, so a prompt is never followed by a usage
    // error.
    QString password;
    if (!Password(global, password, message))
        return Usage(message);
    int code = ecOk;
    // PrepareDevice's status decides the path: ecUsage prints the usage hint, and any other status
    // goes through Fail.
    if (device && !PrepareDevice(deviceRequest, code, message))
        return code == ecUsage ? Usage(message) : Fail(code, message);

    // The demo module plugs into the session's transports before its connection manager makes
    // a connector, and goes after the session.
    std::unique_ptr<TSimDemo> demo;
    // The lambda captures demo by reference and runs when the session sets up its transports. The
    // installed demo outlives the session, which is destroyed first, at the end of the block
    // below.
    if (global.Demo)
        global.Options.PlugIn
            = [&demo](TTransportRegistry &_Transports) { demo = TSimDemo::Install(_Transports); };
    else if (global.Options.Mode == cmZax)
        global.Options.PlugIn = [address = global.Options.ModuleAddress, port = global.ModulePort,
                                    own = m_ZaxOwnIdentifier](TTransportRegistry &_Transports) {
            TZaxTransportOptions options;
            options.ServerAddress = address;
            options.ServerPort = port;
            options.OwnIdentifier = own;
            _Transports.Register(ZaxTransport(options));
        };
    else if (global.Options.Mode == cmNivoMon)
        global.Options.PlugIn = ServerPlugIn<TNivoMonTransportOptions>(
            global.Options.ModuleAddress, global.ModulePort, &NivoMonTransport);
    else if (global.Options.Mode == cmDaveZav)
        global.Options.PlugIn = ServerPlugIn<TDaveZavTransportOptions>(
            global.Options.ModuleAddress, global.ModulePort, &DaveZavTransport);
    else if (global.ModulePort != 0)
        global.Options.PlugIn = [port = global.ModulePort](TTransportRegistry &_Transports) {
            TUDPClientOptions options;
            options.ModulePort = port;
            _Transports.Register(UDPTransport(options));
        };
    int result = ecOk;
    {
        // The session lives in this block, so it is gone before the demo is reset.
        TCliSession session(global.Options);
        session.SetProgress(
            [this](const QString &_Text, int _Position, int _Max) { Progress(_Text, _Position, _Max); });
        // crNoDevice and crNotSupported end with exit status 3 and the session's message.
        switch (session.Connect(password, message)) {
        case TCliSession::crConnected:
            // A refused password: said, then the command runs at the read-only level.
            if (!message.isEmpty()) {
                EndProgress();
                m_Err << "konfex-cli: " << message << "\n";
                m_Err.flush();
            }
            // Each command has its method here, except modules and diff of two files, which
            // returned earlier. Diff against the module is the last branch, using the file loaded
            // before connecting.
            if (device)
                result = Device(session, deviceRequest, password);
            else if (command == QLatin1String("info"))
                result = Info(session);
            else if (command == QLatin1String("read"))
                result = Read(session, readRequest);
            else if (command == QLatin1String("get"))
                result = Get(session, arguments);
            else if (command == QLatin1String("set"))
                result = Set(session, arguments);
            else if (command == QLatin1String("write"))
                result = Write(session, file);
            else if (command == QLatin1String("export"))
                result = Export(session, arguments.first());
            else if (command == QLatin1String("import"))
                result = Import(session, arguments.first());
            else if (command == QLatin1String("firmware"))
                result = Firmware(session, arguments.first());
            else if (command == QLatin1String("voice"))
                result = Voice(session, voiceRequest);
            else if (command == QLatin1String("status"))
                result = Status(session, monitorRequest);
            else if (command == QLatin1String("events"))
                result = Events(session, monitorRequest);
            else
                result = Diff(&session, arguments, file);
            break;
        case TCliSession::crNoDevice:
        case TCliSession::crNotSupported:
            result = Fail(ecConnection, message);
            break;
        }
        // The bar is cleared whatever the outcome, before the session closes.
        EndProgress();
    }
    // Reset only after the session is gone, because the session's transport came from the demo.
    demo.reset();
    m_Out.flush();
    return result;
}

// Success clears the bar left by the read. On failure the message goes out through Fail and false
// comes back; callers then return ecOperation themselves.
bool TCliApp::ReadModule(TCliSession &_Session)
{
    QString message;
    if (_Session.Read(message)) {
        EndProgress();
        return true;
    }
    Fail(ecOperation,
        QStringLiteral("reading the module failed")
            + (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
    return false;
}

// The first four bytes decide: an export archive is read through the session's archive reader,
// anything else as a JSON or text snapshot. A file that cannot be opened takes the snapshot path
// and fails there with its error. Every failure counts as a usage error (2).
bool TCliApp::LoadFile(const QString &_FileName, TConfigSnapshot &_Snapshot)
{
    QString error;
    // A configuration file made by export is read into models of its own.
    QFile file(_FileName);
    const bool archive = file.open(QIODevice::ReadOnly) && TConfigArchive::IsArchive(file.read(4));
    file.close();
    if (archive ? !TCliSession::ArchiveSnapshot(_FileName, _Snapshot, error)
                : !TConfigSnapshot::Load(_FileName, _Snapshot, error)) {
        Fail(ecUsage, error);
        return false;
    }
    return true;
}

// The labels are translated; the values are printed as the session gives them, the privilege level
// as its number.
int TCliApp::Info(TCliSession &_Session)
{
    const TCliSession::TModuleInfo info = _Session.Info();
    EndProgress();
    const auto line = [this](const char *_Label, const QString &_Value) {
        m_Out << Tr(QString::fromLatin1(_Label)) << ": " << _Value << "\n";
    };
    line("module type", info.ModuleType);
    line("major version", QString::number(info.MajorVersion));
    line("identification", info.Identification);
    line("identifier", info.Identifier);
    line("privilege level", QString::number(info.PrivilegeLevel));
    line("locked", Tr(info.Locked ? QStringLiteral("yes") : QStringLiteral("no")));
    return ecOk;
}

// Without -o the serialized text goes to standard output. With -o, SaveWhole writes the file, and
// a failure there is an operation failure (5).
int TCliApp::Read(TCliSession &_Session, const TReadRequest &_Request)
{
    if (!ReadModule(_Session))
        return ecOperation;
    const QByteArray data = _Session.Snapshot().Serialize(_Request.Format);
    if (_Request.Output.isEmpty()) {
        m_Out << QString::fromUtf8(data);
        return ecOk;
    }
    QString error;
    if (!SaveWhole(_Request.Output, data, error))
        return Fail(ecOperation, QStringLiteral("cannot write %1: %2").arg(_Request.Output, error));
    return ecOk;
}

// A missing key is reported and the other keys still print, but the status becomes ecOperation.
// Example: "get A B" with B unknown prints A=..., an error for B, and exits with 5.
int TCliApp::Get(TCliSession &_Session, const QStringList &_Arguments)
{
    if (!ReadModule(_Session))
        return ecOperation;
    int result = ecOk;
    for (const QString &key : _Arguments) {
        QString value;
        if (_Session.GetProperty(key, value))
            m_Out << key << '=' << value << "\n";
        else
            result = Fail(ecOperation, QStringLiteral("%1: no such property").arg(key));
    }
    return result;
}

int TCliApp::Set(TCliSession &_Session, const QStringList &_Arguments)
{
    QString message;
    // A connection that may not change the module reads nothing either.
    if (!_Session.CanWrite(message))
        return Fail(ecPassword, message);
    if (!ReadModule(_Session))
        return ecOperation;
    QList<std::pair<QString, QString>> values;
    for (const QString &assignment : _Arguments) {
        // The split is at the first '=', so a value may hold more of them: "NAME=a=b" gives the
        // key NAME and the value "a=b". Run already made sure the '=' is not first.
        const qsizetype equals = assignment.indexOf(u'=');
        values.append({ assignment.left(equals), assignment.mid(equals + 1) });
    }
    // Every value is checked before any is set; one refusal sends nothing.
    if (!_Session.SetProperties(values, message))
        return Fail(ecOperation, message);
    // Only the properties: what the program completed on its own in the tables is no one's edit.
    if (!_Session.WriteProperties(message))
        return Fail(ecOperation,
            QStringLiteral("writing the module failed")
                + (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
    // Each key is printed with the value read back from the session after the write, not with the
    // text typed on the command line.
    for (const QString &assignment : _Arguments) {
        QString value;
        const QString key = assignment.left(assignment.indexOf(u'='));
        _Session.GetProperty(key, value);
        m_Out << key << '=' << value << "\n";
    }
    return ecOk;
}

// Apply brings the file into the session and lists what changed. An empty list means nothing is
// written and the status is ok. The changes are printed only after the whole write has succeeded.
int TCliApp::Write(TCliSession &_Session, const TConfigSnapshot &_File)
{
    QString message;
    if (!_Session.CanWrite(message))
        return Fail(ecPassword, message);
    if (!ReadModule(_Session))
        return ecOperation;
    QStringList changes;
    if (!_Session.Apply(_File, changes, message))
        return Fail(ecOperation, message);
    if (changes.isEmpty()) {
        m_Out << Tr(QStringLiteral("nothing to write")) << "\n";
        return ecOk;
    }
    if (!_Session.Write(message))
        return Fail(ecOperation,
            QStringLiteral("writing the module failed")
                + (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
    for (const QString &change : std::as_const(changes))
        m_Out << Tr(QStringLiteral("written: %1").arg(change)) << "\n";
    return ecOk;
}

int TCliApp::Export(TCliSession &_Session, const QString &_FileName)
{
    // The read fills the session's copy before it is exported.
    if (!ReadModule(_Session))
        return ecOperation;
    QString message;
    if (!_Session.Export(_FileName, message))
        return Fail(ecOperation, QStringLiteral("cannot write %1: %2").arg(_FileName, message));
    m_Out << "exported: " << _FileName << "\n";
    return ecOk;
}

// Both checks come before the read: first CanWrite, then the privilege level from Info, which must
// be at least plSuperAdmin.
int TCliApp::Import(TCliSession &_Session, const QString &_FileName)
{
    QString message;
    if (!_Session.CanWrite(message))
        return Fail(ecPassword, message);
    // An import sends every property, the super administrator's too (as in the window).
    if (_Session.Info().PrivilegeLevel < plSuperAdmin)
        return Fail(ecPassword, QStringLiteral("import needs the super administrator password"));
    // The module's own MAC address and its locks come from the read.
    if (!ReadModule(_Session))
        return ecOperation;
    // lrUnsuccessful and lrIncorrectVersion stop before writing. Any other result but lrSuccessful
    // is printed as a warning, and the write goes ahead.
    const int result = _Session.Import(_FileName, message);
    if (result == lrUnsuccessful || result == lrIncorrectVersion)
        return Fail(ecOperation, QStringLiteral("%1 refused: %2").arg(_FileName, message));
    if (result != lrSuccessful) {
        EndProgress();
        m_Err << "konfex-cli: warning: " << message << "\n";
        m_Err.flush();
    }
    if (!_Session.Write(message))
        return Fail(ecOperation,
            QStringLiteral("writing the module failed")
                + (message.isEmpty() ? QString() : QStringLiteral(": ") + message));
    m_Out << "imported: " << _FileName << "\n";
    return ecOk;
}

// With a session, the module is the first side and the file loaded earlier the second. Without
// one, both sides come from the two file names. The status is ok when there are no difference
// lines and ecDifferent (1) otherwise.
int TCliApp::Diff(TCliSession *_Session, const QStringList &_Arguments, const TConfigSnapshot &_File)
{
    TConfigSnapshot first, second;
    if (_Session != nullptr) {
        second = _File;
        if (!ReadModule(*_Session))
            return ecOperation;
        first = _Session->Snapshot();
    } else if (!LoadFile(_Arguments.at(0), first) || !LoadFile(_Arguments.at(1), second)) {
        // LoadFile has already reported the error, so only the usage status is returned.
        return ecUsage;
    }
    const QStringList lines = TConfigSnapshot::Diff(first, second);
    for (const QString &line : lines)
        m_Out << line << "\n";
    m_Out.flush();
    return lines.isEmpty() ? ecOk : ecDifferent;
}
