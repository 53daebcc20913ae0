#pragma once

// The direct IP transport's entry in the transport registry: the module's address from the
// setting UDP_MODULE_IP (the descriptor of TTransportDescriptor::ForMode), the UDP connector.
#include "Connection/TransportRegistry.h"
#include "UDP/UDPClient.h"

// _Options: the module's port, the local port range and the clock every connector's client
// gets (the defaults for the program).
TTransportDescriptor UDPTransport(TUDPClientOptions _Options = {});
