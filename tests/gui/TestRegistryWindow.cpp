// The module registry through the main window's real widgets, offscreen, on a registry file of
// the test's own (checked with the sqlite3 program): a server and a module entered in their
// dialogs, the module picked on the connection page fills the connection fields, a server still
// used (or built in) cannot be deleted, and a save refused by a lock keeps the dialog and its
// edit until the same save succeeds.
#include "MainWindowFixture.h"

#include "Common/AES.h"
#include "DataModules/ModuleManagerDM.h"
#include "Forms/RegistryDlgs.h"
#include "RegistrySelectors.h"
#include "SqliteProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QSpinBox>
#include <QTimer>

#include <functional>

namespace {

using namespace KonfexTest;
using namespace SqliteProcess;

class RegistryWindow : public MainWindowFixture
{
protected:
    void AdjustOptions(TModuleSession::TOptions &_Options) override
    {
        _Options.CommonDataPath = QFileInfo(S(KONFEX_DATABASE_TEMPLATE)).path();
        _Options.UserCommonDataPath = m_Root.filePath(S("usercommon"));
    }
    QString File() const { return m_Root.filePath(S("usercommon/ModuleManager.mm3")); }
    TdmModuleManager &Registry() const { return m_Session->ModuleManager(); }

    // Triggers _Action, whose modal dialog _Work then fills and confirms while it is shown.
    template <class TDialog> void WithDialog(const char *_Action, std::function<void(TDialog &)> _Work)
    {
        bool ran = false;
        QTimer::singleShot(0, m_Window.get(), [&] {
            auto *dialog = qobject_cast<TDialog *>(QApplication::activeModalWidget());
            ran = true;
            if (!dialog) {
                ADD_FAILURE() << "no dialog";
                return;
            }
            _Work(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        Action(_Action)->trigger();
        EXPECT_TRUE(ran) << _Action;
    }
    static void Choose(QComboBox *_Box, const QVariant &_Data)
    {
        const int index = _Box->findData(_Data);
        ASSERT_GE(index, 0) << _Data.toString().toStdString();
        _Box->setCurrentIndex(index);
    }
    static void Fill(QLineEdit *_Edit, const QString &_Text)
    {
        _Edit->clear();
        TypeKeys(_Edit, _Text);
    }
    bool Shown(const char *_Constant) const
    {
        for (const TShown &shown : m_Shown)
            if (shown.Text == Text(_Constant))
                return true;
        return false;
    }
    void Grab(QWidget *_Widget, const char *_Name) const
    {
        if (const QString folder = qEnvironmentVariable("KONFEX_TEST_SCREENSHOTS"); !folder.isEmpty())
            _Widget->grab().save(folder + u'/' + S(_Name));
    }
    // A central server entered in its dialog; its UID.
    QString AddCentralServer()
    {
        ShowPage("actServers");
        WithDialog<TfrmServerDlg>("actAppend", [this](TfrmServerDlg &_Dialog) {
            Choose(_Dialog.dblcServerType(), TModuleDatabase::NivoMonServerType);
            Choose(_Dialog.lcProtocol(), 1);
            Fill(_Dialog.meName(), S("Central"));
            Fill(_Dialog.meAddress(), S("zax.example"));
            _Dialog.cePort()->setValue(3333);
            Grab(&_Dialog, "server-dialog.png");
            _Dialog.actOk()->trigger();
            EXPECT_FALSE(_Dialog.isVisible());
        });
        return Scalar(File(), S("SELECT UID FROM SERVER WHERE NAME = 'Central';"));
    }
};

TEST_F(RegistryWindow, ModuleEnteredInTheDialogIsPickedOnTheConnectionPage)
{
    ASSERT_TRUE(Registry().IsOpen());
    const QString server = AddCentralServer();
    ASSERT_EQ(server.size(), 10);
    EXPECT_EQ(Sqlite(File(),
                  S("SELECT C.PROTOCOL, C.ADDRESS, C.PORT FROM SERVER S JOIN SERVER_CONFIG_NIVOMON C "
                    "ON C.UID = S.UID_SERVER_CONFIG WHERE S.UID = '%1';")
                      .arg(server)),
        S("1|zax.example|3333\n"));
    Grab(m_Window.get(), "servers-page.png");

    ShowPage("actModuleManager");
    WithDialog<TfrmModuleDlg>("actAppend", [&](TfrmModuleDlg &_Dialog) {
        // The apostrophe is refused as typed.
        Fill(_Dialog.edName(), S("Gar'age"));
        EXPECT_EQ(_Dialog.edName()->text(), S("Garage"));
        Choose(_Dialog.cbServer(), server);
        // A central server's module has a group code and an identifier, typed in upper case.
        EXPECT_TRUE(_Dialog.edGroupCode()->isVisible());
        EXPECT_FALSE(_Dialog.edIp()->isVisible());
        EXPECT_FALSE(_Dialog.cbProtocol()->isVisible());
        Fill(_Dialog.edGroupCode(), S("a1f"));
        Fill(_Dialog.edIdentifier(), S("0c"));
        Fill(_Dialog.edPassword(), S("pw1"));
        Fill(_Dialog.edPassword2(), S("pw1"));
        // The phone number takes a leading "+" with or without a blank after it.
        Fill(_Dialog.edPhone(), S("+36301234567"));
        EXPECT_EQ(_Dialog.edPhone()->text(), S("+36301234567"));
        Grab(&_Dialog, "module-dialog.png");
        TfrmMessageDlg::SetNextAnswer(mrOk);
        _Dialog.actOk()->trigger();
        EXPECT_TRUE(Shown("GroupIdentifierRequired"));
        EXPECT_TRUE(_Dialog.isVisible());
        Fill(_Dialog.edIdentifier(), S("00c"));
        _Dialog.actOk()->trigger();
        EXPECT_FALSE(_Dialog.isVisible());
    });
    const QStringList row
        = Sqlite(File(), S("SELECT UID, NAME, IDENTIFIER, PHONE_NUMER, PASSWORD FROM MODULE;"))
              .trimmed()
              .split(u'|');
    ASSERT_EQ(row.size(), 5);
    EXPECT_EQ(row.mid(1, 3), QStringList({ S("Garage"), S("A1F00C"), S("+36301234567") }));
    EXPECT_EQ(TEncryptionAES::DecryptPassword(row[4]), S("pw1"));
    Grab(m_Window.get(), "modules-page.png");

    // Picked on the connection page: the central server's fields fill from the registry.
    ShowPage("actConnectionParameters");
    auto *module = Widget<QComboBox>(S("ZAX_MODULE"));
    ASSERT_NE(module, nullptr);
    const int index = module->findText(S("Garage"));
    ASSERT_GE(index, 0);
    module->setCurrentIndex(index);
    emit module->activated(index);
    EXPECT_EQ(Widget<QComboBox>(S("ZAX_SERVER"))->currentText(), S("Central"));
    EXPECT_EQ(Widget<QLineEdit>(S("ZAX_GROUP_IDENTIFIER"))->text(), S("A1F"));
    EXPECT_EQ(Widget<QLineEdit>(S("ZAX_IDENTIFIER"))->text(), S("00C"));
    EXPECT_EQ(Widget<QLineEdit>(S("ZAX_PASSWORD"))->text(), S("pw1"));
    EXPECT_EQ(Setting("ZAX_MODULE_BACKUP").AsString(), row[0]);

    // The server is used by the module, the cloud server is built in: neither can go.
    ShowPage("actServers");
    for (const auto &[uid, constant] : { std::pair { server, "UsedServerInfo" },
             std::pair { TdmModuleManager::CloudServerUid, "DefaultServerInfo" } }) {
        ASSERT_TRUE(Registry().cdsServer().Locate(S("UID"), uid));
        m_Window->ActivePage()->Grid()->SelectCurrentRecord();
        m_Shown.clear();
        TfrmMessageDlg::SetNextAnswer(mrOk);
        Action("actDelete")->trigger();
        EXPECT_TRUE(Shown(constant)) << constant;
        EXPECT_EQ(Scalar(File(), S("SELECT COUNT(*) FROM SERVER WHERE UID = '%1';").arg(uid)), S("1"));
    }
}

TEST_F(RegistryWindow, LockedSaveKeepsTheDialogAndItsEdit)
{
    ShowPage("actModuleManager");
    WithDialog<TfrmModuleDlg>("actAppend", [&](TfrmModuleDlg &_Dialog) {
        Fill(_Dialog.edName(), S("Locked one"));
        Choose(_Dialog.cbServer(), TdmModuleManager::CloudServerUid);
        Fill(_Dialog.edMac(), S("AA:BB:CC:DD:EE:FF"));
        {
            TLockHolder lock(File());
            TfrmMessageDlg::SetNextAnswer(mrOk);
            _Dialog.actOk()->trigger();
            EXPECT_TRUE(Shown("DatabaseIsLocked"));
            EXPECT_TRUE(_Dialog.isVisible());
            EXPECT_EQ(Registry().cdsModule().State(), TMemData::dsInsert);
        }
        EXPECT_EQ(_Dialog.edName()->text(), S("Locked one"));
        _Dialog.actOk()->trigger();
        EXPECT_FALSE(_Dialog.isVisible());
    });
    EXPECT_EQ(
        Sqlite(File(), S("SELECT NAME, MAC_IDENTIFIER FROM MODULE;")), S("Locked one|AA:BB:CC:DD:EE:FF\n"));
}

// A stored password this program cannot read shows empty; saving the module without typing a
// password keeps the stored one.
TEST_F(RegistryWindow, UnreadableStoredPasswordSurvivesAnEdit)
{
    Sqlite(File(),
        S("INSERT INTO MODULE(UID, NAME, UID_MODULE_TYPE, UID_SERVER, MAC_IDENTIFIER, PASSWORD, PROTOCOL) "
          "VALUES ('M000000001', 'Old', 'C65D5A2948', '0DE49ECCC5', 'AA:BB:CC:DD:EE:FF', 'not-ours', 1);"));
    ASSERT_TRUE(Registry().Refresh());
    ShowPage("actModuleManager");
    m_Window->ActivePage()->Grid()->SelectCurrentRecord();
    WithDialog<TfrmModuleDlg>("actModify", [&](TfrmModuleDlg &_Dialog) {
        EXPECT_EQ(_Dialog.edPassword()->text(), QString());
        EXPECT_FALSE(_Dialog.cbServer()->isEnabled());
        Fill(_Dialog.edName(), S("Renamed"));
        _Dialog.actOk()->trigger();
        EXPECT_FALSE(_Dialog.isVisible());
    });
    EXPECT_EQ(Sqlite(File(), S("SELECT NAME, PASSWORD FROM MODULE;")), S("Renamed|not-ours\n"));
}

// Connecting in a remote mode registers the module and selects it; a stored password goes only
// when the user agrees.
TEST_F(RegistryWindow, RemoteConnectRegistersTheModule)
{
    const QString server = AddCentralServer();
    Registry().SetConnectionModeQuery([] { return cmZax; });
    auto *selectors = m_Window->findChild<TRegistrySelectors *>();
    ASSERT_NE(selectors, nullptr);
    QCheckBox store;
    for (const auto &[keep, answer, stored] : { std::tuple { true, mrNone, true },
             std::tuple { false, mrNo, true }, std::tuple { false, mrYes, false } }) {
        Setting("ZAX_SERVER").SetAsString(server);
        Setting("ZAX_GROUP_IDENTIFIER").SetAsString(S("A1F"));
        Setting("ZAX_IDENTIFIER").SetAsString(S("00C"));
        Setting("ZAX_PASSWORD").SetAsString(S("secret"));
        store.setChecked(keep);
        TfrmMessageDlg::ClearNextAnswers();
        if (answer != mrNone)
            TfrmMessageDlg::SetNextAnswer(answer);
        selectors->BeforeConnect(cmZax, &store);
        EXPECT_EQ(store.isChecked(), stored);
        EXPECT_EQ(Scalar(File(), S("SELECT COUNT(*) || '|' || (PASSWORD <> '') FROM MODULE;")),
            stored ? S("1|1") : S("1|0"));
        EXPECT_EQ(Widget<QComboBox>(S("ZAX_MODULE"))->currentText(), S("[A1F/00C]"));
    }
}

} // namespace
