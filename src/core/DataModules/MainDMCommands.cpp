// TdmMain: the module commands of the main window (test report, alarm stop, restart, factory
// reset, clock) and the firmware upload. Each is one job for the request engine.
#include "Common/LogType.h"
#include "Connection/ModuleCommands.h"
#include "MainDM.h"
#include "MemField.h"
#include "PropertyConversions.h"

#include <QPointer>

void TdmMain::StartCommand(const QString &_Todo, const QString &_ProgressText, bool _CountStep,
    TJobCallback _Success, TJobCallback _Failure)
{
    if (_CountStep)
        StepOperationStatusCallback();
    TJob job;
    job.JobType = jtWrite;
    job.Todo = _Todo;
    job.SilentMode = true;
    job.ProgressbarText = ProgressText(_ProgressText);
    job.CallbackProcedure = std::move(_Success);
    job.CallbackProcedureCaseOfFailure = std::move(_Failure);
    StartJob(job);
}

void TdmMain::SendTestMessage(const TCommandOutcome &_Outcome)
{
    StartCommand(QLatin1String(ModuleCommands::TestReport), QString(), true, ThenOutcome({}, _Outcome, true),
        ThenOutcome({}, _Outcome, false));
}

void TdmMain::StopAlarm(const TCommandOutcome &_Outcome)
{
    StartCommand(QLatin1String(ModuleCommands::AlarmStop), QString(), true, ThenOutcome({}, _Outcome, true),
        ThenOutcome({}, _Outcome, false));
}

void TdmMain::RestartModule(const TJobCallback &_Then)
{
    StartCommand(
        QLatin1String(ModuleCommands::ModuleRestart), QStringLiteral("SendRestartRequest"), true, _Then, _Then);
}

void TdmMain::FactoryResestModule(const TCommandOutcome &_Outcome)
{
    // The model no longer matches the module once it resets; the next identification
    // re-creates it.
    TMemField &enableWrite = Setting(QStringLiteral("ENABLE_WRITE"));
    m_EnableWriteBeforeReset = enableWrite.AsBoolean();
    enableWrite.SetAsBoolean(false);
    Setting(QStringLiteral("ON_FACTORY_RESET")).SetAsBoolean(true);
    // A locked module refuses the reset (the engine tells the user): nothing changed then,
    // and the next identification must not throw the model away.
    // The engine calls the failure callback when there is no success callback, so the success
    // has one that does nothing.
    QPointer<TdmMain> self(this);
    StartCommand(QLatin1String(ModuleCommands::FactoryReset), QStringLiteral("SendFactoryResetRequest"),
        false, ThenOutcome([] {}, _Outcome, true),
        ThenOutcome(
            [self] {
                if (!self)
                    return;
                Log(ltInfo, self->Sender(QStringLiteral("FactoryResestModule")),
                    QStringLiteral("Refused, the model stays."));
                self->Setting(QStringLiteral("ON_FACTORY_RESET")).SetAsBoolean(false);
                self->Setting(QStringLiteral("ENABLE_WRITE")).SetAsBoolean(self->m_EnableWriteBeforeReset);
            },
            _Outcome, false));
}

void TdmMain::SyncTime(const QString &_Value, const TCommandOutcome &_Outcome)
{
    // The time text comes from the time dialog; a line break in it would send a second command.
    if (!PropertyConversions::IsSafePropertyValue(_Value)) {
        StepOperationStatusCallback();
        Log(ltError, Sender(QStringLiteral("SyncTime")),
            QStringLiteral("Time text with a line break refused"));
        SyncTimeFailed();
        if (_Outcome)
            _Outcome(false);
        return;
    }
    // The callback follows the outcome, so that a failed setting is reported.
    StartCommand(QLatin1String(ModuleCommands::ClockSet) + _Value, QString(), true,
        ThenOutcome(Callback(&TdmMain::SyncTimeSucces), _Outcome, true),
        ThenOutcome(Callback(&TdmMain::SyncTimeFailed), _Outcome, false));
}

void TdmMain::SyncTimeSucces()
{ }

void TdmMain::SyncTimeFailed()
{
    ShowMessage(mtInformation, QStringLiteral("SyncTimeFailedFailed"));
}

void TdmMain::SetATLog(int _Modem, bool _On)
{
    const char *command = _Modem == 2 ? ModuleCommands::Modem2AtLog : ModuleCommands::Modem1AtLog;
    StartCommand(QLatin1String(command) + (_On ? u'1' : u'0'), QString(), true);
}

void TdmMain::FirmwareUpload(const QString &_FirmWare, TJobCallback _ForceDisconnect)
{
    TJob job;
    job.JobType = jtFirmwareUpload;
    job.Todo = _FirmWare;
    job.ProgressbarText = ProgressText(QStringLiteral("FirmwareUpload"));
    job.CallbackProcedure = std::move(_ForceDisconnect);
    job.ForcedCallback = true;
    StartJob(job);
}
