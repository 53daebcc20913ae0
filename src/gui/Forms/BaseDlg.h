#pragma once

#include "Base.h"

#include <QDialog>
#include <QPointer>

class QAction;
class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// What an edit dialog is opened for; set by the caller before ShowModal.
enum TEditState : quint8 {
    esBrowse = 0,
    esAppend = 1,
    esClone = 2,
    esModify = 3,
};

// What closed a modal dialog (the values the callers compare with).
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
};

// The base of every dialog: a fixed-size window with a data group, a separator and a button
// row whose last button is "Bezárás" (actClose), shown modally over the main window.
//
// While a dialog is open the main window is disabled (form mode fmDisabled, its actions
// taken away) and afterwards given back; the form mode restored is the one the connection
// now calls for, since the link may have dropped while the dialog was open. Every way of
// closing without an explicit result (the close button, Escape, the window's close box)
// counts as "Bezárás": modal result Cancel with m_CancelOnClose set.
class TfrmBaseDlg : public QDialog, public TfrmBase
{
    Q_OBJECT
public:
    explicit TfrmBaseDlg(QWidget *_Parent = nullptr);
    ~TfrmBaseDlg() override;

    TEditState EditState() const { return m_EditState; }
    void SetEditState(TEditState _EditState) { m_EditState = _EditState; }
    bool CancelOnClose() const { return m_CancelOnClose; }

    // Shows the dialog modally, owned by _PopupParent (or the active window) for its time on
    // screen and centred over it; returns the modal result.
    int ShowModal(QWidget *_PopupParent = nullptr);

    QAction *actClose() const { return m_actClose; }
    QPushButton *CloseButton() const { return m_CloseButton; }
    // The area derived dialogs put their editors into.
    QWidget *DataGroup() const { return m_DataGroup; }

    void Localize() override;

    // Closes every dialog open over the main window, innermost first, as "Mégse" would: the
    // record dialogs drop their edits. A message on top stays and stops the walk. For a
    // disconnect, which re-creates the models under any open dialog.
    static void CancelOpenDialogs();

    // Every close passes here; it runs the window's closing step.
    void done(int _Result) override;
    // "Bezárás", Escape and the close box: m_CancelOnClose set, modal result Cancel.
    void reject() override;

protected:
    // Runs before the dialog is shown, in its initial phase: texts of the current language,
    // m_CancelOnClose set. Overrides call this first.
    virtual void DoBeforeShow();
    // Runs once the dialog is on screen: focus, captions that depend on the shown state.
    virtual void DoAfterShow();

    // A button for _Action in the button row, before "Bezárás"; the button follows the
    // action's text and enabled state. Its object name is "btn" + the action's name without
    // its "act" prefix.
    QPushButton *AddButton(QAction *_Action);

    void showEvent(QShowEvent *_Event) override;
    void changeEvent(QEvent *_Event) override;

    TEditState m_EditState = esBrowse;
    bool m_CancelOnClose = true;

private:
    QWidget *m_DataGroup;
    QFrame *m_Separator;
    QWidget *m_ButtonGroup;
    QHBoxLayout *m_ButtonLayout;
    QAction *m_actClose;
    QPushButton *m_CloseButton = nullptr;
    bool m_Closing = false;
};
