/*
 * Builds the default module's configuration as a list of property defaults in group order (IP
 * channels, phone and mail destinations, devices and cameras, system settings) and writes it into
 * a TSimModule. Install sets the identity, attaches the tables and flash, calls Reset, registers
 * the factory-reset writer and then attaches the status. Reset reapplies the properties through
 * InstallProperties, sets the table key order and refills the tables. InstallProperties ends with
 * SetFactoryLocked(false), which sets the read-only marks of the configuration keys and the reader
 * of the lock list. The default list is rebuilt on every call, never cached.
 */
#include "SimDefaultModule.h"

#include "SimStatus.h"

#include "Common/AES.h"
#include "Common/Base64.h"
#include "Common/MD5.h"
#include "SimDefaultTables.h"
#include "SimFlash.h"
#include "SimModule.h"
#include "SimTables.h"

namespace {

using TKind = TSimDefaultModule::TKind;
using TDefault = TSimDefaultModule::TPropertyDefault;

// LockFlagKey reads "1" or "0" and is checked by the factory-reset writer; LockListKey is served
// by a reader that SetFactoryLocked registers.
const QString LockFlagKey = QStringLiteral("NIVO:FCFF");
const QString LockListKey = QStringLiteral("NIVO:FCFG");

QString Text(const char *_Value)
{
    // The literals hold accented characters, so they are read as UTF-8 rather than Latin-1.
    return QString::fromUtf8(_Value);
}

TDefault Int(const QString &_Key, qlonglong _Value)
{
    // Integers carry size 0 and store their value as decimal text, e.g. 0x1A2B becomes "6699".
    return { _Key, TKind::Integer, 0, QString::number(_Value) };
}

TDefault Str(const QString &_Key, int _Size, const QString &_Value)
{
    // _Size is the text's maximum length as the program holds it; the value is not checked against
    // it here.
    return { _Key, TKind::Text, _Size, _Value };
}

QString Key(const char *_Object, int _Instance, const char *_Rest)
{
    // An instance of 0 or less leaves the number out: Key("IPC", 2, "CFG.IP") gives "IPC2:CFG.IP",
    // Key("IPC", 0, "CFG.IP") gives "IPC:CFG.IP".
    return QString::fromLatin1(_Object) + (_Instance > 0 ? QString::number(_Instance) : QString())
        + QLatin1Char(':') + QString::fromLatin1(_Rest);
}

// The IP channels: two receivers in use (a ZAX centre and a SIA IP backup), the third
// known only by its address, the fourth free.
void AddIpChannels(QList<TDefault> &_Defaults)
{
    struct TChannel
    {
        const char *Ip, *Protocol, *Name, *Key, *TimeType;
        int Port, LifeSignal;
    };
    const TChannel channels[] = {
        { "81.182.40.17", "ZAX", "Diszpécser központ", "", "U", 3333, 60000 },
        { "81.182.40.18", "SIA IP", "Tartalék vevő", "00112233445566778899AABBCCDDEEFF", "L", 3334, 90000 },
        { "10.20.30.40", "NIVOMON", "", "", "U", 5001, 120000 },
        { "", "ZAX", "", "", "U", 3333, 60000 },
    };
    // Each channel gets the same ten keys in the same order, so the list runs channel by channel;
    // NP is four wide only for channel 3, and CS is 1 only for channel 2.
    for (int n = 1; n <= 4; ++n) {
        const TChannel &c = channels[n - 1];
        _Defaults += {
            Str(Key("IPC", n, "CFG.IP"), 35, Text(c.Ip)),
            Int(Key("IPC", n, "CFG.PORT"), c.Port),
            Str(Key("IPC", n, "CFG.PROTO"), 10, Text(c.Protocol)),
            Int(Key("IPC", n, "CFG.LFQ"), c.LifeSignal),
            Str(Key("IPC", n, "CFG.NAME"), 35, Text(c.Name)),
            Str(Key("IPC", n, "CFG.NP"), n == 3 ? 4 : 5, QStringLiteral("TCP")),
            Int(Key("IPC", n, "CFG.FORCE"), 1),
            Str(Key("IPC", n, "CFG.CRK"), 32, Text(c.Key)),
            Str(Key("IPC", n, "CFG.TT"), 5, Text(c.TimeType)),
            Int(Key("IPC", n, "CFG.CS"), n == 2 ? 1 : 0),
        };
    }
    // These channel-wide keys have no instance number and come after all four channels.
    _Defaults += {
        Int(QStringLiteral("IPC:CFG.DID"), 0x1A2B),
        Int(QStringLiteral("IPC:CFG.SID"), 0x123),
        Str(QStringLiteral("IPC:CFG.UC"), 50, QStringLiteral("004521")),
        Str(QStringLiteral("IPC:CFG.SIAID"), 50, QStringLiteral("L0#4521")),
    };
}

void AddPhoneAndMailDestinations(QList<TDefault> &_Defaults)
{
    const char *const smsNames[] = { "Kovács Béla", "Szabó Anna", "Őrszolgálat" };
    const char *const smsNumbers[] = { "+36301234567", "+36209876543", "+36701112233" };
    // Ten SMS slots; only the first three have a name and number. PHNR is 31 wide for slots 1–4
    // and 50 for the rest; ACKM is 2 only in slot 3 and INCT is 1 only in slot 1.
    for (int n = 1; n <= 10; ++n) {
        _Defaults += {
            Str(Key("SMSC", n, "CFG.NAME"), 50, n <= 3 ? Text(smsNames[n - 1]) : QString()),
            Str(Key("SMSC", n, "CFG.PHNR"), n <= 4 ? 31 : 50, n <= 3 ? Text(smsNumbers[n - 1]) : QString()),
            Int(Key("SMSC", n, "CFG.ACKM"), n == 3 ? 2 : 0),
            Int(Key("SMSC", n, "CFG.INCT"), n == 1 ? 1 : 0),
        };
    }
    // One SMS-wide setting sits between the SMS slots and the two GSM call destinations.
    _Defaults += Int(QStringLiteral("SMSC:CFG.SDT"), 30);
    _Defaults += {
        Str(QStringLiteral("GSMC1:CFG.NAME"), 50, Text("Ügyelet")),
        Str(QStringLiteral("GSMC1:CFG.PHNR"), 50, QStringLiteral("+3612345678")),
        Int(QStringLiteral("GSMC1:CFG.TD"), 50),
        Str(QStringLiteral("GSMC2:CFG.NAME"), 50, QString()),
        Str(QStringLiteral("GSMC2:CFG.PHNR"), 50, QStringLiteral("+36309998877")),
        Int(QStringLiteral("GSMC2:CFG.TD"), 50),
    };
    // Four mail slots, only the first filled.
    for (int n = 1; n <= 4; ++n) {
        _Defaults += {
            Str(Key("EMAIL", n, "CFG.ADDR"), 50, n == 1 ? QStringLiteral("riasztas@example.com") : QString()),
            Str(Key("EMAIL", n, "CFG.NAME"), 50, n == 1 ? Text("Riasztási postafiók") : QString()),
        };
    }
    _Defaults += Str(QStringLiteral("EMAIL:CFG.SUBJ"), 20, Text("Kestrel4 esemény"));
}

// Mobile devices and cameras; the push passwords are kept encrypted, the camera address in
// Base64, as the module stores them.
void AddDevicesAndCameras(QList<TDefault> &_Defaults)
{
    struct TDevice
    {
        const char *HardwareName, *Name, *AppId, *Password;
    };
    const TDevice devices[] = {
        { "Pixel 7", "Béla telefonja", "c4f1a9e2-77d0-4b3e-9a51-2f6e8d1b0c3a",
            TSimDefaultModule::PushPassword1 },
        { "iPhone 13", "Anna telefonja", "0b9e6f42-1d8c-4e7a-b3f5-9a2c7e41d680",
            TSimDefaultModule::PushPassword2 },
        { "", "", "", "" },
        { "", "", "", "" },
    };
    for (int n = 1; n <= 4; ++n) {
        const TDevice &d = devices[n - 1];
        // An empty password stays empty instead of being encrypted, so the two unused device slots
        // read as blank.
        const QString password = Text(d.Password);
        _Defaults += {
            Str(Key("APPID", n, "CFG.HWNAME"), 50, Text(d.HardwareName)),
            Str(Key("APPID", n, "CFG.NAME"), 50, Text(d.Name)),
            Str(Key("APPID", n, "CFG.APPID"), 50, Text(d.AppId)),
            Str(Key("APPID", n, "CFG.PW"), 50,
                password.isEmpty() ? QString() : TEncryptionAES::EncryptStringECBAES(password)),
        };
    }
    // All four cameras have type "P"; only the first has an address (the URL in Base64) and a
    // name.
    for (int n = 1; n <= 4; ++n) {
        _Defaults += {
            Str(Key("CAM", n, "CFG.URL"), 250,
                n == 1 ? TBase64Encoder::EncodeUTF8(
                    QStringLiteral("http://192.168.1.64/ISAPI/Streaming/channels/101/picture"))
                       : QString()),
            Str(Key("CAM", n, "CFG.NAME"), 20, n == 1 ? Text("Bejárat") : QString()),
            Str(Key("CAM", n, "CFG.TYPE"), 5, QStringLiteral("P")),
        };
    }
}

void AddSystemSettings(QList<TDefault> &_Defaults)
{
    // Only SYS:ID.SIM1 and FOTA:CFG.VER set the fifth field and are read-only; the other entries
    // here keep the default false. The SIM PIN is encrypted each time the list is built.
    _Defaults += {
        Str(QStringLiteral("GPRS:APN1.APN"), 50, QStringLiteral("internet.telekom")),
        Str(QStringLiteral("GPRS:APN1.UN"), 25, QString()),
        Str(QStringLiteral("GPRS:APN1.PW"), 25, QString()),
        Str(QStringLiteral("GPRS:APN1.PIN"), 32,
            TEncryptionAES::EncryptStringECBAES(Text(TSimDefaultModule::SimPin))),
        Int(QStringLiteral("GPRS:APN1.ICCL"), 0),
        Str(QStringLiteral("CALL:FWNR1.PN"), 31, QString()),
        Int(QStringLiteral("CALL:FWNR1.FULL"), 0),
        Str(QStringLiteral("SYS:CONF.SMODE"), 5, QStringLiteral("GSM")),
        // Central European time: standard bias -60 min, summer time from the last Sunday of
        // March 02:00 to the last Sunday of October 03:00.
        Int(QStringLiteral("SYS:DATE.TZI"), 20),
        Int(QStringLiteral("SYS:DATE.TZ"), 60),
        Int(QStringLiteral("SYS:DATE.DLEN"), 1),
        Str(QStringLiteral("SYS:DATE.DLSUM"), 50, QStringLiteral("3;5;1;120;60")),
        Str(QStringLiteral("SYS:DATE.DLWIN"), 50, QStringLiteral("10;5;1;180;-60")),
        Str(QStringLiteral("SYS:DATE.FMT"), 25, QStringLiteral("YYYY.MM.DD. hh:mm:ss")),
        { QStringLiteral("SYS:ID.SIM1"), TKind::Text, 50, QStringLiteral("8936302019051234567"), true },
        Str(QStringLiteral("REM:IPR1.IP"), 50, QStringLiteral("relay.example.net")),
        Str(QStringLiteral("REM:IPR1.PORT"), 5, QStringLiteral("2020")),
        Str(QStringLiteral("NTP:CFG.H1"), 50, QStringLiteral("0.pool.ntp.org")),
        Str(QStringLiteral("NTP:CFG.H2"), 50, QStringLiteral("1.pool.ntp.org")),
        Int(QStringLiteral("ARM:CFG.MODE"), 0),
        Int(QStringLiteral("ARM:CFG.ATIM"), 5),
        Int(QStringLiteral("ARM:CFG.ACNT"), 1),
        Int(QStringLiteral("TSTR:CFG.TP"), 1),
        Str(QStringLiteral("TSTR:CFG.TS"), 5, QStringLiteral("06:30")),
        Int(QStringLiteral("GVOICE:CFG.NVM"), 3),
        Int(QStringLiteral("GVOICE:CFG.NVS"), 2),
        Int(QStringLiteral("GVOICE:CFG.NVS2"), 0),
        Int(QStringLiteral("VCALL:GSMM.UIC"), 0),
        Int(QStringLiteral("ERR:CFG.P1L"), 11500),
        Int(QStringLiteral("ERR:CFG.P1H"), 12200),
        Str(QStringLiteral("DEV:UCFG.MAC"), 50, QStringLiteral("00:1E:C0:4A:7B:21")),
        Str(QStringLiteral("DEV:UCFG.LOCK"), 5, QStringLiteral("0")),
        Int(QStringLiteral("MDM1:CFG.NWS"), 0),
        Int(QStringLiteral("MDM1:CFG.NWCE"), 1),
        Int(QStringLiteral("MDM1:CFG.NC"), 7),
        Int(QStringLiteral("MDM1:CFG.VE"), 1),
        Str(QStringLiteral("MDM1:CFG.SC"), 30, QStringLiteral("+36309888000")),
        Str(QStringLiteral("MDM1:CFG.OPS"), 50, QString()),
        Int(QStringLiteral("GSM:CONF.SLM"), 0),
        Int(QStringLiteral("GSM:CONF.SLMF"), 0),
        Int(QStringLiteral("GSM:CONF.OCL"), 10),
        Int(QStringLiteral("MLC:CFG.LIMA1"), 10485760),
        Int(QStringLiteral("MLC:CFG.LIMA2"), 12582912),
        Int(QStringLiteral("MLC:CFG.MDA"), 5),
        Int(QStringLiteral("MLC:CFG.TRUA"), 10240),
        Int(QStringLiteral("EV:CCFG.MAX"), 3),
        { QStringLiteral("FOTA:CFG.VER"), TKind::Text, 50, QStringLiteral("EG915UEUABR03A05M08"), true },
    };
}

QString FactoryConfiguration(const TSimModule &_Module, const QStringList &_Keys)
{
    // The program reads the list from the 17th character of the reply, which begins with
    // "NIVO:FCFG=": six characters of header ("FC", the count, "#$") come first. Every
    // entry ends with "$", so the piece after the last "$" is empty.
    QString text = QStringLiteral("FC%1#$").arg(_Keys.size(), 2, 10, QLatin1Char('0'));
    for (const QString &key : _Keys)
        text += key + QLatin1Char('=') + _Module.Property(key).value_or(QString()) + QLatin1Char('$');
    return text;
}

} // namespace

QList<TSimDefaultModule::TPropertyDefault> TSimDefaultModule::PropertyDefaults()
{
    // The encrypted values are computed anew on each call, and the order of the four Add calls is
    // the group order that ConfigurationKeys reports.
    QList<TDefault> defaults;
    AddIpChannels(defaults);
    AddPhoneAndMailDestinations(defaults);
    AddDevicesAndCameras(defaults);
    AddSystemSettings(defaults);
    return defaults;
}

QStringList TSimDefaultModule::ConfigurationKeys()
{
    // Keys only, in PropertyDefaults order; Reset hands this order to the tables.
    QStringList keys;
    for (const TDefault &entry : PropertyDefaults())
        keys.append(entry.Key);
    return keys;
}

QString TSimDefaultModule::AdminDigest()
{
    // Only the digests reach the module, through SetPasswordDigests in InstallProperties.
    return THasherMD5::HashMD5(Text(AdminPassword));
}

QString TSimDefaultModule::SuperAdminDigest()
{
    return THasherMD5::HashMD5(Text(SuperAdminPassword));
}

QStringList TSimDefaultModule::LockedKeys()
{
    // The default key list of SetFactoryLocked.
    return { QStringLiteral("IPC1:CFG.IP"), QStringLiteral("IPC1:CFG.PORT"), QStringLiteral("IPC1:CFG.PROTO"),
        QStringLiteral("IPC:CFG.DID"), QStringLiteral("GPRS:APN1.APN") };
}

std::shared_ptr<TSimTables> TSimDefaultModule::Install(TSimModule &_Module)
{
    // The identity is written only here; Reset does not touch it, so a factory reset keeps it.
    _Module.SetProperty(QString::fromLatin1(TSimModule::HardwareDescriptionKey), Text(HardwareDescription));
    _Module.SetProperty(QString::fromLatin1(TSimModule::UIDKey), Text(UID));
    std::shared_ptr<TSimTables> tables = TSimTables::Attach(_Module);
    TSimFlash::Attach(_Module);
    Reset(_Module, *tables);
    // A factory reset brings the defaults back; a locked module (factory configuration or
    // the reset lock property) refuses it.
    TSimModule *module = &_Module;
    // The writer keeps raw pointers to the module and the tables, so both must outlive its
    // registration.
    TSimTables *tablesOfModule = tables.get();
    _Module.RegisterPropertyWriter(
        QStringLiteral("REM:FRESET"), [module, tablesOfModule](const QString &_Value) {
            // Only "1", with surrounding spaces allowed, starts a reset; any other value is
            // refused by returning false.
            if (_Value.trimmed() != QLatin1String("1"))
                return false;
            // The reset is refused unless the lock flag reads exactly "0", so a missing flag also
            // refuses it. It is also refused when DEV:UCFG.LOCK reads "1".
            if (module->Property(LockFlagKey).value_or(QString()) != QLatin1String("0")
                || module->Property(QStringLiteral("DEV:UCFG.LOCK")).value_or(QString())
                    == QLatin1String("1"))
                return false;
            Reset(*module, *tablesOfModule);
            return true;
        });
    // Status is attached last, after the tables already hold their default content.
    TSimStatus::Attach(_Module, tables);
    return tables;
}

void TSimDefaultModule::Reset(TSimModule &_Module, TSimTables &_Tables)
{
    // Properties come first, then the key order, then Clear before Fill, so records from before
    // the reset do not survive next to the defaults.
    InstallProperties(_Module);
    _Tables.SetConfigKeyOrder(ConfigurationKeys());
    _Tables.Clear();
    TSimDefaultTables::Fill(_Tables);
}

void TSimDefaultModule::InstallProperties(TSimModule &_Module)
{
    for (const TDefault &entry : PropertyDefaults()) {
        // Every default's read-only flag is set as well, which also lifts a lock's marks on the
        // configuration keys.
        _Module.SetProperty(entry.Key, entry.Value);
        _Module.SetReadOnly(entry.Key, entry.ReadOnly);
    }
    // These keys are outside the configuration list, so ConfigurationKeys does not report them,
    // but Reset still writes them back.
    _Module.SetProperty(QStringLiteral("SLOG:ENABLED"), QStringLiteral("DEBUG"));
    _Module.SetProperty(QStringLiteral("REM:STATE"), QStringLiteral("0"));
    _Module.SetProperty(QStringLiteral("FOTA:CFG.AVER"), QStringLiteral("EG915UEUABR03A07M08"));
    _Module.SetPasswordDigests(AdminDigest(), SuperAdminDigest());
    // The receiver identifiers are the super administrator's: the module refuses them to an
    // administrator's login.
    for (const char *key : { "IPC:CFG.DID", "IPC:CFG.SID", "IPC:CFG.UC", "IPC:CFG.SIAID" })
        _Module.SetKeyLevel(QString::fromLatin1(key), 2);
    // The module ends up unlocked: the flag reads "0" and the lock list reads empty.
    SetFactoryLocked(_Module, false);
}

void TSimDefaultModule::SetFactoryLocked(TSimModule &_Module, bool _Locked, const QStringList &_Keys)
{
    // Restoring each default's own read-only flag first makes an earlier lock's configuration keys
    // writable again before the new list is marked; a locked key outside the defaults keeps its
    // mark.
    for (const TDefault &entry : PropertyDefaults())
        _Module.SetReadOnly(entry.Key, entry.ReadOnly);
    // Unlocking ignores _Keys, so the reader captures an empty list.
    const QStringList keys = _Locked ? _Keys : QStringList();
    for (const QString &key : keys)
        _Module.SetReadOnly(key, true);
    _Module.SetProperty(LockFlagKey, _Locked ? QStringLiteral("1") : QStringLiteral("0"));
    // Both lock keys are read-only, so the program cannot switch the lock by writing them.
    _Module.SetReadOnly(LockFlagKey, true);
    _Module.SetReadOnly(LockListKey, true);
    TSimModule *module = &_Module;
    // The reader captures the key list by value and reads the values at read time, so a later
    // property change shows in the next read.
    _Module.RegisterPropertyReader(LockListKey, [module, keys]() -> std::optional<QString> {
        return keys.isEmpty() ? QString() : FactoryConfiguration(*module, keys);
    });
}
