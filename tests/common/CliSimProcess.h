#pragma once

// konfex-cli against konfex-sim, each in a process of its own, both from the test
// executable's directory: the simulator serves a socket in a temporary directory and the
// command line connects to it with the password "1234" from a file.
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace KonfexTest {

struct TCliResult
{
    int Code = -1;
    QString Out;
    QString Err;
};

inline void Save(const QString &_FileName, const QByteArray &_Data)
{
    QFile file(_FileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(_Data);
}

class TCliSimProcess : public ::testing::Test
{
protected:
    // _SimArguments: konfex-sim options besides the socket.
    explicit TCliSimProcess(const QStringList &_SimArguments = {})
        : m_SimArguments(_SimArguments)
    { }

    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_Socket = m_Dir.filePath(QStringLiteral("module.sock"));
        m_Sim.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/konfex-sim"));
        m_Sim.setArguments(QStringList { QStringLiteral("--socket"), m_Socket } + m_SimArguments);
        m_Sim.start();
        ASSERT_TRUE(m_Sim.waitForStarted(5000));
        ASSERT_TRUE(WaitUntil([&] { return ReadSim().contains("listening"); }));
        m_PasswordFile = m_Dir.filePath(QStringLiteral("password"));
        Save(m_PasswordFile, "1234\n");
    }

    void TearDown() override
    {
        m_Sim.write("quit\n");
        m_Sim.waitForBytesWritten(2000);
        if (!m_Sim.waitForFinished(5000))
            m_Sim.kill();
    }

    // What the simulator answered so far (its standard output); its log (standard error)
    // gathers in m_SimLog.
    QByteArray ReadSim()
    {
        m_Sim.waitForReadyRead(20);
        m_SimOutput += m_Sim.readAllStandardOutput();
        m_SimLog += m_Sim.readAllStandardError();
        return m_SimOutput;
    }

    // konfex-cli on the simulator's socket; _During runs while it works.
    TCliResult Cli(const QStringList &_Arguments, const QString &_PasswordFile = QString(),
        const std::function<void(QProcess &)> &_During = {})
    {
        QProcess cli;
        cli.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/konfex-cli"));
        cli.setArguments(
            QStringList { QStringLiteral("--socket"), m_Socket, QStringLiteral("--password-file"),
                _PasswordFile.isEmpty() ? m_PasswordFile : _PasswordFile }
            + _Arguments);
        cli.start();
        EXPECT_TRUE(cli.waitForStarted(5000));
        if (_During)
            _During(cli);
        EXPECT_TRUE(cli.waitForFinished(60000));
        return { cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError()) };
    }

    // A command line to the simulator and its answer (for history: the lines before "history
    // end").
    QStringList Sim(const QString &_Line)
    {
        m_SimOutput.clear();
        m_Sim.readAllStandardOutput();
        m_Sim.write(_Line.toUtf8() + "\n");
        m_Sim.waitForBytesWritten(2000);
        const QByteArray end
            = _Line.startsWith(QStringLiteral("history")) && !_Line.contains(QStringLiteral("clear")) ? "history end\n" : "\n";
        EXPECT_TRUE(WaitUntil([&] {
            m_Sim.waitForReadyRead(20);
            m_SimOutput += m_Sim.readAllStandardOutput();
            return m_SimOutput.endsWith(end);
        })) << _Line.toStdString();
        QStringList lines = QString::fromUtf8(m_SimOutput).split(u'\n', Qt::SkipEmptyParts);
        if (end != "\n")
            lines.removeLast();
        return lines;
    }

    const QStringList m_SimArguments;
    QTemporaryDir m_Dir;
    QString m_Socket;
    QString m_PasswordFile;
    QProcess m_Sim;
    QByteArray m_SimOutput;
    QByteArray m_SimLog;
};

} // namespace KonfexTest
