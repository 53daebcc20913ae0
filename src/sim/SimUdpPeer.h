#pragma once

// The simulated module's side of the direct IP link: a UDP endpoint on the loopback address
// that answers key requests with a new session key, runs every data datagram's text as a
// command of the module and sends the reply back as one data datagram, and forgets the session
// on a goodbye. Only the endpoint that made the last key exchange is served; anything else is
// logged and dropped, as is a malformed datagram.
//
// Faults, switched from any thread, act on what goes to the program: lose datagrams, damage
// them (the encrypted part is changed, so the program's decryption yields garbage), hold them
// back, or fall silent; an added round-trip delay holds every one. The peer never answers the
// information channel: in this mode the module only answers.
#include "SimModule.h"
#include "UDP/UDPSocket.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class TSimUdpPeer
{
public:
    struct TStatistics
    {
        int KeyExchanges = 0;
        int Goodbyes = 0;
        int DataReceived = 0; // good data datagrams from the client
        int Malformed = 0; // dropped: wrong size, bad length, no session, other sender
        int Sent = 0; // datagrams put on the wire
        int Lost = 0; // datagrams a fault dropped
    };
    static constexpr qsizetype SizeHistoryLimit = 1000;

    explicit TSimUdpPeer(std::shared_ptr<TSimModule> _Module = std::make_shared<TSimModule>());
    ~TSimUdpPeer();
    TSimUdpPeer(const TSimUdpPeer &) = delete;
    TSimUdpPeer &operator=(const TSimUdpPeer &) = delete;

    // Binds 127.0.0.1:_Port (0: a free port) and starts serving.
    bool Start(quint16 _Port, QString *_Error = nullptr);
    void Stop();
    quint16 Port() const { return m_Port; }
    TSimModule &Module() const { return *m_Module; }
    const std::shared_ptr<TSimModule> &SharedModule() const { return m_Module; }

    // Faults.
    void DropNext(int _Count);
    // Every _Nth datagram to the program is lost; 0 off.
    void SetDropEvery(int _N);
    void DamageNext(int _Count);
    // The next _Count datagrams to the program are held _Milliseconds more.
    void DelayNext(int _Count, int _Milliseconds);
    // Takes datagrams but answers nothing, key requests included.
    void SetSilent(bool _Silent);
    // Every datagram to the program waits this long: the link's round trip.
    void SetRoundTripDelay(int _Milliseconds);
    void ClearFaults();

    TStatistics Statistics() const;
    // The client of the current session; invalid when none.
    TUDPAddress Client() const;
    // Sizes of the data datagrams the client sent, oldest first.
    QList<int> DataSizes() const;

    // For tests of hostile input: sends _Datagram as it is from the peer's endpoint to the
    // client, and builds a data datagram under the session key from raw block bytes.
    bool SendToClient(const QByteArray &_Datagram);
    QByteArray EncryptForClient(const QByteArray &_Block) const;

private:
    using TSteady = std::chrono::steady_clock;
    struct TOutgoing
    {
        TSteady::time_point Due;
        TUDPAddress To;
        QByteArray Datagram;
    };

    void Execute();
    void Handle(const QByteArray &_Datagram, const TUDPAddress &_From);
    // Applies the faults and queues the datagram for its time.
    void Queue(const QByteArray &_Datagram, const TUDPAddress &_To);
    void SendDue();

    const std::shared_ptr<TSimModule> m_Module;
    TUDPSocket m_Socket;
    TUDPWake m_Wake;
    std::atomic<quint16> m_Port { 0 };
    std::atomic<bool> m_Stop { false };
    std::thread m_Thread;

    mutable std::mutex m_Lock;
    TUDPAddress m_Client;
    QByteArray m_SessionKey;
    TStatistics m_Statistics;
    QList<int> m_DataSizes;
    int m_DropNext = 0;
    int m_DropEvery = 0;
    int m_DropCounter = 0;
    int m_DamageNext = 0;
    int m_DelayNext = 0;
    int m_DelayNextMs = 0;
    bool m_Silent = false;
    int m_RoundTripMs = 0;
    std::deque<TOutgoing> m_Outgoing;
};
