// The module property model without a module: the record's layout and defaults, its display
// companions and change rules, reading a select result, the write list, locks, identification
// and rights, and the inputs' sensitivities.
#include "Common/Localizer.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleProperties.h"
#include "DataModules/PropertyConversions.h"
#include "LogCapture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a QString from UTF-8, so Hungarian and other non-ASCII literals keep their letters.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// "IPC{1..4}:CFG.IP" → IPC1:CFG.IP … IPC4:CFG.IP.
QStringList Expand(const QString &_Pattern)
{
    // Only the first {a..b} range is expanded, with both ends included, so "SMSC{2..10}:CFG.INCT"
    // gives nine keys from SMSC2 to SMSC10. A pattern without a range comes back as its only key.
    static const QRegularExpression range(QStringLiteral("\\{(\\d+)\\.\\.(\\d+)\\}"));
    const QRegularExpressionMatch match = range.match(_Pattern);
    if (!match.hasMatch())
        return { _Pattern };
    QStringList keys;
    // The range text is replaced by each number in turn, so the keys come out in ascending order.
    for (int n = match.captured(1).toInt(); n <= match.captured(2).toInt(); ++n)
        keys << QString(_Pattern).replace(match.capturedStart(), match.capturedLength(), QString::number(n));
    return keys;
}

// The record's keys in their order, as the module's documentation lists them.
QStringList ExpectedKeys()
{
    // The whole list is compared with FieldNames, so order matters: SMSC1:CFG.INCT, for example,
    // sits near the end, far from the SMSC2 to SMSC10 INCT keys.
    const char *const patterns[] = { "IPC{1..4}:CFG.IP", "IPC{1..4}:CFG.PORT", "IPC{1..4}:CFG.PROTO",
        "IPC{1..4}:CFG.LFQ", "IPC{1..4}:CFG.NAME", "SMSC{1..10}:CFG.NAME", "SMSC{1..10}:CFG.PHNR",
        "IPC{1..4}:CFG.NP", "IPC{1..4}:CFG.FORCE", "GPRS:APN1.APN", "GPRS:APN1.UN", "GPRS:APN1.PW",
        "CALL:FWNR1.PN", "IPC{1..4}:CFG.LFQ.DISPLAY", "GPRS:APN1.PIN", "GPRS:APN1.PIN.DISPLAY", "IPC:CFG.DID",
        "IPC:CFG.SID", "IPC:CFG.DID.HEX", "IPC:CFG.SID.HEX", "IPC:CFG.UC", "IPC:CFG.SIAID", "EMAIL1:CFG.ADDR",
        "EMAIL1:CFG.NAME", "EMAIL2:CFG.ADDR", "EMAIL2:CFG.NAME", "EMAIL3:CFG.ADDR", "EMAIL3:CFG.NAME",
        "EMAIL4:CFG.ADDR", "EMAIL4:CFG.NAME", "APPID{1..4}:CFG.HWNAME", "APPID{1..4}:CFG.NAME",
        "APPID{1..4}:CFG.APPID", "CAM{1..4}:CFG.URL", "CAM{1..4}:CFG.URL.DISPLAY", "CAM{1..4}:CFG.NAME",
        "CAM{1..4}:CFG.TYPE", "SYS:CONF.SMODE", "REM:IPR1.IP", "REM:IPR1.PORT", "APPID{1..4}:CFG.PW",
        "APPID{1..4}:CFG.PW.DISPLAY", "SYS:ID.SIM1", "IPC{1..4}:CFG.CRK", "GSMC1:CFG.PHNR", "GSMC2:CFG.PHNR",
        "SMSC{1..10}:CFG.ACKM", "SMSC{2..10}:CFG.INCT", "GSMC1:CFG.TD", "GSMC2:CFG.TD", "ARM:CFG.MODE",
        "ARM:CFG.ATIM", "ARM:CFG.ACNT", "TSTR:CFG.TP", "TSTR:CFG.TS", "IPC{1..4}:CFG.TT", "NTP:CFG.H1",
        "NTP:CFG.H2", "SYS:DATE.TZI", "SYS:DATE.TZ", "SYS:DATE.DLEN", "SYS:DATE.DLSUM", "SYS:DATE.DLWIN",
        "GVOICE:CFG.NVM", "GVOICE:CFG.NVS", "GSMC1:CFG.NAME", "GSMC2:CFG.NAME", "ERR:CFG.P1L", "ERR:CFG.P1H",
        "VCALL:GSMM.UIC", "ERR:CFG.P1L.DISPLAY", "ERR:CFG.P1H.DISPLAY", "DEV:UCFG.MAC", "MDM1:CFG.NWS",
        "GSM:CONF.SLM", "GSM:CONF.SLM.DISPLAY", "GSM:CONF.SLMF", "GSM:CONF.SLMF.DISPLAY", "MDM1:CFG.NWCE",
        "IPC{1..4}:CFG.CS", "DEV:UCFG.LOCK", "MLC:CFG.LIMA1", "MLC:CFG.LIMA2", "MLC:CFG.MDA", "MLC:CFG.TRUA",
        "GPRS:APN1.ICCL", "TSTR:CFG.TS.DISPLAY", "MDM1:CFG.SC", "GSM:CONF.OCL", "GSM:CONF.OCL.DISPLAY",
        "CALL:FWNR1.FULL", "MLC:CFG.LIMA1.DISPLAY", "MLC:CFG.LIMA2.DISPLAY", "MLC:CFG.TRUA.DISPLAY",
        "SYS:DATE.FMT", "MDM1:CFG.NC", "SMSC:CFG.SDT", "MDM1:CFG.OPS", "SMSC1:CFG.INCT", "EV:CCFG.MAX",
        "REM:IPR1.IP.DISPLAY", "EMAIL:CFG.SUBJ", "FOTA:CFG.VER", "MDM1:CFG.VE", "GVOICE:CFG.NVS2" };
    QStringList keys;
    for (const char *pattern : patterns)
        keys << Expand(QString::fromLatin1(pattern));
    return keys;
}

// Stands in for the module link: tests set the public fields to choose what the model sees, and no
// data slot is provided.
class TFakeConnection final : public TModuleConnection
{
public:
    TDataSlot *DataSlot() const override { return nullptr; }
    bool Connected() const override { return IsConnected; }
    TConnectionMode ConnectionMode() const override { return Mode; }
    TModuleIdentification IsIdentifiedModuleType() const override { return Identification; }
    void SetEventsFollow(bool _EventsFollow) override { EventsFollow = _EventsFollow; }

    bool IsConnected = true;
    TConnectionMode Mode = cmUSB;
    TModuleIdentification Identification = miYes;
    bool EventsFollow = false;
};

class MainDMTest : public ::testing::Test
{
protected:
    // Builds the model as the program would: paths under a temporary root, then DataModuleCreate
    // followed by DoAfterCreated. Every MessageRequested is recorded as "type:text", with the type
    // as its number.
    MainDMTest()
    {
        m_Paths.AppdataPath = m_Root.filePath(QStringLiteral("user"));
        m_Paths.CommonAppdataPath = m_Root.filePath(QStringLiteral("installation"));
        m_Paths.ExecutableFileName = QStringLiteral("konfex");
        // No language files: the built-in Hungarian texts.
        m_Paths.LocalizationPath = m_Root.filePath(QStringLiteral("Localization"));
        m_Main = std::make_unique<TdmMain>(m_Paths, nullptr, &m_Localizer);
        // With '.' as the separator, time companions show "06.30" for a property of "06:30".
        m_Main->SetTimeSeparator(u'.');
        m_Main->DataModuleCreate();
        m_Main->DoAfterCreated();
        QObject::connect(
            m_Main.get(), &TdmMain::MessageRequested, [this](TMessageType _Type, const QString &_Text) {
                m_Messages << QStringLiteral("%1:%2").arg(_Type).arg(_Text);
            });
    }

    // P gives the property field of the given key and Setting a field of the settings record; both
    // return references, so tests change values through them.
    TMemField &P(const char *_Key) const { return m_Main->Property(QString::fromLatin1(_Key)); }
    TMemField &Setting(const char *_Name) const { return m_Main->Setting(QString::fromLatin1(_Name)); }
    // The tests expect 0 here once a read or write chain has ended, whether it finished or failed.
    int Status() const { return Setting("READ_WRITE_OPERATION_STATUS").AsInteger(); }

    // A Central European time-zone row, as the installation's table has it.
    void AddCentralEuropeanTimeZone()
    {
        TMemData &zones = m_Main->mdTimeZones();
        zones.Append();
        const std::pair<const char *, int> values[] = { { "ID", 20 }, { "STD_BIAS", -60 },
            { "STD_MONTH", 10 }, { "STD_DAY_OF_WEEK", 0 }, { "STD_DAY", 5 }, { "STD_HOUR", 3 },
            { "STD_MIN", 0 }, { "DLT_BIAS", -60 }, { "DLT_MONTH", 3 }, { "DLT_DAY_OF_WEEK", 0 },
            { "DLT_DAY", 5 }, { "DLT_HOUR", 2 }, { "DLT_MIN", 0 } };
        for (const auto &[name, value] : values)
            zones.FieldByName(QString::fromLatin1(name)).SetAsInteger(value);
        zones.FieldByName(QStringLiteral("NAME")).SetAsString(QStringLiteral("Budapest"));
        zones.Post();
    }

    TLogCapture m_Log;
    QTemporaryDir m_Root;
    TSettingsPaths m_Paths;
    TLocalizer m_Localizer;
    std::unique_ptr<TdmMain> m_Main;
    QStringList m_Messages;
};

// ---------------------------------------------------------------------------------------------
// Layout and defaults

TEST_F(MainDMTest, RecordHasEveryKeyInOrderWithTagsAndSizes)
{
    const TMemData &properties = m_Main->mdModuleProperties();
    EXPECT_EQ(properties.FieldNames(), ExpectedKeys());
    for (int index = 0; index < properties.FieldCount(); ++index) {
        const TMemField &field = properties.Field(index);
        const bool neverWritten = ModuleProperties::IsDisplayField(field.Name())
            || field.Name() == QLatin1String("SYS:ID.SIM1") || field.Name() == QLatin1String("FOTA:CFG.VER");
        // Tag 1 marks a field written to the module. Tag 0 goes to the display companions and to
        // SYS:ID.SIM1 and FOTA:CFG.VER, which are never written.
        EXPECT_EQ(field.Tag(), neverWritten ? 0 : 1) << field.Name().toStdString();
    }
    // Sizes differ within one group: IPC1:CFG.NP is 5 but IPC3:CFG.NP is 4, and SMSC4:CFG.PHNR is
    // 31 but SMSC5:CFG.PHNR is 50.
    const std::pair<const char *, int> sizes[]
        = { { "IPC1:CFG.NP", 5 }, { "IPC3:CFG.NP", 4 }, { "SMSC4:CFG.PHNR", 31 }, { "SMSC5:CFG.PHNR", 50 },
              { "CAM1:CFG.URL", 250 }, { "CAM1:CFG.URL.DISPLAY", 170 }, { "CAM2:CFG.NAME", 20 },
              { "EMAIL:CFG.SUBJ", 20 }, { "GPRS:APN1.PIN", 32 }, { "GPRS:APN1.PIN.DISPLAY", 5 },
              { "REM:IPR1.IP.DISPLAY", 10 }, { "TSTR:CFG.TS", 5 } };
    for (const auto &[key, size] : sizes)
        EXPECT_EQ(P(key).Size(), size) << key;
    EXPECT_EQ(P("ERR:CFG.P1L.DISPLAY").DataType(), ftFloat);
    EXPECT_EQ(P("IPC1:CFG.LFQ.DISPLAY").DataType(), ftFloat);
    EXPECT_EQ(P("MLC:CFG.LIMA1.DISPLAY").DataType(), ftInteger);

    // The snapshot holds the written fields and the companions, nothing else.
    const TMemData &mirror = m_Main->mdModulePropertiesMirror();
    // The snapshot keeps written fields and companions but lacks SYS:ID.SIM1 and FOTA:CFG.VER,
    // hence two fields fewer than the record.
    EXPECT_NE(mirror.FindField(QStringLiteral("IPC1:CFG.LFQ.DISPLAY")), nullptr);
    EXPECT_NE(mirror.FindField(QStringLiteral("IPC:CFG.DID.HEX")), nullptr);
    EXPECT_EQ(mirror.FindField(QStringLiteral("SYS:ID.SIM1")), nullptr);
    EXPECT_EQ(mirror.FieldCount(), properties.FieldCount() - 2);
}

TEST_F(MainDMTest, DefaultsComeWithTheirDisplayCompanions)
{
    const std::pair<const char *, QVariant> defaults[] = {
        { "IPC2:CFG.PORT", 3333 },
        { "IPC4:CFG.PROTO", S("ZAX") },
        { "IPC1:CFG.LFQ", 60000 },
        { "IPC3:CFG.NP", S("TCP") },
        { "IPC1:CFG.FORCE", 1 },
        { "CAM3:CFG.TYPE", S("P") },
        { "SYS:CONF.SMODE", S("GSM") },
        { "GSMC2:CFG.TD", 50 },
        { "ARM:CFG.ATIM", 5 },
        { "ARM:CFG.ACNT", 1 },
        { "TSTR:CFG.TP", 1 },
        { "TSTR:CFG.TS", S("00:00") },
        { "IPC1:CFG.TT", S("U") },
        { "SYS:DATE.TZI", 20 },
        { "ERR:CFG.P1L", 11500 },
        { "ERR:CFG.P1H", 12200 },
        { "MLC:CFG.LIMA1", 10485760 },
        { "MLC:CFG.LIMA2", 12582912 },
        { "MLC:CFG.MDA", 5 },
        { "MLC:CFG.TRUA", 10240 },
        { "EV:CCFG.MAX", 3 },
        { "REM:IPR1.IP.DISPLAY", S("0DE49ECCC5") },
        { "IPC:CFG.DID", 0 },
        { "SMSC1:CFG.NAME", QString() },
        // The companions are computed from the defaults, not left at zero.
        { "IPC3:CFG.LFQ.DISPLAY", 60.0 },
        { "ERR:CFG.P1L.DISPLAY", 11.5 },
        { "ERR:CFG.P1H.DISPLAY", 12.2 },
        { "MLC:CFG.LIMA1.DISPLAY", 10 },
        { "MLC:CFG.LIMA2.DISPLAY", 12 },
        { "MLC:CFG.TRUA.DISPLAY", 10 },
        { "TSTR:CFG.TS.DISPLAY", S("00.00") },
        { "IPC:CFG.DID.HEX", QString() },
    };
    for (const auto &[key, value] : defaults)
        EXPECT_EQ(P(key).Value(), value) << key;
    // This companion has no value rather than showing a zero.
    EXPECT_TRUE(P("GSM:CONF.SLM.DISPLAY").IsNull());
    // The defaults count as the snapshot, so nothing is waiting to be written.
    EXPECT_TRUE(m_Main->PropertiesToWrite().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Display companions

TEST_F(MainDMTest, PropertiesUpdateTheirCompanions)
{
    // Companions derive from their properties. LFQ turns milliseconds into seconds with ties to
    // even, so 90500 gives 90 and 91500 gives 92. P1L shows thousandths, so 11800 gives 11.8. LIMA
    // divides by 1048576 (20971520 gives 20) and TRUA by 1024 (2048 gives 2). An OCL of 0 gives no
    // value. TS swaps ':' for the time separator. PIN and password are shown decrypted, the URL is
    // base64-decoded as UTF-8, and DID or SID show three uppercase hex digits, empty for 0.
    const struct
    {
        const char *Key;
        QVariant Value;
        const char *Display;
        QVariant Shown;
    } cases[] = {
        { "IPC1:CFG.LFQ", 90500, "IPC1:CFG.LFQ.DISPLAY", 90.0 },
        { "IPC2:CFG.LFQ", 91500, "IPC2:CFG.LFQ.DISPLAY", 92.0 },
        { "ERR:CFG.P1L", 11800, "ERR:CFG.P1L.DISPLAY", 11.8 },
        { "MLC:CFG.LIMA1", 20971520, "MLC:CFG.LIMA1.DISPLAY", 20 },
        { "MLC:CFG.TRUA", 2048, "MLC:CFG.TRUA.DISPLAY", 2 },
        { "GSM:CONF.OCL", 4, "GSM:CONF.OCL.DISPLAY", 4 },
        { "GSM:CONF.OCL", 0, "GSM:CONF.OCL.DISPLAY", QVariant() },
        { "TSTR:CFG.TS", S("06:30"), "TSTR:CFG.TS.DISPLAY", S("06.30") },
        { "GPRS:APN1.PIN", PropertyConversions::EncryptProtected(S("7391"), 32), "GPRS:APN1.PIN.DISPLAY",
            S("7391") },
        { "GPRS:APN1.PIN", QString(), "GPRS:APN1.PIN.DISPLAY", QString() },
        { "APPID2:CFG.PW", PropertyConversions::EncryptProtected(S("Kapu2026"), 50), "APPID2:CFG.PW.DISPLAY",
            S("Kapu2026") },
        { "CAM1:CFG.URL", S("aHR0cDovL2NhbS5leGFtcGxlL8Ok"), "CAM1:CFG.URL.DISPLAY",
            S("http://cam.example/ä") },
        { "IPC:CFG.DID", 26, "IPC:CFG.DID.HEX", S("01A") },
        { "IPC:CFG.SID", 0, "IPC:CFG.SID.HEX", QString() },
    };
    // The cases run one after another on one model, so OCL and PIN are each set and then cleared.
    for (const auto &c : cases) {
        P(c.Key).SetValue(c.Value);
        EXPECT_EQ(P(c.Display).Value(), c.Shown) << c.Key << " = " << c.Value.toString().toStdString();
    }
}

TEST_F(MainDMTest, CompanionsUpdateTheirPropertiesWithoutComingBack)
{
    // In the reverse direction, 5 typed for LIMA2 stores 5 × 1048576 = 5242880 and 3 for TRUA
    // stores 3072. An empty SLM display stores 0. Lower-case hex "1a" stores 26, while empty hex
    // leaves SID null.
    const struct
    {
        const char *Display;
        QVariant Shown;
        const char *Key;
        QVariant Value;
    } cases[] = {
        // The display keeps what was typed: the property's change does not round it back.
        { "IPC1:CFG.LFQ.DISPLAY", 90.5, "IPC1:CFG.LFQ", 90500 },
        { "ERR:CFG.P1H.DISPLAY", 12.5, "ERR:CFG.P1H", 12500 },
        { "MLC:CFG.LIMA2.DISPLAY", 5, "MLC:CFG.LIMA2", 5242880 },
        { "MLC:CFG.TRUA.DISPLAY", 3, "MLC:CFG.TRUA", 3072 },
        { "GSM:CONF.SLM.DISPLAY", QVariant(), "GSM:CONF.SLM", 0 },
        { "GSM:CONF.SLMF.DISPLAY", 9, "GSM:CONF.SLMF", 9 },
        { "TSTR:CFG.TS.DISPLAY", S("07.15"), "TSTR:CFG.TS", S("07:15") },
        { "GPRS:APN1.PIN.DISPLAY", QString(), "GPRS:APN1.PIN", QString() },
        { "IPC:CFG.SID.HEX", S("1a"), "IPC:CFG.SID", 26 },
        { "IPC:CFG.SID.HEX", QString(), "IPC:CFG.SID", QVariant() },
        { "CAM2:CFG.URL.DISPLAY", S("rtsp://10.0.0.9/ő"), "CAM2:CFG.URL",
            QString::fromLatin1(S("rtsp://10.0.0.9/ő").toUtf8().toBase64()) },
    };
    for (const auto &c : cases) {
        P(c.Display).SetValue(c.Shown);
        EXPECT_EQ(P(c.Key).Value(), c.Value) << c.Display;
        EXPECT_EQ(P(c.Display).Value(), c.Shown) << c.Display;
    }
    // A typed PIN is stored encrypted at the field's size of 32 characters and decrypts to what
    // was typed.
    P("GPRS:APN1.PIN.DISPLAY").SetAsString(S("1234"));
    EXPECT_EQ(PropertyConversions::DecryptProtected(P("GPRS:APN1.PIN").AsString()), S("1234"));
    EXPECT_EQ(P("GPRS:APN1.PIN").AsString().size(), 32);
}

TEST_F(MainDMTest, RefusedDisplayInputKeepsTheProperty)
{
    P("IPC:CFG.DID").SetAsInteger(26);
    // Taking the snapshot after this value makes it the baseline, so a refused input that slipped
    // through would show in the write list.
    m_Main->TakeSnapshot();
    const QString password = P("APPID1:CFG.PW").AsString();
    const QString address = P("CAM1:CFG.URL").AsString();
    // Each input is refused with EPropertyValueError. "XYZ" is not hex, and the password has 17
    // characters. The 94 'é' take 188 UTF-8 bytes, whose base64 is 252 characters, more than the
    // URL field's 250.
    const struct
    {
        const char *Display;
        QVariant Input;
        const char *Key;
    } cases[] = {
        { "IPC:CFG.DID.HEX", S("XYZ"), "IPC:CFG.DID" },
        { "APPID1:CFG.PW.DISPLAY", S("seventeen-chars!!"), "APPID1:CFG.PW" },
        { "CAM1:CFG.URL.DISPLAY", QString(94, u'é'), "CAM1:CFG.URL" },
        { "MLC:CFG.LIMA1.DISPLAY", 4096, "MLC:CFG.LIMA1" },
    };
    for (const auto &c : cases) {
        const QVariant before = P(c.Key).Value();
        EXPECT_THROW(P(c.Display).SetValue(c.Input), EPropertyValueError) << c.Display;
        EXPECT_EQ(P(c.Key).Value(), before) << c.Key;
    }
    EXPECT_EQ(P("IPC:CFG.DID").AsInteger(), 26);
    EXPECT_EQ(P("APPID1:CFG.PW").AsString(), password);
    EXPECT_EQ(P("CAM1:CFG.URL").AsString(), address);
    // Nothing reaches the module that the user did not see accepted.
    EXPECT_EQ(m_Main->PropertiesToWrite(), QStringList());
}

// ---------------------------------------------------------------------------------------------
// Change rules

TEST_F(MainDMTest, ProtocolDecidesTransportAndForcedOption)
{
    // Protocol changes on one channel: SIA IP leaves transport and forced option as they are,
    // NIVOMON forces the option but keeps UDP, and ZAX forces it and sets TCP.
    P("IPC2:CFG.NP").SetAsString(S("UDP"));
    P("IPC2:CFG.FORCE").SetAsInteger(0);
    P("IPC2:CFG.PROTO").SetAsString(S("SIA IP"));
    EXPECT_EQ(P("IPC2:CFG.NP").AsString(), S("UDP"));
    EXPECT_EQ(P("IPC2:CFG.FORCE").AsInteger(), 0);
    P("IPC2:CFG.PROTO").SetAsString(S("NIVOMON"));
    EXPECT_EQ(P("IPC2:CFG.NP").AsString(), S("UDP"));
    EXPECT_EQ(P("IPC2:CFG.FORCE").AsInteger(), 1);
    P("IPC2:CFG.FORCE").SetAsInteger(0);
    P("IPC2:CFG.PROTO").SetAsString(S("ZAX"));
    EXPECT_EQ(P("IPC2:CFG.NP").AsString(), S("TCP"));
    EXPECT_EQ(P("IPC2:CFG.FORCE").AsInteger(), 1);
    // Other channels are left alone.
    EXPECT_EQ(P("IPC1:CFG.FORCE").AsInteger(), 1);
}

TEST_F(MainDMTest, OnlineModeFillsOnlyAMissingCloudServer)
{
    // Switching to NET with an empty server fills in the given address and port 2020. A server
    // already set is kept when NET is chosen again.
    m_Main->SetCloudServerAddress(S("relay.test"));
    P("SYS:CONF.SMODE").SetAsString(S("NET"));
    EXPECT_EQ(P("REM:IPR1.IP").AsString(), S("relay.test"));
    EXPECT_EQ(P("REM:IPR1.PORT").AsString(), S("2020"));
    P("REM:IPR1.IP").SetAsString(S("other.test"));
    P("REM:IPR1.PORT").SetAsString(S("3030"));
    P("SYS:CONF.SMODE").SetAsString(S("GSM"));
    P("SYS:CONF.SMODE").SetAsString(S("NET"));
    EXPECT_EQ(P("REM:IPR1.IP").AsString(), S("other.test"));
    EXPECT_EQ(P("REM:IPR1.PORT").AsString(), S("3030"));
}

TEST_F(MainDMTest, CloudServerFollowsTheRegistryRecord)
{
    // The two registry lookups are injected. One turns an address and port into a record
    // identifier; the other turns a record identifier into address and port, returning false for
    // an unknown one.
    m_Main->SetCloudUidLookup([](const QString &_Address, const QString &_Port) {
        return _Address == QLatin1String("relay.test") && _Port == QLatin1String("2020") ? S("AAAAAAAAAA")
                                                                                         : QString();
    });
    m_Main->SetCloudServerLookup([](const QString &_Uid, QString &_Address, QString &_Port) {
        if (_Uid != QLatin1String("BBBBBBBBBB"))
            return false;
        _Address = S("backup.test");
        _Port = S("2121");
        return true;
    });
    // Reading finds the record of the module's server; an unknown server shows none.
    m_Main->RefreshModuleProperties(S("<0><REM:IPR1><{IP^relay.test~PORT^2020}>\r"));
    EXPECT_EQ(P("REM:IPR1.IP.DISPLAY").AsString(), S("AAAAAAAAAA"));
    m_Main->RefreshModuleProperties(S("<0><REM:IPR1><{IP^elsewhere.test~PORT^2020}>\r"));
    EXPECT_EQ(P("REM:IPR1.IP.DISPLAY").AsString(), QString());
    // Choosing a record sets address and port; a record the registry lacks changes nothing.
    P("REM:IPR1.IP.DISPLAY").SetAsString(S("BBBBBBBBBB"));
    EXPECT_EQ(P("REM:IPR1.IP").AsString(), S("backup.test"));
    EXPECT_EQ(P("REM:IPR1.PORT").AsString(), S("2121"));
    P("REM:IPR1.IP.DISPLAY").SetAsString(S("CCCCCCCCCC"));
    EXPECT_EQ(P("REM:IPR1.IP").AsString(), S("backup.test"));
}

TEST_F(MainDMTest, TimeZoneIndexFillsOffsetAndDaylightSavingRules)
{
    AddCentralEuropeanTimeZone();
    // Filled from the table row: TZ is 60 from the bias of -60, and DLEN is 1. The two rule
    // strings carry the months 3 and 10, the day 5, and the hours 2 and 3 as the minutes 120 and
    // 180.
    P("SYS:DATE.TZI").SetAsInteger(20);
    EXPECT_EQ(P("SYS:DATE.TZ").AsInteger(), 60);
    EXPECT_EQ(P("SYS:DATE.DLEN").AsInteger(), 1);
    EXPECT_EQ(P("SYS:DATE.DLSUM").AsString(), S("3;5;1;120;60"));
    EXPECT_EQ(P("SYS:DATE.DLWIN").AsString(), S("10;5;1;180;-60"));
    // An index the table does not have changes nothing.
    P("SYS:DATE.TZI").SetAsInteger(999);
    EXPECT_EQ(P("SYS:DATE.TZ").AsInteger(), 60);

    // A new model takes the default zone's rules with it.
    m_Main->Init(false);
    EXPECT_EQ(P("SYS:DATE.TZ").AsInteger(), 60);
    EXPECT_EQ(P("SYS:DATE.DLSUM").AsString(), S("3;5;1;120;60"));
}

TEST_F(MainDMTest, LockStateAndNetworkCapability)
{
    P("DEV:UCFG.LOCK").SetAsString(QString());
    // An empty lock value is stored as "0".
    EXPECT_EQ(P("DEV:UCFG.LOCK").AsString(), S("0"));

    // IDs of the network selection modes currently offered, in table order.
    const auto modes = [this] {
        QList<int> ids;
        const TMemData &table = m_Main->mdNetworkSelectionModes();
        for (int row = 0; row < table.RecordCount(); ++row)
            ids << table.RowValue(row, QStringLiteral("ID")).toInt();
        return ids;
    };
    P("MDM1:CFG.NC").SetAsInteger(5);
    EXPECT_EQ(modes(), QList<int>({ 0, 1, 3 }));
    // The mode chosen stays selectable even when the capability lacks it.
    P("MDM1:CFG.NWS").SetAsInteger(2);
    P("MDM1:CFG.NC").SetAsInteger(1);
    EXPECT_EQ(modes(), QList<int>({ 0, 1, 2 }));
}

TEST_F(MainDMTest, HandlersStayQuietWhileTheModelIsInitialised)
{
    m_Main->SetInitPhase(true);
    // During the init phase handlers do nothing: neither the companion nor the protocol rules
    // react.
    P("IPC1:CFG.LFQ").SetAsInteger(120000);
    P("IPC1:CFG.PROTO").SetAsString(S("ZAX"));
    EXPECT_EQ(P("IPC1:CFG.LFQ.DISPLAY").AsFloat(), 60.0);
    m_Main->SetInitPhase(false);
    // Setting the same value again once the phase has ended still runs the handler, so the
    // companion catches up to 120.
    P("IPC1:CFG.LFQ").SetAsInteger(120000);
    EXPECT_EQ(P("IPC1:CFG.LFQ.DISPLAY").AsFloat(), 120.0);
}

// ---------------------------------------------------------------------------------------------
// Reading a select result

TEST_F(MainDMTest, SelectResultFillsKnownFieldsAndSkipsTheRest)
{
    const QString pin = PropertyConversions::EncryptProtected(S("7391"), 32);
    // Each record has the form <n><SECTION><{KEY^value~KEY^value}> and ends in CR; a value lands
    // in the field SECTION.KEY. The second record also holds an unknown key, an entry with no name
    // and one with no '^', and "<2><>" is empty.
    const QString result = S("<0><IPC1:CFG><{IP^81.182.40.17~PORT^4444~LFQ^90500~NAME^Központ~CS^}>\r"
                             "\r"
                             "<1><IPC2:CFG><{PORT^abc~NAME^Tartalék~NOSUCH^1~^x~NOCARET}>\r"
                             "garbage line\r"
                             "<2><>\r"
                             "<3><ERR:CFG><{P1L^11000}\r")
        + S("<4><GPRS:APN1><{APN^net<work~PIN^") + pin + S("}>\r<5><TSTR:CFG><{TS^06:45}>");
    m_Main->RefreshModuleProperties(result);

    EXPECT_EQ(P("IPC1:CFG.IP").AsString(), S("81.182.40.17"));
    EXPECT_EQ(P("IPC1:CFG.PORT").AsInteger(), 4444);
    EXPECT_EQ(P("IPC1:CFG.LFQ.DISPLAY").AsFloat(), 90.0);
    EXPECT_EQ(P("IPC1:CFG.NAME").AsString(), S("Központ"));
    // An empty value clears an integer.
    EXPECT_TRUE(P("IPC1:CFG.CS").IsNull());
    // A value of the wrong type leaves its field alone, the rest of the line still counts.
    EXPECT_EQ(P("IPC2:CFG.PORT").AsInteger(), 3333);
    EXPECT_EQ(P("IPC2:CFG.NAME").AsString(), S("Tartalék"));
    // A line whose last ">" is missing still ends with its "}".
    EXPECT_EQ(P("ERR:CFG.P1L").AsInteger(), 11000);
    EXPECT_DOUBLE_EQ(P("ERR:CFG.P1L.DISPLAY").AsFloat(), 11.0);
    // A "<" inside a value stays part of it.
    EXPECT_EQ(P("GPRS:APN1.APN").AsString(), S("net<work"));
    EXPECT_EQ(P("GPRS:APN1.PIN.DISPLAY").AsString(), S("7391"));
    // The piece after the last CR is not a record.
    EXPECT_EQ(P("TSTR:CFG.TS").AsString(), S("00:00"));

    // The rejected value and the malformed line are each logged.
    EXPECT_FALSE(m_Log.Matching(S("Key = IPC2:CFG.PORT, value = abc")).isEmpty());
    EXPECT_FALSE(m_Log.Matching(S("Malformed line skipped: garbage line")).isEmpty());
    // A successful read enables writing and sets the status to 1.
    EXPECT_TRUE(Setting("ENABLE_WRITE").AsBoolean());
    EXPECT_EQ(Status(), 1);
    // What was read is the new snapshot: nothing to write.
    EXPECT_EQ(m_Main->PropertiesToWrite(), QStringList());
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(MainDMTest, WriteListHoldsChangesOnlyAndEverythingAfterAnImport)
{
    // Display edits are written as their properties: LFQ.DISPLAY 120 becomes IPC1:CFG.LFQ=120000
    // and DID.HEX "1A" becomes IPC:CFG.DID=26. The list follows the record's field order.
    P("SMSC3:CFG.NAME").SetAsString(S("Őr"));
    P("IPC1:CFG.LFQ.DISPLAY").SetAsFloat(120);
    P("IPC:CFG.DID.HEX").SetAsString(S("1A"));
    // Setting a value to what the snapshot holds is no change.
    P("IPC2:CFG.PORT").SetAsInteger(3333);
    EXPECT_EQ(m_Main->PropertiesToWrite(),
        QStringList({ S("IPC1:CFG.LFQ=120000"), S("SMSC3:CFG.NAME=Őr"), S("IPC:CFG.DID=26") }));
    // After a snapshot the current values become the baseline again.
    m_Main->TakeSnapshot();
    EXPECT_TRUE(m_Main->PropertiesToWrite().isEmpty());

    // With IMPORT set, every tag-1 field is listed, changed or not.
    Setting("IMPORT").SetAsBoolean(true);
    const QStringList everything = m_Main->PropertiesToWrite();
    int properties = 0;
    for (int index = 0; index < m_Main->mdModuleProperties().FieldCount(); ++index)
        properties += m_Main->mdModuleProperties().Field(index).Tag() == 1 ? 1 : 0;
    // Never read from a module, the MAC address is empty: an empty one is not sent.
    ASSERT_TRUE(P("DEV:UCFG.MAC").AsString().isEmpty());
    // One fewer than the tag-1 fields, because the empty MAC address is left out.
    EXPECT_EQ(everything.size(), properties - 1);
    EXPECT_TRUE(everything.filter(QStringLiteral("DEV:UCFG.MAC")).isEmpty());
    EXPECT_TRUE(everything.filter(QStringLiteral(".DISPLAY=")).isEmpty());
    EXPECT_TRUE(everything.filter(QStringLiteral("SYS:ID.SIM1")).isEmpty());
}

TEST_F(MainDMTest, ValueWithALineBreakRefusesTheWholeWrite)
{
    // Status 19 and ENABLE_WRITE are set as if a chain were running, so the test can see the
    // refused write end it.
    Setting("READ_WRITE_OPERATION_STATUS").SetAsInteger(19);
    Setting("ENABLE_WRITE").SetAsBoolean(true);
    P("IPC1:CFG.NAME").SetAsString(S("ok"));
    // A CR inside a value: PropertiesToWrite names the key in refused, and none of the returned
    // lines contains a CR.
    P("SMSC2:CFG.NAME").SetAsString(S("Anna\rIPC1:CFG.IP=6.6.6.6"));
    QStringList refused;
    const QStringList lines = m_Main->PropertiesToWrite(&refused);
    EXPECT_EQ(refused, QStringList({ S("SMSC2:CFG.NAME") }));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(u'\r'));

    m_Main->WriteModuleProperties();
    // Exactly one message, of type 2, with the WritingFailure text; the refused key is also
    // logged.
    EXPECT_EQ(m_Messages, QStringList({ QStringLiteral("2:") + m_Localizer.Text(u"WritingFailure") }));
    EXPECT_FALSE(m_Log.Matching(S("SMSC2:CFG.NAME")).isEmpty());
    // The chain ends as after any failed step.
    EXPECT_EQ(Status(), 0);
    EXPECT_FALSE(Setting("ENABLE_WRITE").AsBoolean());
}

TEST_F(MainDMTest, ImportZeroesTheVoiceSettings)
{
    P("GVOICE:CFG.NVM").SetAsInteger(3);
    P("GVOICE:CFG.NVS").SetAsInteger(2);
    // Switching IMPORT on zeroes both voice settings.
    Setting("IMPORT").SetAsBoolean(true);
    EXPECT_EQ(P("GVOICE:CFG.NVM").AsInteger(), 0);
    EXPECT_EQ(P("GVOICE:CFG.NVS").AsInteger(), 0);
}

// ---------------------------------------------------------------------------------------------
// Locks

TEST_F(MainDMTest, LockedPropertiesTakeTheLockValueAndAreNeitherFilledNorWritten)
{
    // After "#", the reply holds "KEY=value" pairs, each ending in '$', and a locked field takes
    // the listed value. Written fields get tag 11; never-written fields and the companion of a
    // locked field get 10. The companion is recomputed, so 30000 gives 30.0.
    m_Main->GetLockSuccess(S("NIVO:FCFG=FC04#$IPC1:CFG.IP=81.182.40.17$IPC1:CFG.LFQ=30000$"
                             "SYS:ID.SIM1=8936$NOSUCH:KEY=1$"));
    EXPECT_TRUE(Setting("LOCKED").AsBoolean());
    EXPECT_EQ(P("IPC1:CFG.IP").AsString(), S("81.182.40.17"));
    EXPECT_EQ(P("IPC1:CFG.IP").Tag(), 11);
    EXPECT_EQ(P("IPC1:CFG.LFQ").Tag(), 11);
    EXPECT_EQ(P("IPC1:CFG.LFQ.DISPLAY").Tag(), 10);
    EXPECT_DOUBLE_EQ(P("IPC1:CFG.LFQ.DISPLAY").AsFloat(), 30.0);
    EXPECT_EQ(P("SYS:ID.SIM1").Tag(), 10);

    // A select result does not overwrite a locked field, while an unlocked field in the same
    // record is filled.
    m_Main->RefreshModuleProperties(S("<0><IPC1:CFG><{IP^1.1.1.1~PORT^5555}>\r"));
    EXPECT_EQ(P("IPC1:CFG.IP").AsString(), S("81.182.40.17"));
    EXPECT_EQ(P("IPC1:CFG.PORT").AsInteger(), 5555);

    // Even with IMPORT set, locked fields stay out of the write list.
    Setting("IMPORT").SetAsBoolean(true);
    const QStringList lines = m_Main->PropertiesToWrite();
    EXPECT_TRUE(lines.filter(QStringLiteral("IPC1:CFG.IP=")).isEmpty());
    EXPECT_TRUE(lines.filter(QStringLiteral("IPC1:CFG.LFQ=")).isEmpty());
    EXPECT_FALSE(lines.filter(QStringLiteral("IPC1:CFG.PORT=")).isEmpty());

    // A second lock list replaces the first; unlocking restores every tag exactly, so a field
    // that is never written does not become writable.
    m_Main->GetLockSuccess(S("NIVO:FCFG=FC01#$IPC1:CFG.PORT=5555$"));
    // IPC1:CFG.IP, no longer listed, is back at tag 1.
    EXPECT_EQ(P("IPC1:CFG.IP").Tag(), 1);
    EXPECT_EQ(P("IPC1:CFG.PORT").Tag(), 11);
    m_Main->ClearReadOnly(false);
    EXPECT_FALSE(Setting("LOCKED").AsBoolean());
    // After unlocking, every tag is below 2, back at 0 or 1 as before.
    for (int index = 0; index < m_Main->mdModuleProperties().FieldCount(); ++index)
        EXPECT_LT(m_Main->mdModuleProperties().Field(index).Tag(), 2);
    EXPECT_EQ(P("SYS:ID.SIM1").Tag(), 0);

    // An empty reply (no factory configuration) locks nothing.
    m_Main->GetLockSuccess(QString());
    EXPECT_FALSE(Setting("LOCKED").AsBoolean());
}

// ---------------------------------------------------------------------------------------------
// Identification and rights

TEST_F(MainDMTest, IdentificationKeepsAKnownModuleAndRenewsTheModelForAnotherOne)
{
    TFakeConnection connection;
    m_Main->SetConnection(&connection);

    // The reply has the form ID:UID=<identifier>. A first identification stores it in UID_NEW and
    // fills two event records.
    m_Main->InitUID(S("ID:UID=3A7F0C91B2"));
    EXPECT_EQ(Setting("UID_NEW").AsString(), S("3A7F0C91B2"));
    EXPECT_EQ(m_Main->mdKonfexEvents().RecordCount(), 2);

    P("IPC1:CFG.PORT").SetAsInteger(4000);
    Setting("ENABLE_WRITE").SetAsBoolean(true);
    // The same identifier again keeps the model, its edits and ENABLE_WRITE.
    m_Main->InitUID(S("ID:UID=3A7F0C91B2"));
    EXPECT_EQ(P("IPC1:CFG.PORT").AsInteger(), 4000);
    EXPECT_TRUE(Setting("ENABLE_WRITE").AsBoolean());

    // After a factory reset the same module starts from a new model.
    Setting("ON_FACTORY_RESET").SetAsBoolean(true);
    // After a factory reset, the same identifier gets a fresh model (the port is back at 3333) and
    // both flags are cleared.
    m_Main->InitUID(S("ID:UID=3A7F0C91B2"));
    EXPECT_EQ(P("IPC1:CFG.PORT").AsInteger(), 3333);
    EXPECT_FALSE(Setting("ON_FACTORY_RESET").AsBoolean());
    EXPECT_FALSE(Setting("ENABLE_WRITE").AsBoolean());

    P("IPC1:CFG.PORT").SetAsInteger(4000);
    // Another identifier moves the previous one to UID_OLD and renews the model.
    m_Main->InitUID(S("ID:UID=0000000001"));
    EXPECT_EQ(Setting("UID_OLD").AsString(), S("3A7F0C91B2"));
    EXPECT_EQ(P("IPC1:CFG.PORT").AsInteger(), 3333);

    // An empty reply or a lost link: the model and the identity stay, the user is warned.
    for (const QString &reply : { S("ID:UID="), S("ID:UID"), QString() }) {
        m_Messages.clear();
        // Each of the three replies keeps UID_NEW and sends one message of type 3 with the
        // GetUIDFailure text.
        m_Main->InitUID(reply);
        EXPECT_EQ(Setting("UID_NEW").AsString(), S("0000000001"));
        EXPECT_EQ(m_Messages, QStringList({ QStringLiteral("3:") + m_Localizer.Text(u"GetUIDFailure") }));
    }
    connection.IsConnected = false;
    m_Messages.clear();
    // Without a connection, even a valid reply leaves the identity as it was and sends one
    // message.
    m_Main->InitUID(S("ID:UID=FFFFFFFFFF"));
    EXPECT_EQ(Setting("UID_NEW").AsString(), S("0000000001"));
    EXPECT_EQ(m_Messages.size(), 1);
    m_Main->SetConnection(nullptr);
}

TEST_F(MainDMTest, AdministratorLevelFollowsThePasswordCheck)
{
    TFakeConnection connection;
    m_Main->SetConnection(&connection);
    // Level 2 comes from the super administrator reply, 1 from the administrator reply, and 0
    // otherwise. A rejected password sets AUTHENTICATION_FAILED over cmZax but not over USB. With
    // miMaybe the level stays 0 but firmware update is allowed. Disconnected with an empty reply,
    // the level is 2 and update is allowed.
    const struct
    {
        bool Connected;
        TConnectionMode Mode;
        TModuleIdentification Identification;
        const char *Reply;
        int Level;
        bool CanUpdate;
        bool AuthenticationFailed;
    } cases[] = {
        { true, cmUSB, miYes, "SUPER_ADMIN_PASSWORD_ACCEPTED", 2, true, false },
        { true, cmUSB, miYes, "ADMIN_PASSWORD_ACCEPTED", 1, true, false },
        { true, cmUSB, miYes, "ADMIN_PASSWORD_NOT_ACCEPTED", 0, false, false },
        { true, cmZax, miYes, "ADMIN_PASSWORD_NOT_ACCEPTED", 0, false, true },
        { true, cmZax, miYes, "", 0, false, false },
        // Another major version: no configuration rights, but the firmware may be updated.
        { true, cmUSB, miMaybe, "SUPER_ADMIN_PASSWORD_ACCEPTED", 0, true, false },
        { false, cmUSB, miYes, "", 2, true, false },
    };
    for (const auto &c : cases) {
        // Reset before each case, since only one case sets the flag.
        Setting("AUTHENTICATION_FAILED").SetAsBoolean(false);
        connection.IsConnected = c.Connected;
        connection.Mode = c.Mode;
        connection.Identification = c.Identification;
        m_Main->SetAdminPrivileges(false, S(c.Reply));
        EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), c.Level) << c.Reply;
        EXPECT_EQ(Setting("CAN_UPDATE_FIRMWARE").AsBoolean(), c.CanUpdate) << c.Reply;
        EXPECT_EQ(Setting("AUTHENTICATION_FAILED").AsBoolean(), c.AuthenticationFailed) << c.Reply;
    }
    // Before connecting: the lowest level, and a new chance to authenticate.
    Setting("AUTHENTICATION_FAILED").SetAsBoolean(true);
    connection.IsConnected = false;
    // Before connecting, the level drops to 0 and the failed flag is cleared.
    m_Main->DoBeforeConnect();
    EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), 0);
    EXPECT_FALSE(Setting("AUTHENTICATION_FAILED").AsBoolean());
    m_Main->SetConnection(nullptr);
}

TEST_F(MainDMTest, WorkWithoutAnEngineEndsTheChain)
{
    Setting("READ_WRITE_OPERATION_STATUS").SetAsInteger(1);
    Setting("IMPORT").SetAsBoolean(true);
    // Without an engine the read ends the chain at once: the status goes to 0 and IMPORT is
    // cleared.
    m_Main->ReadModuleProperties();
    EXPECT_EQ(Status(), 0);
    EXPECT_FALSE(Setting("IMPORT").AsBoolean());

    // A factory reset that never reached the module leaves the model as it was.
    Setting("ENABLE_WRITE").SetAsBoolean(true);
    m_Main->FactoryResestModule();
    EXPECT_FALSE(Setting("ON_FACTORY_RESET").AsBoolean());
    EXPECT_TRUE(Setting("ENABLE_WRITE").AsBoolean());
}

// ---------------------------------------------------------------------------------------------
// Inputs

TEST_F(MainDMTest, InputSensitivitiesChooseTheirUnitWhenReadFromTheModule)
{
    // Each row is <n><INk><name><polarity><ISEN ms><OSEN ms>, followed by further numbers. IN3 has
    // a non-numeric sensitivity and IN4 has too few fields, so only two rows remain.
    const QString reply = S("<0><IN1><Bejárat><NO><120000><1500><10><20><0><0><0><0>\r"
                            "<1><IN2><Ablak><NC><5000><60000><0><0><1><0><0><0>\r"
                            "<2><IN3><Rossz><NO><abc><5><0><0><0><0><0><0>\r"
                            "<3><IN4><Rövid>\r");
    m_Main->SetReadWriteData(true);
    m_Main->RefreshInputs(reply);
    m_Main->RefreshInputs(reply); // a second read replaces, never adds
    m_Main->SetReadWriteData(false);
    TMemData &inputs = m_Main->mdInputs();
    ASSERT_EQ(inputs.RecordCount(), 2);
    // The chosen units: 120000 ms is 2 of unit 3 at rate 60000, 1500 stays 1500 of unit 1, and
    // 5000 is 5 of unit 2. INDEX is the input's number.
    const struct
    {
        int Row;
        const char *Field;
        int Value;
    } expected[] = {
        { 0, "ISEN", 120000 },
        { 0, "ISEN.DISPLAY", 2 },
        { 0, "ISEN.ME", 3 },
        { 0, "ISEN.RATE", 60000 },
        { 0, "OSEN", 1500 },
        { 0, "OSEN.DISPLAY", 1500 },
        { 0, "OSEN.ME", 1 },
        { 0, "ED", 10 },
        { 0, "INDEX", 1 },
        { 1, "ISEN.DISPLAY", 5 },
        { 1, "ISEN.ME", 2 },
        { 1, "OSEN.ME", 3 },
        { 1, "H24", 1 },
        { 1, "INDEX", 2 },
    };
    for (const auto &e : expected)
        EXPECT_EQ(inputs.RowValue(e.Row, QString::fromLatin1(e.Field)).toInt(), e.Value)
            << e.Row << " " << e.Field;

    // Switching "5 seconds" to milliseconds keeps the number: 5 ms.
    ASSERT_TRUE(inputs.SetRecNo(2));
    ASSERT_TRUE(m_Main->ModifyInput());
    // Unit 1 has rate 1, so ISEN becomes 5 and the display keeps 5.
    inputs.FieldByName(QStringLiteral("ISEN.ME")).SetAsInteger(1);
    EXPECT_EQ(inputs.FieldByName(QStringLiteral("ISEN")).AsInteger(), 5);
    EXPECT_EQ(inputs.FieldByName(QStringLiteral("ISEN.DISPLAY")).AsInteger(), 5);
    EXPECT_EQ(inputs.FieldByName(QStringLiteral("ISEN.RATE")).AsInteger(), 1);
    // Editing the number multiplies by the unit's factor.
    inputs.FieldByName(QStringLiteral("ISEN.ME")).SetAsInteger(2);
    // Unit 2 multiplies by 1000, so 7 gives 7000.
    inputs.FieldByName(QStringLiteral("ISEN.DISPLAY")).SetAsInteger(7);
    EXPECT_EQ(inputs.FieldByName(QStringLiteral("ISEN")).AsInteger(), 7000);
    // Posting marks the current row's status field.
    m_Main->PostInput(ssModified);
    EXPECT_EQ(inputs.RowValue(1, RecordFields::Status).toInt(), int(ssModified));
}

TEST_F(MainDMTest, OptimisedUnitsAreTheLargestThatDivideExactly)
{
    // Each case takes the largest unit that divides exactly. 7200000 ms is 120 of unit 3 on the
    // normal scale but 2 of unit 4 on the LS scale, whose unit 4 has rate 3600000. 999 stays 999
    // of unit 1, and 0 takes unit 1. Quantity × rate must always give back the milliseconds.
    const struct
    {
        qint64 Milliseconds;
        qint64 Quantity, LsQuantity;
        int Unit, LsUnit;
    } cases[] = {
        { 120000, 2, 2, 3, 3 },
        { 7200000, 120, 2, 3, 4 },
        { 1500, 1500, 1500, 1, 1 },
        { 5000, 5, 5, 2, 2 },
        { 0, 0, 0, 1, 1 },
        { 999, 999, 999, 1, 1 },
    };
    for (const auto &c : cases) {
        qint64 quantity = -1;
        int unit = -1, rate = -1;
        TdmMain::OptimizeTimeMeValue(c.Milliseconds, quantity, unit, rate);
        EXPECT_EQ(quantity, c.Quantity) << c.Milliseconds;
        EXPECT_EQ(unit, c.Unit) << c.Milliseconds;
        EXPECT_EQ(quantity * rate, c.Milliseconds);
        TdmMain::OptimizeLsTimeMeValue(c.Milliseconds, quantity, unit, rate);
        EXPECT_EQ(quantity, c.LsQuantity) << c.Milliseconds;
        EXPECT_EQ(unit, c.LsUnit) << c.Milliseconds;
        EXPECT_EQ(quantity * rate, c.Milliseconds);
    }
    // GetRate(3) is 60000, and an unknown unit such as 9 gives rate 1.
    EXPECT_EQ(m_Main->GetRate(3), 60000);
    EXPECT_EQ(m_Main->GetRate(9), 1);
    EXPECT_EQ(m_Main->GetRateForLS(4), 3600000);
}

TEST_F(MainDMTest, ValueListsHaveTheirRowsAndTranslatedCaptions)
{
    // Row counts of the fixed value lists. In a list with a CAPTION column, every caption must be
    // a filled, translated text.
    const struct
    {
        TMemData *Table;
        int Rows;
    } lists[] = {
        { &m_Main->mdProtocols(), 3 },
        { &m_Main->mdAckMode(), 4 },
        { &m_Main->mdIncomingCallMode(), 3 },
        { &m_Main->mdArmModes(), 5 },
        { &m_Main->mdDateFormat(), 2 },
        { &m_Main->mdTimeType(), 2 },
        { &m_Main->mdYesNo(), 2 },
        { &m_Main->mdFactoryResetLockStates(), 2 },
        { &m_Main->mdGsmMode(), 2 },
        { &m_Main->mdUnknownIcomingCall(), 2 },
        { &m_Main->mdMeasurements(), 3 },
        { &m_Main->mdLsMeasurements(), 3 },
        { &m_Main->mdInputPolarities(), 2 },
        { &m_Main->mdConnectionModes(), 4 },
    };
    for (const auto &list : lists) {
        EXPECT_EQ(list.Table->RecordCount(), list.Rows) << list.Table->Name().toStdString();
        // Every caption is a translated text, not a constant's name left over.
        const TMemField *caption = list.Table->FindField(QStringLiteral("CAPTION"));
        for (int row = 0; caption != nullptr && row < list.Table->RecordCount(); ++row) {
            const QString text = list.Table->RowText(row, QStringLiteral("CAPTION"));
            EXPECT_NE(text, QString()) << list.Table->Name().toStdString();
            // A caption starting with one of these constant-name prefixes counts as untranslated.
            EXPECT_FALSE(QRegularExpression(QStringLiteral("^(AckMode|IncomingCallMode|ArmMode)"))
                             .match(text)
                             .hasMatch())
                << text.toStdString();
        }
    }
    // The arm-mode description looked up by ID 2 must equal the localizer's text for its constant.
    EXPECT_EQ(
        m_Main->mdArmModes().Lookup(QStringLiteral("ID"), QStringLiteral("2"), QStringLiteral("DESCRIPTION")),
        m_Localizer.Text(u"ArmModeDescription2Z6"));
}

} // namespace
