// The module commands of the connection, channels, mobile devices and advanced pages on the
// simulated module over USB, offscreen, through the real widgets: the password change (the
// module checks the current password, takes the new one, the connection keeps its rights and
// its login for a reconnect), the restart and the factory reset after their questions, the
// operator search and the list it brings, the data traffic calculator and the mobile device
// QR code (decoded from its saved picture); and which commands each page offers at which
// rights. Pictures of the dialogs go where KONFEX_SCREENSHOT_DIR says.
#include "Common/MD5.h"
#include "DataModules/GsmOperatorsDM.h"
#include "Forms/DataTrafficDlg.h"
#include "Forms/PasswordDlgs.h"
#include "Forms/QrCodeDlg.h"
#include "MainWindowFixture.h"

#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>

using namespace KonfexTest;

namespace {

class DeviceCommands : public MainWindowFixture
{
protected:
    // Connects with the given password, the super administrator's by default, and fails the test
    // at once if the window never connects. It then drops any message answers still queued and the
    // texts recorded while connecting, so each test counts only the messages its own steps bring.
    void Connect(const char *_Password = TSimDefaultModule::SuperAdminPassword)
    {
        PressConnect(S(_Password));
        ASSERT_TRUE(WaitConnected());
        TfrmMessageDlg::ClearNextAnswers();
        m_Shown.clear();
    }

    // True only once a data slot exists, that slot is idle and the progress display is hidden, all
    // within _Ms (30 s by default). A missing data slot counts as busy, not idle.
    bool EngineIdle(int _Ms = 30000)
    {
        return WaitUntil(
            [&] { return m_Main->DataSlot() && m_Main->DataSlot()->IsIdle() && Progress().Hidden(); }, _Ms);
    }

    // Writes every pair in one edit of the module properties record and posts it once. An empty
    // value clears the field, which is how the tests below remove channel addresses and the
    // relay's port.
    void SetProperties(std::initializer_list<std::pair<const char *, const char *>> _Values)
    {
        TMemData &record = m_Main->mdModuleProperties();
        record.Edit();
        for (const auto &[key, value] : _Values)
            record.FieldByName(S(key)).SetAsString(S(value));
        record.Post();
    }

    // Waits 100 ms so the widget has painted before it is grabbed into the shot folder.
    void Shot(QWidget *_Widget, const char *_Name) const
    {
        QTest::qWait(100);
        _Widget->grab().save(QDir(ShotFolder("konfex-device-shots")).filePath(S(_Name)));
    }

    // The MD5 digest of a password. It is what the module is sent in place of the plain text, and
    // what the log is searched for.
    static QString Digest(const char *_Password) { return THasherMD5::HashMD5(S(_Password)); }

    // Types the three entries of the open password dialog and presses "Rendben".
    static void Enter(
        TfrmChangePasswordDlg *_Dialog, const char *_Current, const char *_New, const char *_Again)
    {
        // Each entry is cleared before typing, so a text left from an earlier round cannot run
        // into the new one.
        for (const auto &[name, text] : { std::pair { "meCurrentPassword", _Current },
                 std::pair { "meNewPassword", _New }, std::pair { "meNewPassword2", _Again } }) {
            auto *editor = _Dialog->findChild<QLineEdit *>(S(name));
            editor->clear();
            QTest::keyClicks(editor, S(text));
        }
        // Triggering the dialog's OK action runs the same checks as pressing "Rendben".
        _Dialog->findChild<QAction *>(S("actOk"))->trigger();
    }
};

} // namespace

TEST_F(DeviceCommands, PasswordChangesAreCheckedByTheModuleAndKeepTheConnectionsLogin)
{
    Connect();
    ShowPage("actConnectionParameters");
    // Each case is one round of the password dialog: the four with a Warning are refused and keep
    // the dialog open; the two with Sent are accepted and reach the module.
    struct TCase
    {
        const char *Name;
        const char *Action;
        const char *Current, *New, *Again;
        // The warning shown and the dialog stays open; nullptr: it closes.
        const char *Warning;
        // The module asked to change a password: PERM:APC1 or PERM:APC2.
        const char *Sent;
    };
    const TCase cases[] = {
        { "confirmation differs", "actChangeAdminPassword", "1234", "abcd", "abce", "NewPasswordsDifferrents",
            nullptr },
        { "no current password", "actChangeAdminPassword", "", "abcd", "abcd", "CurrentPasswordRequired",
            nullptr },
        { "wrong current password", "actChangeAdminPassword", "9999", "abcd", "abcd",
            "InvalidCurrentPassword", nullptr },
        { "admin password at super admin level", "actChangeSuperAdminPassword", "1234", "abcd", "abcd",
            "InvalidCurrentPassword", nullptr },
        // The super administrator's password stands for the administrator's too.
        { "super admin password at admin level", "actChangeAdminPassword", "87654321", "abcd", "abcd",
            nullptr, "PERM:APC1=" },
        { "super admin password changed", "actChangeSuperAdminPassword", "87654321", "s3cret", "s3cret",
            nullptr, "PERM:APC2=" },
    };
    // Every round runs on the same connection. An accepted change, such as the super
    // administrator's new "s3cret", therefore holds for the rounds after it and for the reconnect
    // at the end.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Checked on every round, so a change must not take the command away from the super
        // administrator.
        ASSERT_TRUE(Action(c.Action)->isVisible() && Action(c.Action)->isEnabled());
        // With the history emptied here, the PERM:APC filter further down sees only this round's
        // command.
        Module().ClearCommandHistory();
        m_Shown.clear();
        bool stayedOpen = false;
        // The handler is registered before the action is triggered and runs while the dialog is
        // open.
        WhenShown<TfrmChangePasswordDlg>(
            m_Window.get(), "frmChangePasswordDlg", [&](TfrmChangePasswordDlg *_Dialog) {
                EXPECT_EQ(_Dialog->windowTitle(),
                    Text(S(c.Action) == S("actChangeSuperAdminPassword") ? "SuperAdminPasswordChange"
                                                                         : "AdminPasswordChange"));
                // One OK is queued for the warning box of a refused case. An accepted case queues
                // nothing, since no box is expected.
                if (c.Warning)
                    TfrmMessageDlg::SetNextAnswer(mrOk);
                Enter(_Dialog, c.Current, c.New, c.Again);
                // An accepted entry closes the dialog itself, so the handler has nothing more to
                // do.
                if (!c.Warning)
                    return;
                // The module may be asked first: the warning comes once the answer is in.
                EXPECT_TRUE(WaitUntil([&] { return !m_Shown.isEmpty(); }, 20000));
                // Read only after the warning has appeared: a refused entry must leave the dialog
                // on screen.
                stayedOpen = _Dialog->isVisible();
                EXPECT_TRUE(_Dialog->findChild<QAction *>(S("actOk"))->isEnabled());
                // Rejecting closes the dialog that stayed open, so the trigger call returns and
                // the round can go on.
                _Dialog->reject();
            });
        Action(c.Action)->trigger();
        ASSERT_TRUE(EngineIdle());
        // Exactly the one warning for a refused case, and nothing at all for an accepted one.
        EXPECT_EQ(ShownTexts(), c.Warning ? QStringList { Text(c.Warning) } : QStringList());
        EXPECT_EQ(stayedOpen, c.Warning != nullptr);
        const QStringList changes = Module().CommandHistory().filter(S("PERM:APC"));
        if (c.Sent) {
            ASSERT_EQ(changes.size(), 1);
            // The module receives the digest, never the plain text. For example, the last case
            // expects "PROP => PERM:APC2=" followed by the MD5 of "s3cret".
            EXPECT_EQ(changes.first(), S("PROP => ") + S(c.Sent) + Digest(c.New));
        } else {
            EXPECT_EQ(changes, QStringList());
        }
        // Whatever the module answered, the connection has its super administrator's login
        // back.
        EXPECT_EQ(Module().LoginLevel(), 2);
    }
    // After all six rounds the window still holds super administrator rights.
    EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), 2);
    // Neither a password nor its digest reaches the log.
    const QString log = m_Log.Entries().join(u'\n');
    // The digest is searched for case-insensitively, since it may be written in either case. On
    // failure the log lines holding its first eight characters are printed to help find the leak.
    for (const char *secret : { "abcd", "s3cret", "87654321" }) {
        EXPECT_FALSE(log.contains(S(secret))) << secret;
        EXPECT_FALSE(log.contains(Digest(secret), Qt::CaseInsensitive))
            << secret << '\n'
            << m_Log.Entries().filter(Digest(secret).left(8), Qt::CaseInsensitive).join(u'\n').toStdString();
    }

    // The connection logged in with the super administrator's password that was changed: a
    // reconnect after a link loss logs in with the new one.
    m_Device->Unplug();
    // Waits until the manager notices that the link is gone before the device comes back.
    ASSERT_TRUE(WaitUntil([&] { return !m_Manager->Ready(); }, 20000));
    m_Device->Replug();
    // Up to 60 s for the manager to be ready again, each check also giving the engine a second to
    // settle.
    ASSERT_TRUE(WaitUntil([&] { return m_Manager->Ready() && EngineIdle(1000); }, 60000));
    EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), 2);
    // The reconnect logged in at level 2 again, so it used the changed password "s3cret".
    EXPECT_EQ(Module().LoginLevel(), 2);
}

TEST_F(DeviceCommands, APasswordEntryTooShortIsRefusedWhenLeft)
{
    Connect();
    ShowPage("actConnectionParameters");
    WhenShown<TfrmChangePasswordDlg>(
        m_Window.get(), "frmChangePasswordDlg", [&](TfrmChangePasswordDlg *_Dialog) {
            auto *current = _Dialog->findChild<QLineEdit *>(S("meCurrentPassword"));
            auto *next = _Dialog->findChild<QLineEdit *>(S("meNewPassword"));
            // The dialog puts the focus in the current password entry when it opens; typing before
            // that would go elsewhere.
            EXPECT_TRUE(WaitUntil([&] { return current->hasFocus(); }, 5000));
            // A refused character never reaches the entry; the apostrophe neither.
            QTest::keyClicks(current, S("1'2|3"));
            // Both the apostrophe and the bar were dropped, leaving only the digits.
            EXPECT_EQ(current->text(), S("123"));
            Shot(_Dialog, "password-dialog.png");
            // The OK is queued before the focus moves, because leaving a too-short entry shows the
            // length error straight away.
            TfrmMessageDlg::SetNextAnswer(mrOk);
            next->setFocus();
            EXPECT_EQ(ShownTexts(), QStringList { Text("NewPasswordLengthError") });
            // The refused entry takes the focus back, so it cannot be left with three characters
            // in it.
            EXPECT_TRUE(current->hasFocus());
            // Empty, it may be left (only "Rendben" requires it).
            current->clear();
            next->setFocus();
            EXPECT_TRUE(next->hasFocus());
            // Still only the one earlier message: leaving the empty entry shows nothing new.
            EXPECT_EQ(ShownTexts().size(), 1);
            _Dialog->reject();
        });
    Action("actChangeAdminPassword")->trigger();
    // The dialog was rejected, so no password change reached the module.
    EXPECT_EQ(Module().CommandHistory().filter(S("PERM:APC")), QStringList());
}

TEST_F(DeviceCommands, RestartAndFactoryResetActOnlyAfterTheirQuestions)
{
    Connect();
    ShowPage("actConnectionParameters");
    struct TCase
    {
        const char *Action;
        int Answer;
        const char *Command; // nullptr: nothing is sent
        QStringList Shown;
        bool Disconnects;
    };
    // The restart with Yes comes last. It disconnects the window, and every round first asserts
    // that its action is enabled, which a disconnected window no longer does for these commands.
    const TCase cases[] = {
        { "actRestartModule", mrNo, nullptr, { Text("ModuleRestartQuestion") }, false },
        { "actFactoryReset", mrNo, nullptr, { Text("ModuleFactoryResetQuestion") }, false },
        { "actFactoryReset", mrYes, "PROP => REM:FRESET=1",
            { Text("ModuleFactoryResetQuestion"), Text("ModuleFactoryResetInfo") }, false },
        { "actRestartModule", mrYes, "PROP => IPState:SRTime=86395", { Text("ModuleRestartQuestion") },
            true },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Action) + (c.Answer == mrYes ? " yes" : " no"));
        ASSERT_TRUE(Action(c.Action)->isVisible() && Action(c.Action)->isEnabled());
        Module().ClearCommandHistory();
        m_Shown.clear();
        // The first answer goes to the command's question; the OK goes to the information box that
        // may follow it.
        TfrmMessageDlg::SetNextAnswer(c.Answer);
        TfrmMessageDlg::SetNextAnswer(mrOk);
        Action(c.Action)->trigger();
        ASSERT_TRUE(EngineIdle());
        if (c.Disconnects) {
            // A restart closes the link only after the engine has gone idle, so the disconnect is
            // awaited on its own.
            EXPECT_TRUE(WaitUntil([&] { return !m_Window->IsConnected(); }, 20000));
        }
        // The engine's word that the module restarts may come before the link is closed.
        QStringList shown = ShownTexts();
        shown.removeAll(Text("ModuleRestartSuccess"));
        EXPECT_EQ(shown, c.Shown);
        const QStringList sent
            = Module().CommandHistory().filter(S("FRESET")) + Module().CommandHistory().filter(S("SRTime"));
        EXPECT_EQ(sent, c.Command ? QStringList { S(c.Command) } : QStringList());
        EXPECT_EQ(m_Window->IsConnected(), !c.Disconnects);
        // After a factory reset the window no longer allows writing.
        if (S(c.Command).contains(S("FRESET"))) {
            EXPECT_FALSE(Setting("ENABLE_WRITE").AsBoolean());
        }
        // Drops any answer left unused, such as the OK queued for a round answered No.
        TfrmMessageDlg::ClearNextAnswers();
    }
}

TEST_F(DeviceCommands, TheOperatorSearchEndsWithTheModulesNewList)
{
    Connect();
    ShowPage("actAdvancedOptions");
    ASSERT_TRUE(Action("actScanGsmOperators")->isVisible() && Action("actScanGsmOperators")->isEnabled());
    // The module's operator list, two entries separated by semicolons, that the window should load
    // once the search is over.
    Module().SetProperty(S("GSMState:OPL"), S("21601,7;21630,3;"));
    Module().ClearCommandHistory();
    // Not now: nothing is sent.
    TfrmMessageDlg::SetNextAnswer(mrNo);
    Action("actScanGsmOperators")->trigger();
    ASSERT_TRUE(EngineIdle());
    EXPECT_EQ(Module().CommandHistory().filter(S("OPSE")), QStringList());

    // The module restarts its modem; once it has a network again the window offers the list.
    TfrmMessageDlg::SetNextAnswer(mrYes);
    TfrmMessageDlg::SetNextAnswer(mrYes);
    Action("actScanGsmOperators")->trigger();
    // Up to 20 s for the modem restart and the network to come back. The shown texts are printed
    // if the ready message never appears.
    ASSERT_TRUE(WaitUntil([&] { return ShownTexts().contains(Text("ScanGsmOperatorsReady")); }, 20000))
        << ShownTexts().join(u'\n').toStdString();
    ASSERT_TRUE(EngineIdle());
    // Exactly one search request was sent during the accepted round.
    EXPECT_EQ(Module().CommandHistory().filter(S("OPSE")), QStringList { S("PROP => MDM1:CFG.OPSE=1") });
    TMemData &operators = m_Models->dmGsmOperators().mdGsmOperators();
    // An operator from the module's list turns up in the operator model.
    EXPECT_TRUE(WaitUntil([&] { return operators.Locate(S("ID"), S("21630")); }, 10000));
    // The flag that marks a running search is cleared once the search ends.
    EXPECT_FALSE(Setting("ON_GSM_OP_SEARCH").AsBoolean());
}

TEST_F(DeviceCommands, TheCalculatorEstimatesFromTheChannelsAndTheCounts)
{
    Connect();
    // Channels 1 and 3 have addresses and channels 2 and 4 have none; the NET mode brings in the
    // cloud relay.
    SetProperties({ { "IPC1:CFG.IP", "192.0.2.10" }, { "IPC1:CFG.PROTO", "ZAX" }, { "IPC1:CFG.LFQ", "60000" },
        { "IPC2:CFG.IP", "" }, { "IPC3:CFG.IP", "192.0.2.11" }, { "IPC3:CFG.PROTO", "SIA IP" },
        { "IPC3:CFG.LFQ", "30000" }, { "IPC4:CFG.IP", "" }, { "SYS:CONF.SMODE", "NET" } });
    ShowPage("actChannels");
    ASSERT_TRUE(
        Action("actDataTrafficCalculator")->isVisible() && Action("actDataTrafficCalculator")->isEnabled());
    WhenShown<TfrmDataTrafficCalculatorDlg>(
        m_Window.get(), "frmDataTrafficCalculatorDlg", [&](TfrmDataTrafficCalculatorDlg *_Dialog) {
            // A hidden figure reads as empty, so a figure expected for a hidden group would fail
            // the comparison.
            const auto shown = [&](const char *_Name) {
                auto *figure = _Dialog->findChild<QLineEdit *>(S(_Name));
                return figure->isVisible() ? figure->text() : QString();
            };
            EXPECT_TRUE(_Dialog->findChild<QWidget *>(S("lcgChannel1"))->isVisible());
            // Channel 2 has no address, so its group stays hidden.
            EXPECT_FALSE(_Dialog->findChild<QWidget *>(S("lcgChannel2"))->isVisible());
            EXPECT_TRUE(_Dialog->findChild<QWidget *>(S("lcgChannel3"))->isVisible());
            EXPECT_TRUE(_Dialog->findChild<QWidget *>(S("lcgCloudRelay"))->isVisible());
            // The expected figures are byte counts divided by 1048576 (2^20). For example, channel
            // 1's 9731520 bytes come to about 9.28. FigureText formats them just as the dialog
            // does, so the texts match exactly.
            EXPECT_EQ(
                shown("edChannelTraffic1"), TfrmDataTrafficCalculatorDlg::FigureText(9731520 / 1048576.0));
            EXPECT_EQ(
                shown("edChannelTraffic3"), TfrmDataTrafficCalculatorDlg::FigureText(45800640 / 1048576.0));
            EXPECT_EQ(shown("edCloudRelayTraffic"), TfrmDataTrafficCalculatorDlg::FigureText(11.777372));
            _Dialog->findChild<QSpinBox *>(S("ceSignals"))->setValue(100);
            _Dialog->findChild<QSpinBox *>(S("ceEmails"))->setValue(9999);
            // 100 signals give 74700 bytes, which is 747 bytes per signal.
            EXPECT_EQ(shown("edSignalsTraffic"), TfrmDataTrafficCalculatorDlg::FigureText(74700 / 1048576.0));
            EXPECT_EQ(
                shown("edEmailsTraffic"), TfrmDataTrafficCalculatorDlg::FigureText(1051 * 9999 / 1048576.0));
            // The byte figures add up to 66115809, about 63.05 after dividing by 2^20; the relay's
            // 11.777372 is added after the division, making about 74.83.
            const double total = (9731520.0 + 45800640.0 + 74700.0 + 1051.0 * 9999) / 1048576.0 + 11.777372;
            EXPECT_EQ(shown("edTotalTraffic"), TfrmDataTrafficCalculatorDlg::FigureText(total));
            Shot(_Dialog, "data-traffic-dialog.png");
            _Dialog->reject();
        });
    Action("actDataTrafficCalculator")->trigger();

    // Without a channel address and the relay: no channel, no monitoring signals, no relay.
    SetProperties({ { "IPC1:CFG.IP", "" }, { "IPC3:CFG.IP", "" }, { "SYS:CONF.SMODE", "GSM" } });
    WhenShown<TfrmDataTrafficCalculatorDlg>(
        m_Window.get(), "frmDataTrafficCalculatorDlg", [&](TfrmDataTrafficCalculatorDlg *_Dialog) {
            // With no channel address and GSM mode, the channel groups, the signal count and the
            // relay are all hidden, and the total falls to zero.
            EXPECT_FALSE(_Dialog->findChild<QWidget *>(S("lcgChannels"))->isVisible());
            EXPECT_FALSE(_Dialog->findChild<QWidget *>(S("ceSignals"))->isVisible());
            EXPECT_FALSE(_Dialog->findChild<QWidget *>(S("lcgCloudRelay"))->isVisible());
            EXPECT_EQ(_Dialog->findChild<QLineEdit *>(S("edTotalTraffic"))->text(),
                TfrmDataTrafficCalculatorDlg::FigureText(0));
            _Dialog->reject();
        });
    Action("actDataTrafficCalculator")->trigger();
}

TEST_F(DeviceCommands, TheQrCodeCarriesTheModuleTheRelayAndTheChosenSlot)
{
    Setting("IS_PRO_VERSION").SetAsBoolean(true);
    Connect();
    SetProperties({ { "DEV:UCFG.MAC", "AA:BB:CC:DD:EE:FF" }, { "REM:IPR1.IP", "192.0.2.10" },
        { "REM:IPR1.PORT", "2020" }, { "SYS:CONF.SMODE", "NET" }, { "APPID2:CFG.NAME", "Telefon" } });
    // Set again after connecting and editing the properties; SetActionsVisibilities then works the
    // commands' visibility out again.
    Setting("IS_PRO_VERSION").SetAsBoolean(true);
    m_Window->SetActionsVisibilities();
    ShowPage("actAppids");
    ASSERT_TRUE(Action("actGenerateQrCode")->isVisible());
    ASSERT_TRUE(Action("actGenerateQrCode")->isEnabled());
    const QString saved = m_Root.filePath(S("code"));
    WhenShown<TfrmGenerateQrCodeDlg>(
        m_Window.get(), "frmGenerateQrCodeDlg", [&](TfrmGenerateQrCodeDlg *_Dialog) {
            auto *slotBox = _Dialog->findChild<QComboBox *>(S("cbAppid"));
            // Slot 1 has no name, so the list shows its default text; slot 2 shows the name set
            // above.
            EXPECT_EQ(slotBox->itemText(0), Text("APPID1"));
            EXPECT_EQ(slotBox->itemText(1), S("Telefon"));
            // The code text is the MAC, the relay's address and port, and the slot's number
            // counted from 1.
            EXPECT_EQ(_Dialog->QrCodeText(), S("AA:BB:CC:DD:EE:FF,192.0.2.10,2020,1"));
            slotBox->setCurrentIndex(1);
            EXPECT_EQ(_Dialog->QrCodeText(), S("AA:BB:CC:DD:EE:FF,192.0.2.10,2020,2"));
            const QImage image = _Dialog->QrCodeImage();
            ASSERT_FALSE(image.isNull());
            // One pixel per module, a quiet zone of four light modules around.
            EXPECT_EQ(image.width(), image.height());
            EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::white));
            EXPECT_EQ(image.pixelColor(4, 4), QColor(Qt::black));
            Shot(_Dialog, "qr-code-dialog.png");
            // The save dialog's name is given in advance, without an extension.
            TfrmGenerateQrCodeDlg::SetNextFileName(saved);
            _Dialog->findChild<QAction *>(S("actSave"))->trigger();
            _Dialog->reject();
        });
    Action("actGenerateQrCode")->trigger();
    // Saved with the extension added, 500 × 500, and it reads back as the code's text.
    const QImage file(saved + S(".bmp"));
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(file.size(), QSize(500, 500));
    // The image is decoded only where zbarimg is installed; otherwise this check is skipped.
    const QString zbar = QStandardPaths::findExecutable(S("zbarimg"));
    if (!zbar.isEmpty()) {
        const QString png = m_Root.filePath(S("code.png"));
        // The saved picture is written again as PNG before it is handed to the decoder.
        ASSERT_TRUE(file.save(png));
        QProcess decoder;
        decoder.start(zbar, { S("--quiet"), S("--raw"), png });
        ASSERT_TRUE(decoder.waitForFinished(20000));
        EXPECT_EQ(QString::fromUtf8(decoder.readAllStandardOutput()).trimmed(),
            S("AA:BB:CC:DD:EE:FF,192.0.2.10,2020,2"));
    }
    // Saving the code made the save file's folder, with a trailing separator, the work directory.
    EXPECT_EQ(Setting("WORK_DIRECTORY").AsString(), m_Root.path() + QDir::separator());

    // Printing keeps the picture under the program's data folder and prints it; a folder that
    // cannot be made is logged and shown, and nothing is printed.
    const QDir printed(m_Root.filePath(S("user/QRCode")));
    const QString pdf = m_Root.filePath(S("printed.pdf"));
    // Printing goes into this PDF file, which the checks below open.
    TfrmGenerateQrCodeDlg::SetPrintOutputFile(pdf);
    const auto print = [&] {
        WhenShown<TfrmGenerateQrCodeDlg>(
            m_Window.get(), "frmGenerateQrCodeDlg", [&](TfrmGenerateQrCodeDlg *_Dialog) {
                _Dialog->findChild<QAction *>(S("actPrint"))->trigger();
                _Dialog->reject();
            });
        Action("actGenerateQrCode")->trigger();
    };
    print();
    // Exactly one picture, named "QR-Code_" followed by fourteen digits.
    const QStringList pictures = printed.entryList({ S("QR-Code_*.bmp") }, QDir::Files);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_TRUE(QRegularExpression(S("^QR-Code_\\d{14}\\.bmp$")).match(pictures.first()).hasMatch());
    EXPECT_EQ(QImage(printed.filePath(pictures.first())).size(), QSize(500, 500));
    QFile output(pdf);
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    EXPECT_TRUE(output.read(5) == "%PDF-");
    output.close();
    // The folder and the PDF are removed so that the failing print below starts from nothing.
    ASSERT_TRUE(QDir(printed).removeRecursively() && QFile::remove(pdf));
    {
        // A plain file at the folder's path, so the picture's folder cannot be made.
        QFile blocker(printed.path());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    m_Shown.clear();
    TfrmMessageDlg::SetNextAnswer(mrOk);
    print();
    // (the message window wraps its long lines)
    EXPECT_EQ(ShownTexts().join(u' ').simplified(), Text("QrCodeSaveFailed"));
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(m_Log.Matching(S("QrCodeSaveToFile # Failed")).isEmpty());
    // The print output setting is cleared so it does not carry over into other tests.
    TfrmGenerateQrCodeDlg::SetPrintOutputFile(QString());

    // Without the relay's port there is nothing to scan.
    SetProperties({ { "REM:IPR1.PORT", "" } });
    WhenShown<TfrmGenerateQrCodeDlg>(
        m_Window.get(), "frmGenerateQrCodeDlg", [&](TfrmGenerateQrCodeDlg *_Dialog) {
            // With the port emptied there is no code: the image is null and saving is turned off.
            EXPECT_TRUE(_Dialog->QrCodeImage().isNull());
            EXPECT_FALSE(_Dialog->findChild<QAction *>(S("actSave"))->isEnabled());
            _Dialog->reject();
        });
    Action("actGenerateQrCode")->trigger();
}

TEST_F(DeviceCommands, CommandsAreShownAndEnabledByPageAndRights)
{
    const QStringList device { S("actChangeAdminPassword"), S("actChangeSuperAdminPassword"),
        S("actRestartModule"), S("actFactoryReset"), S("actScanGsmOperators"), S("actDataTrafficCalculator"),
        S("actGenerateQrCode"), S("actConfigurator") };
    // As used below, false lists the commands that are visible and true the ones that are enabled.
    const auto state = [&](bool _Enabled) { return OfferedActions(device, _Enabled); };
    // Disconnected: the configurator on the connection page, the calculator on the channels.
    ShowPage("actConnectionParameters");
    EXPECT_EQ(state(true), QStringList { S("actConfigurator") });
    ShowPage("actChannels");
    EXPECT_EQ(state(true), QStringList { S("actDataTrafficCalculator") });

    Setting("IS_PRO_VERSION").SetAsBoolean(true);
    Connect();
    // NET mode keeps the cloud relay in use, so the QR code command can be enabled.
    SetProperties({ { "SYS:CONF.SMODE", "NET" } });
    Setting("IS_PRO_VERSION").SetAsBoolean(true);
    struct TCase
    {
        const char *Page;
        int Level; // ADMIN_PASSWORD_LEVEL
        QStringList Visible;
        QStringList Enabled;
    };
    const QStringList connectionSuper { S("actChangeAdminPassword"), S("actChangeSuperAdminPassword"),
        S("actRestartModule"), S("actFactoryReset") };
    const TCase cases[] = {
        { "actConnectionParameters", 2, connectionSuper, connectionSuper },
        { "actConnectionParameters", 1,
            { S("actChangeAdminPassword"), S("actRestartModule"), S("actFactoryReset") },
            { S("actChangeAdminPassword"), S("actRestartModule"), S("actFactoryReset") } },
        // Read-only: only the factory reset is offered (the module refuses it when locked).
        { "actConnectionParameters", 0, { S("actFactoryReset") }, { S("actFactoryReset") } },
        { "actAdvancedOptions", 1, { S("actScanGsmOperators") }, { S("actScanGsmOperators") } },
        { "actAdvancedOptions", 0, { S("actScanGsmOperators") }, {} },
        { "actAppids", 1, { S("actGenerateQrCode") }, { S("actGenerateQrCode") } },
        { "actAppids", 0, { S("actGenerateQrCode") }, {} },
        { "actChannels", 0, { S("actDataTrafficCalculator") }, { S("actDataTrafficCalculator") } },
        { "actGeneralSettings", 2, {}, {} },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Page) + " level " + std::to_string(c.Level));
        // The rights level is set directly and the window is made to apply it, without logging in
        // again.
        Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(c.Level);
        m_Window->ActualizePrivileges();
        ShowPage(c.Page);
        EXPECT_EQ(state(false), c.Visible);
        EXPECT_EQ(state(true), c.Enabled);
    }
    // A module that does not use the cloud relay has no code to show.
    Setting("ADMIN_PASSWORD_LEVEL").SetAsInteger(2);
    m_Window->ActualizePrivileges();
    SetProperties({ { "SYS:CONF.SMODE", "GSM" } });
    ShowPage("actAppids");
    // GSM mode takes the cloud relay away, so the command is off even at the highest level.
    EXPECT_FALSE(Action("actGenerateQrCode")->isEnabled());
}

TEST_F(DeviceCommands, TheConfiguratorStartsAFreshConfigurationWithoutAModule)
{
    ShowPage("actConnectionParameters");
    ASSERT_TRUE(Action("actConfigurator")->isVisible() && Action("actConfigurator")->isEnabled());
    SetProperties({ { "IPC1:CFG.IP", "192.0.2.10" } });
    // "No" keeps what the model holds.
    TfrmMessageDlg::SetNextAnswer(mrNo);
    Action("actConfigurator")->trigger();
    // Only the question was shown, and No left the edited address in place.
    EXPECT_EQ(ShownTexts(), QStringList { Text("ReConfigureQuestion") });
    EXPECT_EQ(m_Main->mdModuleProperties().FieldByName(S("IPC1:CFG.IP")).AsString(), S("192.0.2.10"));

    TfrmMessageDlg::SetNextAnswer(mrYes);
    Action("actConfigurator")->trigger();
    // Yes loads a fresh configuration for this module type, which has an empty channel address and
    // six inputs, while the window stays disconnected.
    EXPECT_EQ(m_Manager->ConnectedModuleType(), S("Kestrel4_S"));
    EXPECT_EQ(m_Main->mdModuleProperties().FieldByName(S("IPC1:CFG.IP")).AsString(), QString());
    EXPECT_EQ(m_Main->mdInputs().RecordCount(), 6);
    EXPECT_FALSE(m_Window->IsConnected());
}
