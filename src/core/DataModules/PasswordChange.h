#pragma once

#include "FieldRules.h"

#include <QObject>
#include <QString>

#include <functional>

class TdmMain;

// The rules of the module's administrator and super-administrator passwords, free of any
// widget: the password dialog and the command line refuse the same entries with the same
// message constants.
namespace PasswordRules {

inline constexpr int MinLength = 4;
inline constexpr int MaxLength = 8;

// The module's property language cannot carry these in a password; the current password may
// hold a question mark (older modules accepted it), a new one may not.
bool IsRefusedCharacter(QChar _Character, bool _Current);
// The characters a new password cannot hold, for the dialog's note.
QString RefusedCharacters();
// One entry on its own: empty when it may stand (an empty entry too: only the whole change
// requires it), else the message constant (NewPasswordLengthError, InvalidCharacters).
QString CheckEntry(const QString &_Password, bool _Current);
// The whole change before anything is sent: the first refusal's message constant, or empty.
QString CheckChange(const QString &_Current, const QString &_New, const QString &_Confirmation);

} // namespace PasswordRules

// Changes one of the module's passwords: the module first checks the current password, then
// takes the new one ("PERM:APC1=" or "PERM:APC2=" + the digest). Only digests travel and
// nothing of a password is logged.
//
// Checking a password changes the rights the module grants this connection (a wrong one takes
// them away), so the connection logs in again with its own password afterwards, whatever the
// outcome; when that password was the one just changed, the connection keeps the new digest,
// so that a reconnect after a link loss still logs in.
class TPasswordChange : public QObject
{
    Q_OBJECT
public:
    enum TStatus : int {
        pcsNone = 0,
        pcsCheckPassword = 1,
        pcsCheckPasswordSuccess = 2,
        pcsCheckPasswordFailed = 3,
        pcsChangePassword = 4,
        pcsChangePasswordSuccess = 5,
        pcsChangePasswordFailed = 6,
    };
    Q_ENUM(TStatus)

    explicit TPasswordChange(TdmMain &_Main, QObject *_Parent = nullptr);
    ~TPasswordChange() override;

    // Checks the entries and starts the change of the password of _Level (plAdmin or
    // plSuperAdmin). A refusal returns its message constant and sends nothing; empty: started,
    // Finished follows.
    QString Start(
        TPrivilegeLevel _Level, const QString &_Current, const QString &_New, const QString &_Confirmation);
    TStatus Status() const { return m_Status; }
    bool Running() const { return m_Running; }
    // The message constant of a finished change that failed (empty after a success).
    static QString FailureConstant(TStatus _Status);

signals:
    // The change is over (pcsCheckPasswordFailed, pcsChangePasswordSuccess or
    // pcsChangePasswordFailed), the connection's own login given back.
    void Finished(TPasswordChange::TStatus _Status);

private:
    void CurrentPasswordChecked(const QString &_Result);
    void PasswordChanged(const QString &_Result);
    void RestoreLogin();
    void Finish();
    // Queues a silent job whose callback (success or failure) gets the engine's result text.
    using TThen = std::function<void(TPasswordChange *, const QString &)>;
    void Queue(int _JobType, const QString &_Todo, TThen _Then);

    TdmMain &m_Main;
    TPrivilegeLevel m_Level = plAdmin;
    // The level the module gave the current password.
    TPrivilegeLevel m_CheckedLevel = plReadOnly;
    TStatus m_Status = pcsNone;
    bool m_Running = false;
    QString m_CurrentDigest;
    QString m_NewDigest;
};
