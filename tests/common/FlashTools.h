#pragma once

// What the firmware and voice tests make with outside programs: random firmware files written
// by a Python script (tests/data/make_firmware.py, whose CRC is Python's binascii.crc_hqx),
// sound files and reference encodings made with ffmpeg's own sources and encoders.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace KonfexTest {

// Runs _Program with _Arguments (no shell), standard input from the null device; its standard
// output, or nullopt-like empty with _Ok false when it failed.
inline QByteArray RunTool(const QString &_Program, const QStringList &_Arguments, bool *_Ok = nullptr)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(_Program, _Arguments);
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << _Program.toStdString() << " " << _Arguments.join(u' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
    if (_Ok != nullptr)
        *_Ok = ok;
    return process.readAllStandardOutput();
}

inline QByteArray ReadAll(const QString &_FileName)
{
    QFile file(_FileName);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << _FileName.toStdString();
    return file.readAll();
}

// A firmware file _FileName of _Size random bytes (seed _Seed) for _HardwareType, as Python
// writes it, with the image beside it (_FileName + ".bin") and the size and CRC-16 Python
// computed.
struct TPythonFirmware
{
    QString FileName;
    QByteArray Image;
    qint64 Size = 0;
    quint32 Crc = 0;
};

inline TPythonFirmware MakeFirmware(const QString &_FileName, int _Size, int _Seed,
    const QString &_HardwareType = QStringLiteral("Kestrel4_S_RUVU"))
{
    TPythonFirmware firmware;
    firmware.FileName = _FileName;
    const QByteArray printed = RunTool(QStringLiteral("python3"),
        { QStringLiteral(KONFEX_TEST_DATA_DIR "/make_firmware.py"), _FileName, QString::number(_Size),
            QString::number(_Seed), _HardwareType });
    const QList<QByteArray> figures = printed.trimmed().split(' ');
    if (figures.size() == 2) {
        firmware.Size = figures.at(0).toLongLong();
        firmware.Crc = figures.at(1).toUInt();
    }
    firmware.Image = ReadAll(_FileName + QStringLiteral(".bin"));
    return firmware;
}

// A sine tone of _Seconds seconds from ffmpeg's lavfi source, as a WAV file.
inline bool MakeTone(const QString &_FileName, int _Seconds)
{
    bool ok = false;
    RunTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
            QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:duration=%1").arg(_Seconds), QStringLiteral("-y"),
            QStringLiteral("file:") + _FileName },
        &ok);
    return ok;
}

// The module's voice encoding of _Source made by ffmpeg's own little-endian G.726 encoder
// (raw, no container): 8000 Hz mono at 32 kbit/s, at most 10 seconds.
inline QByteArray ReferenceVoice(const QString &_Source, const QString &_Output)
{
    RunTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-t"), QStringLiteral("10"), QStringLiteral("-i"),
            QStringLiteral("file:") + _Source, QStringLiteral("-b:a"), QStringLiteral("32000"),
            QStringLiteral("-ar"), QStringLiteral("8000"), QStringLiteral("-ac"), QStringLiteral("1"),
            QStringLiteral("-acodec"), QStringLiteral("adpcm_g726le"), QStringLiteral("-t"),
            QStringLiteral("10"), QStringLiteral("-f"), QStringLiteral("g726le"), QStringLiteral("-y"),
            QStringLiteral("file:") + _Output });
    return ReadAll(_Output);
}

// Seconds of sound in raw little-endian G.726 (4 bits a sample) as ffmpeg decodes it.
inline double DecodedSeconds(const QString &_Raw)
{
    const QByteArray pcm = RunTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-f"), QStringLiteral("g726le"), QStringLiteral("-code_size"), QStringLiteral("4"),
            QStringLiteral("-ar"), QStringLiteral("8000"), QStringLiteral("-i"),
            QStringLiteral("file:") + _Raw, QStringLiteral("-f"), QStringLiteral("s16le"),
            QStringLiteral("-") });
    return double(pcm.size()) / 2 / 8000;
}

} // namespace KonfexTest
