/*
 * Builds the one shared message dialog and sends every Show call through Present. Present does one
 * of three things: it shows the dialog modally, answers from the test answers queued in
 * g_NextAnswers, or, when a message is already open, answers at once and queues that message in
 * m_Pending unless it is a question. After the first answer, a choice's captions are reset and the
 * queued messages are shown in order of arrival. DoBeforeShow picks the picture, buttons and title
 * from m_MessageType and m_Choice. DoAfterShow picks the default button and emits MessageShown.
 */
#include "MessageDlg.h"

#include "Icons.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Common/MessageText.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Answers queued by SetNextAnswer and taken first-in first-out by Present; it is file-scope, so
// tests can fill it before Instance has built the dialog.
QList<int> g_NextAnswers;
// Becomes null if the dialog is destroyed, so Instance builds a new one on its next use.
QPointer<TfrmMessageDlg> g_Instance;

// A fixed 48x48 label showing the named themed icon, or the style's standard pixmap as a fallback.
QLabel *CreatePicture(
    QWidget *_Parent, const char *_Name, const QString &_Icon, QStyle::StandardPixmap _Fallback)
{
    auto *label = new QLabel(_Parent);
    label->setObjectName(QString::fromLatin1(_Name));
    label->setPixmap(Icons::Get(_Icon, _Fallback).pixmap(48, 48));
    label->setFixedSize(48, 48);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

TfrmMessageDlg::TfrmMessageDlg(QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
{
    setObjectName(QStringLiteral("frmMessageDlg"));

    // Pictures stacked on the left; the message on the right takes the spare width (stretch 1).
    auto *layout = new QHBoxLayout(DataGroup());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(16);
    auto *pictures = new QVBoxLayout();
    m_imgQuestion = CreatePicture(
        DataGroup(), "imgQuestion", QStringLiteral("dialog-question"), QStyle::SP_MessageBoxQuestion);
    m_imgError = CreatePicture(
        DataGroup(), "imgError", QStringLiteral("dialog-error"), QStyle::SP_MessageBoxCritical);
    m_imgWarning = CreatePicture(
        DataGroup(), "imgWarning", QStringLiteral("dialog-warning"), QStyle::SP_MessageBoxWarning);
    m_imgInformation = CreatePicture(DataGroup(), "imgInformation", QStringLiteral("dialog-information"),
        QStyle::SP_MessageBoxInformation);
    // All four pictures are added, and DoBeforeShow leaves only the one matching the type visible.
    for (QLabel *picture : { m_imgQuestion, m_imgError, m_imgWarning, m_imgInformation })
        pictures->addWidget(picture);
    pictures->addStretch(1);
    layout->addLayout(pictures);

    m_lblMessage = new QLabel(DataGroup());
    m_lblMessage->setObjectName(QStringLiteral("lblMessage"));
    // Plain text, so markup characters in a message are shown as typed.
    m_lblMessage->setTextFormat(Qt::PlainText);
    m_lblMessage->setWordWrap(false);
    m_lblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lblMessage->setMinimumWidth(280);
    m_lblMessage->setMinimumHeight(48);
    layout->addWidget(m_lblMessage, 1);

    m_actYes = new QAction(this);
    m_actYes->setObjectName(QStringLiteral("actYes"));
    m_actNo = new QAction(this);
    m_actNo->setObjectName(QStringLiteral("actNo"));
    m_btnYes = AddButton(m_actYes);
    m_btnNo = AddButton(m_actNo);
    // Yes and No end the modal loop with mrYes and mrNo; the close button comes from the base
    // dialog.
    connect(m_actYes, &QAction::triggered, this, [this] { done(mrYes); });
    connect(m_actNo, &QAction::triggered, this, [this] { done(mrNo); });
    for (QPushButton *button : { m_btnYes, m_btnNo, CloseButton() })
        button->setMinimumWidth(88);

    TfrmMessageDlg::Localize();
}

TfrmMessageDlg::~TfrmMessageDlg() = default;

TfrmMessageDlg &TfrmMessageDlg::Instance()
{
    // Created on first use; FormCreate and then DoAfterCreated run once, right after construction.
    if (!g_Instance) {
        g_Instance = new TfrmMessageDlg();
        g_Instance->FormCreate();
        g_Instance->DoAfterCreated();
    }
    return *g_Instance;
}

void TfrmMessageDlg::Localize()
{
    TfrmBaseDlg::Localize();
    SetButtonTexts();
    // The title follows the current message type; mtNone gives an empty title.
    setWindowTitle(CaptionOf(m_MessageType));
}

void TfrmMessageDlg::SetButtonTexts()
{
    // A choice stores three captions, and value() gives an empty string for a missing index. A
    // choice made without _Cancel therefore leaves the close caption empty, and DoBeforeShow hides
    // that button.
    const bool choice = !m_Choice.isEmpty();
    m_actYes->setText(choice ? m_Choice.value(0) : Tr("Yes"));
    m_actNo->setText(choice ? m_Choice.value(1) : Tr("No"));
    actClose()->setText(choice ? m_Choice.value(2) : Tr("Ok"));
}

QString TfrmMessageDlg::CaptionOf(TMessageType _Type) const
{
    switch (_Type) {
    case mtQuestion:
        return Tr("Question");
    case mtError:
        return Tr("Error");
    case mtWarning:
        return Tr("Warning");
    case mtInformation:
        return Tr("Information");
    case mtNone:
        break;
    }
    return QString();
}

int TfrmMessageDlg::ShowError(QWidget *_PopupParent, const QString &_Error)
{
    return Present(mtError, _PopupParent, _Error);
}

int TfrmMessageDlg::ShowWarning(QWidget *_PopupParent, const QString &_Warning)
{
    return Present(mtWarning, _PopupParent, _Warning);
}

int TfrmMessageDlg::ShowInformation(QWidget *_PopupParent, const QString &_Information)
{
    return Present(mtInformation, _PopupParent, _Information);
}

int TfrmMessageDlg::ShowQuestion(QWidget *_PopupParent, const QString &_Question)
{
    return Present(mtQuestion, _PopupParent, _Question);
}

int TfrmMessageDlg::ShowMessage(TMessageType _Type, QWidget *_PopupParent, const QString &_Text)
{
    // mtNone returns mrNone without touching the dialog or the pending queue.
    return _Type == mtNone ? int(mrNone) : Present(_Type, _PopupParent, _Text);
}

int TfrmMessageDlg::ShowChoice(TMessageType _Type, QWidget *_PopupParent, const QString &_Text,
    const QString &_Yes, const QString &_No, const QString &_Cancel)
{
    // Checked before m_Choice is set, so the open message keeps its own captions.
    if (isVisible()) {
        Log(ltWarning, Sender(QStringLiteral("ShowChoice")),
            QStringLiteral("Not asked, another message is open: ") + _Text);
        return mrCancel;
    }
    // The captions are set before Present so the shown dialog carries them; Present clears them
    // once it has the answer.
    m_Choice = { _Yes, _No, _Cancel };
    SetButtonTexts();
    return Present(_Type, _PopupParent, _Text);
}

void TfrmMessageDlg::SetNextAnswer(int _ModalResult)
{
    // Each call adds one answer. For example, SetNextAnswer(mrYes) then SetNextAnswer(mrNo)
    // answers the next two messages Yes, then No.
    g_NextAnswers << _ModalResult;
}

void TfrmMessageDlg::ClearNextAnswers()
{
    g_NextAnswers.clear();
}

int TfrmMessageDlg::NextAnswerCount()
{
    return int(g_NextAnswers.size());
}

int TfrmMessageDlg::Present(TMessageType _Type, QWidget *_PopupParent, const QString &_Text)
{
    if (isVisible()) {
        // The caller is answered from the open message's type: mrNo if it is a question, else
        // mrCancel. A new question is only logged; anything else waits in m_Pending.
        const int answer = m_MessageType == mtQuestion ? mrNo : mrCancel;
        if (_Type == mtQuestion)
            Log(ltWarning, Sender(QStringLiteral("ShowQuestion")),
                QStringLiteral("Not asked, another message is open: ") + _Text);
        else
            m_Pending << TPending { _Type, _PopupParent, _Text };
        return answer;
    }

    // Used for the first message and for the queued ones. It sets the type and text, then either
    // takes a prepared answer (emitting MessageShown, since nothing goes on screen) or runs the
    // modal loop.
    auto showOne = [this](TMessageType _OneType, QWidget *_Parent, const QString &_OneText) {
        m_MessageType = _OneType;
        m_lblMessage->setText(MessageText::PrepareMessage(_OneText));
        if (!g_NextAnswers.isEmpty()) {
            emit MessageShown(_OneType, m_lblMessage->text());
            return g_NextAnswers.takeFirst();
        }
        return ShowModal(_Parent);
    };
    // Only this first answer is returned. The answers of queued messages are dropped, because
    // their callers were answered when they arrived.
    const int result = showOne(_Type, _PopupParent, _Text);
    // The answers of a choice belong to it alone.
    if (!m_Choice.isEmpty()) {
        // Cleared before the queue runs, so queued messages get the usual captions.
        m_Choice.clear();
        SetButtonTexts();
    }
    // What arrived meanwhile, in order; more may arrive while these are shown.
    while (!m_Pending.isEmpty()) {
        // The loop checks again after each message, so messages queued while a pending one is
        // shown are shown too.
        const TPending next = m_Pending.takeFirst();
        // PopupParent is a QPointer, so a parent destroyed while its message waited arrives here
        // as null.
        showOne(next.Type, next.PopupParent, next.Text);
    }
    return result;
}

void TfrmMessageDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    // Exactly one picture is visible for a typed message, and none for mtNone.
    m_imgQuestion->setVisible(m_MessageType == mtQuestion);
    m_imgError->setVisible(m_MessageType == mtError);
    m_imgWarning->setVisible(m_MessageType == mtWarning);
    m_imgInformation->setVisible(m_MessageType == mtInformation);
    const bool choice = !m_Choice.isEmpty();
    // A choice shows Yes and No whatever its type.
    const bool question = m_MessageType == mtQuestion || choice;
    m_actYes->setVisible(question);
    m_actNo->setVisible(question);
    // For a choice, the close button appears only when a cancel caption was given; otherwise only
    // for non-questions. ShowQuestion thus shows Yes and No, and ShowError shows only the close
    // button.
    actClose()->setVisible(choice ? !m_Choice.value(2).isEmpty() : !question);
    setWindowTitle(CaptionOf(m_MessageType));
}

void TfrmMessageDlg::DoAfterShow()
{
    // The default and focused button is Yes for questions and choices, the close button otherwise,
    // so Enter triggers it.
    QPushButton *main = m_MessageType == mtQuestion || !m_Choice.isEmpty() ? m_btnYes : CloseButton();
    m_btnYes->setDefault(main == m_btnYes);
    CloseButton()->setDefault(main == CloseButton());
    m_btnNo->setDefault(false);
    main->setFocus();
    // Emitted after the dialog is shown, so a test's handler finds it on screen and can click its
    // buttons by object name.
    emit MessageShown(m_MessageType, m_lblMessage->text());
}
