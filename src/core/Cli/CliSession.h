#pragma once

// The command-line tool's session with one module: the module session of the window (the same
// connection manager, configuration model, record-table models and read/write chain, wired the
// same way), driven synchronously (each call runs the main thread's events until its work is
// over).
//
// Connect waits for the connect sequence and judges its outcome; Read and Write run the chains;
// Apply brings a configuration file's values into the models with the editors' own rules (see
// TConfigApply), so a following Write sends only what differs. Main thread only.
#include "Config/ConfigSnapshot.h"
#include "Connection/ConnectionContext.h"
#include "Connection/ConnectorConfig.h"
#include "Connection/DataSlot.h"
#include "DataModules/FieldRules.h"
#include "DataModules/SettingsDM.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>

class TConnectionManager;
class TEventModels;
class TModuleSession;
class TReadWriteChain;
class TTransportRegistry;
class TdmMain;
class TdmStatusAndDebug;

class TCliSession : public QObject
{
public:
    struct TOptions
    {
        // Empty: USB on the process-wide HID backend (a real device, or KONFEX_HID_SOCKET).
        QString SocketPath;
        // Registers further transports before the session starts (the demo module).
        std::function<void(TTransportRegistry &_Transports)> PlugIn;
        // The connection mode; a remote mode takes the module's address (the setting of the
        // mode, for direct IP UDP_MODULE_IP) from ModuleAddress when it is given.
        TConnectionMode Mode = cmUSB;
        QString ModuleAddress;
        // Settings given their values after the start (name, value): the remote modes'
        // identifiers, for one.
        QList<std::pair<QString, QString>> Settings;
        int ConnectTimeoutMs = 15000;
        TDataSlotTimeOuts TimeOuts;
        // The language of the texts the session gives (a loaded language's identifier);
        // 0: the default language.
        int LanguageId = 0;
    };

    enum TConnectResult {
        crConnected,
        crNoDevice,
        crNotSupported,
    };

    // Text, position and maximum of the work under way (maximum 0: no figure).
    using TProgress = std::function<void(const QString &_Text, int _Position, int _Max)>;

    // Module facts after the connect sequence.
    struct TModuleInfo
    {
        QString ModuleType;
        int MajorVersion = 0;
        QString Identification;
        QString Identifier;
        int PrivilegeLevel = 0;
        bool Locked = false;
    };

    explicit TCliSession(const TOptions &_Options, QObject *_Parent = nullptr);
    // Disconnects and tears down in the program's order (the module session's).
    ~TCliSession() override;

    void SetProgress(TProgress _Progress) { m_Progress = std::move(_Progress); }

    // _Password in clear text; empty connects with the lowest rights (read only), as the
    // window does, and so does a password the module refuses (_Message then says so).
    // _Message tells the user what went wrong.
    TConnectResult Connect(const QString &_Password, QString &_Message);
    TModuleInfo Info();

    bool Read(QString &_Message);
    // Runs the write chain: only what differs from what was read is sent.
    bool Write(QString &_Message);
    // Runs the write chain with every step but the properties' passed over: only the
    // properties that differ from what was read are sent, no table (not even the records the
    // program completed on its own after the read, such as the voice slots up to fifteen).
    bool WriteProperties(QString &_Message);

    TConfigSnapshot Snapshot() const;
    // Brings _Snapshot's values into the models through TConfigApply: the whole file is checked
    // against the rights and the field rules first, and a refusal (false, _Message naming the
    // table, record and field or the key, and the limit) changes nothing; a refusal by a
    // model's own rule during the changes can leave part of the file in the models, so after
    // false nothing is to be written. _Changes receives what was applied, one line each.
    bool Apply(const TConfigSnapshot &_Snapshot, QStringList &_Changes, QString &_Message);

    // Saves the configuration held in the models to the archive _FileName (TConfigFile).
    bool Export(const QString &_FileName, QString &_Message);
    // Loads the archive _FileName into the models (TConfigFile): the next Write empties the
    // module's tables and sends everything. _Message tells why a file was refused, or what
    // to check in a file of another or an unknown version.
    int Import(const QString &_FileName, QString &_Message);
    // The configuration an archive holds, read into models of its own (no module needed).
    static bool ArchiveSnapshot(const QString &_FileName, TConfigSnapshot &_Snapshot, QString &_Error);

    // Whether the connection's rights allow changing the module (administrator or above);
    // false with the read-only message.
    bool CanWrite(QString &_Message) const;

    // A field of the property record (display companions included); false when none.
    bool GetProperty(const QString &_Key, QString &_Value) const;
    // Sets it through the record as an editor does, after the field rules and the rights
    // passed. False with _Message naming the key and the limit otherwise.
    bool SetProperty(const QString &_Key, const QString &_Value, QString &_Message);
    // As SetProperty for several values, all or none: every one is checked before any is set.
    bool SetProperties(const QList<std::pair<QString, QString>> &_Values, QString &_Message);

    // Runs _Job on the data slot to its end (CliSessionJobs.cpp), reporting the engine's
    // progress; true when its success callback ran, false when the failure callback ran,
    // none did or the link went down. _Result: the job's result text; _Message: the engine's
    // message for the user, if any.
    bool RunJob(TJob _Job, QString &_Result, QString &_Message);

    // Runs the main thread's events until _Done (if given) or the engine is idle with nothing
    // pending; false when _LimitMs (if not negative) passed first.
    bool WaitForEngine(const std::function<bool()> &_Done = {}, int _LimitMs = -1);

    // The module commands (CliSessionCommands.cpp) run the models' own calls to their end.
    // Runs the command _Start starts (it hands the model the outcome to tell); true when the
    // module took it. _Message: the refusal the models or the engine gave.
    bool RunCommand(const std::function<void(const TCommandOutcome &_Outcome)> &_Start, QString &_Message);
    // Asks the module for its status (the status model's picture).
    bool ReadStatus(QString &_Message);
    // Changes the module's password of _Level (TPasswordChange): _Current is the one the
    // connection logged in with. False with the refusal's text (nothing of a password in it).
    bool ChangePassword(
        TPrivilegeLevel _Level, const QString &_Current, const QString &_New, QString &_Message);
    // The operator search: the module restarts its modem and reports its network back within
    // _TimeoutMs, then its operator list is read into the operators model.
    bool ScanOperators(int _TimeoutMs, QString &_Message);

    TdmMain &Main() const;
    TEventModels &Models() const;
    TConnectionManager &Manager() const;
    TdmStatusAndDebug &StatusAndDebug() const;

private:
    bool RunChain(int _Operation, QString &_Message);
    void ReportProgress(const QString &_Text, int _Position, int _Max);

    TOptions m_Options;
    TProgress m_Progress;
    // The model keeps its settings files here, away from the window's.
    QTemporaryDir m_SettingsDir;
    std::unique_ptr<TModuleSession> m_Session;
    // The session's objects, for short.
    TConnectionManager *m_Manager = nullptr;
    TdmMain *m_Main = nullptr;
    TEventModels *m_Models = nullptr;
    TReadWriteChain *m_Chain = nullptr;
    QString m_LastModelMessage;
    // The write steps WriteProperties passes over: no progress is shown for them.
    QList<int> m_PassedOverSteps;
};
