// TfrmMain's monitoring commands: following the module's events and querying them, the status
// query, arming, the two outputs, the test report, stopping alarms, setting the module's
// clock, saving a list to a file and the modem's AT log; and when each is shown and enabled.
// The status model keeps every rule of what may be sent to the module; the window only offers
// the commands.
#include "Main.h"
#include "MessageDlg.h"
#include "TimeSyncDlg.h"

#include "GridView.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/GridCsv.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/StatusAndDebugDM.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>

#include <tuple>

namespace {

// Builds and runs the main window's monitoring commands. CreateMonitorActions makes the actions
// and one shared menu for how many events to fetch, and WireMonitor connects the window to the
// status data module's signals. SetMonitorActionsVisibilities and SetMonitorActionsEnableds decide
// which commands show and which are enabled, from the active page, the connection mode, the admin
// right and the module's status fields. Each command handler runs only after Prologue, then hands
// the work to the status module or the main data module. Saving writes the active grid's visible
// columns to CSV, using a name queued by SetNextCsvFileName before it falls back to a dialog.
QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

// Looks the constant up in the localizer and falls back to the constant itself, so a key with no
// translation shows as its own name, such as "Arm".
QString Text(const char *_Constant)
{
    return TLocalizer::Instance().TextOr(S(_Constant), S(_Constant));
}

QStringList &NextCsvFileNames()
{
    // One queue serves the whole program and lasts across calls; SetNextCsvFileName appends at the
    // back and actSaveToFileExecute takes from the front.
    static QStringList names;
    return names;
}

} // namespace

void TfrmMain::SetNextCsvFileName(const QString &_FileName)
{
    // Each queued name is used by exactly one later save, in queue order, and the save dialog is
    // skipped while the queue is not empty.
    NextCsvFileNames().append(_FileName);
}

void TfrmMain::CreateMonitorActions()
{
    actFollowEvents = CreateAction("actFollowEvents", "actFollowEvents", S("media-playback-start"),
        [this] { actFollowEventsExecute(); });
    actStopFollowEvents = CreateAction("actStopFollowEvents", "actStopFollowEvents", S("media-playback-stop"),
        [this] { actStopFollowEventsExecute(); });
    actEventStatus = CreateAction(
        "actEventStatus", "actEventStatus", S("view-refresh"), [this] { actEventStatusExecute(); });
    actGetStatus
        = CreateAction("actGetStatus", "actGetStatus", S("view-refresh"), [this] { actGetStatusExecute(); });
    actArm = CreateAction("actArm", "Arm", S("security-high"), [this] { actArmExecute(); });
    actTestMessage = CreateAction(
        "actTestMessage", "actTestMessage", S("mail-send"), [this] { actTestMessageExecute(); });
    actManualCancelAlarms = CreateAction("actManualCancelAlarms", "actManualCancelAlarms", S("process-stop"),
        [this] { actManualCancelAlarmsExecute(); });
    actOutputManualControl1 = CreateAction("actOutputManualControl1", "actOutputManualControl1",
        S("media-record"), [this] { actOutputManualControlExecute(1); });
    actOutputManualControl2 = CreateAction("actOutputManualControl2", "actOutputManualControl2",
        S("media-record"), [this] { actOutputManualControlExecute(2); });
    actSaveToFile = CreateAction(
        "actSaveToFile", "actSaveToFile", S("document-save"), [this] { actSaveToFileExecute(); });
    actTimeSync
        = CreateAction("actTimeSync", "actTimeSync", S("appointment-new"), [this] { actTimeSyncExecute(); });
    actATLog = CreateAction("actATLog", "actATLog", S("utilities-terminal"), [this] { actATLogExecute(); });
    // The checked state of this action is what actATLogExecute sends to the module.
    actATLog->setCheckable(true);

    // How many of the latest events following and querying start with; one is chosen.
    m_EventCountGroup = new QActionGroup(this);
    m_EventCountGroup->setExclusive(true);
    auto *counts = new QMenu(this);
    counts->setObjectName(S("pmEventCount"));
    // Each entry holds an object name, a caption constant and the count stored as the action's
    // data; the empty count stands for every event, which the commands send as "all" or "ALL".
    for (const auto &[name, caption, count] : { std::tuple { "actEventCount10", "EventCountLast10", "10" },
             std::tuple { "actEventCount20", "EventCountLast20", "20" },
             std::tuple { "actEventCountAll", "EventCountAll", "" } }) {
        // The count actions run nothing when triggered; ChosenEventCount only reads back which one
        // is checked.
        QAction *action = CreateAction(
            name, caption, QString(), [] {}, false);
        action->setCheckable(true);
        action->setData(S(count));
        m_EventCountGroup->addAction(action);
        counts->addAction(action);
    }
    // The first entry, ten events, starts checked, so a choice exists before the menu is ever
    // opened.
    m_EventCountGroup->actions().constFirst()->setChecked(true);
    // Both commands share one menu and one exclusive group, so a count picked under either one
    // applies to both.
    actFollowEvents->setMenu(counts);
    actEventStatus->setMenu(counts);
}

void TfrmMain::WireMonitor()
{
    // With no status data module nothing is connected.
    if (!m_Context.Status)
        return;
    TdmStatusAndDebug &status = *m_Context.Status;
    connect(&status, &TdmStatusAndDebug::MessageRequested, this, &TfrmMain::ShowMessage);
    // ARM, ADE, REL1, REL2 or WSCP changed: the captions and the commands follow.
    connect(&status, &TdmStatusAndDebug::ActionsRefreshRequested, this, [this] {
        // The refresh request is ignored during the initial phase.
        if (!InitPhase())
            SetActionsVisibilities();
    });
    connect(&status, &TdmStatusAndDebug::FollowingChanged, this, &TfrmMain::SetActionsEnableds);
    // A read asked for by "Követés" starts the following once it has succeeded.
    connect(
        &m_Main, &TdmMain::EventFollowingRequested, this,
        [this] {
            // The connection is queued, so this runs from the event loop after the emitting code
            // has returned; the status module and the connection are checked again at that point.
            if (!m_Context.Status || !m_Connected)
                return;
            m_Context.Status->FollowEvents();
            SetActionsEnableds();
        },
        Qt::QueuedConnection);
}

QString TfrmMain::ChosenEventCount() const
{
    // Returns the checked action's data, which is "10", "20" or the empty string for all; with no
    // group or nothing checked it returns "10".
    const QAction *chosen = m_EventCountGroup ? m_EventCountGroup->checkedAction() : nullptr;
    return chosen ? chosen->data().toString() : S("10");
}

// ---------------------------------------------------------------------------------------------
// Rules

void TfrmMain::SetMonitorActionsVisibilities()
{
    const TPage *page = ActivePage();
    const QString name = page ? page->ActionName() : QString();
    // Connected over USB on the events page, follow and stop are shown and the event query is
    // hidden; with any other connection mode the query is shown instead. On the debug log page the
    // query shows whatever the mode.
    const bool c = m_Connected && m_Context.Status;
    const bool usb = m_Connection && m_Connection->ConnectionMode() == cmUSB;
    const bool events = name == S("actEvents");
    const bool debugLog = name == S("actDebugLog");
    const bool status = name == S("actModuleStatus");
    actFollowEvents->setVisible(c && events && usb);
    actStopFollowEvents->setVisible(c && events && usb);
    actEventStatus->setVisible(c && ((events && !usb) || debugLog));
    actManualCancelAlarms->setVisible(c && events);
    for (QAction *action : { actArm, actTestMessage, actOutputManualControl1, actOutputManualControl2 })
        action->setVisible(c && status);
    actTimeSync->setVisible(c && status && m_HasAdminPrivileges);
    actGetStatus->setVisible(c && status && !usb);
    actATLog->setVisible(c && status && usb);
    // Saving needs only the status module and an events or debug log page, not a live connection.
    actSaveToFile->setVisible(m_Context.Status && (events || debugLog));

    // The captions say what the command does now.
    if (!m_Context.Status)
        return;
    TMemData &flat = m_Context.Status->mdModuleStatus();
    const auto caption = [this](QAction *_Action, const char *_Constant) {
        // The untranslated constant is kept for each action next to the translated text set on it.
        m_ActionCaptions.insert(_Action, S(_Constant));
        _Action->setText(Text(_Constant));
    };
    // A nonzero ARM field means armed, so the button offers to disarm; in the same way a nonzero
    // REL1 or REL2 offers to reset that output.
    caption(actArm, flat.FieldByName(S("ARM")).AsInteger() != 0 ? "Disarm" : "Arm");
    caption(actOutputManualControl1,
        flat.FieldByName(S("REL1")).AsInteger() != 0 ? "Output1Reset" : "Output1Activation");
    caption(actOutputManualControl2,
        flat.FieldByName(S("REL2")).AsInteger() != 0 ? "Output2Reset" : "Output2Activation");
}

void TfrmMain::SetMonitorActionsEnableds()
{
    const bool d = m_Disabled;
    const bool a = m_HasAdminPrivileges;
    const bool f = m_Main.Setting(S("EVENTS_FOLLOW")).AsBoolean();
    const auto enable = [this](QAction *_Action, bool _Enabled) {
        // An action listed in m_TakenActions stays disabled whatever its rule says.
        _Action->setEnabled(_Enabled && !m_TakenActions.contains(_Action));
    };
    for (QAction *action : { actGetStatus, actATLog, actManualCancelAlarms, actTestMessage, actEventStatus })
        enable(action, !d && a);
    const TPage *page = ActivePage();
    const TGridView *grid = page ? page->Grid() : nullptr;
    // Rows are counted in the sort model, so an empty grid keeps saving disabled.
    const bool rows = grid && grid->SortModel().rowCount() > 0;
    enable(actSaveToFile, !d && a && rows);
    // EVENTS_FOLLOW keeps follow and stop apart: follow is enabled only while not following and
    // needs the admin right, and stop only while following, with no right needed.
    enable(actFollowEvents, !d && !f && a);
    enable(actStopFollowEvents, !d && f);
    // No admin check is made here; the clock command's visibility already requires the right.
    enable(actTimeSync, !d);
    const TdmStatusAndDebug *status = m_Context.Status;
    // Arming and each output also depend on the status module's own rules, and they stay disabled
    // when there is no status module.
    enable(actArm, !d && a && status && status->ArmingAllowed());
    enable(actOutputManualControl1, !d && a && status && status->OutputKnown(1));
    enable(actOutputManualControl2, !d && a && status && status->OutputKnown(2));
}

// ---------------------------------------------------------------------------------------------
// Commands

void TfrmMain::actFollowEventsExecute()
{
    // Every command goes on only when Prologue returns true.
    if (!Prologue(actFollowEvents) || !m_Context.Status)
        return;
    const QString count = ChosenEventCount();
    // The empty count, meaning every event, is sent as "all".
    m_Context.Status->SetFollowEventsCount(count.isEmpty() ? S("all") : count);
    // With ENABLE_WRITE off, a read is started instead of following, and only after a yes answer;
    // any other answer does nothing.
    if (!m_Main.Setting(S("ENABLE_WRITE")).AsBoolean()) {
        // Following needs the configuration: read it first, then follow.
        if (TfrmMessageDlg::Instance().ShowQuestion(this, Text("ReadPropertiesQuestion")) != mrYes)
            return;
        // The post-operation setting is written before actReadExecute runs, so it is already set
        // when the read starts.
        m_Main.Setting(S("READ_WRITE_OPERATION_POST_OP")).SetAsInteger(1);
        actReadExecute();
        return;
    }
    m_Context.Status->FollowEvents();
    SetActionsEnableds();
}

void TfrmMain::actStopFollowEventsExecute()
{
    if (!Prologue(actStopFollowEvents) || !m_Context.Status)
        return;
    m_Context.Status->StopFollowEvents();
    SetActionsEnableds();
}

void TfrmMain::actEventStatusExecute()
{
    if (!Prologue(actEventStatus) || !m_Context.Status)
        return;
    // In this command the empty count is sent as "ALL".
    const QString count = ChosenEventCount().isEmpty() ? S("ALL") : ChosenEventCount();
    const TPage *page = ActivePage();
    // On the debug log page the count asks for debug log lines; on any other page it starts
    // following with that count.
    if (page && page->ActionName() == S("actDebugLog")) {
        m_Context.Status->GetDebugLog(count);
    } else {
        m_Context.Status->SetFollowEventsCount(count);
        m_Context.Status->FollowEvents();
    }
    SetActionsEnableds();
}

void TfrmMain::actGetStatusExecute()
{
    if (Prologue(actGetStatus) && m_Context.Status)
        m_Context.Status->GetStatus();
}

void TfrmMain::actArmExecute()
{
    if (Prologue(actArm) && m_Context.Status)
        m_Context.Status->ArmOrDisarm();
}

void TfrmMain::actOutputManualControlExecute(int _Output)
{
    // The output number picks which action goes through Prologue; any value other than 1 uses the
    // second action.
    if (Prologue(_Output == 1 ? actOutputManualControl1 : actOutputManualControl2) && m_Context.Status)
        m_Context.Status->ToggleOutput(_Output);
}

void TfrmMain::actTestMessageExecute()
{
    if (Prologue(actTestMessage))
        m_Main.SendTestMessage();
}

void TfrmMain::actManualCancelAlarmsExecute()
{
    if (Prologue(actManualCancelAlarms))
        m_Main.StopAlarm();
}

void TfrmMain::actTimeSyncExecute()
{
    // This command does not call Prologue. The module's clock is set only when the dialog closes
    // with OK, and it is set to the dialog's timestamp.
    TfrmTimeSyncDlg dialog(this);
    if (dialog.ShowModal(this) == mrOk)
        m_Main.SyncTime(dialog.Timestamp());
}

void TfrmMain::actSaveToFileExecute()
{
    if (!Prologue(actSaveToFile))
        return;
    const TPage *page = ActivePage();
    TGridView *grid = page ? page->Grid() : nullptr;
    if (!grid)
        return;
    // Every path from here reaches EnableActions, so the commands are blocked only while a name is
    // chosen and the file is written.
    DisableActions();
    QString fileName;
    if (!NextCsvFileNames().isEmpty()) {
        // A queued name is used exactly as given, with no dialog and no suffix added.
        fileName = NextCsvFileNames().takeFirst();
    } else {
        QFileDialog dialog(this, Text("actSaveToFile"), m_Main.Setting(S("WORK_DIRECTORY")).AsString());
        dialog.setObjectName(S("dlgSelectCsvFile"));
        dialog.setOptions(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilters({ Text("CSVFiles") + S(" (*.csv)"), Text("AllFiles") + S(" (*)") });
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(S("csv"));
        // The suggested name is the current local time as yyyyMMdd_HHmmss followed by _backup.csv;
        // the csv suffix is added to a typed name that has none.
        dialog.selectFile(QDateTime::currentDateTime().toString(S("yyyyMMdd_HHmmss")) + S("_backup.csv"));
        // A cancelled dialog leaves the name empty, so nothing is written and the work directory
        // keeps its old value.
        if (dialog.exec() == QDialog::Accepted)
            fileName = dialog.selectedFiles().value(0);
    }
    if (!fileName.isEmpty()) {
        // The chosen file's folder, with a trailing separator, becomes the starting folder of the
        // next dialog.
        m_Main.Setting(S("WORK_DIRECTORY"))
            .SetAsString(QFileInfo(fileName).absolutePath() + QDir::separator());
        // The columns as the grid shows them, in its order.
        QStringList fields;
        QStringList captions;
        const QHeaderView *header = grid->View()->horizontalHeader();
        // Walking the visual positions and mapping each to its logical column exports the columns
        // in screen order. If logical column 2 was dragged to the front, visual 0 maps to column 2
        // and it is written first. Hidden columns are skipped.
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column))
                continue;
            fields << grid->EditModel().FieldOfColumn(column);
            captions << grid->EditModel().headerData(column, Qt::Horizontal).toString();
        }
        QString error;
        // On failure the error text goes to the log and the user sees only a general warning.
        if (!SaveTableToCsv(grid->Table(), fields, captions, fileName, &error)) {
            Log(ltError, S("actSaveToFileExecute (Main)"), error);
            TfrmMessageDlg::Instance().ShowWarning(this, Text("SaveToCsvError"));
        }
    }
    EnableActions();
}

void TfrmMain::actATLogExecute()
{
    // No log line: the button is a switch.
    if (ValidateActiveEditor())
        return;
    // Reached only when ValidateActiveEditor returns false; the action's new checked state is then
    // sent to the module, with 1 as the first argument.
    m_Main.SetATLog(1, actATLog->isChecked());
}
