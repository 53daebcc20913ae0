// TdmMain: creation, life cycle, jobs and the step counter of the read and write chains. The
// other concerns live beside it: MainDMProperties.cpp (the property record), WriteMemdata.cpp
// (the table write), MainDMSession.cpp (identification, rights, locks), MainDMInputs.cpp,
// MainDMValueLists.cpp and MainDMCommands.cpp.
#include "MainDM.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/DataSlot.h"
#include "DBHelper.h"
#include "DataFiles.h"
#include "FlagGuard.h"
#include "MemData.h"
#include "ModuleProperties.h"
#include "PropertyConversions.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThread>

namespace {

// Where online mode points the module when no cloud server is set (a deployment value).
const QString DefaultCloudServerAddress = QStringLiteral("relay.example.net");

// How often a job is offered again while the engine is busy.
constexpr int JobRetryMs = 10;

} // namespace

TdmMain::TdmMain(const TSettingsPaths &_Paths, QObject *_Parent, TLocalizer *_Localizer, TClock *_Clock)
    : TdmSettings(_Paths, QStringLiteral("dmMain"), _Parent, _Localizer, _Clock)
    , m_CloudServerAddress(DefaultCloudServerAddress)
    , m_TimeSeparator(PropertyConversions::LocalTimeSeparator())
    , m_ModuleProperties(&CreateMemData(QStringLiteral("mdModuleProperties")))
    , m_ModulePropertiesMirror(&CreateMemData(QStringLiteral("mdModulePropertiesMirror")))
    , m_Inputs(&CreateMemData(QStringLiteral("mdInputs")))
    , m_TimeZones(&CreateMemData(QStringLiteral("mdTimeZones")))
    , m_Protocols(&CreateMemData(QStringLiteral("mdProtocols")))
    , m_AckMode(&CreateMemData(QStringLiteral("mdAckMode")))
    , m_IncomingCallMode(&CreateMemData(QStringLiteral("mdIncomingCallMode")))
    , m_ArmModes(&CreateMemData(QStringLiteral("mdArmModes")))
    , m_DateFormat(&CreateMemData(QStringLiteral("mdDateFormat")))
    , m_TimeType(&CreateMemData(QStringLiteral("mdTimeType")))
    , m_YesNo(&CreateMemData(QStringLiteral("mdYesNo")))
    , m_FactoryResetLockStates(&CreateMemData(QStringLiteral("mdFactoryResetLockStates")))
    , m_GsmMode(&CreateMemData(QStringLiteral("mdGsmMode")))
    , m_UnknownIcomingCall(&CreateMemData(QStringLiteral("mdUnknownIcomingCall")))
    , m_NetworkSelectionModes(&CreateMemData(QStringLiteral("mdNetworkSelectionModes")))
    , m_Measurements(&CreateMemData(QStringLiteral("mdMeasurements")))
    , m_LsMeasurements(&CreateMemData(QStringLiteral("mdLsMeasurements")))
    , m_InputPolarities(&CreateMemData(QStringLiteral("mdInputPolarities")))
    , m_ConnectionModes(&CreateMemData(QStringLiteral("mdConnectionModes")))
{
    ModuleProperties::CreateFields(*m_ModuleProperties);
    // Editors write to the record at any time.
    m_ModuleProperties->SetAutoEdit(true);
    m_ModulePropertiesMirror->CopyStructure(*m_ModuleProperties, [](const TMemField &_Field) {
        return _Field.Tag() == ModuleProperties::TagProperty
            || ModuleProperties::IsDisplayField(_Field.Name());
    });
    CreateInputs();
    CreateTimeZones();
    CreateValueLists();
    WirePropertyHandlers();
    WireInputHandlers();
}

TdmMain::~TdmMain() = default;

// m_InitPhase is raised before anything else and this method never lowers it, so the settings
// loads below run while it is set; the header says the handlers stay quiet until DoAfterCreated.
void TdmMain::DataModuleCreate(const QString &_CommonDataPath)
{
    Log(ltDebug, Sender(QStringLiteral("DataModuleCreate")), QStringLiteral("Create.."));
    m_InitPhase = true;
    InitLocalization();
    InitSettings();
    // Without a data path mdTimeZones stays empty, and ApplyTimeZone then finds no index and
    // returns false.
    if (!_CommonDataPath.isEmpty())
        LoadTimeZones(QDir(_CommonDataPath).filePath(TDataFiles::TimeZoneFileName()));
    // The model is built with its defaults before LoadSettings and LoadConnectionSettings apply
    // the settings files over it.
    Init(true);
    LoadSettings();
    LoadConnectionSettings();
    Log(ltDebug, Sender(QStringLiteral("DataModuleCreate")), QStringLiteral("Success."));
}

// ---------------------------------------------------------------------------------------------
// Jobs

TDataSlot *TdmMain::DataSlot() const
{
    // Null whenever no connection manager is set, which StartJobNow treats as having no engine.
    return m_Connection ? m_Connection->DataSlot() : nullptr;
}

void TdmMain::BeginOperationJobs()
{
    // Begin bumps the count even when an operation is still open. For example, the count goes from
    // 4 to 5 and a job captures 5; End makes it 6; a late callback then sees 6, not 5, and is
    // dropped.
    ++m_OperationGeneration;
    m_OperationOpen = true;
}

void TdmMain::EndOperationJobs()
{
    // An End without an open operation changes nothing, so a second End does not shift the count.
    if (!m_OperationOpen)
        return;
    ++m_OperationGeneration;
    m_OperationOpen = false;
}

bool TdmMain::StartJob(const TJob &_Job)
{
    // Callbacks are wrapped only while an operation is open; a job started outside one goes
    // through unchanged.
    if (m_OperationOpen) {
        TJob job = _Job;
        // The guard captures the generation at start time and a QPointer, not a raw this, so the
        // check can see whether the module still exists.
        const auto guard = [self = QPointer<TdmMain>(this), generation = m_OperationGeneration,
                               type = _Job.JobType](TJobCallback _Callback, const char *_Which) {
            // An empty callback stays empty, so the engine's rule that a job without a success
            // callback gets its failure callback still holds.
            if (!_Callback)
                return _Callback;
            return TJobCallback([self, generation, type, _Which, callback = std::move(_Callback)] {
                // When the module itself has been destroyed the generation check is skipped and
                // the wrapped callback still runs.
                if (self && self->m_OperationGeneration != generation) {
                    Log(ltDebug, self->Sender(QStringLiteral("StartJob")),
                        QStringLiteral("The %1 callback of a job (%2) of an ended operation came "
                                       "back late; dropped")
                            .arg(QLatin1String(_Which))
                            .arg(int(type)));
                    return;
                }
                callback();
            });
        };
        // The two callbacks are wrapped separately, and the label tells the log which of them was
        // dropped.
        job.CallbackProcedure = guard(std::move(job.CallbackProcedure), "success");
        job.CallbackProcedureCaseOfFailure = guard(std::move(job.CallbackProcedureCaseOfFailure), "failure");
        return StartJobNow(job);
    }
    return StartJobNow(_Job);
}

bool TdmMain::StartJobNow(const TJob &_Job)
{
    const QString sender = Sender(QStringLiteral("StartJob"));
    // This loops until the engine accepts the job or disappears, running nested event processing
    // on the main thread meanwhile.
    for (;;) {
        // Asked anew each round: the link may be torn down while we wait.
        TDataSlot *slot = DataSlot();
        // An engine that is shutting down counts as none: the failure callback runs synchronously
        // before false is returned.
        if (slot == nullptr || slot->DoTerminateThread()) {
            Log(ltError, sender,
                QStringLiteral("No request engine, the job (%1) is not started").arg(_Job.JobType));
            if (_Job.CallbackProcedureCaseOfFailure)
                _Job.CallbackProcedureCaseOfFailure();
            return false;
        }
        // A false result means the engine is busy; the job is offered again.
        if (slot->CreateJob(_Job))
            return true;
        // The running job may need the main thread for its callback before it lets go.
        QCoreApplication::processEvents(QEventLoop::AllEvents, JobRetryMs);
        QThread::msleep(JobRetryMs);
    }
}

TJobCallback TdmMain::Callback(void (TdmMain::*_Method)())
{
    QPointer<TdmMain> self(this);
    // The QPointer makes a callback that outlives the module a no-op rather than a call on a
    // deleted object.
    return [self, _Method] {
        if (self)
            (self.data()->*_Method)();
    };
}

QString TdmMain::ProgressText(const QString &_ConstantName) const
{
    // An empty name gives no progress text. Otherwise a constant that no language translates is
    // shown as its own name.
    return _ConstantName.isEmpty() ? QString() : Localizer().TextOr(_ConstantName, _ConstantName);
}

void TdmMain::ShowMessage(TMessageType _Type, const QString &_ConstantName)
{
    emit MessageRequested(_Type, Localizer().TextOr(_ConstantName, _ConstantName));
}

void TdmMain::RefuseWrite(const TJobCallback &_Failure)
{
    // The user is told first and the failure callback runs after, so the chain's failure handling
    // sees the message already queued.
    ShowMessage(mtError, QStringLiteral("WritingFailure"));
    if (_Failure)
        _Failure();
}

void TdmMain::AddProgramEvent(const QString &_Text, const QString &_Sender)
{
    // The text goes both to the module's event list (AddKonfexEvent) and to the debug log.
    AddKonfexEvent(_Text);
    Log(ltDebug, _Sender, _Text);
}

// ---------------------------------------------------------------------------------------------
// Fields

TMemField &TdmMain::Property(const QString &_Key) const
{
    return m_ModuleProperties->FieldByName(_Key);
}

TMemField &TdmMain::Setting(const QString &_Name) const
{
    return mdSettings().FieldByName(_Name);
}

bool TdmMain::Import() const
{
    return Setting(QStringLiteral("IMPORT")).AsBoolean();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void TdmMain::Init()
{
    Init(true);
}

void TdmMain::Init(bool _InitDebugAndStatus)
{
    const QString sender = Sender(QStringLiteral("Init"));
    // The flag guard covers the whole re-creation, so the property changes made by InitProperties
    // are seen as initialisation.
    const TFlagGuard initPhase(m_InitPhase);
    Log(ltDebug, sender, QStringLiteral("Init.."));
    InitProperties();
    emit ChannelsChanged();
    emit CamerasChanged();
    // Close followed by Open leaves mdInputs empty, so no inputs survive a re-creation.
    m_Inputs->Close();
    m_Inputs->Open();
    FillModuleTypeLists();
    RebuildNetworkSelectionModes();
    // This is emitted last, so the other models re-initialise against the finished property record
    // and lists.
    emit ModelInitialized(_InitDebugAndStatus);
    Log(ltDebug, sender, QStringLiteral("Done."));
}

void TdmMain::Localize()
{
    // The base class translates first; the value lists are then refilled with the texts of the new
    // language.
    TdmSettings::Localize();
    FillValueLists();
}

QString TdmMain::ConnectionModeName() const
{
    // No connection manager counts as cmNone.
    const TConnectionMode mode = m_Connection ? m_Connection->ConnectionMode() : cmNone;
    switch (mode) {
    case cmNone:
        return QStringLiteral("None");
    case cmUSB:
        return QStringLiteral("USB");
    case cmZax:
        return QStringLiteral("Zax");
    case cmNivoMon:
        return QStringLiteral("NivoMon");
    case cmDaveZav:
        return QStringLiteral("DaveZav");
    case cmUDP:
        return QStringLiteral("UDP");
    }
    // This covers a value outside the listed enumerators.
    return QStringLiteral("None");
}

void TdmMain::SessionFieldChanged(TMemField &_Field)
{
    const QString name = _Field.Name();
    // A property may be set only when the record exists or is being inserted; without one the
    // rules below change nothing.
    const bool hasRecord = m_ModuleProperties != nullptr && m_ModuleProperties->Active()
        && (m_ModuleProperties->RecordCount() > 0 || m_ModuleProperties->State() == TMemData::dsInsert);
    if (name == QLatin1String("ENABLE_WRITE")) {
        emit ActionsRefreshRequested();
    } else if (name == QLatin1String("IMPORT")) {
        // An imported configuration must not carry the voice settings of another module.
        if (_Field.AsBoolean() && hasRecord) {
            // The voice settings are zeroed only when IMPORT turns true, not when it is cleared.
            Property(QStringLiteral("GVOICE:CFG.NVM")).SetAsInteger(0);
            Property(QStringLiteral("GVOICE:CFG.NVS")).SetAsInteger(0);
        }
    } else if (name == QLatin1String("IS_PRO_VERSION")) {
        // Only the professional line has an online mode.
        if (!_Field.AsBoolean() && hasRecord)
            Property(QStringLiteral("SYS:CONF.SMODE")).SetAsString(QStringLiteral("GSM"));
    } else if (name == QLatin1String("EVENTS_FOLLOW")) {
        // Without a connection only the setting changes; nothing is forwarded.
        if (m_Connection)
            m_Connection->SetEventsFollow(_Field.AsBoolean());
    }
}

// ---------------------------------------------------------------------------------------------
// Record tables and the step counter

int TdmMain::GetMemdataRecordCount(TMemData &_Memdata) const
{
    const TMemField &status = _Memdata.FieldByName(RecordFields::Status);
    // The filter is lifted so that rows hidden by it are counted too, and it is restored
    // afterwards.
    const bool filtered = _Memdata.Filtered();
    _Memdata.CheckBrowseMode();
    _Memdata.SetFiltered(false);
    int count = 0;
    for (int row = 0; row < _Memdata.RecordCount(); ++row) {
        const QVariant value = _Memdata.RowValue(row, status.Index());
        // A null STATUS counts as ssNone. For example, rows with statuses null, ssNone and
        // ssDeleted give 2.
        if ((value.isNull() ? int(ssNone) : value.toInt()) < ssDeleted)
            ++count;
    }
    _Memdata.SetFiltered(filtered);
    return count;
}

void TdmMain::ResetTables()
{
    // One step is always counted. Without an import a second follows at once, so a successful call
    // moves the counter by two either way: 3 becomes 5 directly, or 4 and then 5 when the reset
    // job succeeds.
    StepOperationStatusCallback();
    if (!Import()) {
        StepOperationStatusCallback();
        return;
    }
    TJob job;
    job.JobType = jtReset;
    // A semicolon-separated list of the module tables to empty.
    job.Todo = QString::fromLatin1(ResetTableList);
    job.ProgressbarText = ProgressText(QStringLiteral("ResetTables"));
    job.CallbackProcedure = Callback(&TdmMain::StepOperationStatusCallback);
    job.CallbackProcedureCaseOfFailure = Callback(&TdmMain::ResetOperationStatusCallback);
    // The result is not checked: without an engine, StartJob runs the failure callback, which
    // resets the counter.
    StartJob(job);
}

void TdmMain::StepOperationStatusCallback()
{
    TMemField &status = Setting(QStringLiteral("READ_WRITE_OPERATION_STATUS"));
    status.SetAsInteger(status.AsInteger() + 1);
}

void TdmMain::ResetReadWriteOperationStatus()
{
    Setting(QStringLiteral("READ_WRITE_OPERATION_STATUS")).SetAsInteger(0);
}

// A failure ends the chain: the counter goes to 0 and ENABLE_WRITE, EVENTS_FOLLOW and IMPORT are
// cleared before InitBeforeRead.
void TdmMain::ResetOperationStatusCallback()
{
    ResetReadWriteOperationStatus();
    Setting(QStringLiteral("ENABLE_WRITE")).SetAsBoolean(false);
    Setting(QStringLiteral("EVENTS_FOLLOW")).SetAsBoolean(false);
    Setting(QStringLiteral("IMPORT")).SetAsBoolean(false);
    InitBeforeRead();
}

void TdmMain::SuccessReadOperationStatusCallback()
{
    Setting(QStringLiteral("IMPORT")).SetAsBoolean(false);
    Setting(QStringLiteral("ENABLE_WRITE")).SetAsBoolean(true);
    ResetReadWriteOperationStatus();
    TMemField &postOperation = Setting(QStringLiteral("READ_WRITE_OPERATION_POST_OP"));
    // A post-operation of 1 asks for event following after the read. The value is then written
    // back to -1 only when it differs.
    if (postOperation.AsInteger() == 1)
        emit EventFollowingRequested();
    if (postOperation.AsInteger() != -1)
        postOperation.SetAsInteger(-1);
}

void TdmMain::SuccessWriteOperationStatusCallback()
{
    Setting(QStringLiteral("IMPORT")).SetAsBoolean(false);
    Setting(QStringLiteral("ENABLE_WRITE")).SetAsBoolean(true);
    ResetReadWriteOperationStatus();
    // The snapshot taken after a successful write makes the next write send only later changes;
    // the input records' statuses are reset as well.
    TakeSnapshot();
    TDBHelper::ResetOperationStatus(*m_Inputs);
    emit TablesWritten();
}

void TdmMain::InitBeforeRead()
{ }
