#pragma once

// What the bare socket classes of the network clients (TUDPSocket, TTcpStream, TTcpListener)
// share: error texts, IPv4 addresses, the bound port, closing.
#include <QString>
#include <QtGlobal>

#include <netinet/in.h>

namespace SocketTools {

QString ErrorText(int _Errno);
// _Ip and _Port in host byte order.
sockaddr_in Address(quint32 _Ip, quint16 _Port);
// The local port _Fd is bound to; 0 when none.
quint16 LocalPort(int _Fd);
// Closes _Fd when open and marks it closed (-1).
void Close(int &_Fd);

} // namespace SocketTools
