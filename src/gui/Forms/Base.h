#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QPointer>
#include <QString>

#include <utility>

class QAction;
class QMenu;
class QPoint;
class QWidget;
class TdmSettings;

// Where the windows keep what they remember between runs.
struct TFormPaths
{
    // The per-user settings file; window positions go into it, one section per window.
    // Nothing is saved or loaded while it does not exist.
    QString LocalSettingsFileName;
    // The folder of the grid-view files (AppdataPath + "/Layouts/").
    QString LayoutsFolder;

    static TFormPaths FromSettings(const TdmSettings &_Settings);
};

// What every window of the program shares, mixed into its Qt window class: the main window
// derives from QMainWindow and TfrmBase, the dialogs from TfrmBaseDlg (QDialog). The Qt class
// must come first among the bases, so the widget exists when TfrmBase is constructed.
//
// Life cycle: the creator calls FormCreate once the window's widgets exist (CreateForm does
// both steps), then DoAfterCreated; the window's own close handling calls FormClose. From
// creation until DoAfterCreated, and again from the start of closing, the window is in its
// initial phase: change handlers test InitPhase and stay quiet, so that filling editors in
// code never looks like the user's doing.
//
// Grid views registered with AddGridView keep their columns (order, widths, hidden ones,
// sorting, auto width) in one file per view under the layouts folder and share the grid
// pop-up menu on their column header.
class TfrmBase
{
public:
    explicit TfrmBase(QWidget *_Form);
    virtual ~TfrmBase();
    TfrmBase(const TfrmBase &) = delete;
    TfrmBase &operator=(const TfrmBase &) = delete;

    QWidget *Form() const { return m_Form; }
    // The window's object name ("frmMain"); log senders use it.
    QString FormName() const;

    // --- Life cycle.
    // The creation step: log, initial phase, PrepareGridSettings. Runs once; DoAfterCreated
    // runs it first when the creator did not.
    void FormCreate();
    // The closing step: log, initial phase, StoreGridSettings.
    void FormClose();
    // Called once after creation: RestoreGridSettings, then the initial phase ends.
    // Overrides call it.
    virtual void DoAfterCreated();
    bool InitPhase() const { return m_InitPhase; }
    void SetInitPhase(bool _InitPhase) { m_InitPhase = _InitPhase; }
    bool Created() const { return m_Created; }
    // Sets every text of the window from the current language; nothing in the base.
    virtual void Localize();

    // True when the window's own (most derived) class declares a slot or invokable method
    // of that name, compared without regard to case.
    bool IsImplementedMethod(const QString &_MethodName) const;

    // --- Window-drawing lock. The first owner freezes the drawing; only that owner frees
    // it, calls by other owners do nothing.
    void BeginWindowLock(quint8 _Owner);
    void EndWindowLock(quint8 _Owner);
    quint8 Locker() const { return m_Locker; }

    // --- Where settings go: the program-wide default, which a window may override.
    static void SetDefaultPaths(const TFormPaths &_Paths);
    static TFormPaths DefaultPaths();
    TFormPaths Paths() const;
    void SetPaths(const TFormPaths &_Paths);

    // --- Window position in a section of the local settings file: "Top", "Left",
    // "Height", "Width" (normal state only) and "Maximized".
    void SaveWindowPosition(const QString &_Section);
    // A stored height or width that is not positive centres the window: over the main
    // window for the section "Main" (when that is another window), otherwise on the screen.
    // A window placed off every screen is moved back onto one.
    void LoadWindowPosition(const QString &_Section);
    void DeleteWindowPosition(const QString &_Section);

    // --- Grid views. The four virtuals act on every view registered with AddGridView.
    void AddGridView(QAbstractItemView *_View);
    QList<QAbstractItemView *> GridViews() const;
    virtual void PrepareGridSettings();
    virtual void RestoreGridSettings();
    virtual void StoreGridSettings();
    virtual void DeleteGridSettings();
    // Per-view helpers of the virtuals. Register attaches the pop-up menu and makes the
    // auto-width option part of what is stored; Store creates the folder when missing.
    // Failures are logged and never raised.
    void RegisterGridStoredProperties(QAbstractItemView *_View);
    void RestoreGridSettingsFromFile(QAbstractItemView *_View, const QString &_Folder);
    void StoreGridSettingsToFile(QAbstractItemView *_View, const QString &_Folder);
    void DeleteGridSettingsFromFile(QAbstractItemView *_View, const QString &_Folder);

    // The grid pop-up menu: "Automatikus oszlopszélesség" (check item), "Optimális
    // oszlopszélesség" and the columns to show or hide.
    QMenu *GridPopupMenu() const { return m_GridPopupMenu; }
    QAction *actColumnAutoWidth() const { return m_actColumnAutoWidth; }
    QAction *actApplyBestFit() const { return m_actApplyBestFit; }
    // The view the pop-up menu was opened on, until one of its items ran.
    QAbstractItemView *ActiveGridView() const { return m_ActiveGridView; }
    // Opens the grid pop-up menu for _View at a global position (also for tests: the menu
    // is then left open for the caller to close).
    void PopupGridMenu(QAbstractItemView *_View, const QPoint &_GlobalPos, bool _Exec = true);

    // Puts a blank before and after the caption of every group box under _Root, down
    // through its subgroups; a group without a caption is left alone with its subgroups.
    void PrepareLayoutGroups(QWidget *_Root);

protected:
    // The log sender of a method of this window: "Method (frmName)".
    QString Sender(const QString &_Method) const;
    void OnColumnAutoWidth();
    void OnApplyBestFit();
    void LocalizeGridPopupMenu();

    QWidget *m_Form;
    quint8 m_Locker = 0;
    QPointer<QAbstractItemView> m_ActiveGridView;
    bool m_InitPhase = true;
    bool m_Created = false;
    bool m_FormCreated = false;
    TFormPaths m_Paths;
    bool m_HasOwnPaths = false;
    QList<QPointer<QAbstractItemView>> m_GridViews;
    QMenu *m_GridPopupMenu = nullptr;
    QMenu *m_GridColumnsMenu = nullptr;
    QAction *m_actColumnAutoWidth = nullptr;
    QAction *m_actApplyBestFit = nullptr;
};

// The form-creation wrapper: constructs the window, runs its creation step and its
// DoAfterCreated, as the start-up sequence does for every window.
template <class TForm, class... TArgs> TForm *CreateForm(TArgs &&..._Args)
{
    auto *form = new TForm(std::forward<TArgs>(_Args)...);
    form->FormCreate();
    form->DoAfterCreated();
    return form;
}
