#pragma once

// The monitoring receiver with one module behind it, for tests and the demo: a TCP listener on
// the loopback address that takes the program's handshake and gives it a session, links it to
// the module it names, answers test reports, and carries the module's text in REM packets
// both ways: the program's pieces are joined until a piece shorter than a whole one or a text
// ending in CR LF, run as the module's command, and the answer goes back in pieces. Only one
// program is served at a time; a new connection replaces the old one.
//
// Faults, switched from any thread, act on what goes to the program: lose or damage packets
// (a changed field: the tag no longer fits), give a wrong tag, fall silent (nothing is
// answered, test reports included), refuse the program (blocked), refuse the link (access
// denied), report the module offline, or let the module not answer (the receiver still
// answers the program).
#include "NivoMon/NivoMonProtocol.h"
#include "SimModule.h"
#include "SimTcpServer.h"
#include "UDP/UDPSocket.h"
#include "Zax/TcpStream.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class TSimNivoMonServer : public TSimTcpServer
{
public:
    // The module's hardware address unless changed; AnyModule: whatever the program names.
    static inline const QByteArray DefaultModuleAddress = QByteArrayLiteral("02:1a:2b:3c:4d:5e");
    static inline const QByteArray AnyModule = QByteArrayLiteral("*");
    static constexpr qsizetype MessageLimit = 65536;

    struct TStatistics
    {
        int Connections = 0;
        int Handshakes = 0;
        int LinkRequests = 0;
        int TestReports = 0;
        int CommandsToModule = 0;
        int PacketsSent = 0;
        int PacketsLost = 0; // packets a fault dropped
        int Malformed = 0; // packets dropped: no packet, bad tag, wrong session
    };

    explicit TSimNivoMonServer(std::shared_ptr<TSimModule> _Module = std::make_shared<TSimModule>());
    ~TSimNivoMonServer();

    // Start, Stop, Port, DropConnection and SendRaw: see TSimTcpServer.
    TSimModule &Module() const { return *m_Module; }
    void SetModuleAddress(const QByteArray &_Address);
    QByteArray ModuleAddress() const;

    // Faults.
    void DropNext(int _Count);
    void DamageNext(int _Count);
    void WrongTagNext(int _Count);
    void SetSilent(bool _Silent);
    void SetRefuseProgram(bool _Refuse);
    void SetRefuseLink(bool _Refuse);
    void SetModuleOffline(bool _Offline);
    void SetModuleSilent(bool _Silent);
    void ClearFaults();

    TStatistics Statistics() const;
    // The program's last handshake fields ("HID=…#…"), kept after it left.
    QByteArray LastHandshake() const;
    // The session given last; "00000000" before any.
    QByteArray Session() const;
    // For tests of hostile input: a packet of _Fields sealed under _Session (the current one
    // when empty).
    QByteArray SealForClient(const QByteArray &_Fields, const QByteArray &_Session = {});

private:
    void HandlePacket(const QByteArray &_Text);
    void TakePiece(const QByteArray &_Bytes);
    void SendPacket(const QByteArray &_Fields);
    void Accepted() override;
    void ResetSession() override;
    void Received(const QByteArray &_Chunk) override;

    const std::shared_ptr<TSimModule> m_Module;

    TStatistics m_Statistics;
    QByteArray m_ModuleAddress = DefaultModuleAddress;
    QByteArray m_Session = NivoMonProtocol::NoSession;
    QByteArray m_LastHandshake;
    NivoMonProtocol::TPackageCounter m_Counter;
    int m_DropNext = 0;
    int m_DamageNext = 0;
    int m_WrongTagNext = 0;
    bool m_Silent = false;
    bool m_RefuseProgram = false;
    bool m_RefuseLink = false;
    bool m_ModuleOffline = false;
    bool m_ModuleSilent = false;

    // The server thread only.
    NivoMonProtocol::TPacketCutter m_Cutter;
    bool m_Linked = false;
    QByteArray m_Partial;
};
