/*
 * Captures the program log for tests. Constructing one installs it as the current log target, and
 * destroying it reinstalls the target that was current before, so nested captures must end in
 * reverse order. A mutex guards the entries, so concurrent Log calls are serialized, and readers
 * get copies.
 */
#pragma once

#include "Common/LogType.h"

#include <QStringList>
#include <mutex>

// Installs itself as the program log for its lifetime and keeps every entry as
// "type|sender|text".
class TLogCapture final : public TLogTarget
{
public:
    TLogCapture() : m_Previous(ProgramLog::Current()) { ProgramLog::Install(this); }
    ~TLogCapture() override { ProgramLog::Install(m_Previous); }

    void Log(TLogType _LogType, const QString &_Sender, const QString &_Text) override
    {
        std::lock_guard lock(m_Lock);
        // The sender sits between the first two '|', where section(u'|', 1, 1) finds it.
        m_Entries << QString::number(_LogType) + QLatin1Char('|') + _Sender + QLatin1Char('|') + _Text;
    }
    void LogSimple(const QString &_Text) override
    {
        std::lock_guard lock(m_Lock);
        // An empty sender keeps the same three-field layout.
        m_Entries << QStringLiteral("simple||") + _Text;
    }
    QStringList Entries() const
    {
        std::lock_guard lock(m_Lock);
        // A copy, so callers iterate without holding the lock.
        return m_Entries;
    }
    // Entries whose text contains _Part.
    QStringList Matching(const QString &_Part) const
    {
        return Entries().filter(_Part);
    }
    void Clear()
    {
        std::lock_guard lock(m_Lock);
        m_Entries.clear();
    }

private:
    TLogTarget *m_Previous;
    mutable std::mutex m_Lock;
    QStringList m_Entries;
};
