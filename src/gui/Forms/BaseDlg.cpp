/*
 * Implements the common dialog. The constructor lays out the data group, separator and button row,
 * then adds the Close button, and AddButton inserts further buttons ahead of it. ShowModal gives
 * the dialog to its owner while it is shown, disables the main window through the link, then
 * centres and runs it. A scope guard undoes all of that when exec returns. Every close passes
 * through done, which runs the closing step once before QDialog closes the window.
 */
#include "BaseDlg.h"

#include "MainWindowLink.h"

#include "Common/Localizer.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

// SetFixedSize makes the dialog always take its layout's size. The window flags leave only a title
// bar and a close box.
TfrmBaseDlg::TfrmBaseDlg(QWidget *_Parent)
    : QDialog(_Parent)
    , TfrmBase(this)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_DataGroup = new QWidget(this);
    m_DataGroup->setObjectName(QStringLiteral("lcgData"));
    m_Separator = new QFrame(this);
    m_Separator->setObjectName(QStringLiteral("lcSeparator"));
    m_Separator->setFrameShape(QFrame::HLine);
    m_Separator->setFrameShadow(QFrame::Sunken);
    m_ButtonGroup = new QWidget(this);
    m_ButtonGroup->setObjectName(QStringLiteral("lcgButtons"));
    m_ButtonLayout = new QHBoxLayout(m_ButtonGroup);
    m_ButtonLayout->setContentsMargins(0, 0, 0, 0);
    m_ButtonLayout->addStretch(1);
    layout->addWidget(m_DataGroup);
    layout->addWidget(m_Separator);
    layout->addWidget(m_ButtonGroup);

    m_actClose = new QAction(this);
    m_actClose->setObjectName(QStringLiteral("actClose"));
    connect(m_actClose, &QAction::triggered, this, &TfrmBaseDlg::reject);
    // m_CloseButton is still null during this call, so Close is appended after the stretch; every
    // later button is inserted before it.
    m_CloseButton = AddButton(m_actClose);

    m_EditState = esBrowse;
    m_CancelOnClose = true;
    // Called qualified: from the constructor only this class's version can run anyway.
    TfrmBaseDlg::Localize();
}

TfrmBaseDlg::~TfrmBaseDlg() = default;

// actSave gives btnSave, and an action named Print gives btnPrint. follow copies the action's
// state now and on each changed signal; with the button as context, that connection ends when the
// button is deleted.
QPushButton *TfrmBaseDlg::AddButton(QAction *_Action)
{
    auto *button = new QPushButton(m_ButtonGroup);
    QString name = _Action->objectName();
    if (name.startsWith(QStringLiteral("act")))
        name = name.mid(3);
    button->setObjectName(QStringLiteral("btn") + name);
    button->setAutoDefault(false);
    auto follow = [button, _Action] {
        button->setText(_Action->text());
        button->setEnabled(_Action->isEnabled());
        button->setVisible(_Action->isVisible());
        button->setIcon(_Action->icon());
    };
    follow();
    connect(_Action, &QAction::changed, button, follow);
    connect(button, &QPushButton::clicked, _Action, [_Action] { _Action->trigger(); });
    // Every button goes before "Bezárás", which stays last.
    const int closeIndex = m_CloseButton ? m_ButtonLayout->indexOf(m_CloseButton) : -1;
    if (closeIndex >= 0)
        m_ButtonLayout->insertWidget(closeIndex, button);
    else
        m_ButtonLayout->addWidget(button);
    return button;
}

void TfrmBaseDlg::Localize()
{
    TfrmBase::Localize();
    m_actClose->setText(Tr("Close"));
    PrepareLayoutGroups(m_DataGroup);
}

// The language-change event arrives when the application's translators change, and the dialog then
// sets its texts again.
void TfrmBaseDlg::changeEvent(QEvent *_Event)
{
    QDialog::changeEvent(_Event);
    if (_Event->type() == QEvent::LanguageChange)
        Localize();
}

void TfrmBaseDlg::DoBeforeShow()
{
    Localize();
    m_CancelOnClose = true;
}

void TfrmBaseDlg::DoAfterShow()
{ }

// The owner is the window of _PopupParent, else the active window, else the main window, and never
// the dialog itself. The initial phase stays on after DoBeforeShow only when DoAfterCreated never
// ran.
int TfrmBaseDlg::ShowModal(QWidget *_PopupParent)
{
    QWidget *owner = _PopupParent ? _PopupParent->window() : QApplication::activeWindow();
    TMainWindowLink *main = TMainWindowLink::Current();
    if (!owner && main)
        owner = main->MainWidget();
    if (owner == this)
        owner = nullptr;

    // The dialog belongs to its owner only while it is shown: the dialogs live for the whole
    // run and must not die with a window that happened to open them.
    QPointer<QWidget> previousParent = parentWidget();
    const Qt::WindowFlags flags = windowFlags();
    if (owner && owner != parentWidget())
        setParent(owner, flags);

    m_InitPhase = true;
    DoBeforeShow();
    if (m_Created)
        m_InitPhase = false;

    // The mode is read before the dialog disables the main window. The outermost dialog therefore
    // restores fmDisabled only when the main window was already disabled before it opened.
    const TFormMode rememberedMode = main ? main->FormMode() : fmDisconnected;
    QPointer<TfrmBaseDlg> self(this);
    // A dialog opened from another dialog (the code finder, a message over an event dialog)
    // leaves the main window as the outer one set it: only the outermost gives it back.
    static int openDialogs = 0;
    ++openDialogs;
    // The guard runs on every exit from ShowModal. self is checked because the dialog may be
    // deleted while exec runs.
    auto restore = qScopeGuard([&] {
        --openDialogs;
        if (main && openDialogs == 0) {
            main->EnableActions();
            // The link may have dropped (or come up) while the dialog was open.
            main->SetFormMode(rememberedMode == fmDisabled ? fmDisabled
                    : main->Connected()                    ? fmConnected
                                                           : fmDisconnected);
        }
        if (self && self->parentWidget() != previousParent)
            self->setParent(previousParent, flags);
    });
    if (main) {
        main->SetFormMode(fmDisabled);
        main->DisableActions();
    }
    // A disabled main window disables its child windows too; this one must stay usable.
    setEnabled(true);

    // Sized before centring so the frame is final: a 300x200 dialog over an owner frame centred at
    // (500,400) moves to (351,301).
    adjustSize();
    QRect area;
    if (owner)
        area = owner->frameGeometry();
    else if (QScreen *screen = this->screen())
        area = screen->availableGeometry();
    if (area.isValid()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
    const int result = exec();
    // A dialog deleted during exec reports Cancel.
    return self ? result : int(mrCancel);
}

void TfrmBaseDlg::showEvent(QShowEvent *_Event)
{
    QDialog::showEvent(_Event);
    raise();
    activateWindow();
    DoAfterShow();
}

// Rejects the active modal dialog repeatedly. It stops at a non-dialog, a message dialog or a
// hidden dialog, and after at most 16 rounds.
void TfrmBaseDlg::CancelOpenDialogs()
{
    for (int guard = 0; guard < 16; ++guard) {
        auto *dialog = qobject_cast<TfrmBaseDlg *>(QApplication::activeModalWidget());
        if (!dialog || dialog->inherits("TfrmMessageDlg") || !dialog->isVisible())
            return;
        dialog->reject();
    }
}

void TfrmBaseDlg::reject()
{
    m_CancelOnClose = true;
    done(mrCancel);
}

// m_Closing keeps FormClose from running again when its own code closes the dialog once more; the
// nested call still reaches QDialog::done.
void TfrmBaseDlg::done(int _Result)
{
    if (!m_Closing) {
        m_Closing = true;
        FormClose();
        m_Closing = false;
    }
    QDialog::done(_Result);
}
