/*
 * Ties the module and server lookups of the remote connection modes to the settings record and the
 * module registry. For each mode whose module and server combo boxes exist on the page, both are
 * bound to the registry's lists for that mode. The mode's server and identifier editors are
 * enabled only while no registered module is selected. A pick, a Select call or a successful
 * Register each write the settings record, refresh the binder and reapply that enabling.
 * BeforeConnect settles whether a stored password is kept, then adds the module to the registry.
 */
#include "RegistrySelectors.h"

#include "FieldBinder.h"
#include "Forms/MessageDlg.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleManagerDM.h"
#include "DataModules/SettingsDM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QWidget>

#include <exception>
#include <functional>

namespace {

// The settings' prefix of a remote mode.
QString Prefix(TConnectionMode _Mode)
{
    // Modes outside these four give an empty prefix, on which the public methods return without
    // effect.
    switch (_Mode) {
    case cmZax:
        return QStringLiteral("ZAX");
    case cmNivoMon:
        return QStringLiteral("NIVOMON");
    case cmDaveZav:
        return QStringLiteral("DAVEZAV");
    case cmUDP:
        return QStringLiteral("UDP");
    default:
        return QString();
    }
}

// Runs _Change on the settings record, in an edit of its own unless one is open.
void ChangeSettings(TMemData &_Settings, const std::function<void()> &_Change)
{
    // Joining an edit already open leaves its Post to whoever opened it; otherwise the change is
    // posted at once.
    const bool editing = _Settings.State() != TMemData::dsBrowse;
    if (!editing)
        _Settings.Edit();
    _Change();
    if (!editing)
        _Settings.Post();
}

} // namespace

TRegistrySelectors::TRegistrySelectors(
    TdmModuleManager &_Registry, TdmSettings &_Settings, TFieldBinder &_Binder, QWidget *_Page)
    : QObject(_Page)
    , m_Registry(_Registry)
    , m_Settings(_Settings)
    , m_Binder(_Binder)
    , m_Page(_Page)
{
    setObjectName(QStringLiteral("RegistrySelectors"));
    for (const TConnectionMode mode : { cmZax, cmNivoMon, cmDaveZav, cmUDP }) {
        const QString prefix = Prefix(mode);
        // Combos are found by object name, e.g. "ZAX_MODULE" and "ZAX_SERVER" for cmZax; a mode
        // lacking either gets no binding and no enabling.
        auto *module = m_Page->findChild<QComboBox *>(prefix + QStringLiteral("_MODULE"));
        auto *server = m_Page->findChild<QComboBox *>(prefix + QStringLiteral("_SERVER"));
        if (!module || !server)
            continue;
        // The empty entry lets the user drop the module and enter the parameters by hand.
        m_Binder.BindLookup(module, prefix + QStringLiteral("_MODULE"), *m_Registry.ModuleListOf(mode),
            QStringLiteral("UID"), QStringLiteral("NAME"), true);
        m_Binder.BindLookup(server, prefix + QStringLiteral("_SERVER"), *m_Registry.ServerListOf(mode),
            QStringLiteral("UID"), QStringLiteral("NAME"));
        // After the binder has stored the choice.
        connect(module, &QComboBox::activated, this, [this, mode] { ModulePicked(mode); });
        // Sets the editors from the stored setting before any pick.
        ApplyModuleState(mode);
    }
    // A module deleted from the registry no longer holds the fields.
    connect(&m_Registry, &TdmModuleManager::RegistryChanged, this, [this] {
        for (const TConnectionMode mode : { cmZax, cmNivoMon, cmDaveZav, cmUDP })
            ApplyModuleState(mode);
    });
}

QStringList TRegistrySelectors::ModeFields(TConnectionMode _Mode)
{
    switch (_Mode) {
    case cmZax:
        return { QStringLiteral("ZAX_SERVER"), QStringLiteral("ZAX_GROUP_IDENTIFIER"),
            QStringLiteral("ZAX_IDENTIFIER") };
    case cmNivoMon:
        return { QStringLiteral("NIVOMON_SERVER"), QStringLiteral("NIVOMON_IDENTIFIER") };
    case cmDaveZav:
        return { QStringLiteral("DAVEZAV_SERVER"), QStringLiteral("DAVEZAV_IDENTIFIER") };
    case cmUDP:
        return { QStringLiteral("UDP_SERVER"), QStringLiteral("UDP_MODULE_IP") };
    default:
        return {};
    }
}

bool TRegistrySelectors::HasRegisteredModule(TConnectionMode _Mode) const
{
    const QString prefix = Prefix(_Mode);
    if (prefix.isEmpty())
        return false;
    const QString module = m_Settings.mdSettings().FieldByName(prefix + QStringLiteral("_MODULE")).AsString();
    // Registered means a non-empty UID that is found in cdsModule; a UID with no matching record
    // counts as manual entry.
    return !module.isEmpty() && m_Registry.cdsModule().FindRow({ QStringLiteral("UID") }, { module }) >= 0;
}

void TRegistrySelectors::ApplyModuleState(TConnectionMode _Mode)
{
    // The server and the identifiers come from the registry while a registered module is
    // selected; without one the user enters them.
    const bool manual = !HasRegisteredModule(_Mode);
    for (const QString &field : ModeFields(_Mode)) {
        // Editors missing from the page are skipped.
        if (QWidget *editor = m_Page->findChild<QWidget *>(field))
            editor->setEnabled(manual);
    }
}

void TRegistrySelectors::ModulePicked(TConnectionMode _Mode)
{
    const QString prefix = Prefix(_Mode);
    if (prefix.isEmpty())
        return;
    TMemData &settings = m_Settings.mdSettings();
    const QString module = settings.FieldByName(prefix + QStringLiteral("_MODULE")).AsString();
    ChangeSettings(settings, [&] {
        // E.g. for cmZax an empty module clears ZAX_SERVER, ZAX_GROUP_IDENTIFIER, ZAX_IDENTIFIER
        // and ZAX_PASSWORD.
        if (module.isEmpty()) {
            // No module: its server, identifiers and password go with it.
            const QStringList fields = ModeFields(_Mode) << prefix + QStringLiteral("_PASSWORD");
            for (const QString &field : fields)
                settings.FieldByName(field).SetAsString(QString());
            return;
        }
        TConnectionMode mode = _Mode;
        // GetModuleFromManager receives a copy of the mode that it may change; the UID goes to the
        // backup field only when the call returns true.
        if (m_Registry.GetModuleFromManager(module, mode))
            settings.FieldByName(prefix + QStringLiteral("_MODULE_BACKUP")).SetAsString(module);
    });
    // The binder is refreshed after the record is written so the editors show the changed fields;
    // the enabling is applied last.
    m_Binder.Refresh();
    ApplyModuleState(_Mode);
}

void TRegistrySelectors::Select(TConnectionMode _Mode, const QString &_Module)
{
    const QString prefix = Prefix(_Mode);
    if (prefix.isEmpty())
        return;
    TMemData &settings = m_Settings.mdSettings();
    ChangeSettings(
        settings, [&] { settings.FieldByName(prefix + QStringLiteral("_MODULE")).SetAsString(_Module); });
    // Writes the UID the way a combo pick would, then takes the same path as a user's pick.
    ModulePicked(_Mode);
}

void TRegistrySelectors::BeforeConnect(TConnectionMode _Mode, QCheckBox *_StorePassword)
{
    const QString prefix = Prefix(_Mode);
    if (prefix.isEmpty())
        return;
    const QString module = m_Settings.mdSettings().FieldByName(prefix + QStringLiteral("_MODULE")).AsString();
    // The question is asked only when the box is unchecked and a password is stored for the
    // module; any answer but yes checks the box again, keeping the password.
    if (!_StorePassword->isChecked() && m_Registry.HasStoredPassword(module)
        && TfrmMessageDlg::Instance().ShowQuestion(m_Page->window(),
               TLocalizer::Instance().TextOr(QStringLiteral("QuestionDeleteStoredPassword"),
                   QStringLiteral("QuestionDeleteStoredPassword")))
            != mrYes)
        _StorePassword->setChecked(true);
    // Registration runs whether or not the question was asked, using the box's final state.
    Register(_Mode, _StorePassword->isChecked());
}

bool TRegistrySelectors::Register(TConnectionMode _Mode, bool _StorePassword)
{
    QString module;
    try {
        // The module UID comes back through the out parameter; a false return or a thrown error
        // leaves the settings untouched.
        if (!m_Registry.AddModuleToManager(_StorePassword, module))
            return false;
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        Log(ltError, QStringLiteral("AddModuleToManager (frmMain)"), message);
        TfrmMessageDlg::Instance().ShowWarning(
            m_Page->window(), TModuleDatabase::SaveFailureText(TLocalizer::Instance(), message));
        return false;
    }
    TMemData &settings = m_Settings.mdSettings();
    // The returned UID becomes the mode's selected module, so after the refresh the mode's editors
    // follow whether it is found in the registry.
    ChangeSettings(settings,
        [&] { settings.FieldByName(Prefix(_Mode) + QStringLiteral("_MODULE")).SetAsString(module); });
    m_Binder.Refresh();
    ApplyModuleState(_Mode);
    return true;
}
