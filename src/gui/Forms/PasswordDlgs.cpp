/*
 * Builds the password-change dialog from three masked entries. A validator refuses characters as
 * they are typed, and an event filter checks each entry when it loses focus. The OK action hands
 * all three texts to TPasswordChange. While the change runs, both buttons are disabled and reject
 * does nothing. OnFinished closes the dialog with mrOk on success, or shows the failure as a
 * warning and stays open. Refusals go through the shared message dialog, and m_Refusing keeps the
 * focus loss that message causes from starting another check.
 */
#include "PasswordDlgs.h"

#include "MessageDlg.h"

#include "Common/Localizer.h"

#include <QAction>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace {

// Refuses a typed or pasted character the password cannot hold.
class TPasswordValidator : public QValidator
{
public:
    // m_Current tells PasswordRules::IsRefusedCharacter whether the entry holds the current
    // password.
    TPasswordValidator(bool _Current, QObject *_Parent)
        : QValidator(_Parent)
        , m_Current(_Current)
    { }
    // Any refused character makes the whole input Invalid, so QLineEdit drops the keystroke or
    // paste and keeps its text; the cursor position is not used.
    State validate(QString &_Input, int &_Pos) const override
    {
        Q_UNUSED(_Pos);
        for (const QChar character : std::as_const(_Input)) {
            if (PasswordRules::IsRefusedCharacter(character, m_Current))
                return Invalid;
        }
        return Acceptable;
    }

private:
    bool m_Current;
};

// Looks the constant up in the localizer and falls back to the constant itself when there is no
// text for it.
QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

} // namespace

TfrmChangePasswordDlg::TfrmChangePasswordDlg(TdmMain &_Main, QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_PasswordChange(_Main)
{
    setObjectName(QStringLiteral("frmChangePasswordDlg"));
    QWidget *data = DataGroup();
    // Each entry masks its text and caps its length at PasswordRules::MaxLength. It gets its own
    // validator, owned by the entry, and sends its events to this dialog's eventFilter.
    const auto editor = [this, data](const char *_Name, bool _Current) {
        auto *line = new QLineEdit(data);
        line->setObjectName(QString::fromLatin1(_Name));
        line->setEchoMode(QLineEdit::Password);
        line->setMaxLength(PasswordRules::MaxLength);
        line->setMinimumWidth(200);
        line->setValidator(new TPasswordValidator(_Current, line));
        line->installEventFilter(this);
        return line;
    };
    m_meCurrentPassword = editor("meCurrentPassword", true);
    m_meNewPassword = editor("meNewPassword", false);
    m_meNewPassword2 = editor("meNewPassword2", false);
    m_lblCurrentPassword = new QLabel(data);
    m_lblNewPassword = new QLabel(data);
    m_lblNewPassword2 = new QLabel(data);
    m_lblRefusedCharacters = new QLabel(data);
    m_lblRefusedCharacters->setObjectName(QStringLiteral("lblRefusedCharacters"));
    m_lblRefusedCharacters->setWordWrap(true);

    auto *form = new QFormLayout(data);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(m_lblCurrentPassword, m_meCurrentPassword);
    form->addRow(m_lblNewPassword, m_meNewPassword);
    form->addRow(m_lblNewPassword2, m_meNewPassword2);
    // A single full-width row listing the refused characters under the entries.
    form->addRow(m_lblRefusedCharacters);

    m_actOk = new QAction(this);
    m_actOk->setObjectName(QStringLiteral("actOk"));
    QPushButton *ok = AddButton(m_actOk);
    ok->setDefault(true);
    ok->setMinimumWidth(88);
    CloseButton()->setMinimumWidth(88);
    connect(m_actOk, &QAction::triggered, this, &TfrmChangePasswordDlg::OnOk);
    // Finished arrives when the module has answered; until then the dialog stays open with its
    // buttons disabled.
    connect(&m_PasswordChange, &TPasswordChange::Finished, this, &TfrmChangePasswordDlg::OnFinished);

    TfrmChangePasswordDlg::Localize();
}

TfrmChangePasswordDlg::~TfrmChangePasswordDlg() = default;

void TfrmChangePasswordDlg::Localize()
{
    TfrmBaseDlg::Localize();
    // The title depends on the level, which the caller may set after construction, so DoBeforeShow
    // calls Localize again.
    setWindowTitle(Text(m_RequiredPasswordLevel == plSuperAdmin ? QStringLiteral("SuperAdminPasswordChange")
                                                                : QStringLiteral("AdminPasswordChange")));
    m_lblCurrentPassword->setText(Tr("lblCurrentPassword"));
    m_lblNewPassword->setText(Tr("lblNewPassword"));
    m_lblNewPassword2->setText(Tr("lblNewPassword2"));
    QStringList characters;
    for (const QChar character : PasswordRules::RefusedCharacters())
        characters << QString(character);
    // Each refused character is joined with single spaces after the caption. For example, two
    // characters X and Y give the caption followed by " X Y".
    m_lblRefusedCharacters->setText(Tr("lblRefusedPasswordCharacters") + u' ' + characters.join(u' '));
    m_actOk->setText(Tr("Ok"));
    actClose()->setText(Tr("Cancel"));
}

void TfrmChangePasswordDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    // The entries are cleared on each show, so no earlier password remains in them.
    for (QLineEdit *line : { m_meCurrentPassword, m_meNewPassword, m_meNewPassword2 })
        line->clear();
    SetButtonsEnabled(true);
    Localize();
}

void TfrmChangePasswordDlg::DoAfterShow()
{
    TfrmBaseDlg::DoAfterShow();
    m_meCurrentPassword->setFocus();
}

bool TfrmChangePasswordDlg::eventFilter(QObject *_Watched, QEvent *_Event)
{
    // An entry of one to three characters is refused when it is left, and keeps the focus.
    auto *line = qobject_cast<QLineEdit *>(_Watched);
    // m_Refusing stops a second check while the error message itself takes the focus. isVisible
    // skips focus lost while the dialog closes, and Running skips checks while the module is being
    // asked.
    if (line && _Event->type() == QEvent::FocusOut && !m_Refusing && isVisible()
        && !m_PasswordChange.Running()) {
        // An empty result means the entry is accepted; the flag tells the rules whether this is
        // the current-password entry.
        const QString refusal = PasswordRules::CheckEntry(line->text(), line == m_meCurrentPassword);
        if (!refusal.isEmpty()) {
            m_Refusing = true;
            TfrmMessageDlg::Instance().ShowError(this, Text(refusal));
            // Focus returns to the entry with its text selected, so the user can retype it at
            // once.
            line->setFocus();
            line->selectAll();
            m_Refusing = false;
        }
    }
    // The event is never consumed here; the base filter still sees it.
    return TfrmBaseDlg::eventFilter(_Watched, _Event);
}

void TfrmChangePasswordDlg::SetButtonsEnabled(bool _Enabled)
{
    m_actOk->setEnabled(_Enabled);
    // OK and Cancel are switched together; reject also checks Running, because Escape and the
    // close box bypass the action.
    actClose()->setEnabled(_Enabled);
}

void TfrmChangePasswordDlg::reject()
{
    if (m_PasswordChange.Running())
        return;
    TfrmBaseDlg::reject();
}

void TfrmChangePasswordDlg::OnOk()
{
    // Ignores a second trigger, such as Enter, while a change is running.
    if (m_PasswordChange.Running())
        return;
    SetButtonsEnabled(false);
    // A non-empty result is a refusal constant found before the module is asked. An empty result
    // means the request has started and OnFinished will follow, with the buttons still disabled.
    const QString refusal = m_PasswordChange.Start(m_RequiredPasswordLevel, m_meCurrentPassword->text(),
        m_meNewPassword->text(), m_meNewPassword2->text());
    if (refusal.isEmpty())
        return;
    // An entry's own rule is an error, as when the entry is left; a missing or differing
    // entry a warning.
    const bool entryRule
        = refusal == QLatin1String("NewPasswordLengthError") || refusal == QLatin1String("InvalidCharacters");
    // Covers the focus loss the message causes, so eventFilter does not refuse the entry a second
    // time.
    m_Refusing = true;
    TfrmMessageDlg::Instance().ShowMessage(entryRule ? mtError : mtWarning, this, Text(refusal));
    m_Refusing = false;
    SetButtonsEnabled(true);
    // Focus goes to the entry the refusal concerns: a missing current password to the first entry,
    // differing new passwords to the confirmation entry, anything else to the new password.
    QLineEdit *focus = refusal == QLatin1String("CurrentPasswordRequired") ? m_meCurrentPassword
        : refusal == QLatin1String("NewPasswordsDifferrents")              ? m_meNewPassword2
                                                                           : m_meNewPassword;
    focus->setFocus();
}

void TfrmChangePasswordDlg::OnFinished(TPasswordChange::TStatus _Status)
{
    SetButtonsEnabled(true);
    if (_Status == TPasswordChange::pcsChangePasswordSuccess) {
        m_CancelOnClose = false;
        // Success closes the dialog with mrOk.
        done(mrOk);
        return;
    }
    m_Refusing = true;
    // On failure the dialog stays open with its buttons enabled; FailureConstant turns the status
    // into a text constant, which is then localized.
    TfrmMessageDlg::Instance().ShowWarning(this, Text(TPasswordChange::FailureConstant(_Status)));
    m_Refusing = false;
}
