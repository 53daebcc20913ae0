#pragma once

#include "Base.h"
#include "MainWindowLink.h"

#include "Pages/PageRegistry.h"

#include "Connection/ConnectionContext.h"
#include "Connection/Job.h"
#include "DataModules/ReadWriteChain.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTimer;
struct TServerParameters;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TConnectionManager;
class TEventModels;
class TFieldBinder;
class TFormBuilder;
class TGridView;
class TMemData;
class TNumberEdit;
class TdmFota;
class TdmMain;
class TfrmChangePasswordDlg;
class TfrmFotaMagicDlg;
enum TPrivilegeLevel : int;
class TfrmVoiceParametersDlg;
class TdmModuleManager;
class TdmStatusAndDebug;
class TModuleSession;

// What the main window works with; the start-up creates all of it before the window.
struct TMainContext
{
    TdmMain *Main = nullptr;
    TEventModels *Models = nullptr;
    TConnectionManager *Connection = nullptr;
    // The read and write chains over Main and Models; the window drives them.
    TReadWriteChain *Chain = nullptr;
    // The module registry; null: no registry pages.
    TdmModuleManager *Registry = nullptr;
    // The module's status, events and logs; null: no monitoring pages.
    TdmStatusAndDebug *Status = nullptr;
    // Demo mode: USB reaches the simulated module; the window says so and shows its passwords.
    bool Demo = false;
    QString DemoAdminPassword;
    QString DemoSuperAdminPassword;

    // The session's model, models, connection manager and chain.
    static TMainContext Of(TModuleSession &_Session);
};

// The program's main window frmMain: every user command starts here. It does no device work
// itself — it checks the window's state and the user's input, then calls the connection
// manager or a data module, and follows what the background threads do on 100 ms timers
// (connection state, messages and progress of the request engine and the connection manager).
//
// A navigation bar on the left shows one page at a time: the connection page with its mode
// bar and the program's event list, the module's configuration pages (forms bound to the
// module's properties, grids of its record tables), the settings and the about page. Read and
// write run on TReadWriteChain, driven by the window's own timer.
//
// The pages are TPage objects in a TPageRegistry (src/gui/Pages/): the window builds its
// navigation and page stack from the registry, asks the current page whether Read and Write
// belong to it and which record commands it offers, and hands those commands to it.
//
// The window is split by concern: MainWindow.cpp (frame, navigation, actions, the pages'
// registration, form modes, closing), MainConnection.cpp (connection page and flow, refresh
// timers), MainReadWrite.cpp (read and write), MainPagesProgram.cpp (caption and layout reset),
// MainLayout.cpp (the layout kept between runs, screen tips) and MainRules.cpp (what is
// visible, enabled and editable, and the editors' checks).
class TfrmMain : public QMainWindow, public TfrmBase, public TMainWindowLink, public TPageHost
{
    Q_OBJECT
public:
    explicit TfrmMain(const TMainContext &_Context, QWidget *_Parent = nullptr);
    ~TfrmMain() override;

    // --- Life cycle (the start-up calls them in this order)
    void DoAfterCreated() override;
    // Acts on the command line once the window is shown (the one-argument grammar).
    void DoAfterShow(const QString &_Argument);
    void Localize() override;

    // --- TMainWindowLink
    QWidget *MainWidget() override { return this; }
    TFormMode FormMode() const override { return m_FormMode; }
    void SetFormMode(TFormMode _FormMode) override;
    bool Connected() const override;
    bool Disabled() const override { return m_Disabled; }
    void SetDisabled(bool _Disabled) override;
    void DisableActions() override;
    void EnableActions() override;
    void SetActionsEnableds() override;

    // --- TPageHost
    QWidget *HostWindow() override { return this; }
    TGridView *AddGrid(
        const QString &_Name, TMemData &_Table, const QStringList &_Columns, QWidget *_Parent) override;
    void TriggerRecordCommand(TRecordCommand _Command) override;
    QAction *HostAction(const QString &_Name) const override;
    void LanguageChanged() override;

    // --- State and rules
    // The connection state the window last took over from the connection manager.
    bool IsConnected() const { return m_Connected; }
    void SetConnected(bool _Connected);
    void SetActionsVisibilities();
    void SetCustomProperties(QWidget *_Page);
    void ActualizePrivileges();
    bool HasAdminPrivileges() const { return m_HasAdminPrivileges; }
    bool HasSuperAdminPrivileges() const { return m_HasSuperAdminPrivileges; }

    // --- Layout between runs (MainLayout.cpp): the navigation bar and the tool bars in the
    // layouts folder, taken over only from a known version of their form (see TLayoutVersions).
    void LoadFormLayout();
    void SaveFormLayout();
    void DeleteFormLayout();
    // The grid views' files, as the base deletes them, logged as the window's step.
    void DeleteGridSettings() override;
    // Shows the screen tip of _Action (its texts _Action's name + "Header" and + "Description"):
    // the header, an empty line and the description, as a warning or as information.
    void ShowScreentip(QAction *_Action, bool _Warning);

    // --- Commands other windows use
    void Disconnect();
    // Waits 500 ms, then disconnects (after a command that restarts the module).
    void ForceDisconnect();

    // --- For the start-up and the tests
    // The names the configuration-file dialog answers with next, in order, instead of showing
    // itself (an empty name cancels).
    static void SetNextConfigFileName(const QString &_FileName);
    // The same for the firmware file dialog.
    static void SetNextFirmwareFileName(const QString &_FileName);
    // The same for the list file dialog of "Mentés fájlba".
    static void SetNextCsvFileName(const QString &_FileName);
    // The modem update offers' data file (the start-up sets it).
    static void SetModemFotaFileName(const QString &_FileName);
    TReadWriteChain &Chain() const { return *m_Chain; }
    QStackedWidget *Pages() const { return m_Pages; }
    QWidget *CurrentPage() const;
    QWidget *Page(const QString &_ActionName) const;
    TPageRegistry &PageRegistry() const { return *m_PageRegistry; }
    // The page shown now.
    TPage *ActivePage() const;
    // The binders of the property record and of the settings record.
    TFieldBinder &PropertyBinder() const { return *m_PropertyBinder; }
    TFieldBinder &SettingsBinder() const { return *m_SettingsBinder; }
    QList<TGridView *> Grids() const { return m_Grids; }
    // Closing refused because an entry must first be corrected (the last close attempt).
    bool CloseRefused() const { return m_CloseRefused; }
    // The result of the last read or write, as the status bar shows it.
    QString OperationResult() const;
    // The changes the pages hold that the module lacks, as the status bar counts them (0
    // until a configuration is read).
    int ShownUnwrittenChanges() const { return m_UnwrittenChanges; }
    // The values of the pages were read from the connected module (they do not look greyed).
    bool ValuesRead() const { return m_ValuesRead; }

signals:
    // The window took over a new connection state (after its refresh timer saw it).
    void ConnectedChanged(bool _Connected);
    // A read or write ended.
    void OperationFinished(TReadWriteChain::TOutcome _Outcome);

protected:
    void closeEvent(QCloseEvent *_Event) override;
    bool eventFilter(QObject *_Watched, QEvent *_Event) override;

private:
    // --- MainWindow.cpp
    QAction *CreateAction(const char *_Name, const char *_CaptionConstant, const QString &_Icon,
        std::function<void()> _Execute, bool _OnToolbar = true);
    QAction *CreateAction(const QString &_Name, const QString &_CaptionConstant, const QString &_Icon,
        std::function<void()> _Execute, bool _OnToolbar = true);
    // The pages in navigation order and groups.
    void RegisterPages();
    void CreateActions();
    void CreateNavigation();
    void CreateToolBar();
    void CreateStatusBar();
    void CreatePages();
    void ShowPage(QAction *_Action);
    void MarkNavItem(QAction *_Action);
    // The common start of an action: the focused editor's entry must pass; logs the action.
    bool Prologue(QAction *_Action);
    bool ValidateActiveEditor();
    void StepLanguage();
    void ApplyLanguage();
    void UpdateTitle();
    void FormClose(QCloseEvent *_Event);

    // --- MainLayout.cpp
    // The full name of a file in the layouts folder; empty when there is no such folder.
    QString LayoutFile(const QString &_Name) const;
    void RestoreNavbarLayout(const QString &_FileName);
    void RestoreDockingLayout(const QString &_FileName);

    // --- MainConnection.cpp
    QWidget *CreateConnectionPage();
    void actConnectExecute();
    void actDisconnectExecute();
    void SetConnectionModeExecute(TConnectionMode _Mode);
    void ApplyConnectionMode();
    void ShowConnectionFields();
    void RefreshUI();
    void RefreshUI2();
    void ShowProgress();
    void OnProgressCancelled(TTransferMode _TransferMode);
    void ShowMessage(TMessageType _Type, const QString &_Text);
    void UpdateStatusBar();
    void UpdateConnectionHint();
    void LocalizeConnectionPage();

    // --- MainReadWrite.cpp
    void actReadExecute();
    void actWriteExecute();
    // Starts the write chain; false when it did not start (a refusal was shown).
    bool StartWrite();
    void ReadWriteTimerTick();
    void OnChainFinished(const TReadWriteChain::TOutcome &_Outcome);
    // Before something replaces the model (read, disconnect, close): when it holds changes
    // the module lacks, the user chooses to write them first, to discard them or to cancel.
    // True when the caller goes on now. On "Write" the write starts and _Then runs once it
    // has succeeded.
    bool ResolveUnwrittenChanges(std::function<void()> _Then);
    // Closing while a write runs: false keeps the window open. The user may stop the write
    // after its running command; the window then closes when the write has ended.
    bool AllowCloseDuringWrite();
    // The result line of a read or a write: in the status bar and the program's events.
    void ShowOperationResult(const QString &_Text);
    QString OutcomeText(const TReadWriteChain::TOutcome &_Outcome) const;

    // --- MainChanges.cpp
    // Follows the tables the window shows, so that the marks and the count follow the edits.
    void WireChangeMarks();
    // Once the events of now have run, UpdateChangeMarks (edits come in bursts).
    void ScheduleChangeMarks();
    // Marks the changed editors and records, greys what was not read, counts the changes in
    // the status bar and gives Write only when there is something to write.
    void UpdateChangeMarks();

    // --- MainPagesProgram.cpp
    void actResetLayoutExecute();
    // --- MainConfigFile.cpp
    void actExportExecute();
    void actImportExecute();
    // The configuration-file dialog: a name, or empty when cancelled.
    QString SelectConfigFile(bool _Save);

    // --- MainRegistry.cpp
    void CreateRegistryActions();
    void SetRegistryActionsEnableds();
    // Presses the mode's button and picks _Module in its selector; false when the mode is
    // not available.
    bool SelectRegisteredModule(TConnectionMode _Mode, const QString &_Module);
    // Runs Connect once the connection manager has switched to the chosen mode (checked every
    // 20 ms, at most _Rounds times; then Connect runs all the same).
    void ConnectWhenModeApplied(int _Rounds = 100);
    void actDirectConnectExecute();
    void actCreateModuleShortcutExecute();
    void actGetQivNextModulesExecute();
    // The start command's remote mode ("DaveZav", "NivoMon", "Zax", "DirectIP"; cmNone for any
    // other), and the name a shortcut gives for a module behind _Server (empty: none).
    static TConnectionMode StartMode(const QString &_Name);
    static QString StartModeName(const TServerParameters &_Server);

    // --- MainFlash.cpp
    void CreateFlashActions();
    void SetFlashActionsVisibilities();
    void SetFlashActionsEnableds();
    void actFirmwareUploadExecute();
    void actVoiceUploadExecute();
    void actDeleteVoiceExecute();
    void actFotaMagicExecute();

    // --- MainMonitor.cpp
    void CreateMonitorActions();
    void WireMonitor();
    void SetMonitorActionsVisibilities();
    void SetMonitorActionsEnableds();
    // The count the follow and query drop-downs chose ("10", "20", or empty for all).
    QString ChosenEventCount() const;
    void actFollowEventsExecute();
    void actStopFollowEventsExecute();
    void actEventStatusExecute();
    void actGetStatusExecute();
    void actArmExecute();
    void actOutputManualControlExecute(int _Output);
    void actTestMessageExecute();
    void actManualCancelAlarmsExecute();
    void actTimeSyncExecute();
    void actSaveToFileExecute();
    void actATLogExecute();

    // --- MainDevice.cpp
    void CreateDeviceActions();
    void SetDeviceActionsVisibilities();
    void SetDeviceActionsEnableds();
    void actChangePasswordExecute(TPrivilegeLevel _Level);
    void actRestartModuleExecute();
    void actFactoryResetExecute();
    void actScanGsmOperatorsExecute();
    void actDataTrafficCalculatorExecute();
    void actGenerateQrCodeExecute();
    void actConfiguratorExecute();

    // --- MainRules.cpp
    void AttachChecks();
    void ApplyFieldStates();
    // A record command of the tool bar: the current page runs it.
    void RunRecordCommand(TRecordCommand _Command);
    void OnEditorRefused(QWidget *_Editor, TMessageType _Type, const QString &_Constant);

    TMainContext m_Context;
    TdmMain &m_Main;
    TEventModels &m_Models;
    TConnectionManager *m_Connection;
    TReadWriteChain *m_Chain;

    // Window state
    bool m_Connected = false;
    TFormMode m_FormMode = fmDisconnected;
    bool m_Disabled = false;
    bool m_CanEnable = true;
    bool m_CheckConnectionParametersFailed = false;
    bool m_HasAdminPrivileges = true;
    bool m_HasSuperAdminPrivileges = true;
    bool m_HasValidationError = false;
    bool m_Locked = false;
    bool m_ModuleNameChange = false;
    bool m_Closing = false;
    bool m_CloseRefused = false;
    bool m_ClosedDown = false;
    // The navigation bar's current item is being set by code, not by the user.
    bool m_MarkingNavItem = false;
    // Actions taken away by DisableActions, to be given back by EnableActions.
    QList<QPointer<QAction>> m_TakenActions;

    // Frame
    QToolBar *m_tbMain = nullptr;
    QTreeWidget *m_nbMain = nullptr;
    QStackedWidget *m_Pages = nullptr;
    QLabel *m_lblStatusConnection = nullptr;
    QLabel *m_lblStatusModule = nullptr;
    QLabel *m_lblStatusDemo = nullptr;
    QLabel *m_lblStatusOperation = nullptr;
    QLabel *m_lblStatusChanges = nullptr;
    QTimer *m_ChangeMarksTimer = nullptr;
    int m_UnwrittenChanges = 0;
    bool m_ValuesRead = false;
    // What runs once the write the user chose before a read, a disconnect or closing has
    // succeeded; dropped when it fails.
    std::function<void()> m_AfterWrite;
    // The user stopped a write to close the window: it closes when the write has ended.
    bool m_CloseAfterWrite = false;
    std::unique_ptr<TPageRegistry> m_PageRegistry;
    QHash<QAction *, TPage *> m_PageOfAction;
    QHash<const TPage *, QAction *> m_ActionOfPage;
    QHash<QAction *, QTreeWidgetItem *> m_NavItemOfAction;
    QList<QTreeWidgetItem *> m_NavGroups;
    QList<QAction *> m_ToolbarActions;
    // The tool bar actions a page shows or hides (its record commands and its own).
    QList<QAction *> m_PageToolbarActions;
    // The actions of the record commands; actAppend and actClone join here.
    QList<std::pair<TRecordCommand, QAction *>> m_RecordActions;
    // The caption constant of each action.
    QHash<QAction *, QString> m_ActionCaptions;

    // Actions of this window
    QAction *actConnect = nullptr;
    QAction *actDisconnect = nullptr;
    QAction *actRead = nullptr;
    QAction *actWrite = nullptr;
    QAction *actAppend = nullptr;
    QAction *actClone = nullptr;
    QAction *actModify = nullptr;
    QAction *actDelete = nullptr;
    QAction *actResetLayout = nullptr;
    QAction *actExport = nullptr;
    QAction *actImport = nullptr;
    // The navigation actions the flows open directly (the others live with their pages).
    QAction *actConnectionParameters = nullptr;
    QAction *actGeneralSettings = nullptr;
    QAction *actSetConnectionModeUSB = nullptr;
    QAction *actSetConnectionModeZax = nullptr;
    QAction *actSetConnectionModeNivomon = nullptr;
    QAction *actSetConnectionModeDaveZav = nullptr;
    QAction *actSetConnectionModeUDP = nullptr;
    // The connection modes' screen tip, on the mode bar.
    QAction *actConnectionModesTip = nullptr;
    QAction *actFirmwareUpload = nullptr;
    QAction *actVoiceUpload = nullptr;
    QAction *actDeleteVoice = nullptr;
    QAction *actFotaMagic = nullptr;
    QAction *actFollowEvents = nullptr;
    QAction *actStopFollowEvents = nullptr;
    QAction *actEventStatus = nullptr;
    QAction *actGetStatus = nullptr;
    QAction *actArm = nullptr;
    QAction *actOutputManualControl1 = nullptr;
    QAction *actOutputManualControl2 = nullptr;
    QAction *actTestMessage = nullptr;
    QAction *actManualCancelAlarms = nullptr;
    QAction *actTimeSync = nullptr;
    QAction *actSaveToFile = nullptr;
    QAction *actATLog = nullptr;
    // The event count of following and querying: "Utolsó 10", "Utolsó 20", "Mind".
    QActionGroup *m_EventCountGroup = nullptr;
    QAction *actDirectConnect = nullptr;
    QAction *actCreateModuleShortcut = nullptr;
    // The module commands of MainDevice.cpp.
    QAction *actChangeAdminPassword = nullptr;
    QAction *actChangeSuperAdminPassword = nullptr;
    QAction *actRestartModule = nullptr;
    QAction *actFactoryReset = nullptr;
    QAction *actScanGsmOperators = nullptr;
    QAction *actDataTrafficCalculator = nullptr;
    QAction *actGenerateQrCode = nullptr;
    QAction *actConfigurator = nullptr;
    QPointer<TfrmChangePasswordDlg> m_ChangePasswordDlg;
    QAction *actGetQivNextModules = nullptr;
    QPointer<TfrmVoiceParametersDlg> m_VoiceParametersDlg;
    QPointer<TfrmFotaMagicDlg> m_FotaMagicDlg;
    std::unique_ptr<TdmFota> m_Fota;
    QActionGroup *m_ModeGroup = nullptr;
    QHash<QAction *, TConnectionMode> m_ModeOfAction;

    // Timers
    QTimer *jvtReadWriteTimer = nullptr;
    QTimer *jvtRefreshUI = nullptr;
    QTimer *jvtRefreshUI2 = nullptr;

    // Binding
    std::unique_ptr<TFieldBinder> m_PropertyBinder;
    std::unique_ptr<TFieldBinder> m_SettingsBinder;
    std::unique_ptr<TFieldBinder> m_PermissionsBinder;
    std::unique_ptr<TFormBuilder> m_PropertyForms;
    std::unique_ptr<TFormBuilder> m_SettingsForms;
    std::unique_ptr<TFormBuilder> m_PermissionForms;
    QList<TGridView *> m_Grids;

    // Connection page
    QWidget *m_ConnectionPage = nullptr;
    QToolBar *m_tbConnectionMode = nullptr;
    QWidget *m_lcgDemo = nullptr;
    QLabel *m_lblDemo = nullptr;
    QGroupBox *m_lcgConnectionParameters = nullptr;
    QLineEdit *meAdminPassword = nullptr;
    QCheckBox *cbStorePassword = nullptr;
    // The fields of each connection mode, shown only in their mode.
    QHash<int, QList<QWidget *>> m_ModeFields;
    QHash<int, QLineEdit *> m_ModePasswords;
    QLabel *m_lblConnectionHint = nullptr;
    TGridView *m_KonfexEvents = nullptr;
    QLabel *m_lblAdminPassword = nullptr;
    QGroupBox *m_lcgKonfexEvents = nullptr;
    // The last step text of the running read or write, kept between its jobs.
    QString m_ProgressText;
};
