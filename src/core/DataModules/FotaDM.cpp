/*
 * Keeps the modem firmware offers in one in-memory table and turns the current offer into a job
 * for the module. InitModemFota fills the table, and HasModemFotaUpdate moves it to the offer
 * whose VERSION matches. SendModemFotaUpdate then builds its commands from whatever record the
 * table stands on, so the lookup must come first. The static helpers serve modems that fetch their
 * update themselves: ModemKey reads the offered key from a reply, IsDownloadAddress checks the
 * address, and UpdateCommands joins both into a command list. CompareVersions orders version
 * texts.
 */
#include "FotaDM.h"

#include "Common/LogType.h"
#include "Connection/ModuleCommands.h"
#include "DataFiles.h"
#include "MainDM.h"
#include "MemData.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

using namespace ModuleCommands;

namespace {

const QString c_Table = QStringLiteral("GFOTA");

// A control character or a character of the module's notation ("<>=:|" and the list breaks).
bool Unsafe(const QString &_Text)
{
    for (const QChar c : _Text) {
        if (c.category() == QChar::Other_Control || QStringLiteral("<>=:|{}[]").contains(c))
            return true;
    }
    return false;
}

// Each run of digits becomes one number, so "V8.01.0.8275" gives 8, 1, 0, 8275 and leading zeros
// vanish.
QList<qint64> Numbers(const QString &_Version)
{
    static const QRegularExpression number(QStringLiteral("\\d+"));
    QList<qint64> numbers;
    for (auto it = number.globalMatch(_Version); it.hasNext();)
        numbers << it.next().captured().toLongLong();
    return numbers;
}

} // namespace

TdmFota::TdmFota(QObject *_Parent, TLocalizer *_Localizer)
    : TdmBase(QStringLiteral("dmFota"), _Parent, _Localizer)
    , m_ModemFota(&CreateMemData(QStringLiteral("mdModemFota")))
{
    TDataFiles::DefineModemFotaFields(*m_ModemFota);
    m_ModemFota->Open();
}

TdmFota::~TdmFota() = default;

bool TdmFota::InitModemFota(const QString &_FileName)
{
    return TDataFiles::LoadModemFota(*m_ModemFota, _FileName);
}

bool TdmFota::HasModemFotaUpdate(const QString &_Version)
{
    return !_Version.isEmpty() && m_ModemFota->Locate(QStringLiteral("VERSION"), _Version);
}

QString TdmFota::OfferComment() const
{
    return QString::fromUtf8(
        QByteArray::fromBase64(m_ModemFota->FieldByName(QStringLiteral("COMMENT")).AsString().toLatin1()));
}

bool TdmFota::SendModemFotaUpdate(TdmMain &_Main, std::function<void(bool)> _Done)
{
    const QString sender = Sender(QStringLiteral("SendModemFotaUpdate"));
    const auto field
        = [this](const char *_Name) { return m_ModemFota->FieldByName(QLatin1String(_Name)).AsString(); };
    if (m_ModemFota->IsEmpty()) {
        Log(ltError, sender, QStringLiteral("No offer"));
        if (_Done)
            _Done(false);
        return false;
    }
    const QChar etx = MultiTodoSeparator;
    const QChar cr = ListSeparator;
    TJob job;
    job.JobType = jtMultiTodo;
    job.Table = c_Table;
    job.SilentMode = true;
    // Steps are separated by ListSeparator, and each command is separated from its argument by
    // MultiTodoSeparator. The delete step has an empty argument, so every GFOTA record goes.
    // COMMENT is passed still Base64-encoded, as stored.
    job.Todo = QLatin1String(TodoDelete) + etx + cr + QLatin1String(TodoAdd) + etx + QStringLiteral("<vkey=")
        + field("VERSION") + QStringLiteral("><url=") + field("URL") + QStringLiteral("><comm=")
        + field("COMMENT") + QLatin1Char('>') + cr + QLatin1String(TodoProperty) + etx
        + QLatin1String(ModemUpdateStart) + cr + QLatin1String(TodoProperty) + etx
        + QLatin1String(ModuleRestart);
    Log(ltInfo, sender, QStringLiteral("Offer ") + field("VERSION"));
    job.CallbackProcedure = [_Done] {
        if (_Done)
            _Done(true);
    };
    job.CallbackProcedureCaseOfFailure = [_Done, sender] {
        Log(ltError, sender, QStringLiteral("The module refused the update"));
        if (_Done)
            _Done(false);
    };
    return _Main.StartJob(job);
}

QString TdmFota::ModemKey(const QString &_Reply)
{
    const QString reply = _Reply.trimmed();
    const qsizetype equals = reply.indexOf(QLatin1Char('='));
    // A reply is refused when it has no '=', carries the error reply, or answers another key;
    // "FOTA:CFG.AVER=K1" gives "K1".
    if (equals < 0 || reply.contains(QLatin1String(ErrorReply))
        || !reply.startsWith(QLatin1String("FOTA:CFG.AVER=")))
        return QString();
    const QString key = reply.mid(equals + 1).trimmed();
    return key.isEmpty() || Unsafe(key) ? QString() : key;
}

bool TdmFota::IsDownloadAddress(const QString &_Address)
{
    const QUrl url(_Address.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty() && !HasListBreak(_Address);
}

QString TdmFota::UpdateCommands(const QString &_Key, const QString &_Address)
{
    // The address travels as Base64 of its trimmed UTF-8, so its characters cannot collide with
    // the notation. The key goes in as given, which is why ModemKey filters it.
    return QStringLiteral("GFOTA::RESET") + ListSeparator + QStringLiteral("GFOTA::ADD::<vkey=") + _Key
        + QStringLiteral("><url=") + QString::fromLatin1(_Address.trimmed().toUtf8().toBase64())
        + QLatin1Char('>') + ListSeparator + QLatin1String(PropertyPrefix) + QLatin1String(ModemUpdateStart);
}

int TdmFota::CompareVersions(const QString &_Left, const QString &_Right)
{
    const QList<qint64> left = Numbers(_Left);
    const QList<qint64> right = Numbers(_Right);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 a = left.value(i, 0);
        const qint64 b = right.value(i, 0);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}
