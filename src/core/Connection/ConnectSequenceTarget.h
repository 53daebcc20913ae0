#pragma once

// What the connection manager hands to the configuration model (dmMain) and the status model
// while it connects and disconnects. The manager calls each function on the main thread only
// (from a job callback or through a synchronous call) and skips a function that is not set,
// so the manager runs without the models (tests, the command-line tool) and the models need
// no knowledge of the manager. The program's start-up fills it in.
#include <QString>

#include <functional>

struct TConnectSequenceTarget
{
    // Appends a line to the program's event list (the model decides whether its list is
    // ready for it yet).
    std::function<void(const QString &_Event)> AddKonfexEvent;
    // The model's privilege update without a password check: the administrator level follows
    // the link state (full rights while disconnected, none on a link without password).
    std::function<void()> UpdatePrivileges;
    // Callback of the password check; reads the check's result text from the data slot.
    std::function<void()> PasswordChecked;
    // Callback of the identification read ("ID:UID=" + identifier as the result text).
    std::function<void()> InitUID;
    // Callback of the lock query (the factory configuration as the result text).
    std::function<void()> GetLockSuccess;
    // The connected module belongs to the supported family: professional model, modem lists.
    std::function<void()> SetProVersion;
    std::function<void()> SetModemVersion;
    // The settings' list of log channels the module is to send ("SLOG:ENABLED=" + list).
    std::function<QString()> SlogChannels;
    // Callback of the stop-follow job of the disconnect steps (the status model's).
    std::function<void()> StopFollow;
};
