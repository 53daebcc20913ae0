/*
 * Implements the shared grid handling of the two registry pages and their record commands.
 * TRegistryPage builds a grid over a registry table, localizes its column labels and decides which
 * commands can run. It also wraps deletes so that a thrown error is logged and shown instead of
 * escaping. The module and server pages supply their table, a lookup column and extra toolbar
 * actions. Run either deletes after a question or hands append, clone and modify to EditInDialog,
 * whose start callback moves the registry into the pending edit before the dialog opens.
 */
#include "RegistryPages.h"
#include "PageText.h"

#include "Forms/MessageDlg.h"
#include "Forms/RegistryDlgs.h"
#include "GridView.h"

#include "Common/LogType.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleManagerDM.h"

#include <QLayout>
#include <QSortFilterProxyModel>

#include <exception>

using PageText::S;
using PageText::Text;

// ---------------------------------------------------------------------------------------------
// Both pages

TRegistryPage::TRegistryPage(const TPageContext &_Context, const char *_ActionName, const char *_Icon)
    : TPage(_Context, _ActionName, _Icon)
{ }

// Dereferences the context's registry pointer, so callers rely on it being set; Offers reports
// false when it is null, which keeps every record command off such a page.
TdmModuleManager &TRegistryPage::Registry() const
{
    return *m_Context.Registry;
}

QStringList TRegistryPage::ToolbarActions() const
{
    return TPage::ToolbarActions() << S("actRefresh");
}

bool TRegistryPage::Offers(TRecordCommand) const
{
    return m_Context.Registry != nullptr;
}

bool TRegistryPage::CanRun(TRecordCommand _Command) const
{
    if (!m_Grid || !Registry().IsOpen())
        return false;
    // Append needs no record, so it runs on an empty table; the other commands need at least one
    // row visible through the sort model, so a filter hiding every row disables them too.
    return _Command == rcAppend || m_Grid->SortModel().rowCount() > 0;
}

void TRegistryPage::Shown()
{
    if (m_Grid)
        m_Grid->FitColumnsOnce();
}

QWidget *TRegistryPage::GridContent(
    QWidget *_Parent, const QString &_GridName, TMemData &_Table, const QStringList &_Columns)
{
    QWidget *page = NewPage(_Parent);
    m_Grid = m_Context.Host.AddGrid(_GridName, _Table, _Columns, page);
    for (const QString &column : _Columns) {
        // A column name maps to a text constant by dropping its dots and prefixing "col", e.g.
        // "IDENTIFIER.DISPLAY" looks up "colIDENTIFIERDISPLAY"; a column without such a text or a
        // field keeps its label.
        const QString constant = S("col") + QString(column).remove(u'.');
        if (TMemField *field = _Table.FindField(column); field && TLocalizer::Instance().HasText(constant))
            field->SetDisplayLabel(Text(constant));
    }
    // Activating a record runs the host's modify command, the same path as the toolbar's modify.
    QObject::connect(m_Grid, &TGridView::RecordActivated, m_Grid,
        [this] { m_Context.Host.TriggerRecordCommand(rcModify); });
    page->layout()->addWidget(m_Grid);
    return page;
}

void TRegistryPage::Write(const QString &_Method, const std::function<void()> &_Write)
{
    try {
        _Write();
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        Log(ltError, _Method + QStringLiteral(" (frmMain)"), message);
        TfrmMessageDlg::Instance().ShowWarning(
            m_Context.Host.HostWindow(), TModuleDatabase::SaveFailureText(TLocalizer::Instance(), message));
    }
    // Runs after success and failure alike, so the grid's selection follows the table's current
    // record, for example after a delete moved it.
    if (m_Grid)
        m_Grid->SelectCurrentRecord();
}

// ---------------------------------------------------------------------------------------------
// Modules

TModuleRegistryPage::TModuleRegistryPage(const TPageContext &_Context)
    : TRegistryPage(_Context, "actModuleManager", "address-book-new")
{ }

QWidget *TModuleRegistryPage::CreateContent(QWidget *_Parent)
{
    QWidget *page = GridContent(_Parent, S("tvModules"), Registry().cdsModule(),
        { S("NAME"), S("UID_SERVER"), S("IDENTIFIER.DISPLAY"), S("MAC_IDENTIFIER"), S("ICCID"),
            S("PHONE_NUMER"), S("COMMENT") });
    // The server column shows the NAME of the cdsServer record whose UID it holds.
    m_Grid->EditModel().SetLookup(S("UID_SERVER"), Registry().cdsServer(), S("UID"), S("NAME"));
    return page;
}

QStringList TModuleRegistryPage::ToolbarActions() const
{
    return TRegistryPage::ToolbarActions() << S("actDirectConnect") << S("actCreateModuleShortcut");
}

void TModuleRegistryPage::Run(TRecordCommand _Command)
{
    TdmModuleManager &registry = Registry();
    if (_Command == rcDelete) {
        // The table changes only on a yes; any other answer leaves the record.
        if (TfrmMessageDlg::Instance().ShowQuestion(
                m_Context.Host.HostWindow(), Text(S("DeleteModuleQuestion")))
            == mrYes)
            Write(S("actDeleteExecute"), [&registry] { registry.DeleteModule(); });
        return;
    }
    EditInDialog(m_Dialog, _Command, [&registry, _Command] {
        // Clone passes on CloneModule's result, so false skips the dialog; append and modify
        // always open it.
        if (_Command == rcClone)
            return registry.CloneModule();
        if (_Command == rcAppend)
            registry.AppendModule();
        else
            registry.ModifyModule();
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Servers

TServersPage::TServersPage(const TPageContext &_Context)
    : TRegistryPage(_Context, "actServers", "network-server")
{ }

QWidget *TServersPage::CreateContent(QWidget *_Parent)
{
    QWidget *page = GridContent(_Parent, S("tvServers"), Registry().cdsServer(),
        { S("NAME"), S("UID_SERVER_TYPE"), S("ADDRESS"), S("PORT"), S("COMMENT") });
    m_Grid->EditModel().SetLookup(S("UID_SERVER_TYPE"), Registry().mdServerType(), S("UID"), S("NAME"));
    return page;
}

QStringList TServersPage::ToolbarActions() const
{
    return TRegistryPage::ToolbarActions() << S("actGetQivNextModules");
}

void TServersPage::Run(TRecordCommand _Command)
{
    TdmModuleManager &registry = Registry();
    QWidget *window = m_Context.Host.HostWindow();
    TfrmMessageDlg &messages = TfrmMessageDlg::Instance();
    // Read from the current server record; an empty table counts as not built in without
    // consulting the field.
    const bool builtIn
        = !registry.cdsServer().IsEmpty() && registry.cdsServer().FieldByName(S("BUILT_IN")).AsInteger() == 1;
    // A built-in server cannot be deleted or cloned, though it can still be modified.
    if ((_Command == rcDelete || _Command == rcClone) && builtIn) {
        messages.ShowInformation(window, Text(S("DefaultServerInfo")));
        return;
    }
    if (_Command == rcDelete) {
        // A server the registry reports as in use is refused before any question is asked.
        if (!registry.CanDeleteServer())
            messages.ShowInformation(window, Text(S("UsedServerInfo")));
        else if (messages.ShowQuestion(window, Text(S("DeleteServerQuestion"))) == mrYes)
            Write(S("actDeleteExecute"), [&registry] { registry.DeleteServer(); });
        return;
    }
    EditInDialog(m_Dialog, _Command, [&registry, _Command] {
        if (_Command == rcClone)
            return registry.CloneServer();
        if (_Command == rcAppend)
            registry.AppendServer();
        else
            registry.ModifyServer();
        return true;
    });
}
