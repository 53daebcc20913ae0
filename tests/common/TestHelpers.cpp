/*
 * Finds the test data folder, reads whole files, and filters a simulated module's command log down
 * to the lines that change its configuration.
 */
#include "TestHelpers.h"

#include <QFile>

namespace KonfexTest {

QString DataDir()
{
    return QStringLiteral(KONFEX_TEST_DATA_DIR);
}

QByteArray ReadFile(const QString &_Path)
{
    QFile file(_Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList ModuleChanges(const QStringList &_Commands)
{
    QStringList changes;
    for (const QString &line : _Commands) {
        // Every connection sets the logins and the logging and remote-state keys, so these never
        // count as changes.
        const bool session = line.contains(QStringLiteral("PERM:AP1="))
            || line.contains(QStringLiteral("PERM:AP2=")) || line.contains(QStringLiteral("SLOG:ENABLED="))
            || line.contains(QStringLiteral("REM:STATE=")) || line.contains(QStringLiteral("REM:STOP="));
        // A line counts as a query when it has no '=' or ends in '?' or '?}'. For example "A:B?"
        // is a query, while "A:B=1" is a change.
        const bool read = !line.contains(u'=') || line.endsWith(u'?') || line.endsWith(QStringLiteral("?}"));
        if (!session && !read)
            changes << line;
    }
    return changes;
}

} // namespace KonfexTest
