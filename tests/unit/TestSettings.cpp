/*
 * Runs the settings data module through its start-up against a temporary user folder, installation
 * folder and language folder, and checks what lands in the mdSettings fields, the INI files, the
 * log and the process-wide settings classes. Start performs the start-up calls in a fixed order,
 * then fields are read and set through Field. The user's local file supplies most values, and an
 * existing one is never replaced by the installation's template. The common file can override the
 * cipher keys, the code page, the module UDP port and the protocol secrets, refusing malformed
 * values without logging them. Writes happen only after DoAfterCreated, and every test restores
 * the static state it changes.
 */
#include "Common/CipherKeys.h"
#include "Common/CodePage.h"
#include "Common/IniFile.h"
#include "Common/Localizer.h"
#include "Connection/VoiceConverter.h"
#include "DataModules/MemData.h"
#include "DataModules/SettingsDM.h"
#include "DaveZav/DaveZavSettings.h"
#include "LogCapture.h"
#include "MockClock.h"
#include "NivoMon/NivoMonSettings.h"
#include "ScopedEnvironment.h"
#include "TestHelpers.h"
#include "UDP/UDPSettings.h"
#include "Zax/ZaxProtocol.h"
#include "Zax/ZaxSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Turns a UTF-8 literal into a QString, so accented expected values in the tables compare
// correctly against field text.
QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// Creates the parent folder first, so a file inside a folder that does not exist yet, such as
// Localization/en.lng, can still be written. Returns true only when the open succeeds and every
// byte is written, so the ASSERT_TRUE calls around it catch short writes as well.
bool WriteFile(const QString &_Name, const QByteArray &_Data)
{
    QDir().mkpath(QFileInfo(_Name).absolutePath());
    QFile file(_Name);
    return file.open(QIODevice::WriteOnly) && file.write(_Data) == _Data.size();
}

// A user folder, an installation folder and a language folder of their own for every test.
class SettingsTest : public ::testing::Test
{
protected:
    // Puts the user, installation and language folders under the temporary root, so no test
    // touches real settings. The English file has ID 1033 and two constants, and the German file
    // has ID 1031 and none. That gives exactly two translations to pick from, both distinct from
    // the built-in 1038.
    SettingsTest()
    {
        m_Paths.AppdataPath = m_Root.filePath(QStringLiteral("user"));
        m_Paths.CommonAppdataPath = m_Root.filePath(QStringLiteral("installation"));
        m_Paths.ExecutableFileName = QStringLiteral("konfex.exe");
        m_Paths.LocalizationPath = m_Root.filePath(QStringLiteral("Localization"));
        QDir().mkpath(m_Paths.AppdataPath);
        QDir().mkpath(m_Paths.CommonAppdataPath);
        WriteFile(m_Paths.LocalizationPath + QStringLiteral("/en.lng"),
            "[Language]\nID=1033\nName=English\n[Constants]\nVoice=Voice\nReConnectionMode=Connection "
            "mode\n");
        WriteFile(
            m_Paths.LocalizationPath + QStringLiteral("/de.lng"), "[Language]\nID=1031\nName=Deutsch\n");
    }
    // The cipher keys and the code page are process-wide and a common file can change them, so
    // they are reset here; otherwise one test's overrides would be seen by the next.
    ~SettingsTest() override
    {
        TCipherKeys::ResetToDefaults();
        TCodePage::SetName(TCodePage::DefaultName());
    }

    // The user's settings file, which the tests create or inspect directly.
    QString LocalFile() const { return m_Paths.AppdataPath + QStringLiteral("/konfex.local"); }
    QString CommonFile() const { return m_Paths.CommonAppdataPath + QStringLiteral("/konfex.common"); }
    // Has the same name as the user's file but sits in the installation folder; the first-start
    // test shows it is copied to LocalFile when the user has none.
    QString TemplateFile() const { return m_Paths.CommonAppdataPath + QStringLiteral("/konfex.local"); }

    // The start-up sequence of the main data module, as far as the settings go.
    template <typename TSettings = TdmSettings> std::unique_ptr<TSettings> Start()
    {
        // The name "dmMain" is what log entries carry as their source, as in "LoadSettings
        // (dmMain)". The template parameter lets a test start a subclass that overrides virtual
        // behaviour.
        auto settings = std::make_unique<TSettings>(
            m_Paths, QStringLiteral("dmMain"), nullptr, &m_Localizer, &m_Clock);
        // Each call records the expert flag and the debug flag as "expert/debug", for example
        // "1/0", so tests can assert both the order and the values the logger was given.
        settings->SetLoggerSwitches([this](bool _Expert, bool _LogDebug) {
            m_Switches << QStringLiteral("%1/%2").arg(int(_Expert)).arg(int(_LogDebug));
        });
        // Languages are set up before the settings, and settings are loaded before the connection
        // settings. The assertions on language lookups and module fields rely on this sequence.
        settings->InitLocalization();
        settings->InitSettings();
        settings->LoadSettings();
        settings->LoadConnectionSettings();
        return settings;
    }

    // Returns a reference, so a test can both read a field and set it, which may trigger writing
    // to the file.
    static TMemField &Field(TdmSettings &_Settings, const char *_Name)
    {
        return _Settings.mdSettings().FieldByName(S(_Name));
    }

    // QTemporaryDir deletes the folder and its files on destruction by default, which cleans up
    // every file a test writes.
    QTemporaryDir m_Root;
    TSettingsPaths m_Paths;
    TLocalizer m_Localizer;
    // A fixed time, so event timestamps can be compared exactly with m_Clock.Now().
    TMockClock m_Clock { QDateTime(QDate(2025, 1, 31), QTime(8, 30)) };
    // Collects the logger callback calls in order; it stays empty when the callback never fires.
    QStringList m_Switches;
};

TEST_F(SettingsTest, WithoutFilesTheDefaultsStayAndNothingIsWritten)
{
    const auto settings = Start();
    const std::pair<const char *, QString> expected[] = {
        { "SKIN_NAME", S("VS2010") },
        { "LOCALE_ID", S("1038") },
        { "SAVE_LAYOUT", S("True") },
        { "LOG_DEBUG", S("True") },
        { "POWER_USER", QString() },
        { "WORK_DIRECTORY", m_Paths.AppdataPath },
        { "DEBUG_WORK_DIRECTORY", m_Paths.AppdataPath },
        { "DEBUG_RECORDCOUNT_LIMIT", S("500") },
        { "ENABLE_STATUS", S("True") },
        { "ENABLE_LOG", S("True") },
        { "DAVEZAV_SERVER", S("0DE49ECCC5") },
        { "UDP_SERVER", S("A04ACE9D1E") },
        { "ADMIN_PASSWORD_LEVEL", S("2") },
        { "EVENTS_MAX_COUNT", S("1000") },
        { "SLOG_CHANNELS", S("STATE,DEBUG,MSG,GSMA") },
        { "READ_WRITE_OPERATION_STATUS", S("0") },
        { "READ_WRITE_OPERATION_TYPE", S("-1") },
        { "READ_WRITE_OPERATION_POST_OP", S("-1") },
        { "ZAX_MULTIKONFEX", QString() },
        { "CODE_PAGE", S("windows-1250") },
    };
    // Every default is checked by name. The work directories default to the user folder.
    for (const auto &[name, value] : expected)
        EXPECT_EQ(Field(*settings, name).AsString(), value) << name;
    // The settings live in a single record kept in edit state, so a field change goes to that one
    // row without a separate Edit call.
    EXPECT_EQ(settings->mdSettings().RecordCount(), 1);
    EXPECT_EQ(settings->mdSettings().State(), TMemData::dsEdit);

    // The program never creates the local file.
    settings->DoAfterCreated();
    // Even after DoAfterCreated, a change does not create the local file when none exists; writing
    // only updates a file that is already there.
    Field(*settings, "SKIN_NAME").SetAsString(QStringLiteral("Dark"));
    EXPECT_FALSE(QFileInfo::exists(LocalFile()));
}

TEST_F(SettingsTest, FirstStartCopiesTheTemplateAndLoadsIt)
{
    // CRLF lines as an installer would write them. Production.Mode=yes checks that only "1" counts
    // as true. The accented work directory checks that non-ASCII text survives the copy and the
    // read.
    const QByteArray installed = "[Debug]\r\nExpert.Mode=1\r\nProduction.Mode=yes\r\nLocalization.Mode=1\r\n"
                                 "Logging=0\r\n[Connection]\r\nZAX.Module=Z1\r\nNIVOMon.Module=N1\r\n"
                                 "Nivo.API.Module=D1\r\nUDP.Module=U1\r\nZAX.MultiKonfex=1\r\n"
                                 "[Common]\r\nWork.Directory=C:\\Munka\\Árvíz\r\n[Main]\r\nTID.QR.Code=1\r\n";
    ASSERT_TRUE(WriteFile(TemplateFile(), installed));
    {
        const auto settings = Start();
        // The template is copied byte for byte, line endings included.
        EXPECT_EQ(KonfexTest::ReadFile(LocalFile()), installed);
        EXPECT_TRUE(Field(*settings, "POWER_USER").AsBoolean());
        EXPECT_FALSE(Field(*settings, "PRODUCTION").AsBoolean()); // only "1" is true
        EXPECT_TRUE(Field(*settings, "MULTILANGUAGE").AsBoolean());
        EXPECT_FALSE(Field(*settings, "LOG_DEBUG").AsBoolean());
        EXPECT_EQ(Field(*settings, "SKIN_NAME").AsString(),
            QStringLiteral("DevExpressStyle")); // file lacks the key
        EXPECT_EQ(Field(*settings, "WORK_DIRECTORY").AsString(), S("C:\\Munka\\Árvíz"));
        EXPECT_TRUE(Field(*settings, "STATUS_TID_QRCODE").AsBoolean());
        EXPECT_EQ(Field(*settings, "ZAX_MULTIKONFEX").AsInteger(), 1);
        // For each module field, the test checks only that the value is non-empty and matches its
        // _BACKUP twin.
        for (const char *module : { "ZAX_MODULE", "NIVOMON_MODULE", "DAVEZAV_MODULE", "UDP_MODULE" }) {
            EXPECT_FALSE(Field(*settings, module).AsString().isEmpty()) << module;
            EXPECT_EQ(Field(*settings, module).AsString(),
                settings->mdSettings().FieldByName(S(module) + QStringLiteral("_BACKUP")).AsString());
        }
        // The logger follows LOG_DEBUG with the expert switch read before it.
        EXPECT_EQ(m_Switches, QStringList { S("1/0") });
    }
    // An existing local file is never overwritten by the template.
    ASSERT_TRUE(WriteFile(TemplateFile(), "[Debug]\r\nExpert.Mode=0\r\n"));
    // This second start reads the local file that the first start copied, which still has
    // Expert.Mode=1, not the new template's 0.
    const auto again = Start();
    EXPECT_TRUE(Field(*again, "POWER_USER").AsBoolean());
}

TEST_F(SettingsTest, OnlyTheTextOneSwitchesAFlagOn)
{
    // Surrounding blanks are ignored, but "01", "yes" and "true" are not; only the text "1" after
    // trimming switches the flag on.
    const std::pair<const char *, bool> cases[] = {
        { "1", true },
        { " 1 ", true },
        { "yes", false },
        { "true", false },
        { "0", false },
        { "", false },
        { "01", false },
    };
    for (const auto &[text, expected] : cases) {
        // Each case overwrites the local file and builds a fresh settings object, so no case sees
        // another case's value.
        ASSERT_TRUE(WriteFile(LocalFile(), QByteArray("[Debug]\r\nExpert.Mode=") + text + "\r\n"));
        const auto settings = Start();
        EXPECT_EQ(Field(*settings, "POWER_USER").AsBoolean(), expected) << '"' << text << '"';
    }
}

TEST_F(SettingsTest, ChangedSettingsAreWrittenAfterStartUpAndReadBack)
{
    // The comment line has to survive later writes (checked below), which shows that a write
    // updates keys in place instead of regenerating the file.
    ASSERT_TRUE(WriteFile(LocalFile(), "; written by the installer\r\n[UI]\r\nSkin=Office\r\n"));
    const auto settings = Start();
    EXPECT_EQ(Field(*settings, "SKIN_NAME").AsString(), QStringLiteral("Office"));

    // During start-up nothing is written.
    const QByteArray before = KonfexTest::ReadFile(LocalFile());
    Field(*settings, "SKIN_NAME").SetAsString(QStringLiteral("Early"));
    EXPECT_EQ(KonfexTest::ReadFile(LocalFile()), before);

    settings->DoAfterCreated();
    // The value holds quotes, a semicolon, an equals sign, a comma, brackets, a percent sign and a
    // backslash. Writers often quote or escape these, but here it must appear verbatim.
    const QString workFolder = S("/home/felhasználó/Árvíztűrő \"munka\"; a=b, [x] %U \\n");
    struct TCase
    {
        const char *Field;
        QVariant Value;
        const char *Line; // as the file holds it
    };
    // A null Line marks the work directory, whose expected line is built from workFolder further
    // down.
    const TCase cases[] = {
        { "SKIN_NAME", S("Sötét kék"), "Skin=Sötét kék" },
        { "LOCALE_ID", 1033, "Language=1033" },
        { "DEBUG_RECORDCOUNT_LIMIT", 750, "RecordCountLimit=750" },
        { "DEBUG_WORK_DIRECTORY", S("C:\\Naplók"), "WorkDirectory=C:\\Naplók" },
        { "LOG_DEBUG", false, "Logging=0" },
        { "STATUS_TID_QRCODE", true, "TID.QR.Code=1" },
        { "ZAX_MULTIKONFEX", 1, "ZAX.MultiKonfex=1" },
        { "ZAX_MODULE", S("5CEBAF651F"), "ZAX.Module=5CEBAF651F" },
        { "NIVOMON_MODULE", S("A1B2C3D4E5"), "NIVOMon.Module=A1B2C3D4E5" },
        { "DAVEZAV_MODULE", S("0000000001"), "Nivo.API.Module=0000000001" },
        { "UDP_MODULE", S("FFFFFFFFFF"), "UDP.Module=FFFFFFFFFF" },
        { "WORK_DIRECTORY", workFolder, nullptr },
        { "FFMPEG_PATH", S("/opt/ffmpeg 6/ffmpeg"), "FFmpeg.Path=/opt/ffmpeg 6/ffmpeg" },
    };
    for (const TCase &c : cases)
        Field(*settings, c.Field).SetValue(c.Value);

    // Plain Key=Value lines, as a Windows INI reader expects; no quoting, escaping or lists.
    const QString text = QString::fromUtf8(KonfexTest::ReadFile(LocalFile()));
    // Lines are split on CRLF, so this also checks that the written lines end with CRLF.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (const TCase &c : cases) {
        if (c.Line) {
            EXPECT_TRUE(lines.contains(S(c.Line))) << c.Line;
        }
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("Work.Directory=") + workFolder));
    EXPECT_TRUE(lines.contains(QStringLiteral("; written by the installer")));
    // The lowercase section and key still find Work.Directory under [Common], so TIniFile lookups
    // ignore case.
    const TIniFile ini(LocalFile());
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("common"), QStringLiteral("work.directory"), QString()), workFolder);

    // A new start reads back everything it reads at all.
    const auto restarted = Start();
    for (const TCase &c : cases) {
        // Settings that start with DEBUG_ are written but never loaded back, so comparing them
        // after a restart would fail.
        if (QByteArray(c.Field).startsWith("DEBUG_"))
            continue; // written for the debug log, never read back
        EXPECT_EQ(Field(*restarted, c.Field).Value(), Field(*settings, c.Field).Value()) << c.Field;
    }
    // The voice conversion looks for ffmpeg where the setting says.
    EXPECT_EQ(TVoiceConverter::Program(), S("/opt/ffmpeg 6/ffmpeg"));
    // The program path is process-wide and was set by FFMPEG_PATH, so it is cleared for later
    // tests.
    TVoiceConverter::SetProgram(QString());
}

TEST_F(SettingsTest, TheUsersLanguageWinsOverTheInstallationsAtTheNextStart)
{
    // The installation file picks German. The user's file has no language, so at first the
    // installation's choice applies.
    ASSERT_TRUE(WriteFile(CommonFile(), "[UI]\r\nLanguage=1031\r\n"));
    ASSERT_TRUE(WriteFile(LocalFile(), "[UI]\r\nSkin=Office\r\n"));
    {
        const TLogCapture log;
        const auto settings = Start();
        EXPECT_EQ(Field(*settings, "LOCALE_ID").AsInteger(), 1031);
        EXPECT_EQ(settings->mdLanguages().FieldByName(QStringLiteral("NAME")).AsString(),
            QStringLiteral("Deutsch"));
        // Only a successful lookup of the chosen language logs "Located to" with its locale, once,
        // with the source method and the module name.
        EXPECT_EQ(log.Matching(QStringLiteral("Located to")),
            QStringList { S("3|LoadSettings (dmMain)|Located to 1031") });
        settings->DoAfterCreated();
        // Set after DoAfterCreated, so the change is written. The next two checks show it goes
        // only to the user's file and the common file keeps 1031.
        Field(*settings, "LOCALE_ID").SetAsInteger(1033);
    }
    EXPECT_EQ(TIniFile(LocalFile()).ReadInteger(QStringLiteral("UI"), QStringLiteral("Language"), 0), 1033);
    EXPECT_EQ(TIniFile(CommonFile()).ReadInteger(QStringLiteral("UI"), QStringLiteral("Language"), 0), 1031);
    const TLogCapture log;
    const auto restarted = Start();
    EXPECT_EQ(Field(*restarted, "LOCALE_ID").AsInteger(), 1033);

    // An unknown locale is kept in the field, while the failed lookup is logged instead of being
    // replaced by a default.
    ASSERT_TRUE(WriteFile(LocalFile(), "[UI]\r\nLanguage=9999\r\n"));
    const auto unknown = Start();
    EXPECT_EQ(Field(*unknown, "LOCALE_ID").AsInteger(), 9999);
    EXPECT_TRUE(log.Entries().contains(S("3|LoadSettings (dmMain)|Locate was unsuccesful to 9999")));
}

// Until a language is saved, the environment's is taken when there is a translation for it.
TEST_F(SettingsTest, TheFirstStartTakesTheEnvironmentsLanguageWhenTranslated)
{
    struct TCase
    {
        const char *Name;
        const char *Language; // LANGUAGE
        const char *Lang; // LANG
        const char *Common; // the installation's settings, if any
        const char *Local; // the user's, if any
        int Expected;
    };
    // LANGUAGE, when set, is read before LANG, and its first entry decides: "hu:en" gives 1038
    // even with an English LANG. A language with no translation file, or "C", leaves the built-in
    // 1038. Any language saved in either file beats the environment.
    const QList<TCase> cases = {
        { "English", "", "en_US.UTF-8", nullptr, nullptr, 1033 },
        { "German", "", "de_AT.UTF-8", nullptr, nullptr, 1031 },
        { "no translation", "", "fr_FR.UTF-8", nullptr, nullptr, 1038 },
        { "C", "", "C", nullptr, nullptr, 1038 },
        { "Hungarian first in LANGUAGE", "hu:en", "en_US.UTF-8", nullptr, nullptr, 1038 },
        { "English first in LANGUAGE", "en:hu", "hu_HU.UTF-8", nullptr, nullptr, 1033 },
        { "the installation chose", "", "en_US.UTF-8", "[UI]\r\nLanguage=1031\r\n", nullptr, 1031 },
        { "the user chose", "", "en_US.UTF-8", nullptr, "[UI]\r\nLanguage=1038\r\n", 1038 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TScopedEnvironment environment;
        environment.Set("LANGUAGE", c.Language);
        environment.Set("LANG", c.Lang);
        // Both files are removed before each case, so a file written by an earlier case cannot
        // decide the language; removing a missing file simply fails.
        QFile::remove(CommonFile());
        QFile::remove(LocalFile());
        if (c.Common) {
            ASSERT_TRUE(WriteFile(CommonFile(), c.Common));
        }
        if (c.Local) {
            ASSERT_TRUE(WriteFile(LocalFile(), c.Local));
        }
        const auto settings = Start();
        EXPECT_EQ(Field(*settings, "LOCALE_ID").AsInteger(), c.Expected);
    }
}

TEST_F(SettingsTest, EveryChangeOfLogDebugReachesTheLogger)
{
    // With no files LOG_DEBUG keeps its default, and the callback fires only on a change, so
    // nothing is recorded.
    const auto settings = Start(); // no files: the default stays, no change
    EXPECT_TRUE(m_Switches.isEmpty());
    // Setting LOG_DEBUG fires the callback even before DoAfterCreated, with the expert flag as it
    // is at that moment (0).
    Field(*settings, "LOG_DEBUG").SetAsBoolean(false); // also during start-up
    // Setting POWER_USER alone does not call the logger, so the list still has one entry.
    Field(*settings, "POWER_USER").SetAsBoolean(true);
    EXPECT_EQ(m_Switches, QStringList { S("0/0") });
    settings->DoAfterCreated();
    // The expert flag set above now shows up: the second call records "1/1".
    Field(*settings, "LOG_DEBUG").SetAsBoolean(true);
    EXPECT_EQ(m_Switches, (QStringList { S("0/0"), S("1/1") }));
}

TEST_F(SettingsTest, ClearingTheLayoutErasesOnlyMainAndStyle)
{
    const auto settings = Start();
    // With no local file, clearing must not create one.
    settings->ClearIniFile(); // no local file: nothing is created
    EXPECT_FALSE(QFileInfo::exists(LocalFile()));

    ASSERT_TRUE(WriteFile(LocalFile(),
        "[Main]\r\nTID.QR.Code=1\r\nWidth=800\r\n\r\n[UI]\r\nSkin=Office\r\n[Style]\r\nGrid=1\r\n[Debug]"
        "\r\nLogging=1\r\n"));
    // The [Main] and [Style] sections go with all their keys and the blank line after Width=800,
    // while the [UI] and [Debug] sections stay byte for byte in their order.
    settings->ClearIniFile();
    EXPECT_EQ(
        KonfexTest::ReadFile(LocalFile()), QByteArray("[UI]\r\nSkin=Office\r\n[Debug]\r\nLogging=1\r\n"));
}

TEST_F(SettingsTest, TheCommonFileMayOverrideCipherKeysAndCodePage)
{
    // The display key is given in lowercase hex and read as bytes. The password storage key and
    // padding are taken as text. The log-hiding key contains a non-hex letter and must be refused.
    // The code page is given in mixed case.
    ASSERT_TRUE(WriteFile(CommonFile(),
        "[Cipher]\r\nDisplay.Key=00112233445566778899aabbccddeeff\r\nPassword.Storage.Key="
        "0123456789ABCDEF\r\n"
        "Password.Padding=ABCDEFGHIJKLMNOPQRSTUVW\r\nLog.Hiding.Key=00112233445566778899AABBCCDDEEFG\r\n"
        "[System]\r\nCode.Page=Windows-1252\r\n"));
    const TLogCapture log;
    const auto settings = Start();
    EXPECT_EQ(TCipherKeys::DisplayKey(), QByteArray::fromHex("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(TCipherKeys::PasswordStorageKey(), QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(TCipherKeys::PasswordPadding(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVW"));
    // The malformed log key is refused without its value reaching the log.
    EXPECT_EQ(TCipherKeys::LogHidingKey(), TCipherKeys::DisplayKey());
    const QStringList refused = log.Matching(QStringLiteral("Log.Hiding.Key"));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused.first().startsWith(QStringLiteral("1|LoadSettings (dmMain)|")));
    // No log entry may contain the start of the hex value, so the refused key is reported without
    // its content.
    EXPECT_FALSE(log.Entries().join(QString()).contains(QStringLiteral("00112233")));
    // The code page name is stored in lowercase.
    EXPECT_EQ(TCodePage::Name(), QStringLiteral("windows-1252"));

    // An unknown code page keeps the one in effect, and the field says which.
    Field(*settings, "CODE_PAGE").SetAsString(QStringLiteral("koi8-r"));
    EXPECT_EQ(TCodePage::Name(), QStringLiteral("windows-1252"));
    // The refused name in the field is replaced with the code page still in effect.
    EXPECT_EQ(Field(*settings, "CODE_PAGE").AsString(), QStringLiteral("windows-1252"));
}

TEST_F(SettingsTest, TheCommonFileMayMoveTheModulesUdpPort)
{
    const struct
    {
        const char *Value;
        quint16 Port;
        bool Refused;
    } cases[] = { { "7001", 7001, false }, { "0", TUDPSettings::DefaultModulePort, true },
        { "70000", TUDPSettings::DefaultModulePort, true },
        { "x12", TUDPSettings::DefaultModulePort, true } };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Value);
        // The port is process-wide, so each case starts from the default and the loop resets it at
        // the end.
        TUDPSettings::ResetToDefaults();
        ASSERT_TRUE(WriteFile(CommonFile(), QByteArray("[UDP]\r\nModule.Port=") + test.Value + "\r\n"));
        const TLogCapture log;
        const auto settings = Start();
        EXPECT_EQ(TUDPSettings::ModulePort(), test.Port);
        EXPECT_EQ(log.Matching(QStringLiteral("Module.Port ignored")).size(), test.Refused ? 1 : 0);
    }
    TUDPSettings::ResetToDefaults();
}

TEST_F(SettingsTest, TheCommonFileMayReplaceTheCentralServerSecrets)
{
    const QByteArray key = QByteArray::fromHex("0f0e0d0c0b0a09080706050403020100");
    // A credential's last byte checks its code.
    const QByteArray credential
        = ZaxProtocol::Credential(0x21, QByteArray::fromHex("01020304"), TZaxSettings::CredentialMask);
    QByteArray wrongCheck = credential;
    // Changing byte 5 makes the check fail, so this credential must be refused although it is
    // valid hex.
    wrongCheck[5] = char(wrongCheck.at(5) + 1);
    const struct
    {
        QByteArray Key;
        QByteArray Credential;
        bool KeyTaken;
        bool CredentialTaken;
    } cases[] = { { key.toHex(), credential.toHex(), true, true }, { "0f0e0d", "zz", false, false },
        { key.toHex() + "00", wrongCheck.toHex(), false, false } };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Key.toStdString());
        TZaxSettings::ResetToDefaults();
        // The built-in values are read after the reset, so a refused value can be compared against
        // what was in effect before.
        const QByteArray builtInKey = TZaxSettings::BaseKey();
        const QByteArray builtInCredential = TZaxSettings::ClientCredential();
        ASSERT_TRUE(WriteFile(
            CommonFile(), "[Zax]\r\nBase.Key=" + test.Key + "\r\nCredential=" + test.Credential + "\r\n"));
        const TLogCapture log;
        const auto settings = Start();
        EXPECT_EQ(TZaxSettings::BaseKey(), test.KeyTaken ? key : builtInKey);
        EXPECT_EQ(TZaxSettings::ClientCredential(), test.CredentialTaken ? credential : builtInCredential);
        EXPECT_EQ(log.Matching(QStringLiteral("Base.Key ignored")).size(), test.KeyTaken ? 0 : 1);
        EXPECT_EQ(log.Matching(QStringLiteral("Credential ignored")).size(), test.CredentialTaken ? 0 : 1);
        // The values never reach the log.
        EXPECT_FALSE(log.Entries().join(QString()).contains(QString::fromLatin1(test.Key)));
    }
    TZaxSettings::ResetToDefaults();
}

TEST_F(SettingsTest, TheCommonFileMayReplaceTheCloudRelayProofText)
{
    const struct
    {
        QByteArray Text;
        bool Taken;
    } cases[] = { { "q7#", true }, { "q7", false }, { "q:7", false }, { "q7#x", false } };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Text.toStdString());
        TDaveZavSettings::ResetToDefaults();
        const QByteArray builtIn = TDaveZavSettings::ProofText();
        ASSERT_TRUE(WriteFile(CommonFile(), "[DaveZav]\r\nProof.Text=" + test.Text + "\r\n"));
        const TLogCapture log;
        const auto settings = Start();
        EXPECT_EQ(TDaveZavSettings::ProofText(), test.Taken ? test.Text : builtIn);
        EXPECT_EQ(log.Matching(QStringLiteral("Proof.Text ignored")).size(), test.Taken ? 0 : 1);
        // The value never reaches the log.
        EXPECT_FALSE(log.Entries().join(QString()).contains(QString::fromLatin1(test.Text)));
    }
    TDaveZavSettings::ResetToDefaults();
}

TEST_F(SettingsTest, TheCommonFileMayReplaceTheReceiverTagValues)
{
    const struct
    {
        QByteArray Crc;
        QByteArray Constant;
        QByteArray Key;
        bool Taken;
    } cases[] = {
        { "12ab", "01020304050607", "0102030405060708090a0b0c0d0e", true },
        { "12a", "010203040506", "0102030405060708090a0b0c0d0e0f", false },
        { "zzzz", "0102030405060g", "01 02030405060708090a0b0c0d0e", false },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Crc.toStdString());
        TNivoMonSettings::ResetToDefaults();
        const quint16 builtInCrc = TNivoMonSettings::CrcInitial();
        const QByteArray builtInConstant = TNivoMonSettings::TagConstant();
        const QByteArray builtInKey = TNivoMonSettings::TagKey();
        ASSERT_TRUE(WriteFile(CommonFile(),
            "[NivoMon]\r\nCrc.Initial=" + test.Crc + "\r\nTag.Constant=" + test.Constant
                + "\r\nTag.Key=" + test.Key + "\r\n"));
        const TLogCapture log;
        const auto settings = Start();
        // The CRC text is read as hex, so "12ab" becomes 0x12AB.
        EXPECT_EQ(TNivoMonSettings::CrcInitial(), test.Taken ? 0x12AB : builtInCrc);
        EXPECT_EQ(TNivoMonSettings::TagConstant(),
            test.Taken ? QByteArray::fromHex(test.Constant) : builtInConstant);
        EXPECT_EQ(TNivoMonSettings::TagKey(), test.Taken ? QByteArray::fromHex(test.Key) : builtInKey);
        EXPECT_EQ(log.Matching(QStringLiteral("Invalid NivoMon")).size(), test.Taken ? 0 : 3);
        EXPECT_FALSE(log.Entries().join(QString()).contains(QString::fromLatin1(test.Key)));
    }
    TNivoMonSettings::ResetToDefaults();
}

TEST_F(SettingsTest, LanguagesCaptionsAndTheProgramEventList)
{
    const TLogCapture log;
    const auto settings = Start();
    TMemData &languages = settings->mdLanguages();
    QStringList found;
    for (languages.First(); !languages.Eof(); languages.Next())
        found << languages.FieldByName(QStringLiteral("LOCALE_ID")).AsString();
    found.sort();
    // Only languages that have a file are listed. The built-in 1038 has no row, although it is the
    // default locale.
    EXPECT_EQ(found, (QStringList { S("1031"), S("1033") })); // the built-in default is not listed
    EXPECT_TRUE(log.Entries().contains(S("3|InitLocalization (dmMain)|Add language #1033 English")));

    // Called twice to show that repeated localizing neither duplicates the event row nor changes
    // the captions.
    settings->Localize();
    settings->Localize();
    EXPECT_EQ(Field(*settings, "CAPTION_SMS").AsString(), QStringLiteral("SMS"));
    // The built-in texts are used because the locale stays at the default 1038, so the English
    // file's Voice=Voice is not applied.
    EXPECT_EQ(Field(*settings, "CAPTION_VOICE").AsString(), QStringLiteral("Hang"));
    EXPECT_EQ(Field(*settings, "CAPTION_REQUIRED").AsString(), S("Kötelező"));
    EXPECT_EQ(Field(*settings, "CAPTION_RESERVED").AsString(), S("Tartalék"));
    EXPECT_EQ(Field(*settings, "CAPTION_NONE").AsString(), QStringLiteral("Nincs"));
    EXPECT_TRUE(Field(*settings, "LOCALIZED").AsBoolean());
    TMemData &events = settings->mdKonfexEvents();
    // Without a connection manager, Localize adds its own mode line, "None" here, with the mock
    // clock's time, and only on the first call.
    ASSERT_EQ(events.RecordCount(), 1); // only the first Localize notes the mode
    EXPECT_EQ(events.RowText(0, QStringLiteral("EVENT")), S("Kapcsolódás mód: None"));
    EXPECT_EQ(events.RowValue(0, QStringLiteral("TIMESTAMP")).toDateTime(), m_Clock.Now());
}

// With a connection manager the mode's line is the manager's own, once, whether it comes
// before the list's texts are set up or after.
TEST_F(SettingsTest, TheConnectionModeIsNotedOnceWhenTheManagerNotesIt)
{
    struct TWithManager : TdmSettings
    {
        using TdmSettings::TdmSettings;
        // Reporting a connection manager stops Localize from adding its own mode line, so the only
        // line is the one passed to AddKonfexEventWhenReady.
        bool HasConnectionManager() const override { return true; }
    };
    const QString mode = S("Kapcsolódás mód: USB");
    for (const bool early : { true, false }) {
        SCOPED_TRACE(early ? "early" : "late");
        const auto settings = Start<TWithManager>();
        if (early)
            settings->AddKonfexEventWhenReady(mode);
        EXPECT_EQ(settings->mdKonfexEvents().RecordCount(), 0);
        settings->Localize();
        if (!early)
            settings->AddKonfexEventWhenReady(mode);
        // The second Localize must not repeat the held line, whichever order it came in.
        settings->Localize();
        TMemData &events = settings->mdKonfexEvents();
        ASSERT_EQ(events.RecordCount(), 1);
        EXPECT_EQ(events.RowText(0, QStringLiteral("EVENT")), mode);
    }
}

TEST_F(SettingsTest, AFailedWriteIsLoggedAndTheSessionGoesOn)
{
    const auto settings = Start();
    settings->DoAfterCreated();
    // A directory at the local file's path exists, so the write is tried, but the file cannot be
    // opened for writing.
    ASSERT_TRUE(QDir().mkpath(LocalFile())); // something that exists but cannot be written
    const TLogCapture log;
    Field(*settings, "SKIN_NAME").SetAsString(QStringLiteral("Dark"));
    // The field keeps the new value despite the failed write, and exactly one entry reports it.
    EXPECT_EQ(Field(*settings, "SKIN_NAME").AsString(), QStringLiteral("Dark"));
    ASSERT_EQ(log.Entries().size(), 1);
    EXPECT_TRUE(log.Entries().first().startsWith(QStringLiteral("2|SaveSettingValue|Cannot write ")))
        << log.Entries().first().toStdString();
}

} // namespace
