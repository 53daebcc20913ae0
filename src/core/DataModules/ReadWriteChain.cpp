#include "ReadWriteChain.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/DataSlot.h"
#include "EventModels.h"
#include "MainDM.h"
#include "MemData.h"
#include "WriteMemdata.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>

#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

const QString c_StatusSetting = QStringLiteral("READ_WRITE_OPERATION_STATUS");
const QString c_TypeSetting = QStringLiteral("READ_WRITE_OPERATION_TYPE");

QString Sender(const char *_Method)
{
    return QString::fromLatin1(_Method) + QStringLiteral(" (ReadWriteChain)");
}

QString OperationName(TReadWriteChain::TOperation _Operation)
{
    return _Operation == TReadWriteChain::opRead ? QStringLiteral("Read") : QStringLiteral("Write");
}

} // namespace

TReadWriteChain::TReadWriteChain(TdmMain &_Main, TEventModels &_Models, QObject *_Parent)
    : QObject(_Parent)
    , m_Main(_Main)
    , m_Models(_Models)
{
    qRegisterMetaType<TReadWriteChain::TOutcome>();
    BuildSteps();
    // A message the model gives itself (a write it refuses) must not be doubled by ours.
    connect(&m_Main, &TdmMain::MessageRequested, this, [this] {
        if (m_Running != opIdle)
            m_ModelMessage = true;
    });
    // The chain made last hears of the status (a session has one; a test may make more): a
    // chain that is gone is left out, so the field never calls into a freed object.
    m_Main.Setting(QStringLiteral("READ_WRITE_OPERATION_STATUS"))
        .SetOnChange([chain = QPointer<TReadWriteChain>(this)](TMemField &) {
            if (chain)
                chain->OnStatusChanged();
        });
}

TReadWriteChain::~TReadWriteChain()
{
    EnablePropertyControls();
}

// ---------------------------------------------------------------------------------------------
// The step tables

void TReadWriteChain::BuildSteps()
{
    TdmMain &main = m_Main;
    TEventModels &models = m_Models;
    const auto step = [&main] { return main.Callback(&TdmMain::StepOperationStatusCallback); };
    const auto reset = [&main] { return main.Callback(&TdmMain::ResetOperationStatusCallback); };

    m_ReadSteps = {
        { 1, QStringLiteral("ReadModuleProperties"),
            [this, &main] {
                main.InitBeforeRead();
                // The editors stay still while the record fills; Tick gives them back when the
                // step is over, however it ends.
                main.mdModuleProperties().DisableControls();
                m_PropertyControlsDisabled = true;
                main.ReadModuleProperties();
            } },
        { 3, QStringLiteral("ReadShemas"), [&models] { models.dmShemas().ReadShemas(); } },
        { 5, QStringLiteral("ReadInputs"), [&main] { main.ReadInputs(); } },
        { 7, QStringLiteral("ReadServiceEvents"),
            [&models] { models.dmServiceEvents().ReadServiceEvents(); } },
        { 9, QStringLiteral("ReadInEvents"), [&models] { models.dmInEvents().ReadInEvents(); } },
        { 13, QStringLiteral("ReadVoiceCaptions"),
            [&models] { models.dmVoiceCaptions().ReadVoiceCaptions(); } },
        { 15, QStringLiteral("ReadAdminPermissions"),
            [&models] { models.dmAdminPermissions().ReadAdminPermissions(); } },
        { 17, QStringLiteral("ReadUevCfg"), [&models] { models.dmUevCfg().ReadUevCfg(); } },
        { 19, QStringLiteral("ReadGsmOperators"), [&models] { models.dmGsmOperators().ReadGsmOperators(); } },
    };

    m_WriteSteps = {
        { 1, QStringLiteral("ResetTables"), [&main] { main.ResetTables(); } },
        // New and changed templates first, so that the events below may name them…
        { 3, QStringLiteral("WriteShemas"), [&models] { models.dmShemas().WriteShemas(wmNewAndMod); } },
        // The input's identifier is its key: the user may rename the input (NAME).
        { 5, QStringLiteral("WriteInputs"),
            [&main, step, reset] {
                main.WriteMemdata(QStringLiteral("INCF"), QStringLiteral("ID"), QStringLiteral("WriteInputs"),
                    main.mdInputs(), step(), reset());
            } },
        { 7, QStringLiteral("WriteInEvents"), [&models] { models.dmInEvents().WriteInEvents(); } },
        { 9, QStringLiteral("WriteServiceEvents"),
            [&models] { models.dmServiceEvents().WriteServiceEvents(); } },
        { 13, QStringLiteral("WriteVoiceCaptions"),
            [&models] { models.dmVoiceCaptions().WriteVoiceCaptions(); } },
        { 15, QStringLiteral("WriteAdminPermissions"),
            [&models] { models.dmAdminPermissions().WriteAdminPermissions(); } },
        { 17, QStringLiteral("WriteUevCfg"), [&models] { models.dmUevCfg().WriteUevCfg(); } },
        // …and deleted templates last, once no event refers to them any more.
        { 19, QStringLiteral("DeleteShemas"), [&models] { models.dmShemas().WriteShemas(wmDelete); } },
        { 21, QStringLiteral("WriteModuleProperties"), [&main] { main.WriteModuleProperties(); } },
    };
}

QList<TReadWriteChain::TStep> TReadWriteChain::Steps(TOperation _Operation) const
{
    switch (_Operation) {
    case opRead:
        return m_ReadSteps;
    case opWrite:
        return m_WriteSteps;
    case opIdle:
        break;
    }
    return {};
}

bool TReadWriteChain::ReplaceStep(TOperation _Operation, int _Status, std::function<void()> _Run)
{
    QList<TStep> &steps = _Operation == opRead ? m_ReadSteps : m_WriteSteps;
    if (_Operation == opIdle)
        return false;
    for (TStep &step : steps) {
        if (step.Status == _Status) {
            step.Run = std::move(_Run);
            return true;
        }
    }
    return false;
}

const TReadWriteChain::TStep *TReadWriteChain::FindStep(TOperation _Operation, int _Status) const
{
    const QList<TStep> &steps = _Operation == opRead ? m_ReadSteps : m_WriteSteps;
    for (const TStep &step : steps) {
        if (step.Status == _Status)
            return &step;
    }
    return nullptr;
}

QString TReadWriteChain::WriteRefusal() const
{
    const auto empty = [this](const char *_Key) {
        return m_Main.Property(QString::fromLatin1(_Key)).AsString().trimmed().isEmpty();
    };
    if (!empty("IPC:CFG.UC"))
        return QString();
    for (const char *key :
        { "IPC1:CFG.IP", "IPC2:CFG.IP", "IPC3:CFG.IP", "IPC4:CFG.IP", "GSMC1:CFG.PHNR", "GSMC2:CFG.PHNR" }) {
        if (!empty(key))
            return QString();
    }
    return QStringLiteral("UserCodeForCidRequired");
}

// ---------------------------------------------------------------------------------------------
// State in the settings

TReadWriteChain::TOperation TReadWriteChain::Operation() const
{
    switch (m_Main.Setting(c_TypeSetting).AsInteger()) {
    case opRead:
        return opRead;
    case opWrite:
        return opWrite;
    default:
        return opIdle;
    }
}

int TReadWriteChain::Status() const
{
    return m_Main.Setting(c_StatusSetting).AsInteger();
}

void TReadWriteChain::SetStatus(int _Status)
{
    m_Main.Setting(c_StatusSetting).SetAsInteger(_Status);
}

void TReadWriteChain::SetOperation(TOperation _Operation)
{
    m_Main.Setting(c_TypeSetting).SetAsInteger(int(_Operation));
}

// ---------------------------------------------------------------------------------------------
// Driving

bool TReadWriteChain::Start(TOperation _Operation)
{
    if (_Operation == opIdle || Running())
        return false;
    Log(ltDebug, Sender("Start"), OperationName(_Operation) + QStringLiteral(".."));
    m_Running = _Operation;
    m_LastStarted = 0;
    m_WatchedStatus = -1;
    m_IdleTicks = 0;
    m_Failed = false;
    m_Cancelled = false;
    m_StopRequested = false;
    m_Stopped = false;
    m_EndStatus = 0;
    m_Changes = _Operation == opWrite ? m_Models.UnwrittenChanges() : 0;
    m_ModelMessage = false;
    m_Message.clear();
    SetOperation(_Operation);
    m_Main.BeginOperationJobs();
    SetStatus(1);
    if (_Operation == opRead)
        m_Main.Setting(QStringLiteral("IMPORT")).SetAsBoolean(false);
    return true;
}

void TReadWriteChain::OnStatusChanged()
{
    // A tick asked for while one runs would find it busy: the running tick tells again when
    // it is over.
    if (m_InTick)
        m_ChangedInTick = true;
    else
        emit StatusChanged();
}

bool TReadWriteChain::Tick()
{
    // A step's job hand-over runs the main thread's events; a driver's timer must not start
    // the next step from inside the running one.
    if (m_InTick)
        return true;
    const TOperation operation = Operation();
    if (operation == opIdle) {
        m_Running = opIdle;
        return false;
    }
    if (m_Running == opIdle) {
        m_Running = operation; // started by someone else through the settings
        m_Main.BeginOperationJobs();
    }
    m_InTick = true;
    m_ChangedInTick = false;
    m_Main.SetReadWriteData(true);
    try {
        int status = Status();
        if (m_StopRequested && (status % 2 == 1 || status == SkippedStatus) && status != m_WatchedStatus) {
            // The step before has ended: the stop takes effect before the next one starts.
            Log(ltInfo, Sender("Tick"), QStringLiteral("Stopped before step %1").arg(status));
            m_Stopped = true;
            m_EndStatus = status;
            m_Main.ResetReadWriteOperationStatus();
        } else if (status == SkippedStatus) {
            SetStatus(status + 2);
        } else if (status % 2 == 1 && status != m_WatchedStatus) {
            RunStep(operation, status);
        } else if (status != 0) {
            WatchRunningStep(status);
        }
    } catch (const std::exception &_Error) {
        Fail(QString::fromUtf8(_Error.what()));
    } catch (...) {
        Fail(QStringLiteral("Unknown exception"));
    }
    const int status = Status();
    // The properties' editors come back as soon as their step is over, however it ended.
    if (m_PropertyControlsDisabled && status != 2)
        EnablePropertyControls();
    const bool goOn = status != 0;
    m_Main.SetReadWriteData(goOn);
    m_InTick = false;
    if (!goOn)
        Finish();
    else if (std::exchange(m_ChangedInTick, false))
        emit StatusChanged();
    return goOn;
}

void TReadWriteChain::RunStep(TOperation _Operation, int _Status)
{
    const TStep *step = FindStep(_Operation, _Status);
    if (step == nullptr || !step->Run) {
        Fail(QStringLiteral("No step %1 in the %2 chain").arg(_Status).arg(OperationName(_Operation)));
        return;
    }
    m_LastStarted = _Status;
    m_IdleTicks = 0;
    m_WatchedStatus = -1;
    m_ModelMessage = false;
    Log(ltDebug, Sender("RunStep"), QStringLiteral("%1 (%2)").arg(step->Name).arg(_Status));
    emit StepStarted(_Operation, _Status, step->Name);
    try {
        step->Run();
    } catch (const std::exception &_Error) {
        Fail(step->Name + QStringLiteral(": ") + QString::fromUtf8(_Error.what()));
        return;
    } catch (...) {
        Fail(step->Name + QStringLiteral(": unknown exception"));
        return;
    }
    const int status = Status();
    if (status == 0) {
        // Refused before it reached the engine (no engine, a value that cannot be sent): the
        // failure callback has run already. Unless the model told the user, we do.
        if (!m_ModelMessage && !m_Cancelled) {
            m_Failed = true;
            m_Message = FailureText(_Operation);
            Log(ltError, Sender("RunStep"), step->Name + QStringLiteral(": refused before it started"));
        }
    } else if (status == _Status) {
        // The step has not counted its start: it may still have queued a job (the operator
        // list after a scan does so); from here on it is watched like a running one.
        m_WatchedStatus = _Status;
    }
}

void TReadWriteChain::WatchRunningStep(int _Status)
{
    if (_Status != m_WatchedStatus) {
        m_WatchedStatus = _Status;
        m_IdleTicks = 0;
    }
    TDataSlot *slot = m_Main.DataSlot();
    if (slot != nullptr && slot->HasJob()) {
        m_IdleTicks = 0;
        return;
    }
    // Ticks come on every status change as well as on the timer: a step counts as stalled
    // only when the engine has been idle for several ticks and for a while besides.
    if (m_IdleTicks++ == 0)
        m_IdleSince.start();
    if (m_IdleTicks >= StallTicks && m_IdleSince.elapsed() >= StallMs)
        Fail(QStringLiteral("Step %1 queued no job for the module; the chain ends").arg(m_LastStarted));
}

void TReadWriteChain::Fail(const QString &_LogText)
{
    Log(ltError, Sender("Fail"), _LogText);
    m_Failed = true;
    m_Main.EndOperationJobs();
    if (!m_Cancelled && !m_ModelMessage)
        m_Message = FailureText(m_Running == opIdle ? Operation() : m_Running);
    try {
        m_Main.ResetOperationStatusCallback();
    } catch (const std::exception &_Error) {
        Log(ltError, Sender("Fail"), QString::fromUtf8(_Error.what()));
        SetStatus(0);
    }
}

void TReadWriteChain::Cancel()
{
    if (!Running())
        return;
    Log(ltDebug, Sender("Cancel"), QStringLiteral("Cancel.."));
    m_Cancelled = true;
    if (TDataSlot *slot = m_Main.DataSlot())
        slot->SetCancel(true);
    // The dropped job's failure callback may come back after the next operation has begun:
    // from here on it is ignored, and the cancel does what it would have done.
    m_Main.EndOperationJobs();
    m_Main.ResetOperationStatusCallback();
}

void TReadWriteChain::Stop()
{
    if (!Running() || m_StopRequested)
        return;
    Log(ltDebug, Sender("Stop"), QStringLiteral("Stop after the running step.."));
    m_StopRequested = true;
}

void TReadWriteChain::Finish()
{
    const TOperation operation = m_Running == opIdle ? Operation() : m_Running;
    m_Main.EndOperationJobs();
    SetOperation(opIdle);
    m_Main.Setting(QStringLiteral("IMPORT")).SetAsBoolean(false);
    EnablePropertyControls();
    m_Running = opIdle;
    m_WatchedStatus = -1;

    const QList<TStep> steps = Steps(operation);
    const int lastStatus = steps.isEmpty() ? 0 : steps.constLast().Status;
    TOutcome outcome;
    outcome.Operation = operation;
    outcome.Success = !m_Failed && !m_Cancelled && !m_Stopped && m_LastStarted == lastStatus
        && m_Main.Setting(QStringLiteral("ENABLE_WRITE")).AsBoolean();
    outcome.Cancelled = m_Cancelled;
    outcome.Stopped = m_Stopped;
    outcome.Changes = m_Changes;
    // A step is done when the operation got past it: all of them on success, those before
    // the stop, and those before the last one started otherwise.
    const int firstNotDone = outcome.Success ? lastStatus + 1 : m_Stopped ? m_EndStatus : m_LastStarted;
    for (const TStep &step : steps)
        (step.Status < firstNotDone ? outcome.Done : outcome.NotDone) << step.Name;
    if (!outcome.Success && !m_Message.isEmpty()) {
        outcome.MessageType = mtError;
        outcome.Message = m_Message;
    }
    m_LastOutcome = outcome;
    Log(outcome.Success ? ltDebug : ltInfo, Sender("Finish"),
        OperationName(operation)
            + (outcome.Success ? QStringLiteral(": success.") : QStringLiteral(": failed.")));
    emit Finished(outcome);
}

double TReadWriteChain::Progress(double _StepShare) const
{
    const QList<TStep> steps = Steps(m_Running == opIdle ? Operation() : m_Running);
    if (steps.isEmpty() || m_LastStarted == 0)
        return 0;
    int index = 0;
    while (index < steps.size() && steps.at(index).Status != m_LastStarted)
        ++index;
    const double share = std::clamp(_StepShare, 0.0, 1.0);
    return std::clamp((index + share) / steps.size(), 0.0, 1.0);
}

bool TReadWriteChain::Run(TOperation _Operation, int _TickMs)
{
    if (!Start(_Operation))
        return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(_TickMs);
    const auto tick = [&] {
        if (Tick())
            timer.start();
        else
            loop.quit();
    };
    connect(&timer, &QTimer::timeout, &loop, tick);
    // A job that moved the status on starts the next step at once.
    const QMetaObject::Connection onChange
        = connect(this, &TReadWriteChain::StatusChanged, &loop, tick, Qt::QueuedConnection);
    timer.start();
    QMetaObject::invokeMethod(&loop, tick, Qt::QueuedConnection); // the first step at once
    loop.exec();
    disconnect(onChange);
    return m_LastOutcome.Success;
}

void TReadWriteChain::EnablePropertyControls()
{
    if (!m_PropertyControlsDisabled)
        return;
    m_PropertyControlsDisabled = false;
    m_Main.mdModuleProperties().EnableControls();
}

QString TReadWriteChain::FailureText(TOperation _Operation) const
{
    const QString name
        = _Operation == opWrite ? QStringLiteral("WritingFailure") : QStringLiteral("ReadFailure");
    return m_Main.Localizer().TextOr(name, name);
}
