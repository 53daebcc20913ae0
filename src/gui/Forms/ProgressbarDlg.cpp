/*
 * Shows the one shared progress window for long operations. Callers call Init repeatedly, and each
 * call sets the picture, title, message, bar and cancel button and disables the main window. The
 * first call while hidden also localizes, parents, centres and shows the window without blocking.
 * A call that changes the mode while the window is shown redraws under a window lock. reject emits
 * Cancelled only while cancelling is enabled, and hideEvent re-enables and raises the main window
 * on every hide.
 */
#include "ProgressbarDlg.h"

#include "Icons.h"
#include "MainWindowLink.h"

#include "Common/Localizer.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>

#include <algorithm>

namespace {

// Clears itself if the dialog is destroyed, letting Instance build a new one.
QPointer<TfrmProgressbarDlg> g_Instance;
// Integer bar steps: a share from 0.0 to 1.0 maps to 0 to 10000, a resolution of one hundredth of
// a percent.
constexpr int BarScale = 10000;

// Like the message dialog's pictures, but hidden at first; Init shows the one for the mode.
QLabel *CreatePicture(
    QWidget *_Parent, const char *_Name, const QString &_Icon, QStyle::StandardPixmap _Fallback)
{
    auto *label = new QLabel(_Parent);
    label->setObjectName(QString::fromLatin1(_Name));
    label->setPixmap(Icons::Get(_Icon, _Fallback).pixmap(48, 48));
    label->setFixedSize(48, 48);
    label->setAlignment(Qt::AlignCenter);
    label->hide();
    return label;
}

} // namespace

TfrmProgressbarDlg::TfrmProgressbarDlg(QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
{
    setObjectName(QStringLiteral("frmProgressbarDlg"));
    // No close box: the only way out is "Mégse", when the operation allows it.
    setWindowFlags(
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);

    auto *layout = new QGridLayout(DataGroup());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setHorizontalSpacing(16);
    m_imgRead
        = CreatePicture(DataGroup(), "imgRead", QStringLiteral("network-receive"), QStyle::SP_ArrowDown);
    m_imgWrite
        = CreatePicture(DataGroup(), "imgWrite", QStringLiteral("network-transmit"), QStyle::SP_ArrowUp);
    m_imgConnecting = CreatePicture(
        DataGroup(), "imgConnecting", QStringLiteral("network-transmit-receive"), QStyle::SP_DriveNetIcon);
    m_imgInitialize = CreatePicture(
        DataGroup(), "imgInitialize", QStringLiteral("view-refresh"), QStyle::SP_BrowserReload);
    m_imgDisconnecting = CreatePicture(
        DataGroup(), "imgDisconnecting", QStringLiteral("network-offline"), QStyle::SP_BrowserStop);
    // All pictures share cell (0,0), spanning both rows, and Init makes at most one of them
    // visible.
    for (QLabel *picture : { m_imgRead, m_imgWrite, m_imgConnecting, m_imgInitialize, m_imgDisconnecting })
        layout->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
    // The column keeps its width without a picture (tmDelete), so the window does not jump.
    layout->setColumnMinimumWidth(0, 48);

    m_lblMessage = new QLabel(DataGroup());
    m_lblMessage->setObjectName(QStringLiteral("lblMessage"));
    m_lblMessage->setTextFormat(Qt::PlainText);
    m_lblMessage->setWordWrap(true);
    // Room for two lines at a fixed width: the texts change while the window is shown.
    m_lblMessage->setFixedWidth(380);
    // At least two text lines high, so a one-line message does not shrink the window.
    m_lblMessage->setMinimumHeight(2 * m_lblMessage->fontMetrics().lineSpacing());
    m_lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_lblMessage, 0, 1);

    m_pbProgress = new QProgressBar(DataGroup());
    m_pbProgress->setObjectName(QStringLiteral("pbProgress"));
    // Init sets the range again, because busy mode switches it to (0,0).
    m_pbProgress->setRange(0, BarScale);
    m_pbProgress->setValue(0);
    layout->addWidget(m_pbProgress, 1, 1);

    CloseButton()->setMinimumWidth(88);
    TfrmProgressbarDlg::Localize();
}

TfrmProgressbarDlg::~TfrmProgressbarDlg() = default;

TfrmProgressbarDlg &TfrmProgressbarDlg::Instance()
{
    // Created on first use; FormCreate and then DoAfterCreated run once, right after construction.
    if (!g_Instance) {
        g_Instance = new TfrmProgressbarDlg();
        g_Instance->FormCreate();
        g_Instance->DoAfterCreated();
    }
    return *g_Instance;
}

void TfrmProgressbarDlg::Localize()
{
    TfrmBaseDlg::Localize();
    actClose()->setText(Tr("Cancel"));
    const QString caption = CaptionOf(m_TransferMode);
    // tmNone gives an empty caption, so the title keeps its previous text.
    if (!caption.isEmpty())
        setWindowTitle(caption);
}

QString TfrmProgressbarDlg::CaptionOf(TTransferMode _Mode) const
{
    switch (_Mode) {
    case tmRead:
        return Tr("CaptionOfRead");
    case tmWrite:
        return Tr("CaptionOfWrite");
    case tmExport:
        return Tr("CaptionOfExport");
    case tmImport:
        return Tr("CaptionOfImport");
    case tmConnecting:
        return Tr("CaptionOfConnecting");
    case tmDisconnecting:
        return Tr("CaptionOfDisconnecting");
    case tmReset:
        return Tr("CaptionOfReset");
    case tmDelete:
        return Tr("CaptionOfDelete");
    case tmInitialize1:
    case tmInitialize2:
        return Tr("CaptionOfInitialize");
    case tmNone:
        break;
    }
    return QString();
}

QLabel *TfrmProgressbarDlg::PictureOf(TTransferMode _Mode) const
{
    switch (_Mode) {
    case tmRead:
    case tmExport:
        return m_imgRead;
    case tmWrite:
    case tmImport:
    case tmInitialize2:
        return m_imgWrite;
    case tmConnecting:
        return m_imgConnecting;
    case tmReset:
    case tmInitialize1:
        return m_imgInitialize;
    case tmDisconnecting:
        return m_imgDisconnecting;
    case tmNone:
    case tmDelete:
        break;
    }
    // tmNone and tmDelete get no picture, so Init hides all five.
    return nullptr;
}

void TfrmProgressbarDlg::Init(TTransferMode _TranferMode, const QString &_Message, double _StartPosition,
    double _MaxOfProgressbar, bool _CancelButtonIsEnabled)
{
    // A new kind of operation changes picture, caption and bar at once: draw it once.
    quint8 lockOwner = 0;
    if (_TranferMode != m_TransferMode && isVisible()) {
        // A random owner id from 1 to 254; EndWindowLock gets the same id, and zero means no lock
        // was taken.
        lockOwner = quint8(QRandomGenerator::global()->bounded(1, 255));
        BeginWindowLock(lockOwner);
    }

    m_TransferMode = _TranferMode;
    QLabel *picture = PictureOf(_TranferMode);
    for (QLabel *each : { m_imgRead, m_imgWrite, m_imgConnecting, m_imgInitialize, m_imgDisconnecting })
        each->setVisible(each == picture);
    const QString caption = CaptionOf(_TranferMode);
    if (!caption.isEmpty())
        setWindowTitle(caption);

    // Depends on the enum order: modes up to tmImport show a percentage bar, and later modes show
    // a busy indicator with range (0,0).
    if (_TranferMode <= tmImport) {
        m_pbProgress->setRange(0, BarScale);
        m_pbProgress->setTextVisible(true);
        m_pbProgress->setFormat(QStringLiteral("%p%"));
        const double share
            = _MaxOfProgressbar > 0 ? std::clamp(_StartPosition / _MaxOfProgressbar, 0.0, 1.0) : 0.0;
        // Adding 0.5 before truncation rounds to the nearest step.
        m_pbProgress->setValue(int(share * BarScale + 0.5));
    } else {
        m_pbProgress->setTextVisible(false);
        m_pbProgress->setRange(0, 0);
    }

    m_lblMessage->setText(_Message);
    // Cancelling is never offered while disconnecting, whatever the caller asks.
    actClose()->setEnabled(_CancelButtonIsEnabled && _TranferMode != tmDisconnecting);

    TMainWindowLink *main = TMainWindowLink::Current();
    // Disabled only if it is not already; hideEvent undoes this on every hide.
    if (main && !main->Disabled()) {
        main->SetDisabled(true);
        main->DisableActions();
    }

    // Shown with a new mode: ending the lock redraws once. Shown with the same mode: the contents
    // above are updated in place. Hidden: the window is prepared and shown below.
    if (lockOwner != 0) {
        EndWindowLock(lockOwner);
    } else if (!isVisible()) {
        // Each showing starts with no cancel request.
        m_CancelRequested = false;
        // The language may have changed since the window was last shown.
        Localize();
        // Owned by the main window so that it stays in front of it.
        if (!parentWidget() && main && main->MainWidget())
            setParent(main->MainWidget(), windowFlags());
        // A disabled main window disables its child windows too; this one must stay usable.
        setEnabled(true);
        adjustSize();
        // Centred on the owner window's frame, or on the screen's available area when there is no
        // owner.
        QWidget *owner = parentWidget() ? parentWidget()->window() : (main ? main->MainWidget() : nullptr);
        QRect area = owner ? owner->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect());
        if (area.isValid()) {
            QRect frame(QPoint(), size());
            frame.moveCenter(area.center());
            move(frame.topLeft());
        }
        // A non-modal show, so Init returns at once and the caller keeps working, calling Init
        // again to update.
        show();
    }
}

void TfrmProgressbarDlg::reject()
{
    // Escape and the close box count as "Mégse" only while cancelling is allowed.
    if (!actClose()->isEnabled())
        return;
    // Cancelled reports the mode that was running and is emitted only after the window has hidden.
    const TTransferMode mode = m_TransferMode;
    m_CancelRequested = true;
    TfrmBaseDlg::reject();
    emit Cancelled(mode);
}

void TfrmProgressbarDlg::showEvent(QShowEvent *_Event)
{
    // Cleared before the base handler runs.
    m_Hidden = false;
    TfrmBaseDlg::showEvent(_Event);
}

void TfrmProgressbarDlg::hideEvent(QHideEvent *_Event)
{
    TfrmBaseDlg::hideEvent(_Event);
    // Every hide, by cancel or by the caller, re-enables the main window's actions, then the
    // window itself, and brings it to the front.
    m_Hidden = true;
    if (TMainWindowLink *main = TMainWindowLink::Current()) {
        main->EnableActions();
        main->SetDisabled(false);
        if (QWidget *window = main->MainWidget()) {
            window->raise();
            window->activateWindow();
        }
    }
}
