#pragma once

#include "BaseDlg.h"

#include "DataModules/PasswordChange.h"

class QLabel;
class QLineEdit;
class TdmMain;

// The password dialog: changes the module's administrator or super-administrator password.
// The caller sets the level and shows it. Each entry refuses the characters the module cannot
// take as it is typed and a length below four when it is left; "Rendben" checks the three
// entries together and hands them to the core's TPasswordChange, which asks the module to
// check the current password and then to take the new one. The dialog closes when the module
// has taken it; a refusal is shown and the dialog stays open.
class TfrmChangePasswordDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmChangePasswordDlg(TdmMain &_Main, QWidget *_Parent = nullptr);
    ~TfrmChangePasswordDlg() override;

    TPrivilegeLevel RequiredPasswordLevel() const { return m_RequiredPasswordLevel; }
    void SetRequiredPasswordLevel(TPrivilegeLevel _Level) { m_RequiredPasswordLevel = _Level; }
    TPasswordChange::TStatus PasswordOperationStatus() const { return m_PasswordChange.Status(); }
    void Localize() override;

    // Escape and the close box wait while the module is being asked.
    void reject() override;

protected:
    void DoBeforeShow() override;
    void DoAfterShow() override;
    bool eventFilter(QObject *_Watched, QEvent *_Event) override;

private:
    void OnOk();
    void OnFinished(TPasswordChange::TStatus _Status);
    void SetButtonsEnabled(bool _Enabled);

    TPrivilegeLevel m_RequiredPasswordLevel = plAdmin;
    TPasswordChange m_PasswordChange;
    // An entry's refusal is being shown (its message takes the focus away once more).
    bool m_Refusing = false;
    QLabel *m_lblCurrentPassword;
    QLabel *m_lblNewPassword;
    QLabel *m_lblNewPassword2;
    QLabel *m_lblRefusedCharacters;
    QLineEdit *m_meCurrentPassword;
    QLineEdit *m_meNewPassword;
    QLineEdit *m_meNewPassword2;
    QAction *m_actOk;
};
