#pragma once

// What every fuzz target shares: a Qt core application (created once, before the first
// input) and the input seen as text the way a peer's bytes become text in the program
// (UTF-8). No program log is installed, so every log entry is dropped.
#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace KonfexFuzz {

inline void SetUp()
{
    static int argc = 1;
    static char name[] = "konfex-fuzz";
    static char *argv[] = { name, nullptr };
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app);
}

inline QByteArray Bytes(const uint8_t *_Data, size_t _Size)
{
    return QByteArray(reinterpret_cast<const char *>(_Data), qsizetype(_Size));
}

inline QString Text(const uint8_t *_Data, size_t _Size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(_Data), qsizetype(_Size));
}

} // namespace KonfexFuzz
