// konfex-sim: runs a simulated module and serves its USB side on a Unix-domain socket and/or
// its direct IP side on a loopback UDP port and/or a central server, a monitoring receiver or a
// cloud relay with the module behind it on a loopback TCP port until SIGINT or SIGTERM, so the
// program (or a test) in another process can connect to it.
// Lines on standard input drive the module and the link's faults by hand; "help" lists them.
#include "Common/LogType.h"
#include "Common/MD5.h"
#include "SimDaveZavRelay.h"
#include "SimDefaultModule.h"
#include "SimFlash.h"
#include "SimModule.h"
#include "SimNivoMonServer.h"
#include "SimSocketServer.h"
#include "SimStatus.h"
#include "SimTables.h"
#include "SimUdpPeer.h"
#include "SimUsbDevice.h"
#include "SimZaxServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Prints the simulator's log entries (commands and replies among them) on standard error.
class TStderrLog final : public TLogTarget
{
public:
    // Indexes names by the log type's value; a value beyond ltEvent prints "?" instead of reading
    // past the table.
    void Log(TLogType _LogType, const QString &_Sender, const QString &_Text) override
    {
        static const char *const names[] = { "info", "warning", "error", "debug", "event" };
        const char *name = _LogType <= ltEvent ? names[_LogType] : "?";
        // The lock keeps entries written from different threads, such as the command reader and
        // the main thread, from mixing within a line.
        std::lock_guard lock(m_Lock);
        std::fprintf(stderr, "[%s] %s: %s\n", name, qPrintable(_Sender), qPrintable(_Text));
    }
    void LogSimple(const QString &_Text) override
    {
        std::lock_guard lock(m_Lock);
        std::fprintf(stderr, "%s\n", qPrintable(_Text));
    }

private:
    // Shared by Log and LogSimple, so both kinds of entry are serialized on the one stream.
    std::mutex m_Lock;
};

// This text is the answer to unknown commands, to commands with unusable arguments and to a status
// command no branch knows. It is also appended to the --help description.
const char *const HelpText
    = "commands:\n"
      "  unplug | replug            pull or put back the USB cable\n"
      "  state TEXT                 send \"STATE:\" + TEXT on the information channel\n"
      "  unasked TEXT               send TEXT as it is on the information channel\n"
      "  announce                   put the hardware description on the data channel\n"
      "  get KEY | set KEY=VALUE    read or change a property\n"
      "  lock on|off                the factory-configuration lock\n"
      "  fail PREFIX                refuse the next command line that starts with PREFIX\n"
      "  event NAME                 the module lists a new event (reported while followed)\n"
      "  status KEY=VALUE           change a status value (notified after REM:STATE=1)\n"
      "  status-older on|off        answer the status with 24 values, as an older module\n"
      "  status-split N             split the status reply after N values (0: whole)\n"
      "  status-no-network on|off   after an operator search the modem finds no network\n"
      "  debug TAG TEXT             send a DEBUG, MSG or GSMA line if the channel is on\n"
      "  rows TABLE                 number of records of a table\n"
      "  keep TABLE N               drop the records of a table after the first N\n"
      "  field TABLE N NAME=VALUE   change a field of a table's record N (from 1) in place\n"
      "  defaults                   properties, passwords and tables back to the defaults\n"
      "  flash                      what the flash received: firmware size and checksum,\n"
      "                             accepted and rejected images, writes, erases, refusals\n"
      "  flash-refuse ADDRESS N     refuse the next N flash writes at the byte address\n"
      "                             (decimal; N < 0: always, 0: no more)\n"
      "  flash-delay MS             every flash write takes MS milliseconds\n"
      "  corrupt N | drop N         spoil or lose the next N frames to the program\n"
      "  damage N                   spoil every Nth frame to the program from now on (0 off)\n"
      "  damage-reply N             spoil a frame in the middle of every Nth reply (0 off)\n"
      "  lose N [PATTERN]           lose the reply to every Nth command (of those matching the\n"
      "                             regular expression PATTERN); 0 off\n"
      "  silent on|off              stop or resume answering\n"
      "  silent-after N             fall silent once N more commands are answered\n"
      "  delay MS                   hold every report to the program MS milliseconds\n"
      "  clear                      all faults off\n"
      "  timing on|off              one report per millisecond each way\n"
      "  udp-drop N | udp-damage N  (UDP) lose or spoil the next N datagrams to the program\n"
      "  udp-drop-every N           (UDP) lose every Nth datagram to the program (0 off)\n"
      "  udp-delay N MS             (UDP) hold the next N datagrams MS milliseconds more\n"
      "  udp-silent on|off          (UDP) stop or resume answering, key requests included\n"
      "  udp-rtt MS                 (UDP) add MS milliseconds of round trip to every datagram\n"
      "  zax-drop N | zax-damage N  (central server) lose or spoil the next N records to the program\n"
      "  zax-silent on|off          (central server) stop or resume answering, test reports included\n"
      "  zax-refuse on|off          (central server) refuse the program's authentication (blocks it)\n"
      "  zax-absent on|off          (central server) the module behind the server does not answer\n"
      "  zax-hangup                 (central server) close the program's connection\n"
      "  davezav-drop N | davezav-damage N  (cloud relay) lose or spoil the next N messages\n"
      "  davezav-silent on|off      (cloud relay) stop or resume answering, pings included\n"
      "  davezav-refuse on|off      (cloud relay) refuse the program's login proof\n"
      "  davezav-absent on|off      (cloud relay) the module behind the relay does not answer\n"
      "  davezav-status TEXT        (cloud relay) a status channel message to the program\n"
      "  davezav-hangup             (cloud relay) close the program's connection\n"
      "  nivo-drop N | nivo-damage N (receiver) lose or spoil the next N packets to the program\n"
      "  nivo-wrong-tag N           (receiver) give the next N packets to the program a wrong tag\n"
      "  nivo-silent on|off         (receiver) stop or resume answering, test reports included\n"
      "  nivo-refuse on|off         (receiver) refuse the program's handshake (blocks it)\n"
      "  nivo-deny on|off           (receiver) refuse the link to the module (blocks it)\n"
      "  nivo-offline on|off        (receiver) report the module offline\n"
      "  nivo-absent on|off         (receiver) the module behind the receiver does not answer\n"
      "  nivo-hangup                (receiver) close the program's connection\n"
      "  stats                      report and frame counters\n"
      "  history [clear]            the command lines the module received, one a line, then\n"
      "                             \"history end\"; or forget them\n"
      "  quit                       stop the simulator\n";

// A service event of the module's own, happening now, not yet delivered anywhere.
QMap<QString, QString> NewEvent(const QString &_Name)
{
    // Counts the events made during this run. It is mixed into the hash so that two events made in
    // the same second still get different identifiers. Only the reader thread reaches this
    // function, through Command.
    static int count = 0;
    const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
    // The identifier is the first 10 characters of the MD5 of the current time followed by the
    // counter. For example, the third event hashes the time's digits with "3" appended.
    return { { QStringLiteral("uid"), THasherMD5::HashMD5(now + QString::number(++count)).left(10) },
        { QStringLiteral("time"), now }, { QStringLiteral("type"), QStringLiteral("1") },
        { QStringLiteral("ctab"), QStringLiteral("SRVEV") }, { QStringLiteral("name"), _Name },
        { QStringLiteral("cuser"), QStringLiteral("4521") },
        { QStringLiteral("ccode"), QStringLiteral("602") }, { QStringLiteral("cpart"), QStringLiteral("00") },
        { QStringLiteral("czone"), QStringLiteral("000") }, { QStringLiteral("m1"), QStringLiteral("?") } };
}

// The status store's commands; the answer line.
QString StatusCommand(TSimModule &_Module, const QString &_Word, const QString &_Argument)
{
    // The store is looked up anew on each command. When the module has none installed, the answer
    // says so and nothing is changed.
    const std::shared_ptr<TSimStatus> status = TSimStatus::Of(_Module);
    const qsizetype equals = _Argument.indexOf(QLatin1Char('='));
    if (!status)
        return QStringLiteral("no status store");
    // equals > 0 requires a non-empty key before '='. So "status =x" and "status x" fall through
    // to the help text, as does any word starting with "status" that no branch below knows.
    if (_Word == QLatin1String("status") && equals > 0)
        status->SetValue(_Argument.left(equals), _Argument.mid(equals + 1));
    else if (_Word == QLatin1String("status-older"))
        status->SetOlderModule(_Argument == QLatin1String("on") || _Argument == QLatin1String("1"));
    else if (_Word == QLatin1String("status-split"))
        status->SetSplitAfter(_Argument.toInt());
    else if (_Word == QLatin1String("status-no-network"))
        status->SetNetworkLostAfterScan(_Argument == QLatin1String("on") || _Argument == QLatin1String("1"));
    else if (_Word == QLatin1String("debug") && _Argument.contains(QLatin1Char(' ')))
        return status->SendDebug(_Argument.section(u' ', 0, 0), _Argument.section(u' ', 1))
            ? QStringLiteral("ok")
            : QStringLiteral("held back: channel off");
    else
        return QString::fromLatin1(HelpText).trimmed();
    // The setter branches fall through to here and answer "ok"; the debug branch and the help
    // branch return their own answer.
    return QStringLiteral("ok");
}

// The cloud relay, when one is served (set before the command reader starts).
TSimDaveZavRelay *g_DaveZav = nullptr;

// One cloud relay fault line; false when it is none.
bool DaveZavCommand(TSimDaveZavRelay &_Relay, const QString &_Word, const QString &_Argument)
{
    // The argument is read both as a count and as a switch: "on" or "1" switches on, and any other
    // non-empty text switches off. A count command with non-numeric text is not recognized, and
    // Command goes on to its remaining words and finally the help text.
    bool numberOk = false;
    const int number = _Argument.toInt(&numberOk);
    const bool on = _Argument == QLatin1String("on") || _Argument == QLatin1String("1");
    // Every branch that performs an action makes the function return true, and Command then prints
    // its default "ok" from its empty branch. davezav-status passes the text on as UTF-8 bytes.
    if (_Word == QLatin1String("davezav-drop") && numberOk)
        _Relay.DropNext(number);
    else if (_Word == QLatin1String("davezav-damage") && numberOk)
        _Relay.DamageNext(number);
    else if (_Word == QLatin1String("davezav-silent") && !_Argument.isEmpty())
        _Relay.SetSilent(on);
    else if (_Word == QLatin1String("davezav-refuse") && !_Argument.isEmpty())
        _Relay.SetRefuseLogin(on);
    else if (_Word == QLatin1String("davezav-absent") && !_Argument.isEmpty())
        _Relay.SetModuleAbsent(on);
    else if (_Word == QLatin1String("davezav-status") && !_Argument.isEmpty())
        _Relay.SendStatus(_Argument.toUtf8());
    else if (_Word == QLatin1String("davezav-hangup"))
        _Relay.DropConnection();
    else
        return false;
    return true;
}

// A receiver fault command ("nivo-…"); false when _Line is none.
bool NivoMonCommand(TSimNivoMonServer &_Server, const QString &_Line)
{
    // Splits its own line because it runs before Command parses it: the word is the text up to the
    // first space, and the argument is the rest, trimmed.
    const QString word = _Line.trimmed().section(u' ', 0, 0);
    const QString argument = _Line.trimmed().section(u' ', 1).trimmed();
    // As in Command, "on" or "1" switches on and any other non-empty argument switches off. The
    // count commands need an argument that parses as a number.
    const bool on = argument == QLatin1String("on") || argument == QLatin1String("1");
    bool numberOk = false;
    const int number = argument.toInt(&numberOk);
    if (word == QLatin1String("nivo-drop") && numberOk)
        _Server.DropNext(number);
    else if (word == QLatin1String("nivo-damage") && numberOk)
        _Server.DamageNext(number);
    else if (word == QLatin1String("nivo-wrong-tag") && numberOk)
        _Server.WrongTagNext(number);
    else if (word == QLatin1String("nivo-silent") && !argument.isEmpty())
        _Server.SetSilent(on);
    else if (word == QLatin1String("nivo-refuse") && !argument.isEmpty())
        _Server.SetRefuseProgram(on);
    else if (word == QLatin1String("nivo-deny") && !argument.isEmpty())
        _Server.SetRefuseLink(on);
    else if (word == QLatin1String("nivo-offline") && !argument.isEmpty())
        _Server.SetModuleOffline(on);
    else if (word == QLatin1String("nivo-absent") && !argument.isEmpty())
        _Server.SetModuleSilent(on);
    else if (word == QLatin1String("nivo-hangup"))
        _Server.DropConnection();
    else if (word == QLatin1String("clear"))
        _Server.ClearFaults();
    else
        return false;
    // "clear" resets the receiver's faults but returns false. The line then goes on to Command,
    // which clears the other sides and prints the single "ok".
    return word != QLatin1String("clear");
}

// Runs one command line; the answer goes to standard output.
void Command(
    TSimUsbDevice &_Device, TSimTables &_Tables, TSimUdpPeer *_Udp, TSimZaxServer *_Zax, const QString &_Line)
{
    // Splits at the first space: "set a=b c" gives word "set" and argument "a=b c". A line with no
    // space is all word and has an empty argument.
    const QString line = _Line.trimmed();
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString word = blank < 0 ? line : line.left(blank);
    const QString argument = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
    // "on" or "1" means on and other text means off. numberOk is false for empty or non-numeric
    // text, so a count command with such an argument matches no branch and ends as help.
    const bool on = argument == QLatin1String("on") || argument == QLatin1String("1");
    bool numberOk = false;
    const int number = argument.toInt(&numberOk);
    // Every branch that does not set its own answer prints this "ok".
    QString answer = QStringLiteral("ok");

    // A blank line prints nothing at all.
    if (word.isEmpty()) {
        return;
    } else if (word == QLatin1String("unplug")) {
        _Device.Unplug();
    } else if (word == QLatin1String("replug")) {
        _Device.Replug();
    } else if (word == QLatin1String("state")) {
        _Device.Module().SendUnasked(QStringLiteral("STATE:") + argument);
    } else if (word == QLatin1String("unasked")) {
        _Device.Module().SendUnasked(argument);
    } else if (word == QLatin1String("announce")) {
        _Device.Module().AnnounceHardwareDescription();
    } else if (word == QLatin1String("get")) {
        // A missing key is answered with "(no such key)", so an absent key is told apart from a
        // key with an empty value.
        answer = _Device.Module().Property(argument).value_or(QStringLiteral("(no such key)"));
    } else if (word == QLatin1String("set") && argument.indexOf(QLatin1Char('=')) > 0) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // Everything after the first '=' is the value, so "set k=a=b" stores "a=b" under k. A
        // leading '=' (empty key) does not reach this branch.
        _Device.Module().SetProperty(argument.left(equals), argument.mid(equals + 1));
    } else if (word == QLatin1String("lock") && !argument.isEmpty()) {
        // Any non-empty argument other than "on" or "1" clears the lock.
        TSimDefaultModule::SetFactoryLocked(_Device.Module(), on);
    } else if (word == QLatin1String("fail") && !argument.isEmpty()) {
        _Device.Module().FailNextCommands(argument);
    } else if (word == QLatin1String("event") && !argument.isEmpty()) {
        answer = QStringLiteral("event %1").arg(_Tables.AppendEvent(NewEvent(argument)));
    } else if (word == QLatin1String("flash") && TSimFlash::Of(_Device.Module())) {
        // Runs only when the module has a flash model; without one, "flash" ends as help. The
        // statistics are copied once, so all printed figures come from the same moment.
        const TSimFlash::TStatistics figures = TSimFlash::Of(_Device.Module())->Statistics();
        // Size and checksum print "none" until the flash has received them.
        const auto optional = [](const std::optional<quint64> &_Value) {
            return _Value ? QString::number(*_Value) : QStringLiteral("none");
        };
        answer = QStringLiteral("flash size=%1 crc=%2 accepted=%3 rejected=%4 writes=%5 erases=%6 "
                                "checksum-errors=%7 refused=%8")
                     .arg(optional(figures.ReceivedSize), optional(figures.ReceivedChecksum))
                     .arg(figures.FirmwareAccepted)
                     .arg(figures.FirmwareRejected)
                     .arg(figures.Writes)
                     .arg(figures.Erases.size())
                     .arg(figures.ChecksumErrors)
                     .arg(figures.Refused);
    } else if (word == QLatin1String("flash-refuse") && TSimFlash::Of(_Device.Module())) {
        // The argument is "ADDRESS N", with the address read as an unsigned decimal. A missing or
        // non-numeric N reads as 0.
        TSimFlash::Of(_Device.Module())
            ->RefuseWritesAt(argument.section(u' ', 0, 0).toUInt(), argument.section(u' ', 1, 1).toInt());
    } else if (word == QLatin1String("flash-delay") && numberOk && TSimFlash::Of(_Device.Module())) {
        TSimFlash::Of(_Device.Module())->SetWriteDelay(number);
    } else if (word.startsWith(QLatin1String("status")) || word == QLatin1String("debug")) {
        // Every word beginning with "status" is sent here, unknown ones included, and
        // StatusCommand answers those with the help text.
        answer = StatusCommand(_Device.Module(), word, argument);
    } else if (word == QLatin1String("rows") && _Tables.Contains(argument)) {
        // rows needs an existing table; an unknown table name falls through to the help text.
        answer = QString::number(_Tables.Records(argument).size());
    } else if (word == QLatin1String("keep") && _Tables.Contains(argument.section(u' ', 0, 0))
        && argument.section(u' ', 1).toInt() >= 0) {
        const QString table = argument.section(u' ', 0, 0);
        // mid(0, N) keeps the first N records, or all of them when N is at least the count. For
        // example, "keep T 2" on 5 records leaves 2 and answers "2".
        _Tables.SetRecords(table, _Tables.Records(table).mid(0, argument.section(u' ', 1).toInt()));
        answer = QString::number(_Tables.Records(table).size());
    } else if (word == QLatin1String("field") && _Tables.Contains(argument.section(u' ', 0, 0))) {
        const QString table = argument.section(u' ', 0, 0);
        // Record numbers start at 1, so "field T 1 name=x" changes the record at index 0. A row of
        // 0 or a non-numeric row becomes -1 and is refused below.
        const int row = argument.section(u' ', 1, 1).toInt() - 1;
        const QString assignment = argument.section(u' ', 2);
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        QList<TSimRecord> records = _Tables.Records(table);
        // Only an existing field of an existing record can be changed; an unknown field name is
        // refused, not added.
        if (row < 0 || row >= records.size() || equals <= 0
            || !records.at(row).Fields.contains(assignment.left(equals))) {
            answer = QStringLiteral("no such record or field");
        } else {
            // The change is made on a copy of the table's records, which is then written back
            // whole through SetRecords.
            records[row].Fields[assignment.left(equals)] = assignment.mid(equals + 1);
            _Tables.SetRecords(table, records);
        }
    } else if (word == QLatin1String("defaults")) {
        TSimDefaultModule::Reset(_Device.Module(), _Tables);
    } else if (word == QLatin1String("corrupt") && numberOk) {
        _Device.CorruptNextFrames(number);
    } else if (word == QLatin1String("drop") && numberOk) {
        _Device.DropNextFrames(number);
    } else if (word == QLatin1String("damage") && numberOk) {
        _Device.SetDamageEveryNthFrame(number);
    } else if (word == QLatin1String("damage-reply") && numberOk) {
        _Device.SetDamageEveryNthReply(number);
    } else if (word == QLatin1String("lose") && argument.section(u' ', 0, 0).toInt() >= 0
        && !argument.isEmpty()) {
        // The first word is the period and the rest is the pattern. For example, "lose 3 ^GET"
        // loses the reply to every third command matching ^GET. With no pattern given, the pattern
        // argument is empty.
        _Device.SetReplyLoss(argument.section(u' ', 0, 0).toInt(), argument.section(u' ', 1));
    } else if (word == QLatin1String("silent-after") && numberOk) {
        _Device.SetSilentAfter(number);
    } else if (word == QLatin1String("silent") && !argument.isEmpty()) {
        _Device.SetSilent(on);
    } else if (word == QLatin1String("delay") && numberOk) {
        _Device.SetReplyDelay(number);
    } else if (word == QLatin1String("clear")) {
        // Clears the faults of every side that runs. The receiver's faults were already cleared by
        // NivoMonCommand before this line reached Command.
        _Device.ClearFaults();
        if (_Udp != nullptr)
            _Udp->ClearFaults();
        if (_Zax != nullptr)
            _Zax->ClearFaults();
        if (g_DaveZav != nullptr)
            g_DaveZav->ClearFaults();
    } else if (word == QLatin1String("timing") && !argument.isEmpty()) {
        _Device.SetTimingModel(on);
    } else if (_Udp != nullptr && word == QLatin1String("udp-drop") && numberOk) {
        // The UDP branches are skipped when no UDP side runs, so their words then end as help; the
        // zax-… branches below behave the same way without a central server.
        _Udp->DropNext(number);
    } else if (_Udp != nullptr && word == QLatin1String("udp-damage") && numberOk) {
        _Udp->DamageNext(number);
    } else if (_Udp != nullptr && word == QLatin1String("udp-drop-every") && numberOk) {
        _Udp->SetDropEvery(number);
    } else if (_Udp != nullptr && word == QLatin1String("udp-delay")
        && argument.section(u' ', 1, 1).toInt() > 0) {
        // Requires a positive delay. For example, "udp-delay 2 50" holds the next 2 datagrams 50
        // ms longer.
        _Udp->DelayNext(argument.section(u' ', 0, 0).toInt(), argument.section(u' ', 1, 1).toInt());
    } else if (_Udp != nullptr && word == QLatin1String("udp-silent") && !argument.isEmpty()) {
        _Udp->SetSilent(on);
    } else if (_Udp != nullptr && word == QLatin1String("udp-rtt") && numberOk) {
        _Udp->SetRoundTripDelay(number);
    } else if (_Zax != nullptr && word == QLatin1String("zax-drop") && numberOk) {
        _Zax->DropNext(number);
    } else if (_Zax != nullptr && word == QLatin1String("zax-damage") && numberOk) {
        _Zax->DamageNext(number);
    } else if (_Zax != nullptr && word == QLatin1String("zax-silent") && !argument.isEmpty()) {
        _Zax->SetSilent(on);
    } else if (_Zax != nullptr && word == QLatin1String("zax-refuse") && !argument.isEmpty()) {
        _Zax->SetRefuseAuthentication(on);
    } else if (_Zax != nullptr && word == QLatin1String("zax-absent") && !argument.isEmpty()) {
        _Zax->SetModuleAbsent(on);
    } else if (_Zax != nullptr && word == QLatin1String("zax-hangup")) {
        _Zax->DropConnection();
    } else if (g_DaveZav != nullptr && DaveZavCommand(*g_DaveZav, word, argument)) {
    } else if (word == QLatin1String("stats")) {
        // Copies the device's counters once, so all seven figures come from one moment.
        const TSimUsbDevice::TStatistics s = _Device.Statistics();
        answer = QStringLiteral("reports from the program %1, to it %2; frames from it %3, to it %4; "
                                "messages %5; reports lost %6; replies lost %7")
                     .arg(s.OutputReports)
                     .arg(s.InputReports)
                     .arg(s.FramesReceived)
                     .arg(s.FramesSent)
                     .arg(s.MessagesReceived)
                     .arg(s.InputReportsLost)
                     .arg(s.RepliesLost);
    } else if (word == QLatin1String("history") && argument == QLatin1String("clear")) {
        _Device.Module().ClearCommandHistory();
    } else if (word == QLatin1String("history") && argument.isEmpty()) {
        // Appends the "history end" marker so a reader knows where the multi-line answer stops;
        // all the lines go out in one printf.
        answer = (_Device.Module().CommandHistory() << QStringLiteral("history end")).join(u'\n');
    } else if (word == QLatin1String("quit")) {
        ::kill(::getpid(), SIGTERM);
        // There is no answer. The signal is blocked in every thread, so it stays pending until
        // sigwait in main takes it and runs the stop sequence.
        return;
    } else {
        // Unknown words, and known words whose arguments no branch accepts, get the whole help
        // text.
        answer = QString::fromLatin1(HelpText).trimmed();
    }
    std::printf("%s\n", qPrintable(answer));
    // Each answer is flushed because standard output into a pipe is fully buffered, and a process
    // driving the simulator waits for each line.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("konfex-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated Kestrel4 module served on a Unix-domain socket, loopback UDP and/or a "
                       "loopback central server.\n")
        + QString::fromLatin1(HelpText));
    parser.addHelpOption();
    const QCommandLineOption socketOption(
        QStringLiteral("socket"), QStringLiteral("Socket path to serve."), QStringLiteral("path"));
    const QCommandLineOption timingOption(
        QStringLiteral("timing"), QStringLiteral("Limit the link to one report per millisecond each way."));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
        QStringLiteral("Print commands, replies and link events on standard error."));
    const QCommandLineOption announceOption(QStringLiteral("announce"),
        QStringLiteral(
            "Put the hardware description on the data channel whenever the program opens the device."));
    const QCommandLineOption uidOption(
        QStringLiteral("uid"), QStringLiteral("The module's identifier."), QStringLiteral("hex"));
    const QCommandLineOption damageOption(QStringLiteral("damage-every"),
        QStringLiteral("Spoil every Nth frame to the program."), QStringLiteral("N"));
    const QCommandLineOption damageReplyOption(QStringLiteral("damage-reply-every"),
        QStringLiteral("Spoil a frame in the middle of every Nth reply."), QStringLiteral("N"));
    const QCommandLineOption loseOption(QStringLiteral("lose-every"),
        QStringLiteral("Lose the reply to every Nth command (of those --lose-pattern matches)."),
        QStringLiteral("N"));
    const QCommandLineOption losePatternOption(QStringLiteral("lose-pattern"),
        QStringLiteral("Regular expression of the commands --lose-every counts."), QStringLiteral("regex"));
    const QCommandLineOption silentAfterOption(QStringLiteral("silent-after"),
        QStringLiteral("Fall silent once N commands are answered."), QStringLiteral("N"));
    const QCommandLineOption udpOption(QStringLiteral("udp"),
        QStringLiteral("Serve the direct IP side on 127.0.0.1, UDP port PORT (0: a free one, printed)."),
        QStringLiteral("PORT"));
    const QCommandLineOption zaxOption(QStringLiteral("zax"),
        QStringLiteral("Serve a central server with the module behind it on 127.0.0.1, TCP port PORT (0: a free "
                       "one, printed)."),
        QStringLiteral("PORT"));
    const QCommandLineOption zaxModuleOption(QStringLiteral("zax-module"),
        QStringLiteral("The module's identifier at the central server: 6 hex digits, group and identifier "
                       "(1A2B3C), or \"any\"."),
        QStringLiteral("hex"));
    parser.addOptions({ zaxOption, zaxModuleOption });
    const QCommandLineOption daveZavOption(QStringLiteral("davezav"),
        QStringLiteral(
            "Serve a cloud relay with the module behind it on 127.0.0.1, TCP port PORT (0: a free one, "
            "printed)."),
        QStringLiteral("PORT"));
    const QCommandLineOption daveZavModuleOption(QStringLiteral("davezav-module"),
        QStringLiteral("The module's SIM identifier at the cloud relay, or \"any\"."), QStringLiteral("id"));
    parser.addOptions({ daveZavOption, daveZavModuleOption });
    const QCommandLineOption nivomonOption(QStringLiteral("nivomon"),
        QStringLiteral(
            "Serve a monitoring receiver with the module behind it on 127.0.0.1, TCP port PORT (0: a "
            "free one, printed)."),
        QStringLiteral("PORT"));
    const QCommandLineOption nivomonModuleOption(QStringLiteral("nivomon-module"),
        QStringLiteral("The module's hardware address at the receiver (02:1a:2b:3c:4d:5e unless given), or "
                       "\"any\"."),
        QStringLiteral("address"));
    parser.addOptions({ nivomonOption, nivomonModuleOption });
    parser.addOptions({ udpOption, socketOption, timingOption, verboseOption, announceOption, uidOption,
        damageOption, damageReplyOption, loseOption, losePatternOption, silentAfterOption });
    // process() handles --help and unknown options itself and ends the process for them.
    parser.process(application);
    // At least one side must be served; otherwise the program exits with the usage code 2.
    if (!parser.isSet(socketOption) && !parser.isSet(udpOption) && !parser.isSet(zaxOption)
        && !parser.isSet(nivomonOption) && !parser.isSet(daveZavOption)) {
        std::fprintf(stderr,
            "konfex-sim: --socket PATH, --udp PORT, --zax PORT, --nivomon PORT or --davezav PORT is "
            "required\n");
        return 2;
    }

    // Every thread inherits the blocked signals; the main thread takes them with sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals are blocked before any server or the reader thread starts, so every thread
    // created later inherits the mask. SIGINT and SIGTERM therefore cannot end the process through
    // their default action in some other thread; they wait for sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TStderrLog log;
    // The target is installed only with --verbose. It lives on main's stack, which the final _exit
    // never unwinds.
    if (parser.isSet(verboseOption))
        ProgramLog::Install(&log);

    auto device = std::make_shared<TSimUsbDevice>();
    // Install prepares the module and returns the tables it serves. The reader thread gets these
    // same tables for the rows, keep, field, event and defaults commands.
    const std::shared_ptr<TSimTables> tables = TSimDefaultModule::Install(device->Module());
    if (parser.isSet(uidOption))
        device->Module().SetProperty(QString::fromLatin1(TSimModule::UIDKey), parser.value(uidOption));
    device->SetTimingModel(parser.isSet(timingOption));
    device->SetAnnounceOnOpen(parser.isSet(announceOption));
    // An option that is not given reads as an empty string, which toInt turns into 0, the value
    // the help text gives as off.
    device->SetDamageEveryNthFrame(parser.value(damageOption).toInt());
    device->SetDamageEveryNthReply(parser.value(damageReplyOption).toInt());
    device->SetReplyLoss(parser.value(loseOption).toInt(), parser.value(losePatternOption));
    // silent-after is applied only when given, so leaving it out does not pass a count of 0.
    if (parser.isSet(silentAfterOption))
        device->SetSilentAfter(parser.value(silentAfterOption).toInt());

    // The socket server is created even without --socket. Its path appears in the banner only when
    // the option is given, and Stop is called on it regardless.
    TSimSocketServer server(device);
    QString error;
    if (parser.isSet(socketOption) && !server.Start(parser.value(socketOption), &error)) {
        std::fprintf(stderr, "konfex-sim: %s\n", qPrintable(error));
        return 1;
    }
    // The direct IP side answers from the same module.
    std::shared_ptr<TSimUdpPeer> udp;
    if (parser.isSet(udpOption)) {
        bool ok = false;
        // toUInt fails on non-numeric text. Port 0 is accepted and means a free port, whose number
        // Port() reports after the start.
        const uint port = parser.value(udpOption).toUInt(&ok);
        udp = std::make_shared<TSimUdpPeer>(device->SharedModule());
        // The range check runs before the quint16 cast, so a value such as 70000 is refused
        // instead of wrapping to 4464.
        if (!ok || port > 65535 || !udp->Start(quint16(port), &error)) {
            std::fprintf(
                stderr, "konfex-sim: %s\n", ok && port <= 65535 ? qPrintable(error) : "--udp needs a port");
            return 1;
        }
        std::printf("konfex-sim: direct IP on 127.0.0.1:%u\n", unsigned(udp->Port()));
    }
    // The central server relays to the same module.
    std::shared_ptr<TSimZaxServer> zax;
    if (parser.isSet(zaxOption)) {
        bool ok = false;
        const uint port = parser.value(zaxOption).toUInt(&ok);
        zax = std::make_shared<TSimZaxServer>(device->SharedModule());
        const QString module = parser.value(zaxModuleOption);
        bool moduleOk = true;
        // The module option is parsed as hex, so "1A2B3C" gives 0x1A2B3C. Non-hex text, or
        // anything above 0xFFFFFF such as "1000000", exits with 2, and an empty value leaves the
        // server's own setting.
        const uint identifier = module.toUInt(&moduleOk, 16);
        // "any" is matched in any case and takes precedence over the hex reading.
        if (module.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
            zax->SetModuleIdentifier(TSimZaxServer::AnyModule);
        else if (!module.isEmpty() && (!moduleOk || identifier > 0xFFFFFF)) {
            std::fprintf(stderr, "konfex-sim: --zax-module needs 6 hex digits or \"any\"\n");
            return 2;
        } else if (!module.isEmpty())
            zax->SetModuleIdentifier(identifier);
        if (!ok || port > 65535 || !zax->Start(quint16(port), &error)) {
            std::fprintf(
                stderr, "konfex-sim: %s\n", ok && port <= 65535 ? qPrintable(error) : "--zax needs a port");
            return 1;
        }
        std::printf("konfex-sim: central server on 127.0.0.1:%u\n", unsigned(zax->Port()));
    }
    // The cloud relay relays to the same module.
    std::shared_ptr<TSimDaveZavRelay> daveZav;
    if (parser.isSet(daveZavOption)) {
        bool ok = false;
        const uint port = parser.value(daveZavOption).toUInt(&ok);
        daveZav = std::make_shared<TSimDaveZavRelay>(device->SharedModule());
        // After trimming, any non-empty text other than "any" is taken as the SIM identifier
        // without further checks.
        const QString module = parser.value(daveZavModuleOption).trimmed();
        if (module.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
            daveZav->SetSimIdentifier(TSimDaveZavRelay::AnyModule);
        else if (!module.isEmpty())
            daveZav->SetSimIdentifier(module);
        if (!ok || port > 65535 || !daveZav->Start(quint16(port), &error)) {
            std::fprintf(stderr, "konfex-sim: %s\n",
                ok && port <= 65535 ? qPrintable(error) : "--davezav needs a port");
            return 1;
        }
        // The relay is published for Command only after it has started, and before the reader
        // thread exists. daveZav keeps it alive until _exit.
        g_DaveZav = daveZav.get();
        std::printf("konfex-sim: cloud relay on 127.0.0.1:%u\n", unsigned(daveZav->Port()));
    }
    // The monitoring receiver links to the same module.
    std::shared_ptr<TSimNivoMonServer> nivomon;
    if (parser.isSet(nivomonOption)) {
        bool ok = false;
        const uint port = parser.value(nivomonOption).toUInt(&ok);
        nivomon = std::make_shared<TSimNivoMonServer>(device->SharedModule());
        const QString module = parser.value(nivomonModuleOption);
        // Any non-empty text other than "any" is passed on as Latin-1 bytes, without a format
        // check.
        if (module.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
            nivomon->SetModuleAddress(TSimNivoMonServer::AnyModule);
        else if (!module.isEmpty())
            nivomon->SetModuleAddress(module.toLatin1());
        if (!ok || port > 65535 || !nivomon->Start(quint16(port), &error)) {
            std::fprintf(stderr, "konfex-sim: %s\n",
                ok && port <= 65535 ? qPrintable(error) : "--nivomon needs a port");
            return 1;
        }
        std::printf("konfex-sim: monitoring receiver on 127.0.0.1:%u\n", unsigned(nivomon->Port()));
    }
    // Printed only after every requested side has started. The description and the UID print empty
    // when the module lacks them.
    std::printf("konfex-sim: listening on %s (%s, UID %s%s)\n",
        parser.isSet(socketOption) ? qPrintable(server.Path()) : "(no socket)",
        qPrintable(device->Module()
                       .Property(QString::fromLatin1(TSimModule::HardwareDescriptionKey))
                       .value_or(QString())),
        qPrintable(device->Module().Property(QString::fromLatin1(TSimModule::UIDKey)).value_or(QString())),
        device->IsTimingModel() ? ", timing model on" : "");
    // Flushed so that a parent process reading through a pipe sees the printed ports and the
    // banner at once.
    std::fflush(stdout);

    // The reader stays blocked in getline when the signal comes; it is left behind, not
    // joined. Standard input at its end (no terminal, as under CI) just stops the commands.
    std::thread([device, tables, udp, zax, nivomon, daveZav] {
        // The lambda captures the shared pointers by value, so each object stays alive while the
        // thread runs, even after main has stopped the sides.
        std::string line;
        while (std::getline(std::cin, line)) {
            // Receiver lines go first because NivoMonCommand prints its own "ok" for them, while
            // Command would answer a nivo-… word with help.
            if (nivomon && NivoMonCommand(*nivomon, QString::fromStdString(line))) {
                std::printf("ok\n");
                std::fflush(stdout);
                continue;
            }
            // Every other line goes to Command, including "clear" after NivoMonCommand has reset
            // the receiver's faults.
            Command(*device, *tables, udp.get(), zax.get(), QString::fromStdString(line));
        }
    }).detach();

    int received = 0;
    // Waits for SIGINT or SIGTERM, whether sent from outside or by the "quit" command; the signal
    // number itself is not used.
    sigwait(&stopSignals, &received);
    // Each side that was started is stopped; the reader thread may still be blocked reading
    // standard input.
    server.Stop();
    if (udp)
        udp->Stop();
    if (zax)
        zax->Stop();
    if (daveZav)
        daveZav->Stop();
    if (nivomon)
        nivomon->Stop();
    ProgramLog::Install(nullptr);
    std::printf("konfex-sim: stopped\n");
    // _exit does not flush stdio buffers, so both streams are flushed by hand before it.
    std::fflush(stdout);
    // The detached reader may still hold the device; leave without running destructors of
    // what it uses.
    std::fflush(stderr);
    ::_exit(0);
}
