/*
 * Masks secrets in one line of module log text: each known AT command, found in any letter case,
 * has its arguments up to the line end split, the secret ones replaced by asterisks and the line
 * rebuilt, while other text stays as it is.
 */
#include "ModuleLogMask.h"

#include <QRegularExpression>

namespace {

// The arguments of an AT command up to the end of its line, split at commas outside quotes.
QStringList SplitArguments(const QString &_Text)
{
    QStringList arguments;
    QString current;
    bool quoted = false;
    for (const QChar c : _Text) {
        // A quote switches the quoted state and is kept in the argument, so a comma between quotes
        // stays inside one argument.
        if (c == u'"')
            quoted = !quoted;
        if (c == u',' && !quoted) {
            arguments << current;
            current.clear();
        } else {
            current += c;
        }
    }
    arguments << current;
    return arguments;
}

QString Hidden(const QString &_Argument)
{
    const bool quoted = _Argument.startsWith(u'"');
    return quoted ? QStringLiteral("\"****\"") : QStringLiteral("****");
}

} // namespace

QString MaskModuleLogLine(const QString &_Line)
{
    // Command, and the 0-based arguments it hides (-1: every argument).
    struct TRule
    {
        const char *Command;
        int First;
    };
    static const TRule rules[] = { { "AT+CPIN=", 0 }, { "AT+CGAUTH=", 2 }, { "AT+QICSGP=", 3 } };
    QString line = _Line;
    for (const TRule &rule : rules) {
        const QString command = QLatin1String(rule.Command);
        qsizetype at = line.indexOf(command, 0, Qt::CaseInsensitive);
        while (at >= 0) {
            const qsizetype start = at + command.size();
            qsizetype end = start;
            while (end < line.size() && line.at(end) != u'\r' && line.at(end) != u'\n')
                ++end;
            QStringList arguments = SplitArguments(line.mid(start, end - start));
            // AT+QICSGP: context, type, APN, user, password, authentication.
            const qsizetype last = command == QLatin1String("AT+QICSGP=")
                ? std::min<qsizetype>(arguments.size(), 5)
                : arguments.size();
            // E.g. AT+CGAUTH=1,1,"u","p" (First 2) becomes AT+CGAUTH=1,1,"****","****"; for
            // AT+QICSGP=1,1,"apn","u","p",1 the cap of 5 masks only indices 3 and 4.
            for (qsizetype i = rule.First; i < last; ++i)
                arguments[i] = Hidden(arguments.at(i).trimmed());
            const QString masked = arguments.join(u',');
            line.replace(start, end - start, masked);
            // The search resumes after the masked text, so the asterisks are not scanned again and
            // each further command on the line is masked too.
            at = line.indexOf(command, start + masked.size(), Qt::CaseInsensitive);
        }
    }
    return line;
}
