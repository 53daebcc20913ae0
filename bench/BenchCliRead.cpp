// The whole "konfex-cli read" against konfex-sim with the link's timing model on, measured
// from outside as a user sees it: wall time per run next to the number of 64-byte reports
// each way. A full-speed HID interrupt endpoint moves one report per millisecond in each
// direction, so max(reports out, reports in) × 1 ms is the least any read can take; the
// ratio wall / minimum shows how much of the time is ours rather than the link's. The module
// answers one command at a time, so a command's reports must all be out before its reply
// starts, and the reply must be in before the next command goes: reports out + reports in
// (× 1 ms) is the least this exchange can take, shown beside it as "turns ms". "info"
// alone (connect, identify, log in, leave) is measured the same way so the read's own share
// can be told apart from the connection's.
#include "SimDefaultModule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct TCounters
{
    qint64 ReportsOut = 0; // host → device
    qint64 ReportsIn = 0; // device → host
};

struct TRun
{
    double WallMs = 0;
    TCounters Reports;
    bool Ok = false;

    double MinimumMs() const { return double(std::max(Reports.ReportsOut, Reports.ReportsIn)); }
    double Ratio() const { return MinimumMs() > 0 ? WallMs / MinimumMs() : 0; }
    double TurnsMs() const { return double(Reports.ReportsOut + Reports.ReportsIn); }
    double TurnsRatio() const { return TurnsMs() > 0 ? WallMs / TurnsMs() : 0; }
};

// konfex-sim as a child process, driven through its standard input.
class TSimTool
{
public:
    bool Start(const QString &_Program, const QString &_Socket)
    {
        m_Process.setProgram(_Program);
        m_Process.setArguments({ QStringLiteral("--socket"), _Socket, QStringLiteral("--timing") });
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Process.start();
        if (!m_Process.waitForStarted(5000))
            return false;
        return !WaitForLine(QStringLiteral("listening")).isEmpty();
    }

    void Stop()
    {
        Type("quit\n");
        if (!m_Process.waitForFinished(5000))
            m_Process.kill();
    }

    // Runs one simulator command and waits for its answer line (a record count for "keep").
    bool Do(const char *_Line, const QString &_Answer)
    {
        Type(_Line);
        return !WaitForLine(_Answer).isEmpty();
    }

    // The counters only grow; callers take differences.
    bool Counters(TCounters &_Counters)
    {
        Type("stats\n");
        static const QRegularExpression pattern(
            QStringLiteral("reports from the program (\\d+), to it (\\d+)"));
        const QRegularExpressionMatch match = pattern.match(WaitForLine(QStringLiteral("reports from")));
        if (!match.hasMatch())
            return false;
        _Counters.ReportsOut = match.captured(1).toLongLong();
        _Counters.ReportsIn = match.captured(2).toLongLong();
        return true;
    }

private:
    // QProcess writes from its event loop; without one, wait until the line has gone out.
    void Type(const char *_Line)
    {
        m_Process.write(_Line);
        m_Process.waitForBytesWritten(2000);
    }

    // Returns the first complete output line containing _Text (consuming it and every line
    // before it), or an empty string after five seconds.
    QString WaitForLine(const QString &_Text)
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            for (qsizetype end = m_Output.indexOf('\n'); end >= 0; end = m_Output.indexOf('\n')) {
                const QString line = QString::fromUtf8(m_Output.left(end));
                m_Output.remove(0, end + 1);
                if (line.contains(_Text))
                    return line;
            }
            m_Process.waitForReadyRead(20);
            m_Output += m_Process.readAllStandardOutput();
        }
        return QString();
    }

    QProcess m_Process;
    QByteArray m_Output;
};

// One konfex-cli run timed from start to exit, with the link's reports it caused.
TRun RunCli(TSimTool &_Sim, const QString &_Program, const QStringList &_Arguments)
{
    TRun run;
    TCounters before;
    TCounters after;
    if (!_Sim.Counters(before))
        return run;
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("KONFEX_PASSWORD"), QString::fromLatin1(TSimDefaultModule::AdminPassword));
    cli.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    cli.start(_Program, _Arguments);
    const bool finished = cli.waitForFinished(120000);
    run.WallMs = double(clock.nsecsElapsed()) / 1e6;
    cli.readAllStandardOutput();
    if (!finished) {
        cli.kill();
        cli.waitForFinished(2000);
    }
    if (!_Sim.Counters(after))
        return run;
    run.Reports.ReportsOut = after.ReportsOut - before.ReportsOut;
    run.Reports.ReportsIn = after.ReportsIn - before.ReportsIn;
    run.Ok = finished && cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
    // Its progress lines would bury the table; they are shown only when the run failed.
    const QByteArray errors = cli.readAllStandardError();
    if (!run.Ok)
        std::fprintf(stderr, "konfex-cli %s failed (exit %d)\n%s", qPrintable(_Arguments.join(u' ')),
            cli.exitCode(), errors.constData());
    return run;
}

double Median(std::vector<double> _Values)
{
    if (_Values.empty())
        return 0;
    std::sort(_Values.begin(), _Values.end());
    const size_t middle = _Values.size() / 2;
    return _Values.size() % 2 ? _Values[middle] : (_Values[middle - 1] + _Values[middle]) / 2;
}

template <typename TField> double MedianOf(const std::vector<TRun> &_Runs, TField _Field)
{
    std::vector<double> values;
    for (const TRun &run : _Runs)
        values.push_back(_Field(run));
    return Median(values);
}

void PrintRow(const char *_Label, double _Wall, double _Out, double _In, double _Minimum, double _Ratio)
{
    const double turns = _Out + _In;
    std::printf("%-8s %10.1f %10.0f %10.0f %10.0f %8.2f %10.0f %8.2f\n", _Label, _Wall, _Out, _In, _Minimum,
        _Ratio, turns, turns > 0 ? _Wall / turns : 0);
}

void PrintTable(const char *_Title, const std::vector<TRun> &_Runs)
{
    std::printf("\n%s\n%-8s %10s %10s %10s %10s %8s %10s %8s\n", _Title, "run", "wall ms", "reps out",
        "reps in", "min ms", "ratio", "turns ms", "ratio");
    for (size_t i = 0; i < _Runs.size(); ++i) {
        const TRun &run = _Runs[i];
        const QByteArray label = QByteArray::number(qulonglong(i + 1)) + (run.Ok ? "" : " FAIL");
        PrintRow(label.constData(), run.WallMs, double(run.Reports.ReportsOut), double(run.Reports.ReportsIn),
            run.MinimumMs(), run.Ratio());
    }
    PrintRow("median", MedianOf(_Runs, [](const TRun &_Run) { return _Run.WallMs; }),
        MedianOf(_Runs, [](const TRun &_Run) { return double(_Run.Reports.ReportsOut); }),
        MedianOf(_Runs, [](const TRun &_Run) { return double(_Run.Reports.ReportsIn); }),
        MedianOf(_Runs, [](const TRun &_Run) { return _Run.MinimumMs(); }),
        MedianOf(_Runs, [](const TRun &_Run) { return _Run.Ratio(); }));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times konfex-cli info, read and write against konfex-sim --timing."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
        QStringLiteral("Number of runs of each command (5)."), QStringLiteral("N"), QStringLiteral("5"));
    parser.addOption(runsOption);
    parser.process(application);
    const int runs = std::max(1, parser.value(runsOption).toInt());

    // The tools are built next to the benchmark.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString cliProgram = folder + QStringLiteral("/konfex-cli");
    const QString simProgram = folder + QStringLiteral("/konfex-sim");

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString socket = dir.filePath(QStringLiteral("module.sock"));
    const QString output = dir.filePath(QStringLiteral("out.json"));

    TSimTool sim;
    if (!sim.Start(simProgram, socket)) {
        std::fprintf(stderr, "%s did not start listening\n", qPrintable(simProgram));
        return 1;
    }

    std::vector<TRun> infoRuns;
    std::vector<TRun> readRuns;
    std::vector<TRun> writeRuns;
    for (int i = 0; i < runs; ++i) {
        infoRuns.push_back(
            RunCli(sim, cliProgram, { QStringLiteral("--socket"), socket, QStringLiteral("info") }));
        readRuns.push_back(RunCli(sim, cliProgram,
            { QStringLiteral("--socket"), socket, QStringLiteral("read"), QStringLiteral("-o"), output }));
    }
    // An import-style write: the module lost two whole tables, the file read before brings
    // every record of them back.
    for (int i = 0; i < runs; ++i) {
        if (!sim.Do("keep SRVEV 0\n", QStringLiteral("0"))
            || !sim.Do("keep UEVCFG 0\n", QStringLiteral("0"))) {
            std::fprintf(stderr, "the simulator did not empty the tables\n");
            break;
        }
        writeRuns.push_back(
            RunCli(sim, cliProgram, { QStringLiteral("--socket"), socket, QStringLiteral("write"), output }));
    }
    sim.Stop();

    std::printf(
        "konfex-cli against konfex-sim --timing, %d run(s); minimum = max(reports out, in) x 1 ms; "
        "turns = (reports out + in) x 1 ms\n",
        runs);
    PrintTable("info (connect, identify, log in, leave)", infoRuns);
    PrintTable("read -o FILE", readRuns);
    PrintTable("write FILE (two emptied tables filled again)", writeRuns);

    // The read's own part: the median read less the median connection.
    const double connectWall = MedianOf(infoRuns, [](const TRun &_Run) { return _Run.WallMs; });
    const double readWall = MedianOf(readRuns, [](const TRun &_Run) { return _Run.WallMs; });
    const double connectOut
        = MedianOf(infoRuns, [](const TRun &_Run) { return double(_Run.Reports.ReportsOut); });
    const double connectIn
        = MedianOf(infoRuns, [](const TRun &_Run) { return double(_Run.Reports.ReportsIn); });
    const double readOut
        = MedianOf(readRuns, [](const TRun &_Run) { return double(_Run.Reports.ReportsOut); });
    const double readIn = MedianOf(readRuns, [](const TRun &_Run) { return double(_Run.Reports.ReportsIn); });
    const double ownWall = readWall - connectWall;
    const double ownMinimum = std::max(readOut - connectOut, readIn - connectIn);
    std::printf("\nread excluding connect (median read - median info)\n");
    PrintRow("own", ownWall, readOut - connectOut, readIn - connectIn, ownMinimum,
        ownMinimum > 0 ? ownWall / ownMinimum : 0);

    const bool allOk = std::all_of(infoRuns.begin(), infoRuns.end(), [](const TRun &_Run) { return _Run.Ok; })
        && std::all_of(readRuns.begin(), readRuns.end(), [](const TRun &_Run) { return _Run.Ok; })
        && !writeRuns.empty()
        && std::all_of(writeRuns.begin(), writeRuns.end(), [](const TRun &_Run) { return _Run.Ok; });
    return allOk ? 0 : 1;
}
