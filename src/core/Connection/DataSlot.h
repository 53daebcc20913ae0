#pragma once

// The request engine: a worker thread that owns the data channel (channel 6) and performs jobs
// against the module, one at a time. Every operation is a series of request/reply exchanges
// through Run: one command out, wait for its reply. When an operation ends, the engine leaves
// its result text, a message for the user and its progress figures here, and calls the job's
// callback on the main thread, waiting until it returns.
//
// Jobs come two ways. Any thread queues one with CreateJob (one at a time; the slot thread
// runs it). The connection manager runs the steps of its connect and disconnect sequences
// itself with ExecuteJob(job, true): such a "no-wait" job runs on the manager's thread and is
// exempt from the waiting-request mode, while the queued job stands aside (its commands are
// not sent and the channel is not read) and redoes its interrupted command once the manager
// switches the mode off again.
//
// The operations live in three files: DataSlot.cpp (queue, Run, Waiting, the common ending),
// DataSlotProperties.cpp (single properties, passwords, custom commands, arming) and
// DataSlotTables.cpp (record tables).
#include "Connection/ConnectionContext.h"
#include "Connection/Job.h"
#include "Connection/Slot.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

// The reply time-outs the engine takes once a connector exists (before that: 3000 ms for
// commands, 1000 ms in waiting-request mode). Tests shorten them.
struct TDataSlotTimeOuts
{
    int TableMs = 20000; // commands that are not property commands
    int OtherMs = 20000; // property commands ("PROP =>")
    int WaitingRequestUsbMs = 2000; // in waiting-request mode, USB connector
    int WaitingRequestOtherMs = 5000; // in waiting-request mode, any other connector
};

class TDataSlot final : public TSlot
{
public:
    // Result texts of the property operations.
    static constexpr const char *SuperAdminPasswordAccepted = "SUPER_ADMIN_PASSWORD_ACCEPTED";
    static constexpr const char *AdminPasswordAccepted = "ADMIN_PASSWORD_ACCEPTED";
    static constexpr const char *AdminPasswordNotAccepted = "ADMIN_PASSWORD_NOT_ACCEPTED";
    static constexpr const char *ChangePasswordSuccess = "CHANGE_PASSWORD_SUCCESS";
    static constexpr const char *ChangePasswordFailed = "CHANGE_PASSWORD_FAILED";
    // Result texts of the firmware upload: its callback runs whatever the outcome.
    static constexpr const char *FirmwareUploadSucceeded = "FIRMWARE_UPLOAD_SUCCESS";
    static constexpr const char *FirmwareUploadFailed = "FIRMWARE_UPLOAD_FAILED";
    // A firmware chunk the module refuses this many times in a row (a reconnect not counted)
    // ends the upload.
    static constexpr int MaxChunkRefusals = 3;
    // Result text of the closing callback of a follow or debug-log read that did not read
    // every record it was asked for (failed or cancelled); empty when it did.
    static constexpr const char *ChunksIncomplete = "INCOMPLETE";

    // A select that keeps getting replies without a single record gives up after this many
    // rounds in a row, instead of asking for ever.
    static constexpr int MaxEmptySelectRounds = 3;
    // A read whose reply is lost, damaged or late is sent again this many times; all its
    // attempts together wait no longer than one reply time-out.
    static constexpr int ReadRetries = 2;
    // Once the module has left a command unanswered for a whole reply time-out it counts as
    // lost: until it answers again, every command waits only this long.
    static constexpr int LostModuleProbeMs = 250;

    // Starts the slot thread at once (index 6, split mode smData).
    explicit TDataSlot(TConnectionContext &_Context, const TDataSlotTimeOuts &_TimeOuts = {});
    ~TDataSlot() override;

    // Queues a copy of _Job; false (nothing queued) while another job is queued or running.
    // Any thread.
    bool CreateJob(const TJob &_Job);
    // Runs the job at once on the calling thread. The slot thread runs queued jobs with
    // _WaitingRequest false; the connection manager runs its sequence steps with true, which
    // switches the waiting-request mode on first (the manager switches it off at the end of
    // its sequence).
    void ExecuteJob(const TJob &_Job, bool _WaitingRequest);

    // Waiting-request mode: queued jobs pause between commands and their commands get the
    // short time-out. Switching it off first empties the data channel.
    void SetWaitingRequest(bool _WaitingRequest);
    bool WaitingRequest() const { return m_WaitingRequest; }
    // A job started by ExecuteJob in waiting-request mode is running.
    bool WaitingOperationProgress() const { return m_WaitingOperationProgress; }

    // A job is queued or running.
    bool HasJob() const { return m_HasJob; }
    // No job queued or running, and no callback of a finished job still on its way to the
    // main thread (the job is finished before its callback runs).
    bool IsIdle() const { return !m_HasJob && m_CallbacksPending.load() == 0; }
    // Set by the user's Cancel, by a disconnect, or by the configuration model; the engine
    // clears it when it has dropped the queued job.
    bool Cancel() const { return m_Cancel; }
    void SetCancel(bool _Cancel);

    // The result text of the last operation, read once (reading clears it). Inside a job's
    // callback it is that job's result; elsewhere the queued jobs' result. The connection
    // manager's jobs and the queued jobs keep separate texts, so neither overwrites the other.
    QString ResultText();
    // The result text of the no-wait jobs (true) or of the queued jobs (false), read once.
    QString TakeResultText(bool _NoWaitJob);

    // The message left for the user; the main window shows it and clears it.
    TMessageType MessageType() const { return m_MessageType; }
    QString MessageText() const;
    void ClearMessage();

    // Progress figures, polled by the main window.
    TTransferMode ProgressbarTransferMode() const { return m_ProgressbarTransferMode; }
    int ProgressbarMax() const { return m_ProgressbarMax; }
    int ProgressbarPosition() const { return m_ProgressbarPosition; }
    bool ProgressbarCancelButtonIsEnabled() const { return m_ProgressbarCancelButtonIsEnabled; }
    QString ProgressbarText() const;

    int TimeOutInMsTable() const { return m_TimeOutInMsTable; }
    int TimeOutInMsOther() const { return m_TimeOutInMsOther; }
    int TimeOutWaitingRequest() const { return m_TimeOutWaitingRequest; }

    // Records asked for in one select request, by connection mode and table.
    static int RowsPerRequest(TConnectionMode _Mode, const QString &_Table);
    // Records asked for in one request of a follow ("EVENTS") or a debug-log read ("DEBLOG").
    static int NewestRowsPerRequest(TConnectionMode _Mode, const QString &_Table);
    // Whether the engine runs jobs of _JobType; any other job ends at once as failed, with
    // an error in the log. A model whose job the engine does not run yet skips its work.
    static bool RunsJobType(TJobType _JobType);

private:
    // How a Run ended, beyond success.
    struct TRunInfo
    {
        // A queued job's command that failed while the link was being re-established
        // (waiting-request mode, or a no-wait job running): the operation may redo it after
        // Waiting.
        bool InWaitingRequest = false;
        bool Refused = false; // "#ERROR#"
        bool TimedOut = false;
        bool Cancelled = false;
        // Frames were lost while the reply was awaited: whatever arrived cannot be trusted.
        bool Damaged = false;
    };

    void Execute() override;
    void WakeForStop() override;
    void ChannelRebuilt(bool _HasConnector) override;

    // Wakes every wait of the engine: the slot thread's idle wait, Waiting, and Run's wait for
    // data.
    void Signal();
    // Cancel asked for, or the slot is stopping. While a cancelled operation winds the module
    // down (FinishAfterCancel), only the stop counts.
    bool Cancelled() const { return (m_Cancel && !m_FinishingAfterCancel) || m_DoTerminateThread; }
    // The slot thread clears a cancel and drops the queued job only while no no-wait job runs.
    bool CancelToClear() const { return m_Cancel && m_NoWaitJobs == 0; }
    // Queued work must stand aside: the link is being re-established or the manager's
    // sequence runs.
    bool LinkBusy() const { return m_WaitingRequest || m_NoWaitJobs > 0; }
    // Sleeps _Ms, or less when the job is cancelled or the slot stops.
    void Pause(int _Ms);

    // The engine's one way to talk to the module: sends _Command (ended by CR LF) and waits
    // for its reply. _TimeOutInMs false stretches the time-out a hundredfold (table-changing
    // commands); _AllowedWhileWaiting keeps a queued job's command going in waiting-request
    // mode. A cancelled command fails.
    // _AttemptMs, when positive, shortens the wait for this one attempt.
    bool Run(bool _NoWaitJob, const QString &_Command, bool _TimeOutInMs, bool _AllowedWhileWaiting,
        QString &_Reply, TRunInfo *_Info = nullptr, int _AttemptMs = 0);
    // Run for a command that changes nothing on the module (a property read, a count, a
    // select): a reply that is lost, damaged or late is asked for again, up to ReadRetries
    // times, the channel drained first so that the rest of an earlier reply cannot pass for
    // the new one. Normal time-out, split between the attempts.
    bool RunRead(bool _NoWaitJob, const QString &_Command, bool _AllowedWhileWaiting, QString &_Reply,
        TRunInfo *_Info = nullptr);
    // A property write whose reply did not come: reads the property back and sends the write
    // again only when the module does not hold the value. False (logged) when that cannot be
    // made sure of.
    bool ConfirmWrite(const TJob &_Job, const QString &_Item, const QString &_Sender);
    // Waits until the module has stopped sending (no byte for a moment), then empties the
    // data channel.
    void Drain();
    // The reply time-out of _Command and the property its reply must name (empty: any).
    int TimeOutFor(const QString &_Command, QString *_Expected) const;
    // A reply arrived, or a command went unanswered for _TimeOutMs.
    void NoteAnswer();
    void NoteNoAnswer(int _TimeOutMs);
    // Called between two commands: a queued job parks here while the link is being
    // re-established, then resumes on an emptied channel.
    void Waiting(bool _NoWaitJob);
    // Whether an operation may go on after a command: it succeeded, or it was cut by the
    // waiting-request mode (a queued job then redoes it).
    bool MayGoOn(const TJob &_Job, bool _Succeeded, const TRunInfo &_Info) const;

    void StartProgress(TTransferMode _Mode, const QString &_Text, int _Max, int _Position,
        bool _CancelEnabled, bool _Silent);
    void StepProgress(int _Position, bool _Silent);
    void EndProgress(bool _Silent);
    void SetMessage(TMessageType _Type, const QString &_Text);
    void FinishJob(const TJob &_Job);
    // The failure report of an operation: an ltError entry (unless cancelled) and the named
    // message (unless cancelled or silent).
    void ReportFailure(
        const TJob &_Job, const QString &_Sender, const QString &_LogText, const char *_Message);
    // The common ending: stores the result text (when given), chooses the callback, finishes
    // the job and runs the callback on the main thread. _NoWaitExempt: a no-wait job gets its
    // success callback even when cancelled.
    void EndJob(const TJob &_Job, bool _Succeeded, const std::optional<QString> &_ResultText,
        bool _NoWaitExempt = true);
    void StoreResultText(bool _NoWaitJob, const QString &_Text);
    // Runs _Callback on the main thread and waits until it returns; gives up waiting only when
    // the slot is being stopped and the callback has not started yet.
    void CallBack(const TJobCallback &_Callback, bool _NoWaitJob);
    // Ends the job and hands its callback over; the slot counts as busy until the callback ran,
    // so whoever waits for the slot to idle also sees the job's result.
    void FinishJobAndCallBack(const TJob &_Job, const TJobCallback &_Callback);

    // "True" or "False", as the log shows outcomes.
    static QString BoolText(bool _Value);
    // A translated text; its name when the language files lack it (never throws).
    static QString Text(const char *_Name);

    void RunJob(const TJob &_Job);
    void UnsupportedJob(const TJob &_Job);

    // Property operations (DataSlotProperties.cpp).
    void ReadModuleProperties(const TJob &_Job);
    void WriteModuleProperties(const TJob &_Job);
    void CheckPassword(const TJob &_Job);
    void ChangePasswords(const TJob &_Job);
    void FcfgChecking(const TJob &_Job);
    // One read for FcfgChecking, redone after Waiting when the reconnect cut it.
    bool ReadForLock(const TJob &_Job, const QString &_Command, bool _Allowed, QString &_Reply);
    void RunCustomCommand(const TJob &_Job);
    void ArmOrDisarm(const TJob &_Job);

    // Record table operations (DataSlotTables.cpp).
    bool CountRecords(const TJob &_Job, const QString &_Sender, int &_Count, int &_Max);
    void GetRecordCount(const TJob &_Job);
    void SelectRecords(const TJob &_Job);
    void ResetTable(const TJob &_Job);
    void DeleteRecord(const TJob &_Job);
    void AddRecord(const TJob &_Job);
    void ModifyRecord(const TJob &_Job);
    // Delete, add and modify: one table-changing command.
    void ChangeTable(const TJob &_Job, TTransferMode _Mode, const QString &_Command, const QString &_Sender,
        const QString &_FailureLog, const char *_FailureMessage);
    void DoMultiTodos(const TJob &_Job);

    // Flash transfers (FlashJobs.cpp).
    void FirmwareUpload(const TJob &_Job);
    void VoiceUpload(const TJob &_Job);
    void VoiceDelete(const TJob &_Job);
    // One flash command (_Read: one that changes nothing); a queued job's command cut by the
    // reconnect is sent again after Waiting, a bounded number of times.
    bool RunFlash(const TJob &_Job, const QString &_Command, bool _Read = false, QString *_Reply = nullptr);
    // The first address of voice slot _Slot, checked against the module's voice list and the
    // 32-bit address range; false with the reason in _Failure.
    bool VoiceSlotAddress(
        const TJob &_Job, const QString &_Sender, int _Slot, quint32 &_Address, QString &_Failure);
    bool EraseVoiceSlot(const TJob &_Job, quint32 _Address, QString &_Failure);
    bool RenameVoiceSlot(const TJob &_Job, int _Slot, const QString &_Caption, QString &_Failure);
    // Following and status operations (DataSlotFollow.cpp).
    void Follow(const TJob &_Job);
    void StopFollow(const TJob &_Job);
    void GetDebugLog(const TJob &_Job);
    void GetStatus(const TJob &_Job);
    // A command whose run the reconnect cut is sent again after Waiting, until it succeeds or
    // fails for good. _Read: a command that changes nothing (asked again on a lost reply).
    bool RunSettled(
        const TJob &_Job, const QString &_Command, bool _AllowedWhileWaiting, bool _Read, QString &_Reply);
    // Every record of _Table counted with the table-state query (_Command: the query).
    bool CountTable(
        const TJob &_Job, const QString &_Table, const QString &_Sender, int &_Count, QString &_Command);
    // Reads the newest _Count records of _Table, oldest first, one chunk per request; each
    // chunk goes to the success callback. A chunk cut by the reconnect is read again.
    // _Cut: the cancel cut a request whose reply may still come.
    bool ReadNewest(const TJob &_Job, const QString &_Table, int _Count, bool _CancelEnabled,
        QString &_LastCommand, bool &_Cut);
    // Waits the short time-out for the reply to a request the cancel cut, and drops it.
    void DropLateReply(const QString &_Sender);
    // The event reports off again after a cancelled follow: each command waits for its own
    // reply, so no late "OK" is left for the next job.
    void SwitchEventReportsOff(const TJob &_Job, bool _ReadCut);
    // The closing callback of a follow or debug-log read, with ChunksIncomplete or "" as result.
    void CloseChunkedRead(const TJob &_Job, bool _Complete);

    const TDataSlotTimeOuts m_TimeOuts;

    // Guarded by m_CriticalSection (TSlot).
    TJob m_Job;
    QString m_ResultText[2]; // [0] queued jobs, [1] no-wait jobs
    QString m_MessageText;
    QString m_ProgressbarText;

    std::atomic<bool> m_HasJob { false };
    std::atomic<int> m_CallbacksPending { 0 };
    std::atomic<bool> m_Cancel { false };
    // Set on the slot thread while a cancelled operation sends its closing commands.
    std::atomic<bool> m_FinishingAfterCancel { false };
    std::atomic<bool> m_WaitingRequest { false };
    std::atomic<bool> m_WaitingOperationProgress { false };
    // No-wait jobs running now, and queued-job commands inside Run now: a no-wait job waits
    // until the queued command has left the channel before it sends its own.
    std::atomic<int> m_NoWaitJobs { 0 };
    std::atomic<int> m_QueuedRuns { 0 };

    std::atomic<int> m_TimeOutInMsTable { 3000 };
    std::atomic<int> m_TimeOutInMsOther { 3000 };
    std::atomic<int> m_TimeOutWaitingRequest { 1000 };

    // Monotonic milliseconds of the first command still unanswered (0: none), and whether
    // the module counts as lost.
    std::atomic<qint64> m_UnansweredSince { 0 };
    std::atomic<bool> m_ModuleLost { false };

    std::atomic<TMessageType> m_MessageType { mtNone };
    std::atomic<TTransferMode> m_ProgressbarTransferMode { tmNone };
    std::atomic<int> m_ProgressbarMax { 0 };
    std::atomic<int> m_ProgressbarPosition { 0 };
    std::atomic<bool> m_ProgressbarCancelButtonIsEnabled { false };

    std::mutex m_SignalLock;
    std::condition_variable m_Signal;
};
