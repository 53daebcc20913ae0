/*
 * Builds the default record lists of the module's tables, and Fill stores each one in TSimTables
 * under its table name. Inputs and their alarm and recovery events come from the same InputList
 * row, and the service events come from ServiceTypes. The event history is generated from those
 * two event lists, so changing them also changes the history. Record identifiers are derived from
 * MD5 and stay fixed, times are counted from FirstEventTime, and some index sequences skip a
 * number to model a deleted record.
 */
#include "SimDefaultTables.h"

#include "Common/MD5.h"
#include "SimTables.h"

#include <QDateTime>

namespace {

QString Text(const char *_Value)
{
    // UTF-8, because names and messages hold accented characters.
    return QString::fromUtf8(_Value);
}

// A fixed record identifier of the module's form: ten upper-case hexadecimal digits.
QString Uid(const QString &_Seed)
{
    // The same seed always gives the same identifier, so uids are stable across runs; callers
    // prefix each seed with its table name, e.g. "INEV" followed by the event name.
    return THasherMD5::HashMD5(_Seed).left(10);
}

TSimRecord Make(int _Index, std::initializer_list<std::pair<const char *, QString>> _Fields)
{
    // _Index is the record's index in its table, which may have gaps; fields are inserted in the
    // order they are listed.
    TSimRecord record;
    record.Index = _Index;
    for (const auto &[name, value] : _Fields)
        record.Fields.insert(QString::fromLatin1(name), value);
    return record;
}

// The notification switches of an event record: every destination off, then the named
// ones ("s1", "t1", "e1", "p2", …) on.
void SetDestinations(TSimRecord &_Record, const QStringList &_On)
{
    // Sets 28 switches: s1–s10, t1–t10, e1–e4 and p1–p4. Names in _On outside these families are
    // ignored, and every switch not named gets "0".
    const struct
    {
        const char *Prefix;
        int Count;
    } families[] = { { "s", 10 }, { "t", 10 }, { "e", 4 }, { "p", 4 } };
    for (const auto &family : families) {
        for (int n = 1; n <= family.Count; ++n) {
            const QString field = QString::fromLatin1(family.Prefix) + QString::number(n);
            _Record.Fields.insert(field, _On.contains(field) ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
}

struct TInput
{
    const char *Name;
    const char *Code; // Contact ID event code of its alarm
    bool Recovery; // has a recovery event too
};

// Row i is input IN(i+1) with zone i+1; Inputs and InputEvents read it by index next to their own
// data, so all these lists must stay six rows long.
const TInput InputList[] = {
    { "Bejárati ajtó", "130", true },
    { "Nappali PIR", "130", true },
    { "Konyha PIR", "130", true },
    { "Füstérzékelő", "111", true },
    { "Garázskapu", "130", false },
    { "Pánikgomb", "120", false },
};

struct TServiceType
{
    const char *Type, *Name, *Code, *Partition, *Zone;
};

// The service event types in the program's order, with the module's Hungarian names.
const TServiceType ServiceTypes[] = {
    { "GSM", "GSM hiba", "351", "00", "000" },
    { "NW", "Hálózat hiba", "363", "00", "000" },
    { "PWR", "Tápfeszültség alacsony", "302", "00", "000" },
    { "ARM", "Élesítés helyben", "409", "01", "000" },
    { "RARM", "Élesítés távolról", "407", "01", "000" },
    { "DA", "Hatástalanítás helyben", "409", "01", "000" },
    { "RDA", "Hatástalanítás távolról", "407", "01", "000" },
    { "AFL", "Helyi riasztás sikertelen", "454", "01", "000" },
    { "AFR", "Távoli riasztás sikertelen", "471", "01", "000" },
    { "TST", "Tesztjelentés", "602", "00", "000" },
    { "MTC", "Bejövő hívás", "660", "00", "000" },
    { "MTUC", "Ismeretlen hívó", "660", "00", "000" },
    { "MRS1", "Kimenet vezérlés APPID1", "668", "00", "001" },
    { "MRS2", "Kimenet vezérlés APPID2", "668", "00", "002" },
    { "MRS3", "Kimenet vezérlés APPID3", "668", "00", "003" },
    { "MRS4", "Kimenet vezérlés APPID4", "668", "00", "004" },
    { "EDS", "Belépési késleltetés indult", "670", "00", "000" },
    { "LDS", "Kilépési késleltetés indult", "671", "00", "000" },
    { "MNLA1", "Mobiladat korlát 1", "665", "00", "001" },
    { "MNLA2", "Mobiladat korlát 2", "665", "00", "002" },
    { "CFC", "Beállítások módosultak", "306", "00", "000" },
    { "SMSA", "SMS parancs elfogadva", "666", "00", "000" },
    { "SMSF", "SMS parancs elutasítva", "667", "00", "000" },
    { "OCL", "Napi kimenő hívás korlát elérve", "669", "00", "000" },
};

} // namespace

void TSimDefaultTables::Fill(TSimTables &_Tables)
{
    // Ten tables are filled. Events builds InputEvents and ServiceEvents again on its own, so its
    // names and codes match those two tables.
    _Tables.SetRecords(QStringLiteral("EVSCH"), Templates());
    _Tables.SetRecords(QStringLiteral("INCF"), Inputs());
    _Tables.SetRecords(QStringLiteral("INEV"), InputEvents());
    _Tables.SetRecords(QStringLiteral("SRVEV"), ServiceEvents());
    _Tables.SetRecords(QStringLiteral("UEVCFG"), SmsCommands());
    _Tables.SetRecords(QStringLiteral("CFGACR"), ProtectedSettings());
    _Tables.SetRecords(QStringLiteral("VFLIST"), VoiceSlots());
    _Tables.SetRecords(QStringLiteral("EVENTS"), Events());
    _Tables.SetRecords(QStringLiteral("DEBLOG"), DebugLog());
    _Tables.SetRecords(QStringLiteral("GFOTA"), ModemUpdates());
}

QList<TSimRecord> TSimDefaultTables::Templates()
{
    // Index 2 held a template that was deleted.
    return {
        Make(0,
            { { "name", QStringLiteral("DEFAULT") }, { "pr1", QStringLiteral("m1,1") },
                { "pr2", QStringLiteral("m2,0") }, { "pr3", QStringLiteral("m3,0") },
                { "pr4", QStringLiteral("m4,0") }, { "pr5", QStringLiteral("c1,0") },
                { "pr6", QStringLiteral("c2,0") } }),
        Make(1,
            { { "name", QStringLiteral("RIASZTAS") }, { "pr1", QStringLiteral("m1,1") },
                { "pr2", QStringLiteral("m2,1") }, { "pr3", QStringLiteral("c1,0") } }),
        Make(3,
            { { "name", QStringLiteral("SZERVIZ") }, { "pr1", QStringLiteral("m2,1") },
                { "pr2", QStringLiteral("m1,0") } }),
    };
}

QList<TSimRecord> TSimDefaultTables::Inputs()
{
    // Sensitivities in milliseconds; entry and exit delays in seconds.
    struct
    {
        const char *Polarity;
        int Sensitivity, Restore, Entry, Exit, Day, Limit, Force, Follow;
    } const settings[] = {
        { "NO", 500, 500, 30, 30, 0, 0, 0, 0 },
        { "NO", 1000, 1000, 0, 0, 0, 0, 0, 0 },
        { "NO", 1000, 1000, 0, 0, 0, 0, 0, 1 },
        { "NC", 1500, 1500, 0, 0, 1, 0, 0, 0 },
        { "NO", 120000, 60000, 0, 0, 0, 1, 0, 0 },
        { "NO", 200, 200, 0, 0, 1, 0, 1, 0 },
    };
    QList<TSimRecord> records;
    // settings and InputList are walked with the same index: row 3 gives "IN4" with the fourth
    // input's name, "NC" polarity and h24 1.
    for (int i = 0; i < 6; ++i) {
        const auto &s = settings[i];
        records.append(Make(i,
            { { "id", QStringLiteral("IN%1").arg(i + 1) }, { "name", Text(InputList[i].Name) },
                { "pol", Text(s.Polarity) }, { "isen", QString::number(s.Sensitivity) },
                { "osen", QString::number(s.Restore) }, { "ed", QString::number(s.Entry) },
                { "ld", QString::number(s.Exit) }, { "h24", QString::number(s.Day) },
                { "lim", QString::number(s.Limit) }, { "forc", QString::number(s.Force) },
                { "fol", QString::number(s.Follow) } }));
    }
    return records;
}

QList<TSimRecord> TSimDefaultTables::InputEvents()
{
    QList<TSimRecord> records;
    int index = 0;
    // Four inputs have a recovery and two do not, so there are ten records: indices 0–4, then 5 is
    // skipped and 6–10 follow. The skip happens when the third input's recovery would take index
    // 5.
    for (int i = 0; i < 6; ++i) {
        const TInput &input = InputList[i];
        const QString inid = QString::number(i + 1);
        // The zone is the input's number padded to three digits, e.g. "001" for the first input.
        const QString zone = QStringLiteral("%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        // Codes "111" and "120" choose the voice index, the relays and the extra destinations
        // below.
        const bool fire = QLatin1String(input.Code) == QLatin1String("111");
        const bool panic = QLatin1String(input.Code) == QLatin1String("120");
        for (const bool recovery : { false, true }) {
            if (recovery && !input.Recovery)
                continue;
            if (index == 5)
                ++index; // a deleted event's gap
            const QString name = Text(input.Name) + (recovery ? Text(" helyreállás") : Text(" riasztás"));
            // Alarms get vi 2 for code 111, 3 for code 120 and 1 otherwise, and recoveries get 0.
            // rp1 is on/off for code 111, a mono pulse only for the first input's alarm, and the
            // camera is set only there.
            TSimRecord record = Make(index++,
                { { "inid", inid }, { "name", name }, { "uid", Uid(QStringLiteral("INEV") + name) },
                    { "ccode", Text(input.Code) },
                    { "ctype", recovery ? QStringLiteral("3") : QStringLiteral("1") },
                    { "cpart", QStringLiteral("01") }, { "czone", zone },
                    { "sname", recovery ? QStringLiteral("DEFAULT") : QStringLiteral("RIASZTAS") },
                    { "vi",
                        recovery ? QStringLiteral("0")
                                 : QString::number(fire ? 2
                                         : panic        ? 3
                                                        : 1) },
                    { "msg", (recovery ? Text("Helyreállt: ") : Text("Riasztás: ")) + Text(input.Name) },
                    { "rp1",
                        fire ? (recovery ? QStringLiteral("off") : QStringLiteral("on"))
                             : (i == 0 && !recovery ? QStringLiteral("mono, 1500") : QString()) },
                    { "rp2", panic ? QStringLiteral("pulse, 10 100 1 5") : QString() },
                    { "cam", i == 0 && !recovery ? QStringLiteral("1") : QString() } });
            QStringList on;
            // Alarms notify s1, e1 and p1; events with code 111 or 120 add s2, t1 and p2, so the
            // code-111 recovery gets only those three.
            if (!recovery)
                on << QStringLiteral("s1") << QStringLiteral("e1") << QStringLiteral("p1");
            if (fire || panic)
                on << QStringLiteral("s2") << QStringLiteral("t1") << QStringLiteral("p2");
            SetDestinations(record, on);
            records.append(record);
        }
    }
    return records;
}

QList<TSimRecord> TSimDefaultTables::ServiceEvents()
{
    // The 24 service types come first as new events, then recoveries for GSM, NW and PWR only, 27
    // records in all. Index 12 is skipped, so MRS1, the thirteenth type, gets 13 and the last
    // recovery gets 27.
    QList<TSimRecord> records;
    int index = 0;
    auto add = [&](const TServiceType &_Type, bool _Recovery) {
        if (index == 12)
            ++index; // a deleted event's gap
        const QString type = Text(_Type.Type);
        // Arming is reported as a recovery, the rest as new events.
        const bool arming = type == QLatin1String("ARM") || type == QLatin1String("RARM");
        // A recovery keeps the first word of the type name: "Tápfeszültség alacsony" becomes
        // "Tápfeszültség hiba helyreállt".
        const QString name = _Recovery
            ? Text(_Type.Name).section(QLatin1Char(' '), 0, 0) + Text(" hiba helyreállt")
            : Text(_Type.Name);
        const bool call = type == QLatin1String("MTC");
        TSimRecord record = Make(index++,
            { { "etype", type }, { "evq", call ? QStringLiteral("0,3,") : QString() },
                { "ecm", call ? QStringLiteral("ad") : QString() }, { "name", name },
                { "uid", Uid(QStringLiteral("SRVEV") + name) }, { "ccode", Text(_Type.Code) },
                { "ctype", arming || _Recovery ? QStringLiteral("3") : QStringLiteral("1") },
                { "cpart", Text(_Type.Partition) }, { "czone", Text(_Type.Zone) },
                { "sname", QStringLiteral("DEFAULT") }, { "vi", QStringLiteral("0") }, { "msg", name },
                { "rp1", QString() }, { "rp2", QString() }, { "cam", QString() } });
        QStringList on;
        // GSM, NW, PWR, AFL, AFR and OCL notify s1 and e1, and their recoveries carry the same
        // switches. p1 goes to types ending in ARM or DA, which here are ARM, RARM, DA and RDA.
        if (QStringList { QStringLiteral("GSM"), QStringLiteral("NW"), QStringLiteral("PWR"),
                QStringLiteral("AFL"), QStringLiteral("AFR"), QStringLiteral("OCL") }
                .contains(type))
            on << QStringLiteral("s1") << QStringLiteral("e1");
        if (type.endsWith(QLatin1String("ARM")) || type.endsWith(QLatin1String("DA")))
            on << QStringLiteral("p1");
        SetDestinations(record, on);
        records.append(record);
    };
    for (const TServiceType &type : ServiceTypes)
        add(type, false);
    for (const TServiceType &type : ServiceTypes) {
        const QLatin1String code(type.Type);
        if (code == QLatin1String("GSM") || code == QLatin1String("NW") || code == QLatin1String("PWR"))
            add(type, true);
    }
    return records;
}

QList<TSimRecord> TSimDefaultTables::SmsCommands()
{
    struct
    {
        const char *Name, *Command, *Arm, *Relay1, *Relay2;
    } const commands[] = {
        { "Élesítés SMS", "ARM", "a", "", "" },
        { "Hatástalanítás SMS", "DISARM", "d", "", "" },
        { "Kimenet 1 be", "OUT1 ON", "", "on", "" },
        { "Kimenet 1 ki", "OUT1 OFF", "", "off", "" },
        { "Kapunyitás", "KAPU", "", "", "mono, 3000" },
    };
    QList<TSimRecord> records;
    int index = 0;
    // Five commands at indices 0–4 with no gap; each notifies only s1, and its uid seed is the
    // command text.
    for (const auto &c : commands) {
        TSimRecord record = Make(index++,
            { { "name", Text(c.Name) }, { "cmd", Text(c.Command) }, { "ecm", Text(c.Arm) },
                { "uid", Uid(QStringLiteral("UEVCFG") + Text(c.Command)) },
                { "ccode", QStringLiteral("000") }, { "ctype", QStringLiteral("1") },
                { "cpart", QStringLiteral("00") }, { "czone", QStringLiteral("000") },
                { "sname", QStringLiteral("DEFAULT") }, { "vi", QStringLiteral("1") },
                { "msg", Text(c.Name) + Text(" OK") }, { "rp1", Text(c.Relay1) }, { "rp2", Text(c.Relay2) },
                { "cam", QString() } });
        SetDestinations(record, { QStringLiteral("s1") });
        records.append(record);
    }
    return records;
}

QList<TSimRecord> TSimDefaultTables::ProtectedSettings()
{
    // The uids are fixed literals, and each list is bounded by commas at both ends.
    return {
        Make(0, { { "uid", QStringLiteral("e3c46262") }, { "list", QStringLiteral(",GPRS:APN1.ICCL,") } }),
        Make(1, { { "uid", QStringLiteral("ce18e4a4") }, { "list", QStringLiteral(",IPC:CFG.UC,") } }),
        Make(2,
            { { "uid", QStringLiteral("144cad34") },
                { "list", QStringLiteral(",IPC1:CFG,IPC2:CFG,IPC3:CFG,IPC4:CFG,") } }),
    };
}

QList<TSimRecord> TSimDefaultTables::VoiceSlots()
{
    const char *const uploaded[] = { "Riasztás", "Tűzjelzés", "Pánik", "Kapunyitás" };
    QList<TSimRecord> records;
    // Fifteen slots at indices 0–14, named by their numbers. Slots 1–4 are marked used and have
    // captions; the rest get "Audio n" and st 0.
    for (int slot = 1; slot <= 15; ++slot) {
        const bool used = slot <= 4;
        records.append(Make(slot - 1,
            { { "name", QString::number(slot) },
                { "caption", used ? Text(uploaded[slot - 1]) : QStringLiteral("Audio %1").arg(slot) },
                { "st", used ? QStringLiteral("1") : QStringLiteral("0") } }));
    }
    return records;
}

QList<TSimRecord> TSimDefaultTables::Events()
{
    // The events replay the configured input and service events over six weeks. Channel
    // states: "*" delivered, "-" not used, "E" failed, "R" replaced by the reserve; the
    // newest few are still "?" (new), "+" (queued) or "P" (in progress).
    QList<TSimRecord> sources = InputEvents() + ServiceEvents();
    QList<TSimRecord> records;
    for (int i = 0; i < EventCount; ++i) {
        // Since 7 and 37 share no factor, stepping by 7 visits every source once in 37 events. For
        // example, i = 0, 1, 2 take sources 0, 7 and 14, and the last of these is the fifth
        // service event.
        const TSimRecord &source = sources.at((i * 7) % sources.size());
        // Only input events carry an inid field, and that decides ctab.
        const bool fromInputs = source.Fields.contains(QStringLiteral("inid"));
        // Events where i % 17 == 5 (5, 22, 39, …) show the first receiver failed and the second
        // delivered; all others show the first delivered and the second as "R".
        const bool primaryFailed = i % 17 == 5;
        // The last three events (fromNewest 0, 1, 2) get "?", "+" and "P", which override m1 and
        // every destination that is switched on.
        const int fromNewest = EventCount - 1 - i;
        const QString pending = fromNewest == 0 ? QStringLiteral("?")
            : fromNewest == 1                   ? QStringLiteral("+")
            : fromNewest == 2                   ? QStringLiteral("P")
                                                : QString();
        // Indices run from FirstEventIndex with no gaps, and times step by 12347 seconds from
        // FirstEventTime.
        TSimRecord record = Make(FirstEventIndex + i,
            { { "uid", Uid(QStringLiteral("EVENT%1").arg(i)) },
                { "time", QString::number(FirstEventTime + qint64(i) * 12347) },
                { "type", source.Field(QStringLiteral("ctype")) },
                { "ctab", fromInputs ? QStringLiteral("INEV") : QStringLiteral("SRVEV") },
                { "name", source.Field(QStringLiteral("name")) }, { "cuser", QStringLiteral("4521") },
                { "ccode", source.Field(QStringLiteral("ccode")) },
                { "cpart", source.Field(QStringLiteral("cpart")) },
                { "czone", source.Field(QStringLiteral("czone")) },
                { "m1",
                    !pending.isEmpty()  ? pending
                        : primaryFailed ? QStringLiteral("E")
                                        : QStringLiteral("*") },
                { "m2", primaryFailed ? QStringLiteral("*") : QStringLiteral("R") },
                { "m3", QStringLiteral("-") }, { "m4", QStringLiteral("-") },
                { "c1",
                    source.Field(QStringLiteral("t1")) == QLatin1String("1") ? QStringLiteral("*")
                                                                             : QStringLiteral("-") },
                { "c2", QStringLiteral("-") } });
        // The families and counts must match SetDestinations, since each switch is read from the
        // source record. A switch that is off in the source shows "-"; one that is on shows "*",
        // or "E" when i % 23 == 3.
        for (const char *family : { "s", "t", "e", "p" }) {
            const int count = (*family == 's' || *family == 't') ? 10 : 4;
            for (int n = 1; n <= count; ++n) {
                const QString field = QString::fromLatin1(family) + QString::number(n);
                QString state = QStringLiteral("-");
                if (source.Field(field) == QLatin1String("1"))
                    state = !pending.isEmpty() ? pending
                                               : (i % 23 == 3 ? QStringLiteral("E") : QStringLiteral("*"));
                record.Fields.insert(field, state);
            }
        }
        records.append(record);
    }
    return records;
}

QList<TSimRecord> TSimDefaultTables::DebugLog()
{
    const char *const lines[] = {
        "(1)Boot done, FW 8.2.14",
        "(12)GSM registered, RSSI -71 dBm",
        "(20)IPC1 connected 81.182.40.17:3333",
        "(21)IPC1 life signal sent",
        "(30)Input IN2 active",
        "(31)Input IN2 restored",
        "(40)SMS sent to +36301234567",
        "(50)NTP sync 0.pool.ntp.org",
        "(60)Armed by APPID1",
        "(61)Disarmed by SMS",
        "(22)IPC2 connect failed, retry in 30 s",
    };
    // Taking the count from the array keeps the modulo right when lines are added or removed.
    const qsizetype kinds = sizeof(lines) / sizeof(lines[0]);
    // The module writes its local time (Central European) as text.
    const QDateTime start
        = QDateTime::fromSecsSinceEpoch(FirstEventTime + 41 * 86400, Qt::OffsetFromUTC, 3600);
    QList<TSimRecord> records;
    // Since 5 and 11 share no factor, line (i * 5) % 11 cycles through all eleven texts: 0, 5, 10,
    // 4, …
    for (int i = 0; i < DebugLogCount; ++i) {
        records.append(Make(i,
            { { "time", start.addSecs(qint64(i) * 197).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")) },
                { "text", Text(lines[(i * 5) % kinds]) } }));
    }
    return records;
}

QList<TSimRecord> TSimDefaultTables::ModemUpdates()
{
    // A single offered modem update at index 0.
    return { Make(0,
        { { "vkey", QStringLiteral("EG915UEUABR03A06M08") },
            { "url", QStringLiteral("https://fota.example.net/eg915u/R03A06M08.zip") },
            { "comm", Text("Előző ajánlat") } }) };
}
