// TfrmMain: reading and writing the whole configuration. The steps are TReadWriteChain's; the
// window starts them, drives them with its timer (one tick every 100 ms, the timer stopped
// while a step starts its job) and gives the actions back when the chain is over.
#include "Main.h"

#include "FieldBinder.h"
#include "MessageDlg.h"
#include "ProgressbarDlg.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"

#include <QAction>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

void TfrmMain::actReadExecute()
{
    if (!Prologue(actRead) || m_Chain->Running())
        return;
    DisableActions();
    if (!m_Chain->Start(TReadWriteChain::opRead)) {
        EnableActions();
        return;
    }
    jvtReadWriteTimer->start();
}

void TfrmMain::actWriteExecute()
{
    if (!Prologue(actWrite) || m_Chain->Running())
        return;
    const QString refusal = m_Chain->WriteRefusal();
    if (!refusal.isEmpty()) {
        Log(ltDebug, Sender(QStringLiteral("actWriteExecute")), QStringLiteral("IPC:CFG.UC is empty"));
        TfrmMessageDlg::Instance().ShowWarning(this, TLocalizer::Instance().TextOr(refusal, refusal));
        actGeneralSettings->trigger();
        if (QWidget *userCode = m_PropertyBinder->Editor(QStringLiteral("IPC:CFG.UC"));
            userCode && userCode->isVisible())
            userCode->setFocus();
        return;
    }
    DisableActions();
    // What is being typed belongs to the write.
    m_PropertyBinder->CommitFocused();
    if (!m_Chain->Start(TReadWriteChain::opWrite)) {
        EnableActions();
        return;
    }
    jvtReadWriteTimer->start();
}

void TfrmMain::ReadWriteTimerTick()
{
    jvtReadWriteTimer->stop();
    // Tick runs the step; the chain ends itself (Finished) when the counter is back at 0.
    if (m_Chain->Tick())
        jvtReadWriteTimer->start();
}

void TfrmMain::OnChainFinished(const TReadWriteChain::TOutcome &_Outcome)
{
    EnableActions();
    if (TfrmMessageDlg::Instance().IsShown() || m_Closing) {
        // The progress window is hidden by the next refresh once nothing runs.
    } else {
        TfrmProgressbarDlg::Instance().hide();
    }
    if (!_Outcome.Message.isEmpty())
        ShowMessage(_Outcome.MessageType, _Outcome.Message);
    SetActionsVisibilities();
    SetCustomProperties(CurrentPage());
    m_Models.dmChannels().InitChannels();
    m_PropertyBinder->Refresh();
    ApplyFieldStates();
    emit OperationFinished(_Outcome);
}
