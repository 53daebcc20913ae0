/*
 * Keeps named arguments that arrive as one text of entries "key|Base64 value;". The constructor
 * decodes them into a map, skipping bad entries with a warning, and ToString writes the map back
 * in the same form. LogSafeText masks password values before the text is logged.
 * CommandLineArgument picks that text out of the process arguments.
 */
#include "ArgumentManager.h"

#include "Base64.h"
#include "LogType.h"

namespace {

const QString c_PasswordKey = QStringLiteral("Password");
const QString c_Mask = QStringLiteral("*****");

} // namespace

TArgumentManager::TArgumentManager(const QString &_Parameter)
{
    const QString sender = QStringLiteral("Create (ArgumentManager)");
    QStringList entries = _Parameter.split(QLatin1Char(';'));
    // Each entry ends with ";", as ToString writes it, so the piece after the last one is dropped.
    entries.removeLast();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &entry = entries[i];
        const qsizetype bar = entry.indexOf(QLatin1Char('|'));
        if (bar < 0) {
            // The entry's text stays out of the log: it may be a password typed by hand.
            Log(ltWarning, sender, QStringLiteral("Entry #%1 has no \"|\", skipped").arg(i + 1));
            continue;
        }
        const QString key = entry.left(bar);
        // A second "|" ends the value, and anything after it is ignored.
        const qsizetype end = entry.indexOf(QLatin1Char('|'), bar + 1);
        const QString encoded = end < 0 ? entry.mid(bar + 1) : entry.mid(bar + 1, end - bar - 1);
        try {
            // insert replaces, so a key given twice keeps its later value.
            m_Arguments.insert(key, TBase64Encoder::DecodeUTF8(encoded));
        } catch (const std::exception &_Error) {
            Log(ltWarning, sender,
                QStringLiteral("Entry #%1 (%2) has no valid value, skipped: ").arg(i + 1).arg(key)
                    + QString::fromUtf8(_Error.what()));
        }
    }
}

void TArgumentManager::AddOrSet(const QString &_Key, const QString &_Value)
{
    m_Arguments.insert(_Key, _Value);
}

QString TArgumentManager::Get(const QString &_Key) const
{
    return m_Arguments.value(_Key);
}

QString TArgumentManager::ToString() const
{
    QString result;
    for (auto it = m_Arguments.cbegin(); it != m_Arguments.cend(); ++it)
        result += it.key() + QLatin1Char('|') + TBase64Encoder::EncodeUTF8(it.value()) + QLatin1Char(';');
    return result;
}

QString TArgumentManager::LogSafeText(const QString &_Parameter)
{
    QStringList parts = _Parameter.split(QLatin1Char(';'));
    for (QString &part : parts) {
        const qsizetype bar = part.indexOf(QLatin1Char('|'));
        // Without regard to case: masking a key the program ignores costs nothing.
        if (bar >= 0 && part.left(bar).trimmed().compare(c_PasswordKey, Qt::CaseInsensitive) == 0)
            part = part.left(bar + 1) + c_Mask;
    }
    return parts.join(QLatin1Char(';'));
}

QString TArgumentManager::CommandLineArgument(const QStringList &_Arguments)
{
    // Index 0 is the program itself. For {"app", "--debug", "A|QQ==;"} the result is the third.
    for (qsizetype i = 1; i < _Arguments.size(); ++i) {
        if (!_Arguments[i].startsWith(QStringLiteral("--")))
            return _Arguments[i];
    }
    return {};
}
