#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class TEventModels;
class TFormBuilder;
class TGridView;
class TMemData;
class TdmMain;
class TdmModuleManager;
class TdmStatusAndDebug;

// The record commands of the tool bar that work on the current page's records. A page says
// which it offers and runs them; the main window shows, enables and triggers them.
enum TRecordCommand : quint8 {
    rcModify = 0,
    rcDelete = 1,
    // Append and clone join with their actions (actAppend, actClone) and their dialogs.
    rcAppend = 2,
    rcClone = 3,
};

// The tool bar action of a record command ("actModify").
QString RecordCommandAction(TRecordCommand _Command);

// What a page asks of the main window that holds it.
class TPageHost
{
public:
    virtual ~TPageHost() = default;

    // The window dialogs and messages of a page belong to.
    virtual QWidget *HostWindow() = 0;
    // A grid of the window: its layout kept, its refusals shown, the actions following its rows.
    virtual TGridView *AddGrid(
        const QString &_Name, TMemData &_Table, const QStringList &_Columns, QWidget *_Parent)
        = 0;
    // Runs a record command as its tool bar action does (a grid's double-click).
    virtual void TriggerRecordCommand(TRecordCommand _Command) = 0;
    // A tool bar action of the window, by its name (a page's button may stand for it).
    virtual QAction *HostAction(const QString &_Name) const = 0;
    // The language setting changed: every caption of the window follows.
    virtual void LanguageChanged() = 0;
};

// What the pages work with: the models, the window's form builders (so that one binder holds
// all the editors of a record) and the window itself.
struct TPageContext
{
    TdmMain &Main;
    TEventModels &Models;
    TFormBuilder &PropertyForms;
    TFormBuilder &SettingsForms;
    TFormBuilder &PermissionForms;
    TPageHost &Host;
    // The module registry (null in tests of windows without one).
    TdmModuleManager *Registry = nullptr;
    // The module's status, events and logs (null: no monitoring pages).
    TdmStatusAndDebug *Status = nullptr;
};

// One page of the main window's navigation bar. The page builds its widget once (the window
// asks at start, so that grid layouts and editors exist before anything is read) and answers
// the window's questions: whether Read and Write belong to it, which tool bar actions it shows,
// which record commands it offers and whether they can run now; it runs those commands and
// follows the window's state when shown and when the state changes.
class TPage
{
public:
    // _ActionName names the navigation action and is its caption constant too ("actInputs").
    TPage(const TPageContext &_Context, const char *_ActionName, const char *_Icon);
    virtual ~TPage();
    TPage(const TPage &) = delete;
    TPage &operator=(const TPage &) = delete;

    QString ActionName() const { return m_ActionName; }
    QString CaptionConstant() const { return m_ActionName; }
    QString Icon() const { return m_Icon; }

    // Builds the page's widget under _Parent (once); a scrolling page gets its scroll area.
    QWidget *Build(QWidget *_Parent);
    QWidget *Widget() const { return m_Widget; }

    // A page of the module's configuration: Read and Write are shown on it while connected.
    virtual bool IsConfiguration() const { return true; }
    // Whether the navigation bar offers the page in this edition.
    virtual bool Offered() const { return true; }
    // The tool bar actions shown on this page besides connecting, reading and writing: its
    // record commands and its own (actResetLayout on the settings page).
    virtual QStringList ToolbarActions() const;

    // --- Record commands
    virtual bool Offers(TRecordCommand _Command) const;
    // Whether the command has something to work on (a record to change).
    virtual bool CanRun(TRecordCommand _Command) const;
    virtual void Run(TRecordCommand _Command);

    // The page became the current one (and again whenever the window's state changes while
    // it is): lists it needs are filled, columns fitted.
    virtual void Shown() { }
    // The window's state changed (connection, privileges, edition): every page, shown or not,
    // brings its widgets in line.
    virtual void StateChanged() { }
    // The start-up is over: the settings are loaded.
    virtual void AfterCreated() { }
    virtual void Localize() { }

    // The page's grid, when it is a grid page.
    virtual TGridView *Grid() const { return nullptr; }

protected:
    virtual QWidget *CreateContent(QWidget *_Parent) = 0;
    // Form pages scroll; pages that fill the window (grids, tabs) do not.
    virtual bool Scrolls() const { return false; }
    // A page widget whose parts stand one under the other, _Margin pixels from its edges.
    static QWidget *NewPage(QWidget *_Parent, int _Margin = 12);
    // The program runs as the professional line (its pages and editors are offered).
    bool ProVersion() const;

    TPageContext m_Context;

private:
    QString m_ActionName;
    QString m_Icon;
    QPointer<QWidget> m_Widget;
};
