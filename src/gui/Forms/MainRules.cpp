// TfrmMain: the rules — which actions are visible and enabled on the current page in the
// current state, which editors may be changed (locks, privileges, the IP channels' protocol),
// the checks an entry must pass before it is stored, and the privilege level.
#include "Main.h"

#include "FieldBinder.h"
#include "GridView.h"
#include "MessageDlg.h"
#include "NumberEdit.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleProperties.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpression>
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

bool Matches(const QString &_Text, const char *_Pattern)
{
    const QRegularExpression expression(QRegularExpression::anchoredPattern(QString::fromLatin1(_Pattern)));
    return expression.match(_Text).hasMatch();
}

// A check that refuses an entry which does not match _Pattern (an empty entry passes unless
// _Required).
TFieldBinder::TCheck Mask(const char *_Pattern, const char *_Constant, bool _Required = false)
{
    return [_Pattern, _Constant, _Required](const QString &_Text) {
        if (_Text.isEmpty())
            return _Required ? QString::fromLatin1(_Constant) : QString();
        return Matches(_Text, _Pattern) ? QString() : QString::fromLatin1(_Constant);
    };
}

// Properties the module's rules derive from another (the time zone's offset and daylight-saving
// rules) or that the module reports about itself (its networks): shown, never typed.
const QStringList &DerivedFields()
{
    static const QStringList fields { S("SYS:DATE.TZ"), S("SYS:DATE.DLEN"), S("SYS:DATE.DLSUM"),
        S("SYS:DATE.DLWIN"), S("MDM1:CFG.NC") };
    return fields;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Checks of the editors' entries

void TfrmMain::AttachChecks()
{
    TFieldBinder &settings = *m_SettingsBinder;
    TFieldBinder &properties = *m_PropertyBinder;
    const auto check
        = [](TFieldBinder &_Binder, const QString &_Field, TFieldBinder::TCheck _Check, TMessageType _Type) {
              if (QWidget *editor = _Binder.Editor(_Field))
                  _Binder.SetCheck(editor, std::move(_Check), _Type);
          };

    // Connection identifiers: a refusal also keeps Connect from starting.
    const QList<std::pair<const char *, const char *>> identifiers = {
        { "ZAX_GROUP_IDENTIFIER", "[0-9A-Fa-f]{1,5}" },
        { "ZAX_IDENTIFIER", "[0-9A-Fa-f]{1,8}" },
        { "NIVOMON_IDENTIFIER", "([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}" },
        { "DAVEZAV_IDENTIFIER", "[0-9]{1,20}" },
    };
    for (const auto &[field, pattern] : identifiers)
        check(settings, S(field), Mask(pattern, "WrongModuleIdentifierWarning"), mtWarning);
    check(settings, S("UDP_MODULE_IP"),
        Mask("((25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])",
            "WrongModuleIpWarning"),
        mtWarning);
    connect(&settings, &TFieldBinder::Stored, this, [this] { m_CheckConnectionParametersFailed = false; });
    connect(&settings, &TFieldBinder::Refused, this, [this](QWidget *_Editor) {
        const QString field = m_SettingsBinder->FieldName(_Editor);
        if (field.endsWith(S("IDENTIFIER")) || field == S("UDP_MODULE_IP"))
            m_CheckConnectionParametersFailed = true;
    });

    // The module's properties.
    const QChar separator = m_Main.TimeSeparator();
    check(
        properties, S("TSTR:CFG.TS.DISPLAY"),
        [separator](const QString &_Text) {
            const QRegularExpression time(
                QRegularExpression::anchoredPattern(QStringLiteral("([01]?[0-9]|2[0-3])")
                    + QRegularExpression::escape(separator) + QStringLiteral("[0-5][0-9]")));
            return time.match(_Text).hasMatch() ? QString() : S("WrongTimeWarning");
        },
        mtWarning);
    check(properties, S("GPRS:APN1.PIN.DISPLAY"), Mask("[0-9]{4,8}", "InvalidPin"), mtError);
    check(
        properties, S("APPID1:CFG.PW.DISPLAY"), Mask(".{4,8}", "RegistrationPinCodeRequired", true), mtError);
    check(
        properties, S("IPC:CFG.SIAID"),
        [](const QString &_Text) { return _Text.size() > 6 ? S("InvalidIdentifier") : QString(); }, mtError);
    // Contact ID identifiers: hexadecimal device and subscriber numbers, a user code of at least
    // four characters.
    const QList<std::pair<const char *, int>> contactId
        = { { "IPC:CFG.DID.HEX", 3 }, { "IPC:CFG.SID.HEX", 3 }, { "IPC:CFG.UC", 4 } };
    for (const auto &[field, minimum] : contactId) {
        const bool hex = QString::fromLatin1(field).endsWith(S(".HEX"));
        check(
            properties, S(field),
            [minimum, hex](const QString &_Text) {
                if (_Text.isEmpty())
                    return QString();
                if (_Text.size() < minimum || (hex && !Matches(_Text, "[0-9A-Fa-f]+")))
                    return S("InvalidIdentifier");
                return QString();
            },
            mtError);
    }
    for (int n = 1; n <= 4; ++n) {
        check(
            properties, Key("IPC", n, ":CFG.CRK"),
            [](const QString &_Text) {
                const qsizetype size = _Text.size();
                if ((size >= 17 && size <= 31) || (size == 32 && !Matches(_Text, "[0-9a-fA-F]+")))
                    return S("InvalidAesKey");
                return QString();
            },
            mtError);
        check(properties, Key("EMAIL", n, ":CFG.ADDR"),
            Mask("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}", "InvalidEmailAddress"), mtError);
    }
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

    // Editors that need administrator or super-administrator rights.
    QStringList adminFields { S("GPRS:APN1.PIN.DISPLAY"), S("GPRS:APN1.APN"), S("GPRS:APN1.UN"),
        S("GPRS:APN1.PW"), S("GSM:CONF.SLMF.DISPLAY") };
    for (int n = 1; n <= 4; ++n) {
        for (const char *rest : { ":CFG.NAME", ":CFG.IP", ":CFG.PORT", ":CFG.PROTO", ":CFG.NP",
                 ":CFG.LFQ.DISPLAY", ":CFG.FORCE" })
            adminFields << Key("IPC", n, rest);
        adminFields << Key("SMSC", n, ":CFG.NAME") << Key("SMSC", n, ":CFG.PHNR");
    }
    const QStringList superAdminFields { S("IPC:CFG.DID.HEX"), S("IPC:CFG.SID.HEX"), S("IPC:CFG.UC"),
        S("IPC:CFG.SIAID") };

    const auto setEditable = [](QWidget *_Editor, bool _Editable) {
        auto *line = qobject_cast<QLineEdit *>(_Editor);
        if (!line) {
            _Editor->setEnabled(_Editable);
            return;
        }
        if (line->isReadOnly() == !_Editable)
            return;
        // A value that can be read and copied, but looks as fixed as it is.
        line->setReadOnly(!_Editable);
        QPalette palette = QApplication::palette(line);
        if (!_Editable)
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        line->setPalette(palette);
    };
    for (QWidget *editor : m_PropertyBinder->Editors()) {
        const QString name = m_PropertyBinder->FieldName(editor);
        const TMemField *field = record.FindField(name);
        if (!field)
            continue;
        // Values the module only reports are shown, never edited.
        const bool reportedOnly
            = (field->Tag() % ModuleProperties::TagLocked == 0 && !ModuleProperties::IsDisplayField(name))
            || DerivedFields().contains(name);
        bool editable = !reportedOnly && field->Tag() < ModuleProperties::TagLocked;
        if (adminFields.contains(name, Qt::CaseInsensitive))
            editable = editable && m_HasAdminPrivileges;
        if (superAdminFields.contains(name, Qt::CaseInsensitive))
            editable = editable && m_HasSuperAdminPrivileges;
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
        if (grid != m_KonfexEvents)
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
    enable(actRead, !d && a);
    enable(actWrite, !d && a && m_FormMode == fmConnected && w);
    // A connected module's records are changed only once its configuration is read.
    const TPage *page = ActivePage();
    for (const auto &[command, action] : std::as_const(m_RecordActions))
        enable(action, !d && a && page && page->CanRun(command) && !(c && !w));
    enable(actResetLayout, !d);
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
