/*
 * Writes program log entries to files. Log and LogSimple stamp and format an entry, and Append
 * pushes it, tagged with its day, into a buffer under m_CriticalSection. The worker thread started
 * in the constructor calls Tick about once a second, and Tick flushes that buffer under m_FileLock
 * into the file for each entry's day. Loggers hold m_CriticalSection only briefly, and it is taken
 * inside m_FileLock, never the other way round. The start banner reads installation details from a
 * process-wide record guarded by its own mutex.
 */
#include "Logger.h"

#include "AES.h"
#include "CipherKeys.h"
#include "IniFile.h"
#include "SystemInfo.h"
#include "Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

// SetCurrent sets this once; until then Current builds the record from the system on each call.
std::mutex s_BannerLock;
TLogBannerInfo s_Banner;
bool s_BannerSet = false;

// These are indexed by TLogType value. Each column is six characters wide, so "Warning" is cut to
// "Warnin".
const QString kTypeColumns[] = {
    QStringLiteral("Info  "),
    QStringLiteral("Warnin"),
    QStringLiteral("Error "),
    QStringLiteral("Debug "),
    QStringLiteral("Event "),
};
constexpr qsizetype kSenderWidth = 45;

// Pads with blanks or cuts to exactly _Width characters: with width 5, "ab" becomes "ab   " and
// "abcdefg" becomes "abcde".
QString FixedWidth(const QString &_Text, qsizetype _Width)
{
    return _Text.size() >= _Width ? _Text.left(_Width) : _Text.leftJustified(_Width, QLatin1Char(' '));
}

// An LF followed by CR would break the line in the file; it is shown as the four characters \r\n.
QString ReplaceLineFeedReturn(QString _Text)
{
    // Only the LF CR order is replaced; a lone LF or a CR LF pair stays as it is.
    return _Text.replace(QStringLiteral("\n\r"), QStringLiteral("\\r\\n"));
}

} // namespace

TLogBannerInfo TLogBannerInfo::Current()
{
    {
        // The lock covers only the check and the copy, so the system queries below run unlocked.
        std::lock_guard lock(s_BannerLock);
        if (s_BannerSet)
            return s_Banner;
    }
    TLogBannerInfo info;
    if (QCoreApplication::instance())
        info.ApplicationPath = QCoreApplication::applicationFilePath();
    info.ApplicationVersion = QString::fromLatin1(Konfex::Version::Full);
    info.MacAddress = QString::fromLatin1(SystemInfo::MacAddress());
    return info;
}

void TLogBannerInfo::SetCurrent(const TLogBannerInfo &_Info)
{
    std::lock_guard lock(s_BannerLock);
    s_Banner = _Info;
    s_BannerSet = true;
}

TLogger::TLogger(const QString &_Path, const QString &_FileName, const QString &_FileNamePrefix,
    const QString &_ConfigurationFileName, TClock &_Clock)
    : m_Path(_Path)
    , m_FileName(_FileName)
    , m_FileNamePrefix(_FileNamePrefix)
    , m_Clock(_Clock)
{
    // Adds a trailing slash so FileNameFor can append a name directly; an empty path stays empty.
    if (!m_Path.isEmpty() && !m_Path.endsWith(QLatin1Char('/')))
        m_Path += QLatin1Char('/');
    if (!_ConfigurationFileName.isEmpty() && QFileInfo::exists(_ConfigurationFileName)) {
        const TIniFile ini(_ConfigurationFileName);
        // A missing setting leaves debug logging on and expert mode off; any value other than 1
        // turns the switch off.
        m_LogDebug = ini.ReadInteger(QStringLiteral("Debug"), QStringLiteral("Logging"), 1) == 1;
        m_ExpertMode = ini.ReadInteger(QStringLiteral("Debug"), QStringLiteral("Expert.Mode"), 0) == 1;
    }
    // The first flush comes no sooner than ten seconds after construction; Tick sets each later
    // one a second after the previous.
    m_TimeToFlush = m_Clock.Now().addSecs(10);
    // The banner lines below go through Append like any entry, so the worker may already be
    // writing them.
    m_Thread = std::thread([this] { Execute(); });
    WriteStartBanner();
}

TLogger::~TLogger()
{
    {
        std::lock_guard lock(m_FileLock);
        CloseFile();
    }
    // The worker is stopped and joined before the last flush, so the file is never written
    // from two threads; entries made meanwhile are kept in the buffer and written below.
    {
        std::lock_guard lock(m_WakeLock);
        m_DoTerminate = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
    // Unregisters itself, so Log calls made through the program log from now on are dropped
    // instead of reaching this object.
    if (ProgramLog::Current() == this)
        ProgramLog::Install(nullptr);
    std::lock_guard lock(m_FileLock);
    // A destructor must not throw, so failures are swallowed; lines still buffered afterwards go
    // with the object.
    try {
        FlushLocked();
    } catch (...) {
    }
    CloseFile();
}

void TLogger::SetParameters(bool _ExpertMode, bool _LogDebug)
{
    m_ExpertMode = _ExpertMode;
    m_LogDebug = _LogDebug;
}

QString TLogger::TimeStamp(const QDateTime &_Now)
{
    return _Now.time().toString(QStringLiteral("HH:mm:ss:zzz"));
}

QString TLogger::FormatEntry(TLogType _LogType, const QString &_Sender, const QString &_Text) const
{
    // A dropped debug entry gives an empty string, which Log takes as nothing to write.
    if (_LogType == ltDebug && !m_LogDebug)
        return {};
    QString text = _Text;
    // Outside expert mode, a debug text is replaced by its AES-ECB form under the log-hiding key,
    // marked by "@@ "; the sender stays readable.
    if (_LogType == ltDebug && !m_ExpertMode)
        text = QStringLiteral("@@ ") + TEncryptionAES::EncryptStringECBAES(_Text, TCipherKeys::LogHidingKey());
    // A type value beyond ltEvent falls back to the Info column instead of reading past the array.
    const QString &type = _LogType <= ltEvent ? kTypeColumns[_LogType] : kTypeColumns[ltInfo];
    return type + QStringLiteral(" | ") + FixedWidth(_Sender, kSenderWidth) + QStringLiteral(" | ")
        + ReplaceLineFeedReturn(text);
}

void TLogger::Log(TLogType _LogType, const QString &_Sender, const QString &_Text)
{
    if (_LogType == ltDebug && !m_LogDebug)
        return;
    // The clock is read before formatting, so the stamp and the file's day are those of the call.
    const QDateTime now = m_Clock.Now();
    QString entry;
    // If formatting throws (for instance in the encryption), the failure is logged as ltError
    // under the same sender. The retry skips encryption, because only ltDebug is encrypted.
    try {
        entry = FormatEntry(_LogType, _Sender, _Text);
    } catch (const std::exception &e) {
        entry = FormatEntry(ltError, _Sender, QStringLiteral("Log entry could not be formatted: ")
                + QString::fromUtf8(e.what()));
    }
    if (entry.isEmpty())
        return;
    Append(now, TimeStamp(now) + QStringLiteral(" | ") + entry);
}

void TLogger::LogSimple(const QString &_Text)
{
    const QDateTime now = m_Clock.Now();
    Append(now, TimeStamp(now) + QStringLiteral(" | ") + ReplaceLineFeedReturn(_Text));
}

void TLogger::Append(const QDateTime &_Now, QString _Line)
{
    std::lock_guard lock(m_CriticalSection);
    // Once MaxBufferedLines (524288) lines are waiting, all of them are dropped. A marker line
    // with the local date and time takes their place before the new line is added.
    if (static_cast<qsizetype>(m_Buffer.size()) >= MaxBufferedLines) {
        // The disk has not taken anything for a long time: keep memory bounded.
        m_Buffer.clear();
        const QLocale locale;
        m_Buffer.push_back({_Now.date(),
            locale.toString(_Now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                + locale.toString(_Now.time(), QLocale::LongFormat) + QStringLiteral("TLog.Buffer.Clear...")});
    }
    m_Buffer.push_back({_Now.date(), std::move(_Line)});
}

QString TLogger::FileNameFor(const QDate &_Day) const
{
    // A fixed name ignores the day, so every entry shares one file. Otherwise the name is the day
    // as yyyyMMdd, then "_" and the prefix when one is set, then ".log".
    if (!m_FileName.isEmpty())
        return m_Path + m_FileName;
    QString name = _Day.toString(QStringLiteral("yyyyMMdd"));
    if (!m_FileNamePrefix.isEmpty())
        name += QLatin1Char('_') + m_FileNamePrefix;
    return m_Path + name + QStringLiteral(".log");
}

bool TLogger::OpenFile(const QDate &_Day)
{
    // The open file is kept when it is the fixed file or already belongs to _Day. A file from
    // another day is closed directly, not through CloseFile, because CloseFile would re-enter
    // FlushLocked from inside the flush that called here.
    if (m_FileStream.isOpen()) {
        if (!m_FileName.isEmpty() || m_TimeOfOpen == _Day)
            return true;
        m_FileStream.close();
    }
    const QString name = FileNameFor(_Day);
    QDir().mkpath(QFileInfo(name).absolutePath()); // a failure shows in the open below
    m_FileStream.setFileName(name);
    // Append mode keeps what earlier runs wrote to the same file.
    if (!m_FileStream.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    m_TimeOfOpen = _Day;
    return true;
}

void TLogger::CloseFile()
{
    if (!m_FileStream.isOpen())
        return;
    // Buffered lines are written first; FlushLocked may reopen a file for their day just before it
    // is closed.
    FlushLocked();
    m_FileStream.close();
}

void TLogger::Flush()
{
    std::lock_guard lock(m_FileLock);
    FlushLocked();
}

void TLogger::FlushLocked()
{
    // The buffer is swapped out, so loggers can keep appending while these lines go to disk.
    std::vector<TLine> lines;
    {
        std::lock_guard lock(m_CriticalSection);
        if (m_Buffer.empty())
            return;
        lines.swap(m_Buffer);
    }
    // Each entry goes to the file of the day it was made, also when the flush comes after midnight.
    size_t i = 0;
    // Consecutive lines of one day form one chunk, and with a fixed file name every line joins the
    // same chunk. Lines of days D, D, D+1 give two chunks, with the second day's file opened in
    // between.
    while (i < lines.size()) {
        const size_t first = i;
        const QDate day = lines[i].Day;
        QByteArray chunk;
        for (; i < lines.size() && (!m_FileName.isEmpty() || lines[i].Day == day); ++i) {
            chunk += lines[i].Text.toUtf8();
            chunk += "\r\n";
        }
        if (!OpenFile(day)) {
            // The lines wait in the buffer (its cap bounds them) for the next flush.
            std::lock_guard lock(m_CriticalSection);
            // Only the lines from the failed chunk on are put back, ahead of any appended
            // meanwhile, so order is kept and written chunks are not repeated.
            m_Buffer.insert(m_Buffer.begin(), std::make_move_iterator(lines.begin() + static_cast<ptrdiff_t>(first)),
                std::make_move_iterator(lines.end()));
            if (static_cast<qsizetype>(m_Buffer.size()) > MaxBufferedLines)
                m_Buffer.erase(m_Buffer.begin(), m_Buffer.end() - MaxBufferedLines);
            return;
        }
        // The byte-order mark opens a new file only: a file written to again (the next
        // flush, the next start of the program) goes on as plain UTF-8.
        if (m_FileStream.size() == 0)
            chunk.prepend("\xEF\xBB\xBF");
        m_FileStream.write(chunk);
        m_FileStream.flush();
    }
}

void TLogger::Tick()
{
    const QDateTime now = m_Clock.Now();
    std::lock_guard lock(m_FileLock);
    // When a flush is due, the next one is set a second after now; because the worker also wakes
    // about every second, flushes come roughly every one to two seconds.
    if (now > m_TimeToFlush) {
        m_TimeToFlush = now.addSecs(1);
        FlushLocked();
    }
    // With daily files, a file left open from an earlier day is flushed and closed after midnight
    // even if nothing new was logged.
    if (m_FileStream.isOpen() && m_FileName.isEmpty() && now.date() > m_TimeOfOpen)
        CloseFile();
}

void TLogger::Execute()
{
    // The wake lock is released during Tick, so the destructor can set m_DoTerminate without
    // waiting for disk work.
    std::unique_lock lock(m_WakeLock);
    while (!m_DoTerminate) {
        lock.unlock();
        try {
            Tick();
        } catch (...) {
            // A round that fails (a full disk, a vanished folder) is retried a second later.
        }
        lock.lock();
        // Waits a second, or until the destructor sets m_DoTerminate and notifies; the predicate
        // also catches a notification sent before the wait began.
        m_Wake.wait_for(lock, std::chrono::milliseconds(1000), [this] { return m_DoTerminate; });
    }
    m_Terminated = true;
}

void TLogger::WriteStartBanner()
{
    const TLogBannerInfo info = TLogBannerInfo::Current();
    const QString start = QStringLiteral("Start  | ");
    const QString rule = start + QString(48, QChar(0x2550));
    LogSimple(start);
    LogSimple(rule);
    LogSimple(start + QStringLiteral("  █  █ ████ █   █ ████ ████ █   █"));
    LogSimple(start + QStringLiteral("  █▄▀  █  █ █▀▄ █ █▄▄  █▄▄   ▀▄▀"));
    LogSimple(start + QStringLiteral("  █▀▄  █  █ █  ▀█ █    █     ▄▀▄"));
    LogSimple(start + QStringLiteral("  █  █ ████ █   █ █    ████ █   █"));
    LogSimple(rule);
    LogSimple(start);
    LogSimple(start + QStringLiteral("OS version: ") + SystemInfo::OsVersion());
    // Region and UI language lookups may throw; each failure becomes a banner line of its own
    // instead of escaping the constructor.
    try {
        LogSimple(start + QStringLiteral("OS region: ") + SystemInfo::RegionName());
    } catch (const std::exception &e) {
        LogSimple(start + QStringLiteral("OS region definition failed: ") + QString::fromUtf8(e.what()));
    }
    try {
        LogSimple(start + QStringLiteral("UI language: ") + SystemInfo::UiLanguageName());
    } catch (const std::exception &e) {
        LogSimple(start + QStringLiteral("UI language definition failed: ") + QString::fromUtf8(e.what()));
    }
    LogSimple(start + QStringLiteral("Application path: ") + info.ApplicationPath);
    LogSimple(start + QStringLiteral("Application version: ") + info.ApplicationVersion);
    LogSimple(start + QStringLiteral("Application common: ") + info.CommonFolder);
    LogSimple(start + QStringLiteral("Application local: ") + info.LocalFolder);
    LogSimple(start + QStringLiteral("System MAC address: ") + info.MacAddress);
    LogSimple(start);
}
