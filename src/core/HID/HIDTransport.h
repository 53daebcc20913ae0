#pragma once

// The USB transport's entry in the transport registry: the HID connector, which needs no
// settings and no parameters.
#include "Connection/TransportRegistry.h"
#include "HID/HIDDevice.h"

#include <memory>

// _Backend null: THIDControl's process-wide default (hidapi, or the simulator socket named by
// KONFEX_HID_SOCKET). Every connector the descriptor makes shares the backend.
TTransportDescriptor HIDTransport(std::shared_ptr<THIDBackend> _Backend = nullptr);
