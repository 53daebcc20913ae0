#pragma once

#include "BaseDM.h"

#include <QString>

#include <functional>

class TClock;
class TIniFile;
class TMemData;
class TMemField;

// The folders and names the settings depend on. The application manager fills them in; tests
// point them at temporary folders.
struct TSettingsPaths
{
    QString AppdataPath; // per user: the local settings file, the default work folder
    QString CommonAppdataPath; // per installation: the common settings file, the local file's template
    QString ExecutableFileName; // the settings files are named after it; empty: the running executable
    QString LocalizationPath; // the "*.lng" files; empty: the localiser's default folder
};

// The program's own settings and session flags, in the one-record table mdSettings, with the
// interface languages (mdLanguages) and the program's event list (mdKonfexEvents).
//
// A few settings persist in two INI files named after the executable: the local file (".local",
// per user, in AppdataPath) and the common file (".common", per installation, in
// CommonAppdataPath). The installation also puts a template of the local file beside the common
// one; the first start copies it to the user. The program never creates the local file itself:
// without it nothing is saved. The common file may also override the built-in cipher keys and
// the code page.
//
// While InitPhase is set (from creation until DoAfterCreated, and while the model reloads),
// changed settings are not written back, so values read from the files never cause writes.
// The main data module derives from this class and adds the module configuration.
class TdmSettings : public TdmBase
{
    Q_OBJECT
public:
    using TLoggerSwitches = std::function<void(bool _ExpertMode, bool _LogDebug)>;

    TdmSettings(const TSettingsPaths &_Paths, const QString &_Name = QStringLiteral("dmMain"),
        QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr, TClock *_Clock = nullptr);
    ~TdmSettings() override;

    TMemData &mdSettings() const { return *m_Settings; }
    TMemData &mdLanguages() const { return *m_Languages; }
    TMemData &mdKonfexEvents() const { return *m_KonfexEvents; }

    const TSettingsPaths &Paths() const { return m_Paths; }
    QString LocalSettingsFileName() const;
    QString CommonSettingsFileName() const;
    // The installation's template of the local file.
    QString TemplateSettingsFileName() const;

    bool InitPhase() const { return m_InitPhase; }
    void SetInitPhase(bool _InitPhase) { m_InitPhase = _InitPhase; }

    // Loads the translations and lists every language but the built-in default in mdLanguages.
    void InitLocalization();
    // Re-creates the settings record with its defaults.
    void InitSettings();
    // Reads both INI files into the record (copying the template first when needed).
    void LoadSettings();
    // Re-reads the "Connection" keys of the local file; the record is left in edit state.
    void LoadConnectionSettings();
    // Erases the layout sections "Main" and "Style" of the local file.
    void ClearIniFile();
    // The program has started: from now on changed settings are written.
    void DoAfterCreated();
    // Sets the translated captions; the first time, also notes the connection mode in the
    // program's event list.
    void Localize() override;

    // Writes one value to the local file if it exists; failures are logged, never raised.
    void SaveSettingValue(const QString &_Section, const QString &_Key, const QString &_Value) const;
    // Appends a line to the program's event list, stamped with the current time.
    void AddKonfexEvent(const QString &_Text);
    // The same for the connection manager's lines: those that come before the list's texts
    // are set up (the first Localize) wait for it instead of being lost.
    void AddKonfexEventWhenReady(const QString &_Text);

    // Where the debug switches go on every change of LOG_DEBUG; by default the program log.
    void SetLoggerSwitches(TLoggerSwitches _Switches) { m_LoggerSwitches = std::move(_Switches); }

protected:
    // The current connection mode's name without its prefix ("USB" for cmUSB), for the event
    // list; the main data module knows the connection manager.
    virtual QString ConnectionModeName() const;
    // A connection manager is attached and notes its mode in the event list itself.
    virtual bool HasConnectionManager() const { return false; }
    // ENABLE_WRITE, IMPORT, IS_PRO_VERSION or EVENTS_FOLLOW changed; the main data module
    // passes these on (actions, property record, connection manager).
    virtual void SessionFieldChanged(TMemField &_Field);

    bool m_InitPhase = true;

private:
    void CreateSettingsFields();
    // The connection manager's lines from before the first Localize.
    QStringList m_EarlyKonfexEvents;
    void WireSettingsHandlers();
    void SetDefaults();
    void ApplyCommonOverrides(const TIniFile &_Common);
    void ReadConnectionModules(const TIniFile &_Local, bool _WithUdp);

    TSettingsPaths m_Paths;
    TClock &m_Clock;
    TMemData *m_Settings;
    TMemData *m_Languages;
    TMemData *m_KonfexEvents;
    TLoggerSwitches m_LoggerSwitches;
};
