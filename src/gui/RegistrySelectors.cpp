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

namespace {

// The settings' prefix of a remote mode.
QString Prefix(TConnectionMode _Mode)
{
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
        auto *module = m_Page->findChild<QComboBox *>(prefix + QStringLiteral("_MODULE"));
        auto *server = m_Page->findChild<QComboBox *>(prefix + QStringLiteral("_SERVER"));
        if (!module || !server)
            continue;
        m_Binder.BindLookup(module, prefix + QStringLiteral("_MODULE"), *m_Registry.ModuleListOf(mode),
            QStringLiteral("UID"), QStringLiteral("NAME"));
        m_Binder.BindLookup(server, prefix + QStringLiteral("_SERVER"), *m_Registry.ServerListOf(mode),
            QStringLiteral("UID"), QStringLiteral("NAME"));
        // After the binder has stored the choice.
        connect(module, &QComboBox::activated, this, [this, mode] { ModulePicked(mode); });
    }
}

void TRegistrySelectors::ModulePicked(TConnectionMode _Mode)
{
    const QString prefix = Prefix(_Mode);
    TMemData &settings = m_Settings.mdSettings();
    const QString module = settings.FieldByName(prefix + QStringLiteral("_MODULE")).AsString();
    if (module.isEmpty())
        return;
    TConnectionMode mode = _Mode;
    if (!m_Registry.GetModuleFromManager(module, mode))
        return;
    const bool editing = settings.State() != TMemData::dsBrowse;
    if (!editing)
        settings.Edit();
    settings.FieldByName(prefix + QStringLiteral("_MODULE_BACKUP")).SetAsString(module);
    if (!editing)
        settings.Post();
    m_Binder.Refresh();
}

void TRegistrySelectors::BeforeConnect(TConnectionMode _Mode, QCheckBox *_StorePassword)
{
    const QString prefix = Prefix(_Mode);
    if (prefix.isEmpty())
        return;
    const QString module = m_Settings.mdSettings().FieldByName(prefix + QStringLiteral("_MODULE")).AsString();
    if (!_StorePassword->isChecked() && m_Registry.HasStoredPassword(module)
        && TfrmMessageDlg::Instance().ShowQuestion(m_Page->window(),
               TLocalizer::Instance().TextOr(QStringLiteral("QuestionDeleteStoredPassword"),
                   QStringLiteral("QuestionDeleteStoredPassword")))
            != mrYes)
        _StorePassword->setChecked(true);
    Register(_Mode, _StorePassword->isChecked());
}

bool TRegistrySelectors::Register(TConnectionMode _Mode, bool _StorePassword)
{
    QString module;
    try {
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
    const bool editing = settings.State() != TMemData::dsBrowse;
    if (!editing)
        settings.Edit();
    settings.FieldByName(Prefix(_Mode) + QStringLiteral("_MODULE")).SetAsString(module);
    if (!editing)
        settings.Post();
    m_Binder.Refresh();
    return true;
}
