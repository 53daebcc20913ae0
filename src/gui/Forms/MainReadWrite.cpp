// TfrmMain: reading and writing the whole configuration. The steps are TReadWriteChain's; the
// window starts them, moves on as soon as a step's job has moved the chain's status (a 100 ms
// timer besides watches for a step that queued no job; it is stopped while a step starts its
// job) and gives the actions back when the chain is over. Every
// operation ends with a result line (status bar and program events). Edits the module lacks
// are never replaced without asking, and a write is never cut half way by closing the window.
#include "Main.h"

#include "FieldBinder.h"
#include "MessageDlg.h"
#include "ProgressbarDlg.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"

#include <QAction>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

QString Text(const char *_Constant)
{
    const QString name = QString::fromLatin1(_Constant);
    return TLocalizer::Instance().TextOr(name, name);
}

// A text with its "%s" markers filled in order.
QString Fill(QString _Text, const QStringList &_Values)
{
    for (const QString &value : _Values) {
        const qsizetype at = _Text.indexOf(QStringLiteral("%s"));
        if (at < 0)
            break;
        _Text.replace(at, 2, value);
    }
    return _Text;
}

// The user's names of the chain's steps.
QString StepNames(const QStringList &_Steps)
{
    QStringList names;
    for (const QString &step : _Steps) {
        const QString constant = QStringLiteral("Step") + step;
        names << TLocalizer::Instance().TextOr(constant, step);
    }
    return names.isEmpty() ? Text("StepNone") : names.join(QStringLiteral(", "));
}

} // namespace

void TfrmMain::actReadExecute()
{
    if (!Prologue(actRead) || m_Chain->Running())
        return;
    // The read replaces what the pages hold.
    if (!ResolveUnwrittenChanges([this] { actReadExecute(); }))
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
    StartWrite();
}

bool TfrmMain::StartWrite()
{
    // What is being typed belongs to the write.
    m_PropertyBinder->CommitFocused();
    if (m_Models.UnwrittenChanges() == 0) {
        ShowOperationResult(Text("NothingToWrite"));
        return false;
    }
    const QString refusal = m_Chain->WriteRefusal();
    if (!refusal.isEmpty()) {
        Log(ltDebug, Sender(QStringLiteral("actWriteExecute")), QStringLiteral("IPC:CFG.UC is empty"));
        TfrmMessageDlg::Instance().ShowWarning(this, TLocalizer::Instance().TextOr(refusal, refusal));
        actGeneralSettings->trigger();
        if (QWidget *userCode = m_PropertyBinder->Editor(QStringLiteral("IPC:CFG.UC"));
            userCode && userCode->isVisible())
            userCode->setFocus();
        return false;
    }
    DisableActions();
    if (!m_Chain->Start(TReadWriteChain::opWrite)) {
        EnableActions();
        return false;
    }
    jvtReadWriteTimer->start();
    return true;
}

bool TfrmMain::ResolveUnwrittenChanges(std::function<void()> _Then)
{
    // Only what could be written is worth the question: a read configuration, write rights.
    if (!m_Connected || !m_HasAdminPrivileges || !m_Main.Setting(QStringLiteral("ENABLE_WRITE")).AsBoolean())
        return true;
    const int changes = m_Models.UnwrittenChanges();
    if (changes == 0)
        return true;
    Log(ltDebug, Sender(QStringLiteral("ResolveUnwrittenChanges")),
        QStringLiteral("%1 changes not written").arg(changes));
    const int answer = TfrmMessageDlg::Instance().ShowChoice(mtQuestion, this,
        Fill(Text("UnwrittenChangesQuestion"), { QString::number(changes) }), Text("btnWriteChanges"),
        Text("btnDiscardChanges"), Text("Cancel"));
    if (answer == mrNo)
        return true;
    if (answer == mrYes && StartWrite())
        m_AfterWrite = std::move(_Then);
    return false;
}

bool TfrmMain::AllowCloseDuringWrite()
{
    if (!m_Chain->Running() || m_Chain->Operation() != TReadWriteChain::opWrite)
        return true;
    if (m_CloseAfterWrite)
        return false; // stopping already; the window closes when the write has ended
    const int answer = TfrmMessageDlg::Instance().ShowChoice(
        mtWarning, this, Text("CloseDuringWriteWarning"), Text("btnKeepWriting"), Text("btnStopAndClose"));
    // The write may have ended while the user read the warning.
    if (!m_Chain->Running())
        return answer == mrNo;
    if (answer != mrNo)
        return false;
    Log(ltInfo, Sender(QStringLiteral("FormClose")), QStringLiteral("Write stopped to close the window"));
    m_CloseAfterWrite = true;
    m_AfterWrite = nullptr;
    m_Chain->Stop();
    return false;
}

void TfrmMain::ReadWriteTimerTick()
{
    jvtReadWriteTimer->stop();
    // Tick runs the step; the chain ends itself (Finished) when the counter is back at 0.
    if (m_Chain->Tick())
        jvtReadWriteTimer->start();
}

QString TfrmMain::OutcomeText(const TReadWriteChain::TOutcome &_Outcome) const
{
    const bool read = _Outcome.Operation == TReadWriteChain::opRead;
    if (_Outcome.Success)
        return read ? Text("ReadFinished")
                    : Fill(Text("WriteFinished"), { QString::number(_Outcome.Changes) });
    if (_Outcome.Stopped && !read)
        return Fill(Text("WriteStopped"), { StepNames(_Outcome.Done), StepNames(_Outcome.NotDone) });
    if (_Outcome.Cancelled || _Outcome.Stopped)
        return Text(read ? "ReadCancelled" : "WriteCancelled");
    return Text(read ? "ReadFailed" : "WriteFailed");
}

void TfrmMain::ShowOperationResult(const QString &_Text)
{
    // The status bar holds one line; the program's events keep the whole text.
    m_lblStatusOperation->setText(_Text.section(u'\n', 0, 0));
    m_lblStatusOperation->setToolTip(_Text);
    m_Main.AddKonfexEvent(_Text);
}

QString TfrmMain::OperationResult() const
{
    return m_lblStatusOperation->text();
}

void TfrmMain::OnChainFinished(const TReadWriteChain::TOutcome &_Outcome)
{
    EnableActions();
    if (TfrmMessageDlg::Instance().IsShown() || m_Closing) {
        // The progress window is hidden by the next refresh once nothing runs.
    } else {
        TfrmProgressbarDlg::Instance().hide();
    }
    const QString result = OutcomeText(_Outcome);
    ShowOperationResult(result);
    if (!_Outcome.Message.isEmpty())
        ShowMessage(_Outcome.MessageType, _Outcome.Message);
    SetActionsVisibilities();
    SetCustomProperties(CurrentPage());
    m_Models.dmChannels().InitChannels();
    m_PropertyBinder->Refresh();
    ApplyFieldStates();
    UpdateChangeMarks();
    // What the user chose to do once the write is over.
    std::function<void()> then = std::exchange(m_AfterWrite, nullptr);
    if (m_CloseAfterWrite) {
        // What was and was not written is said before the window goes.
        if (!_Outcome.Success)
            TfrmMessageDlg::Instance().ShowWarning(this, result);
        then = [this] { close(); };
    }
    emit OperationFinished(_Outcome);
    if (then && (_Outcome.Success || m_CloseAfterWrite))
        QTimer::singleShot(0, this, then);
}
