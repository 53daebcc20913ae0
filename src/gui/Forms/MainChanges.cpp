// TfrmMain: what the pages hold against the module. An edit the module lacks is marked where
// it was made (the editor, the record's row) and counted in the status bar, and Write is
// offered only when there is something to write. Values that were not read from the connected
// module (nothing read yet, a read cancelled, the module disconnected) look greyed, so that
// they are not taken for the module's. The count is the core's (TEventModels::
// UnwrittenChanges), the one the question before a read or a disconnect gives.
#include "Main.h"

#include "FieldBinder.h"
#include "GridView.h"
#include "Pages/MonitorGrid.h"

#include "ChangeLook.h"
#include "Common/Localizer.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QLabel>
#include <QTableView>
#include <QTimer>

void TfrmMain::WireChangeMarks()
{
    m_ChangeMarksTimer = new QTimer(this);
    m_ChangeMarksTimer->setObjectName(QStringLiteral("jvtChangeMarks"));
    m_ChangeMarksTimer->setSingleShot(true);
    m_ChangeMarksTimer->setInterval(0);
    connect(m_ChangeMarksTimer, &QTimer::timeout, this, &TfrmMain::UpdateChangeMarks);

    QList<TMemData *> tables = m_Models.WrittenTables();
    tables << &m_Main.mdModuleProperties() << &m_Main.mdSettings();
    for (TMemData *table : std::as_const(tables)) {
        connect(table, &TMemData::RowChanged, this, &TfrmMain::ScheduleChangeMarks);
        connect(table, &TMemData::RowInserted, this, &TfrmMain::ScheduleChangeMarks);
        connect(table, &TMemData::RowRemoved, this, &TfrmMain::ScheduleChangeMarks);
        connect(table, &TMemData::ViewReset, this, &TfrmMain::ScheduleChangeMarks);
    }
    connect(&m_Main, &TdmMain::ActionsRefreshRequested, this, &TfrmMain::ScheduleChangeMarks);
    connect(this, &TfrmMain::ConnectedChanged, this, &TfrmMain::ScheduleChangeMarks);
    ScheduleChangeMarks();
}

void TfrmMain::ScheduleChangeMarks()
{
    if (m_ChangeMarksTimer && !m_ChangeMarksTimer->isActive())
        m_ChangeMarksTimer->start();
}

void TfrmMain::UpdateChangeMarks()
{
    // A read or write in progress holds neither the old state nor the new one: the marks stay
    // as they were until it is over.
    if (m_Chain->Running() || m_ClosedDown)
        return;
    m_ValuesRead = m_Connected && m_Main.Setting(QStringLiteral("ENABLE_WRITE")).AsBoolean();
    // Only a read configuration holds changes that a write could send.
    m_UnwrittenChanges = m_ValuesRead ? m_Models.UnwrittenChanges() : 0;
    m_PropertyBinder->SetChangedFields(
        m_UnwrittenChanges > 0 ? m_Main.UnwrittenProperties() : QSet<QString>());
    m_PropertyBinder->SetNotRead(!m_ValuesRead);
    m_PermissionsBinder->SetNotRead(!m_ValuesRead);
    for (TGridView *grid : std::as_const(m_Grids)) {
        if (grid == m_KonfexEvents || MonitorGrid::IsLive(grid))
            continue;
        grid->EditModel().SetNotRead(!m_ValuesRead);
        // A record's mark follows its STATUS, which a write resets without a word to the view.
        grid->View()->viewport()->update();
    }

    const QString count = m_UnwrittenChanges == 0
        ? QString()
        : TLocalizer::Instance()
              .TextOr(QStringLiteral("UnwrittenChangesStatus"), QStringLiteral("%s"))
              .replace(QStringLiteral("%s"), QString::number(m_UnwrittenChanges));
    if (m_lblStatusChanges->text() != count)
        m_lblStatusChanges->setText(count);
    m_lblStatusChanges->setVisible(!count.isEmpty());
    SetActionsEnableds();
}
