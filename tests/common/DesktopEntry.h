#pragma once

// What a launcher reads from a desktop entry file: the string escapes of its values, the Exec
// line's quoting, and the keys. For tests that check what a written shortcut would run.
#include "TestHelpers.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace KonfexTest {

// The string escapes of the desktop-entry format, undone.
inline QString UnescapeValue(const QString &_Value)
{
    QString result;
    for (qsizetype i = 0; i < _Value.size(); ++i) {
        if (_Value[i] != QLatin1Char('\\') || i + 1 == _Value.size()) {
            result += _Value[i];
            continue;
        }
        const QChar next = _Value[++i];
        if (next == QLatin1Char('s'))
            result += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            result += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            result += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            result += QLatin1Char('\r');
        else
            result += next;
    }
    return result;
}

// What a launcher makes of an Exec value: string escapes, then "%%", then the quoting rules.
inline QStringList ParseExec(const QString &_Value)
{
    const QString line = UnescapeValue(_Value).replace(QStringLiteral("%%"), QStringLiteral("%"));
    QStringList argv;
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i] == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        QString argument;
        if (line[i] == QLatin1Char('"')) {
            ++i;
            while (i < line.size() && line[i] != QLatin1Char('"')) {
                if (line[i] == QLatin1Char('\\') && i + 1 < line.size())
                    ++i;
                argument += line[i++];
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != QLatin1Char(' '))
                argument += line[i++];
        }
        argv << argument;
    }
    return argv;
}

// The entry's keys and raw values; a line that is neither the group nor "Key=Value" fails.
inline QMap<QString, QString> ReadEntry(const QString &_FileName)
{
    QMap<QString, QString> entry;
    const QStringList lines
        = QString::fromUtf8(ReadFile(_FileName)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_FALSE(lines.isEmpty());
    if (lines.isEmpty())
        return entry;
    EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
    for (const QString &line : lines.mid(1)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        EXPECT_GT(eq, 0) << "stray line: " << line.toStdString();
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        EXPECT_FALSE(entry.contains(key)) << "key twice: " << key.toStdString();
        entry.insert(key, line.mid(eq + 1));
    }
    return entry;
}

} // namespace KonfexTest
