#pragma once

#include "Clock.h"
#include "LogType.h"

#include <QDate>
#include <QFile>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What the start banner tells about the installation. The application manager fills it in
// once the folders are known; until then the executable, the version and the machine's
// address are filled in from the system and the folders stay empty.
struct TLogBannerInfo
{
    QString ApplicationPath;
    QString ApplicationVersion;
    QString CommonFolder;
    QString LocalFolder;
    QString MacAddress;

    static TLogBannerInfo Current();
    static void SetCurrent(const TLogBannerInfo &_Info);
};

// The program's file logger. Callers format an entry and append it to a buffer under a lock;
// the logger's own thread writes the buffer to a daily file about once a second, so logging
// never waits for the disk and is safe from any thread. Debug entries are hidden (encrypted
// under the log-hiding key) unless expert mode is on.
class TLogger : public TLogTarget
{
public:
    static constexpr qsizetype MaxBufferedLines = 0x80000;

    // _Path: folder of the log files; _FileName: a fixed file name, or empty for one file a
    // day named by the date and _FileNamePrefix; _ConfigurationFileName: the local settings
    // file whose "Debug" section holds the two switches (may be empty or missing).
    TLogger(const QString &_Path, const QString &_FileName, const QString &_FileNamePrefix,
        const QString &_ConfigurationFileName, TClock &_Clock = TClock::System());
    ~TLogger() override;

    TLogger(const TLogger &) = delete;
    TLogger &operator=(const TLogger &) = delete;

    void Log(TLogType _LogType, const QString &_Sender, const QString &_Text) override;
    void LogSimple(const QString &_Text) override;
    void SetParameters(bool _ExpertMode, bool _LogDebug);

    bool LogDebug() const { return m_LogDebug; }
    bool ExpertMode() const { return m_ExpertMode; }

    // Writes what is buffered now, on the caller's thread (the worker does this on its own).
    void Flush();
    // One round of the worker: flush when due, close yesterday's file. Tests drive it
    // together with their own clock.
    void Tick();

    // The name of the file entries of _Day go to.
    QString FileNameFor(const QDate &_Day) const;

    // The formatted line of an entry without its time stamp, as it appears after "hh:nn:ss:zzz";
    // empty when the entry is dropped. Public for the tests of the format.
    QString FormatEntry(TLogType _LogType, const QString &_Sender, const QString &_Text) const;

private:
    struct TLine
    {
        QDate Day;
        QString Text;
    };

    void Append(const QDateTime &_Now, QString _Line);
    void Execute();
    void WriteStartBanner();
    // Under m_FileLock.
    bool OpenFile(const QDate &_Day);
    void CloseFile();
    void FlushLocked();

    static QString TimeStamp(const QDateTime &_Now);

    QString m_Path;
    QString m_FileName;
    QString m_FileNamePrefix;
    TClock &m_Clock;

    std::atomic<bool> m_LogDebug{true};
    std::atomic<bool> m_ExpertMode{false};

    std::mutex m_CriticalSection; // guards m_Buffer
    std::vector<TLine> m_Buffer;

    std::mutex m_FileLock; // guards the file and the flush time
    QFile m_FileStream;
    QDate m_TimeOfOpen;
    QDateTime m_TimeToFlush;

    std::mutex m_WakeLock;
    std::condition_variable m_Wake;
    bool m_DoTerminate = false;
    std::atomic<bool> m_Terminated{false};
    std::thread m_Thread;
};
