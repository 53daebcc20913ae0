/*
 * Implements what every window shares. A life cycle turns the initial phase on around creation and
 * closing. A drawing lock is held by a single owner. Window positions are kept in a section of the
 * local settings file, and each grid view's layout in its own file under the layouts folder. Every
 * file operation looks its location up through Paths(), which is the program-wide default unless
 * the window set its own. The four grid virtuals walk the views added with AddGridView. The shared
 * header menu remembers the view it was opened on in m_ActiveGridView until one of its items runs
 * and clears it.
 */
#include "Base.h"

#include "GridViewSettings.h"
#include "MainWindowLink.h"

#include "Common/IniFile.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/SettingsDM.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMetaMethod>
#include <QScreen>
#include <QWidget>

namespace {

// The paths every window uses until SetPaths gives it its own. While the layouts folder is empty,
// the grid file methods return without doing anything.
TFormPaths g_DefaultPaths;

// Save, Load and Delete of a window position must all use these same five key names.
const QString KeyTop = QStringLiteral("Top");
const QString KeyLeft = QStringLiteral("Left");
const QString KeyHeight = QStringLiteral("Height");
const QString KeyWidth = QStringLiteral("Width");
const QString KeyMaximized = QStringLiteral("Maximized");

// True only when the window is neither maximized, minimized nor full screen. Only then do x, y,
// width and height describe the normal geometry worth storing.
bool IsNormalState(const QWidget *_Window)
{
    return !(_Window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// Adds one blank only at an end that lacks it, so padding twice changes nothing: "Data" becomes "
// Data ", and " Data " stays as it is.
QString PaddedCaption(const QString &_Caption)
{
    QString caption = _Caption;
    if (!caption.startsWith(QLatin1Char(' ')))
        caption.prepend(QLatin1Char(' '));
    if (!caption.endsWith(QLatin1Char(' ')))
        caption.append(QLatin1Char(' '));
    return caption;
}

// A group box with an empty title is skipped together with everything under it, because the
// continue also skips the recursion. Every other direct child, group box or not, is searched
// further down.
void PadGroupCaptions(QWidget *_Parent)
{
    for (QWidget *child : _Parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto *group = qobject_cast<QGroupBox *>(child)) {
            if (group->title().isEmpty())
                continue;
            group->setTitle(PaddedCaption(group->title()));
        }
        PadGroupCaptions(child);
    }
}

} // namespace

// The layouts folder is the appdata path joined with Layouts plus a trailing slash; an AppdataPath
// of /data gives /data/Layouts/.
TFormPaths TFormPaths::FromSettings(const TdmSettings &_Settings)
{
    TFormPaths paths;
    paths.LocalSettingsFileName = _Settings.LocalSettingsFileName();
    paths.LayoutsFolder
        = QDir(_Settings.Paths().AppdataPath).filePath(QStringLiteral("Layouts")) + QLatin1Char('/');
    return paths;
}

// Builds the grid pop-up menu once per window, as children of the form so Qt deletes them with it.
// The columns submenu starts empty and is refilled by PopupGridMenu at each opening. Texts are set
// here so the items have them before the first Localize.
TfrmBase::TfrmBase(QWidget *_Form)
    : m_Form(_Form)
{
    m_GridPopupMenu = new QMenu(m_Form);
    m_GridPopupMenu->setObjectName(QStringLiteral("pmGrid"));
    m_actColumnAutoWidth = new QAction(m_Form);
    m_actColumnAutoWidth->setObjectName(QStringLiteral("actColumnAutoWidth"));
    m_actColumnAutoWidth->setCheckable(true);
    m_actApplyBestFit = new QAction(m_Form);
    m_actApplyBestFit->setObjectName(QStringLiteral("actApplyBestFit"));
    m_GridColumnsMenu = new QMenu(m_Form);
    m_GridColumnsMenu->setObjectName(QStringLiteral("pmGridColumns"));
    m_GridPopupMenu->addAction(m_actColumnAutoWidth);
    m_GridPopupMenu->addAction(m_actApplyBestFit);
    m_GridPopupMenu->addSeparator();
    m_GridPopupMenu->addMenu(m_GridColumnsMenu);
    // triggered, not toggled: setting the check mark before the menu opens must not act.
    QObject::connect(m_actColumnAutoWidth, &QAction::triggered, m_Form, [this] { OnColumnAutoWidth(); });
    QObject::connect(m_actApplyBestFit, &QAction::triggered, m_Form, [this] { OnApplyBestFit(); });
    LocalizeGridPopupMenu();
}

TfrmBase::~TfrmBase() = default;

QString TfrmBase::FormName() const
{
    return m_Form->objectName();
}

// Sender("FormCreate") on a window named frmMain gives "FormCreate (frmMain)".
QString TfrmBase::Sender(const QString &_Method) const
{
    return _Method + QStringLiteral(" (") + FormName() + QLatin1Char(')');
}

// m_FormCreated makes every later call a no-op, so DoAfterCreated can call this even after
// CreateForm did. Views must be added with AddGridView before this runs to get their header menu
// from this call.
void TfrmBase::FormCreate()
{
    if (m_FormCreated)
        return;
    m_FormCreated = true;
    Log(ltDebug, Sender(QStringLiteral("FormCreate")), QStringLiteral("Create.."));
    m_InitPhase = true;
    PrepareGridSettings();
}

// Unlike FormCreate this has no once-only guard, so each close stores the grid layouts again. The
// initial phase is set first so change handlers stay quiet while closing.
void TfrmBase::FormClose()
{
    Log(ltDebug, Sender(QStringLiteral("FormClose")), QStringLiteral("Close.."));
    m_InitPhase = true;
    StoreGridSettings();
}

// The initial phase ends only after the stored layouts are restored, so restoring columns does not
// look like a user change.
void TfrmBase::DoAfterCreated()
{
    FormCreate();
    RestoreGridSettings();
    m_Created = true;
    m_InitPhase = false;
}

void TfrmBase::Localize()
{
    LocalizeGridPopupMenu();
}

// Runs from the constructor and from Localize, so the menu texts follow language changes.
void TfrmBase::LocalizeGridPopupMenu()
{
    m_actColumnAutoWidth->setText(Tr("ColumnAutoWidth"));
    m_actApplyBestFit->setText(Tr("ApplyBestFit"));
    m_GridColumnsMenu->setTitle(Tr("GridColumns"));
}

// methodOffset skips everything inherited, so only the most derived class's own signals, slots and
// invokable methods count. A window declaring OnSave matches "onsave".
bool TfrmBase::IsImplementedMethod(const QString &_MethodName) const
{
    const QMetaObject *meta = m_Form->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (QString::fromLatin1(meta->method(i).name()).compare(_MethodName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Zero in m_Locker means free. A second Begin, by any owner, returns without touching the lock, so
// nesting is not counted.
void TfrmBase::BeginWindowLock(quint8 _Owner)
{
    if (m_Locker != 0)
        return;
    m_Locker = _Owner;
    m_Form->setUpdatesEnabled(false);
}

// Only the owner that took the lock releases it. update() then repaints what was held back while
// updates were off.
void TfrmBase::EndWindowLock(quint8 _Owner)
{
    if (m_Locker == 0 || m_Locker != _Owner)
        return;
    m_Locker = 0;
    m_Form->setUpdatesEnabled(true);
    m_Form->update();
}

void TfrmBase::SetDefaultPaths(const TFormPaths &_Paths)
{
    g_DefaultPaths = _Paths;
}

TFormPaths TfrmBase::DefaultPaths()
{
    return g_DefaultPaths;
}

// Windows that never called SetPaths read the global on each call, so a later SetDefaultPaths
// reaches them.
TFormPaths TfrmBase::Paths() const
{
    return m_HasOwnPaths ? m_Paths : g_DefaultPaths;
}

void TfrmBase::SetPaths(const TFormPaths &_Paths)
{
    m_Paths = _Paths;
    m_HasOwnPaths = true;
}

// Nothing is written while the settings file does not exist; this never creates it. A maximized
// window writes only the Maximized flag and keeps its last normal geometry in the file.
void TfrmBase::SaveWindowPosition(const QString &_Section)
{
    TIniFile file(Paths().LocalSettingsFileName);
    if (file.FileName().isEmpty() || !file.Exists())
        return;
    if (IsNormalState(m_Form)) {
        file.WriteString(_Section, KeyTop, QString::number(m_Form->y()));
        file.WriteString(_Section, KeyLeft, QString::number(m_Form->x()));
        file.WriteString(_Section, KeyHeight, QString::number(m_Form->height()));
        file.WriteString(_Section, KeyWidth, QString::number(m_Form->width()));
    }
    file.WriteString(
        _Section, KeyMaximized, m_Form->isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
}

// Missing keys read as 0, so a section that was never saved takes the centring branch below.
void TfrmBase::LoadWindowPosition(const QString &_Section)
{
    const TIniFile file(Paths().LocalSettingsFileName);
    if (file.FileName().isEmpty() || !file.Exists())
        return;
    const int top = file.ReadInteger(_Section, KeyTop, 0);
    const int left = file.ReadInteger(_Section, KeyLeft, 0);
    const int height = file.ReadInteger(_Section, KeyHeight, 0);
    const int width = file.ReadInteger(_Section, KeyWidth, 0);
    const bool maximized = file.ReadString(_Section, KeyMaximized, QString()) == QStringLiteral("1");

    // Without a stored size the window keeps its current size and is only centred. The area is the
    // main window's frame for the section Main (compared without case), otherwise the window's
    // screen or, failing that, the primary screen. A 400x300 window over an area centred at
    // (960,540) moves to (761,391).
    if (height <= 0 || width <= 0) {
        QRect area;
        TMainWindowLink *main = TMainWindowLink::Current();
        QWidget *mainWidget = main ? main->MainWidget() : nullptr;
        if (_Section.compare(QStringLiteral("Main"), Qt::CaseInsensitive) == 0 && mainWidget
            && mainWidget != m_Form)
            area = mainWidget->frameGeometry();
        else if (QScreen *screen = m_Form->screen() ? m_Form->screen() : QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        if (area.isValid()) {
            QRect frame(QPoint(), m_Form->size());
            frame.moveCenter(area.center());
            m_Form->move(frame.topLeft());
        }
        return;
    }
    // The stored rectangle's centre decides the screen check. Left 3000, Top 100 and 800x600 give
    // a centre of (3399,399); if no screen covers that point, the window is centred on the primary
    // screen's available area.
    m_Form->resize(width, height);
    QPoint position(left, top);
    // A monitor that was there at the last run may be gone: keep the window reachable.
    if (!QGuiApplication::screenAt(QRect(position, QSize(width, height)).center())) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), QSize(width, height));
            frame.moveCenter(screen->availableGeometry().center());
            position = frame.topLeft();
        }
    }
    m_Form->move(position);
    // Maximizing comes last, after the normal geometry is set, so that geometry is what the window
    // returns to.
    if (maximized && !m_Form->isMaximized())
        m_Form->setWindowState(m_Form->windowState() | Qt::WindowMaximized);
}

// Mirrors SaveWindowPosition: the four geometry keys are deleted only in the normal state, the
// Maximized key always.
void TfrmBase::DeleteWindowPosition(const QString &_Section)
{
    TIniFile file(Paths().LocalSettingsFileName);
    if (file.FileName().isEmpty() || !file.Exists())
        return;
    if (IsNormalState(m_Form)) {
        file.DeleteKey(_Section, KeyTop);
        file.DeleteKey(_Section, KeyLeft);
        file.DeleteKey(_Section, KeyHeight);
        file.DeleteKey(_Section, KeyWidth);
    }
    file.DeleteKey(_Section, KeyMaximized);
}

// Null and repeated views are ignored. Because views are held through QPointer, one destroyed
// later drops out of GridViews.
void TfrmBase::AddGridView(QAbstractItemView *_View)
{
    if (_View && !m_GridViews.contains(_View))
        m_GridViews << _View;
}

// Returns only the views still alive, in the order they were added.
QList<QAbstractItemView *> TfrmBase::GridViews() const
{
    QList<QAbstractItemView *> views;
    for (const QPointer<QAbstractItemView> &view : m_GridViews) {
        if (view)
            views << view.data();
    }
    return views;
}

void TfrmBase::PrepareGridSettings()
{
    for (QAbstractItemView *view : GridViews())
        RegisterGridStoredProperties(view);
}

void TfrmBase::RestoreGridSettings()
{
    for (QAbstractItemView *view : GridViews())
        RestoreGridSettingsFromFile(view, Paths().LayoutsFolder);
}

void TfrmBase::StoreGridSettings()
{
    for (QAbstractItemView *view : GridViews())
        StoreGridSettingsToFile(view, Paths().LayoutsFolder);
}

void TfrmBase::DeleteGridSettings()
{
    for (QAbstractItemView *view : GridViews())
        DeleteGridSettingsFromFile(view, Paths().LayoutsFolder);
}

// The marker property makes a second call for the same header do nothing, so the context-menu
// connection is made only once. The lambda checks that the view still exists and maps the header
// position to screen coordinates for the menu.
void TfrmBase::RegisterGridStoredProperties(QAbstractItemView *_View)
{
    QHeaderView *header = GridViewSettings::ColumnHeader(_View);
    if (!header || header->property("KonfexGridMenu").toBool())
        return;
    header->setProperty("KonfexGridMenu", true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<QAbstractItemView> view(_View);
    QObject::connect(
        header, &QWidget::customContextMenuRequested, m_Form, [this, view, header](const QPoint &_Pos) {
            if (view)
                PopupGridMenu(view, header->mapToGlobal(_Pos));
        });
}

// An empty folder or a missing file leaves the view as it is. Only an existing file that fails to
// restore is logged, as a warning.
void TfrmBase::RestoreGridSettingsFromFile(QAbstractItemView *_View, const QString &_Folder)
{
    if (_Folder.isEmpty())
        return;
    const QString fileName = GridViewSettings::FileName(_View, _Folder);
    if (QFile::exists(fileName) && !GridViewSettings::Restore(_View, fileName))
        Log(ltWarning, Sender(QStringLiteral("RestoreGridSettingsFromFile")),
            QStringLiteral("Ignored (") + fileName + QLatin1Char(')'));
}

// mkpath also succeeds when the folder already exists. On a successful Store the method returns
// before logging; otherwise the text left in error is logged.
void TfrmBase::StoreGridSettingsToFile(QAbstractItemView *_View, const QString &_Folder)
{
    if (_Folder.isEmpty())
        return;
    QString error;
    if (!QDir().mkpath(_Folder))
        error = QStringLiteral("cannot create ") + _Folder;
    else if (GridViewSettings::Store(_View, GridViewSettings::FileName(_View, _Folder), error))
        return;
    Log(ltError, Sender(QStringLiteral("StoreGridSettingsToFile")), error);
}

// A missing file counts as deleted; only a failed removal of an existing file is logged.
void TfrmBase::DeleteGridSettingsFromFile(QAbstractItemView *_View, const QString &_Folder)
{
    if (_Folder.isEmpty())
        return;
    const QString fileName = GridViewSettings::FileName(_View, _Folder);
    if (QFile::exists(fileName) && !QFile::remove(fileName))
        Log(ltError, Sender(QStringLiteral("DeleteGridSettingsFromFile")),
            QStringLiteral("cannot delete ") + fileName);
}

// Records _View for the menu items and sets the check mark from its current auto-width state. The
// columns submenu is rebuilt in visual order, as the columns appear on screen. A column without a
// header caption shows its logical index plus one, so logical column 2 reads 3.
void TfrmBase::PopupGridMenu(QAbstractItemView *_View, const QPoint &_GlobalPos, bool _Exec)
{
    QHeaderView *header = GridViewSettings::ColumnHeader(_View);
    if (!header)
        return;
    m_ActiveGridView = _View;
    m_actColumnAutoWidth->setChecked(GridViewSettings::ColumnAutoWidth(_View));

    // clear() deletes the previous opening's column actions, which the menu owns, and their
    // connections go with them.
    m_GridColumnsMenu->clear();
    QAbstractItemModel *model = header->model();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const QString caption = model ? model->headerData(logical, Qt::Horizontal).toString() : QString();
        QAction *column
            = m_GridColumnsMenu->addAction(caption.isEmpty() ? QString::number(logical + 1) : caption);
        column->setCheckable(true);
        column->setChecked(!header->isSectionHidden(logical));
        QObject::connect(column, &QAction::triggered, m_Form, [this, header, logical](bool _Checked) {
            // The last visible column stays: a grid without columns cannot show the menu again.
            if (_Checked || header->count() - header->hiddenSectionCount() > 1)
                header->setSectionHidden(logical, !_Checked);
            // Auto width is applied again after a column is shown or hidden, and then the
            // remembered view is cleared like the other items do.
            if (m_ActiveGridView && GridViewSettings::ColumnAutoWidth(m_ActiveGridView))
                GridViewSettings::SetColumnAutoWidth(m_ActiveGridView, true);
            m_ActiveGridView = nullptr;
        });
    }
    // exec blocks until the menu closes; popup returns at once.
    if (_Exec)
        m_GridPopupMenu->exec(_GlobalPos);
    else
        m_GridPopupMenu->popup(_GlobalPos);
}

// The check state is read after the trigger toggled it, so it is the new value. Clearing the view
// means a later trigger without a fresh PopupGridMenu acts on nothing.
void TfrmBase::OnColumnAutoWidth()
{
    if (m_ActiveGridView)
        GridViewSettings::SetColumnAutoWidth(m_ActiveGridView, m_actColumnAutoWidth->isChecked());
    m_ActiveGridView = nullptr;
}

void TfrmBase::OnApplyBestFit()
{
    if (m_ActiveGridView)
        GridViewSettings::ApplyBestFit(m_ActiveGridView);
    m_ActiveGridView = nullptr;
}

// Can run on every Localize, because PaddedCaption leaves titles that are already padded
// unchanged.
void TfrmBase::PrepareLayoutGroups(QWidget *_Root)
{
    if (_Root)
        PadGroupCaptions(_Root);
}
