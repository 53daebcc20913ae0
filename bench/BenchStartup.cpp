// The program's start-up, measured from outside as a user meets it: how long from starting
// "konfex --demo" until its main window is shown and the event loop idle, and how much
// resident memory it holds after connecting to the demo module and reading its whole
// configuration. Each figure is the median of several runs in a private home folder, on the
// offscreen platform unless a display is asked for.
//
//   BenchStartup [--runs N] [--reads N] [--konfex PATH] [--display]
//
// Targets: shown and idle within 0.5 s, at most 120 MB after a full read.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

// The median of shown minus started times is compared with this many milliseconds; a median equal
// to the target still counts as OK.
constexpr double StartupTargetMs = 500;
constexpr double MemoryTargetMb = 120;

// Takes the list by value and sorts that copy; an odd count gives the middle element, an even
// count the mean of the two middle ones, so 3, 1, 4, 2 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 =
// 2.5. An empty list gives 0.
double Median(QList<double> _Values)
{
    if (_Values.isEmpty())
        return 0;
    std::sort(_Values.begin(), _Values.end());
    const qsizetype middle = _Values.size() / 2;
    return _Values.size() % 2 ? _Values.at(middle) : (_Values.at(middle - 1) + _Values.at(middle)) / 2;
}

// The value of "key=value" in the program's output, or -1.
double Figure(const QString &_Output, const QString &_Key)
{
    // Only the first line that starts with the key and an equals sign counts, and a value that is
    // not a number converts to 0, not -1.
    for (const QString &line : _Output.split(u'\n')) {
        if (line.startsWith(_Key + u'='))
            return line.mid(_Key.size() + 1).trimmed().toDouble();
    }
    // The start loop rejects a missing figure through at < 0; the read loop checks only read_ok
    // against 1.
    return -1;
}

// Ok is set only for a normal exit with code 0; StartedEpochMs is the wall clock just before
// launch and WallMs runs from launch to exit.
struct TRun
{
    bool Ok = false;
    qint64 StartedEpochMs = 0;
    qint64 WallMs = 0;
    QString Output;
};

TRun RunKonfex(
    const QString &_Program, const QStringList &_Arguments, const QProcessEnvironment &_Environment)
{
    TRun run;
    QProcess process;
    process.setProcessEnvironment(_Environment);
    // Standard error stays on its own channel and is never read, so only the key=value lines on
    // standard output reach Figure.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer wall;
    // Epoch time is taken just before launch because the program reports the moment it was shown
    // as epoch milliseconds; the difference of the two is the start-up time.
    run.StartedEpochMs = QDateTime::currentMSecsSinceEpoch();
    wall.start();
    process.start(_Program, _Arguments);
    // A child that does not start within 10 s or finish within 120 s is killed and given 5 s to
    // end; the run returns with Ok false and empty output, so the caller reports it as failed.
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.WallMs = wall.elapsed();
    run.Output = QString::fromUtf8(process.readAllStandardOutput());
    run.Ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = QCoreApplication::arguments();
    const auto option = [&](const QString &_Name, const QString &_Default) {
        // An option counts only with a word after it: "--runs" given last, or not given at all,
        // yields the default; a value that is not a number becomes 0 through toInt.
        const qsizetype at = arguments.indexOf(_Name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : _Default;
    };
    const int runs = option(QStringLiteral("--runs"), QStringLiteral("7")).toInt();
    const int reads = option(QStringLiteral("--reads"), QStringLiteral("3")).toInt();
    const QString program = option(QStringLiteral("--konfex"),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("konfex")));
    // A missing or non-executable program ends the benchmark with 2 before any run; a failed run
    // ends it with 1.
    if (!QFileInfo(program).isExecutable()) {
        out << "konfex not found at " << program << " (build the target konfex, or give --konfex PATH)\n";
        return 2;
    }

    // A home of its own: the settings and logs of the runs stay out of the user's.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    // The runtime folder gets owner-only permissions, the mode the XDG base-directory rules
    // require of XDG_RUNTIME_DIR.
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(
        home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    if (!arguments.contains(QStringLiteral("--display")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QList<double> shown, wall;
    // The first failed start prints its output and ends the benchmark with 1, without a summary.
    for (int i = 0; i < runs; ++i) {
        const TRun run = RunKonfex(
            program, { QStringLiteral("--demo"), QStringLiteral("--quit-when-shown") }, environment);
        const double at = Figure(run.Output, QStringLiteral("shown_epoch_ms"));
        if (!run.Ok || at < 0) {
            out << "run " << i + 1 << " failed\n" << run.Output;
            return 1;
        }
        // For example, shown at 1000450 and started at 1000000 gives 450 ms.
        shown << at - run.StartedEpochMs;
        wall << run.WallMs;
    }

    QList<double> resident, readMs, connectMs;
    for (int i = 0; i < reads; ++i) {
        const TRun run = RunKonfex(
            program, { QStringLiteral("--demo"), QStringLiteral("--read-and-quit") }, environment);
        if (!run.Ok || Figure(run.Output, QStringLiteral("read_ok")) != 1) {
            out << "read " << i + 1 << " failed\n" << run.Output;
            return 1;
        }
        // rss_kb becomes megabytes: 102400 kB gives 100 MB.
        resident << Figure(run.Output, QStringLiteral("rss_kb")) / 1024.0;
        readMs << Figure(run.Output, QStringLiteral("read_ms"));
        connectMs << Figure(run.Output, QStringLiteral("connect_ms"));
    }

    const double startup = Median(shown);
    const double memory = Median(resident);
    out << "konfex --demo, " << runs << " starts, " << reads << " full reads ("
        << (arguments.contains(QStringLiteral("--display")) ? "display" : "offscreen") << ")\n";
    // Times print without decimals and memory with one; each OK or OVER compares a median with its
    // target.
    out << QStringLiteral(
        "  start to main window shown and idle: median %1 ms (min %2, max %3)  target <= %4 ms  %5\n")
               .arg(startup, 0, 'f', 0)
               .arg(*std::min_element(shown.cbegin(), shown.cend()), 0, 'f', 0)
               .arg(*std::max_element(shown.cbegin(), shown.cend()), 0, 'f', 0)
               .arg(StartupTargetMs, 0, 'f', 0)
               .arg(startup <= StartupTargetMs ? QStringLiteral("OK") : QStringLiteral("OVER"));
    out << QStringLiteral("  whole run with tear-down: median %1 ms\n").arg(Median(wall), 0, 'f', 0);
    out << QStringLiteral("  connect to the demo module: median %1 ms; full read: median %2 ms\n")
               .arg(Median(connectMs), 0, 'f', 0)
               .arg(Median(readMs), 0, 'f', 0);
    out << QStringLiteral("  resident memory after a full read: median %1 MB  target <= %2 MB  %3\n")
               .arg(memory, 0, 'f', 1)
               .arg(MemoryTargetMb, 0, 'f', 0)
               .arg(memory <= MemoryTargetMb ? QStringLiteral("OK") : QStringLiteral("OVER"));
    return 0;
}
