#pragma once

class QComboBox;
class QWidget;
class TFieldBinder;
class TdmInEvents;
class TdmMain;

// The arm-mode selector's rule: a mode that takes input 5 (mode 3) or input 6 (modes 1 to 3)
// over while that input has events asks whether those events may go ("ArmModeWarningZ6" +
// "IN5IN6", "IN5" or "IN6"). Yes deletes the events of exactly the inputs named; No puts the
// previous mode back.
void AttachArmModeRule(
    TFieldBinder &_Binder, QComboBox *_Selector, TdmMain &_Main, TdmInEvents &_InEvents, QWidget *_Window);
