// TCliSession's single jobs: one job on the data slot, driven to its end while the main
// thread's events run (its callbacks arrive there).
#include "CliSession.h"

#include "Connection/ConnectionManager.h"
#include "DataModules/MainDM.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

bool TCliSession::RunJob(TJob _Job, QString &_Result, QString &_Message)
{
    TDataSlot *slot = m_Main->DataSlot();
    if (slot == nullptr) {
        _Message = QStringLiteral("the link to the module is gone");
        return false;
    }
    enum { Running, Succeeded, Failed } outcome = Running;
    _Job.ForcedCallback = false;
    _Job.CallbackProcedure = [&outcome, &_Result, slot] {
        _Result = slot->ResultText();
        outcome = Succeeded;
    };
    _Job.CallbackProcedureCaseOfFailure = [&outcome, &_Result, slot] {
        _Result = slot->ResultText();
        outcome = Failed;
    };
    slot->ClearMessage();
    if (!m_Main->StartJob(_Job)) {
        _Message = QStringLiteral("another operation is running");
        return false;
    }
    // The engine bounds every step of its own; the loop ends when the job is over, whichever
    // callback ran (or none, when it was dropped).
    // A line when the text changes or the work has gone on by a twentieth, not per look.
    QString shown;
    // Woken by the job's callback at once, and every few milliseconds to look at the progress
    // and at a job that ended without one.
    QTimer wake;
    wake.start(5);
    QEventLoop loop;
    while (!slot->IsIdle()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        const QString text = slot->ProgressbarText();
        const int position = slot->ProgressbarPosition();
        const int max = slot->ProgressbarMax();
        const int twentieths = max > 0 ? int(qint64(position) * 20 / max) : 0;
        const QString figure = QStringLiteral("%1|%2|%3").arg(text).arg(twentieths).arg(max);
        if (slot->ProgressbarTransferMode() != tmNone && figure != shown) {
            shown = figure;
            // The progress line counts the step under way: the last one is max.
            ReportProgress(text, max > 0 ? std::min(position, max - 1) : position, max);
        }
    }
    QCoreApplication::processEvents();
    if (slot->MessageType() != mtNone)
        _Message = slot->MessageText();
    slot->ClearMessage();
    return outcome == Succeeded && m_Manager->Connected();
}
