#pragma once

// A bare IPv4 UDP endpoint for the one thread that owns it, and the wake signal that lets
// other threads interrupt its wait. No event loop is involved: the owner waits on the socket
// and the wake signal together, so a handed-over message goes out at once.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct TUDPAddress
{
    // Host byte order; 0 with port 0: none.
    quint32 Ip = 0;
    quint16 Port = 0;

    bool IsValid() const { return Ip != 0 && Port != 0; }
    bool IsLoopback() const { return (Ip >> 24) == 127; }
    bool operator==(const TUDPAddress &) const = default;
    QString ToString() const;

    // An IPv4 address in dotted form or a host name (resolved, first IPv4 address); Ip 0 when
    // it cannot be resolved.
    static TUDPAddress Resolve(const QString &_Host, quint16 _Port);
    static constexpr quint32 Loopback = 0x7F000001;
};

// A pipe another thread writes a byte into; the owner's wait returns then.
class TUDPWake
{
public:
    TUDPWake();
    ~TUDPWake();
    TUDPWake(const TUDPWake &) = delete;
    TUDPWake &operator=(const TUDPWake &) = delete;

    // Any thread.
    void Wake();
    // The owner: empties the pipe.
    void Clear();
    int Fd() const { return m_Fds[0]; }

private:
    int m_Fds[2] = { -1, -1 };
};

class TUDPSocket
{
public:
    TUDPSocket() = default;
    ~TUDPSocket();
    TUDPSocket(const TUDPSocket &) = delete;
    TUDPSocket &operator=(const TUDPSocket &) = delete;

    // Binds to _Address:_Port (port 0: any free one). False with _Error; _InUse tells a port
    // another endpoint holds, so the caller may try another.
    bool Bind(quint32 _Address, quint16 _Port, QString &_Error, bool *_InUse = nullptr);
    void Close();
    bool IsOpen() const { return m_Fd >= 0; }
    quint16 LocalPort() const;

    bool SendTo(const TUDPAddress &_To, const QByteArray &_Datagram, QString &_Error);
    // Waits up to _TimeoutMs for a datagram or _Wake (null: none). True when a datagram waits.
    bool Wait(int _TimeoutMs, TUDPWake *_Wake);
    // Takes one waiting datagram; false when none waits. A receive error other than "nothing
    // there" throws std::runtime_error (the owner restarts the socket).
    bool Receive(QByteArray &_Datagram, TUDPAddress &_From);

private:
    int m_Fd = -1;
};
