// TfrmMain: configuration files, exported and imported from the general-settings page.
#include "Main.h"

#include "MessageDlg.h"

#include "Common/Localizer.h"
#include "Config/ConfigFile.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// Wraps a Latin-1 literal in a QString, so the setting and text constants below can be written as
// plain C strings.
QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

// Looks the constant up in the localizer and falls back to the constant itself, so a missing
// translation shows its key instead of an empty caption.
QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

// Holds file names queued ahead of any dialog for the life of the program; SetNextConfigFileName
// appends and SelectConfigFile takes from the front, so queued names are used in the order given.
QStringList &NextFileNames()
{
    static QStringList names;
    return names;
}

} // namespace

void TfrmMain::SetNextConfigFileName(const QString &_FileName)
{
    NextFileNames().append(_FileName);
}

// Returns an empty string when the dialog is cancelled or gives no file; otherwise the chosen
// directory becomes WORK_DIRECTORY, where the next dialog opens.
QString TfrmMain::SelectConfigFile(bool _Save)
{
    QString fileName;
    if (!NextFileNames().isEmpty()) {
        fileName = NextFileNames().takeFirst();
    } else {
        QFileDialog dialog(this, Text(S("SelectConfigFile")), m_Main.Setting(S("WORK_DIRECTORY")).AsString());
        dialog.setObjectName(S("dlgSelectConfigFile"));
        // The overwrite question is the window's own.
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
        QStringList patterns;
        for (const QString &extension : TConfigFile::ReadExtensions())
            patterns << QLatin1Char('*') + extension;
        dialog.setNameFilters({ Text(S("ConfigFiles")) + S(" (") + patterns.join(u' ') + u')',
            Text(S("AllFiles")) + S(" (*)") });
        if (_Save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setDefaultSuffix(QString::fromLatin1(TConfigFile::FileExtension).mid(1));
            dialog.selectFile(QDateTime::currentDateTime().toString(S("yyyyMMdd_HHmmss")) + S("_backup")
                + QString::fromLatin1(TConfigFile::FileExtension));
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
        if (dialog.exec() == QDialog::Accepted)
            fileName = dialog.selectedFiles().value(0);
    }
    if (fileName.isEmpty())
        return {};
    // Queued names pass through here too: in save mode a name with no suffix, such as "backup",
    // becomes "backup" followed by TConfigFile::FileExtension.
    if (_Save && QFileInfo(fileName).suffix().isEmpty())
        fileName += QString::fromLatin1(TConfigFile::FileExtension);
    m_Main.Setting(S("WORK_DIRECTORY")).SetAsString(QFileInfo(fileName).absolutePath() + QDir::separator());
    return fileName;
}

void TfrmMain::actExportExecute()
{
    if (!Prologue(actExport))
        return;
    // Commands stay disabled while the dialog and the save run, and are enabled again on every
    // path, cancel included.
    DisableActions();
    const QString fileName = SelectConfigFile(true);
    // The dialog does not ask about overwriting, so this is the only question, and it is asked for
    // queued names as well.
    if (!fileName.isEmpty()
        && (!QFileInfo::exists(fileName)
            || TfrmMessageDlg::Instance().ShowQuestion(this, Text(S("FileOverwriteQuestion"))) == mrYes)) {
        // The file is replaced only once the new one is whole: no deletion beforehand.
        TConfigFile file(m_Main, m_Models);
        if (!file.SaveCfgToFile(fileName))
            TfrmMessageDlg::Instance().ShowWarning(this, Text(S("SaveToFileError")));
    }
    EnableActions();
}

void TfrmMain::actImportExecute()
{
    DisableActions();
    const QString fileName = SelectConfigFile(false);
    if (!fileName.isEmpty()) {
        TConfigFile file(m_Main, m_Models);
        // Only lrUnsuccessful adds a reason to its message; a version that is unknown or different
        // gives just a warning, while lrIncorrectVersion is reported as an error.
        const TLoadCfgFromFileResult result = file.LoadCfgFromFile(fileName);
        TfrmMessageDlg &messages = TfrmMessageDlg::Instance();
        switch (result) {
        case lrSuccessful:
            messages.ShowInformation(this, Text(S("LoadCfgFromFileSuccessful")));
            break;
        case lrUnsuccessful:
            // The reason names the table, row and field of a refused value.
            messages.ShowError(this, Text(S("LoadCfgFromFileUnsuccessful")) + S("\n\n") + file.LastError());
            break;
        case lrIncorrectVersion:
            messages.ShowError(this, Text(S("LoadCfgFromFileIncorrectVersion")));
            break;
        case lrUnknownVersion:
            messages.ShowWarning(this, Text(S("LoadCfgFromFileUnknownVersion")));
            break;
        case lrDifferentVersion:
            messages.ShowWarning(this, Text(S("LoadCfgFromFileDifferentVersion")));
            break;
        }
    }
    EnableActions();
}
