#pragma once

#include <QtGlobal>

class QWidget;

// The main window's state as far as the dialogs see it.
enum TFormMode : quint8 {
    fmDisabled = 0,
    fmConnected = 1,
    fmDisconnected = 2,
};

// What the dialogs use of the main window: its form mode, its disabled state and its
// actions. The main window implements it and installs itself; while none is installed (tests,
// tools, start-up) the dialogs simply leave the main window alone.
//
// Note for the implementer: a dialog is a child window of the main window, and disabling a
// QWidget disables its child windows too. Disable the main window's central widget, tool bars
// and menus for fmDisabled, not the QMainWindow itself; the dialogs re-enable themselves
// explicitly all the same.
class TMainWindowLink
{
public:
    virtual ~TMainWindowLink() = default;

    virtual QWidget *MainWidget() = 0;
    virtual TFormMode FormMode() const = 0;
    virtual void SetFormMode(TFormMode _FormMode) = 0;
    // Whether the connection manager reports a connection now.
    virtual bool Connected() const = 0;
    virtual bool Disabled() const = 0;
    virtual void SetDisabled(bool _Disabled) = 0;
    virtual void DisableActions() = 0;
    virtual void EnableActions() = 0;
    virtual void SetActionsEnableds() = 0;

    static TMainWindowLink *Current();
    // Pass nullptr when the main window goes away.
    static void Install(TMainWindowLink *_MainWindow);
};
