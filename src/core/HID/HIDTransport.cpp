/*
 * Builds the USB descriptor whose factory makes a new THIDConnector each call, all sharing the
 * captured backend.
 */
#include "HIDTransport.h"

#include "HID/HIDConnector.h"

TTransportDescriptor HIDTransport(std::shared_ptr<THIDBackend> _Backend)
{
    TTransportDescriptor descriptor = TTransportDescriptor::ForMode(cmUSB);
    descriptor.CreateConnector = [_Backend] { return std::make_shared<THIDConnector>(_Backend); };
    return descriptor;
}
