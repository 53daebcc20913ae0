/*
 * Checks password entries and runs a password change as a chain of queued module jobs. Start
 * checks the entries, hashes both passwords and queues a check of the current digest.
 * CurrentPasswordChecked then queues the change, PasswordChanged records the outcome, and
 * RestoreLogin queues a check of the connection's own digest. Finish then clears the digests and
 * emits Finished. m_Running blocks a second Start while a chain is running, and m_Status holds the
 * step reached.
 */
#include "PasswordChange.h"

#include "Common/LogType.h"
#include "Common/MD5.h"
#include "Connection/DataSlot.h"
#include "Connection/ModuleConnection.h"
#include "MainDM.h"

#include <QPointer>

namespace {

// Each of these is refused in a new password; IsRefusedCharacter lets only the question mark
// through in a current one.
constexpr char16_t c_RefusedCharacters[] = u"~<>=|&$%\",^?'";

const QString &Sender()
{
    static const QString sender = QStringLiteral("PasswordChange (dmMain)");
    return sender;
}

} // namespace

namespace PasswordRules {

bool IsRefusedCharacter(QChar _Character, bool _Current)
{
    // Checked first, so '?' in a current password passes before the list is consulted.
    if (_Current && _Character == u'?')
        return false;
    // Line breaks and other control characters would end the property text.
    return _Character.category() == QChar::Other_Control
        || QStringView(c_RefusedCharacters).contains(_Character);
}

QString RefusedCharacters()
{
    return QString::fromUtf16(c_RefusedCharacters);
}

QString CheckEntry(const QString &_Password, bool _Current)
{
    // An empty entry passes here; CheckChange requires the entries itself.
    if (_Password.isEmpty())
        return QString();
    // Characters are checked before length, so a nine-character entry holding '$' reports
    // InvalidCharacters.
    for (const QChar character : _Password) {
        if (IsRefusedCharacter(character, _Current))
            return QStringLiteral("InvalidCharacters");
    }
    // The bounds are inclusive: 4 to 8 characters pass, while 3 or 9 are refused.
    if (_Password.size() < MinLength || _Password.size() > MaxLength)
        return QStringLiteral("NewPasswordLengthError");
    return QString();
}

QString CheckChange(const QString &_Current, const QString &_New, const QString &_Confirmation)
{
    // Emptiness is reported before any character or length refusal.
    if (_Current.isEmpty())
        return QStringLiteral("CurrentPasswordRequired");
    if (_New.isEmpty() || _Confirmation.isEmpty())
        return QStringLiteral("NewPasswordRequired");
    // Only the current entry is checked with _Current true; the first refusal wins, in the order
    // current, new, confirmation.
    for (const auto &[entry, current] :
        { std::pair { &_Current, true }, std::pair { &_New, false }, std::pair { &_Confirmation, false } }) {
        const QString refusal = CheckEntry(*entry, current);
        if (!refusal.isEmpty())
            return refusal;
    }
    // Compared only after all three entries passed, so a mismatch is always the last refusal.
    if (_New != _Confirmation)
        return QStringLiteral("NewPasswordsDifferrents");
    return QString();
}

} // namespace PasswordRules

TPasswordChange::TPasswordChange(TdmMain &_Main, QObject *_Parent)
    : QObject(_Parent)
    , m_Main(_Main)
{ }

TPasswordChange::~TPasswordChange() = default;

QString TPasswordChange::FailureConstant(TStatus _Status)
{
    // Only the two failed end states map to a constant; success and unfinished states give an
    // empty string.
    switch (_Status) {
    case pcsCheckPasswordFailed:
        return QStringLiteral("InvalidCurrentPassword");
    case pcsChangePasswordFailed:
        return QStringLiteral("SetNewPasswordsFailed");
    default:
        return QString();
    }
}

QString TPasswordChange::Start(
    TPrivilegeLevel _Level, const QString &_Current, const QString &_New, const QString &_Confirmation)
{
    if (m_Running)
        return QStringLiteral("PasswordChangeRunning");
    const QString refusal = PasswordRules::CheckChange(_Current, _New, _Confirmation);
    if (!refusal.isEmpty())
        return refusal;
    // Any level other than plSuperAdmin is treated as plAdmin.
    m_Level = _Level == plSuperAdmin ? plSuperAdmin : plAdmin;
    m_CurrentDigest = THasherMD5::HashMD5(_Current);
    m_NewDigest = THasherMD5::HashMD5(_New);
    m_Running = true;
    m_Status = pcsCheckPassword;
    Log(ltInfo, Sender(),
        m_Level == plSuperAdmin ? QStringLiteral("Super admin password change..")
                                : QStringLiteral("Admin password change.."));
    Queue(jtCheckPassword, m_CurrentDigest, &TPasswordChange::CurrentPasswordChecked);
    return QString();
}

void TPasswordChange::Queue(int _JobType, const QString &_Todo, TThen _Then)
{
    TJob job;
    job.JobType = TJobType(_JobType);
    job.Todo = _Todo;
    job.SilentMode = true;
    job.ForcedCallback = true;
    // The callback may run after this object is gone; the QPointer turns that into a no-op.
    QPointer<TPasswordChange> self(this);
    const auto then = [self, _Then] {
        if (!self)
            return;
        TDataSlot *slot = self->m_Main.DataSlot();
        // A missing data slot gives empty text, which both checking steps read as a refusal.
        _Then(self.data(), slot ? slot->ResultText() : QString());
    };
    job.CallbackProcedure = then;
    // Success and failure share one callback, so each step decides from the result text alone.
    job.CallbackProcedureCaseOfFailure = then;
    m_Main.StartJob(job);
}

void TPasswordChange::CurrentPasswordChecked(const QString &_Result)
{
    // The super administrator's answer also holds the administrator's.
    const bool accepted = m_Level == plSuperAdmin
        ? _Result.contains(QLatin1String(TDataSlot::SuperAdminPasswordAccepted))
        : _Result.contains(QLatin1String(TDataSlot::AdminPasswordAccepted));
    // Changing the administrator password with the super administrator's current password gives
    // accepted true but m_CheckedLevel plSuperAdmin, so PasswordChanged later leaves the
    // connection's digest alone.
    m_CheckedLevel = _Result.contains(QLatin1String(TDataSlot::SuperAdminPasswordAccepted)) ? plSuperAdmin
        : accepted                                                                          ? plAdmin
                                                                                            : plReadOnly;
    if (!accepted) {
        Log(ltWarning, Sender(), QStringLiteral("The current password was not accepted"));
        m_Status = pcsCheckPasswordFailed;
        RestoreLogin();
        return;
    }
    m_Status = pcsCheckPasswordSuccess;
    m_Status = pcsChangePassword;
    // APC2 takes the super administrator's digest, APC1 the administrator's.
    const QString key = m_Level == plSuperAdmin ? QStringLiteral("PERM:APC2=") : QStringLiteral("PERM:APC1=");
    Queue(jtChangePasswords, key + m_NewDigest, &TPasswordChange::PasswordChanged);
}

void TPasswordChange::PasswordChanged(const QString &_Result)
{
    // Needs an exact match, unlike the contains tests of the check.
    const bool changed = _Result == QLatin1String(TDataSlot::ChangePasswordSuccess);
    m_Status = changed ? pcsChangePasswordSuccess : pcsChangePasswordFailed;
    Log(changed ? ltInfo : ltWarning, Sender(), changed ? QStringLiteral("Done.") : QStringLiteral("Failed"));
    TModuleConnection *connection = m_Main.Connection();
    // The connection's own password is the one changed when it is the current password and
    // that password is of the level changed (the super administrator's password may stand for
    // the administrator's when the administrator's is changed).
    if (changed && connection && m_CheckedLevel == m_Level
        && connection->AdminPasswordDigest().compare(m_CurrentDigest, Qt::CaseInsensitive) == 0)
        connection->SetAdminPasswordDigest(m_NewDigest);
    // Runs after success and failure alike, once the stored digest may have been updated.
    RestoreLogin();
}

void TPasswordChange::RestoreLogin()
{
    TModuleConnection *connection = m_Main.Connection();
    const QString digest = connection ? connection->AdminPasswordDigest() : QString();
    // With no connection or no stored digest there is nothing to log back in with, so the change
    // ends at once.
    if (digest.isEmpty()) {
        Finish();
        return;
    }
    // The re-login result is ignored; Finished reports the status the change itself reached.
    Queue(jtCheckPassword, digest, [](TPasswordChange *_Self, const QString &_Result) {
        Q_UNUSED(_Result);
        _Self->Finish();
    });
}

void TPasswordChange::Finish()
{
    // Digests are cleared before Finished is emitted, so no handler sees them.
    m_CurrentDigest.clear();
    m_NewDigest.clear();
    m_Running = false;
    emit Finished(m_Status);
}
