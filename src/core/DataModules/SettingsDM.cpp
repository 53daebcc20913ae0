/*
 * Builds and keeps the program's one-record settings table, the interface language list and a
 * timestamped event list, and moves selected settings between that record and two INI files.
 * Start-up runs in order: InitLocalization fills the language list, InitSettings creates the
 * record with its defaults, LoadSettings reads the common file (with its key and code-page
 * overrides) before the local file, and DoAfterCreated ends the init phase. Change handlers wired
 * on the record apply some values at once (log switches, ffmpeg path, code page). Outside the init
 * phase they also write the persisted values back to the local file. Event lines that arrive
 * before the first Localize are held and appended once the captions are set.
 */
#include "SettingsDM.h"

#include "Common/CipherKeys.h"
#include "Common/Clock.h"
#include "Common/CodePage.h"
#include "Common/IniFile.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Common/Logger.h"
#include "Connection/VoiceConverter.h"
#include "DaveZav/DaveZavSettings.h"
#include "MemData.h"
#include "NivoMon/NivoMonSettings.h"
#include "UDP/UDPSettings.h"
#include "Zax/ZaxSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// One column of the settings record; Size is the text length for ftString fields and 0 for the
// others.
struct TFieldDef
{
    const char *Name;
    TFieldType Type;
    int Size;
};

// The settings record, in field order.
const TFieldDef c_SettingsFields[] = {
    // UI and language
    { "SKIN_NAME", ftString, 25 },
    { "LOCALE_ID", ftInteger, 0 },
    { "LOCALIZED", ftBoolean, 0 },
    { "MULTILANGUAGE", ftBoolean, 0 },
    { "SAVE_LAYOUT", ftBoolean, 0 },
    { "STATUS_TID_QRCODE", ftBoolean, 0 },
    { "WORK_DIRECTORY", ftString, 255 },
    // Where the voice conversion finds ffmpeg; empty: beside the program, then the PATH.
    { "FFMPEG_PATH", ftString, 255 },
    { "CAPTION_SMS", ftString, 10 },
    { "CAPTION_VOICE", ftString, 10 },
    { "CAPTION_REQUIRED", ftString, 50 },
    { "CAPTION_RESERVED", ftString, 50 },
    { "CAPTION_NONE", ftString, 50 },
    // Operating modes
    { "POWER_USER", ftBoolean, 0 },
    { "PRODUCTION", ftBoolean, 0 },
    { "LOG_DEBUG", ftBoolean, 0 },
    { "DEBUG_RECORDCOUNT_LIMIT", ftInteger, 0 },
    { "DEBUG_WORK_DIRECTORY", ftString, 200 },
    { "ENABLE_STATUS", ftBoolean, 0 },
    { "ENABLE_LOG", ftBoolean, 0 },
    { "CODE_PAGE", ftString, 25 },
    // Connection selections
    { "ZAX_MODULE", ftString, 50 },
    { "NIVOMON_MODULE", ftString, 50 },
    { "DAVEZAV_MODULE", ftString, 50 },
    { "UDP_MODULE", ftString, 50 },
    { "ZAX_MODULE_BACKUP", ftString, 50 },
    { "NIVOMON_MODULE_BACKUP", ftString, 50 },
    { "DAVEZAV_MODULE_BACKUP", ftString, 50 },
    { "UDP_MODULE_BACKUP", ftString, 50 },
    { "ZAX_MULTIKONFEX", ftInteger, 0 },
    { "ZAX_IDENTIFIER", ftString, 50 },
    { "NIVOMON_IDENTIFIER", ftString, 50 },
    { "DAVEZAV_IDENTIFIER", ftString, 50 },
    { "UDP_MODULE_IP", ftString, 50 },
    { "ZAX_SERVER", ftString, 10 },
    { "NIVOMON_SERVER", ftString, 10 },
    { "DAVEZAV_SERVER", ftString, 10 },
    { "UDP_SERVER", ftString, 10 },
    { "ZAX_PASSWORD", ftString, 50 },
    { "NIVOMON_PASSWORD", ftString, 50 },
    { "DAVEZAV_PASSWORD", ftString, 50 },
    { "UDP_PASSWORD", ftString, 50 },
    { "ZAX_GROUP_IDENTIFIER", ftString, 5 },
    // Session state of the connected module
    { "ENABLE_WRITE", ftBoolean, 0 },
    { "IMPORT", ftBoolean, 0 },
    { "LOCKED", ftBoolean, 0 },
    { "ADMIN_PASSWORD_LEVEL", ftInteger, 0 },
    { "CAN_UPDATE_FIRMWARE", ftBoolean, 0 },
    { "AUTHENTICATION_FAILED", ftBoolean, 0 },
    { "UID_NEW", ftString, 32 },
    { "UID_OLD", ftString, 50 },
    { "ON_FACTORY_RESET", ftBoolean, 0 },
    { "IS_PRO_VERSION", ftBoolean, 0 },
    { "EVENTS_FOLLOW", ftBoolean, 0 },
    { "EVENTS_MAX_COUNT", ftInteger, 0 },
    { "SLOG_CHANNELS", ftString, 100 },
    { "READ_WRITE_OPERATION_STATUS", ftInteger, 0 },
    { "READ_WRITE_OPERATION_TYPE", ftInteger, 0 },
    { "READ_WRITE_OPERATION_POST_OP", ftInteger, 0 },
    { "ON_AP_SEARCH", ftBoolean, 0 },
    { "ON_AP_SEARCH_READY", ftBoolean, 0 },
    { "ON_GSM_OP_SEARCH", ftBoolean, 0 },
    { "ON_GSM_OP_SEARCH_READY", ftBoolean, 0 },
};

// Constant defaults of a new settings record; the folders come from the paths.
const std::pair<const char *, QVariant> c_Defaults[] = {
    { "SKIN_NAME", QStringLiteral("VS2010") },
    { "LOCALE_ID", 1038 },
    { "SAVE_LAYOUT", true },
    { "LOG_DEBUG", true },
    { "DEBUG_RECORDCOUNT_LIMIT", 500 },
    { "ENABLE_STATUS", true },
    { "ENABLE_LOG", true },
    { "DAVEZAV_SERVER", QStringLiteral("0DE49ECCC5") },
    { "UDP_SERVER", QStringLiteral("A04ACE9D1E") },
    { "ADMIN_PASSWORD_LEVEL", 2 },
    { "EVENTS_MAX_COUNT", 1000 },
    { "SLOG_CHANNELS", QStringLiteral("STATE,DEBUG,MSG,GSMA") },
    { "READ_WRITE_OPERATION_STATUS", 0 },
    { "READ_WRITE_OPERATION_TYPE", -1 },
    { "READ_WRITE_OPERATION_POST_OP", -1 },
};

// Ties a settings field to the section and key of the local INI file that each later change of the
// field writes.
struct TPersisted
{
    const char *Field;
    const char *Section;
    const char *Key;
};

// The settings a change writes to the local file.
const TPersisted c_Persisted[] = {
    { "SKIN_NAME", "UI", "Skin" },
    { "LOCALE_ID", "UI", "Language" },
    { "DEBUG_RECORDCOUNT_LIMIT", "Debug", "RecordCountLimit" },
    { "DEBUG_WORK_DIRECTORY", "Debug", "WorkDirectory" },
    { "LOG_DEBUG", "Debug", "Logging" },
    { "STATUS_TID_QRCODE", "Main", "TID.QR.Code" },
    { "ZAX_MULTIKONFEX", "Connection", "ZAX.MultiKonfex" },
    { "ZAX_MODULE", "Connection", "ZAX.Module" },
    { "NIVOMON_MODULE", "Connection", "NIVOMon.Module" },
    { "DAVEZAV_MODULE", "Connection", "Nivo.API.Module" },
    { "UDP_MODULE", "Connection", "UDP.Module" },
    { "WORK_DIRECTORY", "Common", "Work.Directory" },
    { "FFMPEG_PATH", "Common", "FFmpeg.Path" },
};

// The remote connection modes' module selections and their keys.
const std::pair<const char *, const char *> c_ConnectionModules[] = {
    { "ZAX_MODULE", "ZAX.Module" },
    { "NIVOMON_MODULE", "NIVOMon.Module" },
    { "DAVEZAV_MODULE", "Nivo.API.Module" },
    { "UDP_MODULE", "UDP.Module" },
};

// Changes of these fields go to SessionFieldChanged, which takes no action in this class.
const char *const c_SessionFields[] = { "ENABLE_WRITE", "IMPORT", "IS_PRO_VERSION", "EVENTS_FOLLOW" };

// Section names used by several readers of the INI files.
const QString c_Connection = QStringLiteral("Connection");
const QString c_Debug = QStringLiteral("Debug");
const QString c_UI = QStringLiteral("UI");

// Converts the Latin-1 names of the tables above to QString.
QString L1(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

// The default logger switches take effect only when the current program log is a TLogger; any
// other log, or none, is left as it is by the dynamic_cast check.
void ProgramLogSwitches(bool _ExpertMode, bool _LogDebug)
{
    if (auto *logger = dynamic_cast<TLogger *>(ProgramLog::Current()))
        logger->SetParameters(_ExpertMode, _LogDebug);
}

// True only for exactly 32 hex digits, so QByteArray::fromHex yields 16 bytes; 31 or 33 digits, or
// an embedded space, fail the anchored pattern.
bool IsHexKey(const QString &_Text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return pattern.match(_Text).hasMatch();
}

} // namespace

// With no injected clock the system clock is used, and every new event record is stamped from it.
TdmSettings::TdmSettings(const TSettingsPaths &_Paths, const QString &_Name, QObject *_Parent,
    TLocalizer *_Localizer, TClock *_Clock)
    : TdmBase(_Name, _Parent, _Localizer)
    , m_Paths(_Paths)
    , m_Clock(_Clock ? *_Clock : TClock::System())
    , m_Settings(&CreateMemData(QStringLiteral("mdSettings")))
    , m_Languages(&CreateMemData(QStringLiteral("mdLanguages")))
    , m_KonfexEvents(&CreateMemData(QStringLiteral("mdKonfexEvents")))
    , m_LoggerSwitches(&ProgramLogSwitches)
{
    // An empty name falls back to the running executable's file name, and both INI file names are
    // built from it.
    if (m_Paths.ExecutableFileName.isEmpty())
        m_Paths.ExecutableFileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();

    // The fields must exist before WireSettingsHandlers looks them up by name.
    CreateSettingsFields();
    WireSettingsHandlers();

    m_Languages->AddField(QStringLiteral("LOCALE_ID"), ftInteger);
    m_Languages->AddField(QStringLiteral("NAME"), ftString, 50);

    m_KonfexEvents->AddField(QStringLiteral("TIMESTAMP"), ftDateTime);
    m_KonfexEvents->AddField(QStringLiteral("EVENT"), ftString, 255);
    // Each Append on the event list sets TIMESTAMP from m_Clock, so AddKonfexEvent only has to
    // fill EVENT.
    m_KonfexEvents->SetOnNewRecord([this](TMemData &_Table) {
        _Table.FieldByName(QStringLiteral("TIMESTAMP")).SetAsDateTime(m_Clock.Now());
    });
}

TdmSettings::~TdmSettings() = default;

// ---------------------------------------------------------------------------------------------
// The settings record

void TdmSettings::CreateSettingsFields()
{
    // Builds the columns in table order, then attaches the constant defaults, which the table
    // applies to each new record.
    for (const TFieldDef &def : c_SettingsFields)
        m_Settings->AddField(L1(def.Name), def.Type, def.Size);
    for (const auto &[name, value] : c_Defaults)
        m_Settings->FieldByName(L1(name)).SetDefaultValue(value);
    // The folder and code-page defaults depend on runtime values, so SetDefaults fills them on
    // each new record.
    m_Settings->SetOnNewRecord([this](TMemData &) { SetDefaults(); });
    // Editors and flags write to the record at any time; it stays in edit state.
    m_Settings->SetAutoEdit(true);
}

// Both work folders start at the per-user AppData folder, and CODE_PAGE starts with the code
// page's default name.
void TdmSettings::SetDefaults()
{
    m_Settings->FieldByName(QStringLiteral("WORK_DIRECTORY")).SetAsString(m_Paths.AppdataPath);
    m_Settings->FieldByName(QStringLiteral("DEBUG_WORK_DIRECTORY")).SetAsString(m_Paths.AppdataPath);
    m_Settings->FieldByName(QStringLiteral("CODE_PAGE")).SetAsString(TCodePage::DefaultName());
}

void TdmSettings::WireSettingsHandlers()
{
    // Each persisted field gets its own handler; section and key are captured by value because the
    // QStrings built here go out of scope.
    for (const TPersisted &persisted : c_Persisted) {
        const QString section = L1(persisted.Section), key = L1(persisted.Key);
        m_Settings->FieldByName(L1(persisted.Field)).SetOnChange([this, section, key](TMemField &_Field) {
            // The program log follows LOG_DEBUG at once, also while starting.
            if (_Field.Name() == QLatin1String("LOG_DEBUG") && m_LoggerSwitches)
                m_LoggerSwitches(
                    m_Settings->FieldByName(QStringLiteral("POWER_USER")).AsBoolean(), _Field.AsBoolean());
            // The voice converter's program follows FFMPEG_PATH at once, even during the init
            // phase.
            if (_Field.Name() == QLatin1String("FFMPEG_PATH"))
                TVoiceConverter::SetProgram(_Field.AsString());
            // Only the file write waits for the init phase to end, so values loaded from the files
            // are not written back.
            if (m_InitPhase)
                return;
            // Booleans are stored as "1" or "0", the form LoadSettings' flag reader compares
            // against; other types use their text form.
            const QString value = _Field.DataType() == ftBoolean ? QString(_Field.AsBoolean() ? u'1' : u'0')
                                                                 : _Field.AsString();
            SaveSettingValue(section, key, value);
        });
    }
    // CODE_PAGE is not in c_Persisted: a change only selects the code page and writes nothing to a
    // file.
    m_Settings->FieldByName(QStringLiteral("CODE_PAGE")).SetOnChange([this](TMemField &_Field) {
        if (TCodePage::SetName(_Field.AsString()))
            return;
        // An unknown name is logged and then replaced in the field by the code page still in
        // effect.
        Log(ltWarning, Sender(QStringLiteral("CodePage")),
            QStringLiteral("Unknown code page ") + _Field.AsString() + QStringLiteral(", keeping ")
                + TCodePage::Name());
        // The field shows the code page in effect (the handler runs once more, with a good name).
        _Field.SetAsString(TCodePage::Name());
    });
    // Each session flag forwards its changes to the virtual SessionFieldChanged.
    for (const char *name : c_SessionFields)
        m_Settings->FieldByName(L1(name)).SetOnChange(
            [this](TMemField &_Field) { SessionFieldChanged(_Field); });
}

// The name used in the event-list line when no derived class supplies a mode.
QString TdmSettings::ConnectionModeName() const
{
    return QStringLiteral("None");
}

// This class takes no action on session flags.
void TdmSettings::SessionFieldChanged(TMemField &)
{ }

// ---------------------------------------------------------------------------------------------
// Files

QString TdmSettings::LocalSettingsFileName() const
{
    // Per-user file: the executable's name without its last suffix plus ".local", e.g. "prog.exe"
    // gives AppdataPath/prog.local.
    return QDir(m_Paths.AppdataPath)
        .filePath(QFileInfo(m_Paths.ExecutableFileName).completeBaseName() + QStringLiteral(".local"));
}

QString TdmSettings::CommonSettingsFileName() const
{
    // Per-installation file, e.g. "prog.exe" gives CommonAppdataPath/prog.common.
    return QDir(m_Paths.CommonAppdataPath)
        .filePath(QFileInfo(m_Paths.ExecutableFileName).completeBaseName() + QStringLiteral(".common"));
}

QString TdmSettings::TemplateSettingsFileName() const
{
    // Same file name as the local file, but in the common folder, e.g.
    // CommonAppdataPath/prog.local.
    return QDir(m_Paths.CommonAppdataPath).filePath(QFileInfo(LocalSettingsFileName()).fileName());
}

void TdmSettings::SaveSettingValue(const QString &_Section, const QString &_Key, const QString &_Value) const
{
    try {
        const QString fileName = LocalSettingsFileName();
        // Without a local file nothing is saved; this method never creates the file.
        if (!QFileInfo::exists(fileName))
            return;
        TIniFile ini(fileName);
        // A failed write is turned into an exception so that it ends in the same log line as any
        // other failure.
        if (!ini.WriteString(_Section, _Key, _Value))
            throw EMemDataError(QStringLiteral("Cannot write %1 [%2] %3").arg(fileName, _Section, _Key));
    } catch (const std::exception &_Error) {
        // Errors are logged under this method's name and never passed to the caller.
        Log(ltError, QStringLiteral("SaveSettingValue"), QString::fromUtf8(_Error.what()));
    }
}

void TdmSettings::ClearIniFile()
{
    const QString fileName = LocalSettingsFileName();
    if (!QFileInfo::exists(fileName))
        return;
    TIniFile ini(fileName);
    // Style is erased only after Main was erased successfully; either failure logs one error.
    if (!ini.EraseSection(QStringLiteral("Main")) || !ini.EraseSection(QStringLiteral("Style")))
        Log(ltError, Sender(QStringLiteral("ClearIniFile")), QStringLiteral("Cannot write ") + fileName);
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TdmSettings::InitLocalization()
{
    TLocalizer &localizer = Localizer();
    // An empty LocalizationPath uses the localiser's default folder.
    localizer.Load(
        m_Paths.LocalizationPath.isEmpty() ? TLocalizer::DefaultFolder() : m_Paths.LocalizationPath);
    // Starts on the built-in language; LoadSettings later chooses the one to show.
    localizer.SetLanguage(TLocalizer::DefaultLanguageId);
    // The list is rebuilt from scratch, so repeated calls don't duplicate rows.
    m_Languages->EmptyTable();
    for (const TLanguageInfo &language : localizer.Languages()) {
        // The built-in default gets no row, so mdLanguages lists only translations.
        if (language.Id == TLocalizer::DefaultLanguageId)
            continue;
        m_Languages->Append();
        m_Languages->FieldByName(QStringLiteral("LOCALE_ID")).SetAsInteger(language.Id);
        m_Languages->FieldByName(QStringLiteral("NAME")).SetAsString(language.Name);
        m_Languages->Post();
        Log(ltDebug, Sender(QStringLiteral("InitLocalization")),
            QStringLiteral("Add language #%1 %2").arg(language.Id).arg(language.Name));
    }
    // Leaves the cursor on the first listed language.
    m_Languages->First();
}

// Close and Open drop any earlier record; Append and Post create the single record with the
// constant defaults and SetDefaults; Edit leaves it in the edit state the auto-edit table relies
// on.
void TdmSettings::InitSettings()
{
    m_Settings->Close();
    m_Settings->Open();
    m_Settings->Append();
    m_Settings->Post();
    m_Settings->Edit();
}

// Each override applies only when its key is present and non-empty; an invalid value, or one its
// setter refuses, is logged by key name alone and the built-in value stays.
void TdmSettings::ApplyCommonOverrides(const TIniFile &_Common)
{
    const QString sender = Sender(QStringLiteral("LoadSettings"));
    const QString cipher = QStringLiteral("Cipher");
    // Key values are never logged.
    const auto refuse = [&](const QString &_Key) {
        Log(ltWarning, sender,
            QStringLiteral("Invalid %1 / %2 ignored, the built-in value stays").arg(cipher, _Key));
    };
    const QString displayKey = _Common.ReadString(cipher, QStringLiteral("Display.Key"), QString());
    // The display key must be 32 hex digits (16 bytes) and must also be accepted by its setter.
    if (!displayKey.isEmpty()
        && !(IsHexKey(displayKey) && TCipherKeys::SetDisplayKey(QByteArray::fromHex(displayKey.toLatin1()))))
        refuse(QStringLiteral("Display.Key"));
    const QString storageKey = _Common.ReadString(cipher, QStringLiteral("Password.Storage.Key"), QString());
    // Text keys are checked only by their setters.
    if (!storageKey.isEmpty() && !TCipherKeys::SetPasswordStorageKey(storageKey))
        refuse(QStringLiteral("Password.Storage.Key"));
    const QString padding = _Common.ReadString(cipher, QStringLiteral("Password.Padding"), QString());
    if (!padding.isEmpty() && !TCipherKeys::SetPasswordPadding(padding))
        refuse(QStringLiteral("Password.Padding"));
    const QString logKey = _Common.ReadString(cipher, QStringLiteral("Log.Hiding.Key"), QString());
    // Same 32-digit hex rule as the display key.
    if (!logKey.isEmpty()
        && !(IsHexKey(logKey) && TCipherKeys::SetLogHidingKey(QByteArray::fromHex(logKey.toLatin1()))))
        refuse(QStringLiteral("Log.Hiding.Key"));
    const QString filePassword
        = _Common.ReadString(cipher, QStringLiteral("Config.File.Password"), QString());
    if (!filePassword.isEmpty() && !TCipherKeys::SetConfigFilePassword(filePassword))
        refuse(QStringLiteral("Config.File.Password"));

    // The module's UDP port (direct IP).
    const QString udpPort
        = _Common.ReadString(QStringLiteral("UDP"), QStringLiteral("Module.Port"), QString());
    bool portOk = false;
    // The range is checked before narrowing: "70000" parses, but it is refused rather than
    // wrapping to 4464 as a quint16.
    const uint port = udpPort.toUInt(&portOk);
    if (!udpPort.isEmpty() && !(portOk && port <= 65535 && TUDPSettings::SetModulePort(quint16(port))))
        Log(ltWarning, sender, QStringLiteral("Invalid UDP / Module.Port ignored, the built-in value stays"));

    // The central server's secrets (never logged).
    const QString zax = QStringLiteral("Zax");
    const QString baseKey = _Common.ReadString(zax, QStringLiteral("Base.Key"), QString());
    if (!baseKey.isEmpty()
        && !(IsHexKey(baseKey) && TZaxSettings::SetBaseKey(QByteArray::fromHex(baseKey.toLatin1()))))
        Log(ltWarning, sender, QStringLiteral("Invalid Zax / Base.Key ignored, the built-in value stays"));
    const QString credential = _Common.ReadString(zax, QStringLiteral("Credential"), QString());
    // The credential must be exactly 12 hex digits, i.e. 6 bytes.
    static const QRegularExpression credentialPattern(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    if (!credential.isEmpty()
        && !(credentialPattern.match(credential).hasMatch()
            && TZaxSettings::SetClientCredential(QByteArray::fromHex(credential.toLatin1()))))
        Log(ltWarning, sender, QStringLiteral("Invalid Zax / Credential ignored, the built-in value stays"));

    // The cloud relay's login proof text (never logged).
    const QString proofText = _Common.ReadString(QStringLiteral("DaveZav"), QStringLiteral("Proof.Text"), QString());
    // Passed on as Latin-1 bytes; only the setter judges the text.
    if (!proofText.isEmpty() && !TDaveZavSettings::SetProofText(proofText.toLatin1()))
        Log(ltWarning, sender, QStringLiteral("Invalid DaveZav / Proof.Text ignored, the built-in value stays"));
    // The monitoring receiver's tag values (never logged).
    const QString nivomon = QStringLiteral("NivoMon");
    // Reads a NivoMon key that must be whole hex byte pairs decoding to exactly _Bytes bytes;
    // returns false for an absent or empty key, and for a bad one after logging it.
    const auto hexValue = [&](const char *_Key, qsizetype _Bytes, QByteArray &_Value) {
        const QString text = _Common.ReadString(nivomon, QString::fromLatin1(_Key), QString());
        if (text.isEmpty())
            return false;
        static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
        _Value = QByteArray::fromHex(text.toLatin1());
        // E.g. for Crc.Initial, "12AB" passes with 2 bytes, "12A" fails the pattern and "12AB34"
        // fails the length.
        if (hex.match(text).hasMatch() && _Value.size() == _Bytes)
            return true;
        Log(ltWarning, sender,
            QStringLiteral("Invalid NivoMon / %1 ignored, the built-in value stays")
                .arg(QString::fromLatin1(_Key)));
        return false;
    };
    QByteArray value;
    // The two bytes are taken high byte first: "12AB" sets 0x12AB.
    if (hexValue("Crc.Initial", 2, value))
        TNivoMonSettings::SetCrcInitial(quint16((quint8(value.at(0)) << 8) | quint8(value.at(1))));
    if (hexValue("Tag.Constant", TNivoMonSettings::TagConstantSize, value))
        TNivoMonSettings::SetTagConstant(value);
    if (hexValue("Tag.Key", TNivoMonSettings::TagKeySize, value))
        TNivoMonSettings::SetTagKey(value);

    const QString codePage
        = _Common.ReadString(QStringLiteral("System"), QStringLiteral("Code.Page"), QString());
    // Setting the field runs the CODE_PAGE handler, which applies the name or keeps the current
    // page.
    if (!codePage.isEmpty())
        m_Settings->FieldByName(QStringLiteral("CODE_PAGE")).SetAsString(codePage);
}

// Copies each module selection from the local file's Connection section into its field and its
// _BACKUP twin; an absent key sets both to empty.
void TdmSettings::ReadConnectionModules(const TIniFile &_Local, bool _WithUdp)
{
    for (const auto &[field, key] : c_ConnectionModules) {
        const QString name = L1(field);
        // When _WithUdp is false, UDP_MODULE and its backup keep their values.
        if (!_WithUdp && name == QLatin1String("UDP_MODULE"))
            continue;
        const QString value = _Local.ReadString(c_Connection, L1(key), QString());
        // Outside the init phase this write also fires the persisting handler, which writes the
        // same value back to the file.
        m_Settings->FieldByName(name).SetAsString(value);
        m_Settings->FieldByName(name + QStringLiteral("_BACKUP")).SetAsString(value);
    }
}

// The common file is read first and the local file second, so the user's values win over the
// installation's.
void TdmSettings::LoadSettings()
{
    const QString sender = Sender(QStringLiteral("LoadSettings"));
    TMemData &settings = *m_Settings;
    const auto field
        = [&settings](const char *_Name) -> TMemField & { return settings.FieldByName(L1(_Name)); };

    const TIniFile common(CommonSettingsFileName());
    // Notes whether either file holds a language; only when neither does is the environment's
    // language considered.
    bool languageSaved = common.Exists() && common.ValueExists(c_UI, QStringLiteral("Language"));
    if (common.Exists()) {
        // Whenever the common file exists LOCALE_ID is set from it, with 1038, the record's
        // constant default, used when the key is missing.
        field("LOCALE_ID").SetAsInteger(common.ReadInteger(c_UI, QStringLiteral("Language"), 1038));
        // The overrides come only from the common file, so they are skipped when it is missing.
        ApplyCommonOverrides(common);
    }

    const QString localName = LocalSettingsFileName();
    // On first start the installation's template becomes the user's local file; without a template
    // there is no local file, and later changes are not saved.
    if (!QFileInfo::exists(localName) && QFileInfo::exists(TemplateSettingsFileName())) {
        // The AppData folder may not exist yet, and QFile::copy does not create folders.
        QDir().mkpath(m_Paths.AppdataPath);
        if (QFile::copy(TemplateSettingsFileName(), localName))
            Log(ltInfo, sender, QStringLiteral("Local settings created from ") + TemplateSettingsFileName());
        else
            Log(ltError, sender, QStringLiteral("Cannot copy the settings template to ") + localName);
    }

    const TIniFile local(localName);
    if (local.Exists()) {
        // A flag is on only when the key's text is exactly "1"; the default text applies when the
        // key is missing.
        const auto flag = [&](const QString &_Section, const char *_Key, const char *_Default) {
            return local.ReadString(_Section, L1(_Key), L1(_Default)) == QLatin1String("1");
        };
        // POWER_USER is read before LOG_DEBUG because the LOG_DEBUG handler passes the current
        // POWER_USER value to the logger switches.
        field("POWER_USER").SetAsBoolean(flag(c_Debug, "Expert.Mode", "0"));
        field("PRODUCTION").SetAsBoolean(flag(c_Debug, "Production.Mode", "0"));
        field("MULTILANGUAGE").SetAsBoolean(flag(c_Debug, "Localization.Mode", "0"));
        field("LOG_DEBUG").SetAsBoolean(flag(c_Debug, "Logging", "1"));
        field("SKIN_NAME")
            .SetAsString(local.ReadString(c_UI, QStringLiteral("Skin"), QStringLiteral("DevExpressStyle")));
        // UDP_MODULE is left to LoadConnectionSettings.
        ReadConnectionModules(local, false);
        field("WORK_DIRECTORY")
            .SetAsString(local.ReadString(
                QStringLiteral("Common"), QStringLiteral("Work.Directory"), m_Paths.AppdataPath));
        field("STATUS_TID_QRCODE").SetAsBoolean(flag(QStringLiteral("Main"), "TID.QR.Code", "0"));
        field("FFMPEG_PATH")
            .SetAsString(local.ReadString(QStringLiteral("Common"), QStringLiteral("FFmpeg.Path"), QString()));
        // A language the user chose is saved here; it wins over the installation's.
        if (local.ValueExists(c_UI, QStringLiteral("Language"))) {
            languageSaved = true;
            field("LOCALE_ID")
                .SetAsInteger(
                    local.ReadInteger(c_UI, QStringLiteral("Language"), field("LOCALE_ID").AsInteger()));
        }
    }
    // Before the user or the installation chose one, the environment's language is taken when
    // the program has a translation for it; otherwise the default stands.
    if (!languageSaved) {
        // A result of 0 means the environment's language has no translation; it and the default
        // language leave LOCALE_ID unchanged.
        const int environment = Localizer().LanguageIdOf(TLocalizer::EnvironmentLanguage());
        if (environment != 0 && environment != TLocalizer::DefaultLanguageId)
            field("LOCALE_ID").SetAsInteger(environment);
    }

    const QString localeId = field("LOCALE_ID").AsString();
    // Moves the language list's cursor to the chosen language; InitLocalization lists no row for
    // the built-in default, so choosing it is logged as not located.
    if (m_Languages->Locate(QStringLiteral("LOCALE_ID"), field("LOCALE_ID").AsInteger()))
        Log(ltDebug, sender, QStringLiteral("Located to ") + localeId);
    else
        Log(ltDebug, sender, QStringLiteral("Locate was unsuccesful to ") + localeId);
}

// Reads ZAX_MULTIKONFEX (0 when absent) and all four module selections, UDP included; Post commits
// them and the second Edit reopens the record.
void TdmSettings::LoadConnectionSettings()
{
    // Edit first, so the writes below work even after an earlier Post.
    m_Settings->Edit();
    const TIniFile local(LocalSettingsFileName());
    if (local.Exists()) {
        m_Settings->FieldByName(QStringLiteral("ZAX_MULTIKONFEX"))
            .SetAsInteger(local.ReadInteger(c_Connection, QStringLiteral("ZAX.MultiKonfex"), 0));
        ReadConnectionModules(local, true);
    }
    m_Settings->Post();
    m_Settings->Edit();
}

void TdmSettings::DoAfterCreated()
{
    // From now on, changes of persisted fields are written to the local file.
    m_InitPhase = false;
}

void TdmSettings::Localize()
{
    // The base class localizes first; the captions are then set again on every call from the
    // current language.
    TdmBase::Localize();
    try {
        const std::pair<const char *, const char *> captions[] = {
            { "CAPTION_SMS", "SMS" },
            { "CAPTION_VOICE", "Voice" },
            { "CAPTION_REQUIRED", "Required" },
            { "CAPTION_RESERVED", "Reserved" },
            { "CAPTION_NONE", "None" },
        };
        for (const auto &[name, constant] : captions)
            m_Settings->FieldByName(L1(name)).SetAsString(Text(L1(constant)));
        // LOCALIZED stays false until the first call gets here, so the mode line below is added at
        // most once per settings record.
        TMemField &localized = m_Settings->FieldByName(QStringLiteral("LOCALIZED"));
        // The connection mode once: the manager's own line when it came early, or when it is
        // still to come, nothing (it follows); without a manager the current mode's name.
        if (!localized.AsBoolean() && m_EarlyKonfexEvents.isEmpty() && !HasConnectionManager())
            AddKonfexEvent(
                Text(QStringLiteral("ReConnectionMode")) + QStringLiteral(": ") + ConnectionModeName());
        // Set before the queued lines are flushed, so lines added after this point go straight to
        // the list.
        localized.SetAsBoolean(true);
        for (const QString &early : std::as_const(m_EarlyKonfexEvents))
            AddKonfexEvent(early);
        // Cleared so a later Localize does not add the same lines again.
        m_EarlyKonfexEvents.clear();
    } catch (const std::exception &_Error) {
        // Any failure is logged; Localize does not throw to its caller.
        Log(ltError, Sender(QStringLiteral("Localize")), QString::fromUtf8(_Error.what()));
    }
}

void TdmSettings::AddKonfexEventWhenReady(const QString &_Text)
{
    // Before the first Localize only 64 lines are held; later ones are dropped, which keeps the
    // queue bounded.
    constexpr int EarlyLimit = 64;
    if (m_Settings->FieldByName(QStringLiteral("LOCALIZED")).AsBoolean())
        AddKonfexEvent(_Text);
    else if (m_EarlyKonfexEvents.size() < EarlyLimit)
        m_EarlyKonfexEvents.append(_Text);
}

// Append stamps TIMESTAMP through the new-record handler, and Post stores the line.
void TdmSettings::AddKonfexEvent(const QString &_Text)
{
    m_KonfexEvents->Append();
    m_KonfexEvents->FieldByName(QStringLiteral("EVENT")).SetAsString(_Text);
    m_KonfexEvents->Post();
}
