/*
 * Runs ffmpeg as a child process to convert a sound file into the module's voice WAV and returns
 * the resulting bytes. The program path and the time-out are process-wide values under one mutex;
 * FindProgram decides which executable runs and Arguments builds the fixed command line. Convert
 * checks the program and the source, makes a temporary folder, starts ffmpeg with merged output
 * and then polls it in PollMs steps, logging its output and checking cancel and deadline each
 * round, before reading the result file under a size cap.
 */
#include "VoiceConverter.h"

#include "Common/LogType.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mutex>

namespace {

const QString c_Sender = QStringLiteral("Convert (VoiceConverter)");
// A converted voice is about 40 KB; anything far larger is not one.
constexpr qint64 MaxOutputBytes = 4 * 1024 * 1024;
// The poll step also bounds how long a cancel request goes unnoticed, about 50 ms per round.
constexpr int PollMs = 50;

std::mutex g_Lock;
QString g_Program;
int g_TimeOutMs = TVoiceConverter::DefaultTimeOutMs;

// Reads whatever the process has written so far and logs each non-blank line at debug level.
void LogOutput(QProcess &_Process)
{
    const QByteArray output = _Process.readAll();
    if (output.isEmpty())
        return;
    for (const QByteArray &line : output.split('\n')) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        if (!text.isEmpty())
            Log(ltDebug, c_Sender, QStringLiteral("ffmpeg: ") + text);
    }
}

} // namespace

void TVoiceConverter::SetProgram(const QString &_Program)
{
    std::lock_guard lock(g_Lock);
    g_Program = _Program;
}

QString TVoiceConverter::Program()
{
    std::lock_guard lock(g_Lock);
    return g_Program;
}

void TVoiceConverter::SetTimeOutMs(int _TimeOutMs)
{
    std::lock_guard lock(g_Lock);
    // Zero or a negative value falls back to the default of 30000 ms.
    g_TimeOutMs = _TimeOutMs > 0 ? _TimeOutMs : DefaultTimeOutMs;
}

int TVoiceConverter::TimeOutMs()
{
    std::lock_guard lock(g_Lock);
    return g_TimeOutMs;
}

QString TVoiceConverter::FindProgram()
{
    const QString configured = Program();
    // A configured path wins outright: when it is not executable the result is empty, with no
    // fallback to the program folder or the PATH.
    if (!configured.isEmpty())
        return QFileInfo(configured).isExecutable() ? configured : QString();
    // applicationDirPath needs an application object, so without one the search goes straight to
    // the PATH.
    if (QCoreApplication::instance() != nullptr) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg");
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QStringList TVoiceConverter::Arguments(const QString &_Source, const QString &_Output)
{
    // "file:" keeps a name that starts with "-" or holds a protocol from being read as
    // anything but a file; "-n" never overwrites; "-nostdin" never waits for an answer.
    return { QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
        QStringLiteral("-t"), QStringLiteral("10"), QStringLiteral("-i"), QStringLiteral("file:") + _Source,
        QStringLiteral("-vn"), QStringLiteral("-b:a"), QStringLiteral("32000"), QStringLiteral("-ar"),
        QStringLiteral("8000"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-acodec"),
        QStringLiteral("adpcm_g726"), QStringLiteral("-t"), QStringLiteral("10"), QStringLiteral("-fflags"),
        QStringLiteral("+bitexact"), QStringLiteral("-n"), QStringLiteral("file:") + _Output };
}

bool TVoiceConverter::Convert(
    const QString &_Source, const std::function<bool()> &_Cancelled, QByteArray &_Wav, QString &_Error)
{
    _Wav.clear();
    const QString program = FindProgram();
    if (program.isEmpty()) {
        // The message names the configured path, or PATH when none is set.
        _Error = QStringLiteral("ffmpeg not found (")
            + (Program().isEmpty() ? QStringLiteral("PATH") : Program()) + QLatin1Char(')');
        return false;
    }
    if (!QFileInfo(_Source).isFile()) {
        _Error = QStringLiteral("File not found:") + _Source;
        return false;
    }
    // The temporary folder and the output in it are removed when this object goes out of scope, on
    // every return path.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/konfex-voice-XXXXXX"));
    if (!folder.isValid()) {
        _Error = QStringLiteral("No temporary folder: ") + folder.errorString();
        return false;
    }
    const QString output = folder.filePath(QStringLiteral("voice.wav"));

    QProcess process;
    process.setProgram(program);
    // The absolute path is needed because the working directory is the temporary folder, where a
    // relative source name would otherwise resolve.
    process.setArguments(Arguments(QFileInfo(_Source).absoluteFilePath(), output));
    process.setWorkingDirectory(folder.path());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    Log(ltInfo, c_Sender,
        QStringLiteral("ffmpeg command: ") + program + QLatin1Char(' ')
            + process.arguments().join(QLatin1Char(' ')));
    process.start();
    if (!process.waitForStarted(5000)) {
        _Error = QStringLiteral("ffmpeg did not start: ") + process.errorString();
        return false;
    }

    // The deadline starts only once the process has started, so the start wait of up to 5 s does
    // not count against it.
    const QDeadlineTimer deadline(TimeOutMs());
    bool stopped = false;
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(PollMs);
        LogOutput(process);
        const bool cancelled = _Cancelled && _Cancelled();
        // Kills only a process still running; one that ended during this poll counts as finished
        // even if a cancel came meanwhile.
        if (process.state() != QProcess::NotRunning && (cancelled || deadline.hasExpired())) {
            _Error = cancelled ? QStringLiteral("Cancelled, ffmpeg killed")
                               : QStringLiteral("ffmpeg did not finish in %1 ms, killed").arg(TimeOutMs());
            process.kill();
            // Gives the killed process up to 2 s to end before the QProcess is destroyed.
            process.waitForFinished(2000);
            stopped = true;
            break;
        }
    }
    // Logs the output left over once the loop has ended.
    LogOutput(process);
    if (stopped)
        return false;
    // A crash gives CrashExit and fails here just like a non-zero exit code.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        _Error = QStringLiteral("ffmpeg failed, exit code %1").arg(process.exitCode());
        return false;
    }
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly)) {
        _Error = QStringLiteral("File not found:") + output;
        return false;
    }
    // Checked before reading, so a file over 4 MiB is never loaded into memory.
    if (file.size() > MaxOutputBytes) {
        _Error = QStringLiteral("ffmpeg output too large: %1 bytes").arg(file.size());
        return false;
    }
    _Wav = file.readAll();
    Log(ltInfo, c_Sender, QStringLiteral("Converted: %1 bytes").arg(_Wav.size()));
    return true;
}
