// TfrmMain: the grid pages of the module's record tables — templates, inputs, input events,
// service events, SMS commands, voice captions — and the protected settings, with the record
// commands that work on them (modify, delete). Every change goes through the data module's own
// operations, so records keep their change status and the tables' rules run.
#include "Main.h"

#include "FieldBinder.h"
#include "FormBuilder.h"
#include "GridView.h"
#include "InputDlg.h"
#include "MessageDlg.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

// Localized text for a constant, falling back to the constant itself.
QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

// Appends each number to the prefix in the order given, so ("E", {1, 2}) yields "E1", "E2".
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
    // 28 names in this order: S1–S10, T1–T10, E1–E4, P1–P4.
    return Numbered("S", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }) + Numbered("T", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 })
        + Numbered("E", { 1, 2, 3, 4 }) + Numbered("P", { 1, 2, 3, 4 });
}

QStringList EventTail()
{
    // Trailing columns shared by the input event, service event and SMS command grids. The
    // destination switches sit between MSG and the VI/CAM/RP columns.
    return QStringList { S("SNAME"), S("MSG") } + Destinations()
        + QStringList { S("VI"), S("CAM"), S("RP1.DISPLAY"), S("RP1"), S("RP2.DISPLAY"), S("RP2") };
}

// The page comes with a vertical layout and 12 px margins. Callers add their grid through
// page->layout().
QWidget *GridPage(QWidget *_Parent)
{
    auto *page = new QWidget(_Parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    return page;
}

// In-place editing of an event table through its dialog operations.
TRecordEditing EventEditing(TdmEventTable &_Table)
{
    // The lambdas capture the table by reference, so the table must outlive the grid that holds
    // this editing. Begin's return value comes straight from ModifyRecord, and Post always stores
    // the record as ssModified.
    TRecordEditing editing;
    editing.Begin = [&_Table] { return _Table.ModifyRecord(); };
    // Fills the validation array, runs Validate with an empty second argument and hands back only
    // the result's Constant.
    editing.Validate = [&_Table] { return _Table.Validate(_Table.FillValidationArray(), {}).Constant; };
    editing.Post = [&_Table] { _Table.PostRecord(ssModified); };
    editing.Cancel = [&_Table] { _Table.CancelRecord(); };
    return editing;
}

} // namespace

QWidget *TfrmMain::CreateShemasPage()
{
    QWidget *page = GridPage(m_Pages);
    QStringList columns { S("NAME") };
    // NAME first, then one caption column for each slot from 1 to SlotCount.
    for (int n = 1; n <= TdmShemas::SlotCount; ++n)
        columns << TdmShemas::CaptionField(n);
    TGridView *grid = AddGrid(S("tvShemas"), m_Models.dmShemas().mdShemas(), columns, page);
    page->layout()->addWidget(grid);
    // actModifyExecute and actDeleteExecute find the current page's grid through m_GridOfPage. A
    // page missing from this map gets no record commands.
    m_GridOfPage.insert(page, grid);
    return page;
}

QWidget *TfrmMain::CreateInputsPage()
{
    QWidget *page = GridPage(m_Pages);
    TGridView *grid = AddGrid(S("tvInputs"), m_Main.mdInputs(),
        { S("ID"), S("NAME"), S("POL"), S("ISEN.DISPLAY"), S("ISEN.ME"), S("OSEN.DISPLAY"), S("OSEN.ME"),
            S("ED"), S("LD"), S("H24"), S("FORC"), S("FOL"), S("LIM") },
        page);
    // These four columns are edited as on/off switches.
    grid->EditModel().SetSwitchFields({ S("H24"), S("FORC"), S("FOL"), S("LIM") });
    // The grid shows the CAPTION of the mdInputPolarities row whose ID matches POL. The two
    // measurement columns below use the same pattern with mdMeasurements.
    grid->EditModel().SetLookup(S("POL"), m_Main.mdInputPolarities(), S("ID"), S("CAPTION"));
    grid->EditModel().SetLookup(S("ISEN.ME"), m_Main.mdMeasurements(), S("ID"), S("CAPTION"));
    grid->EditModel().SetLookup(S("OSEN.ME"), m_Main.mdMeasurements(), S("ID"), S("CAPTION"));
    // Activating a row runs actModify, so it passes the same Prologue as the toolbar command. On
    // this page that opens the input dialog.
    connect(grid, &TGridView::RecordActivated, this, [this] { actModify->trigger(); });
    page->layout()->addWidget(grid);
    m_GridOfPage.insert(page, grid);
    return page;
}

QWidget *TfrmMain::CreateInEventsPage()
{
    QWidget *page = GridPage(m_Pages);
    TdmInEvents &model = m_Models.dmInEvents();
    TGridView *grid = AddGrid(S("tvInEvents"), model.mdInEvents(),
        QStringList { S("INID"), S("CTYPE"), S("NAME"), S("CCODE"), S("CPART"), S("CZONE") } + EventTail(),
        page);
    // The 28 destination columns are switches here, and the next line also lists them as editable.
    grid->EditModel().SetSwitchFields(Destinations());
    // Only NAME, MSG, SNAME and the destination switches are given to the grid as editable.
    grid->EditModel().SetEditableFields(QStringList { S("NAME"), S("MSG"), S("SNAME") } + Destinations());
    grid->EditModel().SetLookup(S("INID"), model.mdIns(), S("ID"), S("CAPTION"));
    grid->EditModel().SetLookup(S("CTYPE"), model.mdInEventTypes(), S("ID"), S("CAPTION"));
    // The template lookup uses NAME both as key and as shown text, so the cell stores and shows
    // the template's name.
    grid->EditModel().SetLookup(S("SNAME"), m_Models.dmShemas().mdShemas(), S("NAME"), S("NAME"));
    // model is a reference into m_Models. The captured references stay valid as long as m_Models
    // does.
    grid->EditModel().SetEditing(EventEditing(model));
    connect(grid, &TGridView::RecordActivated, this, [this] { actModify->trigger(); });
    page->layout()->addWidget(grid);
    m_GridOfPage.insert(page, grid);
    return page;
}

QWidget *TfrmMain::CreateServiceEventsPage()
{
    QWidget *page = GridPage(m_Pages);
    TdmServiceEvents &model = m_Models.dmServiceEvents();
    TGridView *grid = AddGrid(S("tvServiceEvents"), model.mdServiceEvents(),
        QStringList { S("ETYPE"), S("CTYPE"), S("NAME"), S("CCODE"), S("CPART"), S("CZONE"), S("ECM") }
            + EventTail(),
        page);
    grid->EditModel().SetSwitchFields(Destinations());
    grid->EditModel().SetEditableFields(QStringList { S("NAME"), S("MSG"), S("SNAME") } + Destinations());
    // Error types are matched on CODE, not on ID like the other lookups.
    grid->EditModel().SetLookup(S("ETYPE"), model.mdErrorTypes(), S("CODE"), S("CAPTION"));
    grid->EditModel().SetLookup(S("CTYPE"), model.mdEventTypes(), S("ID"), S("CAPTION"));
    grid->EditModel().SetLookup(S("ECM"), model.mdEcmTypes(), S("ID"), S("CAPTION"));
    grid->EditModel().SetLookup(S("SNAME"), m_Models.dmShemas().mdShemas(), S("NAME"), S("NAME"));
    grid->EditModel().SetEditing(EventEditing(model));
    connect(grid, &TGridView::RecordActivated, this, [this] { actModify->trigger(); });
    page->layout()->addWidget(grid);
    m_GridOfPage.insert(page, grid);
    return page;
}

QWidget *TfrmMain::CreateUevCfgPage()
{
    QWidget *page = GridPage(m_Pages);
    TdmUevCfg &model = m_Models.dmUevCfg();
    TGridView *grid = AddGrid(S("tvUevCfg"), model.mdUevCfg(),
        QStringList { S("NAME"), S("CMD"), S("ECM"), S("CTYPE"), S("CCODE"), S("CPART"), S("CZONE") }
            + EventTail(),
        page);
    // Same switch, editable and template settings as the other two event pages.
    grid->EditModel().SetSwitchFields(Destinations());
    grid->EditModel().SetEditableFields(QStringList { S("NAME"), S("MSG"), S("SNAME") } + Destinations());
    grid->EditModel().SetLookup(S("ECM"), model.mdEcmTypes(), S("ID"), S("CAPTION"));
    grid->EditModel().SetLookup(S("CTYPE"), model.mdEventTypes(), S("ID"), S("CAPTION"));
    grid->EditModel().SetLookup(S("SNAME"), m_Models.dmShemas().mdShemas(), S("NAME"), S("NAME"));
    grid->EditModel().SetEditing(EventEditing(model));
    connect(grid, &TGridView::RecordActivated, this, [this] { actModify->trigger(); });
    page->layout()->addWidget(grid);
    m_GridOfPage.insert(page, grid);
    return page;
}

QWidget *TfrmMain::CreateVoiceCaptionsPage()
{
    QWidget *page = GridPage(m_Pages);
    TdmVoiceCaptions &model = m_Models.dmVoiceCaptions();
    TGridView *grid
        = AddGrid(S("tvVoiceCaptions"), model.mdVoiceCaptions(), { S("NAME"), S("CAPTION"), S("ST") }, page);
    // Only the caption can be changed; NAME and ST are not listed as editable.
    grid->EditModel().SetEditableFields({ S("CAPTION") });
    TRecordEditing editing;
    // Voice captions have their own dialog operations, so EventEditing is not used. Posting again
    // marks the record ssModified.
    editing.Begin = [&model] { return model.ModifyVoiceCaption(); };
    editing.Validate = [&model] { return model.ValidateVoiceCaption().Constant; };
    editing.Post = [&model] { model.PostVoiceCaptions(ssModified); };
    editing.Cancel = [&model] { model.CancelVoiceCaption(); };
    grid->EditModel().SetEditing(editing);
    connect(grid, &TGridView::RecordActivated, this, [this] { actModify->trigger(); });
    page->layout()->addWidget(grid);
    m_GridOfPage.insert(page, grid);
    return page;
}

QWidget *TfrmMain::CreateAdminPermissionsPage()
{
    auto *page = new QWidget(m_Pages);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    // The group and its switches are built by m_PermissionForms. The page gets no grid and is not
    // put into m_GridOfPage, so Modify and Delete do nothing here.
    TFormBuilder &forms = *m_PermissionForms;
    QGroupBox *box = forms.Group(S("lcgAdminPermissions"), page);
    box->setMaximumWidth(640);
    auto *hint = new QLabel(box);
    hint->setObjectName(S("lblAdminPermissionsHint"));
    hint->setWordWrap(true);
    forms.Caption(hint, S("AdminPermissionsHint"));
    forms.Form()->addRow(hint);
    for (const TdmAdminPermissions::TProtection &protection : TdmAdminPermissions::Protections())
        forms.Switch(protection.Switch, QStringLiteral("perm") + protection.Switch);
    // The stretch keeps the group at the top of the page.
    layout->addStretch(1);
    return page;
}

// ---------------------------------------------------------------------------------------------
// Record commands

void TfrmMain::actModifyExecute()
{
    if (!Prologue(actModify))
        return;
    QWidget *page = CurrentPage();
    // Inputs are edited in a dialog, not in the grid.
    if (page == Page(S("actInputs"))) {
        ModifyInput();
        return;
    }
    TGridView *grid = m_GridOfPage.value(page);
    // On a page without a grid, or with an empty table, the command ends without refreshing the
    // actions.
    if (!grid || grid->Table().IsEmpty())
        return;
    // The other tables are edited in place: the first editable cell of the current row.
    QModelIndex current = grid->View()->currentIndex();
    // With no current cell, row 0 of the sorted view is used.
    if (!current.isValid())
        current = grid->SortModel().index(0, 0);
    // The first column, in the sort model's order, whose cell is editable gets focus and an
    // editor. If no column is editable, nothing is opened, but the actions are still refreshed.
    for (int column = 0; column < grid->SortModel().columnCount(); ++column) {
        const QModelIndex cell = grid->SortModel().index(current.row(), column);
        if (grid->SortModel().flags(cell) & Qt::ItemIsEditable) {
            grid->View()->setCurrentIndex(cell);
            grid->View()->edit(cell);
            break;
        }
    }
    SetActionsEnableds();
}

void TfrmMain::ModifyInput()
{
    TGridView *grid = m_GridOfPage.value(CurrentPage());
    // The dialog opens only if the data module's ModifyInput succeeds.
    if (!grid || !m_Main.ModifyInput())
        return;
    // The dialog is created once and reused. QPointer turns null if the dialog is destroyed, and
    // then the next call creates it again with its callbacks.
    static QPointer<TfrmInputDlg> dialog;
    if (!dialog) {
        dialog = CreateForm<TfrmInputDlg>(this);
        dialog->SetInputs(&m_Main.mdInputs());
        dialog->SetPostInput([this](TRecordStatus _Status) { m_Main.PostInput(_Status); });
        dialog->SetCancelInput([this] { m_Main.CancelInput(); });
        dialog->SetGetRate([this](int _Measurement) { return m_Main.GetRate(_Measurement); });
    }
    // The edit state is set on every call because the dialog is reused.
    dialog->SetEditState(esModify);
    dialog->ShowModal(this);
    // After the modal dialog closes, the grid is moved back to the current record.
    grid->SelectCurrentRecord();
    SetActionsEnableds();
}

void TfrmMain::actDeleteExecute()
{
    if (!Prologue(actDelete))
        return;
    QWidget *page = CurrentPage();
    TGridView *grid = m_GridOfPage.value(page);
    if (!grid || grid->Table().IsEmpty())
        return;
    TfrmMessageDlg &messages = TfrmMessageDlg::Instance();
    // A template is first checked with CanDeleteShema. A refusal shows the result's Constant,
    // localized, and asks nothing.
    if (page == Page(S("actShemas"))) {
        TdmShemas &shemas = m_Models.dmShemas();
        const TValidationResult allowed = shemas.CanDeleteShema();
        if (!allowed.Ok()) {
            messages.ShowError(this, Text(allowed.Constant));
            return;
        }
        if (messages.ShowQuestion(this, Text(S("DeleteShemaQuestion"))) == mrYes)
            shemas.DeleteShema();
    } else if (page == Page(S("actInEvents"))) {
        if (messages.ShowQuestion(this, Text(S("DeleteInEventQuestion"))) == mrYes)
            m_Models.dmInEvents().DeleteInEvent();
    } else if (page == Page(S("actServiceEvents"))) {
        if (messages.ShowQuestion(this, Text(S("DeleteServiceEventQuestion"))) == mrYes)
            m_Models.dmServiceEvents().DeleteServiceEvent();
    } else if (page == Page(S("actUevCfg"))) {
        if (messages.ShowQuestion(this, Text(S("DeleteUevCfgQuestion"))) == mrYes)
            m_Models.dmUevCfg().DeleteUevCfg();
    }
    // Reached after any answer, so the selection and actions are refreshed even when the user
    // declined.
    grid->SelectCurrentRecord();
    SetActionsEnableds();
}
