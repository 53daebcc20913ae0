// TfrmMain: the frame — actions, tool bar, navigation bar, page stack and status bar — the
// pages' registration, the form modes, taking actions away and giving them back, the
// language, and closing.
#include "Main.h"

#include "ChangeLook.h"
#include "FieldBinder.h"
#include "FormBuilder.h"
#include "GridView.h"
#include "Icons.h"
#include "MessageDlg.h"
#include "ProgressbarDlg.h"

#include "Pages/AboutPage.h"
#include "Pages/AdminPermissionsPage.h"
#include "Pages/AdvancedPage.h"
#include "Pages/AppidsPage.h"
#include "Pages/ChannelsPage.h"
#include "Pages/ConnectionPage.h"
#include "Pages/EventsPage.h"
#include "Pages/GeneralPage.h"
#include "Pages/IpCamPage.h"
#include "Pages/PageRegistry.h"
#include "Pages/RecordPages.h"
#include "Pages/RegistryPages.h"
#include "Pages/SettingsPage.h"
#include "Pages/StatusPage.h"
#include "RegistrySelectors.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/ConnectionManager.h"
#include "Connection/DataSlot.h"
#include "DataModules/EventModels.h"
#include "DataModules/FotaDM.h"
#include "DataModules/MainDM.h"
#include "DataModules/StatusAndDebugDM.h"
#include "DataModules/ModuleManagerDM.h"
#include "DataModules/MemData.h"
#include "Session/ModuleSession.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Interval in milliseconds shared by the single-shot read/write timer and both repeating display
// timers, so the display is refreshed about ten times a second.
constexpr int RefreshMs = 100;
// How long closing waits for the link to go down.
constexpr int CloseDisconnectTimeoutMs = 15000;
// Actions that DisableActions takes away carry this tag (the property "tag").
constexpr int ActionTag = 1;
// Marks an action that DisableActions has switched off. DisableActions only takes actions still
// tagged ActionTag, so an action already taken is never recorded twice, and EnableActions puts
// ActionTag back.
constexpr int TakenTag = 2;
// Name of the dynamic QObject property that CreateAction sets on every action it makes, and that
// DisableActions and EnableActions read and rewrite.
const char *TagProperty = "tag";

// Every caption in this window goes through here; the constant is passed both as the key and as
// the TextOr fallback argument.
QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

// Latin-1 overload for the string literals used as constants throughout this window.
QString Text(const char *_Constant)
{
    return Text(QString::fromLatin1(_Constant));
}

} // namespace

// Collects the session's data modules and connection parts as raw pointers into the session, so a
// context, and any window built from it, must not outlive that session.
TMainContext TMainContext::Of(TModuleSession &_Session)
{
    TMainContext context;
    context.Main = &_Session.Main();
    context.Models = &_Session.Models();
    context.Connection = &_Session.Manager();
    context.Chain = &_Session.Chain();
    context.Registry = &_Session.ModuleManager();
    context.Status = &_Session.StatusAndDebug();
    return context;
}

// Construction order matters. The binders come before the form builders that hold them by
// reference. RegisterPages comes before CreateActions, which makes one navigation action per page.
// CreateActions comes before CreateToolBar, which reads m_ToolbarActions. CreatePages comes before
// the registry selectors and CreateNavigation, which use the built connection page and m_Pages.
TfrmMain::TfrmMain(const TMainContext &_Context, QWidget *_Parent)
    : QMainWindow(_Parent)
    , TfrmBase(this)
    , m_Context(_Context)
    , m_Main(*_Context.Main)
    , m_Models(*_Context.Models)
    , m_Connection(_Context.Connection)
    , m_Chain(_Context.Chain)
{
    setObjectName(QStringLiteral("frmMain"));
    // The window is not deleted when closed; closing only hides it, and its owner decides when it
    // is destroyed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Admin and super-admin rights are assumed until a connection says otherwise.
    m_HasAdminPrivileges = true;
    m_HasSuperAdminPrivileges = true;
    // While m_CanEnable is set, SetDisabled(false) is free to enable the form; DisableActions
    // clears it.
    m_CanEnable = true;

    // Each finished read/write chain reports its outcome to OnChainFinished.
    connect(m_Chain, &TReadWriteChain::Finished, this,
        [this](const TReadWriteChain::TOutcome &_Outcome) { OnChainFinished(_Outcome); });

    // One binder per model: module properties, settings and the admin permissions interface. A
    // refused edit from any of them goes to OnEditorRefused.
    m_PropertyBinder = std::make_unique<TFieldBinder>(m_Main.mdModuleProperties());
    m_SettingsBinder = std::make_unique<TFieldBinder>(m_Main.mdSettings());
    m_PermissionsBinder
        = std::make_unique<TFieldBinder>(m_Models.dmAdminPermissions().mdAdminPermissionsInterface());
    for (TFieldBinder *binder : { m_PropertyBinder.get(), m_SettingsBinder.get(), m_PermissionsBinder.get() })
        connect(binder, &TFieldBinder::Refused, this, &TfrmMain::OnEditorRefused);
    // Each form builder builds editors on its own binder; the pages reach the builders through the
    // TPageContext made in RegisterPages.
    m_PropertyForms = std::make_unique<TFormBuilder>(*m_PropertyBinder, nullptr);
    m_SettingsForms = std::make_unique<TFormBuilder>(*m_SettingsBinder, nullptr);
    m_PermissionForms = std::make_unique<TFormBuilder>(*m_PermissionsBinder, nullptr);

    RegisterPages();
    CreateActions();
    CreateToolBar();
    CreatePages();
    // The connection page's selectors list the registry's modules and servers.
    if (m_Context.Registry)
        new TRegistrySelectors(*m_Context.Registry, m_Main, m_SettingsForms->Binder(), m_ConnectionPage);
    CreateNavigation();
    CreateStatusBar();
    AttachChecks();
    WireChangeMarks();

    // Single-shot: it fires once per start, so ReadWriteTimerTick runs only when something starts
    // the timer again.
    jvtReadWriteTimer = new QTimer(this);
    jvtReadWriteTimer->setObjectName(QStringLiteral("jvtReadWriteTimer"));
    jvtReadWriteTimer->setInterval(RefreshMs);
    jvtReadWriteTimer->setSingleShot(true);
    connect(jvtReadWriteTimer, &QTimer::timeout, this, &TfrmMain::ReadWriteTimerTick);
    // A step's job that moved the chain on starts the next step at once; the timer only
    // watches a step that queued no job.
    connect(m_Chain, &TReadWriteChain::StatusChanged, this, [this] {
        // Runs the tick early only while a tick is pending. The connection is queued, so the tick
        // runs after the chain has finished emitting, not inside its signal.
        if (jvtReadWriteTimer->isActive())
            ReadWriteTimerTick();
    }, Qt::QueuedConnection);
    // Both display timers repeat; they are not started until DoAfterCreated and are stopped first
    // thing in FormClose.
    jvtRefreshUI = new QTimer(this);
    jvtRefreshUI->setObjectName(QStringLiteral("jvtRefreshUI"));
    jvtRefreshUI->setInterval(RefreshMs);
    connect(jvtRefreshUI, &QTimer::timeout, this, &TfrmMain::RefreshUI);
    jvtRefreshUI2 = new QTimer(this);
    jvtRefreshUI2->setObjectName(QStringLiteral("jvtRefreshUI2"));
    jvtRefreshUI2->setInterval(RefreshMs);
    connect(jvtRefreshUI2, &QTimer::timeout, this, &TfrmMain::RefreshUI2);
    // The link coming up, the connect sequence ending and the link going down are shown at
    // once, not on the display round: the window refreshes as soon as the manager says so.
    if (m_Connection) {
        // The check on jvtRefreshUI keeps the listener from refreshing before DoAfterCreated
        // starts the display timers. It also stops it after FormClose has stopped them, while
        // closing waits for the link to go down.
        m_Connection->SetStateListener([this] {
            if (jvtRefreshUI->isActive())
                RefreshUI();
        });
    }

    // What the models want the window to follow.
    connect(&m_Main, &TdmMain::MessageRequested, this, &TfrmMain::ShowMessage);
    // Messages from the voice captions model are shown the same way as those from the main data
    // module.
    connect(&m_Models.dmVoiceCaptions(), &TdmVoiceCaptions::MessageRequested, this, &TfrmMain::ShowMessage);
    connect(&m_Main, &TdmMain::ActionsRefreshRequested, this, [this] {
        // Requests that arrive during the init phase are dropped.
        if (!InitPhase())
            ActualizePrivileges();
    });
    connect(&m_Main, &TdmMain::ModuleEditorSettingsRequested, this, &TfrmMain::ApplyFieldStates);
    connect(&m_Main, &TdmMain::ProVersionChanged, this, &TfrmMain::SetActionsVisibilities);
    WireMonitor();

    // Cancelling the shared progress dialog is handled by OnProgressCancelled.
    connect(&TfrmProgressbarDlg::Instance(), &TfrmProgressbarDlg::Cancelled, this,
        &TfrmMain::OnProgressCancelled);

    // Ctrl+0 steps through the languages; the key is taken whatever it does.
    auto *nextLanguage = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this);
    nextLanguage->setObjectName(QStringLiteral("scNextLanguage"));
    // With ApplicationShortcut, the key works while any window of the application is active, not
    // only this one.
    nextLanguage->setContext(Qt::ApplicationShortcut);
    connect(nextLanguage, &QShortcut::activated, this, &TfrmMain::StepLanguage);

    // Registers this window as the current one. The destructor unregisters it only if it is still
    // current, so a newer window stays installed.
    TMainWindowLink::Install(this);
    // Default size; its width matches the splitter's starting sizes of 230 + 950.
    resize(1180, 760);
}

TfrmMain::~TfrmMain()
{
    // The listener lambda captures this, so it is cleared before the window goes away.
    if (m_Connection)
        m_Connection->SetStateListener({});
    if (TMainWindowLink::Current() == this)
        TMainWindowLink::Install(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Actions, tool bar, navigation

QAction *TfrmMain::CreateAction(const char *_Name, const char *_CaptionConstant, const QString &_Icon,
    std::function<void()> _Execute, bool _OnToolbar)
{
    // Converts the Latin-1 name and caption constant, then forwards to the QString overload.
    return CreateAction(QString::fromLatin1(_Name), QString::fromLatin1(_CaptionConstant), _Icon,
        std::move(_Execute), _OnToolbar);
}

// Each action made here is tagged ActionTag so DisableActions can take it. Its caption constant is
// kept in m_ActionCaptions so Localize can translate it again. It is added to the window, so it
// appears in actions() and its shortcut works. Actions with _OnToolbar go into m_ToolbarActions,
// which CreateToolBar and HostAction use.
QAction *TfrmMain::CreateAction(const QString &_Name, const QString &_CaptionConstant, const QString &_Icon,
    std::function<void()> _Execute, bool _OnToolbar)
{
    auto *action = new QAction(this);
    action->setObjectName(_Name);
    action->setProperty(TagProperty, ActionTag);
    if (!_Icon.isEmpty())
        action->setIcon(Icons::Get(_Icon));
    m_ActionCaptions.insert(action, _CaptionConstant);
    action->setText(Text(_CaptionConstant));
    // The callback is copied into the lambda, so callers may pass temporaries.
    connect(action, &QAction::triggered, this, [_Execute] { _Execute(); });
    addAction(action);
    if (_OnToolbar)
        m_ToolbarActions << action;
    return action;
}

// Every page gets the same TPageContext, and the grid lambda turns a record descriptor into a
// TGridPage. The registry and server pages are added only when a registry exists, and the
// monitoring group only with status and debug data, so otherwise those pages are absent.
void TfrmMain::RegisterPages()
{
    m_PageRegistry = std::make_unique<TPageRegistry>();
    const TPageContext context { m_Main, m_Models, *m_PropertyForms, *m_SettingsForms, *m_PermissionForms,
        *this, m_Context.Registry, m_Context.Status };
    TPageRegistry &pages = *m_PageRegistry;
    const auto grid = [&context](TGridPageDescriptor _Descriptor) {
        return std::make_unique<TGridPage>(context, std::move(_Descriptor));
    };
    const QString connection = QStringLiteral("nbgConnection");
    const QString device = QStringLiteral("nbgDevice");
    const QString konfex = QStringLiteral("nbgKonfex");
    // The connection flow owns the connection page's widgets (MainConnection.cpp).
    pages.Add(connection,
        std::make_unique<TConnectionPage>(
            context, [this](QWidget *) { return CreateConnectionPage(); },
            [this] { LocalizeConnectionPage(); }));
    if (m_Context.Registry) {
        pages.Add(connection, std::make_unique<TModuleRegistryPage>(context));
        pages.Add(connection, std::make_unique<TServersPage>(context));
    }
    pages.Add(device, std::make_unique<TGeneralPage>(context));
    pages.Add(device, std::make_unique<TAppidsPage>(context));
    pages.Add(device, std::make_unique<TChannelsPage>(context));
    pages.Add(device, grid(RecordPages::Shemas(context)));
    pages.Add(device, grid(RecordPages::Inputs(context)));
    pages.Add(device, grid(RecordPages::InEvents(context)));
    pages.Add(device, grid(RecordPages::ServiceEvents(context)));
    pages.Add(device, grid(RecordPages::UevCfg(context)));
    pages.Add(device, std::make_unique<TIpCamPage>(context));
    pages.Add(device, grid(RecordPages::VoiceCaptions(context)));
    pages.Add(device, std::make_unique<TAdminPermissionsPage>(context));
    pages.Add(device, std::make_unique<TAdvancedPage>(context));
    if (m_Context.Status) {
        const QString monitoring = QStringLiteral("nbgMonitoring");
        pages.Add(monitoring, std::make_unique<TStatusPage>(context));
        pages.Add(monitoring, std::make_unique<TEventsPage>(context));
        pages.Add(monitoring, std::make_unique<TDebugLogPage>(context));
    }
    pages.Add(konfex, std::make_unique<TSettingsPage>(context));
    pages.Add(konfex, std::make_unique<TAboutPage>(context));
}

// Creates the command actions, then one navigation action per registered page, then the exclusive
// connection-mode actions. It must run after RegisterPages and before CreateToolBar and
// CreateNavigation, which read what it fills in.
void TfrmMain::CreateActions()
{
    actConnect = CreateAction("actConnect", "actConnect", QStringLiteral("network-transmit-receive"),
        [this] { actConnectExecute(); });
    actDisconnect = CreateAction("actDisconnect", "actDisconnect", QStringLiteral("network-offline"),
        [this] { actDisconnectExecute(); });
    actRead = CreateAction("actRead", "actRead", QStringLiteral("go-down"), [this] { actReadExecute(); });
    actWrite = CreateAction("actWrite", "actWrite", QStringLiteral("go-up"), [this] { actWriteExecute(); });
    actAppend = CreateAction(
        "actAppend", "actAppend", QStringLiteral("list-add"), [this] { RunRecordCommand(rcAppend); });
    actClone = CreateAction(
        "actClone", "actClone", QStringLiteral("edit-copy"), [this] { RunRecordCommand(rcClone); });
    actModify = CreateAction("actModify", "actModify", QStringLiteral("document-properties"),
        [this] { RunRecordCommand(rcModify); });
    actDelete = CreateAction(
        "actDelete", "actDelete", QStringLiteral("edit-delete"), [this] { RunRecordCommand(rcDelete); });
    actResetLayout = CreateAction(
        "actResetLayout", "actResetLayout", QStringLiteral("edit-undo"), [this] { actResetLayoutExecute(); });
    actExport = CreateAction(
        "actExport", "actExport", QStringLiteral("document-save-as"), [this] { actExportExecute(); });
    actImport = CreateAction(
        "actImport", "actImport", QStringLiteral("document-open"), [this] { actImportExecute(); });
    CreateFlashActions();
    CreateMonitorActions();
    CreateDeviceActions();
    // Maps each record command to its action for TriggerRecordCommand.
    m_RecordActions
        = { { rcModify, actModify }, { rcDelete, actDelete }, { rcAppend, actAppend }, { rcClone, actClone } };
    // The registry pages read the registry again (after another program held it locked).
    QAction *actRefresh = CreateAction("actRefresh", "actRefresh", QStringLiteral("view-refresh"), [this] {
        // Without a registry, the action only re-evaluates which actions are enabled.
        if (m_Context.Registry)
            m_Context.Registry->Refresh();
        SetActionsEnableds();
    });
    CreateRegistryActions();
    m_PageToolbarActions = { actAppend, actClone, actModify, actDelete, actRefresh, actDirectConnect,
        actCreateModuleShortcut, actGetQivNextModules, actResetLayout, actExport, actImport };
    actConnect->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    actRead->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Not Ctrl+W: on Linux desktops that closes a window, and here it would program the module.
    actWrite->setShortcut(QKeySequence(Qt::Key_F9));
    // Delete is bound with Qt::WidgetWithChildrenShortcut, so it fires only while the focus is in
    // this window or one of its child widgets.
    actDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    actDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    // The navigation actions: one for each page.
    for (TPage *page : m_PageRegistry->Pages()) {
        // The navigation action's own callback is empty; its triggered signal goes to ShowPage,
        // which needs the action to find its page. The two maps let ShowPage, MarkNavItem and
        // CreateNavigation move between pages and actions in either direction.
        QAction *action = CreateAction(
            page->ActionName(), page->CaptionConstant(), page->Icon(), [] {}, false);
        connect(action, &QAction::triggered, this, [this, action] { ShowPage(action); });
        m_PageOfAction.insert(action, page);
        m_ActionOfPage.insert(page, action);
    }
    // Both are navigation actions found by name among the window's children; findChild gives
    // nullptr if no registered page uses that action name.
    actConnectionParameters = findChild<QAction *>(QStringLiteral("actConnectionParameters"));
    actGeneralSettings = findChild<QAction *>(QStringLiteral("actGeneralSettings"));

    // The connection modes: one is down at a time.
    m_ModeGroup = new QActionGroup(this);
    m_ModeGroup->setExclusive(true);
    const auto mode
        = [this](const char *_Name, const char *_Caption, const char *_Icon, TConnectionMode _Mode) {
              QAction *action = CreateAction(
                  _Name, _Caption, QString::fromLatin1(_Icon),
                  [this, _Mode] { SetConnectionModeExecute(_Mode); }, false);
              action->setCheckable(true);
              m_ModeGroup->addAction(action);
              m_ModeOfAction.insert(action, _Mode);
              return action;
          };
    actSetConnectionModeUSB
        = mode("actSetConnectionModeUSB", "actSetConnectionModeUSB", "drive-removable-media", cmUSB);
    actSetConnectionModeZax
        = mode("actSetConnectionModeZax", "actSetConnectionModeZax", "network-server", cmZax);
    actSetConnectionModeNivomon
        = mode("actSetConnectionModeNivomon", "actSetConnectionModeNivomon", "network-workgroup", cmNivoMon);
    actSetConnectionModeDaveZav
        = mode("actSetConnectionModeDaveZav", "actSetConnectionModeDaveZav", "network-wireless", cmDaveZav);
    actSetConnectionModeUDP
        = mode("actSetConnectionModeUDP", "actSetConnectionModeUDP", "network-wired", cmUDP);
    // USB is the checked mode at start.
    actSetConnectionModeUSB->setChecked(true);
}

// Fixed tool bar holding m_ToolbarActions in creation order. Its toggle-view action is hidden, so
// the tool bar cannot be switched off from the context menu.
void TfrmMain::CreateToolBar()
{
    m_tbMain = new QToolBar(this);
    m_tbMain->setObjectName(QStringLiteral("tbMain"));
    m_tbMain->setMovable(false);
    m_tbMain->setFloatable(false);
    m_tbMain->setIconSize(QSize(32, 32));
    m_tbMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_tbMain->toggleViewAction()->setVisible(false);
    for (QAction *action : std::as_const(m_ToolbarActions))
        m_tbMain->addAction(action);
    addToolBar(Qt::TopToolBarArea, m_tbMain);
}

// Group rows keep their caption constant under Qt::UserRole so Localize can translate them again;
// page rows keep their action under Qt::UserRole + 1. Each page row follows its action's changed
// signal, so hiding or renaming the action hides or renames the row.
void TfrmMain::CreateNavigation()
{
    m_nbMain = new QTreeWidget(this);
    m_nbMain->setObjectName(QStringLiteral("nbMain"));
    m_nbMain->setHeaderHidden(true);
    m_nbMain->setRootIsDecorated(false);
    m_nbMain->setIndentation(8);
    m_nbMain->setIconSize(QSize(24, 24));
    m_nbMain->setUniformRowHeights(false);
    m_nbMain->setExpandsOnDoubleClick(false);
    m_nbMain->setFrameShape(QFrame::NoFrame);
    m_nbMain->setMinimumWidth(210);

    QFont groupFont = m_nbMain->font();
    groupFont.setBold(true);
    for (const TPageRegistry::TGroup &group : m_PageRegistry->Groups()) {
        auto *item = new QTreeWidgetItem(m_nbMain);
        item->setData(0, Qt::UserRole, group.Name);
        item->setText(0, Text(group.Name));
        item->setFont(0, groupFont);
        // Group rows are enabled but not selectable.
        item->setFlags(Qt::ItemIsEnabled);
        item->setSizeHint(0, QSize(0, 28));
        m_NavGroups << item;
        for (const TPage *page : group.Pages) {
            QAction *action = m_ActionOfPage.value(page);
            auto *child = new QTreeWidgetItem(item);
            child->setText(0, action->text());
            child->setIcon(0, action->icon());
            child->setData(0, Qt::UserRole + 1, QVariant::fromValue<QObject *>(action));
            child->setSizeHint(0, QSize(0, 30));
            m_NavItemOfAction.insert(action, child);
            connect(action, &QAction::changed, m_nbMain, [child, action] {
                child->setHidden(!action->isVisible());
                child->setText(0, action->text());
            });
        }
    }
    m_nbMain->expandAll();
    // A group's header folds its pages away and back.
    connect(m_nbMain, &QTreeWidget::itemClicked, this, [](QTreeWidgetItem *_Item) {
        if (!_Item->parent())
            _Item->setExpanded(!_Item->isExpanded());
    });
    // The page follows the current item: a click, or the arrow keys.
    connect(m_nbMain, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *_Item) {
        // m_MarkingNavItem is set while MarkNavItem moves the current row itself; without it, that
        // move would trigger the action and run ShowPage a second time. A group row holds no
        // action, so the cast gives nullptr and nothing runs.
        if (m_MarkingNavItem || !_Item)
            return;
        if (auto *action = qobject_cast<QAction *>(_Item->data(0, Qt::UserRole + 1).value<QObject *>()))
            action->trigger();
    });

    // The navigation tree keeps its width (stretch 0) and the pages take any extra space; 230 +
    // 950 = 1180, the window's default width.
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splMain"));
    splitter->addWidget(m_nbMain);
    splitter->addWidget(m_Pages);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    splitter->setSizes({ 230, 950 });
    setCentralWidget(splitter);
}

// The connection and module labels sit on the left, with the module label taking the spare width.
// Changes, operation result and the demo mark are permanent widgets on the right, and the demo
// label is visible only when the context's Demo is set.
void TfrmMain::CreateStatusBar()
{
    m_lblStatusConnection = new QLabel(this);
    m_lblStatusConnection->setObjectName(QStringLiteral("lblStatusConnection"));
    m_lblStatusModule = new QLabel(this);
    m_lblStatusModule->setObjectName(QStringLiteral("lblStatusModule"));
    m_lblStatusDemo = new QLabel(this);
    m_lblStatusDemo->setObjectName(QStringLiteral("lblStatusDemo"));
    m_lblStatusDemo->setVisible(m_Context.Demo);
    m_lblStatusDemo->setStyleSheet(QStringLiteral("QLabel { color: #9c4a00; font-weight: bold; }"));
    // The result of the last read or write.
    m_lblStatusOperation = new QLabel(this);
    m_lblStatusOperation->setObjectName(QStringLiteral("lblStatusOperation"));
    // How many changes the module lacks; shown only when there are any.
    m_lblStatusChanges = new QLabel(this);
    m_lblStatusChanges->setObjectName(QStringLiteral("lblStatusChanges"));
    m_lblStatusChanges->setFont(ChangeLook::ChangedFont(m_lblStatusChanges->font(), true));
    m_lblStatusChanges->setVisible(false);
    statusBar()->addWidget(m_lblStatusConnection);
    statusBar()->addWidget(m_lblStatusModule, 1);
    statusBar()->addPermanentWidget(m_lblStatusChanges);
    statusBar()->addPermanentWidget(m_lblStatusOperation);
    statusBar()->addPermanentWidget(m_lblStatusDemo);
}

// Each page's Build returns the widget that is stacked, in the registry's page order.
void TfrmMain::CreatePages()
{
    m_Pages = new QStackedWidget(this);
    m_Pages->setObjectName(QStringLiteral("pcMain"));
    // Every page is built at start: the grids' layouts and the editors' checks need them.
    for (TPage *page : m_PageRegistry->Pages())
        m_Pages->addWidget(page->Build(m_Pages));
}

QWidget *TfrmMain::CurrentPage() const
{
    return m_Pages->currentWidget();
}

TPage *TfrmMain::ActivePage() const
{
    // Returns nullptr until CreatePages has made the stack, so it can be called during
    // construction.
    return m_Pages ? m_PageRegistry->ByWidget(m_Pages->currentWidget()) : nullptr;
}

// Finds a page's widget by its navigation action name; nullptr when no page has that name.
QWidget *TfrmMain::Page(const QString &_ActionName) const
{
    const TPage *page = m_PageRegistry->ByAction(_ActionName);
    return page ? page->Widget() : nullptr;
}

// Searches only the tool bar actions, not every action of the window; nullptr when none has that
// object name.
QAction *TfrmMain::HostAction(const QString &_Name) const
{
    for (QAction *action : m_ToolbarActions) {
        if (action->objectName() == _Name)
            return action;
    }
    return nullptr;
}

// Triggers every action mapped to the command; m_RecordActions holds one action per command, so
// this is a single trigger.
void TfrmMain::TriggerRecordCommand(TRecordCommand _Command)
{
    for (const auto &[command, action] : std::as_const(m_RecordActions)) {
        if (command == _Command)
            action->trigger();
    }
}

void TfrmMain::LanguageChanged()
{
    Localize();
}

// Creates a grid and registers it in m_Grids, where ValidateActiveEditor commits its open cell and
// Localize translates it. Refused edits show as error messages. A change of current record, or of
// the rows, re-evaluates which actions are enabled.
TGridView *TfrmMain::AddGrid(
    const QString &_Name, TMemData &_Table, const QStringList &_Columns, QWidget *_Parent)
{
    auto *grid = new TGridView(_Name, _Table, _Columns, _Parent);
    m_Grids << grid;
    AddGridView(grid->View());
    connect(&grid->EditModel(), &TRecordEditModel::Refused, this,
        [this](const QString &_Constant) { ShowMessage(mtError, Text(_Constant)); });
    connect(grid, &TGridView::CurrentRecordChanged, this, &TfrmMain::SetActionsEnableds);
    connect(&grid->SortModel(), &QAbstractItemModel::rowsInserted, this, &TfrmMain::SetActionsEnableds);
    connect(&grid->SortModel(), &QAbstractItemModel::rowsRemoved, this, &TfrmMain::SetActionsEnableds);
    connect(&grid->SortModel(), &QAbstractItemModel::modelReset, this, &TfrmMain::SetActionsEnableds);
    return grid;
}

// ---------------------------------------------------------------------------------------------
// Pages

bool TfrmMain::Prologue(QAction *_Action)
{
    // Every page change passes through here first. An invalid entry stops it by returning false;
    // otherwise the action is logged as, for example, actGeneralSettings(frmMain) with Execute..,
    // frmMain being this window's object name.
    if (ValidateActiveEditor())
        return false;
    Log(ltDebug, _Action->objectName() + QStringLiteral("(") + objectName() + QStringLiteral(")"),
        QStringLiteral("Execute.."));
    return true;
}

void TfrmMain::ShowPage(QAction *_Action)
{
    // When validation refuses, the tree has already moved to the clicked row, so MarkNavItem puts
    // it back on the page still shown.
    if (!Prologue(_Action)) {
        // The navigation bar goes back to the page that stays.
        if (const TPage *current = ActivePage())
            MarkNavItem(m_ActionOfPage.value(current));
        return;
    }
    // Only actions recorded in m_PageOfAction lead to a page; any other action leaves the page as
    // it is.
    QWidget *page = m_PageOfAction.contains(_Action) ? m_PageOfAction.value(_Action)->Widget() : nullptr;
    if (!page)
        return;
    m_Pages->setCurrentWidget(page);
    MarkNavItem(_Action);
    // Visibilities and custom properties are set after the switch, so they fit the new page.
    SetActionsVisibilities();
    SetCustomProperties(page);
}

void TfrmMain::MarkNavItem(QAction *_Action)
{
    // Moves the tree's current row to the action's row without triggering it; actions that have no
    // row are ignored.
    QTreeWidgetItem *item = m_NavItemOfAction.value(_Action);
    if (!item)
        return;
    m_MarkingNavItem = true;
    m_nbMain->setCurrentItem(item);
    m_MarkingNavItem = false;
}

bool TfrmMain::ValidateActiveEditor()
{
    // Returns true when an entry is invalid, either a focused editor that cannot commit or any
    // editor a binder reports as invalid. The flag is reset first, so each call judges afresh.
    m_HasValidationError = false;
    // A cell being typed into belongs to what comes next (a write above all).
    for (TGridView *grid : std::as_const(m_Grids))
        grid->CommitEditor();
    QList<TFieldBinder *> binders
        = { m_PropertyBinder.get(), m_SettingsBinder.get(), m_PermissionsBinder.get() };
    for (TFieldBinder *binder : binders) {
        if (!binder->CommitFocused())
            m_HasValidationError = true;
    }
    // For each binder with invalid editors, the first one's page is shown and that editor gets the
    // focus. When several binders have invalid editors, the last one checked keeps the focus; for
    // example, an invalid setting and an invalid permission end with the permission editor
    // focused.
    for (TFieldBinder *binder : binders) {
        const QList<QWidget *> invalid = binder->InvalidEditors();
        if (invalid.isEmpty())
            continue;
        m_HasValidationError = true;
        // The entry to correct gets the focus back, wherever the user went meanwhile.
        QWidget *editor = invalid.first();
        // The page changes only when the registry finds a page owning the editor and that page is
        // not already shown.
        if (const TPage *owner = m_PageRegistry->ByWidget(editor);
            owner && m_Pages->currentWidget() != owner->Widget()) {
            m_Pages->setCurrentWidget(owner->Widget());
            MarkNavItem(m_ActionOfPage.value(owner));
        }
        editor->setFocus();
    }
    return m_HasValidationError;
}

// ---------------------------------------------------------------------------------------------
// Form modes and actions

bool TfrmMain::Connected() const
{
    // Without a connection manager, the window counts as disconnected.
    return m_Connection ? m_Connection->Connected() : false;
}

void TfrmMain::SetFormMode(TFormMode _FormMode)
{
    // Form modes requested while InitPhase() and Created() both hold are ignored, and m_FormMode
    // stays unchanged.
    if (InitPhase() && Created())
        return;
    m_FormMode = _FormMode;
    // m_FormMode keeps the requested mode even while the form is disabled, so SetDisabled(false)
    // restores it. For example, connected and disabled gives fmDisabled: connect, disconnect, the
    // modes, the tool bar and the central widget are all off.
    const TFormMode effective = m_Disabled ? fmDisabled : m_FormMode;
    const auto modeAvailable = [this](QAction *_Action) {
        return m_Connection && m_Connection->HasConnectorFor(m_ModeOfAction.value(_Action));
    };
    const bool disconnected = effective == fmDisconnected;
    // Connect and Disconnect also stay off while DisableActions holds them.
    actConnect->setEnabled(disconnected && !m_TakenActions.contains(actConnect));
    actDisconnect->setEnabled(effective == fmConnected && !m_TakenActions.contains(actDisconnect));
    // A mode action is usable only while disconnected, and only if the manager has a connector for
    // its mode.
    for (QAction *mode : m_ModeGroup->actions())
        mode->setEnabled(disconnected && modeAvailable(mode));
    if (m_lcgConnectionParameters)
        m_lcgConnectionParameters->setEnabled(disconnected);
    SetActionsEnableds();
    ShowConnectionFields();
    const bool enabled = effective != fmDisabled;
    if (centralWidget())
        centralWidget()->setEnabled(enabled);
    m_tbMain->setEnabled(enabled);
}

void TfrmMain::SetDisabled(bool _Disabled)
{
    // While m_CanEnable is false, a request to enable becomes disabled. With m_CanEnable true the
    // result is _Disabled; with it false, both true and false give true.
    m_Disabled = (m_CanEnable || _Disabled) ? _Disabled : true;
    SetFormMode(m_FormMode);
}

void TfrmMain::DisableActions()
{
    // Until EnableActions runs, SetDisabled cannot enable the form.
    m_CanEnable = false;
    for (QAction *action : actions()) {
        // Only enabled actions still tagged ActionTag are taken. Actions that are already off are
        // not recorded, so EnableActions leaves them off.
        if (action->isEnabled() && action->property(TagProperty).toInt() == ActionTag) {
            action->setProperty(TagProperty, TakenTag);
            action->setEnabled(false);
            m_TakenActions << action;
        }
    }
}

void TfrmMain::EnableActions()
{
    // Actions deleted in the meantime show up as null QPointers and are skipped. Each surviving
    // action is enabled whatever the form mode.
    for (const QPointer<QAction> &action : std::as_const(m_TakenActions)) {
        if (action) {
            action->setProperty(TagProperty, ActionTag);
            action->setEnabled(true);
        }
    }
    // The list is cleared before SetDisabled, so SetFormMode no longer holds Connect or Disconnect
    // off and sets them, and the mode actions, to fit the current mode.
    m_TakenActions.clear();
    m_CanEnable = true;
    SetDisabled(false);
}

void TfrmMain::SetConnected(bool _Connected)
{
    // This is checked before the equal-state return, so every report of a connection while the
    // setting is on ends the link, even a repeated one.
    if (_Connected && m_Main.Setting(QStringLiteral("AUTHENTICATION_FAILED")).AsBoolean()) {
        // A remote module refused the password: the connection ends.
        actDisconnectExecute();
    }
    // Repeated reports of the same state change nothing.
    if (_Connected == m_Connected)
        return;
    m_Connected = _Connected;
    SetFormMode(_Connected ? fmConnected : fmDisconnected);
    TfrmMessageDlg &messages = TfrmMessageDlg::Instance();
    // An open question belongs to the previous state, so it is cancelled with mrCancel.
    if (messages.IsShown() && messages.MessageType() == mtQuestion)
        messages.done(mrCancel);
    SetActionsVisibilities();
    SetCustomProperties(CurrentPage());
    UpdateStatusBar();
    emit ConnectedChanged(_Connected);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void TfrmMain::DoAfterCreated()
{
    const QString sender = Sender(QStringLiteral("DoAfterCreated"));
    Log(ltDebug, sender, QStringLiteral("Do."));
    // The last creation step, before the grids take over their files.
    LoadFormLayout();
    // Without SAVE_LAYOUT, the stored grid settings are deleted here, before the pages'
    // AfterCreated runs.
    if (!m_Main.Setting(QStringLiteral("SAVE_LAYOUT")).AsBoolean())
        DeleteGridSettings();
    TfrmBase::DoAfterCreated();
    // Each page's AfterCreated runs after the base class's DoAfterCreated.
    for (TPage *page : m_PageRegistry->Pages())
        page->AfterCreated();

    // Not connected, also when that is already the state.
    m_Connected = true;
    // Setting m_Connected first gets past SetConnected's equal-state return, so the disconnected
    // form mode, visibilities and status bar are all applied.
    SetConnected(false);
    Localize();
    // Opens on the connection parameters page, with the admin password field focused when it
    // exists.
    ShowPage(actConnectionParameters);
    if (meAdminPassword)
        meAdminPassword->setFocus();
    SetActionsVisibilities();
    SetCustomProperties(CurrentPage());
    // The display timers start only now, and from here on the connection listener may also refresh
    // the window.
    jvtRefreshUI->start();
    jvtRefreshUI2->start();
    LoadWindowPosition(QStringLiteral("Main"));
    Log(ltDebug, sender, QStringLiteral("Done."));
}

void TfrmMain::Localize()
{
    const QString sender = QStringLiteral("Localize (Main)");
    // The lock is ended after the try block, so an exception from any step is logged and the
    // window is still unlocked.
    BeginWindowLock(121);
    // The language comes from the LOCALE_ID setting, which StepLanguage writes before calling
    // Localize.
    const int localeId = m_Main.Setting(QStringLiteral("LOCALE_ID")).AsInteger();
    Log(ltDebug, sender, QStringLiteral("Set LanguageID.. (%1)").arg(localeId));
    // An identifier no language file has (1038, Windows' Hungarian) means the built-in one.
    TLocalizer::Instance().SetLanguage(localeId);
    try {
        TfrmBase::Localize();
        for (auto it = m_ActionCaptions.cbegin(); it != m_ActionCaptions.cend(); ++it) {
            it.key()->setText(Text(it.value()));
            // The tool tip uses the caption constant with Hint appended, for example actReadHint
            // for actRead, and falls back to the translated caption.
            const QString hint = it.value() + QStringLiteral("Hint");
            QString toolTip = TLocalizer::Instance().HasText(hint) ? Text(hint) : it.key()->text();
            // The tool tip names the key the action has, so the two never disagree.
            if (const QKeySequence key = it.key()->shortcut(); !key.isEmpty())
                toolTip += QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + u')';
            it.key()->setToolTip(toolTip);
        }
        // The count and Write's reason in the new language.
        ScheduleChangeMarks();
        for (QTreeWidgetItem *group : std::as_const(m_NavGroups))
            group->setText(0, Text(group->data(0, Qt::UserRole).toString()));
        // Page rows copy their action's text, which was translated just above, so this loop must
        // follow the action loop.
        for (auto it = m_NavItemOfAction.cbegin(); it != m_NavItemOfAction.cend(); ++it)
            it.value()->setText(0, it.key()->text());
        m_Main.Localize();
        m_Models.Localize();
        if (m_Context.Status)
            m_Context.Status->Localize();
        m_PropertyForms->Localize();
        m_SettingsForms->Localize();
        m_PermissionForms->Localize();
        for (TGridView *grid : std::as_const(m_Grids))
            grid->SetTexts(Text("FilterRowText"), Text("NoDataToDisplayInfoText"));
        for (TPage *page : m_PageRegistry->Pages())
            page->Localize();
        // The grids show their new column captions.
        for (TGridView *grid : std::as_const(m_Grids)) {
            // Announcing every column, 0 to count − 1 (0 to 4 for five columns), makes the views
            // ask for their captions again; a grid with no columns is skipped, since that range
            // would be empty.
            const int count = grid->SourceModel().columnCount();
            if (count > 0)
                emit grid->SourceModel().headerDataChanged(Qt::Horizontal, 0, count - 1);
        }
        TfrmProgressbarDlg::Instance().Localize();
        TfrmMessageDlg::Instance().Localize();
        SetCustomProperties(CurrentPage());
    } catch (const std::exception &_Error) {
        Log(ltError, sender, QString::fromUtf8(_Error.what()));
    }
    EndWindowLock(121);
    // The title and status bar are redone after the lock, in the new language.
    UpdateTitle();
    UpdateStatusBar();
    Log(ltDebug, sender, QStringLiteral("Success."));
}

void TfrmMain::StepLanguage()
{
    // Ignored during the init phase, and whenever the MULTILANGUAGE setting is off.
    if (InitPhase() || !m_Main.Setting(QStringLiteral("MULTILANGUAGE")).AsBoolean())
        return;
    // The built-in language first, then those of the language files.
    QList<int> languages { TLocalizer::DefaultLanguageId };
    const TMemData &list = m_Main.mdLanguages();
    for (int row = 0; row < list.RecordCount(); ++row)
        languages << list.RowValue(row, QStringLiteral("LOCALE_ID")).toInt();
    // indexOf gives -1 for a language not in the list, and (-1 + 1) % size then picks the built-in
    // one. From the last entry the step wraps; for example, with [built-in, a, b] and b current,
    // (2 + 1) % 3 = 0.
    const int current = languages.indexOf(TLocalizer::Instance().LanguageId());
    const int next = languages.at((current + 1) % languages.size());
    // Localize reads the language back from this setting.
    m_Main.Setting(QStringLiteral("LOCALE_ID")).SetAsInteger(next);
    Localize();
}

// ---------------------------------------------------------------------------------------------
// Closing

void TfrmMain::closeEvent(QCloseEvent *_Event)
{
    // After one full close, later close events are accepted at once without repeating the
    // shutdown.
    if (m_ClosedDown) {
        _Event->accept();
        return;
    }
    FormClose(_Event);
}

void TfrmMain::FormClose(QCloseEvent *_Event)
{
    // The entry being made must be corrected (or discarded with Escape) first: closing
    // must never skip the disconnect below.
    if (ValidateActiveEditor()) {
        // m_CloseRefused records that the last close was refused because of an invalid entry.
        m_CloseRefused = true;
        _Event->ignore();
        return;
    }
    m_CloseRefused = false;
    // A write is not cut half way, and edits the module lacks are not dropped unasked.
    if (!AllowCloseDuringWrite()
        || (!m_CloseAfterWrite && !m_Chain->Running() && !ResolveUnwrittenChanges([this] { close(); }))) {
        // The close is refused when AllowCloseDuringWrite says no. With no write running and no
        // close-after-write pending, it is also refused when ResolveUnwrittenChanges says no; that
        // call receives a callback that calls close().
        _Event->ignore();
        return;
    }
    const QString sender = QStringLiteral("FormClose (frmMain)");
    Log(ltDebug, sender, QStringLiteral("Close.."));
    m_Closing = true;
    // The timers stop before the disconnect, so neither the display rounds nor the connection
    // listener refresh the window while it goes down.
    jvtRefreshUI->stop();
    jvtRefreshUI2->stop();
    jvtReadWriteTimer->stop();
    // A chain that is still running is cancelled, not awaited.
    if (m_Chain->Running())
        m_Chain->Cancel();

    // SAVE_LAYOUT decides, both here and below, whether the position and layout are saved or
    // deleted.
    const bool saveLayout = m_Main.Setting(QStringLiteral("SAVE_LAYOUT")).AsBoolean();
    if (saveLayout)
        SaveWindowPosition(QStringLiteral("Main"));
    else
        DeleteWindowPosition(QStringLiteral("Main"));
    TfrmProgressbarDlg::Instance().hide();
    hide();
    TfrmBase::FormClose();

    if (m_Connection) {
        m_Connection->SetKonfexEventLogEnabeld(false);
        // Waits up to CloseDisconnectTimeoutMs (15 s). If the link is still up by then, this is
        // only logged and closing goes on.
        if (!m_Connection->DisconnectAndWait(CloseDisconnectTimeoutMs))
            Log(ltWarning, sender, QStringLiteral("The link did not go down in time"));
    }
    if (saveLayout) {
        SaveFormLayout();
    } else {
        // Without SAVE_LAYOUT, the ini file, the grid settings and the form layout are all
        // cleared.
        m_Main.ClearIniFile();
        DeleteGridSettings();
        DeleteFormLayout();
    }
    // From here on, closeEvent accepts any further close at once.
    m_ClosedDown = true;
    Log(ltDebug, sender, QStringLiteral("Closed."));
    _Event->accept();
}

bool TfrmMain::eventFilter(QObject *_Watched, QEvent *_Event)
{
    // Passes every event on to QMainWindow's filter unchanged.
    return QMainWindow::eventFilter(_Watched, _Event);
}
