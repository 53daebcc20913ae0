#pragma once

// The cloud relay with one module behind it, for tests and the demo: a TCP listener on the
// loopback address that logs the program in (a session, the module by its SIM identifier,
// seeds and the proof made of them with the shared text, the two channels opened), answers
// pings, and runs every command message as the module's command, sending back the relay's
// acknowledgement and then the module's answer. Only one program is served at a time; a new
// connection replaces the old one.
//
// Faults, switched from any thread, act on what goes to the program: lose or damage messages,
// fall silent (nothing is answered, pings included), refuse the login proof, know the module
// under another SIM identifier, or let the module not answer (the relay still acknowledges).
#include "DaveZav/DaveZavProtocol.h"
#include "SimModule.h"
#include "SimTcpServer.h"
#include "UDP/UDPSocket.h"
#include "Zax/TcpStream.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class TSimDaveZavRelay : public TSimTcpServer
{
public:
    // The module's SIM identifier unless changed.
    static inline const QString DefaultSimIdentifier = QStringLiteral("8936201234567890123");
    // The module answers whatever SIM identifier the program selects (the demo).
    static inline const QString AnyModule = QStringLiteral("*");

    struct TStatistics
    {
        int Connections = 0;
        int Logins = 0; // session requests taken
        int Proofs = 0; // login proofs taken
        int Refusals = 0; // unknown module or wrong proof
        int Pings = 0;
        int Closes = 0; // channel closes taken
        int MessagesToModule = 0; // command messages of the program relayed to the module
        int StatusFromProgram = 0; // status messages of the program
        int FramesSent = 0; // frames put on the wire
        int FramesLost = 0; // frames a fault dropped
        int Malformed = 0; // dropped: broken frames, out of order, unknown
    };

    explicit TSimDaveZavRelay(std::shared_ptr<TSimModule> _Module = std::make_shared<TSimModule>());
    ~TSimDaveZavRelay();

    // Start, Stop, Port, DropConnection and SendRaw: see TSimTcpServer.
    TSimModule &Module() const { return *m_Module; }
    void SetSimIdentifier(const QString &_Identifier);
    QString SimIdentifier() const;

    // Faults.
    void DropNext(int _Count);
    void DamageNext(int _Count);
    void SetSilent(bool _Silent);
    void SetRefuseLogin(bool _Refuse);
    void SetModuleAbsent(bool _Absent);
    void ClearFaults();

    TStatistics Statistics() const;
    // The SIM identifier the program selected last; empty before any.
    QString SelectedModule() const;
    // A status channel message of the module to the program.
    void SendStatus(const QByteArray &_Text);

private:
    void HandleBody(const QByteArray &_Body);
    void SendBody(const QByteArray &_Body);
    void Accepted() override;
    void ResetSession() override;
    void Received(const QByteArray &_Chunk) override;
    void Round() override;

    const std::shared_ptr<TSimModule> m_Module;

    TStatistics m_Statistics;
    QString m_SimIdentifier = DefaultSimIdentifier;
    QString m_Selected;
    QList<QByteArray> m_PendingStatus;
    int m_DropNext = 0;
    int m_DamageNext = 0;
    bool m_Silent = false;
    bool m_Refuse = false;
    bool m_ModuleAbsent = false;

    // The relay thread only.
    DaveZavProtocol::TFrameReader m_Reader;
    QByteArray m_Session;
    QByteArray m_Seed1;
    QByteArray m_Seed2;
    bool m_Authenticated = false;
    bool m_CommandOpen = false;
    bool m_StatusOpen = false;
};
