/*
 * Builds a grid page from its descriptor and carries out its record commands. CreateContent has
 * the host create the grid, then applies the descriptor's switch, editable and lookup columns,
 * in-place editing and activation to the grid's edit model. Offers reads which descriptor hooks
 * are set, and CanRun checks the grid and its visible rows. Run sends each command to a dialog,
 * the in-place editor or the deletion. Until the content is built m_Grid is null, so CanRun is
 * false and Run, Shown and Localize do nothing.
 */
#include "GridPage.h"
#include "PageText.h"

#include "Forms/MessageDlg.h"

#include "Common/Localizer.h"
#include "DataModules/MemData.h"

#include <QSortFilterProxyModel>
#include <QVBoxLayout>

using PageText::S;
using PageText::Text;

TGridPage::TGridPage(const TPageContext &_Context, TGridPageDescriptor _Descriptor)
    : TPage(_Context, _Descriptor.ActionName, _Descriptor.Icon)
    , m_Descriptor(std::move(_Descriptor))
{ }

QWidget *TGridPage::CreateContent(QWidget *_Parent)
{
    QWidget *page = NewPage(_Parent);
    const TGridPageDescriptor &d = m_Descriptor;
    // From here on m_Grid is set, which every other method checks before acting.
    m_Grid = m_Context.Host.AddGrid(d.GridName, *d.Table, d.Columns, page);
    TRecordEditModel &edit = m_Grid->EditModel();
    // An empty list leaves the edit model's own setting untouched.
    if (!d.SwitchFields.isEmpty())
        edit.SetSwitchFields(d.SwitchFields);
    if (!d.EditableFields.isEmpty())
        edit.SetEditableFields(d.EditableFields);
    for (const TGridPageDescriptor::TLookup &lookup : d.Lookups)
        edit.SetLookup(lookup.Field, *lookup.List, lookup.KeyField, lookup.CaptionField);
    if (d.Editing)
        edit.SetEditing(*d.Editing);
    // The command is copied into the lambda, and the grid is the connection's context object, so
    // the connection ends with the grid.
    if (d.Activation) {
        const TRecordCommand command = *d.Activation;
        QObject::connect(m_Grid, &TGridView::RecordActivated, m_Grid,
            [this, command] { m_Context.Host.TriggerRecordCommand(command); });
    }
    page->layout()->addWidget(m_Grid);
    return page;
}

bool TGridPage::Offers(TRecordCommand _Command) const
{
    switch (_Command) {
    case rcModify:
        // Modify is offered when either way of changing a record is set.
        return m_Descriptor.ModifyInPlace || m_Descriptor.ModifyDialog;
    case rcDelete:
        return m_Descriptor.Deletion.has_value();
    case rcAppend:
        return bool(m_Descriptor.AppendDialog);
    case rcClone:
        return bool(m_Descriptor.CloneDialog);
    }
    return false;
}

bool TGridPage::CanRun(TRecordCommand _Command) const
{
    if (_Command == rcAppend)
        return m_Grid != nullptr;
    // Any other command needs a record the user can see.
    return m_Grid && m_Grid->SortModel().rowCount() > 0;
}

void TGridPage::Run(TRecordCommand _Command)
{
    if (!m_Grid)
        return;
    switch (_Command) {
    case rcModify:
        // When both are set the dialog wins over in-place editing, and the grid selects the record
        // again only when the dialog reports an edit.
        if (m_Descriptor.ModifyDialog) {
            if (m_Descriptor.ModifyDialog())
                m_Grid->SelectCurrentRecord();
        } else if (m_Descriptor.ModifyInPlace) {
            ModifyInPlace();
        }
        break;
    case rcDelete:
        Delete();
        break;
    case rcAppend:
    case rcClone: {
        // Append and Clone share this path: a missing dialog, or one that returns false, leaves
        // the selection as it is.
        const std::function<bool()> &dialog
            = _Command == rcAppend ? m_Descriptor.AppendDialog : m_Descriptor.CloneDialog;
        if (dialog && dialog())
            m_Grid->SelectCurrentRecord();
        break;
    }
    }
}

void TGridPage::ModifyInPlace()
{
    if (m_Grid->Table().IsEmpty())
        return;
    // The first editable cell of the current row.
    QModelIndex current = m_Grid->View()->currentIndex();
    // With no current cell, the first row of the sorted view is used.
    if (!current.isValid())
        current = m_Grid->SortModel().index(0, 0);
    // Columns are tried in the sort model's order and the first editable one is opened; when none
    // is editable, nothing is edited.
    for (int column = 0; column < m_Grid->SortModel().columnCount(); ++column) {
        const QModelIndex cell = m_Grid->SortModel().index(current.row(), column);
        if (m_Grid->SortModel().flags(cell) & Qt::ItemIsEditable) {
            m_Grid->View()->setCurrentIndex(cell);
            m_Grid->View()->edit(cell);
            break;
        }
    }
}

void TGridPage::Delete()
{
    if (!m_Descriptor.Deletion || m_Grid->Table().IsEmpty())
        return;
    const TGridPageDescriptor::TDeletion &deletion = *m_Descriptor.Deletion;
    TfrmMessageDlg &messages = TfrmMessageDlg::Instance();
    QWidget *window = m_Context.Host.HostWindow();
    // An empty Allowed skips the refusal check, as it does on the event pages.
    if (deletion.Allowed) {
        const TValidationResult allowed = deletion.Allowed();
        if (!allowed.Ok()) {
            messages.ShowError(window, Text(allowed.Constant));
            return;
        }
    }
    if (messages.ShowQuestion(window, Text(deletion.Question)) == mrYes)
        deletion.Delete();
    // The selection is restored whether or not the user confirmed.
    m_Grid->SelectCurrentRecord();
}

void TGridPage::Shown()
{
    // Runs each time the page becomes current; whether the columns are fitted again is left to
    // FitColumnsOnce.
    if (m_Grid)
        m_Grid->FitColumnsOnce();
}

void TGridPage::Localize()
{
    if (!m_Grid)
        return;
    // The column captions (the destination columns are named by the channel model).
    static const QStringList columns { S("ID"), S("NAME"), S("POL"), S("ISEN.DISPLAY"), S("ISEN.ME"),
        S("OSEN.DISPLAY"), S("OSEN.ME"), S("ED"), S("LD"), S("H24"), S("FORC"), S("FOL"), S("LIM"), S("INID"),
        S("CTYPE"), S("CCODE"), S("CPART"), S("CZONE"), S("SNAME"), S("MSG"), S("VI"), S("CAM"),
        S("RP1.DISPLAY"), S("RP1"), S("ETYPE"), S("ECM"), S("CMD"), S("CAPTION"), S("ST") };
    TMemData &table = m_Grid->Table();
    for (const QString &column : columns) {
        // Example: "ISEN.DISPLAY" looks for "colISENDISPLAY". A column missing from the table, or
        // a constant missing from the language, keeps its label.
        const QString constant = S("col") + QString(column).remove(u'.');
        if (TMemField *field = table.FindField(column); field && TLocalizer::Instance().HasText(constant))
            field->SetDisplayLabel(Text(constant));
    }
    // The six slot caption fields get the "colSlot" text plus their number: PR3_CAPTION becomes
    // that text followed by " 3".
    for (int n = 1; n <= 6; ++n) {
        if (TMemField *field = table.FindField(QStringLiteral("PR%1_CAPTION").arg(n)))
            field->SetDisplayLabel(Text(S("colSlot")) + QStringLiteral(" %1").arg(n));
    }
}
