#pragma once

// konfex-sim from the test executable's directory, serving a loopback port it chooses: starts
// it with _Arguments and reads the port from its line "_Announce 127.0.0.1:PORT".
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace KonfexTest {

// 0 when the simulator did not start or announce a port in time.
inline quint16 StartSimulator(QProcess &_Sim, const QStringList &_Arguments, const QString &_Announce)
{
    _Sim.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/konfex-sim"));
    _Sim.setArguments(_Arguments);
    _Sim.start();
    if (!_Sim.waitForStarted(5000))
        return 0;
    const QRegularExpression pattern(
        QRegularExpression::escape(_Announce) + QStringLiteral(" 127\\.0\\.0\\.1:(\\d+)"));
    QString out;
    QRegularExpressionMatch port;
    WaitUntil([&] {
        _Sim.waitForReadyRead(10);
        out += QString::fromUtf8(_Sim.readAllStandardOutput());
        port = pattern.match(out);
        return port.hasMatch();
    });
    return port.hasMatch() ? quint16(port.captured(1).toUInt()) : 0;
}

} // namespace KonfexTest
