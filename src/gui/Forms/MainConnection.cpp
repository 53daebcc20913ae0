// TfrmMain: the connection page, connecting and disconnecting, the connection modes, the
// command line, and the refresh timers that follow the connection manager and the request
// engine (messages, progress, connection state).
#include "Main.h"

#include "FieldBinder.h"
#include "FormBuilder.h"
#include "GridView.h"
#include "Icons.h"
#include "MessageDlg.h"
#include "ProgressbarDlg.h"
#include "RegistrySelectors.h"

#include "Common/AES.h"
#include "Common/ArgumentManager.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Common/MD5.h"
#include "Connection/ConnectionManager.h"
#include "Connection/ConnectorConfig.h"
#include "Connection/DataSlot.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleManagerDM.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// How long a module that restarts (after a firmware or modem update) keeps its link before the
// window ends it.
constexpr int ForceDisconnectDelayMs = 500;

// Localized text, or the constant itself when no translation exists.
QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

// Overload for the C-string constants used throughout this file.
QString Text(const char *_Constant)
{
    return Text(QString::fromLatin1(_Constant));
}

// The connection fields of the settings, per remote mode: module selector, server selector,
// identifiers, password.
struct TModeFields
{
    // Keys m_ModeFields and m_ModePasswords, which is how the connect finds the editors for the
    // mode in use.
    TConnectionMode Mode;
    const char *Module;
    const char *Server;
    // Each pair becomes one text row on the mode's box, and the mode is given the first string as
    // its field and the second as its caption.
    QList<std::pair<const char *, const char *>> Identifiers; // field, caption constant
    const char *Password;
};

// Built once, on first use; its order is the order in which the remote boxes are created. USB is
// not listed, because its only field is made by hand.
const QList<TModeFields> &RemoteModeFields()
{
    static const QList<TModeFields> fields = {
        { cmZax, "ZAX_MODULE", "ZAX_SERVER",
            { { "ZAX_GROUP_IDENTIFIER", "lblZaxGroupIdentifier" },
                { "ZAX_IDENTIFIER", "lblModuleIdentifier" } },
            "ZAX_PASSWORD" },
        { cmNivoMon, "NIVOMON_MODULE", "NIVOMON_SERVER", { { "NIVOMON_IDENTIFIER", "lblModuleIdentifier" } },
            "NIVOMON_PASSWORD" },
        { cmDaveZav, "DAVEZAV_MODULE", "DAVEZAV_SERVER", { { "DAVEZAV_IDENTIFIER", "lblModuleIdentifier" } },
            "DAVEZAV_PASSWORD" },
        { cmUDP, "UDP_MODULE", "UDP_SERVER", { { "UDP_MODULE_IP", "lblModuleIpAddress" } }, "UDP_PASSWORD" },
    };
    return fields;
}

// Caption of the server selector; ZAX and any mode without its own case get the generic
// "lblServer".
const char *ServerCaption(TConnectionMode _Mode)
{
    switch (_Mode) {
    case cmNivoMon:
        return "lblReceiver";
    case cmDaveZav:
        return "lblService";
    case cmUDP:
        return "lblNetwork";
    default:
        return "lblServer";
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The page

QWidget *TfrmMain::CreateConnectionPage()
{
    auto *page = new QWidget(m_Pages);
    m_ConnectionPage = page;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(10);

    m_tbConnectionMode = new QToolBar(page);
    m_tbConnectionMode->setObjectName(QStringLiteral("tbConnectionMode"));
    m_tbConnectionMode->setIconSize(QSize(24, 24));
    m_tbConnectionMode->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The toolbar shows the same mode actions as m_ModeGroup, so checking a mode here and
    // elsewhere is one state.
    for (QAction *mode : m_ModeGroup->actions())
        m_tbConnectionMode->addAction(mode);
    actConnectionModesTip = CreateAction(
        "actConnectionModesTip", "actConnectionModesTip", QStringLiteral("help-browser"),
        [this] {
            if (Prologue(actConnectionModesTip))
                ShowScreentip(actConnectionModesTip, false);
        },
        false);
    m_tbConnectionMode->addSeparator();
    m_tbConnectionMode->addAction(actConnectionModesTip);
    // Only the tip button is reduced to its icon; the mode buttons keep their text beside the
    // icon.
    if (auto *button = qobject_cast<QToolButton *>(m_tbConnectionMode->widgetForAction(actConnectionModesTip)))
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(m_tbConnectionMode);

    // Demo mode says so before anything else, with what a newcomer needs to connect.
    auto *demo = new QFrame(page);
    m_lcgDemo = demo;
    demo->setObjectName(QStringLiteral("lcgDemo"));
    demo->setFrameShape(QFrame::StyledPanel);
    demo->setStyleSheet(
        QStringLiteral("#lcgDemo { background: #fff4d6; border: 1px solid #e5a50a; border-radius: 4px; }"));
    auto *demoLayout = new QHBoxLayout(demo);
    demoLayout->setContentsMargins(10, 8, 10, 8);
    auto *demoIcon = new QLabel(demo);
    demoIcon->setPixmap(
        Icons::Get(QStringLiteral("dialog-information"), QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    demoLayout->addWidget(demoIcon, 0, Qt::AlignTop);
    m_lblDemo = new QLabel(demo);
    m_lblDemo->setObjectName(QStringLiteral("lblDemo"));
    m_lblDemo->setWordWrap(true);
    m_lblDemo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    demoLayout->addWidget(m_lblDemo, 1);
    // Shown only in demo mode; its text, with the demo passwords, is filled in by
    // LocalizeConnectionPage.
    demo->setVisible(m_Context.Demo);
    layout->addWidget(demo);

    m_lcgConnectionParameters = new QGroupBox(page);
    m_lcgConnectionParameters->setObjectName(QStringLiteral("lcgConnectionParameters"));
    auto *parameters = new QVBoxLayout(m_lcgConnectionParameters);

    // USB: the administrator password only (never stored).
    auto *usb = new QWidget(m_lcgConnectionParameters);
    usb->setObjectName(QStringLiteral("lcgUSB"));
    auto *usbForm = new QFormLayout(usb);
    usbForm->setContentsMargins(0, 0, 0, 0);
    meAdminPassword = new QLineEdit(usb);
    meAdminPassword->setObjectName(QStringLiteral("meAdminPassword"));
    meAdminPassword->setMaxLength(32);
    meAdminPassword->setMinimumWidth(280);
    meAdminPassword->setMaximumWidth(320);
    TFormBuilder::AddRevealButton(meAdminPassword);
    m_lblAdminPassword = new QLabel(usb);
    m_lblAdminPassword->setBuddy(meAdminPassword);
    usbForm->addRow(m_lblAdminPassword, meAdminPassword);
    // Enter connects only when a password is typed; connecting with an empty one goes through the
    // Connect command, which asks about a read-only connection first.
    connect(meAdminPassword, &QLineEdit::returnPressed, this, [this] {
        if (!meAdminPassword->text().isEmpty() && actConnect->isEnabled())
            actConnect->trigger();
    });
    parameters->addWidget(usb);
    // ShowConnectionFields shows each entry only when its key equals the current mode, with cmNone
    // treated as USB.
    m_ModeFields[cmUSB] = { usb };

    // The remote modes: their fields are the settings the connect reads.
    TFormBuilder &forms = *m_SettingsForms;
    for (const TModeFields &mode : RemoteModeFields()) {
        auto *box = new QWidget(m_lcgConnectionParameters);
        // The box is named "lcg" plus the mode's name from its third character on.
        box->setObjectName(QStringLiteral("lcg") + TConnectionManager::ModeName(mode.Mode).mid(2));
        auto *form = new QFormLayout(box);
        form->setContentsMargins(0, 0, 0, 0);
        forms.SetForm(form);
        // The selectors list the module registry's modules and servers.
        auto *module = new QComboBox(box);
        module->setObjectName(QString::fromLatin1(mode.Module));
        forms.Row(module, QStringLiteral("lblModule"));
        auto *server = new QComboBox(box);
        server->setObjectName(QString::fromLatin1(mode.Server));
        forms.Row(server, QString::fromLatin1(ServerCaption(mode.Mode)));
        for (const auto &[field, caption] : mode.Identifiers)
            forms.Text(QString::fromLatin1(field), QString::fromLatin1(caption))->setMaximumWidth(260);
        QLineEdit *password = forms.Secret(QString::fromLatin1(mode.Password), QStringLiteral("lblPassword"));
        password->setMaximumWidth(260);
        // Kept per mode so actConnectExecute can read the password and put focus back here when it
        // is missing.
        m_ModePasswords[mode.Mode] = password;
        // Every remote box starts hidden; ShowConnectionFields reveals the one for the current
        // mode.
        box->hide();
        parameters->addWidget(box);
        m_ModeFields[mode.Mode] = { box };
    }
    // Shown only for remote modes by ShowConnectionFields, and passed to the registry selectors at
    // connect.
    cbStorePassword = new QCheckBox(m_lcgConnectionParameters);
    cbStorePassword->setObjectName(QStringLiteral("cbStorePassword"));
    cbStorePassword->hide();
    parameters->addWidget(cbStorePassword);

    m_lblConnectionHint = new QLabel(m_lcgConnectionParameters);
    m_lblConnectionHint->setObjectName(QStringLiteral("lblConnectionHint"));
    m_lblConnectionHint->setWordWrap(true);
    m_lblConnectionHint->setForegroundRole(QPalette::PlaceholderText);
    parameters->addWidget(m_lblConnectionHint);
    layout->addWidget(m_lcgConnectionParameters);

    // The program's own event list, newest first.
    m_lcgKonfexEvents = new QGroupBox(page);
    m_lcgKonfexEvents->setObjectName(QStringLiteral("lcgKonfexEvents"));
    auto *events = new QVBoxLayout(m_lcgKonfexEvents);
    m_KonfexEvents = AddGrid(QStringLiteral("tvKonfexEvents"), m_Main.mdKonfexEvents(),
        { QStringLiteral("TIMESTAMP"), QStringLiteral("EVENT") }, m_lcgKonfexEvents);
    // Column 0 is TIMESTAMP, so descending order puts the newest event on top; the grid is
    // read-only.
    m_KonfexEvents->View()->sortByColumn(0, Qt::DescendingOrder);
    m_KonfexEvents->View()->horizontalHeader()->resizeSection(0, 170);
    m_KonfexEvents->View()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    events->addWidget(m_KonfexEvents);
    layout->addWidget(m_lcgKonfexEvents, 1);
    return page;
}

void TfrmMain::LocalizeConnectionPage()
{
    m_tbConnectionMode->setWindowTitle(Text("ConnectionModes"));
    m_lcgConnectionParameters->setTitle(Text("lcgConnectionParameters"));
    m_lblAdminPassword->setText(Text("lblAdminPassword"));
    meAdminPassword->setPlaceholderText(Text("AdminPasswordPlaceholder"));
    cbStorePassword->setText(Text("cbStorePassword"));
    m_lcgKonfexEvents->setTitle(Text("lcgKonfexEvents"));
    UpdateConnectionHint();
    // The banner's %admin and %super placeholders are replaced by the demo context's two
    // passwords.
    if (m_Context.Demo)
        m_lblDemo->setText(Text("DemoBanner")
                               .replace(QStringLiteral("%admin"), m_Context.DemoAdminPassword)
                               .replace(QStringLiteral("%super"), m_Context.DemoSuperAdminPassword));
    // Modes whose transport this edition lacks say so where the user looks for them.
    for (QAction *mode : m_ModeGroup->actions()) {
        // Without a connection manager every mode is marked as not available.
        const bool available = m_Connection && m_Connection->HasConnectorFor(m_ModeOfAction.value(mode));
        mode->setToolTip(
            available ? mode->text() : mode->text() + QStringLiteral(" — ") + Text("ModeNotAvailable"));
    }
    // The column captions live on the table's fields, so they are set only once the grid exists.
    if (m_KonfexEvents) {
        auto &events = m_Main.mdKonfexEvents();
        events.FieldByName(QStringLiteral("TIMESTAMP")).SetDisplayLabel(Text("colTimestamp"));
        events.FieldByName(QStringLiteral("EVENT")).SetDisplayLabel(Text("colEvent"));
    }
}

// Disconnected, the hint depends on the mode (USB for cmUSB and anything unlisted). Connected, an
// admin without ENABLE_WRITE is told to read, an admin with it is told to write, and anyone else
// gets the read-only hint.
void TfrmMain::UpdateConnectionHint()
{
    // What to do next, for someone who meets the program for the first time.
    const TConnectionMode mode = m_Connection ? m_Connection->ConnectionMode() : cmNone;
    const char *hint = !m_Connected ? (mode == cmUDP ? "ConnectionHintUDP"
                               : mode == cmZax       ? "ConnectionHintZax"
                               : mode == cmDaveZav   ? "ConnectionHintDaveZav"
                               : mode == cmNivoMon   ? "ConnectionHintNivoMon"
                                                     : "ConnectionHintUSB")
        : m_HasAdminPrivileges && !m_Main.Setting(QStringLiteral("ENABLE_WRITE")).AsBoolean()
        ? "ConnectionHintRead"
        : m_HasAdminPrivileges ? "ConnectionHintWrite"
                               : "ConnectionHintReadOnly";
    const QString text = Text(hint);
    // Called on every status-bar refresh, so the label is touched only when the text really
    // changes.
    if (m_lblConnectionHint->text() != text)
        m_lblConnectionHint->setText(text);
}

void TfrmMain::ShowConnectionFields()
{
    // Without a manager, or in cmNone, the USB box is the one shown; for example, cmUDP shows only
    // the UDP box.
    const TConnectionMode mode = m_Connection ? m_Connection->ConnectionMode() : cmUSB;
    for (auto it = m_ModeFields.cbegin(); it != m_ModeFields.cend(); ++it) {
        for (QWidget *field : it.value())
            field->setVisible(it.key() == int(mode == cmNone ? cmUSB : mode));
    }
    cbStorePassword->setVisible(mode != cmUSB && mode != cmNone);
}

// ---------------------------------------------------------------------------------------------
// Connecting

void TfrmMain::actConnectExecute()
{
    if (!Prologue(actConnect) || m_CheckConnectionParametersFailed)
        return;
    const auto setting = [this](const QString &_Name) { return m_Main.Setting(_Name).AsString(); };
    const auto warn
        = [this](const char *_Constant) { TfrmMessageDlg::Instance().ShowWarning(this, Text(_Constant)); };
    TConnectorConfig config;
    // With no manager or no mode chosen, the connect returns without a message.
    const TConnectionMode mode = m_Connection ? m_Connection->ConnectionMode() : cmNone;
    if (!m_Connection || mode == cmNone)
        return;

    // The mode's parameters from its settings; the first missing one is named.
    QString missing;
    // BuildConfig reads the mode's settings through the lambda; when it fails it leaves the name
    // of the first missing one for the warning, and an empty name means a silent return.
    if (!m_Connection->Transports().BuildConfig(mode, setting, config, missing)) {
        if (!missing.isEmpty())
            TfrmMessageDlg::Instance().ShowWarning(this, Text(missing));
        return;
    }

    // The password travels only as its digest.
    QString password = mode == cmUSB
        ? meAdminPassword->text()
        : (m_ModePasswords.value(mode) ? m_ModePasswords.value(mode)->text() : QString());
    // A USB connection without a password is offered as read-only and goes ahead only on Yes; a
    // remote one cannot go ahead, and the password editor gets focus.
    if (password.isEmpty()) {
        if (mode == cmUSB) {
            if (TfrmMessageDlg::Instance().ShowQuestion(this, Text("ReadOnlyConnectionQuestion")) != mrYes)
                return;
        } else {
            warn("MissingPassword");
            if (QLineEdit *editor = m_ModePasswords.value(mode))
                editor->setFocus();
            return;
        }
    } else {
        password = THasherMD5::HashMD5(password);
    }

    // Through a cloud-directory account the directory names the endpoint (and, for the central
    // server, the program's own identifier).
    // The window's commands wait meanwhile (the wait runs the window's events).
    if (m_Context.Registry) {
        // The registry lookup runs with the commands disabled; a failed lookup ends the connect
        // before any state or widget is changed.
        DisableActions();
        const bool fetched = m_Context.Registry->ApplyQivNextParameters(mode, setting, config);
        EnableActions();
        if (!fetched)
            return;
    }

    // The Connect button and the parameters stay disabled from here on, so no second connect or
    // edit of the parameters starts while this one runs.
    actConnect->setEnabled(false);
    m_Main.DoBeforeConnect();
    ActualizePrivileges();
    // A remote connection registers its module.
    if (auto *registry = m_ConnectionPage->findChild<TRegistrySelectors *>(); registry && mode != cmUSB)
        registry->BeforeConnect(mode, cbStorePassword);
    m_lcgConnectionParameters->setEnabled(false);
    m_Connection->Connect(password, config);
}

void TfrmMain::actDisconnectExecute()
{
    // Disconnecting drops the model: edits the module lacks are written or dropped knowingly.
    if (ValidateActiveEditor() || !ResolveUnwrittenChanges([this] { actDisconnectExecute(); }))
        return;
    Disconnect();
}

// Dialogs are cancelled and the chain stopped before the link and the slot are cancelled. The
// session values (UID_NEW, level 2) are then reset and the model rebuilt by Init(true), and the
// connection page is shown.
void TfrmMain::Disconnect()
{
    if (ValidateActiveEditor())
        return;
    Log(ltDebug, QStringLiteral("Disconnect (frmMain)"), QStringLiteral("Execute.."));
    // A record dialog edits the model's current record in place: it is cancelled before the
    // model is made anew.
    TfrmBaseDlg::CancelOpenDialogs();
    actDisconnect->setEnabled(false);
    if (m_Chain->Running())
        m_Chain->Cancel();
    if (m_Connection) {
        m_Connection->Disconnect();
        if (TDataSlot *slot = m_Connection->DataSlot())
            slot->SetCancel(true);
    }
    m_Main.Setting(QStringLiteral("UID_NEW")).SetAsString(QString());
    m_Main.Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).SetAsInteger(2);
    m_Main.ClearReadOnly(false);
    m_Main.Init(true);
    ShowPage(actConnectionParameters);
    ActualizePrivileges();
}

// Calls Disconnect directly, without the question about unwritten changes, after
// ForceDisconnectDelayMs (500 ms).
void TfrmMain::ForceDisconnect()
{
    Log(ltDebug, QStringLiteral("ForceDisconnect (frmMain)"), QStringLiteral("Execute.."));
    // The module restarts: the link ends after its pause, while the window goes on serving.
    QTimer::singleShot(ForceDisconnectDelayMs, this, [this] { Disconnect(); });
}

void TfrmMain::SetConnectionModeExecute(TConnectionMode _Mode)
{
    QAction *action = m_ModeOfAction.key(_Mode);
    if (!Prologue(action) || !m_Connection)
        return;
    // A mode the manager refuses is only logged; ApplyConnectionMode still runs and shows whatever
    // mode the manager kept.
    if (!m_Connection->SetConnectionMode(_Mode))
        Log(ltWarning, Sender(QStringLiteral("SetConnectionMode")),
            QStringLiteral("No transport for this mode"));
    ApplyConnectionMode();
}

void TfrmMain::ApplyConnectionMode()
{
    const TConnectionMode mode = m_Connection ? m_Connection->ConnectionMode() : cmUSB;
    const bool usb = mode == cmUSB || mode == cmNone;
    // Status and log reading are enabled only for USB, or when no mode is set.
    m_Main.Setting(QStringLiteral("ENABLE_STATUS")).SetAsBoolean(usb);
    m_Main.Setting(QStringLiteral("ENABLE_LOG")).SetAsBoolean(usb);
    if (QAction *current = m_ModeOfAction.key(usb ? cmUSB : mode))
        current->setChecked(true);
    // Any mode change puts the window in its disconnected layout.
    SetFormMode(fmDisconnected);
    UpdateConnectionHint();
}

// ---------------------------------------------------------------------------------------------
// The command line

void TfrmMain::DoAfterShow(const QString &_Argument)
{
    const QString sender = Sender(QStringLiteral("DoAfterShow"));
    // The argument is logged only through LogSafeText, since it can carry a password.
    Log(ltDebug, sender, QStringLiteral("Param = ") + TArgumentManager::LogSafeText(_Argument));
    try {
        if (!_Argument.isEmpty()) {
            const TArgumentManager arguments(_Argument);
            const QString mode = arguments.Get(QStringLiteral("CM"));
            if (mode == QLatin1String("USB")) {
                // In USB mode the encrypted Password argument is decrypted into the password
                // field, and pending events are processed before Connect is triggered.
                meAdminPassword->setText(
                    TEncryptionAES::DecryptStringECBAES(arguments.Get(QStringLiteral("Password"))));
                QCoreApplication::processEvents();
                actConnect->trigger();
            } else if (const TConnectionMode remote = StartMode(mode); remote != cmNone) {
                // A remote mode connects to the registered module the argument names.
                if (SelectRegisteredModule(remote, arguments.Get(QStringLiteral("UID"))))
                    ConnectWhenModeApplied();
            }
        }
    } catch (const std::exception &_Error) {
        // Any std::exception from the argument parse or the connect is logged, not passed on; the
        // sender text here is spelled differently from the other log entries.
        Log(ltError, QStringLiteral("DoAftreShow (frmMain)"), QString::fromUtf8(_Error.what()));
    }
    Log(ltDebug, sender, QStringLiteral("Done."));
}

// ---------------------------------------------------------------------------------------------
// Refresh timers

void TfrmMain::RefreshUI()
{
    // Refresh tick: it does nothing without a manager or while the window is closing.
    if (!m_Connection || m_Closing)
        return;
    SetConnected(m_Connection->Connected());

    TDataSlot *slot = m_Connection->DataSlot();
    TfrmMessageDlg &messages = TfrmMessageDlg::Instance();
    if (slot) {
        const TMessageType type = slot->MessageType();
        if (type == mtError || type == mtWarning || type == mtInformation) {
            const QString text = slot->MessageText();
            // The message is cleared before it is shown, so the next tick does not show it again,
            // and the progress window is hidden so it cannot cover the message.
            slot->ClearMessage();
            TfrmProgressbarDlg::Instance().hide();
            ShowMessage(type, text);
        }
    }
    // Progress is not brought back while a message window is open.
    if (!messages.IsShown())
        ShowProgress();
    ActualizePrivileges();
    UpdateStatusBar();

    TMemField &searchReady = m_Main.Setting(QStringLiteral("ON_GSM_OP_SEARCH_READY"));
    // The GSM search result is offered only when no message or progress is showing; both flags are
    // cleared first, so the question comes once, whether the answer is Yes or No.
    if (!messages.IsShown() && TfrmProgressbarDlg::Instance().Hidden() && searchReady.AsBoolean()) {
        searchReady.SetAsBoolean(false);
        m_Main.Setting(QStringLiteral("ON_GSM_OP_SEARCH")).SetAsBoolean(false);
        if (messages.ShowQuestion(this, Text("ScanGsmOperatorsReady")) == mrYes) {
            Log(ltDebug, Sender(QStringLiteral("RefreshUI")), QStringLiteral("Read GSM operators.."));
            m_Models.dmGsmOperators().ReadGsmOperators();
        }
    }
}

// While a message window is open, RefreshUI does not bring progress back, but this still keeps the
// connected state current.
void TfrmMain::RefreshUI2()
{
    if (m_Connection && !m_Closing && TfrmMessageDlg::Instance().IsShown())
        SetConnected(m_Connection->Connected());
}

// The order decides which progress is shown: first the manager's own (connecting), then a running
// read or write chain, then a busy slot; if none applies, an open window is hidden.
void TfrmMain::ShowProgress()
{
    TfrmProgressbarDlg &progress = TfrmProgressbarDlg::Instance();
    TDataSlot *slot = m_Connection->DataSlot();
    // A slot counts as busy while it reports a transfer mode and has not been cancelled.
    const bool slotBusy = slot && slot->ProgressbarTransferMode() != tmNone && !slot->Cancel();
    if (m_Connection->ProgressbarTransferMode() != tmNone) {
        progress.Init(m_Connection->ProgressbarTransferMode(), m_Connection->ProgressbarText(),
            m_Connection->ProgressbarPosition(), m_Connection->ProgressbarMax(),
            m_Connection->ProgressbarCancelButtonIsEnabled());
    } else if (m_Chain->Running()) {
        // A read or write is one operation for the user: one window from its first step to
        // its last, the bar counting the steps, the text naming the step's job.
        const bool read = m_Chain->Operation() == TReadWriteChain::opRead;
        double share = 0;
        if (slotBusy) {
            // The step's text is kept across ticks, so the window keeps naming the last job
            // between steps; it is cleared only when the window hides.
            m_ProgressText = slot->ProgressbarText();
            // With a max of zero, share stays 0, which avoids a division by zero; for example, 30
            // of 120 gives 0.25.
            if (slot->ProgressbarMax() > 0)
                share = double(slot->ProgressbarPosition()) / slot->ProgressbarMax();
        }
        if (m_ProgressText.isEmpty())
            m_ProgressText = Text(read ? "ReadProperties" : "WriteProperties");
        // The bar always runs from 0 to 1000: if m_Chain->Progress returns 0.4, it stands at 400.
        // For a chain, cancel is always enabled.
        progress.Init(read ? tmRead : tmWrite, m_ProgressText, m_Chain->Progress(share) * 1000, 1000, true);
    } else if (slotBusy) {
        progress.Init(slot->ProgressbarTransferMode(), slot->ProgressbarText(), slot->ProgressbarPosition(),
            slot->ProgressbarMax(), slot->ProgressbarCancelButtonIsEnabled());
    } else if (!progress.Hidden()) {
        m_ProgressText.clear();
        progress.hide();
    }
}

void TfrmMain::OnProgressCancelled(TTransferMode _TransferMode)
{
    Log(ltDebug, Sender(QStringLiteral("OnProgressCancelled")), QStringLiteral("Cancel.."));
    // Both the slot and the manager are told to cancel, since either may be running the transfer.
    if (m_Connection) {
        if (TDataSlot *slot = m_Connection->DataSlot())
            slot->SetCancel(true);
        m_Connection->SetCancel(true);
    }
    // Without a running chain, the read/write status is reset directly.
    if (m_Chain->Running())
        m_Chain->Cancel();
    else
        m_Main.ResetReadWriteOperationStatus();
    // A cancelled connect ends the link, records a "Canceled" event and resets the level to 2. Any
    // other cancel clears ENABLE_WRITE, so UpdateChangeMarks then treats the values as not read.
    if (_TransferMode == tmConnecting) {
        if (m_Connection)
            m_Connection->Disconnect();
        m_Main.AddKonfexEvent(QStringLiteral("Canceled"));
        m_Main.Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).SetAsInteger(2);
        SetActionsEnableds();
    } else {
        m_Main.Setting(QStringLiteral("ENABLE_WRITE")).SetAsBoolean(false);
    }
}

void TfrmMain::ShowMessage(TMessageType _Type, const QString &_Text)
{
    // An empty text or mtNone shows nothing.
    if (_Type == mtNone || _Text.isEmpty())
        return;
    TfrmMessageDlg::Instance().ShowMessage(_Type, this, _Text);
}

void TfrmMain::UpdateStatusBar()
{
    // Only m_lblStatusConnection is checked before the status labels are used, including
    // m_lblStatusModule and m_lblStatusDemo.
    if (!m_lblStatusConnection)
        return;
    const QString modeName
        = m_Connection ? Text(TConnectionManager::ModeName(m_Connection->ConnectionMode())) : QString();
    m_lblStatusConnection->setText((m_Connected ? Text("StatusConnected") : Text("StatusDisconnected"))
        + QStringLiteral(" (") + modeName + u')');
    QString module;
    if (m_Connected) {
        const QString uid = m_Main.Setting(QStringLiteral("UID_NEW")).AsString();
        const int level = m_Main.Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).AsInteger();
        // Level 2 or above is super admin, 1 is admin and anything lower is read-only; for
        // example, level 1 shows "StatusAdmin".
        const char *rights = level >= 2 ? "StatusSuperAdmin" : level == 1 ? "StatusAdmin" : "StatusReadOnly";
        if (!uid.isEmpty())
            module = Text("StatusModule") + QStringLiteral(": ") + uid + QStringLiteral("   ");
        module += Text(rights);
        // ENABLE_WRITE appends the "read" status after the rights.
        if (m_Main.Setting(QStringLiteral("ENABLE_WRITE")).AsBoolean())
            module += QStringLiteral("   ") + Text("StatusRead");
    }
    if (m_lblStatusModule->text() != module)
        m_lblStatusModule->setText(module);
    UpdateConnectionHint();
    m_lblStatusDemo->setText(Text("StatusDemo"));
}
