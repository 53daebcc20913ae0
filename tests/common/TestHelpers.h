#pragma once

// Small helpers shared by the tests.
#include <QByteArray>
#include <QString>

namespace KonfexTest {

// The folder of the test fixtures (tests/data).
QString DataDir();

// Reads a whole file; empty when it cannot be read.
QByteArray ReadFile(const QString &_Path);

} // namespace KonfexTest
