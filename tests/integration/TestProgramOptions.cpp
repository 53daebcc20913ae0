// The window program's command line, run as the built executable: help and version are
// answered and unknown options refused before any window or connection exists (so none of
// these runs needs a display).
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct TRun
{
    int ExitCode = -1;
    QString Out;
    QString Err;
};

TRun RunProgram(const QStringList &_Arguments)
{
    QProcess process;
    // Without a display the window could not even start: an answer proves it never tried.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KONFEX_PROGRAM), _Arguments);
    TRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(ProgramOptions, HelpAndVersionAnswerAndUnknownOptionsAreRefused)
{
    struct TCase
    {
        QStringList Arguments;
        int ExitCode;
        // What standard output, then standard error, must hold.
        QStringList Out;
        QStringList Err;
    };
    const QStringList usage = { QStringLiteral("Usage: konfex"), QStringLiteral("--demo"),
        QStringLiteral("--screenshots=DIR"), QStringLiteral("--version"), QStringLiteral("--help") };
    const TCase cases[] = {
        { { QStringLiteral("--help") }, 0, usage, {} },
        { { QStringLiteral("-h") }, 0, usage, {} },
        // Help wins over what would start the window.
        { { QStringLiteral("--demo"), QStringLiteral("--help") }, 0, usage, {} },
        { { QStringLiteral("--version") }, 0, { QStringLiteral("Konfex 8.") }, {} },
        { { QStringLiteral("--demo"), QStringLiteral("--bogus") }, 2, {},
            QStringList { QStringLiteral("unknown option --bogus") } + usage },
        // A misspelt switch and a valued switch without its value are refused too.
        { { QStringLiteral("--dem") }, 2, {}, { QStringLiteral("unknown option --dem") } },
        { { QStringLiteral("--screenshots") }, 2, {}, { QStringLiteral("unknown option --screenshots") } },
        { { QStringLiteral("-x") }, 2, {}, { QStringLiteral("unknown option -x") } },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        const TRun run = RunProgram(c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err.toStdString();
        for (const QString &text : c.Out)
            EXPECT_TRUE(run.Out.contains(text)) << text.toStdString() << " in: " << run.Out.toStdString();
        for (const QString &text : c.Err)
            EXPECT_TRUE(run.Err.contains(text)) << text.toStdString() << " in: " << run.Err.toStdString();
        if (c.ExitCode != 0) {
            EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
        }
    }
}

} // namespace
