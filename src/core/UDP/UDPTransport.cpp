/*
 * Builds the UDP transport descriptor; each connector it creates gets its own copy of the options.
 */
#include "UDPTransport.h"

#include "UDP/UDPConnector.h"

TTransportDescriptor UDPTransport(TUDPClientOptions _Options)
{
    TTransportDescriptor descriptor = TTransportDescriptor::ForMode(cmUDP);
    descriptor.CreateConnector = [_Options] { return std::make_shared<TUDPConnector>(_Options); };
    return descriptor;
}
