/*
 * Runs the relay's side of a session with one connected program. Bytes from the connection go
 * through Received into the frame reader, each complete body goes to HandleBody, and every reply
 * leaves through SendBody, which applies the drop and damage faults before writing the frame. The
 * login runs in order: a session request, module selection with two seeds, a proof, then opening
 * the command and status channels, whose flags decide what is relayed. Fault switches, statistics
 * and queued status texts are shared with other threads under m_Lock, while the login state is
 * touched by the relay thread alone.
 */
#include "SimDaveZavRelay.h"

#include "Common/LogType.h"
#include "Common/MaskSecrets.h"
#include "DaveZav/DaveZavSettings.h"

#include <QRandomGenerator>

#include <exception>

namespace {

const QString c_Sender = QStringLiteral("SimDaveZavRelay");

// Builds a session or seed token from a random 32-bit value in hexadecimal, padded on the left
// with '0' to TokenSize characters and upper-cased, so the value 255 gives "FF" behind the padding
// zeros.
QByteArray Token()
{
    return QByteArray::number(QRandomGenerator::global()->generate(), 16)
        .rightJustified(DaveZavProtocol::TokenSize, '0')
        .toUpper();
}

} // namespace

TSimDaveZavRelay::TSimDaveZavRelay(std::shared_ptr<TSimModule> _Module)
    : TSimTcpServer(c_Sender)
    , m_Module(std::move(_Module))
{ }

TSimDaveZavRelay::~TSimDaveZavRelay()
{
    // Stop is called while this class's members still exist, before the base class destructor
    // runs.
    Stop();
}

void TSimDaveZavRelay::SetSimIdentifier(const QString &_Identifier)
{
    std::lock_guard lock(m_Lock);
    m_SimIdentifier = _Identifier;
}

QString TSimDaveZavRelay::SimIdentifier() const
{
    std::lock_guard lock(m_Lock);
    return m_SimIdentifier;
}

void TSimDaveZavRelay::DropNext(int _Count)
{
    std::lock_guard lock(m_Lock);
    // The count replaces whatever count is left instead of adding to it; each frame SendBody would
    // have sent uses one up.
    m_DropNext = _Count;
}

void TSimDaveZavRelay::DamageNext(int _Count)
{
    std::lock_guard lock(m_Lock);
    m_DamageNext = _Count;
}

void TSimDaveZavRelay::SetSilent(bool _Silent)
{
    std::lock_guard lock(m_Lock);
    m_Silent = _Silent;
}

void TSimDaveZavRelay::SetRefuseLogin(bool _Refuse)
{
    std::lock_guard lock(m_Lock);
    m_Refuse = _Refuse;
}

void TSimDaveZavRelay::SetModuleAbsent(bool _Absent)
{
    std::lock_guard lock(m_Lock);
    m_ModuleAbsent = _Absent;
}

void TSimDaveZavRelay::ClearFaults()
{
    std::lock_guard lock(m_Lock);
    // The SIM identifier is left as it is; only the fault switches go back to off.
    m_DropNext = 0;
    m_DamageNext = 0;
    m_Silent = false;
    m_Refuse = false;
    m_ModuleAbsent = false;
}

TSimDaveZavRelay::TStatistics TSimDaveZavRelay::Statistics() const
{
    std::lock_guard lock(m_Lock);
    return m_Statistics;
}

QString TSimDaveZavRelay::SelectedModule() const
{
    std::lock_guard lock(m_Lock);
    return m_Selected;
}

void TSimDaveZavRelay::SendStatus(const QByteArray &_Text)
{
    std::lock_guard lock(m_Lock);
    // Only queues the text under the lock; the relay thread sends it later in Round.
    m_PendingStatus.append(DaveZavProtocol::StatusPrefix + _Text);
    WakeServer();
}

void TSimDaveZavRelay::ResetSession()
{
    // Clears the login and channel state but keeps m_Session, so a program that reconnects with
    // that session keeps it; it runs at every session request and after a failed send.
    m_Reader.Reset();
    m_Seed1.clear();
    m_Seed2.clear();
    m_Authenticated = false;
    m_CommandOpen = false;
    m_StatusOpen = false;
}

void TSimDaveZavRelay::Round()
{
    QList<QByteArray> status;
    {
        std::lock_guard lock(m_Lock);
        // The queue is taken out under the lock and sent outside it, because SendBody locks m_Lock
        // itself; texts taken while the status channel is closed are discarded, not kept for
        // later.
        status = std::exchange(m_PendingStatus, {});
    }
    for (const QByteArray &body : std::as_const(status)) {
        if (m_StatusOpen)
            SendBody(body);
    }
}

void TSimDaveZavRelay::Accepted()
{
    std::lock_guard lock(m_Lock);
    ++m_Statistics.Connections;
}

void TSimDaveZavRelay::Received(const QByteArray &_Chunk)
{
    QStringList dropped;
    const QList<QByteArray> bodies = m_Reader.Feed(_Chunk, dropped);
    // Each entry in dropped counts once as malformed, and the bodies are handled in the order Feed
    // returned them.
    if (!dropped.isEmpty()) {
        std::lock_guard lock(m_Lock);
        m_Statistics.Malformed += int(dropped.size());
    }
    for (const QByteArray &body : bodies)
        HandleBody(body);
}

void TSimDaveZavRelay::HandleBody(const QByteArray &_Body)
{
    using namespace DaveZavProtocol;
    // Every branch releases the lock before SendBody, because SendBody locks the same std::mutex
    // and would block forever on this thread. While silent, a body is dropped before any counter
    // changes, pings included.
    std::unique_lock lock(m_Lock);
    if (m_Silent)
        return;
    const auto malformed = [&](const QString &_Why) {
        ++m_Statistics.Malformed;
        Log(ltWarning, c_Sender, _Why);
    };
    if (_Body.startsWith("SRID=CLIENT,")) {
        ++m_Statistics.Logins;
        // A program that comes back with the session it was given keeps it.
        const QByteArray session = _Body.mid(12, TokenSize);
        if (session != m_Session || session == NoSession)
            m_Session = Token();
        ResetSession();
        lock.unlock();
        SendBody("SRSID=" + m_Session);
    } else if (_Body.startsWith("SRDEVID=")) {
        const QString device = QString::fromUtf8(_Body.mid(8));
        // The selection is recorded before the check, so SelectedModule also shows a refused
        // identifier. Refusal comes when no session was given yet, or when the identifier differs
        // and the relay is not set to AnyModule.
        m_Selected = device;
        if (m_Session.isEmpty() || (m_SimIdentifier != AnyModule && device != m_SimIdentifier)) {
            ++m_Statistics.Refusals;
            lock.unlock();
            SendBody("SRSTATUS=4");
            return;
        }
        m_Seed1 = Token();
        m_Seed2 = Token();
        lock.unlock();
        SendBody("SRDEVSEED=" + m_Seed1 + ',' + m_Seed2);
    } else if (_Body.startsWith("SRCAUTH=")) {
        ++m_Statistics.Proofs;
        // The proof needs seeds from a module selection in this session, since ResetSession clears
        // them; a wrong proof also clears m_Authenticated, so a later channel open fails.
        const bool good = !m_Refuse && !m_Seed1.isEmpty()
            && _Body.mid(8) == ProofAnswer(TDaveZavSettings::ProofText(), m_Seed1, m_Seed2);
        if (!good)
            ++m_Statistics.Refusals;
        m_Authenticated = good;
        lock.unlock();
        SendBody(good ? "SRSTATUS=0" : "SRSTATUS=1");
    } else if (_Body == OpenCommandChannel()) {
        // A channel opens only after a good proof; the open flags are read after unlocking because
        // only the relay thread writes them.
        m_CommandOpen = m_Authenticated;
        lock.unlock();
        SendBody(m_CommandOpen ? "SRSTATUS=0" : "SROPENECHO=FAILED");
    } else if (_Body == OpenStatusChannel()) {
        m_StatusOpen = m_Authenticated;
        lock.unlock();
        SendBody(m_StatusOpen ? "SRSTATUS=0" : "SRSTATUS=3");
    } else if (IsPing(_Body)) {
        ++m_Statistics.Pings;
        lock.unlock();
        SendBody(Ping());
    } else if (_Body == CloseCommandChannel() || _Body == CloseStatusChannel()) {
        // Closes are counted but get no reply.
        ++m_Statistics.Closes;
        (_Body == CloseCommandChannel() ? m_CommandOpen : m_StatusOpen) = false;
    } else if (Kind(_Body) == mkCommand) {
        if (!m_CommandOpen) {
            malformed(QStringLiteral("Command message on a closed channel dropped"));
            lock.unlock();
            SendBody("SRSTATUS=5");
            return;
        }
        // The acknowledgement goes out before the module is asked, and under the module-absent
        // fault it is the only reply. The command is the text after the first two characters.
        ++m_Statistics.MessagesToModule;
        const bool absent = m_ModuleAbsent;
        lock.unlock();
        SendBody(CommandAcknowledgement());
        if (absent)
            return;
        const QString command = QString::fromUtf8(_Body.mid(2));
        // Only the logged copy passes through MaskSecrets and trimming; the module gets the
        // command unchanged.
        Log(ltDebug, c_Sender, QStringLiteral("Command: ") + MaskSecrets(command).trimmed());
        SendBody(CommandPrefix + m_Module->Execute(command).Encode());
    } else if (Kind(_Body) == mkStatus) {
        // Status messages from the program are only counted, never passed to the module.
        if (m_StatusOpen)
            ++m_Statistics.StatusFromProgram;
        else
            malformed(QStringLiteral("Status message on a closed channel dropped"));
    } else {
        malformed(QStringLiteral("Unknown message dropped"));
    }
}

void TSimDaveZavRelay::SendBody(const QByteArray &_Body)
{
    QByteArray frame = DaveZavProtocol::Frame(_Body);
    // An empty frame is neither sent nor counted.
    if (frame.isEmpty())
        return;
    {
        std::lock_guard lock(m_Lock);
        if (m_DropNext > 0) {
            --m_DropNext;
            ++m_Statistics.FramesLost;
            return;
        }
        // Toggling between 'X' and 'Y' always changes the byte: index 3 in frames longer than five
        // bytes, else index 1. A damaged frame still counts as sent.
        if (m_DamageNext > 0) {
            --m_DamageNext;
            // A changed body byte: the checksum no longer fits.
            char &byte = frame[frame.size() > 5 ? 3 : 1];
            byte = byte == 'X' ? 'Y' : 'X';
        }
    }
    QString error;
    // After a failed write the login state is reset, so the program has to log in again;
    // FramesSent counts only frames that were written.
    if (!m_Stream.Send(frame, 1000, error)) {
        Log(ltWarning, c_Sender, QStringLiteral("Send failed: ") + error);
        ResetSession();
        return;
    }
    std::lock_guard lock(m_Lock);
    ++m_Statistics.FramesSent;
}
