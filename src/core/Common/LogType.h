#pragma once

#include <QString>
#include <QtGlobal>

// The kind of a program log entry.
enum TLogType : quint8 {
    ltInfo = 0,
    ltWarning = 1,
    ltError = 2,
    ltDebug = 3,
    ltEvent = 4,
};

// Where log entries go. The program log (TLogger) is one; tests install their own
// to see what a component logged.
class TLogTarget
{
public:
    virtual ~TLogTarget() = default;
    virtual void Log(TLogType _LogType, const QString &_Sender, const QString &_Text) = 0;
    virtual void LogSimple(const QString &_Text) = 0;
};

// The program log every component writes to. Installed by the start-up code (or a test);
// while none is installed, entries are dropped.
namespace ProgramLog {
void Install(TLogTarget *_Target);
TLogTarget *Current();
} // namespace ProgramLog

// Writes one entry to the program log, from any thread.
void Log(TLogType _LogType, const QString &_Sender, const QString &_Text);
