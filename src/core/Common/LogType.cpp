/*
 * Holds the single process-wide log target in an atomic pointer, so any thread can install, read
 * or log through it without a lock.
 */
#include "LogType.h"

#include <atomic>

namespace {
std::atomic<TLogTarget *> s_ProgramLog{nullptr};
}

namespace ProgramLog {

void Install(TLogTarget *_Target)
{
    s_ProgramLog.store(_Target);
}

TLogTarget *Current()
{
    return s_ProgramLog.load();
}

} // namespace ProgramLog

void Log(TLogType _LogType, const QString &_Sender, const QString &_Text)
{
    if (TLogTarget *target = s_ProgramLog.load())
        target->Log(_LogType, _Sender, _Text);
}
