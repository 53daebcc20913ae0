#pragma once

// A unit of work for the module, run by the data slot (TDataSlot) one at a time, and the
// small types that describe what the engine shows the user while and after it runs.
#include <QString>
#include <QtGlobal>

#include <functional>
#include <utility>

enum TJobType : quint8 {
    jtNone = 0, // nothing: the job is dropped
    jtRead = 1,
    jtWrite = 2,
    jtSelect = 3,
    jtAdd = 4,
    jtModify = 5,
    jtDelete = 6,
    jtReset = 7,
    jtCount = 8,
    jtFollow = 9,
    jtStopFollow = 10,
    jtMultiTodo = 11,
    jtCheckPassword = 12,
    jtChangePasswords = 13,
    jtFirmwareUpload = 14,
    jtGetStatus = 15,
    jtFcfgChecking = 17,
    jtRunCustomCommand = 18,
    jtGetDebugLog = 19,
    jtVoiceUpload = 20,
    jtDeleteVoice = 21,
    jtArm = 22,
    jtDisarm = 23,
};

// A message a job leaves for the user. The engine never asks questions: it cannot wait for
// the answer.
enum TMessageType : quint8 {
    mtNone = 0,
    mtQuestion = 1,
    mtError = 2,
    mtWarning = 3,
    mtInformation = 4,
};

// What the progress window shows.
enum TTransferMode : quint8 {
    tmNone = 0,
    tmRead = 1,
    tmWrite = 2,
    tmExport = 3,
    tmImport = 4,
    tmConnecting = 5,
    tmDisconnecting = 6,
    tmReset = 7,
    tmDelete = 8,
    tmInitialize1 = 9,
    tmInitialize2 = 10,
};

// Direction of a custom command: a read may run while the link is being re-established.
enum TOperationDirection : quint8 {
    odWrite = 0,
    odRead = 1,
};

// A callback runs on the main thread; the worker waits until it returns.
using TJobCallback = std::function<void()>;
// Told how a command ended, after the model's own callback has run (main thread).
using TCommandOutcome = std::function<void(bool _Succeeded)>;

// _Callback followed by _Outcome with _Succeeded; either may be empty.
inline TJobCallback ThenOutcome(TJobCallback _Callback, TCommandOutcome _Outcome, bool _Succeeded)
{
    if (!_Outcome)
        return _Callback;
    return [_Callback = std::move(_Callback), _Outcome = std::move(_Outcome), _Succeeded] {
        if (_Callback)
            _Callback();
        _Outcome(_Succeeded);
    };
}

// Copied by value into the slot: the caller may change or drop its own copy at once.
struct TJob
{
    TJobType JobType = jtNone;
    // Called when the job succeeded, or always when ForcedCallback is set; may be empty.
    TJobCallback CallbackProcedure;
    // Called when the success callback is not; may be empty.
    TJobCallback CallbackProcedureCaseOfFailure;
    QString Table;
    QString Filter;
    // The main argument: property texts separated by CR, a command list, a password digest...
    QString Todo;
    bool SilentMode = false;
    bool ForcedCallback = false;
    QString ProgressbarText;
    // Set by the engine (ExecuteJob): the job runs for the connection manager, outside the
    // queue, and is exempt from the waiting-request mode. What the caller puts here is ignored.
    bool NoWaitJob = false;
    TOperationDirection Direction = odWrite;
};
