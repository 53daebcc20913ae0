#pragma once

// Small helpers shared by the tests.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace KonfexTest {

// The folder of the test fixtures (tests/data).
QString DataDir();

// Reads a whole file; empty when it cannot be read.
QByteArray ReadFile(const QString &_Path);

// Of the command lines a simulated module took, those that change its configuration: property
// writes other than the login and the session's keys (logging, remote state, which every
// connection sets), and table commands that are not reads.
QStringList ModuleChanges(const QStringList &_Commands);

} // namespace KonfexTest
