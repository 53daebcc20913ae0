#pragma once

// The module session's models on the data-slot fixture's engine, as after the connect
// sequence with the simulated default module: the module identified, its model re-created.
// The session's connection manager is not started; the models reach the engine through a
// stand-in whose engine a test can take away to play a link that is gone.
#include "Common/Localizer.h"
#include "Connection/ModuleConnection.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataSlotFixture.h"
#include "SessionOptions.h"
#include "SimDefaultModule.h"
#include "SimTables.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace KonfexTest {

// The connection manager as the configuration model sees it: the fixture's engine over a USB
// link that is up.
class TTestConnection final : public TModuleConnection
{
public:
    explicit TTestConnection(std::function<TDataSlot *()> _Slot)
        : m_Slot(std::move(_Slot))
    { }
    TDataSlot *DataSlot() const override { return m_NoEngine ? nullptr : m_Slot(); }
    bool Connected() const override { return true; }
    TConnectionMode ConnectionMode() const override { return cmUSB; }
    TModuleIdentification IsIdentifiedModuleType() const override { return miYes; }
    void SetEventsFollow(bool) override { }
    void SetNoEngine(bool _NoEngine) { m_NoEngine = _NoEngine; }

private:
    std::function<TDataSlot *()> m_Slot;
    bool m_NoEngine = false;
};

class SessionOnEngineFixture : public DataSlotFixture
{
protected:
    void SetUp() override
    {
        DataSlotFixture::SetUp();
        m_Tables = TSimDefaultModule::Install(Module());
        // The module changes nothing without a login.
        Module().Execute(QStringLiteral("PROP => PERM:AP2=") + TSimDefaultModule::SuperAdminDigest());
        m_Session = std::make_unique<TModuleSession>(SessionOptions(m_Root.path(), &m_Localizer));
        m_Main = &m_Session->Main();
        m_Models = &m_Session->Models();
        m_Main->Localize();
        m_Models->Localize();
        m_Main->DoAfterCreated();
        m_Main->SetConnection(&m_Connection);
        m_Main->Setting(QStringLiteral("UID_NEW")).SetAsString(QString::fromLatin1(TSimDefaultModule::UID));
        m_Main->Init(false);
    }

    void TearDown() override
    {
        m_Session.reset();
        DataSlotFixture::TearDown();
    }

    std::shared_ptr<TSimTables> m_Tables;
    QTemporaryDir m_Root;
    TLocalizer m_Localizer;
    TTestConnection m_Connection { [this] { return m_Slot.get(); } };
    std::unique_ptr<TModuleSession> m_Session;
    TdmMain *m_Main = nullptr;
    TEventModels *m_Models = nullptr;
};

} // namespace KonfexTest
