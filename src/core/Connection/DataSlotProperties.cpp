// The request engine's operations on single properties and raw commands: reading and
// writing property lists, the password check and change, the factory-configuration check of
// the connect sequence, custom commands, arming and disarming.
#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "Connection/DataSlot.h"
#include "Connection/ModuleCommands.h"

#include <QStringList>

using namespace ModuleCommands;

namespace {

QStringList SplitList(const QString &_Todo)
{
    return _Todo.split(ListSeparator, Qt::SkipEmptyParts);
}

// An item of a CR-separated list that still holds a line feed or an ETX did not come from
// the list's own splitting: it would reach the module as more than one command.
bool HasForeignBreak(const QStringList &_Items)
{
    for (const QString &item : _Items) {
        if (HasListBreak(item))
            return true;
    }
    return false;
}

const QString RefusedListText = QStringLiteral("Refused: a line break or ETX inside an item");

} // namespace

void TDataSlot::ReadModuleProperties(const TJob &_Job)
{
    const QString sender = QStringLiteral("ReadModuleProperties (DataSlot)");
    const QStringList items = SplitList(_Job.Todo);
    const qsizetype count = items.size();
    QStringList replies;
    bool mayGoOn = true;

    if (HasForeignBreak(items)) {
        ReportFailure(_Job, sender, RefusedListText, "ReadFailure");
        EndJob(_Job, false, QString());
        return;
    }

    if (count > 0) {
        StartProgress(tmRead, _Job.ProgressbarText, int(count), 0, true, _Job.SilentMode);
        qsizetype i = 0;
        while (i < count && !Cancelled() && mayGoOn) {
            QString reply;
            TRunInfo info;
            const bool ok = RunRead(_Job.NoWaitJob, Property(items.at(i)), true, reply, &info);
            // A reply got while the link is being re-established is read again afterwards.
            if (ok && (_Job.NoWaitJob || !m_WaitingRequest)) {
                replies.append(reply);
                // i advances only here, so a failed or unaccepted reply asks for the same item
                // again while MayGoOn allows.
                ++i;
                StepProgress(int(i), _Job.SilentMode);
            }
            mayGoOn = MayGoOn(_Job, ok, info);
            // Waiting runs after every try, accepted or not.
            Waiting(_Job.NoWaitJob);
        }
    }
    // On failure the replies gathered so far are still joined in item order and handed to EndJob.
    const bool succeeded = replies.size() == count;

    EndProgress(_Job.SilentMode);
    if (!succeeded)
        ReportFailure(_Job, sender, QStringLiteral("Read error"), "ReadFailure");
    EndJob(_Job, succeeded, replies.join(ListSeparator));
}

void TDataSlot::WriteModuleProperties(const TJob &_Job)
{
    const QString sender = QStringLiteral("WriteModuleProperties (DataSlot)");
    const QStringList items = SplitList(_Job.Todo);

    if (HasForeignBreak(items)) {
        ReportFailure(_Job, sender, RefusedListText, "WritingFailure");
        EndJob(_Job, false, QString());
        return;
    }

    StartProgress(tmWrite, _Job.ProgressbarText, int(items.size()), 0, true, _Job.SilentMode);
    bool allWritten = true;
    for (qsizetype i = 0; i < items.size() && !Cancelled() && allWritten; ++i) {
        QString reply;
        TRunInfo info;
        allWritten = Run(_Job.NoWaitJob, Property(items.at(i)), true, false, reply, &info);
        // Only a missing or damaged reply outside a reconnect wait goes to ConfirmWrite; a refusal
        // or a cancel fails the item at once, and the loop stops at the first failed item.
        if (!allWritten && (info.TimedOut || info.Damaged) && !info.InWaitingRequest && !Cancelled())
            allWritten = ConfirmWrite(_Job, items.at(i), sender);
        if (allWritten)
            StepProgress(int(i + 1), _Job.SilentMode);
        Waiting(_Job.NoWaitJob);
    }
    // A cancel counts as failure for EndJob but, below, suppresses every message.
    const bool failed = Cancelled() || !allWritten;
    EndProgress(_Job.SilentMode);

    if (!Cancelled()) {
        // A restart or a factory reset always tells the user how it went, silent or not.
        if (_Job.Todo.contains(QLatin1String(ModuleRestart))) {
            if (failed) {
                Log(ltError, sender, QStringLiteral("Module restart failed"));
                SetMessage(mtError, Text("ModuleRestartFailed"));
            } else {
                Log(ltDebug, sender, QStringLiteral("Module restarted"));
                SetMessage(mtInformation, Text("ModuleRestartSuccess"));
            }
        } else if (_Job.Todo.contains(QLatin1String(FactoryReset))) {
            if (failed) {
                Log(ltError, sender, QStringLiteral("Factory reset disabled"));
                SetMessage(mtError, Text("FactoryResestModuleDisabled"));
            }
        } else if (failed) {
            ReportFailure(_Job, sender, QStringLiteral("Write error"), "WritingFailure");
        }
    }
    EndJob(_Job, !failed, QString());
}

// Decides an unanswered write by reading the key back. Example: "NAME=5" gives key "NAME", sends
// "NAME?" and succeeds only if the reply equals "NAME=5" exactly. At most two read-backs and one
// resend: on a mismatch the item is sent again, and if that resend also times out or is damaged,
// the second read-back decides.
bool TDataSlot::ConfirmWrite(const TJob &_Job, const QString &_Item, const QString &_Sender)
{
    // Without '=' equals is -1, and 0 means an empty key; the equals > 0 test below makes both
    // unreadable.
    const qsizetype equals = _Item.indexOf(QLatin1Char('='));
    const QString key = _Item.left(equals);
    // A restart, a factory reset or a password cannot be read back.
    const bool readable = equals > 0 && !key.contains(QLatin1Char('?'))
        && !_Item.contains(QLatin1String(ModuleRestart)) && !_Item.contains(QLatin1String(FactoryReset))
        && !key.startsWith(QLatin1String("PERM:"));
    if (!readable) {
        Log(ltError, _Sender,
            QStringLiteral("No reply; unknown whether the module took: ") + MaskSecrets(key));
        return false;
    }
    for (int round = 0; round < 2 && !Cancelled(); ++round) {
        // Drained first so a late reply to the write is not taken for the read-back.
        Drain();
        QString value;
        if (!RunRead(_Job.NoWaitJob, Property(key + QLatin1Char('?')), false, value)) {
            Log(ltError, _Sender,
                QStringLiteral("No reply to the write and the value cannot be read back; unknown whether "
                               "the module holds it: ")
                    + key);
            return false;
        }
        if (value == _Item) {
            Log(ltWarning, _Sender,
                QStringLiteral("No reply to the write, but the module holds the value: ") + key);
            return true;
        }
        if (round > 0)
            break;
        Log(ltWarning, _Sender,
            QStringLiteral("No reply to the write and the module lacks the value, sent again: ") + key);
        QString reply;
        TRunInfo info;
        // A resend that succeeds is trusted without a further read-back; one that fails otherwise
        // than by time-out or damage, or inside a reconnect wait, ends the check as failed.
        if (Run(_Job.NoWaitJob, Property(_Item), true, false, reply, &info))
            return true;
        if (!(info.TimedOut || info.Damaged) || info.InWaitingRequest)
            return false;
    }
    Log(ltError, _Sender, QStringLiteral("Unknown whether the module holds: ") + key);
    return false;
}

void TDataSlot::CheckPassword(const TJob &_Job)
{
    const QString sender = QStringLiteral("CheckPassword (DataSlot)");
    QString result = QLatin1String(AdminPasswordNotAccepted);
    bool accepted = false;

    // A command cut by the reconnect is sent again and does not count as a refusal; a
    // cancelled one counts as refused, so a cancel never raises the rights.
    const auto check = [&](const char *_Command) {
        for (;;) {
            QString reply;
            TRunInfo info;
            if (Run(_Job.NoWaitJob, Property(QLatin1String(_Command) + _Job.Todo), true, true, reply, &info))
                return true;
            // Only a queued job cut inside a reconnect wait sends again; a no-wait job gives up at
            // once.
            if (Cancelled() || _Job.NoWaitJob || !info.InWaitingRequest)
                return false;
            Waiting(_Job.NoWaitJob);
        }
    };

    if (!HasListBreak(_Job.Todo)) {
        for (int round = 0; round < 2 && !accepted && !Cancelled(); ++round) {
            if (check(SuperAdminPasswordCheck)) {
                result = QLatin1String(SuperAdminPasswordAccepted);
                accepted = true;
            } else if (!Cancelled() && check(AdminPasswordCheck)) {
                result = QLatin1String(AdminPasswordAccepted);
                accepted = true;
            }
        }
    }

    if (!accepted)
        ReportFailure(_Job, sender, QStringLiteral("Failed"), "CheckPasswordFailed");
    EndJob(_Job, accepted, result);
}

void TDataSlot::ChangePasswords(const TJob &_Job)
{
    const QString sender = QStringLiteral("ChangePasswords (DataSlot)");
    bool changed = false;
    if (HasListBreak(_Job.Todo)) {
        Log(ltError, sender, RefusedListText);
    } else {
        QString reply;
        // Sent once with no retry; the result text is one of two fixed replies, not the module's
        // answer.
        changed = Run(_Job.NoWaitJob, Property(_Job.Todo), true, false, reply);
    }
    EndJob(_Job, changed, QLatin1String(changed ? ChangePasswordSuccess : ChangePasswordFailed));
}

// Repeats the read until it succeeds or MayGoOn gives up, with Waiting between tries; _Allowed is
// passed through as RunRead's third argument.
bool TDataSlot::ReadForLock(const TJob &_Job, const QString &_Command, bool _Allowed, QString &_Reply)
{
    for (;;) {
        TRunInfo info;
        if (RunRead(_Job.NoWaitJob, _Command, _Allowed, _Reply, &info))
            return true;
        if (!MayGoOn(_Job, false, info))
            return false;
        Waiting(_Job.NoWaitJob);
    }
}

void TDataSlot::FcfgChecking(const TJob &_Job)
{
    const QString sender = QStringLiteral("FcfgChecking (DataSlot)");
    QString flag;
    QString result;
    // The flag read passes true as that argument, the configuration read below false.
    bool succeeded = ReadForLock(_Job, Property(QLatin1String(FactoryConfigurationFlagRead)), true, flag);
    // A flag equal to NoFactoryConfigurationReply ends the check as a success with an empty
    // result.
    if (succeeded && flag != QLatin1String(NoFactoryConfigurationReply)) {
        succeeded = ReadForLock(_Job, Property(QLatin1String(FactoryConfigurationRead)), false, result);
    }
    if (!succeeded) {
        // A failure never hands back a half-read configuration.
        result.clear();
        ReportFailure(_Job, sender, QStringLiteral("Failed"), "ReadFailure");
    }
    EndJob(_Job, succeeded, result);
}

void TDataSlot::RunCustomCommand(const TJob &_Job)
{
    const QString sender = QStringLiteral("RunCustomCommand (DataSlot)");
    const QStringList lines = SplitList(_Job.Todo);
    for (const QString &line : lines) {
        // Each line is checked for a line feed; one bad line refuses the whole job before anything
        // is sent.
        if (line.contains(u'\n')) {
            ReportFailure(_Job, sender, RefusedListText, "WritingFailure");
            EndJob(_Job, false, std::nullopt);
            return;
        }
    }

    StartProgress(tmWrite, _Job.ProgressbarText, int(lines.size()), 0, true, _Job.SilentMode);
    qsizetype done = 0;
    bool mayGoOn = true;
    QString command;
    while (done < lines.size() && !Cancelled() && mayGoOn) {
        // LineEnd is appended here since custom lines go out raw, without Property.
        command = lines.at(done) + QLatin1String(LineEnd);
        QString reply;
        TRunInfo info;
        // A job whose Direction is odRead passes true as Run's fifth argument.
        const bool ok = Run(_Job.NoWaitJob, command, true, _Job.Direction == odRead, reply, &info);
        if (ok) {
            ++done;
            StepProgress(int(done), _Job.SilentMode);
        }
        // A line cut by the reconnect is sent again; a no-wait job never repeats a line.
        mayGoOn = MayGoOn(_Job, ok, info);
        Waiting(_Job.NoWaitJob);
    }
    const bool succeeded = done == lines.size();
    EndProgress(_Job.SilentMode);
    if (!succeeded)
        ReportFailure(
            _Job, sender, QStringLiteral("Error, command = ") + command.trimmed(), "WritingFailure");
    EndJob(_Job, succeeded, std::nullopt);
}

void TDataSlot::ArmOrDisarm(const TJob &_Job)
{
    const QString sender = QStringLiteral("ArmOrDisarm (DataSlot)");
    StartProgress(tmInitialize1, _Job.ProgressbarText, 0, 0, false, _Job.SilentMode);
    bool succeeded = false;
    if (HasListBreak(_Job.Todo)) {
        Log(ltError, sender, RefusedListText);
    } else {
        QString reply;
        succeeded = Run(_Job.NoWaitJob, Property(_Job.Todo), true, false, reply);
    }
    EndProgress(_Job.SilentMode);
    // The module needs a moment before its new state can be asked for.
    Pause(500);

    // The result names the job type, whether or not the send succeeded, and the pause above runs
    // after a refusal or failed send too.
    const QString result = _Job.JobType == jtArm ? QStringLiteral("ARM") : QStringLiteral("DISARM");
    TJobCallback callback;
    // A cancelled queued job stores no result and passes an empty callback; a no-wait job always
    // stores it. The normal callback runs on success or with ForcedCallback, the failure one
    // otherwise.
    if (!Cancelled() || _Job.NoWaitJob) {
        StoreResultText(_Job.NoWaitJob, result);
        callback
            = succeeded || _Job.ForcedCallback ? _Job.CallbackProcedure : _Job.CallbackProcedureCaseOfFailure;
    }
    FinishJobAndCallBack(_Job, callback);
}
