#pragma once

// The sqlite3 command-line program as an independent reader and writer of the registry
// database: scripts, JSON rows, single values, and a second process that holds the file locked.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace SqliteProcess {

// Values that arrive from outside (a module's status value, a pasted comment) and must be
// stored verbatim.
inline const QString Injection = QStringLiteral("'); DROP TABLE MODULE;--");
inline const QString Apostrophe = QString::fromUtf8("O'Brien's \"quoted\" név");

// Runs the sqlite3 program on _File with _Script on its standard input; its output.
inline QString Sqlite(const QString &_File, const QString &_Script, const QStringList &_Options = {})
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"),
        QStringList { QStringLiteral("-batch") } + _Options + QStringList { _File });
    EXPECT_TRUE(process.waitForStarted()) << "the sqlite3 program is missing";
    process.write(_Script.toUtf8());
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished());
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData() << " in "
                                     << _Script.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The rows of a query as JSON objects.
inline QJsonArray SqliteRows(const QString &_File, const QString &_Query)
{
    return QJsonDocument::fromJson(Sqlite(_File, _Query, { QStringLiteral("-json") }).toUtf8()).array();
}

inline QString Scalar(const QString &_File, const QString &_Query)
{
    return Sqlite(_File, _Query).trimmed();
}

// A sqlite3 process that holds the database in an exclusive transaction until Release.
class TLockHolder
{
public:
    explicit TLockHolder(const QString &_File)
    {
        m_Process.start(QStringLiteral("sqlite3"), { QStringLiteral("-batch"), _File });
        EXPECT_TRUE(m_Process.waitForStarted());
        m_Process.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
        while (!m_Process.readAllStandardOutput().contains("held"))
            EXPECT_TRUE(m_Process.waitForReadyRead(10000));
    }
    ~TLockHolder() { Release(); }
    void Release()
    {
        if (m_Process.state() == QProcess::NotRunning)
            return;
        m_Process.write("COMMIT;\n.quit\n");
        m_Process.closeWriteChannel();
        EXPECT_TRUE(m_Process.waitForFinished());
    }

private:
    QProcess m_Process;
};

} // namespace SqliteProcess
