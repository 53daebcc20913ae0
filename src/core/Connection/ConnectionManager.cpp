/*
 * Keeps the module link in the state the user asked for and reports its changes. Connect,
 * Disconnect and SetConnectionMode on the main thread only store wishes in atomics and call Wake.
 * Execute, on the manager thread, applies a requested mode, then runs Round about every RoundMs.
 * Round compares the wish (m_Connect) with the connector and opens or closes it; SetConnected
 * turns each change of link state into events, a privilege update or the connect sequence. State
 * changes reach the main thread through coalesced posts, and texts and records shared across
 * threads sit under m_CriticalSection.
 */
#include "ConnectionManager.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/Connector.h"
#include "Connection/MainThreadCall.h"
#include "Version.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>

namespace {

const QString c_CrLf = QStringLiteral("\r\n");

} // namespace

int TConnectionManagerOptions::DefaultProgramMajor()
{
    return Konfex::Version::Major;
}

// m_Transports falls back to an empty registry, so Transports() and HasConnectorFor can
// dereference it without a null check.
TConnectionManager::TConnectionManager(TConnectionManagerOptions _Options)
    : m_Options(std::move(_Options))
    , m_Transports(m_Options.Transports ? m_Options.Transports : std::make_shared<const TTransportRegistry>())
{ }

TConnectionManager::~TConnectionManager()
{
    DoBeforeDestroy();
}

// ---------------------------------------------------------------------------------------------
// Wiring and start

void TConnectionManager::SetSequenceTarget(const TConnectSequenceTarget &_Target)
{
    // The target is copied into an immutable shared object before the lock is taken. A sequence
    // already holding the old pointer keeps a consistent set of functions, and the swap under the
    // lock stays short.
    auto target = std::make_shared<const TConnectSequenceTarget>(_Target);
    std::lock_guard lock(m_CriticalSection);
    m_Target = std::move(target);
}

void TConnectionManager::SetInformationTarget(const TInformationTarget &_Target)
{
    {
        // Stored under the lock so Start can hand it to a slot it creates later; a slot that
        // already exists gets it at once.
        std::lock_guard lock(m_CriticalSection);
        m_InformationTarget = _Target;
    }
    if (m_InformationSlot)
        m_InformationSlot->SetTarget(_Target);
}

std::shared_ptr<const TConnectSequenceTarget> TConnectionManager::Target() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_Target;
}

void TConnectionManager::Start()
{
    // A second Start, or one after DoBeforeDestroy, does nothing.
    if (m_Thread.joinable() || m_Destroyed)
        return;
    // The information slot first, then the data slot; both wait for a connector.
    m_InformationSlot = std::make_unique<TInformationSlot>(*this, [this] { return m_Connected.load(); });
    {
        std::lock_guard lock(m_CriticalSection);
        m_InformationSlot->SetTarget(m_InformationTarget);
    }
    // The thread is launched only after both slots exist, so Execute and Round never see a null
    // m_DataSlot.
    m_DataSlot = std::make_unique<TDataSlot>(*this, m_Options.DataSlotTimeOuts);
    m_Thread = std::thread([this] { Execute(); });
}

// ---------------------------------------------------------------------------------------------
// The thread

void TConnectionManager::Execute()
{
    const QString sender = QStringLiteral("Execute (ConnectionManager)");
    // The program starts on USB unless a mode was chosen before the thread ran.
    if (!m_ModeRequested) {
        m_RequestedMode = cmUSB;
        m_ConnectionMode = cmUSB;
        m_ModeRequested = true;
    }
    // Carries the last round's wish across rounds, so Round notices a Connect followed by
    // Disconnect even when the link never came up.
    bool previousConnect = m_Connect;
    while (!m_DoTerminate) {
        try {
            // exchange(false) takes the request once. A SetConnectionMode arriving after this
            // point sets the flag again and is applied on the next round.
            if (m_ModeRequested.exchange(false))
                ApplyConnectionMode(m_RequestedMode);
            Round(previousConnect);
        } catch (const std::exception &e) {
            Log(ltError, sender, QString::fromUtf8(e.what()));
        } catch (...) {
            Log(ltError, sender, QStringLiteral("Unknown exception"));
        }
        Rest(RoundMs);
    }
    // Guarded like the rounds, so m_Terminated is still set and waiters are still woken when
    // FinishOnExit throws.
    try {
        FinishOnExit();
    } catch (const std::exception &e) {
        Log(ltError, sender, QString::fromUtf8(e.what()));
    } catch (...) {
        Log(ltError, sender, QStringLiteral("Unknown exception"));
    }
    m_Terminated = true;
    // Wake also posts to the main thread, so a DisconnectAndWait loop there re-checks m_Terminated
    // at once.
    Wake();
    Log(ltDebug, sender, QStringLiteral("Terminated."));
}

void TConnectionManager::Round(bool &_PreviousConnect)
{
    const QString sender = QStringLiteral("Execute (ConnectionManager)");
    const std::shared_ptr<TConnector> connector = Connector();
    const bool connect = m_Connect;
    // Without a connector the link counts as down. The wish is still recorded so the next round
    // compares against it.
    if (!connector) {
        SetConnected(false);
        _PreviousConnect = connect;
        return;
    }

    if (connect) {
        if (m_Connecting) {
            const QString custom = connector->CustomProgressbarTextConst();
            if (!custom.isEmpty())
                SetProgressbarText(Text(QStringLiteral("Connecting")) + c_CrLf + Text(custom));
        }
        // A link that went down without a failure report is lost just the same: queued work
        // must pause for the reconnect instead of failing.
        if (!m_Connecting && m_Connected && (connector->ConnectionFailed() || !connector->IsConnected())) {
            Log(ltWarning, sender, QStringLiteral("Connection lost, reconnecting.."));
            m_DataSlot->SetWaitingRequest(true);
            connector->Close();
        } else if (m_Connecting && connector->Blocked()) {
            LogKonfexEvent(Text(QStringLiteral("ReBlockedByServer")));
            DoBeforeDisconnect();
            Disconnect();
            m_DataSlot->SetWaitingRequest(false);
            connector->Close();
        } else if (!m_Connecting && (!connector->IsConnected() || !m_Connected)) {
            SetConnecting(true);
            TConnectorConfig config;
            {
                std::lock_guard lock(m_CriticalSection);
                config = m_ConnectorConfig;
            }
            // A failure of the previous link is no news for this one.
            connector->ConnectionFailed();
            // The config was copied under the lock, so a Connect on the main thread may replace it
            // meanwhile.
            connector->Open(config);
        }
    } else if (_PreviousConnect || m_Connected || connector->IsConnected()) {
        DoBeforeDisconnect();
        m_DataSlot->SetWaitingRequest(false);
        connector->Close();
    }

    const bool linkUp = connector->IsConnected();
    // Also runs when only the wish changed. For example, a Disconnect while the link is down still
    // reports Disconnected and clears m_Disconnecting and m_Connecting, which DisconnectAndWait is
    // waiting for.
    if (linkUp != m_Connected || connect != _PreviousConnect)
        SetConnected(linkUp);
    _PreviousConnect = connect;
}

void TConnectionManager::SetConnected(bool _Connected)
{
    // exchange returns the previous state, which tells the transitions apart: down to up starts
    // the connect sequence, and up to down or a pending disconnect reports Disconnected.
    const bool old = m_Connected.exchange(_Connected);
    const bool disconnectPending = m_Disconnecting;
    if (!m_DoTerminate) {
        if (disconnectPending || (old && !_Connected)) {
            LogKonfexEvent(Text(QStringLiteral("Disconnected")));
            m_ProgressbarTransferMode = tmNone;
            CallTarget(&TConnectSequenceTarget::UpdatePrivileges);
        }
    }
    // A disconnect counts as done once the models have heard of it.
    m_Disconnecting = false;
    // The sequence runs synchronously here, so no further round happens until it ends. Ready stays
    // false until SetConnecting(false) below clears m_Connecting.
    if (!m_DoTerminate && !old && _Connected) {
        if (m_InformationSlot)
            m_InformationSlot->Wake();
        DoAfterConnected();
    }
    SetConnecting(false);
}

void TConnectionManager::Rest(int _Ms)
{
    // The wait ends early on terminate or a wake. Resetting m_WakeRequested afterwards turns any
    // number of wakes during one rest into a single early round.
    std::unique_lock lock(m_WakeLock);
    m_WakeSignal.wait_for(
        lock, std::chrono::milliseconds(_Ms), [this] { return m_DoTerminate.load() || m_WakeRequested; });
    m_WakeRequested = false;
}

void TConnectionManager::Wake()
{
    {
        std::lock_guard lock(m_WakeLock);
        m_WakeRequested = true;
    }
    m_WakeSignal.notify_all();
    WakeMainThread();
}

void TConnectionManager::WakeMainThread(bool _StateChanged)
{
    if (_StateChanged)
        m_MainThreadWake->StateChanged = true;
    // Pending coalesces the posts: while one call is queued, further wakes only set StateChanged,
    // and the queued call picks that up.
    if (m_MainThreadWake->Pending.exchange(true))
        return;
    // The lambda holds its own shared_ptr, so a call that runs after the manager is destroyed
    // still finds valid flags.
    PostToMainThread(QStringLiteral("WakeMainThread (ConnectionManager)"), [wake = m_MainThreadWake] {
        wake->Pending = false;
        if (wake->StateChanged.exchange(false) && wake->StateListener)
            wake->StateListener();
    });
}

void TConnectionManager::Serve(int _Ms)
{
    // The single-shot timer's event bounds WaitForMoreEvents to _Ms, and any posted wake ends the
    // wait earlier. User input stays unprocessed while a caller waits here.
    if (IsMainThread() && QCoreApplication::instance() != nullptr) {
        QTimer bound;
        bound.setSingleShot(true);
        bound.start(_Ms);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        return;
    }
    // This wait has no predicate: any notify or a spurious wakeup ends it early, so callers loop
    // and re-check their condition.
    std::unique_lock lock(m_WakeLock);
    m_WakeSignal.wait_for(lock, std::chrono::milliseconds(_Ms));
}

// ---------------------------------------------------------------------------------------------
// The user's wishes

void TConnectionManager::Connect(const QString &_AdminPassword, const TConnectorConfig &_ConnectorConfig)
{
    LogKonfexEvent(Text(QStringLiteral("ReConnecting")));
    {
        std::lock_guard lock(m_CriticalSection);
        m_AdminPassword = _AdminPassword;
        m_ConnectorConfig = _ConnectorConfig;
    }
    // Reset so the sequence waits for a fresh module-type answer; clearing m_Cancel keeps an
    // earlier Cancel from stopping the new sequence.
    m_IsIdentifiedModuleType = miNone;
    m_Cancel = false;
    m_Connect = true;
    Wake();
}

QString TConnectionManager::AdminPasswordDigest() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_AdminPassword;
}

void TConnectionManager::SetAdminPasswordDigest(const QString &_Digest)
{
    std::lock_guard lock(m_CriticalSection);
    m_AdminPassword = _Digest;
}

void TConnectionManager::Disconnect()
{
    // With nothing to end there is no disconnect to wait for (it would stay pending).
    const bool active = m_Connect || m_Connected || m_Connecting;
    // ReDisconnecting is logged only for a fully identified module, not for one of another major
    // version.
    if (active && m_IsIdentifiedModuleType == miYes)
        LogKonfexEvent(Text(QStringLiteral("ReDisconnecting")));
    // Null before Start and after DoBeforeDestroy.
    if (m_DataSlot)
        m_DataSlot->SetCancel(true);
    m_Connect = false;
    m_Cancel = true;
    SetConnecting(false);
    if (active)
        SetDisconnecting(true);
    Wake();
}

bool TConnectionManager::HasConnectorFor(TConnectionMode _Mode) const
{
    // cmNone needs no transport and is always accepted.
    return _Mode == cmNone || m_Transports->Has(_Mode);
}

bool TConnectionManager::SetConnectionMode(TConnectionMode _Mode)
{
    const QString sender = QStringLiteral("SetConnectionMode (ConnectionManager)");
    if (m_Destroyed || m_DoTerminate) {
        Log(ltError, sender, QStringLiteral("The connection manager is stopping"));
        return false;
    }
    if (!HasConnectorFor(_Mode)) {
        Log(ltError, sender, QStringLiteral("No connector for the connection mode ") + ModeName(_Mode));
        return false;
    }
    m_RequestedMode = _Mode;
    m_ConnectionMode = _Mode;
    m_ModeRequested = true;
    Wake();
    return true;
}

bool TConnectionManager::DisconnectAndWait(int _TimeoutMs)
{
    Disconnect();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_TimeoutMs);
    while (m_Connected || m_Connecting || m_Disconnecting) {
        // On timeout, or when the thread is gone, only the link state counts: a link already down
        // with m_Disconnecting still set gives true.
        if (std::chrono::steady_clock::now() >= deadline || !m_Thread.joinable() || m_Terminated)
            return !m_Connected;
        Serve(10);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Progress and events

void TConnectionManager::SetConnecting(bool _Connecting)
{
    m_Connecting = _Connecting;
    if (!_Connecting) {
        NotifyState();
        return;
    }
    // USB and no mode show only "Connecting"; UDP adds the module step and every other mode adds
    // the server step.
    switch (m_ConnectionMode.load()) {
    case cmUSB:
    case cmNone:
        SetProgressbarText(ProgressText("Connecting"));
        break;
    case cmUDP:
        SetProgressbarText(ProgressText("Connecting", "ConnectingToModule"));
        break;
    default:
        SetProgressbarText(ProgressText("Connecting", "ConnectingConnectToServer"));
        break;
    }
    m_ProgressbarTransferMode = tmConnecting;
    NotifyState();
}

void TConnectionManager::SetDisconnecting(bool _Disconnecting)
{
    m_Disconnecting = _Disconnecting;
    if (_Disconnecting)
        SetProgressbarText(ProgressText("Disconnecting"));
    NotifyState();
}

void TConnectionManager::SetStateListener(std::function<void()> _Listener)
{
    m_MainThreadWake->StateListener = std::move(_Listener);
}

void TConnectionManager::NotifyState()
{
    WakeMainThread(true);
}

void TConnectionManager::SetProgressbarText(const QString &_Text)
{
    std::lock_guard lock(m_CriticalSection);
    m_ProgressbarText = _Text;
}

QString TConnectionManager::ProgressbarText() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_ProgressbarText;
}

QString TConnectionManager::ProgressText(const char *_First, const char *_Second)
{
    QString text = Text(QString::fromLatin1(_First));
    if (_Second != nullptr)
        text += c_CrLf + Text(QString::fromLatin1(_Second));
    return text;
}

QString TConnectionManager::Text(const QString &_Name)
{
    return TLocalizer::Instance().TextOr(_Name, _Name);
}

void TConnectionManager::LogKonfexEvent(const QString &_Event)
{
    // Nothing is recorded or handed on while the manager stops or the list is switched off.
    if (m_DoTerminate || !m_KonfexEventLogEnabeld)
        return;
    std::shared_ptr<const TConnectSequenceTarget> target;
    {
        std::lock_guard lock(m_CriticalSection);
        m_KonfexEvent = _Event;
        m_KonfexEvents.append(_Event);
        // The list is capped: event number 1001 drops the oldest, so EventHistoryLimit entries
        // remain.
        if (m_KonfexEvents.size() > EventHistoryLimit)
            m_KonfexEvents.removeFirst();
        // The target is read under the same lock, and the main-thread call below is made after the
        // lock is released. A model handler calling back into the manager, for example
        // KonfexEvents, therefore cannot block on m_CriticalSection.
        target = m_Target;
    }
    Log(ltInfo, QStringLiteral("LogKonfexEvent (ConnectionManager)"), _Event);
    if (target && target->AddKonfexEvent)
        CallOnMainThread(
            QStringLiteral("LogKonfexEvent (ConnectionManager)"),
            [target, _Event] { target->AddKonfexEvent(_Event); }, [this] { return m_DoTerminate.load(); });
}

QStringList TConnectionManager::KonfexEvents() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_KonfexEvents;
}

void TConnectionManager::CallTarget(std::function<void()> TConnectSequenceTarget::*_Function)
{
    const std::shared_ptr<const TConnectSequenceTarget> target = Target();
    // An unset target or an unset function is skipped, so the manager runs without models.
    if (!target || !((*target).*_Function))
        return;
    CallOnMainThread(
        QStringLiteral("CallTarget (ConnectionManager)"), [target, _Function] { ((*target).*_Function)(); },
        [this] { return m_DoTerminate.load(); });
}

// ---------------------------------------------------------------------------------------------
// Properties

std::shared_ptr<TConnector> TConnectionManager::Connector() const
{
    // Hands out a shared copy, so the caller's connector stays alive even if the manager releases
    // it meanwhile.
    std::lock_guard lock(m_ConnectorLock);
    return m_Connector;
}

QString TConnectionManager::ConnectedModuleType() const
{
    std::lock_guard lock(m_CriticalSection);
    return m_ConnectedModuleType;
}

void TConnectionManager::SetConnectedModuleType(const QString &_ModuleType)
{
    std::lock_guard lock(m_CriticalSection);
    m_ConnectedModuleType = _ModuleType;
}

QString TConnectionManager::ModeName(TConnectionMode _Mode)
{
    switch (_Mode) {
    case cmNone:
        return QStringLiteral("cmNone");
    case cmUSB:
        return QStringLiteral("cmUSB");
    case cmZax:
        return QStringLiteral("cmZax");
    case cmNivoMon:
        return QStringLiteral("cmNivoMon");
    case cmDaveZav:
        return QStringLiteral("cmDaveZav");
    case cmUDP:
        return QStringLiteral("cmUDP");
    }
    // A value outside the enum gives "cm" plus its number, for example 9 gives "cm9".
    return QStringLiteral("cm%1").arg(int(_Mode));
}
