// konfex-cli status and events against konfex-sim, as separate processes: the status in both
// forms, the newest events, and following until Ctrl+C, after which the module's reports are
// off again.
#include "CliSimProcess.h"
#include "SimDefaultTables.h"
#include "WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

using namespace KonfexTest;

namespace {

// Each test runs the CLI against the simulator that TCliSimProcess sets up. The helpers below send
// queries to the simulator's own input and read the default tables it serves.
class CliStatus : public TCliSimProcess
{
protected:
    // The module's command lines so far.
    QStringList History()
    {
        // The buffer is emptied first, so the split below sees only the reply to this "history"
        // query and no output left from earlier ones.
        m_SimOutput.clear();
        m_Sim.write("history\n");
        m_Sim.waitForBytesWritten(2000);
        // Waits up to 10 s for the "history end" marker. On a timeout the test fails, but the
        // lines gathered so far are still returned.
        EXPECT_TRUE(WaitUntil([&] { return ReadSim().contains("history end"); }, 10000));
        QStringList lines = QString::fromUtf8(m_SimOutput).split(u'\n', Qt::SkipEmptyParts);
        // Drops the marker line so that only the module's command lines remain.
        lines.removeAll(QStringLiteral("history end"));
        return lines;
    }

    static QStringList NewestUids(int _Count)
    {
        QStringList uids;
        const QList<TSimRecord> events = TSimDefaultTables::Events();
        // Starts _Count entries before the end. With 10 events and _Count 3, the indices are 7, 8
        // and 9, oldest of the three first, which is the order the tests expect from the CLI.
        for (qsizetype i = events.size() - _Count; i < events.size(); ++i)
            uids << events.at(i).Field(QStringLiteral("uid"));
        return uids;
    }

    static QStringList Column(const QString &_Output, int _Column)
    {
        QStringList values;
        // section() counts from zero, so column 1 is the second tab-separated field. A line with
        // too few tabs yields an empty string.
        for (const QString &line : _Output.split(u'\n', Qt::SkipEmptyParts))
            values << line.section(u'\t', _Column, _Column);
        return values;
    }
};

} // namespace

TEST_F(CliStatus, StatusAsJsonAndAsText)
{
    const TCliResult json
        = Cli({ QStringLiteral("status"), QStringLiteral("--format"), QStringLiteral("json") });
    ASSERT_EQ(json.Code, 0) << json.Err.toStdString();
    const QJsonArray items = QJsonDocument::fromJson(json.Out.toUtf8()).array();
    ASSERT_FALSE(items.isEmpty());
    QHash<QString, QJsonObject> byKey;
    // Items are keyed by their "key" field. Should two items share a key, the later one wins.
    for (const QJsonValue &item : items)
        byKey.insert(item.toObject().value(QStringLiteral("key")).toString(), item.toObject());
    EXPECT_EQ(byKey.value(QStringLiteral("PWR")).value(QStringLiteral("value")).toString(),
        QStringLiteral("12340"));
    EXPECT_EQ(byKey.value(QStringLiteral("PWR")).value(QStringLiteral("text")).toString(),
        QStringLiteral("12.34 V"));
    EXPECT_EQ(byKey.value(QStringLiteral("IUTM")).value(QStringLiteral("value")).toString(),
        QStringLiteral("7200"));
    EXPECT_EQ(byKey.value(QStringLiteral("S1S")).value(QStringLiteral("group")).toInt(), 5);

    const TCliResult text = Cli({ QStringLiteral("status") });
    ASSERT_EQ(text.Code, 0) << text.Err.toStdString();
    EXPECT_TRUE(text.Out.contains(QStringLiteral("(PWR): 12.34 V"))) << text.Out.toStdString();
    EXPECT_TRUE(text.Out.startsWith(u'['));
}

TEST_F(CliStatus, NewestEventsAndTheReportsOffAfterwards)
{
    const TCliResult result
        = Cli({ QStringLiteral("events"), QStringLiteral("--last"), QStringLiteral("3") });
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    // The second column of the three printed lines must hold the uids of the three newest events,
    // in table order.
    EXPECT_EQ(Column(result.Out, 1), NewestUids(3));
    const QStringList slog = History().filter(QStringLiteral("SLOG:ENABLED="));
    ASSERT_FALSE(slog.isEmpty());
    EXPECT_TRUE(slog.filter(QStringLiteral("DBEV")).size() >= 1);
    // At least one SLOG command switched DBEV on during the run, and the last one sent leaves it
    // out, so the reports are off again when the CLI ends.
    EXPECT_FALSE(slog.constLast().contains(QStringLiteral("DBEV"))) << slog.constLast().toStdString();

    for (const char *bad : { "x", "-1" }) {
        const TCliResult usage
            = Cli({ QStringLiteral("events"), QStringLiteral("--last"), QLatin1String(bad) });
        // Exit code 2 is expected both for a count that is not a number and for a negative one.
        EXPECT_EQ(usage.Code, 2);
    }
}

TEST_F(CliStatus, FollowingPrintsNewEventsUntilInterrupted)
{
    const TCliResult result = Cli({ QStringLiteral("events"), QStringLiteral("--follow"),
                                      QStringLiteral("--last"), QStringLiteral("1") },
        QString(), [this](QProcess &_Cli) {
            QByteArray out;
            // Waits at most 20 ms for output, appends whatever arrived and returns the number of
            // complete lines so far, so WaitUntil can poll it over and over.
            const auto lines = [&] {
                _Cli.waitForReadyRead(20);
                out += _Cli.readAllStandardOutput();
                return out.count('\n');
            };
            // The first line is the one newest event asked for by --last 1.
            ASSERT_TRUE(WaitUntil([&] { return lines() >= 1; }, 30000));
            m_Sim.write("event Teszt esemény\n");
            m_Sim.waitForBytesWritten(2000);
            ASSERT_TRUE(WaitUntil([&] { return lines() >= 2; }, 10000));
            EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("Teszt esemény")));
            ::kill(pid_t(_Cli.processId()), SIGINT);
        });
    // Ctrl+C is expected to end following with exit code 0, and the last SLOG command sent
    // afterwards must again leave DBEV out.
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    const QStringList slog = History().filter(QStringLiteral("SLOG:ENABLED="));
    ASSERT_FALSE(slog.isEmpty());
    EXPECT_FALSE(slog.constLast().contains(QStringLiteral("DBEV")));
}
