// The window's flash commands on the demo module, offscreen: a firmware file goes up and the
// window disconnects; an unsuitable file is refused with a message and nothing sent; a voice
// goes into the slot chosen in the voice-file dialog; the modem update disconnects after a
// good update and reports a refused one with the link up; the modem update dialog takes a
// checked address. Pictures of the dialogs go where KONFEX_SCREENSHOT_DIR says.
#include "FlashTools.h"
#include "DataModules/StatusAndDebugDM.h"
#include "Forms/FirmwareDlgs.h"
#include "MainWindowFixture.h"
#include "SimFlash.h"
#include "SimStatus.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

using namespace KonfexTest;

namespace {

// Each screenshot from these tests is saved in the folder that ShotFolder gives for this name; no
// test's outcome depends on the picture being written.
QString ShotDir()
{
    return ShotFolder("konfex-flash-shots");
}

// Adds an admin connection step and a temporary folder for the firmware, tone and update files the
// tests make; QTemporaryDir removes that folder with the fixture.
class FlashActions : public MainWindowFixture
{
protected:
    // Each test calls this first; later checks of ShownTexts and queued answers then see only what
    // the test itself caused.
    void Connect()
    {
        PressConnect(S(TSimDefaultModule::AdminPassword));
        ASSERT_TRUE(WaitConnected());
        // The answers the connect did not need are not the test's.
        TfrmMessageDlg::ClearNextAnswers();
        m_Shown.clear();
    }

    // The simulated flash of this module, whose statistics and bytes show what an upload actually
    // wrote.
    std::shared_ptr<TSimFlash> Flash() const { return TSimFlash::Of(Module()); }

    QTemporaryDir m_Files;
};

TEST_F(FlashActions, AFirmwareUploadEndsWithTheForcedDisconnect)
{
    Connect();
    ShowPage("actConnectionParameters");
    ASSERT_TRUE(Action("actFirmwareUpload")->isVisible());
    ASSERT_TRUE(Action("actFirmwareUpload")->isEnabled());
    m_Window->grab().save(QDir(ShotDir()).filePath(S("connection-page.png")));
    const TPythonFirmware firmware = MakeFirmware(m_Files.filePath(S("fw.tf3")), 30000, 21);
    // Set before the trigger so the upload takes this file.
    TfrmMain::SetNextFirmwareFileName(firmware.FileName);
    // A write delay keeps the upload running long enough for the progress window to be seen and
    // captured below.
    Flash()->SetWriteDelay(5);
    Action("actFirmwareUpload")->trigger();
    // The progress window shows the upload with its cancel button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Progress().Hidden() && Progress().isVisible(); }, 10000));
    // Gives the progress window time to paint before the grab.
    QTest::qWait(300);
    Progress().grab().save(QDir(ShotDir()).filePath(S("firmware-progress.png")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Window->IsConnected(); }, 60000));
    EXPECT_EQ(Flash()->Statistics().FirmwareAccepted, 1);
    // The whole image, byte for byte, starts at flash offset 0.
    EXPECT_TRUE(Flash()->Bytes(0, firmware.Size) == firmware.Image);
}

TEST_F(FlashActions, AnUnsuitableFirmwareFileIsRefusedWithAMessage)
{
    Connect();
    ShowPage("actConnectionParameters");
    // Both firmware types must give the same refusal.
    for (const char *type : { "Kestrel4_S_PRO", "Kestrel4_W_RUVU" }) {
        SCOPED_TRACE(type);
        m_Shown.clear();
        const TPythonFirmware firmware = MakeFirmware(m_Files.filePath(S("other.tf3")), 3000, 22, S(type));
        TfrmMain::SetNextFirmwareFileName(firmware.FileName);
        // The refusal's message is answered in advance, so it cannot block the trigger.
        TfrmMessageDlg::SetNextAnswer(mrCancel);
        Action("actFirmwareUpload")->trigger();
        EXPECT_EQ(ShownTexts(), QStringList({ Text("InadequateFirmwareFile") }));
    }
    // A short wait lets any late command reach the history before the check that no FLASH: command
    // was sent.
    QTest::qWait(200);
    EXPECT_TRUE(Module().CommandHistory().filter(S("FLASH:")).isEmpty());
    EXPECT_TRUE(m_Window->IsConnected());
}

TEST_F(FlashActions, TheVoiceDialogUploadsIntoTheChosenSlot)
{
    Connect();
    ShowPage("actVoiceCaptions");
    ASSERT_EQ(Run("actRead").Success, true);
    ASSERT_TRUE(Action("actVoiceUpload")->isVisible());
    EXPECT_TRUE(Action("actDeleteVoice")->isVisible());
    QTest::qWait(300);
    m_Window->grab().save(QDir(ShotDir()).filePath(S("voice-page.png")));
    const QString tone = m_Files.filePath(S("Kapu csengő.wav"));
    ASSERT_TRUE(MakeTone(tone, 2));
    WhenShown<TfrmVoiceParametersDlg>(
        m_Window.get(), "frmVoiceParametersDlg", [&](TfrmVoiceParametersDlg *_Dialog) {
            auto *slot = _Dialog->findChild<QComboBox *>(S("cbVoiceIndex"));
            // Selects the entry whose item data is 7, not the eighth row.
            slot->setCurrentIndex(slot->findData(7));
            _Dialog->findChild<QLineEdit *>(S("edFileName"))->setText(tone);
            QTest::qWait(100);
            _Dialog->grab().save(QDir(ShotDir()).filePath(S("voice-dialog.png")));
            _Dialog->findChild<QAction *>(S("actOk"))->trigger();
        });
    Action("actVoiceUpload")->trigger();
    // Writes alone are not enough: the caption record is checked below, so the data slot must also
    // have finished its job.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Flash()->Statistics().Writes > 0 && m_Session->Main().DataSlot()->IsIdle(); }, 30000));
    // For slot 7 the first erase starts 6 × 40960 = 245760 past the voice base, so slots are
    // counted from 1 here.
    EXPECT_EQ(Flash()->Statistics().Erases.value(0), TSimFlash::DefaultVoiceBase + 6 * 40960u);
    bool found = false;
    for (const TSimRecord &record : m_Tables->Records(S("VFLIST"))) {
        // The caption comes from the file name without its extension: "Kapu csengő.wav" gives
        // "Kapu csengő".
        if (record.Field(S("name")) == S("7")) {
            EXPECT_EQ(record.Field(S("caption")), S("Kapu csengő"));
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(FlashActions, TheModemUpdateDisconnectsOnlyAfterSuccess)
{
    const QString file = m_Files.filePath(S("ModemFOTA.bla"));
    QFile data(file);
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    // One line, fields split by ';': a version, a download address and a base64 text, which the
    // window shows decoded (checked below).
    data.write(
        "EG915UEUABR03A05M08;https://fota.example.net/a07.bin;" + QByteArray("Új fw").toBase64() + "\n");
    data.close();
    TfrmMain::SetModemFotaFileName(file);
    Connect();
    ShowPage("actModuleStatus");
    ASSERT_TRUE(Action("actFotaMagic")->isVisible());
    QTest::qWait(300);
    m_Window->grab().save(QDir(ShotDir()).filePath(S("status-page.png")));
    // The module reports the same version as the file's first field; the record checked at the end
    // carries this version as its key.
    m_Main->Property(S("FOTA:CFG.VER")).SetAsString(S("EG915UEUABR03A05M08"));

    // Refused: said, and the link stays.
    Module().FailNextCommands(S("PROP => FOTA:CFG.ST"), 1);
    // Answers are used in order: Yes to the question, then Cancel to the failure message.
    TfrmMessageDlg::SetNextAnswer(mrYes);
    TfrmMessageDlg::SetNextAnswer(mrCancel);
    Action("actFotaMagic")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownTexts().contains(Text("ModemFotaFailed")); }, 20000))
        << ShownTexts().join(u'|').toStdString();
    EXPECT_TRUE(ShownTexts().first().contains(S("Új fw")));
    // Waits long enough that a late disconnect would show before the link is checked.
    QTest::qWait(700);
    EXPECT_TRUE(m_Window->IsConnected());

    // Taken: the module restarts and the window disconnects.
    TfrmMessageDlg::SetNextAnswer(mrYes);
    Action("actFotaMagic")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Window->IsConnected(); }, 20000));
    // Exactly one offer: the refused attempt left no record behind.
    const QList<TSimRecord> offers = m_Tables->Records(S("GFOTA"));
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers.at(0).Field(S("vkey")), S("EG915UEUABR03A05M08"));
}

TEST_F(FlashActions, TheModemUpdateDialogTakesACheckedAddress)
{
    Connect();
    ShowPage("actModuleStatus");
    // The dialog opens once the module's status has shown its network address.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !m_Session->StatusAndDebug().mdModuleStatus().FieldByName(S("GIPA")).AsString().isEmpty(); },
        10000));
    m_Main->Property(S("FOTA:CFG.VER")).SetAsString(S("A7682E_V1.2"));
    // Two messages are expected, so two answers are queued in the order they appear.
    TfrmMessageDlg::SetNextAnswer(mrCancel); // the refused address
    TfrmMessageDlg::SetNextAnswer(mrCancel); // the update started
    WhenShown<TfrmFotaMagicDlg>(m_Window.get(), "frmFotaMagicDlg", [&](TfrmFotaMagicDlg *_Dialog) {
        auto *version = _Dialog->findChild<QLineEdit *>(S("edFirmwareVersion"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !version->text().isEmpty(); }, 10000));
        EXPECT_EQ(_Dialog->FirmwareVersion(), S("EG915UEUABR03A07M08"));
        auto *url = _Dialog->findChild<QLineEdit *>(S("edFileUrl"));
        // An address without a scheme is refused with a message, and the dialog stays open.
        url->setText(S("fota.example.net/a.bin"));
        _Dialog->findChild<QAction *>(S("actNext"))->trigger();
        EXPECT_TRUE(_Dialog->isVisible());
        url->setText(S("https://fota.example.net/a.bin"));
        QTest::qWait(100);
        _Dialog->grab().save(QDir(ShotDir()).filePath(S("modem-update-dialog.png")));
        _Dialog->findChild<QAction *>(S("actNext"))->trigger();
    });
    Action("actFotaMagic")->trigger();
    EXPECT_EQ(ShownTexts(), QStringList({ Text("InvalidDownloadAddress"), Text("ModemFotaStarted") }));
    const QList<TSimRecord> offers = m_Tables->Records(S("GFOTA"));
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers.at(0).Field(S("vkey")), S("EG915UEUABR03A07M08"));
    // The address is stored base64-encoded in the record.
    EXPECT_EQ(QByteArray::fromBase64(offers.at(0).Field(S("url")).toLatin1()),
        QByteArray("https://fota.example.net/a.bin"));
    EXPECT_TRUE(m_Window->IsConnected());
}

// The modem update is offered only to a module whose status shows a firmware that knows it and a
// network address to download from; otherwise the user is told why and nothing is sent.
TEST_F(FlashActions, TheModemUpdateDialogIsRefusedByTheModulesStatus)
{
    // A status key, the value it is given, and the message the refusal must show.
    struct TCase
    {
        const char *Key;
        const char *Value;
        const char *Says;
    };
    const TCase cases[] = {
        { "FWV", "8.0.9", "OldFirmwareInfo" },
        { "GIPA", "", "NoInternetInfo" },
    };
    Connect();
    ShowPage("actModuleStatus");
    m_Main->Property(S("FOTA:CFG.VER")).SetAsString(S("A7682E_V1.2"));
    const std::shared_ptr<TSimStatus> sim = TSimStatus::Of(Module());
    TdmStatusAndDebug &status = m_Session->StatusAndDebug();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Key);
        // Saved so the end of the loop can restore it, and the next case then sees a status with
        // only its own key changed.
        const QString before = sim->Value(S(c.Key));
        sim->SetValue(S(c.Key), S(c.Value));
        // The check must not run before the window's status table has taken the new value.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return status.mdModuleStatus().FieldByName(S(c.Key)).AsString() == S(c.Value); }, 10000));
        m_Shown.clear();
        TfrmMessageDlg::SetNextAnswer(mrOk);
        // Only commands sent after this point are checked, so earlier traffic cannot fail the
        // case.
        const qsizetype sent = Module().CommandHistory().size();
        Action("actFotaMagic")->trigger();
        EXPECT_EQ(ShownTexts(), QStringList({ Text(c.Says) }));
        const auto *dialog = m_Window->findChild<TfrmFotaMagicDlg *>();
        // The dialog may never have been created, or may exist but be hidden; either one passes.
        EXPECT_TRUE(dialog == nullptr || !dialog->isVisible());
        EXPECT_TRUE(Module().CommandHistory().mid(sent).filter(S("GFOTA")).isEmpty());
        sim->SetValue(S(c.Key), before);
    }
}

} // namespace
