// TfrmMain: what the window keeps of its layout between runs — the navigation bar (its
// collapsed groups and its width beside the pages) and the tool bars — in the layouts folder
// next to the grid views' files, with the program version that wrote them; and the screen
// tips of actions.
#include "Main.h"

#include "MessageDlg.h"

#include "Common/IniFile.h"
#include "Common/LayoutVersions.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/MainDM.h"
#include "Version.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSplitter>
#include <QTreeWidget>

namespace {

const QString NavbarFileName = QStringLiteral("NavbarLayout.ini");
const QString DockingFileName = QStringLiteral("DockingLayout.ini");
const QString NavbarSection = QStringLiteral("Navbar");
// The names of the collapsed groups, separated by commas.
const QString CollapsedKey = QStringLiteral("Collapsed");
const QString WidthKey = QStringLiteral("Width");
const QString DockingSection = QStringLiteral("Docking");
// QMainWindow's own state of the tool bars, Base64.
const QString StateKey = QStringLiteral("State");
// The form of the tool-bar state this window writes; QMainWindow refuses to restore another.
constexpr int DockingStateVersion = 1;
// A layout file is a few hundred bytes; anything much larger is not ours and is not read.
constexpr qint64 MaxLayoutFileBytes = 64 * 1024;
// The navigation bar never takes more than this beside the pages.
constexpr int MaxNavbarWidth = 800;

QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

} // namespace

QString TfrmMain::LayoutFile(const QString &_Name) const
{
    const QString folder = Paths().LayoutsFolder;
    return folder.isEmpty() ? QString() : QDir(folder).filePath(_Name);
}

void TfrmMain::LoadFormLayout()
{
    const QString sender = Sender(QStringLiteral("LoadFormLayout"));
    Log(ltDebug, sender, QStringLiteral("Load.."));
    if (Paths().LayoutsFolder.isEmpty())
        return;
    const TLayoutVersions versions = TLayoutVersions::Read(LayoutFile(TLayoutVersions::FileName()));
    const auto readable = [&](TLayoutVersions::TPart _Part, const QString &_FileName) {
        if (!QFileInfo::exists(_FileName))
            return false;
        if (!versions.Accepted(_Part)) {
            Log(ltWarning, sender,
                QStringLiteral("Ignored (") + _FileName
                    + QStringLiteral("): its version is missing or older than its form"));
            return false;
        }
        if (QFileInfo(_FileName).size() > MaxLayoutFileBytes) {
            Log(ltWarning, sender, QStringLiteral("Ignored (") + _FileName + QStringLiteral("): too large"));
            return false;
        }
        return true;
    };
    if (const QString navbar = LayoutFile(NavbarFileName); readable(TLayoutVersions::lpNavbar, navbar))
        RestoreNavbarLayout(navbar);
    // Grid files of an unknown form would be taken for the current one: they go.
    if (!versions.Accepted(TLayoutVersions::lpGrid))
        DeleteGridSettings();
    if (const QString docking = LayoutFile(DockingFileName); readable(TLayoutVersions::lpDocking, docking))
        RestoreDockingLayout(docking);
}

void TfrmMain::RestoreNavbarLayout(const QString &_FileName)
{
    const TIniFile file(_FileName);
    const bool hasWidth = file.ValueExists(NavbarSection, WidthKey);
    const int width = file.ReadInteger(NavbarSection, WidthKey, 0);
    // A file with a value this window cannot take is not ours, or damaged: none of it is used.
    if (hasWidth && (width < m_nbMain->minimumWidth() || width > MaxNavbarWidth)) {
        Log(ltWarning, Sender(QStringLiteral("LoadFormLayout")),
            QStringLiteral("Ignored (") + _FileName + QStringLiteral("): navigation width ")
                + file.ReadString(NavbarSection, WidthKey, QString()));
        return;
    }
    // Groups this window does not have are passed over.
    const QStringList collapsed
        = file.ReadString(NavbarSection, CollapsedKey, QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QTreeWidgetItem *group : std::as_const(m_NavGroups))
        group->setExpanded(!collapsed.contains(group->data(0, Qt::UserRole).toString()));

    auto *splitter = qobject_cast<QSplitter *>(centralWidget());
    if (!splitter || !hasWidth)
        return;
    const QList<int> sizes = splitter->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    splitter->setSizes({ width, qMax(total - width, width) });
}

void TfrmMain::RestoreDockingLayout(const QString &_FileName)
{
    const TIniFile file(_FileName);
    const QByteArray::FromBase64Result state
        = QByteArray::fromBase64Encoding(file.ReadString(DockingSection, StateKey, QString()).toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
    if (!state || state.decoded.isEmpty() || !restoreState(state.decoded, DockingStateVersion))
        Log(ltWarning, Sender(QStringLiteral("LoadFormLayout")),
            QStringLiteral("Ignored (") + _FileName + QStringLiteral("): no tool-bar state"));
}

void TfrmMain::SaveFormLayout()
{
    const QString sender = Sender(QStringLiteral("SaveFormLayout"));
    Log(ltDebug, sender, QStringLiteral("Save.."));
    const QString folder = Paths().LayoutsFolder;
    if (folder.isEmpty())
        return;
    if (!QDir().mkpath(folder)) {
        Log(ltError, sender, QStringLiteral("cannot create ") + folder);
        return;
    }
    bool written = TLayoutVersions::Write(
        LayoutFile(TLayoutVersions::FileName()), QString::fromLatin1(Konfex::Version::Full));

    QStringList collapsed;
    for (QTreeWidgetItem *group : std::as_const(m_NavGroups)) {
        if (!group->isExpanded())
            collapsed << group->data(0, Qt::UserRole).toString();
    }
    TIniFile navbar(LayoutFile(NavbarFileName));
    written = navbar.WriteString(NavbarSection, CollapsedKey, collapsed.join(QLatin1Char(','))) && written;
    if (auto *splitter = qobject_cast<QSplitter *>(centralWidget()); splitter && !splitter->sizes().isEmpty())
        written = navbar.WriteInteger(NavbarSection, WidthKey, splitter->sizes().constFirst()) && written;

    TIniFile docking(LayoutFile(DockingFileName));
    written = docking.WriteString(
                  DockingSection, StateKey, QString::fromLatin1(saveState(DockingStateVersion).toBase64()))
        && written;
    if (!written)
        Log(ltError, sender, QStringLiteral("cannot write the layout files in ") + folder);
}

void TfrmMain::DeleteFormLayout()
{
    const QString sender = Sender(QStringLiteral("DeleteFormLayout"));
    Log(ltDebug, sender, QStringLiteral("Delete.."));
    for (const QString &name : { NavbarFileName, DockingFileName }) {
        const QString fileName = LayoutFile(name);
        if (!fileName.isEmpty() && QFileInfo::exists(fileName) && !QFile::remove(fileName))
            Log(ltError, sender, QStringLiteral("cannot delete ") + fileName);
    }
}

void TfrmMain::DeleteGridSettings()
{
    Log(ltDebug, Sender(QStringLiteral("DeleteGridSettings")), QStringLiteral("Delete.."));
    TfrmBase::DeleteGridSettings();
}

void TfrmMain::ShowScreentip(QAction *_Action, bool _Warning)
{
    if (!_Action)
        return;
    // An action's screen tip is the pair of texts named after it.
    const QString name = _Action->objectName();
    // The message dialog makes two of three line breaks in a row: the header stands above an
    // empty line.
    const QString tip = Text(name + QStringLiteral("Header")) + QStringLiteral("\n\n\n")
        + Text(name + QStringLiteral("Description"));
    if (_Warning)
        TfrmMessageDlg::Instance().ShowWarning(this, tip);
    else
        TfrmMessageDlg::Instance().ShowInformation(this, tip);
}
