#pragma once

// The program's demo mode ("--demo"): the USB transport finds an in-process simulated module,
// the simulator's default Kestrel4 RUVU with its configuration and tables, instead of a real
// device. Everything that works over USB works against it, so the windows can be tried and
// shown without hardware. While a TSimDemo exists, every new USB connector talks to its module.
#include <memory>

class TSimTables;
class TSimUsbDevice;

class TSimDemo
{
public:
    // Makes the simulated module the USB default (THIDControl's default backend).
    static std::unique_ptr<TSimDemo> Install();
    // Returns the USB default to the real devices. Free it after the connection manager, whose
    // connector may still use the simulated device.
    ~TSimDemo();

    TSimDemo(const TSimDemo &) = delete;
    TSimDemo &operator=(const TSimDemo &) = delete;

    TSimUsbDevice &Device() const { return *m_Device; }

private:
    TSimDemo();

    std::shared_ptr<TSimUsbDevice> m_Device;
    std::shared_ptr<TSimTables> m_Tables;
};
