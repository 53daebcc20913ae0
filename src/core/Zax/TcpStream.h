#pragma once

// A bare IPv4 TCP stream for the one thread that owns it, in the style of TUDPSocket: no event
// loop, the owner waits on the stream and a TUDPWake together. The client side connects without
// blocking; the listener serves the simulated server on the loopback address.
#include "UDP/UDPSocket.h"

#include <QByteArray>
#include <QString>

class TTcpStream
{
public:
    enum TState {
        tsClosed,
        tsConnecting,
        tsConnected,
    };

    TTcpStream() = default;
    ~TTcpStream();
    TTcpStream(const TTcpStream &) = delete;
    TTcpStream &operator=(const TTcpStream &) = delete;

    // Starts a connect to _To; false (with _Error) when it failed at once.
    bool Connect(const TUDPAddress &_To, QString &_Error);
    // Takes over a connected socket (an accepted one).
    void Adopt(int _Fd);
    void Close();
    TState State() const { return m_State; }
    static QString StateName(TState _State);

    // Waits up to _TimeoutMs for received bytes, the end of a connect or _Wake. A connect that
    // ends makes the state tsConnected, or tsClosed with _Error. True when bytes (or the peer's
    // close) wait to be read.
    bool Wait(int _TimeoutMs, TUDPWake *_Wake, QString &_Error);
    // Reads what waits, at most _Limit bytes. Empty with true: nothing there; false: the peer
    // closed or an error (_Error), and the stream is closed.
    bool Receive(QByteArray &_Bytes, qsizetype _Limit, QString &_Error);
    // Writes all of _Bytes, waiting at most _TimeoutMs for room; false with _Error (the stream
    // is closed then: a part may have gone out).
    bool Send(const QByteArray &_Bytes, int _TimeoutMs, QString &_Error);

private:
    int m_Fd = -1;
    TState m_State = tsClosed;
};

class TTcpListener
{
public:
    TTcpListener() = default;
    ~TTcpListener();
    TTcpListener(const TTcpListener &) = delete;
    TTcpListener &operator=(const TTcpListener &) = delete;

    // Listens on _Address:_Port (port 0: a free one).
    bool Listen(quint32 _Address, quint16 _Port, QString &_Error);
    void Close();
    quint16 Port() const;
    int Fd() const { return m_Fd; }
    // An accepted connection's socket; -1 when none waits.
    int Accept();

private:
    int m_Fd = -1;
};
