/*
 * Thin helpers over the POSIX socket calls, used by the socket classes so that byte order, the
 * bound port and closing are handled one way.
 */
#include "SocketTools.h"

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

QString SocketTools::ErrorText(int _Errno)
{
    return QString::fromLocal8Bit(std::strerror(_Errno));
}

sockaddr_in SocketTools::Address(quint32 _Ip, quint16 _Port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // htonl and htons turn host order into the network order that sockaddr_in holds.
    address.sin_addr.s_addr = htonl(_Ip);
    address.sin_port = htons(_Port);
    return address;
}

quint16 SocketTools::LocalPort(int _Fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    // A negative descriptor or a failing getsockname both give 0.
    if (_Fd < 0 || ::getsockname(_Fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void SocketTools::Close(int &_Fd)
{
    if (_Fd >= 0)
        ::close(_Fd);
    // Set to -1 in every case, so a second Close does nothing.
    _Fd = -1;
}
