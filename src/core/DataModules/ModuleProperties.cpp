/*
 * Builds the ordered field definitions of the module property record and turns them into table
 * fields. A private builder appends one definition per call, so the order of the statements in
 * Definitions is the order of the fields. Each repeats a call for a range of instance numbers, and
 * Key forms the names. CreateFields adds each definition to a table and gives the field its
 * default. IsDisplayField recognises names ending in either of the program's suffixes.
 */
#include "ModuleProperties.h"

#include "MemData.h"

namespace ModuleProperties {

namespace {

// Size of a text field when Text is called without one; CAMn:CFG.NAME and EMAIL:CFG.SUBJ take it.
constexpr int DefaultStringSize = 20;

class TBuilder
{
public:
    // Definitions in the order they were appended; Definitions returns this list.
    QList<TPropertyDef> Defs;

    // Read-and-written text; with no default given, the stored default is an empty QString rather
    // than a null QVariant.
    void Text(const QString &_Key, int _Size = DefaultStringSize, const QVariant &_Default = QString())
    {
        Defs.append({ _Key, ftString, _Size, TagProperty, _Default });
    }
    void Integer(const QString &_Key, int _Default = 0)
    {
        Defs.append({ _Key, ftInteger, 0, TagProperty, _Default });
    }
    // Companions and reported values: never written.
    void ShownText(const QString &_Key, int _Size, const QVariant &_Default = QString())
    {
        // Same shape as Text but tagged TagNever, and its size must always be given.
        Defs.append({ _Key, ftString, _Size, TagNever, _Default });
    }
    // Integer companions always get size 0 and default 0.
    void ShownInteger(const QString &_Key) { Defs.append({ _Key, ftInteger, 0, TagNever, 0 }); }
    // Unlike ShownInteger, the default stays a null QVariant unless one is given.
    void ShownFloat(const QString &_Key, const QVariant &_Default = QVariant())
    {
        Defs.append({ _Key, ftFloat, 0, TagNever, _Default });
    }

    // _Add once for each instance n of _First.._Last.
    template <typename TAdd> void Each(int _First, int _Last, TAdd &&_Add)
    {
        // Inclusive at both ends: Each(1, 4, ...) calls _Add with 1, 2, 3 and 4, and a _First
        // above _Last adds nothing.
        for (int n = _First; n <= _Last; ++n)
            _Add(n);
    }
};

// "IPC" + n + ":" + "CFG.IP".
QString Key(const char *_Object, int _Instance, const char *_Rest)
{
    // Instance numbers are written in decimal without padding, so Key("SMSC", 10, "CFG.NAME")
    // gives "SMSC10:CFG.NAME".
    return QString::fromLatin1(_Object) + QString::number(_Instance) + QLatin1Char(':')
        + QString::fromLatin1(_Rest);
}

// Overload for keys that have no instance number, taken as they stand.
QString Key(const char *_Key)
{
    return QString::fromLatin1(_Key);
}

} // namespace

// Builds a new list on each call. Groups run per key family, not per instance: all four
// IPCn:CFG.IP come before any IPCn:CFG.PORT.
QList<TPropertyDef> Definitions()
{
    TBuilder b;
    b.Each(1, 4, [&](int n) { b.Text(Key("IPC", n, "CFG.IP"), 35); });
    b.Each(1, 4, [&](int n) { b.Integer(Key("IPC", n, "CFG.PORT"), 3333); });
    b.Each(1, 4, [&](int n) { b.Text(Key("IPC", n, "CFG.PROTO"), 10, QStringLiteral("ZAX")); });
    b.Each(1, 4, [&](int n) { b.Integer(Key("IPC", n, "CFG.LFQ"), 60000); });
    b.Each(1, 4, [&](int n) { b.Text(Key("IPC", n, "CFG.NAME"), 35); });
    b.Each(1, 10, [&](int n) { b.Text(Key("SMSC", n, "CFG.NAME"), 50); });
    // SMSC1 to SMSC4 get 31 characters and SMSC5 to SMSC10 get 50.
    b.Each(1, 10, [&](int n) { b.Text(Key("SMSC", n, "CFG.PHNR"), n <= 4 ? 31 : 50); });
    // IPC3 gets size 4 and the other instances get 5; all of them default to "TCP".
    b.Each(1, 4, [&](int n) { b.Text(Key("IPC", n, "CFG.NP"), n == 3 ? 4 : 5, QStringLiteral("TCP")); });
    b.Each(1, 4, [&](int n) { b.Integer(Key("IPC", n, "CFG.FORCE"), 1); });
    b.Text(Key("GPRS:APN1.APN"), 50);
    b.Text(Key("GPRS:APN1.UN"), 25);
    b.Text(Key("GPRS:APN1.PW"), 25);
    b.Text(Key("CALL:FWNR1.PN"), 31);
    // Shown float companions of the four CFG.LFQ integers, each defaulting to 60.0.
    b.Each(1, 4, [&](int n) { b.ShownFloat(Key("IPC", n, "CFG.LFQ.DISPLAY"), 60.0); });
    b.Text(Key("GPRS:APN1.PIN"), 32);
    // Shown companion of the PIN with a size of only 5, against the PIN's 32.
    b.ShownText(Key("GPRS:APN1.PIN.DISPLAY"), 5);
    b.Integer(Key("IPC:CFG.DID"));
    b.Integer(Key("IPC:CFG.SID"));
    // Shown hex companions of the two integers above; IsDisplayField matches them by their ".HEX"
    // ending.
    b.ShownText(Key("IPC:CFG.DID.HEX"), 50);
    b.ShownText(Key("IPC:CFG.SID.HEX"), 50);
    b.Text(Key("IPC:CFG.UC"), 50);
    b.Text(Key("IPC:CFG.SIAID"), 50);
    // Both keys are added per instance before the next one, giving EMAIL1 ADDR, EMAIL1 NAME,
    // EMAIL2 ADDR, and so on.
    b.Each(1, 4, [&](int n) {
        b.Text(Key("EMAIL", n, "CFG.ADDR"), 50);
        b.Text(Key("EMAIL", n, "CFG.NAME"), 50);
    });
    b.Each(1, 4, [&](int n) { b.Text(Key("APPID", n, "CFG.HWNAME"), 50); });
    b.Each(1, 4, [&](int n) { b.Text(Key("APPID", n, "CFG.NAME"), 50); });
    b.Each(1, 4, [&](int n) { b.Text(Key("APPID", n, "CFG.APPID"), 50); });
    b.Each(1, 4, [&](int n) { b.Text(Key("CAM", n, "CFG.URL"), 250); });
    b.Each(1, 4, [&](int n) { b.ShownText(Key("CAM", n, "CFG.URL.DISPLAY"), 170); });
    b.Each(1, 4, [&](int n) { b.Text(Key("CAM", n, "CFG.NAME")); });
    b.Each(1, 4, [&](int n) { b.Text(Key("CAM", n, "CFG.TYPE"), 5, QStringLiteral("P")); });
    b.Text(Key("SYS:CONF.SMODE"), 5, QStringLiteral("GSM"));
    b.Text(Key("REM:IPR1.IP"), 50);
    b.Text(Key("REM:IPR1.PORT"), 5);
    b.Each(1, 4, [&](int n) { b.Text(Key("APPID", n, "CFG.PW"), 50); });
    b.Each(1, 4, [&](int n) { b.ShownText(Key("APPID", n, "CFG.PW.DISPLAY"), 50); });
    b.ShownText(Key("SYS:ID.SIM1"), 50);
    b.Each(1, 4, [&](int n) { b.Text(Key("IPC", n, "CFG.CRK"), 32); });
    b.Each(1, 2, [&](int n) { b.Text(Key("GSMC", n, "CFG.PHNR"), 50); });
    b.Each(1, 10, [&](int n) { b.Integer(Key("SMSC", n, "CFG.ACKM")); });
    // Starts at 2; the first instance is defined much later as SMSC1:CFG.INCT, so it sits further
    // down the field order.
    b.Each(2, 10, [&](int n) { b.Integer(Key("SMSC", n, "CFG.INCT")); });
    b.Each(1, 2, [&](int n) { b.Integer(Key("GSMC", n, "CFG.TD"), 50); });
    b.Integer(Key("ARM:CFG.MODE"));
    b.Integer(Key("ARM:CFG.ATIM"), 5);
    b.Integer(Key("ARM:CFG.ACNT"), 1);
    b.Integer(Key("TSTR:CFG.TP"), 1);
    b.Text(Key("TSTR:CFG.TS"), 5, QStringLiteral("00:00"));
    b.Each(1, 4, [&](int n) { b.Text(Key("IPC", n, "CFG.TT"), 5, QStringLiteral("U")); });
    b.Text(Key("NTP:CFG.H1"), 50);
    b.Text(Key("NTP:CFG.H2"), 50);
    b.Integer(Key("SYS:DATE.TZI"), 20);
    b.Integer(Key("SYS:DATE.TZ"));
    b.Integer(Key("SYS:DATE.DLEN"));
    b.Text(Key("SYS:DATE.DLSUM"), 50);
    b.Text(Key("SYS:DATE.DLWIN"), 50);
    b.Integer(Key("GVOICE:CFG.NVM"));
    b.Integer(Key("GVOICE:CFG.NVS"));
    b.Each(1, 2, [&](int n) { b.Text(Key("GSMC", n, "CFG.NAME"), 50); });
    b.Integer(Key("ERR:CFG.P1L"), 11500);
    b.Integer(Key("ERR:CFG.P1H"), 12200);
    b.Integer(Key("VCALL:GSMM.UIC"));
    b.ShownFloat(Key("ERR:CFG.P1L.DISPLAY"));
    b.ShownFloat(Key("ERR:CFG.P1H.DISPLAY"));
    b.Text(Key("DEV:UCFG.MAC"), 50);
    b.Integer(Key("MDM1:CFG.NWS"));
    b.Integer(Key("GSM:CONF.SLM"));
    b.ShownInteger(Key("GSM:CONF.SLM.DISPLAY"));
    b.Integer(Key("GSM:CONF.SLMF"));
    b.ShownInteger(Key("GSM:CONF.SLMF.DISPLAY"));
    b.Integer(Key("MDM1:CFG.NWCE"));
    // Per-instance integers with the default 0.
    b.Each(1, 4, [&](int n) { b.Integer(Key("IPC", n, "CFG.CS")); });
    b.Text(Key("DEV:UCFG.LOCK"), 5);
    b.Integer(Key("MLC:CFG.LIMA1"), 10485760);
    b.Integer(Key("MLC:CFG.LIMA2"), 12582912);
    b.Integer(Key("MLC:CFG.MDA"), 5);
    b.Integer(Key("MLC:CFG.TRUA"), 10240);
    b.Integer(Key("GPRS:APN1.ICCL"));
    b.ShownText(Key("TSTR:CFG.TS.DISPLAY"), 10);
    b.Text(Key("MDM1:CFG.SC"), 30);
    b.Integer(Key("GSM:CONF.OCL"));
    b.ShownInteger(Key("GSM:CONF.OCL.DISPLAY"));
    b.Integer(Key("CALL:FWNR1.FULL"));
    b.ShownInteger(Key("MLC:CFG.LIMA1.DISPLAY"));
    b.ShownInteger(Key("MLC:CFG.LIMA2.DISPLAY"));
    b.ShownInteger(Key("MLC:CFG.TRUA.DISPLAY"));
    b.Text(Key("SYS:DATE.FMT"), 25);
    b.Integer(Key("MDM1:CFG.NC"));
    b.Integer(Key("SMSC:CFG.SDT"));
    b.Text(Key("MDM1:CFG.OPS"), 50);
    b.Integer(Key("SMSC1:CFG.INCT"));
    b.Integer(Key("EV:CCFG.MAX"), 3);
    // A shown-only text that carries a fixed default string of its own.
    b.ShownText(Key("REM:IPR1.IP.DISPLAY"), 10, QStringLiteral("0DE49ECCC5"));
    b.Text(Key("EMAIL:CFG.SUBJ"));
    b.ShownText(Key("FOTA:CFG.VER"), 50);
    b.Integer(Key("MDM1:CFG.VE"));
    b.Integer(Key("GVOICE:CFG.NVS2"));
    return b.Defs;
}

void CreateFields(TMemData &_Table)
{
    // AddField returns a reference to the new field, which then takes the definition's default;
    // fields are added in the order Definitions gives.
    for (const TPropertyDef &def : Definitions()) {
        TMemField &field = _Table.AddField(def.Key, def.Type, def.Size, def.Tag);
        field.SetDefaultValue(def.Default);
    }
}

bool IsDisplayField(const QString &_Name)
{
    // Matches only the end of the name and is case-sensitive: "GSM:CONF.SLM.DISPLAY" and
    // "IPC:CFG.DID.HEX" match, while the unit suffix ".ME" does not.
    return _Name.endsWith(DisplaySuffix) || _Name.endsWith(HexSuffix);
}

} // namespace ModuleProperties
