/*
 * Runs one queued job at a time on the slot's own thread. CreateJob stores the job, and Execute
 * copies it and dispatches it through RunJob to a handler by job type. Handlers send commands
 * through Run or RunRead, which write to the channel and wait for a matching reply within a
 * time-out. EndJob picks the callback, clears the job and hands the callback to the main thread,
 * tagging it with a result lane. A no-wait job, entered through ExecuteJob with _WaitingRequest
 * true, makes queued commands stand aside; the counters m_NoWaitJobs and m_QueuedRuns keep the two
 * in step. Signal wakes both the slot's waits and the channel's wait.
 */
#include "DataSlot.h"

#include "Common/FlashData.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "Connection/Connector.h"
#include "Connection/MainThreadCall.h"
#include "Connection/ModuleCommands.h"

#include <QScopeGuard>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cstdlib>
#include <cxxabi.h>
#endif

using namespace ModuleCommands;

namespace {

using TSteadyClock = std::chrono::steady_clock;

// The result lane whose callback runs on this thread now: 0 queued job, 1 no-wait job,
// -1 none. Only the main thread ever sets it.
thread_local int t_CallbackLane = -1;

// The longest Run waits between two looks at its flags when nothing wakes it.
constexpr int RunPollMs = 50;
// How long a no-wait job waits for a queued command to leave the channel.
constexpr int StandAsideWaitMs = 2000;
// ExecuteJob's pause after switching the waiting-request mode on: the reply to a queued
// command that was just cut short may still be on its way.
constexpr int WaitingRequestStartPauseMs = 50;
// Waiting's pause after the link is back before it empties the channel.
constexpr int ResumePauseMs = 500;
// Before a read is sent again, the channel must stay quiet this long (the rest of a damaged
// reply arrives back to back), but the wait never exceeds the limit.
constexpr int DrainQuietMs = 40;
constexpr int DrainLimitMs = 2000;
// The shortest wait of one read attempt.
constexpr int MinReadAttemptMs = 200;

// Only differences between two values are used; m_UnansweredSince treats 0 as "no command
// pending".
qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TSteadyClock::now().time_since_epoch())
        .count();
}

QString ConnectorClassName(const TConnector *_Connector)
{
    if (_Connector == nullptr)
        return QStringLiteral("no connector");
    // typeid on the dereferenced object yields the dynamic transport type; the raw name's form is
    // up to the compiler.
    const char *name = typeid(*_Connector).name();
#if __has_include(<cxxabi.h>)
    int status = 0;
    // The demangled buffer is malloc-allocated, hence std::free; on any failure the raw name is
    // returned.
    char *demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled != nullptr) {
        const QString result = QString::fromLatin1(demangled);
        std::free(demangled);
        return result;
    }
#endif
    return QString::fromLatin1(name);
}

} // namespace

TDataSlot::TDataSlot(TConnectionContext &_Context, const TDataSlotTimeOuts &_TimeOuts)
    : TSlot(DataChannelIndex, smData, _Context)
    , m_TimeOuts(_TimeOuts)
{
    StartThread();
}

TDataSlot::~TDataSlot()
{
    StopThread();
}

void TDataSlot::Signal()
{
    {
        std::lock_guard lock(m_SignalLock);
    }
    m_Signal.notify_all();
    // Also interrupts the channel, so a Run blocked in WaitForData rechecks its flags at once.
    if (const std::shared_ptr<TChannel> channel = Channel())
        channel->Interrupt();
}

void TDataSlot::WakeForStop()
{
    Signal();
}

void TDataSlot::Pause(int _Ms)
{
    std::unique_lock lock(m_SignalLock);
    // Other signals wake the wait but do not end it; only a cancel or the time-out does.
    m_Signal.wait_for(lock, std::chrono::milliseconds(_Ms), [this] { return Cancelled(); });
}

void TDataSlot::ChannelRebuilt(bool _HasConnector)
{
    if (!_HasConnector)
        return;
    m_TimeOutInMsTable = m_TimeOuts.TableMs;
    m_TimeOutInMsOther = m_TimeOuts.OtherMs;
    // Recomputed whenever the channel is rebuilt, because the waiting-request time-out depends on
    // whether the current mode is USB.
    m_TimeOutWaitingRequest = m_Context.ConnectionMode() == cmUSB ? m_TimeOuts.WaitingRequestUsbMs
                                                                  : m_TimeOuts.WaitingRequestOtherMs;
    // A new link: the module gets its full time-outs again.
    m_UnansweredSince = 0;
    m_ModuleLost = false;
}

void TDataSlot::Execute()
{
    const QString sender = QStringLiteral("Execute (DataSlot)");
    // HasJob starts false with the object; clearing it here would drop a job queued before
    // this thread got going.
    while (!m_DoTerminateThread) {
        try {
            // Rebuilds the channel when the manager replaced its connector; without a
            // connector there is nothing to do but wait for one.
            EnsureChannel();
            // Polls every 50 ms, checking for a stop each time, until the manager publishes a
            // connector.
            while (!HasConnector() && !m_DoTerminateThread)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (m_DoTerminateThread)
                break;
            // Builds the channel for the connector that has just appeared, before a job can use
            // it.
            EnsureChannel();

            TJob job;
            bool hasJob;
            {
                // The job is copied out; m_Job and m_HasJob stay set until FinishJob, so CreateJob
                // keeps refusing while the job runs.
                std::lock_guard lock(m_CriticalSection);
                hasJob = m_HasJob;
                if (hasJob)
                    job = m_Job;
            }
            if (hasJob) {
                ExecuteJob(job, false);
            } else {
                std::unique_lock lock(m_SignalLock);
                // Ends early on a new job, a cancel to clear or a stop; otherwise it loops every
                // 100 ms.
                m_Signal.wait_for(lock, std::chrono::milliseconds(100),
                    [this] { return m_HasJob || CancelToClear() || m_DoTerminateThread; });
            }

            // A cancel that arrives while the manager runs a job of its own is that job's to
            // see: it stays set until the manager's job is over.
            if (CancelToClear() && m_Cancel.exchange(false)) {
                TJob queued;
                // Clears the queued job through FinishJob; no callback runs for it.
                FinishJob(queued);
            }
        } catch (const std::exception &e) {
            Log(ltError, sender, QString::fromUtf8(e.what()));
        } catch (...) {
            Log(ltError, sender, QStringLiteral("Unknown exception"));
        }
    }
    SetTerminated();
    Log(ltDebug, sender, QStringLiteral("Terminated."));
}

bool TDataSlot::CreateJob(const TJob &_Job)
{
    {
        std::lock_guard lock(m_CriticalSection);
        // Only one queued job at a time: the caller gets false while one is queued or running, or
        // once the slot is stopping.
        if (m_HasJob || m_DoTerminateThread)
            return false;
        m_Job = _Job;
        // Forced false so a queued job always uses lane 0 and owns m_Job.
        m_Job.NoWaitJob = false;
        m_HasJob = true;
    }
    Signal();
    return true;
}

void TDataSlot::ExecuteJob(const TJob &_Job, bool _WaitingRequest)
{
    const QString sender = QStringLiteral("ExecuteJob (DataSlot)");
    TJob job = _Job;
    if (_WaitingRequest) {
        // The queued job stands aside first: its command in progress stops reading the
        // channel, and it sends nothing new until the manager is done.
        ++m_NoWaitJobs;
        // The count rises before m_QueuedRuns is read, matching the order in Run, so a queued
        // command starting now sees it and stands aside.
        SetWaitingRequest(true);
        const auto deadline = TSteadyClock::now() + std::chrono::milliseconds(StandAsideWaitMs);
        const bool cutShort = m_QueuedRuns > 0;
        // Waits up to StandAsideWaitMs for running queued commands to leave Run; each Signal
        // interrupts their channel wait so they notice m_NoWaitJobs.
        while (m_QueuedRuns > 0 && TSteadyClock::now() < deadline) {
            Signal();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Only a queued command that was cut short can have a reply still on its way; the next
        // step of the manager's own sequence starts at once.
        if (cutShort)
            std::this_thread::sleep_for(std::chrono::milliseconds(WaitingRequestStartPauseMs));
        m_WaitingOperationProgress = true;
    }
    job.NoWaitJob = _WaitingRequest;

    try {
        RunJob(job);
    } catch (const std::exception &e) {
        Log(ltError, sender, QString::fromUtf8(e.what()));
        // Clears a queued job even when its handler threw; for a no-wait job FinishJob does
        // nothing.
        FinishJob(job);
    } catch (...) {
        Log(ltError, sender, QStringLiteral("Unknown exception"));
        FinishJob(job);
    }

    if (_WaitingRequest)
        --m_NoWaitJobs;
    // Stays true while another no-wait job runs: with two overlapping, the first to end leaves the
    // count at 1.
    m_WaitingOperationProgress = m_NoWaitJobs > 0;
    Signal();
}

bool TDataSlot::RunsJobType(TJobType _JobType)
{
    // Returns true for exactly the types RunJob has a handler for; the two switches must be
    // changed together.
    switch (_JobType) {
    case jtNone:
    case jtRead:
    case jtWrite:
    case jtSelect:
    case jtAdd:
    case jtModify:
    case jtDelete:
    case jtReset:
    case jtCount:
    case jtMultiTodo:
    case jtCheckPassword:
    case jtChangePasswords:
    case jtFcfgChecking:
    case jtRunCustomCommand:
    case jtArm:
    case jtDisarm:
    case jtFirmwareUpload:
    case jtVoiceUpload:
    case jtDeleteVoice:
    case jtFollow:
    case jtStopFollow:
    case jtGetStatus:
    case jtGetDebugLog:
        return true;
    default:
        return false;
    }
}

void TDataSlot::RunJob(const TJob &_Job)
{
    switch (_Job.JobType) {
    case jtNone:
        FinishJob(_Job);
        break;
    case jtRead:
        ReadModuleProperties(_Job);
        break;
    case jtWrite:
        WriteModuleProperties(_Job);
        break;
    case jtSelect:
        SelectRecords(_Job);
        break;
    case jtAdd:
        AddRecord(_Job);
        break;
    case jtModify:
        ModifyRecord(_Job);
        break;
    case jtDelete:
        DeleteRecord(_Job);
        break;
    case jtReset:
        ResetTable(_Job);
        break;
    case jtCount:
        GetRecordCount(_Job);
        break;
    case jtMultiTodo:
        DoMultiTodos(_Job);
        break;
    case jtCheckPassword:
        CheckPassword(_Job);
        break;
    case jtChangePasswords:
        ChangePasswords(_Job);
        break;
    case jtFcfgChecking:
        FcfgChecking(_Job);
        break;
    case jtRunCustomCommand:
        RunCustomCommand(_Job);
        break;
    case jtArm:
    case jtDisarm:
        ArmOrDisarm(_Job);
        break;
    case jtFirmwareUpload:
        FirmwareUpload(_Job);
        break;
    case jtVoiceUpload:
        VoiceUpload(_Job);
        break;
    case jtDeleteVoice:
        VoiceDelete(_Job);
        break;
    case jtFollow:
        Follow(_Job);
        break;
    case jtStopFollow:
        StopFollow(_Job);
        break;
    case jtGetDebugLog:
        GetDebugLog(_Job);
        break;
    case jtGetStatus:
        GetStatus(_Job);
        break;
    default:
        UnsupportedJob(_Job);
        break;
    }
}

QString TDataSlot::BoolText(bool _Value)
{
    return _Value ? QStringLiteral("True") : QStringLiteral("False");
}

QString TDataSlot::Text(const char *_Name)
{
    const QString name = QString::fromLatin1(_Name);
    // Falls back to the key itself when the localizer has no text for it.
    return TLocalizer::Instance().TextOr(name, name);
}

void TDataSlot::UnsupportedJob(const TJob &_Job)
{
    Log(ltError, QStringLiteral("ExecuteJob (DataSlot)"),
        QStringLiteral("Job type %1 is not supported").arg(int(_Job.JobType)));
    EndJob(_Job, false, std::nullopt);
}

void TDataSlot::SetWaitingRequest(bool _WaitingRequest)
{
    // Only switching the mode off discards the channel's buffered data; switching it on keeps it.
    if (!_WaitingRequest) {
        if (const std::shared_ptr<TChannel> channel = Channel())
            channel->ClearOutBuffer();
    }
    m_WaitingRequest = _WaitingRequest;
    Log(ltDebug, QStringLiteral("SetWaitingRequest (DataSlot)"),
        _WaitingRequest ? QStringLiteral("True") : QStringLiteral("False"));
    Signal();
}

void TDataSlot::SetCancel(bool _Cancel)
{
    m_Cancel = _Cancel;
    if (_Cancel)
        Signal();
}

QString TDataSlot::ResultText()
{
    // Outside a callback the lane is -1, so the queued job's text is taken; taking clears it.
    return TakeResultText(t_CallbackLane == 1);
}

QString TDataSlot::TakeResultText(bool _NoWaitJob)
{
    std::lock_guard lock(m_CriticalSection);
    return std::exchange(m_ResultText[_NoWaitJob ? 1 : 0], QString());
}

void TDataSlot::StoreResultText(bool _NoWaitJob, const QString &_Text)
{
    std::lock_guard lock(m_CriticalSection);
    m_ResultText[_NoWaitJob ? 1 : 0] = _Text;
}

QString TDataSlot::MessageText() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_MessageText;
}

void TDataSlot::ClearMessage()
{
    // Resets only the type; the text stays until the next SetMessage.
    m_MessageType = mtNone;
}

QString TDataSlot::ProgressbarText() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_ProgressbarText;
}

void TDataSlot::StartProgress(
    TTransferMode _Mode, const QString &_Text, int _Max, int _Position, bool _CancelEnabled, bool _Silent)
{
    // Silent jobs leave every progress field untouched.
    if (_Silent)
        return;
    {
        std::lock_guard lock(m_CriticalSection);
        m_ProgressbarText = _Text;
    }
    m_ProgressbarMax = _Max;
    m_ProgressbarPosition = _Position;
    m_ProgressbarCancelButtonIsEnabled = _CancelEnabled;
    m_ProgressbarTransferMode = _Mode;
}

void TDataSlot::StepProgress(int _Position, bool _Silent)
{
    if (!_Silent)
        m_ProgressbarPosition = _Position;
}

void TDataSlot::EndProgress(bool _Silent)
{
    if (!_Silent)
        m_ProgressbarTransferMode = tmNone;
}

void TDataSlot::SetMessage(TMessageType _Type, const QString &_Text)
{
    // Throws; ExecuteJob catches this, logs it and finishes the job.
    if (_Type == mtQuestion)
        throw std::logic_error("The question is prohibited!");
    {
        std::lock_guard lock(m_CriticalSection);
        m_MessageText = _Text;
    }
    m_MessageType = _Type;
}

void TDataSlot::FinishJob(const TJob &_Job)
{
    // A no-wait job never owns m_Job, so finishing it leaves a queued job in place.
    if (_Job.NoWaitJob)
        return;
    {
        std::lock_guard lock(m_CriticalSection);
        m_Job = TJob();
        m_HasJob = false;
    }
    m_ProgressbarTransferMode = tmNone;
}

void TDataSlot::ReportFailure(
    const TJob &_Job, const QString &_Sender, const QString &_LogText, const char *_Message)
{
    // A failure caused by a cancel is neither logged nor shown.
    if (Cancelled())
        return;
    Log(ltError, _Sender, MaskSecrets(_LogText));
    if (!_Job.SilentMode && _Message != nullptr)
        SetMessage(mtError, Text(_Message));
}

void TDataSlot::EndJob(
    const TJob &_Job, bool _Succeeded, const std::optional<QString> &_ResultText, bool _NoWaitExempt)
{
    if (_ResultText)
        StoreResultText(_Job.NoWaitJob, *_ResultText);
    // A cancel suppresses the success callback, except for a no-wait job whose caller passes
    // _NoWaitExempt. For example, a failed queued job with only a failure callback gets that one.
    const bool notCancelled = !Cancelled() || (_NoWaitExempt && _Job.NoWaitJob);
    TJobCallback callback;
    if (notCancelled && (_Succeeded || _Job.ForcedCallback) && _Job.CallbackProcedure)
        callback = _Job.CallbackProcedure;
    else if (_Job.CallbackProcedureCaseOfFailure)
        callback = _Job.CallbackProcedureCaseOfFailure;
    // The cancel is spent on the job it ended: the callback may let the main thread queue the
    // next job at once, and a cancel still standing would drop that one unseen.
    if (!notCancelled && !_Job.NoWaitJob && m_NoWaitJobs == 0)
        m_Cancel = false;
    FinishJobAndCallBack(_Job, callback);
}

void TDataSlot::FinishJobAndCallBack(const TJob &_Job, const TJobCallback &_Callback)
{
    if (_Callback)
        ++m_CallbacksPending;
    // FinishJob comes before the callback, so m_HasJob is already false when the callback calls
    // CreateJob.
    FinishJob(_Job);
    CallBack(_Callback, _Job.NoWaitJob);
    if (_Callback)
        --m_CallbacksPending;
}

void TDataSlot::CallBack(const TJobCallback &_Callback, bool _NoWaitJob)
{
    if (!_Callback)
        return;
    const int lane = _NoWaitJob ? 1 : 0;
    const auto call = [_Callback, lane] {
        t_CallbackLane = lane;
        // Resets the lane even if the callback throws, so a later ResultText outside callbacks
        // reads lane 0.
        const auto leaveLane = qScopeGuard([] { t_CallbackLane = -1; });
        _Callback();
    };

    // A blocking hand-over that the slot gives up when it is being stopped while the main
    // thread is busy elsewhere (for instance waiting for this very slot to stop).
    const QString sender = QStringLiteral("CallBack (DataSlot)");
    if (!CallOnMainThread(sender, call, [this] { return bool(m_DoTerminateThread); }))
        Log(ltWarning, sender, QStringLiteral("Slot stopping, callback dropped"));
}

bool TDataSlot::MayGoOn(const TJob &_Job, bool _Succeeded, const TRunInfo &_Info) const
{
    if (Cancelled())
        return false;
    // A queued job may go on after a failure that only meant it had to stand aside.
    return _Succeeded || (!_Job.NoWaitJob && _Info.InWaitingRequest);
}

int TDataSlot::TimeOutFor(const QString &_Command, QString *_Expected) const
{
    int timeOut = m_TimeOutInMsTable;
    // Property commands use the other time-out and expect the key between the prefix and '?'. For
    // example, the prefix followed by "Volume?" gives the expected key "Volume".
    if (_Command.contains(QLatin1String(PropertyPrefix))) {
        timeOut = m_TimeOutInMsOther;
        const qsizetype question = _Command.indexOf(QLatin1Char('?'));
        if (question >= PropertyPrefixSize && _Expected != nullptr)
            *_Expected = _Command.mid(PropertyPrefixSize, question - PropertyPrefixSize);
    }
    // The waiting-request time-out overrides both others while that mode is on.
    if (m_WaitingRequest)
        timeOut = m_TimeOutWaitingRequest;
    return timeOut;
}

void TDataSlot::NoteAnswer()
{
    m_UnansweredSince = 0;
    // The exchange makes the recovery logged only once.
    if (m_ModuleLost.exchange(false))
        Log(ltInfo, QStringLiteral("Run (DataSlot)"), QStringLiteral("The module answers again"));
}

void TDataSlot::NoteNoAnswer(int _TimeOutMs)
{
    const qint64 since = m_UnansweredSince;
    // The module counts as lost only after a full time-out since the first unanswered command, and
    // the loss is logged once.
    if (since == 0 || m_ModuleLost || NowMs() - since < _TimeOutMs)
        return;
    m_ModuleLost = true;
    Log(ltError, QStringLiteral("Run (DataSlot)"),
        QStringLiteral("The module has not answered for %1 ms: lost").arg(NowMs() - since));
}

void TDataSlot::Drain()
{
    const std::shared_ptr<TChannel> channel = Channel();
    if (!channel)
        return;
    // Stops once a pause of DrainQuietMs brings no new bytes, after DrainLimitMs, or on a cancel;
    // bytes arriving for 100 ms end the loop after about three or four rounds.
    const qint64 limit = NowMs() + DrainLimitMs;
    quint64 seen = channel->BytesReceived();
    while (!Cancelled() && NowMs() < limit) {
        Pause(DrainQuietMs);
        const quint64 now = channel->BytesReceived();
        if (now == seen)
            break;
        seen = now;
    }
    channel->ClearOutBuffer();
}

bool TDataSlot::RunRead(
    bool _NoWaitJob, const QString &_Command, bool _AllowedWhileWaiting, QString &_Reply, TRunInfo *_Info)
{
    const QString sender = QStringLiteral("Run (DataSlot)");
    TRunInfo info;
    bool ok = false;
    // All attempts together fit in one reply time-out, counted from the first.
    const qint64 start = NowMs();
    for (int attempt = 0;; ++attempt) {
        const int timeOut = TimeOutFor(_Command, nullptr);
        const qint64 left = timeOut - (NowMs() - start);
        // If ReadRetries were 2 with a 3000 ms time-out, the first two attempts get max(200, 1000)
        // = 1000 ms each and the last gets what is left of 3000 ms since start, but at least 200
        // ms.
        const int attemptMs = attempt < ReadRetries
            ? std::max<int>(MinReadAttemptMs, timeOut / (ReadRetries + 1))
            : int(std::max<qint64>(left, MinReadAttemptMs));
        ok = Run(_NoWaitJob, _Command, true, _AllowedWhileWaiting, _Reply, &info, attemptMs);
        // Only a timed-out or damaged read is tried again; a refusal, cancel, stand-aside or lost
        // module ends the attempts.
        if (ok || Cancelled() || info.Refused || info.Cancelled || info.InWaitingRequest
            || !(info.TimedOut || info.Damaged) || attempt >= ReadRetries || m_ModuleLost)
            break;
        Log(ltWarning, sender,
            (info.Damaged ? QStringLiteral("Reply damaged, asked again: ")
                          : QStringLiteral("No reply, asked again: "))
                + MaskSecrets(_Command).trimmed());
        // The rest of a damaged reply is drained first, so it is not taken as the answer to the
        // repeated read.
        Drain();
    }
    if (_Info != nullptr)
        *_Info = info;
    return ok;
}

bool TDataSlot::Run(bool _NoWaitJob, const QString &_Command, bool _TimeOutInMs, bool _AllowedWhileWaiting,
    QString &_Reply, TRunInfo *_Info, int _AttemptMs)
{
    const QString sender = QStringLiteral("Run (DataSlot)");
    const QString logged = FlashData::CommandLogText(_Command);
    TRunInfo info;
    bool success = false;
    _Reply.clear();

    // A queued command announces itself before it looks at the no-wait jobs, and a no-wait
    // job counts itself before it looks at the queued commands, so one of them always sees
    // the other.
    struct TQueuedRun
    {
        // The destructor decrements on every way out, exceptions included; the counter is non-null
        // exactly when the next line increments it.
        std::atomic<int> *Counter;
        ~TQueuedRun()
        {
            if (Counter != nullptr)
                --*Counter;
        }
    } queuedRun { _NoWaitJob ? nullptr : &m_QueuedRuns };
    if (!_NoWaitJob)
        ++m_QueuedRuns;

    std::shared_ptr<TChannel> channel;
    try {
        if (HasEmbeddedLineBreak(_Command)) {
            Log(ltError, sender, QStringLiteral("Run -> refused, line break inside the command: ") + logged);
        } else if (!_NoWaitJob && m_NoWaitJobs > 0) {
            info.InWaitingRequest = true;
            Log(ltDebug, sender, QStringLiteral("Run -> ") + logged + QStringLiteral(" stands aside"));
        } else {
            channel = EnsureChannel();
            QString expected;
            const int timeOut = TimeOutFor(_Command, &expected);
            // With _TimeOutInMs false the time-out is taken in hundreds of milliseconds: 50
            // becomes 5000 ms.
            qint64 waitMs = qint64(timeOut) * (_TimeOutInMs ? 1 : 100);
            if (_AttemptMs > 0)
                waitMs = std::min<qint64>(waitMs, _AttemptMs);
            if (m_ModuleLost)
                waitMs = std::min<qint64>(waitMs, LostModuleProbeMs);
            Log(ltDebug, sender,
                QStringLiteral("Run -> ") + logged + QStringLiteral(" <- (timeOut = %1 ms)").arg(waitMs));

            channel->Write(_Command);
            // The loss count is sampled after the write, so any later change means a frame of this
            // reply's stream was lost.
            const quint64 losses = channel->Losses();
            // Set only when no earlier command is still unanswered, so the loss time-out counts
            // from the first silent command.
            if (m_UnansweredSince == 0)
                m_UnansweredSince = NowMs();
            const auto deadline = TSteadyClock::now() + std::chrono::milliseconds(waitMs);
            QString message;
            bool accepted = false;
            for (;;) {
                if (Cancelled()) {
                    info.Cancelled = true;
                    break;
                }
                if (!_NoWaitJob && m_NoWaitJobs > 0)
                    break;
                if (channel->Losses() != losses) {
                    info.Damaged = true;
                    Log(ltWarning, sender,
                        QStringLiteral("Run -> ") + logged + QStringLiteral(" reply damaged"));
                    break;
                }
                while (channel->Read(message)) {
                    // Messages that lack the expected key and are not an error reply belong to
                    // something else and are skipped.
                    if (!expected.isEmpty() && !message.contains(expected)
                        && !message.contains(QLatin1String(ErrorReply)))
                        continue;
                    // This message is dropped unless it is the one asked for.
                    if (message.contains(QLatin1String(HardwareDescriptionKey))
                        && expected != QLatin1String(HardwareDescriptionKey)) {
                        Log(ltDebug, sender,
                            QStringLiteral("Run -> ") + logged
                                + QStringLiteral(" drop Version:HW_Description"));
                        continue;
                    }
                    accepted = true;
                    break;
                }
                if (accepted)
                    break;
                // A queued command that may not run while the link is being re-established
                // gets this one look at the channel.
                if (!_NoWaitJob && !_AllowedWhileWaiting && m_WaitingRequest) {
                    info.TimedOut = true;
                    break;
                }
                const auto remaining
                    = std::chrono::ceil<std::chrono::milliseconds>(deadline - TSteadyClock::now());
                if (remaining.count() <= 0) {
                    info.TimedOut = true;
                    NoteNoAnswer(timeOut);
                    break;
                }
                // Waits in slices of at most RunPollMs, so cancels and no-wait jobs are noticed
                // even without an interrupt.
                channel->WaitForData(int(std::min<qint64>(remaining.count(), RunPollMs)));
            }

            if (accepted)
                NoteAnswer();
            // An error reply ends the wait but counts as a refusal, not a success.
            success = accepted && !message.contains(QLatin1String(ErrorReply));
            info.Refused = accepted && !success;
            if (!expected.isEmpty())
                Log(ltDebug, sender,
                    QStringLiteral("*prop= ") + expected + QStringLiteral(" res= ") + message
                        + QStringLiteral(" pos= %1 (%2)")
                              .arg(message.indexOf(expected) + 1)
                              .arg(BoolText(success)));
            if (success)
                _Reply = QString(message).remove(QLatin1Char('\n'));
        }
    } catch (const std::exception &e) {
        success = false;
        _Reply.clear();
        Log(ltError, sender,
            QLatin1Char('(') + ConnectorClassName(channel ? channel->Connector() : nullptr)
                + QStringLiteral(") ") + QString::fromUtf8(e.what()));
    }

    // A failure while the link is busy is reported as standing aside, so MayGoOn lets a queued job
    // continue.
    if (!success && !_NoWaitJob && LinkBusy())
        info.InWaitingRequest = true;
    // Only a command the module left quite unanswered counts towards losing it.
    if (info.Damaged || info.Cancelled || info.InWaitingRequest
        || (!success && !info.TimedOut && !info.Refused))
        m_UnansweredSince = 0;
    Log(ltDebug, sender,
        QStringLiteral("Run -> ") + logged + QStringLiteral(" result= ") + BoolText(success)
            + QStringLiteral(", value=") + MaskSecrets(_Reply));
    if (_Info != nullptr)
        *_Info = info;
    return success;
}

void TDataSlot::Waiting(bool _NoWaitJob)
{
    const QString sender = QStringLiteral("Waiting (DataSlot)");
    Log(ltDebug, sender, QStringLiteral("begin"));
    bool waited = false;
    if (!_NoWaitJob) {
        std::unique_lock lock(m_SignalLock);
        // Blocks in 10 ms steps while the link is busy; no-wait jobs skip this wait.
        while (LinkBusy() && !Cancelled()) {
            waited = true;
            m_Signal.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    // Only after an actual wait, and not while disconnecting, it waits ResumePauseMs and then
    // reads and logs whatever the channel still holds.
    if (waited && !Cancelled() && !m_Context.IsDisconnecting()) {
        Log(ltDebug, sender, QStringLiteral("sleep"));
        Pause(ResumePauseMs);
        if (const std::shared_ptr<TChannel> channel = Channel()) {
            QString message;
            while (!Cancelled() && channel->Read(message)) {
                Log(ltDebug, sender, QStringLiteral("clear: ") + message);
                Pause(10);
            }
        }
    }
    Log(ltDebug, sender, QStringLiteral("end"));
}
