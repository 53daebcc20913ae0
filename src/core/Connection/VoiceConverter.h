#pragma once

// Turns any sound file into the module's voice format with the external program ffmpeg:
// 8000 Hz mono G.726 ADPCM at 32 kbit/s, at most 10 seconds, in a WAV file. ffmpeg runs as a
// process of its own with an argument list (no shell ever sees the file name), standard input
// from the null device, in a fresh private temporary folder that is removed afterwards, under
// a time-out; a cancel kills it. Its output goes to the program log.
//
// Where ffmpeg is looked for is a setting of the whole program (SetProgram): a path given
// there, else "ffmpeg" beside the program, else the PATH. Thread-safe.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class TVoiceConverter
{
public:
    static constexpr int DefaultTimeOutMs = 30000;

    // Empty: beside the program, then the PATH.
    static void SetProgram(const QString &_Program);
    static QString Program();
    static void SetTimeOutMs(int _TimeOutMs);
    static int TimeOutMs();
    // The program that would run now; empty when none is found.
    static QString FindProgram();
    // ffmpeg's arguments for a conversion of _Source into _Output.
    static QStringList Arguments(const QString &_Source, const QString &_Output);

    // Converts _Source and hands back the output file's bytes. False with a reason in _Error
    // when ffmpeg is missing, fails, runs out of time or _Cancelled (polled) turns true.
    static bool Convert(
        const QString &_Source, const std::function<bool()> &_Cancelled, QByteArray &_Wav, QString &_Error);
};
