/*
 * Carries out the module's text commands and keeps its property store. HandleMessage accepts only
 * data-channel messages, runs them through ExecuteLines under m_ExecuteLock and sends the encoded
 * reply. ExecuteLines splits the message into lines, records each line, applies injected failures
 * and hands the line to the handler of its longest matching prefix. The property handler treats a
 * line as a write or a read, checks the login level, and prefers a registered writer or reader
 * over the store. m_Lock guards the state only in short sections and is released before any
 * handler, reader, writer or output runs, so those may call the public property functions.
 */
#include "SimModule.h"

#include "Common/LogType.h"
#include "Common/MaskSecrets.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString Sender = QStringLiteral("HandleMessage (SimModule)");

// The longest registered prefix that _Line starts with; empty when none does.
QString MatchPrefix(const QMap<QString, TSimModule::TCommandHandler> &_Commands, const QString &_Line)
{
    // The longest key wins, so with "PROP" and "PROP =>" both registered, "PROP => A?" picks "PROP
    // =>"; the strict comparison keeps the first of equal lengths, and keys are unique anyway.
    QString best;
    for (auto it = _Commands.cbegin(); it != _Commands.cend(); ++it) {
        if (it.key().size() > best.size() && _Line.startsWith(it.key()))
            best = it.key();
    }
    return best;
}

QString WithoutLeadingBlanks(const QString &_Text)
{
    // Only leading whitespace goes, so trailing blanks stay part of a written value: " A=b "
    // becomes "A=b ".
    qsizetype start = 0;
    while (start < _Text.size() && _Text.at(start).isSpace())
        ++start;
    return _Text.mid(start);
}

bool DigestMatches(const QString &_Expected, const QString &_Given)
{
    // An empty expected digest accepts anything; otherwise the given digest is trimmed and
    // compared without case, so " abcd " matches "ABCD".
    return _Expected.isEmpty() || _Expected.compare(_Given.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray TSimReply::Encode() const
{
    // A refusal carries no text, even if Text was set.
    if (!Ok)
        return QByteArrayLiteral("\r\nERROR\r\n");
    return Text.toUtf8() + QByteArrayLiteral("\r\nOK\r\n");
}

TSimModule::TSimModule()
{
    InstallDefaults();
}

void TSimModule::InstallDefaults()
{
    // The type is the family identifier followed by "*#" and the firmware's major version,
    // which the program compares with its own.
    m_Properties.insert(QString::fromLatin1(HardwareDescriptionKey), QStringLiteral("Kestrel4_S_RUVU*#8"));
    m_Properties.insert(QString::fromLatin1(UIDKey), QStringLiteral("3A7F0C91B2"));
    m_Properties.insert(QStringLiteral("NIVO:FCFF"), QStringLiteral("0"));
    m_Properties.insert(QStringLiteral("NIVO:FCFG"), QString());
    m_Properties.insert(QStringLiteral("REM:STATE"), QStringLiteral("0"));
    m_Properties.insert(QStringLiteral("SLOG:ENABLED"), QStringLiteral("DEBUG"));
    m_Properties.insert(QStringLiteral("SYS:CONF.SMODE"), QStringLiteral("GSM"));
    m_Properties.insert(QStringLiteral("GPRS:APN1.ICCL"), QStringLiteral("internet"));
    m_Properties.insert(QStringLiteral("REM:IPR1.IP"), QStringLiteral("0.0.0.0"));
    m_Properties.insert(QStringLiteral("REM:IPR1.PORT"), QStringLiteral("0"));
    m_Properties.insert(QStringLiteral("FOTA:CFG.AVER"), QStringLiteral("EG915UEUABR03A07M08"));
    // The identity keys refuse store writes; this does not stop a writer registered for them.
    m_ReadOnly.insert(QString::fromLatin1(HardwareDescriptionKey), true);
    m_ReadOnly.insert(QString::fromLatin1(UIDKey), true);

    // The argument is what follows "PROP =>", so the usual blank after the arrow is dropped here.
    m_Commands.insert(QString::fromLatin1(PropertyPrefix),
        [this](const QString &_Argument) { return ExecuteProperty(WithoutLeadingBlanks(_Argument)); });

    // Password checks: the digest is compared, never stored under the key.
    m_Writers.insert(QStringLiteral("PERM:AP1"), [this](const QString &_Value) {
        // Writers run after WriteProperty has released m_Lock, so taking it here cannot deadlock.
        std::lock_guard lock(m_Lock);
        const bool accepted = DigestMatches(m_AdminDigest, _Value);
        // A failed check sets -1, which LoginLevel then raises to the open level, so a wrong
        // password on an open module still leaves the open level.
        m_LoginLevel = accepted ? 1 : -1;
        return accepted;
    });
    m_Writers.insert(QStringLiteral("PERM:AP2"), [this](const QString &_Value) {
        std::lock_guard lock(m_Lock);
        const bool accepted = DigestMatches(m_SuperAdminDigest, _Value);
        m_LoginLevel = accepted ? 2 : -1;
        return accepted;
    });
    m_Writers.insert(QStringLiteral("PERM:APC1"), [this](const QString &_Value) {
        std::lock_guard lock(m_Lock);
        // The writer does no level check itself; WriteProperty has already applied the key's level
        // (the default 1 for APC1, 2 for APC2).
        m_AdminDigest = _Value.trimmed();
        return true;
    });
    m_Writers.insert(QStringLiteral("PERM:APC2"), [this](const QString &_Value) {
        std::lock_guard lock(m_Lock);
        m_SuperAdminDigest = _Value.trimmed();
        return true;
    });
    // Module functions: accepted, nothing stored. A module with a factory configuration
    // (locked) refuses the factory reset.
    for (const char *key : { "Kestrel:ARM", "Kestrel:DISARM", "Kestrel:TESTR", "Kestrel:ASTOP", "REM:STOP",
             "IPState:SRTime", "MDM1:CFG.OPSE", "FOTA:CFG.ST" })
        m_Writers.insert(QString::fromLatin1(key), [](const QString &) { return true; });
    // The session's keys (the log channels, the remote state) and the module functions
    // answer any client; a password change needs the login of its level.
    for (const char *key : { "SLOG:ENABLED", "REM:STATE", "Kestrel:ARM", "Kestrel:DISARM", "Kestrel:TESTR",
             "Kestrel:ASTOP", "REM:STOP", "IPState:SRTime", "MDM1:CFG.OPSE", "FOTA:CFG.ST" })
        m_KeyLevels.insert(QString::fromLatin1(key), 0);
    m_KeyLevels.insert(QStringLiteral("PERM:APC2"), 2);
    m_Writers.insert(QStringLiteral("REM:FRESET"), [this](const QString &) {
        // Property takes m_Lock itself, which is free while a writer runs; a missing NIVO:FCFF
        // gives an empty string, so the reset is refused.
        return Property(QStringLiteral("NIVO:FCFF")).value_or(QString()) == QLatin1String("0");
    });
}

void TSimModule::SetOutput(TOutput _Output)
{
    std::lock_guard lock(m_Lock);
    m_Output = std::move(_Output);
}

void TSimModule::HandleMessage(quint16 _Channel, const QByteArray &_Bytes)
{
    // Other channels get no reply at all, only a log line.
    if (_Channel != DataChannel) {
        Log(ltDebug, Sender,
            QStringLiteral("Ignored on channel %1: %2").arg(_Channel).arg(MaskSecrets(QString::fromUtf8(_Bytes))));
        return;
    }
    const QString message = QString::fromUtf8(_Bytes);
    // The execute lock is held through the Send below, so a second message cannot slip its reply
    // in between.
    std::lock_guard executing(m_ExecuteLock);
    const TSimReply reply = ExecuteLines(message);
    // In the demo the module logs into the program's log: a digest is as good as the password.
    Log(ltDebug, Sender,
        QStringLiteral("<< %1 >> %2")
            .arg(MaskSecrets(message.trimmed()), reply.Ok ? reply.Text : QStringLiteral("ERROR")));
    // Sent while still executing, so replies leave in the order of their commands.
    Send(DataChannel, reply.Encode());
}

TSimReply TSimModule::Execute(const QString &_Message)
{
    // std::mutex is not recursive, so calling this from a handler, which already runs under this
    // lock, would block forever.
    std::lock_guard executing(m_ExecuteLock);
    return ExecuteLines(_Message);
}

TSimReply TSimModule::ExecuteLines(const QString &_Message)
{
    // Both CR and LF split and empty pieces are dropped, so "A?\r\nB?" gives two lines and a
    // message of only CR LF gives none and is refused; a line of blanks is kept.
    const QStringList lines
        = _Message.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return TSimReply::Error();

    QStringList texts;
    // The last prefixed handler, kept across lines so that unprefixed lines continue its family.
    TCommandHandler family;
    for (const QString &line : lines) {
        TCommandHandler handler;
        QString argument;
        {
            std::lock_guard lock(m_Lock);
            // The line is recorded before the failure check, so refused lines also appear in the
            // history; past HistoryLimit the oldest entry is dropped.
            m_History.append(line);
            if (m_History.size() > HistoryLimit)
                m_History.removeFirst();
            // An injected failure refuses the whole message, but the earlier lines have already
            // run and their effects stay.
            if (TakeInjectedFailure(line))
                return TSimReply::Error();
            const QString prefix = MatchPrefix(m_Commands, line);
            if (!prefix.isEmpty()) {
                // The handler is copied out so it can run after m_Lock is released.
                handler = m_Commands.value(prefix);
                argument = line.mid(prefix.size());
            }
        }
        if (handler) {
            family = handler;
        } else if (family) {
            handler = family;
            argument = line;
        } else {
            // A first line without a known prefix has no family to continue and refuses the
            // message.
            return TSimReply::Error();
        }
        const TSimReply reply = handler(argument);
        if (!reply.Ok)
            return reply;
        // Empty texts, such as those of writes, are skipped, so "PROP => A=1" CR "B?" answers only
        // "B=…".
        if (!reply.Text.isEmpty())
            texts.append(reply.Text);
    }
    return TSimReply::Success(texts.join(QStringLiteral("\r\n")));
}

TSimReply TSimModule::ExecuteProperty(const QString &_Text)
{
    // A value may contain "?" but a key never contains "=", so "=" decides first.
    const qsizetype equals = _Text.indexOf(QLatin1Char('='));
    // A "=" at position 0 ("=x") has no key and is refused; "A=b?" is a write of "b?".
    if (equals > 0)
        return WriteProperty(_Text.left(equals), _Text.mid(equals + 1));
    // A lone "?" is too short to name a key; "A?" reads "A".
    if (equals < 0 && _Text.size() > 1 && _Text.endsWith(QLatin1Char('?')))
        return ReadProperty(_Text.chopped(1));
    return TSimReply::Error();
}

TSimReply TSimModule::ReadProperty(const QString &_Key)
{
    TPropertyReader reader;
    std::optional<QString> value;
    {
        std::lock_guard lock(m_Lock);
        // A registered reader shadows the stored value and runs after the lock is released.
        reader = m_Readers.value(_Key);
        if (!reader) {
            const auto it = m_Properties.constFind(_Key);
            if (it != m_Properties.cend())
                value = it.value();
        }
    }
    if (reader)
        value = reader();
    if (!value)
        return TSimReply::Error();
    // The answer repeats the key, "Key=value", in the same form as the hardware announcement.
    return TSimReply::Success(_Key + QLatin1Char('=') + *value);
}

TSimReply TSimModule::WriteProperty(const QString &_Key, const QString &_Value)
{
    TPropertyWriter writer;
    {
        std::lock_guard lock(m_Lock);
        // The password checks are the login itself.
        const bool login = _Key == QLatin1String("PERM:AP1") || _Key == QLatin1String("PERM:AP2");
        // Keys without a level need 1. Example: with an administrator digest set and no login, the
        // effective level is 0, so "REM:IPR1.IP=…" is refused while "SLOG:ENABLED=…" (level 0) is
        // accepted.
        if (!login && std::max(m_LoginLevel, OpenLevel()) < m_KeyLevels.value(_Key, 1))
            return TSimReply::Error();
        writer = m_Writers.value(_Key);
        if (!writer) {
            // The read-only and unknown-key rules apply only to store writes, never to a key with
            // a writer.
            if (m_ReadOnly.value(_Key) || (!m_AcceptUnknownKeys && !m_Properties.contains(_Key)))
                return TSimReply::Error();
            m_Properties.insert(_Key, _Value);
            return TSimReply::Success();
        }
    }
    // The writer's own result decides the answer; the store is left to the writer.
    return writer(_Value) ? TSimReply::Success() : TSimReply::Error();
}

std::optional<QString> TSimModule::Property(const QString &_Key) const
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Properties.constFind(_Key);
    if (it == m_Properties.cend())
        return std::nullopt;
    return it.value();
}

void TSimModule::SetProperty(const QString &_Key, const QString &_Value)
{
    std::lock_guard lock(m_Lock);
    m_Properties.insert(_Key, _Value);
}

void TSimModule::RemoveProperty(const QString &_Key)
{
    std::lock_guard lock(m_Lock);
    m_Properties.remove(_Key);
}

QMap<QString, QString> TSimModule::Properties() const
{
    std::lock_guard lock(m_Lock);
    return m_Properties;
}

void TSimModule::SetReadOnly(const QString &_Key, bool _ReadOnly)
{
    std::lock_guard lock(m_Lock);
    m_ReadOnly.insert(_Key, _ReadOnly);
}

bool TSimModule::IsReadOnly(const QString &_Key) const
{
    std::lock_guard lock(m_Lock);
    return m_ReadOnly.value(_Key);
}

void TSimModule::SetAcceptUnknownKeys(bool _Accept)
{
    std::lock_guard lock(m_Lock);
    m_AcceptUnknownKeys = _Accept;
}

void TSimModule::SetPasswordDigests(const QString &_AdminDigest, const QString &_SuperAdminDigest)
{
    std::lock_guard lock(m_Lock);
    m_AdminDigest = _AdminDigest;
    m_SuperAdminDigest = _SuperAdminDigest;
}

int TSimModule::OpenLevel() const
{
    // The caller holds m_Lock. Example: admin digest empty and super-administrator digest set
    // gives 1; both empty gives 2.
    if (!m_AdminDigest.isEmpty())
        return 0;
    return m_SuperAdminDigest.isEmpty() ? 2 : 1;
}

int TSimModule::LoginLevel() const
{
    std::lock_guard lock(m_Lock);
    return std::max(m_LoginLevel, OpenLevel());
}

void TSimModule::ResetLogin()
{
    std::lock_guard lock(m_Lock);
    m_LoginLevel = -1;
}

void TSimModule::SetKeyLevel(const QString &_Key, int _Level)
{
    std::lock_guard lock(m_Lock);
    m_KeyLevels.insert(_Key, _Level);
}

bool TSimModule::Allows(int _Level) const
{
    // LoginLevel takes m_Lock, so this must not be called with m_Lock held.
    return LoginLevel() >= _Level;
}

void TSimModule::RegisterCommand(const QString &_Prefix, TCommandHandler _Handler)
{
    std::lock_guard lock(m_Lock);
    // QMap::insert replaces an earlier handler for the same prefix.
    m_Commands.insert(_Prefix, std::move(_Handler));
}

void TSimModule::RegisterPropertyReader(const QString &_Key, TPropertyReader _Reader)
{
    std::lock_guard lock(m_Lock);
    m_Readers.insert(_Key, std::move(_Reader));
}

void TSimModule::RegisterPropertyWriter(const QString &_Key, TPropertyWriter _Writer)
{
    std::lock_guard lock(m_Lock);
    m_Writers.insert(_Key, std::move(_Writer));
}

void TSimModule::SendUnasked(const QString &_Message)
{
    Send(InformationChannel, _Message.toUtf8() + EndOfUnasked);
}

void TSimModule::AnnounceHardwareDescription()
{
    const QString key = QString::fromLatin1(HardwareDescriptionKey);
    // A removed description key still gives a line, with an empty value.
    const TSimReply line = TSimReply::Success(key + QLatin1Char('=') + Property(key).value_or(QString()));
    Send(DataChannel, line.Encode());
}

void TSimModule::FailNextCommands(const QString &_Prefix, int _Count)
{
    // Non-positive counts queue nothing, so they cannot add a failure that never runs out.
    if (_Count <= 0)
        return;
    std::lock_guard lock(m_Lock);
    m_InjectedFailures.append({ _Prefix, _Count });
}

void TSimModule::ClearInjectedFailures()
{
    std::lock_guard lock(m_Lock);
    m_InjectedFailures.clear();
}

bool TSimModule::TakeInjectedFailure(const QString &_Line)
{
    // Entries are scanned oldest first and the first whose prefix the line starts with is used; an
    // empty prefix matches any line.
    for (qsizetype i = 0; i < m_InjectedFailures.size(); ++i) {
        auto &[prefix, count] = m_InjectedFailures[i];
        if (!_Line.startsWith(prefix))
            continue;
        // The entry goes once its count is used up, so a count of 2 fails two matching lines.
        if (--count <= 0)
            m_InjectedFailures.removeAt(i);
        return true;
    }
    return false;
}

QStringList TSimModule::CommandHistory() const
{
    std::lock_guard lock(m_Lock);
    return m_History;
}

void TSimModule::ClearCommandHistory()
{
    std::lock_guard lock(m_Lock);
    m_History.clear();
}

void TSimModule::Send(quint16 _Channel, const QByteArray &_Bytes)
{
    TOutput output;
    {
        std::lock_guard lock(m_Lock);
        // The output is copied so it runs with no module lock held, and a concurrent SetOutput
        // cannot change it mid-call.
        output = m_Output;
    }
    if (output)
        output(_Channel, _Bytes);
}
