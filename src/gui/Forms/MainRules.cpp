// TfrmMain: the rules — which actions are visible and enabled on the current page in the
// current state, which editors may be changed (locks, privileges, the IP channels' protocol),
// the checks an entry must pass before it is stored, and the privilege level.
#include "Main.h"

#include "FieldBinder.h"
#include "GridView.h"
#include "MessageDlg.h"
#include "NumberEdit.h"
#include "Pages/MonitorGrid.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleProperties.h"
#include "DataModules/FieldRules.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableView>

namespace {

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

QString Key(const char *_Object, int _Index, const char *_Rest)
{
    return QString::fromLatin1(_Object) + QString::number(_Index) + QString::fromLatin1(_Rest);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Checks of the editors' entries

void TfrmMain::AttachChecks()
{
    // The entries are checked by the core's field rules, with the connection's rights and the
    // time separator of this system.
    TFieldBinder &settings = *m_SettingsBinder;
    TFieldBinder &properties = *m_PropertyBinder;
    for (TFieldBinder *binder : { &settings, &properties }) {
        binder->SetRuleContext([this] { return TRuleContext::Of(m_Main); });
        Q_ASSERT_X(binder->Mismatches().isEmpty(), "AttachChecks",
            qPrintable(binder->Mismatches().join(QLatin1Char('\n'))));
    }

    // Connection identifiers: a refusal also keeps Connect from starting.
    connect(&settings, &TFieldBinder::Stored, this, [this] { m_CheckConnectionParametersFailed = false; });
    connect(&settings, &TFieldBinder::Refused, this, [this](QWidget *_Editor) {
        const QString field = m_SettingsBinder->FieldName(_Editor);
        if (field.endsWith(S("IDENTIFIER")) || field == S("UDP_MODULE_IP"))
            m_CheckConnectionParametersFailed = true;
    });

    // A change of a channel's protocol or forcing changes what the channel's editors may do.
    connect(&properties, &TFieldBinder::Stored, this, [this](QWidget *, const QString &_Field) {
        if (_Field.endsWith(S(":CFG.PROTO")) || _Field.endsWith(S(":CFG.FORCE")))
            ApplyFieldStates();
    });
}

void TfrmMain::OnEditorRefused(QWidget *_Editor, TMessageType _Type, const QString &_Constant)
{
    Q_UNUSED(_Editor);
    m_HasValidationError = true;
    ShowMessage(_Type, TLocalizer::Instance().TextOr(_Constant, _Constant));
}

// ---------------------------------------------------------------------------------------------
// Privileges and field states

void TfrmMain::ActualizePrivileges()
{
    const int level = m_Main.Setting(S("ADMIN_PASSWORD_LEVEL")).AsInteger();
    const bool admin = level == 1 || level == 2;
    const bool superAdmin = level == 2;
    const bool locked = m_Main.Setting(S("LOCKED")).AsBoolean();
    if (admin == m_HasAdminPrivileges && superAdmin == m_HasSuperAdminPrivileges && locked == m_Locked)
        return;
    m_HasAdminPrivileges = admin;
    m_HasSuperAdminPrivileges = superAdmin;
    ApplyFieldStates();
    SetActionsVisibilities();
}

void TfrmMain::ApplyFieldStates()
{
    TMemData &record = m_Main.mdModuleProperties();
    m_Locked = m_Main.Setting(S("LOCKED")).AsBoolean();

    // Which editors may be changed: the core's rules say (the module's lock, values it only
    // reports, the rights a field needs).
    TRuleContext context = TRuleContext::Of(m_Main);
    context.PrivilegeLevel = m_HasSuperAdminPrivileges ? plSuperAdmin
        : m_HasAdminPrivileges                         ? plAdmin
                                                       : plReadOnly;
    const TFieldRules &rules = TFieldRules::ModuleProperties();

    const auto setEditable = [this](QWidget *_Editor, bool _Editable) {
        auto *line = qobject_cast<QLineEdit *>(_Editor);
        if (!line) {
            _Editor->setEnabled(_Editable);
            return;
        }
        if (line->isReadOnly() == !_Editable)
            return;
        // A value that can be read and copied, but looks as fixed as it is.
        line->setReadOnly(!_Editable);
        m_PropertyBinder->UpdateLook(line);
    };
    for (QWidget *editor : m_PropertyBinder->Editors()) {
        const QString name = m_PropertyBinder->FieldName(editor);
        if (!record.FindField(name))
            continue;
        // A read-only connection changes nothing, whatever a field's own level (as the
        // command line's write refuses it).
        const bool editable = m_HasAdminPrivileges && rules.CanChange(name, context).Ok();
        setEditable(editor, editable);
    }

    // The IP channels follow their protocol.
    const bool settling = m_Main.InitPhase() || m_Main.ReadWriteData();
    for (int n = 1; n <= 4; ++n) {
        const QString protocol = record.FieldByName(Key("IPC", n, ":CFG.PROTO")).AsString();
        const bool sia = protocol == S("SIA IP");
        const bool zax = protocol == S("ZAX");
        const bool forced = record.FieldByName(Key("IPC", n, ":CFG.FORCE")).AsInteger() == 1;
        QWidget *lifeSignal = m_PropertyBinder->Editor(Key("IPC", n, ":CFG.LFQ.DISPLAY"));
        QWidget *force = m_PropertyBinder->Editor(Key("IPC", n, ":CFG.FORCE"));
        const auto show = [this](const QString &_Field, bool _Visible) {
            QWidget *editor = m_PropertyBinder->Editor(_Field);
            if (!editor)
                return;
            editor->setVisible(_Visible);
            QWidget *group = editor->parentWidget();
            if (auto *form = qobject_cast<QFormLayout *>(group ? group->layout() : nullptr)) {
                if (QWidget *caption = form->labelForField(editor))
                    caption->setVisible(_Visible);
            }
        };
        if (lifeSignal && lifeSignal->isEnabled())
            lifeSignal->setEnabled(forced);
        if (force && force->isEnabled())
            force->setEnabled(sia);
        show(Key("IPC", n, ":CFG.NP"), zax);
        show(Key("IPC", n, ":CFG.CRK"), sia);
        show(Key("IPC", n, ":CFG.CS"), sia);
        // The life-signal rule of the protocol; the value is checked against it at once.
        if (auto *number = qobject_cast<TNumberEdit *>(lifeSignal); number && !settling) {
            const EditValidators::TNumberValidation rule = zax ? EditValidators::nvMinuteLifeSignal
                : sia                                          ? EditValidators::nvSiaLifeSignal
                                                               : EditValidators::nvLifeSignal;
            if (number->Validation() != rule)
                number->SetValidation(rule);
        }
    }

    // The grids follow the rights too.
    const bool canEditTables = !m_Disabled && m_HasAdminPrivileges
        && (m_Main.Setting(S("ENABLE_WRITE")).AsBoolean() || !m_Connected);
    for (TGridView *grid : std::as_const(m_Grids)) {
        if (grid != m_KonfexEvents && !MonitorGrid::IsLive(grid))
            grid->EditModel().SetReadOnly(!canEditTables);
    }
    for (QWidget *editor : m_PermissionsBinder->Editors())
        editor->setEnabled(m_Models.dmAdminPermissions().CanChange());
}

// ---------------------------------------------------------------------------------------------
// Actions

void TfrmMain::SetActionsEnableds()
{
    if (!actRead)
        return;
    const bool d = m_Disabled;
    const bool a = m_HasAdminPrivileges;
    const bool c = m_Connected;
    const bool w = m_Main.Setting(S("ENABLE_WRITE")).AsBoolean();
    const auto enable = [this](QAction *_Action, bool _Enabled) {
        _Action->setEnabled(_Enabled && !m_TakenActions.contains(_Action));
    };
    // Any level may read, the read-only one too; a module of another major version is only
    // connected, not configured.
    enable(actRead, !d && (a || !m_Connection || m_Connection->IsIdentifiedModuleType() != miMaybe));
    // Write needs the rights, a read configuration and something to write.
    enable(actWrite, !d && a && m_FormMode == fmConnected && w && m_UnwrittenChanges > 0);
    const char *whyNoWrite = nullptr;
    if (c && !a)
        whyNoWrite = "WriteNeedsAdminPassword";
    else if (c && w && m_UnwrittenChanges == 0)
        whyNoWrite = "NothingToWrite";
    // The tip keeps its first line (the action and its key) and says why Write is not at hand.
    QString tip = actWrite->toolTip().section(u'\n', 0, 0);
    if (whyNoWrite)
        tip += u'\n' + TLocalizer::Instance().TextOr(S(whyNoWrite), S(whyNoWrite));
    if (actWrite->toolTip() != tip)
        actWrite->setToolTip(tip);
    // A connected module's records are changed only once its configuration is read; the
    // program's own records (the registry) before that too.
    const TPage *page = ActivePage();
    for (const auto &[command, action] : std::as_const(m_RecordActions))
        enable(action,
            !d && a && page && page->CanRun(command) && (!page->IsConfiguration() || !(c && !w)));
    enable(actResetLayout, !d);
    enable(actExport, !d && a);
    enable(actImport, !d && m_HasSuperAdminPrivileges);
    SetFlashActionsEnableds();
    SetMonitorActionsEnableds();
    SetDeviceActionsEnableds();
    SetRegistryActionsEnableds();
}

void TfrmMain::SetActionsVisibilities()
{
    if (!actRead)
        return;
    for (auto it = m_ActionOfPage.cbegin(); it != m_ActionOfPage.cend(); ++it)
        it.value()->setVisible(it.key()->Offered());
    const TPage *page = ActivePage();
    const bool configuration = page && page->IsConfiguration();
    actRead->setVisible(m_Connected && configuration);
    actWrite->setVisible(m_Connected && configuration);
    const QStringList shown = page ? page->ToolbarActions() : QStringList();
    for (QAction *action : std::as_const(m_PageToolbarActions))
        action->setVisible(shown.contains(action->objectName()));
    SetFlashActionsVisibilities();
    SetMonitorActionsVisibilities();
    SetDeviceActionsVisibilities();
    // A page that is no longer offered is left for the connection page.
    if (page && !page->Offered()) {
        m_Pages->setCurrentWidget(Page(S("actConnectionParameters")));
        MarkNavItem(actConnectionParameters);
    }
    SetActionsEnableds();
}

void TfrmMain::SetCustomProperties(QWidget *_Page)
{
    if (!_Page)
        return;
    if (TPage *page = m_PageRegistry->ByWidget(_Page))
        page->Shown();
    for (TPage *page : m_PageRegistry->Pages())
        page->StateChanged();
    m_PropertyBinder->Refresh();
    ApplyFieldStates();
}

void TfrmMain::RunRecordCommand(TRecordCommand _Command)
{
    QAction *action = nullptr;
    for (const auto &[command, recordAction] : std::as_const(m_RecordActions)) {
        if (command == _Command)
            action = recordAction;
    }
    if (!action || !Prologue(action))
        return;
    if (TPage *page = ActivePage(); page && page->Offers(_Command))
        page->Run(_Command);
    SetActionsEnableds();
}
