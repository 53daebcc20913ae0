#pragma once

// The central server with one module behind it, for tests and the demo: a TCP listener on the
// loopback address that authenticates the program (the client credential under the base key,
// then a challenge the program must answer with its bytes reversed), answers test reports, and
// relays the program's messages to the module: their link frames are joined into the module's
// messages (a message ends with a short frame or with CR LF), each data-channel message is run
// as the module's command, and the answer goes back as link frames in message records. Only
// one program is served at a time; a new connection replaces the old one.
//
// Faults, switched from any thread, act on what goes to the program: lose or damage records,
// fall silent (nothing is answered, test reports included), refuse the authentication (the
// refusal that blocks), or let the module not answer (the server still answers the program).
#include "Connection/Frame.h"
#include "Connection/FrameScanner.h"
#include "SimModule.h"
#include "SimTcpServer.h"
#include "UDP/UDPSocket.h"
#include "Zax/TcpStream.h"
#include "Zax/ZaxProtocol.h"

#include <QByteArray>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class TSimZaxServer : public TSimTcpServer
{
public:
    // The module's identifier unless changed: group "1A2", identifier "B3C".
    static constexpr quint32 DefaultModuleIdentifier = 0x1A2B3C;
    static constexpr qsizetype MessageLimit = 65536;

    struct TStatistics
    {
        int Connections = 0;
        int Authentications = 0; // authentication records taken
        int Refusals = 0;
        int TestReports = 0;
        int MessagesToModule = 0; // whole messages of the program relayed to the module
        int RecordsSent = 0; // records put on the wire
        int RecordsLost = 0; // records a fault dropped
        int Malformed = 0; // records dropped: no session, other receiver, bad answer
    };

    explicit TSimZaxServer(std::shared_ptr<TSimModule> _Module = std::make_shared<TSimModule>());
    ~TSimZaxServer();

    // Start, Stop, Port, DropConnection and SendRaw: see TSimTcpServer.
    TSimModule &Module() const { return *m_Module; }
    // AnyModule: the module answers whatever identifier the program addresses (the demo).
    void SetModuleIdentifier(quint32 _Identifier) { m_ModuleIdentifier = _Identifier; }
    static constexpr quint32 AnyModule = 0xFFFFFFFF;
    quint32 ModuleIdentifier() const { return m_ModuleIdentifier; }

    // Faults.
    void DropNext(int _Count);
    void DamageNext(int _Count);
    void SetSilent(bool _Silent);
    void SetRefuseAuthentication(bool _Refuse);
    void SetModuleAbsent(bool _Absent);
    void ClearFaults();

    TStatistics Statistics() const;
    // The identifier the program last authenticated with (kept after it left); 0 before any.
    quint32 ClientIdentifier() const;
    // For tests of hostile input: a record of _Block under the session key.
    QByteArray SealForClient(const QByteArray &_Block) const;

private:
    void HandleBlock(const QByteArray &_Block, bool _BaseKey);
    void TakeMessage(const QByteArray &_Message);
    void SendBlock(const QByteArray &_Block, const QByteArray &_Key);
    void SendMessage(const QByteArray &_Bytes);
    void Accepted() override;
    void ResetSession() override;
    void Received(const QByteArray &_Chunk) override;

    const std::shared_ptr<TSimModule> m_Module;
    std::atomic<quint32> m_ModuleIdentifier { DefaultModuleIdentifier };

    TStatistics m_Statistics;
    QByteArray m_SessionKey;
    quint32 m_Client = 0;
    quint32 m_LastClient = 0;
    int m_DropNext = 0;
    int m_DamageNext = 0;
    bool m_Silent = false;
    bool m_Refuse = false;
    bool m_ModuleAbsent = false;

    // The server thread only.
    ZaxProtocol::TRecordDetector m_BaseDetector;
    ZaxProtocol::TRecordDetector m_SessionDetector;
    ZaxProtocol::TMessageAssembler m_Assembler;
    ZaxProtocol::TRecordCounter m_Counter;
    TFrameScanner m_Scanner;
    TFrameSequence m_Sequence;
    std::map<quint16, QByteArray> m_Partial;
    QByteArray m_Challenge;
    bool m_Authenticated = false;
    // The module the program addressed last (the sender of the answers).
    quint32 m_Addressed = 0;
};
