// TCliSession's module commands: each runs the models' own call (the one the window's command
// runs) to its end while the main thread's events run, and judges the outcome the model
// reports.
#include "CliSession.h"

#include "Common/Localizer.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/EventModels.h"
#include "DataModules/GsmOperatorsDM.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemField.h"
#include "DataModules/PasswordChange.h"
#include "DataModules/StatusAndDebugDM.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

} // namespace

bool TCliSession::WaitForEngine(const std::function<bool()> &_Done, int _LimitMs)
{
    const QDeadlineTimer limit
        = _LimitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(_LimitMs);
    // Woken by a callback at once, and every few milliseconds to look at a job that ended
    // without one.
    QTimer wake;
    wake.start(5);
    QEventLoop loop;
    for (;;) {
        TDataSlot *slot = m_Main->DataSlot();
        if ((_Done && _Done()) || slot == nullptr || slot->IsIdle())
            break;
        if (limit.hasExpired())
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
    return true;
}

bool TCliSession::RunCommand(const std::function<void(const TCommandOutcome &)> &_Start, QString &_Message)
{
    TDataSlot *slot = m_Main->DataSlot();
    if (slot == nullptr || !m_Manager->Connected()) {
        _Message = QStringLiteral("the link to the module is gone");
        return false;
    }
    // Shared with the outcome, which a job of an ended operation may still hold.
    const auto outcome = std::make_shared<std::optional<bool>>();
    // What the models tell the user on a refusal is the command's message (a failure told as
    // information included).
    QStringList refusals, others;
    const auto listen = [&refusals, &others](TMessageType _Type, const QString &_Text) {
        (_Type == mtError || _Type == mtWarning ? refusals : others) << _Text;
    };
    const QMetaObject::Connection fromMain = connect(m_Main, &TdmMain::MessageRequested, this, listen);
    const QMetaObject::Connection fromStatus
        = connect(&StatusAndDebug(), &TdmStatusAndDebug::MessageRequested, this, listen);
    slot->ClearMessage();
    _Start([outcome](bool _Succeeded) { *outcome = _Succeeded; });
    WaitForEngine([&] { return outcome->has_value(); });
    // The engine's own word on the job (a restart's failure, a refused write).
    WaitForEngine();
    disconnect(fromMain);
    disconnect(fromStatus);
    slot = m_Main->DataSlot();
    if (slot != nullptr && slot->MessageType() == mtError)
        refusals << slot->MessageText();
    if (slot != nullptr)
        slot->ClearMessage();
    refusals.removeDuplicates();
    refusals.removeAll(QString());
    const bool succeeded = outcome->value_or(false) && refusals.isEmpty();
    if (!refusals.isEmpty())
        _Message = refusals.join(u' ');
    else if (!succeeded)
        _Message
            = others.isEmpty() ? QStringLiteral("the module did not take the command") : others.join(u' ');
    return succeeded;
}

bool TCliSession::ReadStatus(QString &_Message)
{
    if (!StatusAndDebug().GetStatus()) {
        _Message = QStringLiteral("the status could not be read");
        return false;
    }
    WaitForEngine();
    return true;
}

bool TCliSession::ChangePassword(
    TPrivilegeLevel _Level, const QString &_Current, const QString &_New, QString &_Message)
{
    TPasswordChange change(*m_Main);
    std::optional<TPasswordChange::TStatus> finished;
    connect(&change, &TPasswordChange::Finished, this,
        [&finished](TPasswordChange::TStatus _Status) { finished = _Status; });
    const QString refusal = change.Start(_Level, _Current, _New, _New);
    if (!refusal.isEmpty()) {
        _Message = Text(refusal);
        return false;
    }
    // Finished comes after the connection's own login is given back, whatever the outcome.
    WaitForEngine([&] { return finished.has_value(); });
    if (!finished.has_value()) {
        _Message = QStringLiteral("the module stopped answering");
        return false;
    }
    if (*finished != TPasswordChange::pcsChangePasswordSuccess) {
        _Message = Text(TPasswordChange::FailureConstant(*finished));
        return false;
    }
    return true;
}

bool TCliSession::ScanOperators(int _TimeoutMs, QString &_Message)
{
    TdmGsmOperators &operators = m_Models->dmGsmOperators();
    TMemField &searching = m_Main->Setting(QStringLiteral("ON_GSM_OP_SEARCH"));
    TMemField &ready = m_Main->Setting(QStringLiteral("ON_GSM_OP_SEARCH_READY"));
    if (!RunCommand([&operators](const TCommandOutcome &_Outcome) { operators.ScanGsmOperators(_Outcome); },
            _Message))
        return false;
    // The status model marks the search ready when the module reports its network again: over
    // USB on its own, elsewhere in the status it is asked for now and then.
    const bool notified = m_Manager->ConnectionMode() == cmUSB;
    QDeadlineTimer deadline(_TimeoutMs);
    QDeadlineTimer nextLook(notified ? -1 : 3000);
    QTimer wake;
    wake.start(20);
    QEventLoop loop;
    while (!ready.AsBoolean() && !deadline.hasExpired() && m_Manager->Connected()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (!notified && nextLook.hasExpired()) {
            QString ignored;
            ReadStatus(ignored);
            nextLook.setRemainingTime(3000);
        }
    }
    const bool reported = ready.AsBoolean();
    searching.SetAsBoolean(false);
    ready.SetAsBoolean(false);
    if (!reported) {
        _Message = m_Manager->Connected()
            ? QStringLiteral("the module did not report its network within %1 s").arg(_TimeoutMs / 1000)
            : QStringLiteral("the link to the module is gone");
        return false;
    }
    operators.ReadGsmOperators();
    WaitForEngine();
    if (!m_Manager->Connected()) {
        _Message = QStringLiteral("the operator list could not be read");
        return false;
    }
    return true;
}
