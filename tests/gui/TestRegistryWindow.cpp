// The module registry through the main window's real widgets, offscreen, on a registry file of
// the test's own (checked with the sqlite3 program): a server and a module entered in their
// dialogs, the module picked on the connection page fills the connection fields, a server still
// used (or built in) cannot be deleted, and a save refused by a lock keeps the dialog and its
// edit until the same save succeeds. Over direct IP on loopback: a connect registers its module,
// the emptied selector frees the fields, and the shortcut and direct connect reach the module.
// A cloud-directory account imports its modules and connects one through the central server.
#include "MainWindowFixture.h"

#include "Common/AES.h"
#include "Common/ArgumentManager.h"
#include "DataModules/ModuleManagerDM.h"
#include "Forms/RegistryDlgs.h"
#include "RegistryDirectConnect.h"
#include "RegistrySelectors.h"
#include "DesktopEntry.h"
#include "DirectIpPeer.h"
#include "ScopedEnvironment.h"
#include "SqliteProcess.h"
#include "QivNext/SimQivNextServer.h"
#include "SimZaxServer.h"
#include "Zax/ZaxTransport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSslCertificate>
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
    QString AddCentralServer() { return AddNivoMonServer(S("Central"), 1); }
    // A server of the receiver-and-central-server type entered in its dialog (protocol 1: a
    // central server, 0: a monitoring receiver); its UID.
    QString AddNivoMonServer(const QString &_Name, int _Protocol)
    {
        ShowPage("actServers");
        WithDialog<TfrmServerDlg>("actAppend", [&](TfrmServerDlg &_Dialog) {
            Choose(_Dialog.dblcServerType(), TModuleDatabase::NivoMonServerType);
            Choose(_Dialog.lcProtocol(), _Protocol);
            Fill(_Dialog.meName(), _Name);
            Fill(_Dialog.meAddress(), S("zax.example"));
            _Dialog.cePort()->setValue(3333);
            Grab(&_Dialog, "server-dialog.png");
            _Dialog.actOk()->trigger();
            EXPECT_FALSE(_Dialog.isVisible());
        });
        return Scalar(File(), S("SELECT UID FROM SERVER WHERE NAME = '%1';").arg(_Name));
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


// A module's shortcut starts the mode its server calls for: the cloud relay, the central
// server, the monitoring receiver or direct IP. A desktop folder that cannot be made is said.
TEST_F(RegistryWindow, AShortcutStartsTheModeOfTheModulesServer)
{
    const struct
    {
        QString Server;
        const char *Mode;
    } cases[] = {
        { TdmModuleManager::CloudServerUid, "DaveZav" },
        { AddCentralServer(), "Zax" },
        { AddNivoMonServer(S("Receiver"), 0), "NivoMon" },
        { TdmModuleManager::DefaultNetworkUid, "DirectIP" },
    };
    TScopedEnvironment environment;
    const QString desktop = m_Root.filePath(S("desktop"));
    environment.Set("KONFEX_DESKTOP_DIR", desktop.toUtf8());
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Mode);
        const QString uid = S("M00000000") + QString::number(++number);
        Sqlite(File(),
            S("INSERT INTO MODULE(UID, NAME, UID_MODULE_TYPE, UID_SERVER, MAC_IDENTIFIER, IDENTIFIER, PROTOCOL) "
              "VALUES ('%1', 'Modul %1', 'C65D5A2948', '%2', 'AA:BB:CC:DD:EE:0%3', 'A1F00%3', 1);")
                .arg(uid, c.Server)
                .arg(number));
        ASSERT_TRUE(Registry().Refresh());
        ShowPage("actModuleManager");
        ASSERT_TRUE(Registry().cdsModule().Locate(S("UID"), uid));
        m_Window->ActivePage()->Grid()->SelectCurrentRecord();
        QDir(desktop).removeRecursively();
        Action("actCreateModuleShortcut")->trigger();
        const QStringList files = QDir(desktop).entryList({ S("*.desktop") }, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        const QStringList exec = ParseExec(ReadEntry(QDir(desktop).filePath(files.first())).value(S("Exec")));
        ASSERT_EQ(exec.size(), 2);
        const TArgumentManager argument(exec[1]);
        EXPECT_EQ(argument.Get(S("CM")), S(c.Mode));
        EXPECT_EQ(argument.Get(S("UID")), uid);
    }

    // The desktop folder's place is taken by a file.
    QDir(desktop).removeRecursively();
    QFile blocker(desktop);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_Shown.clear();
    TfrmMessageDlg::SetNextAnswer(mrOk);
    Action("actCreateModuleShortcut")->trigger();
    EXPECT_TRUE(Shown("ShortcutNotCreated"));
}

// The registry with the direct IP mode against the simulated module's UDP side on loopback.
class RegistryDirectIp : public RegistryWindow
{
protected:
    void PlugIn(TTransportRegistry &_Transports) override
    {
        m_Peer = PlugInDirectIpPeer(_Transports, m_Device->SharedModule());
        ASSERT_NE(m_Peer, nullptr);
    }
    void TearDown() override
    {
        RegistryWindow::TearDown();
        m_Peer.reset();
    }

    // A user's choice in a selector: the item, then the activation the window reacts to.
    void Pick(const char *_Selector, int _Index)
    {
        auto *box = Widget<QComboBox>(S(_Selector));
        ASSERT_NE(box, nullptr);
        ASSERT_GE(_Index, 0);
        box->setCurrentIndex(_Index);
        emit box->activated(_Index);
    }
    // Whether an editor of the connection page is open to the user apart from the group that
    // the connection itself disables.
    bool Editable(const char *_Name) const
    {
        auto *editor = Widget<QWidget>(S(_Name));
        return editor && editor->isEnabledTo(Widget<QWidget>(S("lcgConnectionParameters")));
    }
    // Disconnects and waits until the module has heard the goodbye and the window offers to
    // connect again, as a user would see it.
    bool Disconnect()
    {
        const int goodbyes = m_Peer->Statistics().Goodbyes;
        Action("actDisconnect")->trigger();
        return QTest::qWaitFor(
            [&] {
                return !m_Window->IsConnected() && !m_Manager->Ready()
                    && m_Peer->Statistics().Goodbyes > goodbyes && Action("actConnect")->isEnabled();
            },
            10000);
    }

    std::unique_ptr<TSimUdpPeer> m_Peer;
};

// Connecting over direct IP registers the module with its network, address and (kept)
// password; the selector then holds it and the fields it fills are closed to typing. The empty
// entry drops the module and its fields; picking it again fills them from the registry.
TEST_F(RegistryDirectIp, ConnectRegistersTheModuleAndEmptyingTheSelectorClearsItsFields)
{
    ASSERT_TRUE(Registry().IsOpen());
    ShowPage("actConnectionParameters");
    Action("actSetConnectionModeUDP")->trigger();
    ASSERT_EQ(m_Manager->ConnectionMode(), cmUDP);
    ASSERT_TRUE(Editable("UDP_SERVER"));
    ASSERT_TRUE(Editable("UDP_MODULE_IP"));
    Pick("UDP_SERVER", Widget<QComboBox>(S("UDP_SERVER"))->findData(TdmModuleManager::DefaultNetworkUid));
    Type(S("UDP_MODULE_IP"), S("127.0.0.1"));
    auto *password = Widget<QLineEdit>(S("UDP_PASSWORD"));
    password->setFocus();
    TypeKeys(password, S(TSimDefaultModule::SuperAdminPassword));
    Widget<QCheckBox>(S("cbStorePassword"))->setChecked(true);
    for (int i = 0; i < 3; ++i)
        TfrmMessageDlg::SetNextAnswer(mrCancel);
    Action("actConnect")->trigger();
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(m_Peer->Statistics().KeyExchanges, 1);

    const QStringList row
        = Sqlite(File(), S("SELECT UID, NAME, IDENTIFIER, UID_SERVER, PASSWORD FROM MODULE;")).trimmed().split(u'|');
    ASSERT_EQ(row.size(), 5);
    EXPECT_EQ(row.mid(1, 3), QStringList({ S("[127.0.0.1]"), S("127.0.0.1"), TdmModuleManager::DefaultNetworkUid }));
    EXPECT_EQ(TEncryptionAES::DecryptPassword(row[4]), S(TSimDefaultModule::SuperAdminPassword));
    auto *module = Widget<QComboBox>(S("UDP_MODULE"));
    EXPECT_EQ(module->currentText(), S("[127.0.0.1]"));
    EXPECT_EQ(Setting("UDP_MODULE").AsString(), row[0]);
    EXPECT_FALSE(Editable("UDP_SERVER"));
    EXPECT_FALSE(Editable("UDP_MODULE_IP"));
    ASSERT_TRUE(Disconnect());
    Grab(m_Window.get(), "connection-page-registered.png");

    // The empty entry: the module's network, address and password go, the fields open again.
    ASSERT_EQ(module->itemText(0), QString());
    Pick("UDP_MODULE", 0);
    for (const char *field : { "UDP_MODULE", "UDP_SERVER", "UDP_MODULE_IP", "UDP_PASSWORD" })
        EXPECT_EQ(Setting(field).AsString(), QString()) << field;
    EXPECT_EQ(Widget<QLineEdit>(S("UDP_MODULE_IP"))->text(), QString());
    EXPECT_EQ(password->text(), QString());
    EXPECT_TRUE(Editable("UDP_SERVER"));
    EXPECT_TRUE(Editable("UDP_MODULE_IP"));
    EXPECT_EQ(Scalar(File(), S("SELECT COUNT(*) FROM MODULE;")), S("1")) << "the registry keeps the module";

    Pick("UDP_MODULE", module->findText(S("[127.0.0.1]")));
    EXPECT_EQ(Widget<QComboBox>(S("UDP_SERVER"))->currentData().toString(), TdmModuleManager::DefaultNetworkUid);
    EXPECT_EQ(Widget<QLineEdit>(S("UDP_MODULE_IP"))->text(), S("127.0.0.1"));
    EXPECT_EQ(password->text(), S(TSimDefaultModule::SuperAdminPassword));
    EXPECT_EQ(Setting("UDP_MODULE_BACKUP").AsString(), row[0]);
    EXPECT_FALSE(Editable("UDP_SERVER"));
    EXPECT_FALSE(Editable("UDP_MODULE_IP"));
}

// The registry page's shortcut runs the program with the module's mode and registry
// identifier whatever the module's name holds, and that start command connects; so does
// "Go Baby, go!" on the focused module.
TEST_F(RegistryDirectIp, TheShortcutAndDirectConnectReachTheRegisteredModule)
{
    const QString name = S("Kapu \"A\" 100% ; $(x) `y` \\ 'q'");
    Sqlite(File(),
        S("INSERT INTO MODULE(UID, NAME, UID_MODULE_TYPE, UID_SERVER, IDENTIFIER, PASSWORD, PROTOCOL) "
          "VALUES ('M000000001', '%1', 'C65D5A2948', '%2', '127.0.0.1', '%3', 0);")
            .arg(QString(name).replace(u'\'', S("''")), TdmModuleManager::DefaultNetworkUid,
                TEncryptionAES::EncryptPassword(S(TSimDefaultModule::SuperAdminPassword))));
    ASSERT_TRUE(Registry().Refresh());
    ShowPage("actModuleManager");
    ASSERT_TRUE(Registry().cdsModule().Locate(S("UID"), S("M000000001")));
    m_Window->ActivePage()->Grid()->SelectCurrentRecord();
    for (const char *action : { "actDirectConnect", "actCreateModuleShortcut" }) {
        EXPECT_TRUE(Action(action)->isVisible()) << action;
        EXPECT_TRUE(Action(action)->isEnabled()) << action;
    }
    QTest::qWait(50);
    Grab(m_Window.get(), "modules-page-direct.png");

    TScopedEnvironment environment;
    const QString desktop = m_Root.filePath(S("desktop"));
    environment.Set("KONFEX_DESKTOP_DIR", desktop.toUtf8());
    Action("actCreateModuleShortcut")->trigger();
    const QStringList files = QDir(desktop).entryList({ S("*.desktop") }, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QMap<QString, QString> entry = ReadEntry(QDir(desktop).filePath(files.first()));
    EXPECT_EQ(UnescapeValue(entry.value(S("Name"))),
        name + u'[' + Registry().GetServerParameters(TdmModuleManager::DefaultNetworkUid).Name + u']');
    const QStringList exec = ParseExec(entry.value(S("Exec")));
    ASSERT_EQ(exec.size(), 2) << entry.value(S("Exec")).toStdString();
    EXPECT_EQ(exec[0], QCoreApplication::applicationFilePath());
    const TArgumentManager argument(exec[1]);
    EXPECT_EQ(argument.Get(S("CM")), S("DirectIP"));
    EXPECT_EQ(argument.Get(S("UID")), S("M000000001"));

    // The start command selects the mode and the module and connects.
    ShowPage("actConnectionParameters");
    for (int i = 0; i < 3; ++i)
        TfrmMessageDlg::SetNextAnswer(mrCancel);
    m_Window->DoAfterShow(exec[1]);
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(m_Manager->ConnectionMode(), cmUDP);
    EXPECT_EQ(Setting("UDP_MODULE").AsString(), S("M000000001"));
    EXPECT_EQ(Widget<QLineEdit>(S("UDP_MODULE_IP"))->text(), S("127.0.0.1"));
    EXPECT_EQ(m_Peer->Statistics().KeyExchanges, 1);
    ASSERT_TRUE(Disconnect());

    // Direct connect from the registry page, starting from another mode.
    Action("actSetConnectionModeUSB")->trigger();
    ShowPage("actModuleManager");
    ASSERT_TRUE(Registry().cdsModule().Locate(S("UID"), S("M000000001")));
    m_Window->ActivePage()->Grid()->SelectCurrentRecord();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("actDirectConnect")->isEnabled(); }, 5000));
    for (int i = 0; i < 3; ++i)
        TfrmMessageDlg::SetNextAnswer(mrCancel);
    Action("actDirectConnect")->trigger();
    EXPECT_EQ(m_Window->CurrentPage(), m_Window->Page(S("actConnectionParameters")));
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(m_Manager->ConnectionMode(), cmUDP);
    EXPECT_EQ(m_Peer->Statistics().KeyExchanges, 2);
    ShowPage("actModuleManager");
    EXPECT_FALSE(Action("actDirectConnect")->isEnabled()) << "not while connected";
}


// A cloud-directory account through the window: the servers page imports its device list, and a
// direct connect to an imported module asks the simulated directory for the central server's
// endpoint and the program's own identifier, then connects through the simulated central server.
class CloudDirectoryWindow : public RegistryWindow
{
protected:
    void AdjustOptions(TModuleSession::TOptions &_Options) override
    {
        RegistryWindow::AdjustOptions(_Options);
        _Options.QivNext.ExtraCaCertificates = { QSslCertificate(m_Certificates.CaPem, QSsl::Pem) };
        _Options.QivNext.RequestTimeoutMs = 2000;
        _Options.QivNext.PassIntervalMs = 10;
    }
    void PlugIn(TTransportRegistry &_Transports) override
    {
        m_Server = std::make_unique<TSimZaxServer>(m_Device->SharedModule());
        QString error;
        ASSERT_TRUE(m_Server->Start(0, &error)) << error.toStdString();
        // The endpoint comes from the directory when connecting.
        TZaxTransportOptions options;
        options.ServerLookup = [](const QString &, QString &, quint16 &) { return true; };
        _Transports.Register(ZaxTransport(options));
        ASSERT_TRUE(m_Directory.Listen());
        m_Directory.SetAccount(S("Acme"), S("installer"), S("pw"));
        m_Directory.SetDevices({ QJsonObject { { S("id"), S("010000001A2B3C") }, { S("deviceType"), S("Kestrel4_S") },
            { S("connectionInfos"), QJsonArray { QJsonObject { { S("icc"), S("8936001") } } } } } });
        m_Directory.SetConnectionParameters(S("010000001A2B3C"), S("11A2B"), S("localhost"), m_Server->Port());
    }
    void TearDown() override
    {
        RegistryWindow::TearDown();
        m_Server.reset();
    }
    QString AddAccount()
    {
        TdmModuleManager &registry = Registry();
        registry.AppendServer();
        registry.cdsServer().FieldByName(S("NAME")).SetAsString(S("Directory"));
        registry.cdsServer().FieldByName(S("UID_SERVER_TYPE")).SetAsString(TModuleDatabase::QivNextServerType);
        TMemData *config = registry.EditServerConfig(TModuleDatabase::QivNextServerType);
        config->FieldByName(S("ADDRESS")).SetAsString(S("127.0.0.1"));
        config->FieldByName(S("PORT")).SetAsInteger(m_Directory.Port());
        config->FieldByName(S("COMPANY")).SetAsString(S("Acme"));
        config->FieldByName(S("USER_NAME")).SetAsString(S("installer"));
        config->FieldByName(S("USER_PASSWORD")).SetAsString(TEncryptionAES::EncryptPassword(S("pw")));
        const QString uid = registry.cdsServer().FieldByName(S("UID")).AsString();
        registry.PostServer();
        return uid;
    }

    TSimCertificates m_Certificates = MakeSimCertificates();
    TSimQivNextServer m_Directory { m_Certificates };
    std::unique_ptr<TSimZaxServer> m_Server;
};

TEST_F(CloudDirectoryWindow, ImportedModuleConnectsThroughTheDirectorysCentralServer)
{
    ASSERT_TRUE(Registry().IsOpen());
    const QString account = AddAccount();

    // Offered on the servers page, for an account only.
    ShowPage("actServers");
    ASSERT_TRUE(Registry().cdsServer().Locate(S("UID"), TdmModuleManager::CloudServerUid));
    m_Window->ActivePage()->Grid()->SelectCurrentRecord();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("actGetQivNextModules")->isVisible(); }, 2000));
    EXPECT_FALSE(Action("actGetQivNextModules")->isEnabled());
    ASSERT_TRUE(Registry().cdsServer().Locate(S("UID"), account));
    m_Window->ActivePage()->Grid()->SelectCurrentRecord();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("actGetQivNextModules")->isEnabled(); }, 2000));
    QTest::qWait(50);
    Grab(m_Window.get(), "servers-page-directory.png");
    TfrmMessageDlg::SetNextAnswer(mrOk);
    Action("actGetQivNextModules")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown("QivNextGetDeviceListSuccess"); }, 10000));
    EXPECT_EQ(Sqlite(File(),
                  S("SELECT NAME, IDENTIFIER, PROTOCOL, ICCID FROM MODULE WHERE UID_SERVER = '%1';").arg(account)),
        S("[1A2/B3C]|1A2B3C|1|8936001\n"));
    ShowPage("actModuleManager");
    EXPECT_EQ(m_Window->ActivePage()->Grid()->SortModel().rowCount(), 1);

    // The imported module with its password, connected from the registry page.
    const QString module = Scalar(File(), S("SELECT UID FROM MODULE WHERE IDENTIFIER = '1A2B3C';"));
    ASSERT_TRUE(Registry().cdsModule().Locate(S("UID"), module));
    ASSERT_NO_FATAL_FAILURE(DirectConnectCurrentModule(*m_Window, Registry()));
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(m_Manager->ConnectionMode(), cmZax);
    EXPECT_EQ(m_Server->ClientIdentifier(), 0x11A2Bu);
    const auto requests = m_Directory.Requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests.last().Path, TSimQivNextServer::LogoutPath);
    Action("actDisconnect")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Window->IsConnected() && Action("actConnect")->isEnabled(); }, 10000));
}

} // namespace
