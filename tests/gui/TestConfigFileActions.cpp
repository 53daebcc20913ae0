// Export and import on the general-settings page of the real window, offscreen: the save
// dialog proposes a dated backup name and offers the configuration files, an existing file is
// replaced only after the overwrite question, and an import brings the file's values back with
// its result message.
#include "MainWindowFixture.h"

#include "Forms/MessageDlg.h"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTimer>

using namespace KonfexTest;

namespace {

// The pictures go where KONFEX_SCREENSHOT_DIR says, by default to a folder of the system's.
QString ShotDir()
{
    const QString dir = qEnvironmentVariable(
        "KONFEX_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("konfex-config-file-shots")));
    QDir().mkpath(dir);
    return dir;
}

QByteArray Contents(const QString &_FileName)
{
    QFile file(_FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ConfigFileActions : public MainWindowFixture
{
protected:
    void ConnectAndRead()
    {
        PressConnect(S(TSimDefaultModule::SuperAdminPassword));
        ASSERT_TRUE(WaitConnected());
        ShowPage("actGeneralSettings");
        ASSERT_TRUE(Run("actRead").Success);
    }

    QTemporaryDir m_Files;
};

} // namespace

TEST_F(ConfigFileActions, ExportAsksBeforeReplacingAndImportBringsTheFileBack)
{
    ConnectAndRead();
    QAction *exportAction = Action("actExport");
    QAction *importAction = Action("actImport");
    ASSERT_NE(exportAction, nullptr);
    ASSERT_NE(importAction, nullptr);
    EXPECT_TRUE(exportAction->isVisible() && exportAction->isEnabled());
    EXPECT_TRUE(importAction->isVisible() && importAction->isEnabled());

    // A name without an extension gets ".cfgor".
    TfrmMain::SetNextConfigFileName(m_Files.filePath(S("backup")));
    exportAction->trigger();
    const QString fileName = m_Files.filePath(S("backup.cfgor"));
    const QByteArray first = Contents(fileName);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(Setting("WORK_DIRECTORY").AsString(), m_Files.path() + QDir::separator());

    // "No" to the overwrite question keeps the file as it was.
    Type(S("GPRS:APN1.APN"), S("edited.example"));
    m_Shown.clear();
    TfrmMain::SetNextConfigFileName(fileName);
    TfrmMessageDlg::SetNextAnswer(mrNo);
    exportAction->trigger();
    EXPECT_EQ(ShownTexts(), QStringList { Text("FileOverwriteQuestion") });
    EXPECT_EQ(Contents(fileName), first);

    // The import puts the exported value back and says so.
    m_Shown.clear();
    TfrmMain::SetNextConfigFileName(fileName);
    TfrmMessageDlg::SetNextAnswer(mrCancel);
    importAction->trigger();
    EXPECT_EQ(ShownTexts(), QStringList { Text("LoadCfgFromFileSuccessful") });
    EXPECT_NE(m_Main->Property(S("GPRS:APN1.APN")).AsString(), S("edited.example"));
    EXPECT_TRUE(Setting("IMPORT").AsBoolean());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Action("actWrite")->isEnabled(); }, 2000));

    // A broken file: the failure and its reason.
    const QString broken = m_Files.filePath(S("broken.cfgor"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an archive");
    file.close();
    m_Shown.clear();
    TfrmMain::SetNextConfigFileName(broken);
    TfrmMessageDlg::SetNextAnswer(mrCancel);
    importAction->trigger();
    ASSERT_EQ(m_Shown.size(), 1);
    EXPECT_EQ(m_Shown.first().Type, mtError);
    EXPECT_TRUE(m_Shown.first().Text.startsWith(Text("LoadCfgFromFileUnsuccessful")));
    EXPECT_TRUE(m_Shown.first().Text.contains(S("not a ZIP archive")));
}

TEST_F(ConfigFileActions, TheSaveDialogProposesADatedBackupName)
{
    ConnectAndRead();
    Setting("WORK_DIRECTORY").SetAsString(m_Files.path() + QDir::separator());
    QString proposed;
    QStringList filters;
    QTimer::singleShot(0, m_Window.get(), [&] {
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); }, 5000));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        dialog->resize(760, 460);
        QTest::qWait(100);
        dialog->grab().save(QDir(ShotDir()).filePath(S("export-save-dialog.png")));
        if (auto *name = dialog->findChild<QLineEdit *>(S("fileNameEdit")))
            proposed = name->text();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    Action("actExport")->trigger();
    EXPECT_TRUE(QRegularExpression(S("^\\d{8}_\\d{6}_backup\\.cfgor$")).match(proposed).hasMatch())
        << proposed.toStdString();
    ASSERT_FALSE(filters.isEmpty());
    for (const char *pattern : { "*.cfgor", "*.cfgz4", "*.cfgz6" })
        EXPECT_TRUE(filters.first().contains(S(pattern))) << filters.first().toStdString();
    EXPECT_TRUE(QDir(m_Files.path()).entryList(QDir::Files).isEmpty());
}
