/*
 * Opens the template and event dialogs for a record command. Each function starts the data
 * module's operation and only shows the dialog if it started. Each dialog is held in a
 * function-local static QPointer, so one dialog per kind is created on the first call and reused
 * until it is deleted. Event tables are matched by address against the models' input and service
 * tables; any other table gets the SMS command dialog.
 */
#include "RecordDialogs.h"

#include "InEventDlg.h"
#include "ServiceEventDlg.h"
#include "ShemaDlg.h"
#include "UevCfgDlg.h"

#include "Forms/MessageDlg.h"

#include "Common/Localizer.h"
#include "DataModules/EventModels.h"

#include <QPointer>

namespace RecordDialogs {

namespace {

QString Translated(const QString &_Constant)
{
    // The constant itself is passed as the fallback text.
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

TfrmEventDlg *EventDialog(TdmEventTable &_Table, TEventModels &_Models, TdmMain &_Main, QWidget *_Window)
{
    static QPointer<TfrmEventDlg> inEvents;
    static QPointer<TfrmEventDlg> serviceEvents;
    static QPointer<TfrmEventDlg> commands;
    // Compared by address, so only the very table objects of the models match.
    if (&_Table == &_Models.dmInEvents()) {
        if (!inEvents)
            inEvents = CreateForm<TfrmInEventDlg>(_Models.dmInEvents(), _Models, _Main, _Window);
        return inEvents;
    }
    if (&_Table == &_Models.dmServiceEvents()) {
        if (!serviceEvents)
            serviceEvents
                = CreateForm<TfrmServiceEventDlg>(_Models.dmServiceEvents(), _Models, _Main, _Window);
        return serviceEvents;
    }
    if (!commands)
        commands = CreateForm<TfrmUevCfgDlg>(_Models.dmUevCfg(), _Models, _Main, _Window);
    return commands;
}

} // namespace

bool EditShema(TEventModels &_Models, QWidget *_Window, TEditState _EditState)
{
    TdmShemas &shemas = _Models.dmShemas();
    // Only append and clone are limited; modify never asks CanAppendShema.
    if (_EditState != esModify) {
        const TValidationResult allowed = shemas.CanAppendShema();
        if (!allowed.Ok()) {
            TfrmMessageDlg::Instance().ShowMessage(allowed.Kind, _Window, Translated(allowed.Constant));
            return false;
        }
    }
    // AppendShema returns nothing, so append always counts as started.
    bool started = true;
    if (_EditState == esAppend)
        shemas.AppendShema();
    else if (_EditState == esClone)
        started = shemas.CloneShema();
    else
        started = shemas.ModifyShema();
    if (!started)
        return false;
    static QPointer<TfrmShemaDlg> dialog;
    if (!dialog)
        dialog = CreateForm<TfrmShemaDlg>(shemas, _Models.dmChannels(), _Window);
    dialog->SetEditState(_EditState);
    dialog->ShowModal(_Window);
    return true;
}

bool EditEvent(
    TdmEventTable &_Table, TEventModels &_Models, TdmMain &_Main, QWidget *_Window, TEditState _EditState)
{
    TfrmEventDlg *dialog = EventDialog(_Table, _Models, _Main, _Window);
    // Built before AppendRecord or CloneRecord runs; when the operation fails, the array is built
    // but the dialog is not shown.
    dialog->FillValidationArray();
    bool started = true;
    if (_EditState == esAppend)
        _Table.AppendRecord();
    else if (_EditState == esClone)
        started = _Table.CloneRecord();
    else
        started = _Table.ModifyRecord();
    if (!started)
        return false;
    dialog->SetEditState(_EditState);
    dialog->ShowModal(_Window);
    return true;
}

} // namespace RecordDialogs
