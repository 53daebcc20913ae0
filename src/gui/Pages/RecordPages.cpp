/*
 * Builds the grid page descriptors of the record tables. The schema, input and voice caption pages
 * are filled in by hand. The three event tables share EventPage, which appends a common tail of
 * columns to each table's own head. It also binds in-place destination switching, one record
 * dialog for append, clone and modify, and a deletion that only asks a question. The lambdas hold
 * models by reference and the host window by pointer, so those must outlive the pages built from
 * them.
 */
#include "RecordPages.h"
#include "PageText.h"

#include "Forms/EventDlgs/RecordDialogs.h"
#include "Forms/InputDlg.h"
#include "Forms/VoiceCaptionDlg.h"

#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QPointer>

using PageText::S;

namespace {

// Example: Numbered("E", { 1, 2 }) gives E1 and E2.
QStringList Numbered(const char *_Prefix, std::initializer_list<int> _Numbers)
{
    QStringList names;
    for (int n : _Numbers)
        names << QString::fromLatin1(_Prefix) + QString::number(n);
    return names;
}

// The destination switches of an event: SMS, voice call, e-mail, push.
QStringList Destinations()
{
    // Ten S, ten T, four E and four P switches: 28 fields.
    return Numbered("S", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }) + Numbered("T", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 })
        + Numbered("E", { 1, 2, 3, 4 }) + Numbered("P", { 1, 2, 3, 4 });
}

QStringList EventTail()
{
    // These columns follow every event table's own head, in this order.
    return QStringList { S("SNAME"), S("MSG") } + Destinations()
        + QStringList { S("VI"), S("CAM"), S("RP1.DISPLAY"), S("RP1"), S("RP2.DISPLAY"), S("RP2") };
}

// In-place switching of an event's destinations through the table's dialog operations.
TRecordEditing EventEditing(TdmEventTable &_Table)
{
    TRecordEditing editing;
    // Each hook holds the table by reference, so the table must outlive the page's edit model.
    editing.Begin = [&_Table] { return _Table.ModifyRecord(); };
    // Only the result's constant reaches the edit model.
    editing.Validate = [&_Table] { return _Table.Validate(_Table.FillValidationArray(), {}).Constant; };
    editing.Post = [&_Table] { _Table.PostRecord(ssModified); };
    editing.Cancel = [&_Table] { _Table.CancelRecord(); };
    return editing;
}

// What an event table's page says of itself; the rest the three event tables share.
struct TEventPage
{
    const char *ActionName;
    const char *Icon;
    const char *GridName;
    const char *DeleteQuestion;
    // The columns before the common ones, and their value lists.
    QStringList Head;
    QList<TGridPageDescriptor::TLookup> Lookups;
};

// The record commands of a page that edits its records in a dialog.
void RecordDialogCommands(TGridPageDescriptor &_Page, const std::function<bool(TEditState)> &_Edit)
{
    // The three dialogs share one edit function and differ only in the state passed to it.
    _Page.AppendDialog = [_Edit] { return _Edit(esAppend); };
    _Page.CloneDialog = [_Edit] { return _Edit(esClone); };
    _Page.ModifyDialog = [_Edit] { return _Edit(esModify); };
}

// The destinations switched in place; Append, Clone and Modify in the event's dialog, Delete
// after the table's question.
TGridPageDescriptor EventPage(const TPageContext &_Context, TdmEventTable &_Model, TMemData &_Table,
    const TEventPage &_Page, std::function<void()> _Delete)
{
    TGridPageDescriptor page;
    page.ActionName = _Page.ActionName;
    page.Icon = _Page.Icon;
    page.GridName = S(_Page.GridName);
    page.Table = &_Table;
    page.Columns = _Page.Head + EventTail();
    // The destinations are both check boxes and the only columns changed in place; every other
    // event column is changed in the dialog.
    page.SwitchFields = Destinations();
    page.EditableFields = Destinations();
    page.Lookups = _Page.Lookups;
    // Each event table also gets the SNAME lookup over the schema table, matched and shown by
    // NAME.
    page.Lookups.append({ S("SNAME"), &_Context.Models.dmShemas().mdShemas(), S("NAME"), S("NAME") });
    page.Editing = EventEditing(_Model);
    TEventModels &models = _Context.Models;
    TdmMain &main = _Context.Main;
    // The window is taken once, while the descriptor is built, not each time a command runs.
    QWidget *window = _Context.Host.HostWindow();
    RecordDialogCommands(page, [&_Model, &models, &main, window](TEditState _State) {
        return RecordDialogs::EditEvent(_Model, models, main, window, _State);
    });
    // With no Allowed function, Delete goes straight to the question.
    page.Deletion = TGridPageDescriptor::TDeletion { {}, S(_Page.DeleteQuestion), std::move(_Delete) };
    // A double-click runs Modify, which TGridPage sends to the event dialog because ModifyDialog
    // is set.
    page.Activation = rcModify;
    return page;
}

} // namespace

namespace RecordPages {

TGridPageDescriptor Shemas(const TPageContext &_Context)
{
    TdmShemas &model = _Context.Models.dmShemas();
    TGridPageDescriptor page;
    page.ActionName = "actShemas";
    page.Icon = "emblem-documents";
    page.GridName = S("tvShemas");
    page.Table = &model.mdShemas();
    page.Columns = QStringList { S("NAME") };
    // One caption column per schema slot follows NAME, from 1 through SlotCount.
    for (int n = 1; n <= TdmShemas::SlotCount; ++n)
        page.Columns << TdmShemas::CaptionField(n);
    TEventModels &models = _Context.Models;
    QWidget *window = _Context.Host.HostWindow();
    RecordDialogCommands(page,
        [&models, window](TEditState _State) { return RecordDialogs::EditShema(models, window, _State); });
    page.Activation = rcModify;
    // Deleting a schema is refused first when CanDeleteShema fails, and its result's constant
    // becomes the error text.
    page.Deletion = TGridPageDescriptor::TDeletion {
        [&model] { return model.CanDeleteShema(); },
        S("DeleteShemaQuestion"),
        [&model] { model.DeleteShema(); },
    };
    return page;
}

TGridPageDescriptor Inputs(const TPageContext &_Context)
{
    TdmMain &main = _Context.Main;
    TGridPageDescriptor page;
    page.ActionName = "actInputs";
    page.Icon = "input-dialpad";
    page.GridName = S("tvInputs");
    page.Table = &main.mdInputs();
    page.Columns = { S("ID"), S("NAME"), S("POL"), S("ISEN.DISPLAY"), S("ISEN.ME"), S("OSEN.DISPLAY"),
        S("OSEN.ME"), S("ED"), S("LD"), S("H24"), S("FORC"), S("FOL"), S("LIM") };
    // The input page offers only Modify: no append, clone or deletion is set.
    page.SwitchFields = { S("H24"), S("FORC"), S("FOL"), S("LIM") };
    page.Lookups = {
        { S("POL"), &main.mdInputPolarities(), S("ID"), S("CAPTION") },
        { S("ISEN.ME"), &main.mdMeasurements(), S("ID"), S("CAPTION") },
        { S("OSEN.ME"), &main.mdMeasurements(), S("ID"), S("CAPTION") },
    };
    // An input is changed in its dialog.
    QWidget *window = _Context.Host.HostWindow();
    page.ModifyDialog = [&main, window] {
        // When the data module will not start the change, false keeps the grid from selecting the
        // record again.
        if (!main.ModifyInput())
            return false;
        // One dialog serves every call. It is created on first use, and again if it was destroyed;
        // its callbacks are bound once, at creation.
        static QPointer<TfrmInputDlg> dialog;
        if (!dialog) {
            dialog = CreateForm<TfrmInputDlg>(window);
            dialog->SetInputs(&main.mdInputs());
            dialog->SetPostInput([&main](TRecordStatus _Status) { main.PostInput(_Status); });
            dialog->SetCancelInput([&main] { main.CancelInput(); });
            dialog->SetGetRate([&main](int _Measurement) { return main.GetRate(_Measurement); });
        }
        // The dialog is shown modally; true then asks the grid to select the current record again.
        dialog->SetEditState(esModify);
        dialog->ShowModal(window);
        return true;
    };
    page.Activation = rcModify;
    return page;
}

TGridPageDescriptor InEvents(const TPageContext &_Context)
{
    TdmInEvents &model = _Context.Models.dmInEvents();
    // Aggregate order: action, icon, grid name, delete question, head columns, lookups.
    const TEventPage page { "actInEvents", "emblem-important", "tvInEvents", "DeleteInEventQuestion",
        { S("INID"), S("CTYPE"), S("NAME"), S("CCODE"), S("CPART"), S("CZONE") },
        { { S("INID"), &model.mdIns(), S("ID"), S("CAPTION") },
            { S("CTYPE"), &model.mdInEventTypes(), S("ID"), S("CAPTION") } } };
    return EventPage(_Context, model, model.mdInEvents(), page, [&model] { model.DeleteInEvent(); });
}

TGridPageDescriptor ServiceEvents(const TPageContext &_Context)
{
    TdmServiceEvents &model = _Context.Models.dmServiceEvents();
    const TEventPage page { "actServiceEvents", "emblem-system", "tvServiceEvents",
        "DeleteServiceEventQuestion",
        { S("ETYPE"), S("CTYPE"), S("NAME"), S("CCODE"), S("CPART"), S("CZONE"), S("ECM") },
        { { S("ETYPE"), &model.mdErrorTypes(), S("CODE"), S("CAPTION") },
            { S("CTYPE"), &model.mdEventTypes(), S("ID"), S("CAPTION") },
            { S("ECM"), &model.mdEcmTypes(), S("ID"), S("CAPTION") } } };
    return EventPage(
        _Context, model, model.mdServiceEvents(), page, [&model] { model.DeleteServiceEvent(); });
}

TGridPageDescriptor UevCfg(const TPageContext &_Context)
{
    TdmUevCfg &model = _Context.Models.dmUevCfg();
    // Same shape as the other event pages, with NAME and CMD leading its head.
    const TEventPage page { "actUevCfg", "mail-message-new", "tvUevCfg", "DeleteUevCfgQuestion",
        { S("NAME"), S("CMD"), S("ECM"), S("CTYPE"), S("CCODE"), S("CPART"), S("CZONE") },
        { { S("ECM"), &model.mdEcmTypes(), S("ID"), S("CAPTION") },
            { S("CTYPE"), &model.mdEventTypes(), S("ID"), S("CAPTION") } } };
    return EventPage(_Context, model, model.mdUevCfg(), page, [&model] { model.DeleteUevCfg(); });
}

TGridPageDescriptor VoiceCaptions(const TPageContext &_Context)
{
    TdmVoiceCaptions &model = _Context.Models.dmVoiceCaptions();
    TGridPageDescriptor page;
    page.ActionName = "actVoiceCaptions";
    page.Icon = "audio-speakers";
    page.GridName = S("tvVoiceCaptions");
    page.Table = &model.mdVoiceCaptions();
    page.Columns = { S("NAME"), S("CAPTION"), S("ST") };
    // A slot is renamed in its dialog only.
    QWidget *window = _Context.Host.HostWindow();
    page.ModifyDialog = [&model, window] {
        if (!model.ModifyVoiceCaption())
            return false;
        // Kept across calls like the input dialog, and bound to the model when created.
        static QPointer<TfrmVoiceCaptionDlg> dialog;
        if (!dialog)
            dialog = CreateForm<TfrmVoiceCaptionDlg>(model, window);
        dialog->SetEditState(esModify);
        dialog->ShowModal(window);
        return true;
    };
    page.Activation = rcModify;
    return page;
}

} // namespace RecordPages
