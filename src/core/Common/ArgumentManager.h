#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The program's command line: one argument made of entries key + "|" + value + ";", the value
// as UTF-8 in Base64 so that any text survives a shell and a desktop shortcut. Known keys are
// "CM" (the connection mode), "UID" (the module to connect to) and "Password" (encrypted, USB
// only). Keys compare case-sensitively; a key occurs once, a later entry replaces an earlier one.
//
// Reading splits the argument at every ";" and drops the last part (the empty text after the
// final ";"), so an entry written without its ";" is lost. Within an entry the key ends at the
// first "|" and the value at the second; an entry without "|" is skipped and logged, and so is
// one whose value is not Base64.
class TArgumentManager
{
public:
    TArgumentManager() = default;
    explicit TArgumentManager(const QString &_Parameter);

    void AddOrSet(const QString &_Key, const QString &_Value);
    // The value, or empty when the key is absent.
    QString Get(const QString &_Key) const;
    bool Contains(const QString &_Key) const { return m_Arguments.contains(_Key); }
    qsizetype Count() const { return m_Arguments.size(); }
    const QMap<QString, QString> &Arguments() const { return m_Arguments; }

    // The entries in the command-line form, ordered by key; reading it back gives the same set.
    QString ToString() const;

    // The argument as it may go to the log: every "Password" entry's value replaced by
    // asterisks, the rest as given (also the part after the last ";").
    static QString LogSafeText(const QString &_Parameter);

    // The argument the grammar applies to among the program's arguments (the program's own
    // path first, as QCoreApplication::arguments gives them): the first one that does not start
    // with "--", so switches such as "--demo" may stand before or after it. Empty when none.
    static QString CommandLineArgument(const QStringList &_Arguments);

private:
    QMap<QString, QString> m_Arguments;
};
