// TConnectionManager: the connect sequence, run on the manager thread each time the link comes
// up. Every step is a job the manager runs itself in waiting-request mode, so queued work
// pauses meanwhile and resumes on a clean channel once the sequence is over.
#include "ConnectionManager.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/Connector.h"
#include "Connection/MainThreadCall.h"
#include "Connection/ModuleCommands.h"
#include "Connection/ModuleTypeCheck.h"

#include <chrono>
#include <thread>

using namespace ModuleCommands;

namespace {

const QString c_Sender = QStringLiteral("DoAfterConnected (ConnectionManager)");

// The waits of the sequence: for the module type, and for the manager's own job to end.
constexpr int TypeWaitStepMs = 1;
constexpr int NoWaitJobStepMs = 10;

} // namespace

void TConnectionManager::RunSequenceJob(TJobType _Type, const QString &_Todo, std::function<void()> _Callback,
    bool _Silent, TOperationDirection _Direction)
{
    TJob job;
    job.JobType = _Type;
    job.Todo = _Todo;
    job.SilentMode = _Silent;
    job.ForcedCallback = true;
    job.CallbackProcedure = std::move(_Callback);
    job.Direction = _Direction;
    m_DataSlot->ExecuteJob(job, true);
}

void TConnectionManager::DoAfterConnected()
{
    const std::shared_ptr<const TConnectSequenceTarget> target = Target();
    const auto callback = [&target](std::function<void()> TConnectSequenceTarget::*_Function) {
        return target ? (*target).*_Function : std::function<void()>();
    };
    const auto step = [this](const char *_Text) { SetProgressbarText(ProgressText("Connecting", _Text)); };

    // 1. The cancel of the previous connection is not this one's.
    m_DataSlot->SetCancel(false);

    // 2. The module type. A module that does not answer keeps the sequence here until the
    // user cancels; a link that is gone meanwhile cannot answer any more either.
    step("ConnectingGetModuleType");
    RunSequenceJob(jtRead, QLatin1String(HardwareDescriptionRead), [this] { GetModuleTypeSuccess(); });
    const std::shared_ptr<TConnector> connector = Connector();
    while (
        m_IsIdentifiedModuleType == miNone && !SequenceCancelled() && connector && connector->IsConnected())
        std::this_thread::sleep_for(std::chrono::milliseconds(TypeWaitStepMs));

    // 3.
    if (SequenceCancelled() || m_IsIdentifiedModuleType == miNone)
        return;
    if (m_IsIdentifiedModuleType != miYes && m_IsIdentifiedModuleType != miMaybe) {
        Disconnect();
        return;
    }

    // 4. The identifier.
    step("ConnectingInitUID");
    Log(ltDebug, c_Sender, QStringLiteral("InitUID."));
    RunSequenceJob(jtRead, QLatin1String(UIDRead), callback(&TConnectSequenceTarget::InitUID));
    Log(ltDebug, c_Sender, QStringLiteral("InitUID done."));

    // 5. The password.
    if (!SequenceCancelled()) {
        step("ConnectingSetAdminPrivileges");
        Log(ltDebug, c_Sender, QStringLiteral("SetAdminPrivileges."));
        QString password;
        {
            std::lock_guard lock(m_CriticalSection);
            password = m_AdminPassword;
        }
        if (password.isEmpty())
            CallTarget(&TConnectSequenceTarget::UpdatePrivileges);
        else
            RunSequenceJob(
                jtCheckPassword, password, callback(&TConnectSequenceTarget::PasswordChecked), false);
        Log(ltDebug, c_Sender, QStringLiteral("SetAdminPrivileges.."));
    }

    // 6. A module of another major version gets identification and privileges only.
    if (m_IsIdentifiedModuleType == miMaybe) {
        if (!SequenceCancelled())
            LogKonfexEvent(Text(QStringLiteral("ReConnected")));
        m_DataSlot->SetWaitingRequest(false);
        m_ProgressbarTransferMode = tmNone;
        return;
    }

    // 7. The module's system log, over USB.
    if (!SequenceCancelled() && m_AppliedMode == cmUSB) {
        QString channels;
        if (target && target->SlogChannels)
            CallOnMainThread(
                c_Sender, [&channels, target] { channels = target->SlogChannels(); },
                [this] { return m_DoTerminate.load(); });
        // Following needs the event-list channel too: the follow job switched it on, and
        // following goes on after a reconnect.
        if (m_Follow && !channels.split(QLatin1Char(',')).contains(QLatin1String(EventListChannel)))
            channels += QLatin1Char(',') + QLatin1String(EventListChannel);
        RunSequenceJob(jtWrite, QLatin1String(SystemLogEnable) + channels, {});
        RunSequenceJob(jtWrite, QLatin1String(RemoteStateOn), {});
        if (m_Follow) {
            const QString on = QStringLiteral("1");
            RunSequenceJob(jtRunCustomCommand,
                QLatin1String(EventReportAdd) + on + ListSeparator + QLatin1String(EventReportChange) + on
                    + ListSeparator + QLatin1String(EventReportDelete) + on,
                {}, true, odWrite);
        }
    }

    // 8. The lock and the protected settings.
    if (!SequenceCancelled()) {
        step("ConnectingGetLock");
        Log(ltDebug, c_Sender, QStringLiteral("GetLock."));
        RunSequenceJob(jtFcfgChecking, QString(), callback(&TConnectSequenceTarget::GetLockSuccess));
        Log(ltDebug, c_Sender, QStringLiteral("GetLock.."));
    }

    // 9. Queued work may go on.
    if (!SequenceCancelled())
        LogKonfexEvent(Text(QStringLiteral("ReConnected")));
    Log(ltDebug, c_Sender, QStringLiteral("Waiting for NoWaiting operation.."));
    while (m_DataSlot->WaitingOperationProgress() && !m_DoTerminate)
        std::this_thread::sleep_for(std::chrono::milliseconds(NoWaitJobStepMs));
    Log(ltDebug, c_Sender, QStringLiteral("No NoWaiting operation."));
    m_DataSlot->SetWaitingRequest(false);

    // 10.
    m_ProgressbarTransferMode = tmNone;
}

void TConnectionManager::GetModuleTypeSuccess()
{
    const QString sender = QStringLiteral("GetModuleTypeSuccess (ConnectionManager)");
    m_IsIdentifiedModuleType = miNone;
    const QString resultText = m_DataSlot ? m_DataSlot->ResultText() : QString();
    const TModuleTypeCheck check = TModuleTypeCheck::Check(resultText, m_Options.ProgramMajor);
    const std::shared_ptr<const TConnectSequenceTarget> target = Target();

    if (check.Identification == miNo) {
        QString event;
        TLocalizer &localizer = TLocalizer::Instance();
        if (!check.ModuleType.isEmpty() && localizer.HasText(check.ModuleType)) {
            event = Text(QStringLiteral("KnownModuleType"))
                        .replace(QStringLiteral("%s"),
                            QLatin1Char('(') + localizer.Text(check.ModuleType) + QLatin1Char(')'));
        } else {
            Log(ltInfo, sender, QStringLiteral("Unknown Nivo module type: ") + check.ModuleType);
            event = Text(QStringLiteral("UnknownModuleType"));
        }
        LogKonfexEvent(event);
    } else if (check.Identification == miYes || check.Identification == miMaybe) {
        SetConnectedModuleType(check.ModuleType);
        if (target && target->SetProVersion)
            target->SetProVersion();
        if (target && target->SetModemVersion)
            target->SetModemVersion();
        if (check.Identification == miMaybe) {
            Log(ltDebug, sender,
                QStringLiteral("Different module version. (rem: %1, module: %2)")
                    .arg(m_Options.ProgramMajor)
                    .arg(check.ModuleMajor));
            const QString name = check.ModuleMajor < m_Options.ProgramMajor ? QStringLiteral("OldFirmware")
                                                                            : QStringLiteral("OldKonfex");
            LogKonfexEvent(Text(name).replace(
                QStringLiteral("%s"), QString::number(check.ModuleMajor) + QStringLiteral(".x")));
        }
    }
    m_IsIdentifiedModuleType = check.Identification;
    Log(ltDebug, sender,
        QStringLiteral("ResultText = ") + resultText + QStringLiteral(", IsIdentifiedModuleType = ")
            + TModuleTypeCheck::Name(check.Identification));
}
