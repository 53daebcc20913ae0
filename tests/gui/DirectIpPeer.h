#pragma once

// The simulated module's direct IP side for a window test: a peer on a free loopback port and
// the session's direct IP transport aimed at it.
#include "SimUdpPeer.h"
#include "UDP/UDPTransport.h"

#include <gtest/gtest.h>

#include <memory>

namespace KonfexTest {

// Starts the peer of _Module and registers the transport that talks to it; null, with the
// test failed, when the peer cannot start.
inline std::unique_ptr<TSimUdpPeer> PlugInDirectIpPeer(
    TTransportRegistry &_Transports, const std::shared_ptr<TSimModule> &_Module)
{
    auto peer = std::make_unique<TSimUdpPeer>(_Module);
    QString error;
    if (!peer->Start(0, &error)) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    TUDPClientOptions options;
    options.ModulePort = peer->Port();
    _Transports.Register(UDPTransport(options));
    return peer;
}

} // namespace KonfexTest
