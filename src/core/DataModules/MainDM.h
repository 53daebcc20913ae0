#pragma once

#include "Connection/Job.h"
#include "Connection/ModuleConnection.h"
#include "RecordStatus.h"
#include "SettingsDM.h"
#include "WriteMemdata.h"

#include <QChar>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class TDataSlot;
class TMemData;
class TMemField;

// The main data module dmMain: the program's settings (TdmSettings) and the model of the
// connected module's configuration.
//
// mdModuleProperties holds the module's properties in one record whose field names are the
// module's own keys ("IPC1:CFG.CS"). Field tags: 1 a property that is read and written, 0 a
// field never written (a value the module only reports, or a display companion with a suffix
// of ours: ".DISPLAY", ".HEX"), plus 10 while the module reports the property locked. Display
// companions follow their property both ways through change handlers; each direction sets a
// guard flag so that the change it causes does not come back. mdModulePropertiesMirror is the
// snapshot of the values last read or written: a write sends only what differs from it (all
// properties after an import).
//
// Besides the properties: the input configuration (mdInputs), the value lists of the editors,
// the table write every record table uses (WriteMemdata), the module's identification,
// administrator level and locks as the connect sequence reports them, and the module
// commands. Work for the module goes to the request engine as jobs; their callbacks come back
// on the main thread. The step counter READ_WRITE_OPERATION_STATUS lets the main window run
// its read and write chains one job after another.
//
// What other models and the windows must follow is announced through the signals below
// (channel lists, event tables, actions, messages for the user). Main thread only.
class TdmMain : public TdmSettings
{
    Q_OBJECT
public:
    // The registry record of the built-in cloud relay server, and the port online mode fills in.
    static constexpr const char *BuiltInCloudServerUid = "0DE49ECCC5";
    static constexpr const char *DefaultCloudServerPort = "2020";
    // The module tables a configuration import empties before writing.
    static constexpr const char *ResetTableList = "EVSCH;INCF;INEV;SRVEV;CFGACR;UEVCFG;VFLIST";

    // A conversion between a property and its display companion.
    using TConversion = std::function<QVariant(const TMemField &)>;
    // Finds the registry's cloud server record by address and port: its identifier, or empty.
    using TCloudUidLookup = std::function<QString(const QString &_Address, const QString &_Port)>;
    // Finds a registry server record by identifier: false when there is none.
    using TCloudServerLookup = std::function<bool(const QString &_Uid, QString &_Address, QString &_Port)>;

    TdmMain(const TSettingsPaths &_Paths, QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr,
        TClock *_Clock = nullptr);
    ~TdmMain() override;

    // --- Wiring
    // The start-up of the data module: translations, settings defaults, the time zones of the
    // installation's data folder (when given), the model, then the settings files. The
    // handlers stay quiet until DoAfterCreated.
    void DataModuleCreate(const QString &_CommonDataPath = QString());
    // Loads the time-zone table (TDataFiles) into the still empty mdTimeZones.
    bool LoadTimeZones(const QString &_FileName);
    // The connection manager; null: no link (commands fail at once, identification fails).
    void SetConnection(TModuleConnection *_Connection) { m_Connection = _Connection; }
    TModuleConnection *Connection() const { return m_Connection; }
    TDataSlot *DataSlot() const;
    void SetCloudUidLookup(TCloudUidLookup _Lookup) { m_CloudUidLookup = std::move(_Lookup); }
    void SetCloudServerLookup(TCloudServerLookup _Lookup) { m_CloudServerLookup = std::move(_Lookup); }
    // The address of the built-in cloud server that online mode fills in (a deployment value).
    QString CloudServerAddress() const { return m_CloudServerAddress; }
    void SetCloudServerAddress(const QString &_Address) { m_CloudServerAddress = _Address; }
    // The separator the test-report time is shown with; the system locale's by default.
    QChar TimeSeparator() const { return m_TimeSeparator; }
    void SetTimeSeparator(QChar _Separator) { m_TimeSeparator = _Separator; }

    // Hands _Job to the request engine, offering it every 10 ms until the engine takes it (the
    // main thread's events are processed meanwhile, so callbacks of the running job get
    // through). Without an engine the job's failure callback runs at once and false comes back.
    // As everywhere in the engine, a job without a success callback gets its failure callback
    // whatever the outcome: a job that only cares about failure needs an empty success callback.
    bool StartJob(const TJob &_Job);
    // The jobs of a read or write operation belong to it: once it has ended (done, failed or
    // cancelled), a callback of one of its jobs that comes back late is dropped, so it can
    // never move on or reset the next operation. Jobs started outside an operation are never
    // touched.
    void BeginOperationJobs();
    void EndOperationJobs();
    // A job callback that calls _Method of this module, or nothing once the module is gone.
    TJobCallback Callback(void (TdmMain::*_Method)());

    // --- Tables
    TMemData &mdModuleProperties() const { return *m_ModuleProperties; }
    TMemData &mdModulePropertiesMirror() const { return *m_ModulePropertiesMirror; }
    TMemData &mdInputs() const { return *m_Inputs; }
    TMemData &mdTimeZones() const { return *m_TimeZones; }
    TMemData &mdProtocols() const { return *m_Protocols; }
    TMemData &mdAckMode() const { return *m_AckMode; }
    TMemData &mdIncomingCallMode() const { return *m_IncomingCallMode; }
    TMemData &mdArmModes() const { return *m_ArmModes; }
    TMemData &mdDateFormat() const { return *m_DateFormat; }
    TMemData &mdTimeType() const { return *m_TimeType; }
    TMemData &mdYesNo() const { return *m_YesNo; }
    TMemData &mdFactoryResetLockStates() const { return *m_FactoryResetLockStates; }
    TMemData &mdGsmMode() const { return *m_GsmMode; }
    TMemData &mdUnknownIcomingCall() const { return *m_UnknownIcomingCall; }
    TMemData &mdNetworkSelectionModes() const { return *m_NetworkSelectionModes; }
    TMemData &mdMeasurements() const { return *m_Measurements; }
    TMemData &mdLsMeasurements() const { return *m_LsMeasurements; }
    TMemData &mdInputPolarities() const { return *m_InputPolarities; }
    TMemData &mdConnectionModes() const { return *m_ConnectionModes; }

    // A field of mdModuleProperties (throws EMemDataError for an unknown key).
    TMemField &Property(const QString &_Key) const;
    // A field of mdSettings.
    TMemField &Setting(const QString &_Name) const;

    // --- Life cycle
    void Init() override;
    // Re-creates the model: a new property record with its defaults and a snapshot of it, no
    // inputs, the value lists; _InitDebugAndStatus also re-initialises the status model
    // (ModelInitialized tells the other models).
    void Init(bool _InitDebugAndStatus);
    void Localize() override;

    // m_OnReadWriteData: the main window's read or write chain is running (values come from
    // the module: a sensitivity chooses its unit itself).
    bool ReadWriteData() const { return m_OnReadWriteData; }
    void SetReadWriteData(bool _ReadWriteData) { m_OnReadWriteData = _ReadWriteData; }
    // m_Importing: a configuration file is being loaded.
    bool Importing() const { return m_Importing; }
    void SetImporting(bool _Importing) { m_Importing = _Importing; }
    // The settings IMPORT: the model came from a configuration file; the next write sends all.
    bool Import() const;

    // --- Properties
    // Counts a step and reads the module's "CFG" table; RefreshModuleProperties takes the result.
    void ReadModuleProperties();
    // The select job's callback: fills the record from the engine's result text.
    void RefreshModuleProperties();
    // Fills the record from a select result of "CFG". Lines that do not parse and values that
    // do not suit their field are logged and skipped; keys the record does not know and
    // locked properties are left alone.
    void RefreshModuleProperties(const QString &_ResultText);
    // Counts a step and writes the changed properties (all of them after an import). A value
    // holding a line break is refused: nothing is written, the user is told.
    void WriteModuleProperties();
    // The property lines a write would send now ("key=value"); _Refused receives the keys whose
    // values cannot be sent.
    QStringList PropertiesToWrite(QStringList *_Refused = nullptr) const;
    // The fields behind PropertiesToWrite: the keys it sends or refuses, and the display
    // companions of each (what the user edited may be either).
    QSet<QString> UnwrittenProperties() const;
    // Copies the properties into mdModulePropertiesMirror.
    void TakeSnapshot();
    void InitBeforeRead();

    // --- Record tables
    // Counts a step and writes the pending changes of _Memdata to the module table _Table with
    // one multi-command job (see BuildMemdataTodo). A value that would break the command list
    // refuses the whole write: it is logged, the user is told, the failure callback runs.
    bool WriteMemdata(const QString &_Table, const QString &_KeyField, const QString &_ProgressbarText,
        TMemData &_Memdata, TJobCallback _CallbackProcedure, TJobCallback _CallbackProcedureCaseOfFailure,
        TWriteMode _WriteMode = wmAll);
    // The records that will exist in the module after the write (STATUS below ssDeleted).
    int GetMemdataRecordCount(TMemData &_Memdata) const;
    // Counts a step; after an import empties the module's tables (else counts a second step).
    void ResetTables();

    // --- Step counter of the read and write chains (job callbacks)
    void StepOperationStatusCallback();
    void ResetReadWriteOperationStatus();
    void ResetOperationStatusCallback();
    void SuccessReadOperationStatusCallback();
    void SuccessWriteOperationStatusCallback();

    // --- Connect sequence
    // The identification job's callback ("ID:UID=" + identifier).
    void InitUID();
    void InitUID(const QString &_ResultText);
    // The password check's callback; the overload does the work (_SetLowLevel: no reply yet).
    void SetAdminPrivileges();
    void SetAdminPrivileges(bool _SetLowLevel, const QString &_Reply = QString());
    void DoBeforeConnect();
    // The lock query's callback: marks the properties the module reports locked.
    void GetLockSuccess();
    void GetLockSuccess(const QString &_ResultText);
    // Removes every lock.
    void ClearReadOnly(bool _SetActionsVisibilities);
    void SetProVersion();
    void SetModemVersion();

    // --- Inputs (module table "INCF")
    void ConfigureInputs(int _InputCount);
    void ReadInputs();
    void RefreshInputs();
    void RefreshInputs(const QString &_ResultText);
    bool ModifyInput();
    void PostInput(TRecordStatus _RecordStatus);
    void CancelInput();
    int GetRate(int _Measurement) const;
    int GetRateForLS(int _Measurement) const;
    // The largest unit that divides a millisecond value exactly.
    static void OptimizeTimeMeValue(
        qint64 _CurrentQuantity, qint64 &_NewQuantity, int &_NewMeasurement, int &_Rate);
    static void OptimizeLsTimeMeValue(
        qint64 _CurrentQuantity, qint64 &_NewQuantity, int &_NewMeasurement, int &_Rate);

    // --- Module commands
    // _Outcome (optional) is told whether the module took the command.
    void SendTestMessage(const TCommandOutcome &_Outcome = {});
    void StopAlarm(const TCommandOutcome &_Outcome = {});
    // _Then runs once the module has had the command, whatever its answer.
    void RestartModule(const TJobCallback &_Then = {});
    void FactoryResestModule(const TCommandOutcome &_Outcome = {});
    void SyncTime(const QString &_Value, const TCommandOutcome &_Outcome = {});
    void SyncTimeSucces();
    void SyncTimeFailed();
    // Switches the AT command log of modem _Modem (1 or 2) on or off.
    void SetATLog(int _Modem, bool _On);
    // Uploads firmware (hexadecimal text); _ForceDisconnect runs whatever the outcome.
    void FirmwareUpload(const QString &_FirmWare, TJobCallback _ForceDisconnect);

    // Looks the time-zone index up in mdTimeZones and fills SYS:DATE.TZ and the daylight-saving
    // fields from it; false when the index is not there.
    bool ApplyTimeZone(int _Index);
    // Recomputes every display companion from its property (after defaults or a raw load).
    void UpdateDisplayCompanions();

signals:
    // The main window refreshes its actions (what may be done now, locked editors).
    void ActionsRefreshRequested();
    // The main window applies the module-dependent editor settings after a read.
    void ModuleEditorSettingsRequested();
    // The notification channel list (IP channels, numbers, addresses, devices) may have changed.
    void ChannelsChanged();
    void CamerasChanged();
    // The push-device names were reset; the event tables take them again.
    void PushDevicesChanged();
    // A property (tag 1, locked or not) changed outside the model's initialisation.
    void PropertyChanged(const QString &_Key);
    // The model was re-created; the other models re-initialise.
    void ModelInitialized(bool _InitDebugAndStatus);
    // mdInputs was filled from the module.
    void InputsChanged();
    // A whole write succeeded: the other models forget their records' change states.
    void TablesWritten();
    // The module type is known: the type-dependent lists of the other models follow.
    void ProVersionChanged();
    void ModemVersionChanged();
    // A read asked to follow the module's events afterwards.
    void EventFollowingRequested();
    // A message for the user (the window shows it in its message dialog).
    void MessageRequested(TMessageType _Type, const QString &_Text);

protected:
    QString ConnectionModeName() const override;
    bool HasConnectionManager() const override { return m_Connection != nullptr; }
    void SessionFieldChanged(TMemField &_Field) override;

private:
    using TPropertyHandler = std::function<void(TMemField &)>;

    void CreateValueLists();
    void CreateInputs();
    void CreateTimeZones();
    void WirePropertyHandlers();
    void WireInputHandlers();
    // Adds a handler for a field of mdModuleProperties; every change runs them in order.
    void OnPropertyChange(const QString &_Key, TPropertyHandler _Handler);
    void PropertyFieldChanged(TMemField &_Field);
    // A display companion: the property's change sets it through _ToDisplay and its own change
    // sets the property through _ToProperty, each under _Guard.
    void LinkPair(const QString &_Key, const QString &_DisplayKey, bool &_Guard, TConversion _ToDisplay,
        TConversion _ToProperty);
    void WireChangeRules();
    void ApplyProtocolRule(int _Channel, const QString &_Protocol);
    void ApplyOnlineModeRule(const QString &_Mode);
    void InitProperties();
    void FillValueLists();
    void FillModuleTypeLists();
    void RebuildNetworkSelectionModes();
    // Every display companion of _Key, as far as it exists.
    QList<TMemField *> Companions(const QString &_Key) const;
    void SetCloudDisplay();
    void QuantityChanged(TMemField &_Field);
    // A write that cannot go out: the user is told, the failure callback runs.
    void RefuseWrite(const TJobCallback &_Failure);
    bool StartJobNow(const TJob &_Job);
    void ShowMessage(TMessageType _Type, const QString &_ConstantName);
    // The translated progress text of a job (the constant's name when no language has it).
    QString ProgressText(const QString &_ConstantName) const;
    void AddProgramEvent(const QString &_Text, const QString &_Sender);
    // A property command with a fixed text (module commands).
    void StartCommand(const QString &_Todo, const QString &_ProgressText, bool _CountStep,
        TJobCallback _Success = {}, TJobCallback _Failure = {});

    TModuleConnection *m_Connection = nullptr;
    // Counts the operations begun and ended; a job's callbacks remember the count at its start.
    quint64 m_OperationGeneration = 0;
    bool m_OperationOpen = false;
    TCloudUidLookup m_CloudUidLookup;
    TCloudServerLookup m_CloudServerLookup;
    QString m_CloudServerAddress;
    QChar m_TimeSeparator;

    TMemData *m_ModuleProperties;
    TMemData *m_ModulePropertiesMirror;
    TMemData *m_Inputs;
    TMemData *m_TimeZones;
    TMemData *m_Protocols;
    TMemData *m_AckMode;
    TMemData *m_IncomingCallMode;
    TMemData *m_ArmModes;
    TMemData *m_DateFormat;
    TMemData *m_TimeType;
    TMemData *m_YesNo;
    TMemData *m_FactoryResetLockStates;
    TMemData *m_GsmMode;
    TMemData *m_UnknownIcomingCall;
    TMemData *m_NetworkSelectionModes;
    TMemData *m_Measurements;
    TMemData *m_LsMeasurements;
    TMemData *m_InputPolarities;
    TMemData *m_ConnectionModes;

    QHash<int, QList<TPropertyHandler>> m_PropertyHandlers;
    struct TCompanion
    {
        int Property;
        int Display;
        TConversion ToDisplay;
    };
    QList<TCompanion> m_Companions;

    // Guard flags: set while a handler runs, so that the change it causes does not run it back.
    bool m_OnDataChange = false;
    bool m_OnEncrypting = false;
    bool m_OnHexValueChange = false;
    bool m_OnQuantityChange = false;
    bool m_OnReadWriteData = false;
    bool m_Importing = false;
    // ENABLE_WRITE before a factory reset was sent, restored when the module refuses it.
    bool m_EnableWriteBeforeReset = false;
};
