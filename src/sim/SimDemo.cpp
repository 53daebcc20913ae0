#include "SimDemo.h"

#include "Connection/TransportRegistry.h"
#include "HID/HIDTransport.h"
#include "SimDefaultModule.h"
#include "SimHIDBackend.h"
#include "SimTables.h"
#include "SimUsbDevice.h"

TSimDemo::TSimDemo()
    : m_Device(std::make_shared<TSimUsbDevice>())
{
    m_Tables = TSimDefaultModule::Install(m_Device->Module());
}

std::unique_ptr<TSimDemo> TSimDemo::Install(TTransportRegistry &_Transports)
{
    std::unique_ptr<TSimDemo> demo(new TSimDemo());
    _Transports.Register(HIDTransport(std::make_shared<TSimHIDBackend>(demo->m_Device)));
    return demo;
}

TSimDemo::~TSimDemo()
{
    // The tables are held by the module's handlers too; the device (and with it the module)
    // goes last.
    m_Tables.reset();
    m_Device.reset();
}
