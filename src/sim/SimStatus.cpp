/*
 * Keeps the status values of a simulated module and wires them into it. Attach creates a
 * TSimStatus, records it in a registry keyed by the module's address, and registers property
 * readers and writers whose lambdas own the store. Values live in a map under m_Lock. While
 * REM:STATE is "1", SetValue sends an unasked STATE message for each change. STS1 and STS2 are
 * built from ReplyKeys in fixed order and split where SetSplitAfter says. Events go to the
 * module's tables; system events go to DEBLOG and the DEBUG channel.
 */
#include "SimStatus.h"

#include "SimModule.h"
#include "SimTables.h"

#include <QDateTime>
#include <QUuid>

#include <map>

namespace {

QString Utf8(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

const QString StateOn = QStringLiteral("1");

// The store of each module that has one; the module's handlers own it.
std::mutex s_RegistryLock;
// Holding weak pointers lets Of return null for a module once every owner of its store is gone.
std::map<const TSimModule *, std::weak_ptr<TSimStatus>> s_Registry;

} // namespace

// The order here is the order of the reply. An older module reports only the first
// OlderModuleValues of these 29 keys.
const QStringList &TSimStatus::ReplyKeys()
{
    static const QStringList keys { QStringLiteral("RFP"), QStringLiteral("DTS"), QStringLiteral("FWv"),
        QStringLiteral("REL1"), QStringLiteral("REL2"), QStringLiteral("IN1"), QStringLiteral("IN2"),
        QStringLiteral("IN3"), QStringLiteral("IN4"), QStringLiteral("IN5"), QStringLiteral("IN6"),
        QStringLiteral("SIMID"), QStringLiteral("GUTM"), QStringLiteral("PWR"), QStringLiteral("ACT"),
        QStringLiteral("PRN"), QStringLiteral("TID"), QStringLiteral("TPv"), QStringLiteral("S1S"),
        QStringLiteral("S2S"), QStringLiteral("S3S"), QStringLiteral("S4S"), QStringLiteral("ARM"),
        QStringLiteral("ADE"), QStringLiteral("TAST"), QStringLiteral("WAPN"), QStringLiteral("WVER"),
        QStringLiteral("SUTM"), QStringLiteral("IUTM") };
    return keys;
}

// These keys are sent only as notifications, never in STS1 or STS2.
const QStringList &TSimStatus::NotifiedKeys()
{
    static const QStringList keys { QStringLiteral("GTYP"), QStringLiteral("GTRA"), QStringLiteral("SCNT"),
        QStringLiteral("GST"), QStringLiteral("GIPA"), QStringLiteral("MRSSI"), QStringLiteral("WSCP") };
    return keys;
}

TSimStatus::TSimStatus(TSimModule &_Module, std::shared_ptr<TSimTables> _Tables)
    : m_Module(_Module)
    , m_Tables(std::move(_Tables))
{
    // Fills the map without the lock, since no other thread can reach the object yet; Reset does
    // the same under the lock.
    InstallDefaults();
}

void TSimStatus::InstallDefaults()
{
    // A module on the bench: armed off, arming allowed, inputs at rest, both outputs off, the
    // first two monitoring connections up, LTE with good signal on 12.34 V. DTS empty: the
    // module's clock (now).
    const char *const values[][2] = { { "RFP", "3" }, { "DTS", "" }, { "FWv", "8.2.14" }, { "REL1", "0" },
        { "REL2", "0" }, { "IN1", "1" }, { "IN2", "1" }, { "IN3", "1" }, { "IN4", "0" }, { "IN5", "1" },
        { "IN6", "1" }, { "SIMID", "8936301234567890123" }, { "GUTM", "3600" }, { "PWR", "12340" },
        { "ACT", "E-UTRAN" }, { "PRN", "Telekom HU" }, { "TID", "NM-3A7F0C91B2" }, { "TPv", "EG915U EU" },
        { "S1S", "2" }, { "S2S", "1" }, { "S3S", "0" }, { "S4S", "-1" }, { "ARM", "0" }, { "ADE", "1" },
        { "TAST", "1" }, { "WAPN", "internet" }, { "WVER", "1.4.2" }, { "SUTM", "86400" }, { "IUTM", "7200" },
        { "GTYP", "LTE" }, { "GTRA", "48213" }, { "SCNT", "3" }, { "GST", "OK" }, { "GIPA", "10.64.12.7" },
        { "MRSSI", "-71" }, { "WSCP", "0" } };
    m_Values.clear();
    for (const auto &value : values)
        m_Values.insert(QLatin1String(value[0]), QLatin1String(value[1]));
}

std::shared_ptr<TSimStatus> TSimStatus::Attach(TSimModule &_Module, std::shared_ptr<TSimTables> _Tables)
{
    auto status = std::make_shared<TSimStatus>(_Module, std::move(_Tables));
    {
        std::lock_guard lock(s_RegistryLock);
        // Attaching another store to the same module replaces this entry.
        s_Registry[&_Module] = status;
    }
    _Module.SetProperty(QStringLiteral("GSMState:OPL"), QStringLiteral("21601,7;21630,7;21670,2;"));
    _Module.RegisterPropertyReader(
        QStringLiteral("REM:STS1"), [status] { return std::optional<QString>(status->FirstReply()); });
    _Module.RegisterPropertyReader(
        QStringLiteral("REM:STS2"), [status] { return std::optional<QString>(status->SecondReply()); });
    _Module.RegisterPropertyWriter(QStringLiteral("REM:STATE"), [status](const QString &_Value) {
        status->SetRemoteState(_Value);
        return true;
    });
    _Module.RegisterPropertyWriter(
        QStringLiteral("Kestrel:ARM"), [status](const QString &) { return status->Arm(true); });
    _Module.RegisterPropertyWriter(
        QStringLiteral("Kestrel:DISARM"), [status](const QString &) { return status->Arm(false); });
    // Each output starts at level 0, and its writer captures its own key, so IO:REL2 changes REL2.
    for (const QString &key : { QStringLiteral("REL1"), QStringLiteral("REL2") }) {
        _Module.SetKeyLevel(QStringLiteral("IO:") + key, 0);
        _Module.RegisterPropertyWriter(QStringLiteral("IO:") + key,
            [status, key](const QString &_Value) { return status->WriteOutput(key, _Value); });
    }
    _Module.RegisterPropertyWriter(QStringLiteral("Kestrel:TESTR"), [status](const QString &) {
        status->ListEvent(Utf8("Teszt jelentés"), QStringLiteral("602"), QStringLiteral("1"));
        return true;
    });
    _Module.RegisterPropertyWriter(QStringLiteral("Kestrel:ASTOP"), [status](const QString &) {
        status->ListEvent(Utf8("Riasztás leállítva"), QStringLiteral("406"), QStringLiteral("1"));
        return true;
    });
    // The operator search restarts the modem: it loses its network and finds it again.
    _Module.RegisterPropertyWriter(QStringLiteral("MDM1:CFG.OPSE"), [status](const QString &_Value) {
        // Only "1", with surrounding spaces allowed, starts a search.
        if (_Value.trimmed() != QLatin1String("1"))
            return false;
        const QString provider = status->Value(QStringLiteral("PRN"));
        // Clearing PRN notifies an empty provider. Unless the network stays lost, the old name
        // returns, or the default name if it was empty, so the program sees both the loss and the
        // return.
        status->SetValue(QStringLiteral("PRN"), QString());
        bool lost = false;
        {
            std::lock_guard lock(status->m_Lock);
            lost = status->m_NetworkLostAfterScan;
        }
        if (!lost)
            status->SetValue(
                QStringLiteral("PRN"), provider.isEmpty() ? QStringLiteral("Telekom HU") : provider);
        return true;
    });
    _Module.RegisterPropertyWriter(QStringLiteral("IPState:SRTime"), [status](const QString &) {
        status->ListEvent(Utf8("Újraindítás"), QStringLiteral("305"), QStringLiteral("1"));
        status->LogSystemEvent(1, QStringLiteral("Restart requested by the programmer"));
        return true;
    });
    return status;
}

std::shared_ptr<TSimStatus> TSimStatus::Of(const TSimModule &_Module)
{
    std::lock_guard lock(s_RegistryLock);
    const auto it = s_Registry.find(&_Module);
    return it == s_Registry.end() ? nullptr : it->second.lock();
}

QString TSimStatus::Value(const QString &_Key) const
{
    std::lock_guard lock(m_Lock);
    // An empty DTS follows the clock and reads as the current local time.
    if (_Key == QLatin1String("DTS") && m_Values.value(_Key).isEmpty())
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return m_Values.value(_Key);
}

void TSimStatus::SetValue(const QString &_Key, const QString &_Value)
{
    bool notify = false;
    {
        std::lock_guard lock(m_Lock);
        // A key set for the first time counts as changed even when its value is empty.
        const bool changed = m_Values.value(_Key) != _Value || !m_Values.contains(_Key);
        m_Values.insert(_Key, _Value);
        notify = changed && m_Module.Property(QStringLiteral("REM:STATE")).value_or(QString()) == StateOn;
    }
    // The message is sent after the lock is released.
    if (notify)
        m_Module.SendUnasked(QStringLiteral("STATE:{%1=%2}").arg(_Key, _Value));
}

void TSimStatus::Reset()
{
    std::lock_guard lock(m_Lock);
    InstallDefaults();
}

void TSimStatus::SetOlderModule(bool _Older)
{
    std::lock_guard lock(m_Lock);
    m_Older = _Older;
}

void TSimStatus::SetNetworkLostAfterScan(bool _Lost)
{
    std::lock_guard lock(m_Lock);
    m_NetworkLostAfterScan = _Lost;
}

void TSimStatus::SetSplitAfter(int _Values)
{
    std::lock_guard lock(m_Lock);
    // Negative counts clamp to 0, which turns the split off.
    m_SplitAfter = std::max(_Values, 0);
}

// Takes no lock; FirstReply and SecondReply call it while holding m_Lock.
QStringList TSimStatus::ReplyValues() const
{
    QStringList values;
    const qsizetype count = m_Older ? OlderModuleValues : ReplyKeys().size();
    for (qsizetype i = 0; i < count; ++i) {
        const QString &key = ReplyKeys().at(i);
        QString value = m_Values.value(key);
        if (key == QLatin1String("DTS") && value.isEmpty())
            value = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Values are wrapped in angle brackets and joined with no separator, so RFP 3 then DTS
        // give <3><…>.
        values << QLatin1Char('<') + value + QLatin1Char('>');
    }
    return values;
}

QString TSimStatus::FirstReply() const
{
    std::lock_guard lock(m_Lock);
    const QStringList values = ReplyValues();
    // A split at or beyond the value count puts everything in the first reply. With 29 values and
    // a split of 10, the first reply carries ten values plus <cntd.> and the second carries 19.
    if (m_SplitAfter <= 0 || m_SplitAfter >= values.size())
        return values.join(QString());
    return values.mid(0, m_SplitAfter).join(QString()) + QStringLiteral("<cntd.>");
}

QString TSimStatus::SecondReply() const
{
    std::lock_guard lock(m_Lock);
    const QStringList values = ReplyValues();
    if (m_SplitAfter <= 0 || m_SplitAfter >= values.size())
        return QString();
    return values.mid(m_SplitAfter).join(QString());
}

bool TSimStatus::NotificationsOn() const
{
    return m_Module.Property(QStringLiteral("REM:STATE")).value_or(QString()) == StateOn;
}

void TSimStatus::SetRemoteState(const QString &_Value)
{
    // The property is stored whatever its value; only "1" triggers the full dump.
    m_Module.SetProperty(QStringLiteral("REM:STATE"), _Value);
    if (_Value != StateOn)
        return;
    // Switched on: every value once, so the program starts from the whole picture.
    QStringList messages;
    {
        std::lock_guard lock(m_Lock);
        // Builds 36 messages under the lock and sends them after it. DTS goes out as stored, so it
        // is empty while it follows the clock.
        for (const QString &key : ReplyKeys() + NotifiedKeys())
            messages << QStringLiteral("STATE:{%1=%2}").arg(key, m_Values.value(key));
    }
    for (const QString &message : messages)
        m_Module.SendUnasked(message);
}

bool TSimStatus::Arm(bool _Arm)
{
    // Arming and disarming both need ADE to be "1"; a refusal is logged with identifier 7 and
    // changes nothing.
    if (Value(QStringLiteral("ADE")) != QLatin1String("1")) {
        LogSystemEvent(7,
            _Arm ? QStringLiteral("Remote arming refused: not allowed")
                 : QStringLiteral("Remote disarming refused: not allowed"));
        return false;
    }
    SetValue(QStringLiteral("ARM"), _Arm ? QStringLiteral("1") : QStringLiteral("0"));
    // Arming is listed as a recovery, disarming as a new event.
    ListEvent(_Arm ? Utf8("Élesítés távolról") : Utf8("Hatástalanítás távolról"), QStringLiteral("407"),
        _Arm ? QStringLiteral("3") : QStringLiteral("1"));
    return true;
}

bool TSimStatus::WriteOutput(const QString &_Key, const QString &_Value)
{
    if (_Value != QLatin1String("0") && _Value != QLatin1String("1"))
        return false;
    SetValue(_Key, _Value);
    // The key's last character names the output: REL2 with value 1 logs "Output 2 on".
    const QString output = _Key.right(1);
    LogSystemEvent(3,
        QStringLiteral("Output %1 %2")
            .arg(output, _Value == QLatin1String("1") ? QStringLiteral("on") : QStringLiteral("off")));
    return true;
}

QString TSimStatus::ListEvent(const QString &_Name, const QString &_Code, const QString &_Type)
{
    // Without tables, nothing is stored and the returned identifier is empty.
    if (!m_Tables)
        return {};
    const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
    // The identifier is the first ten hex digits of a new UUID, in upper case; the time is in
    // seconds since the epoch.
    const QString uid = QUuid::createUuid().toString(QUuid::Id128).left(10).toUpper();
    QMap<QString, QString> fields { { QStringLiteral("uid"), uid }, { QStringLiteral("time"), now },
        { QStringLiteral("type"), _Type }, { QStringLiteral("ctab"), QStringLiteral("SRVEV") },
        { QStringLiteral("name"), _Name }, { QStringLiteral("cuser"), QStringLiteral("4521") },
        { QStringLiteral("ccode"), _Code }, { QStringLiteral("cpart"), QStringLiteral("00") },
        { QStringLiteral("czone"), QStringLiteral("000") }, { QStringLiteral("m1"), QStringLiteral("?") },
        { QStringLiteral("m2"), QStringLiteral("?") } };
    m_Tables->AppendEvent(fields);
    return uid;
}

bool TSimStatus::SendDebug(const QString &_Tag, const QString &_Text)
{
    const QStringList channels
        = m_Module.Property(QStringLiteral("SLOG:ENABLED")).value_or(QString()).split(QLatin1Char(','));
    // SLOG:ENABLED holds comma-separated channel names that must match exactly; otherwise nothing
    // is sent and the result is false.
    if (!channels.contains(_Tag))
        return false;
    m_Module.SendUnasked(_Tag + QLatin1Char(':') + _Text);
    return true;
}

void TSimStatus::LogSystemEvent(int _Identifier, const QString &_Text)
{
    if (m_Tables) {
        QList<TSimRecord> log = m_Tables->Records(QStringLiteral("DEBLOG"));
        TSimRecord record;
        // The index follows the last record's index; an empty log starts at 0.
        record.Index = log.isEmpty() ? 0 : log.constLast().Index + 1;
        record.Fields.insert(QStringLiteral("time"),
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")));
        record.Fields.insert(QStringLiteral("text"), QStringLiteral("(%1)%2").arg(_Identifier).arg(_Text));
        log.append(record);
        const int maximum = m_Tables->Maximum(QStringLiteral("DEBLOG"));
        // With a positive maximum, one record too many drops the oldest, so a full log keeps its
        // size.
        if (maximum > 0 && log.size() > maximum)
            log.removeFirst();
        m_Tables->SetRecords(QStringLiteral("DEBLOG"), log);
    }
    // The debug copy, for example "(7)Remote arming refused: not allowed", is sent even without
    // tables.
    SendDebug(QStringLiteral("DEBUG"), QStringLiteral("(%1)%2").arg(_Identifier).arg(_Text));
}
