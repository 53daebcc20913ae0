// The connection manager wired to the real configuration model, against the simulated module
// over USB: what the connect sequence leaves in dmMain — identity, administrator level, module
// type, locks and the program's event list — and what a disconnect gives back.
#include "Common/Localizer.h"
#include "Common/MD5.h"
#include "Connection/ConnectionManager.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/MemField.h"
#include "HID/HIDTransport.h"
#include "LogCapture.h"
#include "SessionOptions.h"
#include "SimDefaultModule.h"
#include "SimHIDBackend.h"
#include "SimModule.h"
#include "SimTables.h"
#include "SimUsbDevice.h"

#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

// Looks up the localized text for a key, so event lines can be compared in whatever language the
// model was localized to.
QString Text(const char *_Name)
{
    return TLocalizer::Instance().Text(QString::fromLatin1(_Name));
}

class ConnectionWiring : public ::testing::Test
{
protected:
    // Order matters: the default module is installed on the simulated device before the session
    // exists, the HID transport sharing that same device is registered before Start, and Localize
    // runs only after a connector is up.
    void SetUp() override
    {
        // The returned tables stay in m_Tables so a test can read settings on the module side, as
        // the link-loss test does with the EVENTS table.
        m_Tables = TSimDefaultModule::Install(m_Device->Module());
        TModuleSession::TOptions options = KonfexTest::SessionOptions(m_Root.path());
        options.DataSlotTimeOuts.TableMs = 3000;
        options.DataSlotTimeOuts.OtherMs = 3000;
        options.DataSlotTimeOuts.WaitingRequestUsbMs = 1000;
        options.ProgramMajor = 8;
        m_Session = std::make_unique<TModuleSession>(options);
        m_Session->Transports().Register(HIDTransport(std::make_shared<TSimHIDBackend>(m_Device)));
        m_Main = &m_Session->Main();
        m_Manager = &m_Session->Manager();
        m_Session->Start();
        // An ASSERT failing here ends the test before its body runs; the wait allows up to 5000
        // ms.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_Manager->Connector() != nullptr; }, 5000));
        // The event list takes lines once the model has its texts.
        m_Main->Localize();
    }

    void TearDown() override
    {
        // The session is destroyed first, so its shutdown has run before the captured log is
        // printed, and the log is printed only if the test failed.
        m_Session.reset();
        if (HasFailure())
            std::cerr << m_Log.Entries().join(u'\n').toStdString() << std::endl;
    }

    TMemField &Setting(const char *_Name) const { return m_Main->Setting(QString::fromLatin1(_Name)); }

    // Walks the event table from record 1 through RecordCount, moving its cursor to each row in
    // turn; an empty table gives an empty list.
    QStringList Events() const
    {
        QStringList events;
        TMemData &table = m_Main->mdKonfexEvents();
        for (int row = 1; row <= table.RecordCount(); ++row) {
            table.SetRecNo(row);
            events << table.FieldByName(QStringLiteral("EVENT")).AsString();
        }
        return events;
    }

    // DoBeforeConnect prepares the model before the manager starts the sequence; the result is
    // false if Ready is not reached within 15000 ms, and each caller asserts on it.
    bool Connect(const QString &_Digest)
    {
        m_Main->DoBeforeConnect();
        m_Manager->Connect(_Digest, TConnectorConfig());
        return QTest::qWaitFor([&] { return m_Manager->Ready(); }, 15000);
    }

    TLogCapture m_Log;
    QTemporaryDir m_Root;
    std::shared_ptr<TSimUsbDevice> m_Device = std::make_shared<TSimUsbDevice>();
    std::shared_ptr<TSimTables> m_Tables;
    std::unique_ptr<TModuleSession> m_Session;
    TdmMain *m_Main = nullptr;
    TConnectionManager *m_Manager = nullptr;
};

// One password attempt: the trace label, the MD5 digest sent, the administrator level expected
// afterwards and the key of the event text that level should log.
struct TPasswordCase
{
    const char *Name;
    QString Digest;
    int Level;
    const char *Event;
};

TEST_F(ConnectionWiring, ConnectLeavesIdentityAndPrivilegesInTheModel)
{
    // Expected levels run from 2 down to 0, so each attempt leaves a different value in
    // ADMIN_PASSWORD_LEVEL.
    const TPasswordCase cases[] = {
        { "SuperAdmin", TSimDefaultModule::SuperAdminDigest(), 2, "ReSuperAdminAllowed" },
        { "Admin", TSimDefaultModule::AdminDigest(), 1, "ReAdminAllowed" },
        // A wrong password connects with the lowest level.
        { "Wrong", THasherMD5::HashMD5(QStringLiteral("0000")), 0, "ReAdminDenied" },
    };
    for (const TPasswordCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // All three attempts share one fixture and the event list only grows, so only lines added
        // after this count are checked; for example, with 7 lines left by the previous round,
        // mid(7) keeps just this round's lines.
        const qsizetype before = Events().size();
        ASSERT_TRUE(Connect(c.Digest));
        EXPECT_EQ(Setting("UID_NEW").AsString(), QLatin1String(TSimDefaultModule::UID));
        EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), c.Level);
        EXPECT_TRUE(Setting("IS_PRO_VERSION").AsBoolean());
        EXPECT_FALSE(Setting("LOCKED").AsBoolean());
        const QStringList events = Events().mid(before);
        EXPECT_TRUE(events.contains(Text("ReConnecting")));
        EXPECT_TRUE(events.contains(Text(c.Event)));
        EXPECT_EQ(events.last(), Text("ReConnected"));

        // Disconnecting between attempts makes the next one run the full connect sequence again.
        ASSERT_TRUE(m_Manager->DisconnectAndWait(15000));
        // Full rights again while disconnected.
        EXPECT_EQ(Setting("ADMIN_PASSWORD_LEVEL").AsInteger(), 2);
        EXPECT_EQ(Events().last(), Text("Disconnected"));
    }
}

TEST_F(ConnectionWiring, LockedModuleMarksItsPropertiesInTheModel)
{
    // The lock is set on the simulated module before connecting, so the connect sequence is what
    // carries it into the model.
    TSimDefaultModule::SetFactoryLocked(m_Device->Module(), true);
    ASSERT_TRUE(Connect(TSimDefaultModule::AdminDigest()));
    EXPECT_TRUE(Setting("LOCKED").AsBoolean());
    for (const QString &key : TSimDefaultModule::LockedKeys())
        EXPECT_GE(m_Main->Property(key).Tag(), 10) << key.toStdString();
}

TEST_F(ConnectionWiring, FollowingSurvivesALinkLossAndIsSwitchedOnAgain)
{
    ASSERT_TRUE(Connect(TSimDefaultModule::AdminDigest()));
    // Setting EVENTS_FOLLOW in the model is enough to switch following on in the manager, yet the
    // module's EVREP_ADD is still empty at this point.
    Setting("EVENTS_FOLLOW").SetAsBoolean(true);
    EXPECT_TRUE(m_Manager->Follow());
    EXPECT_EQ(m_Tables->Setting(QStringLiteral("EVENTS"), QStringLiteral("EVREP_ADD")), QString());

    // The same module comes back: the sequence asks it for its event reports again.
    m_Device->Unplug();
    // The manager reconnects by itself after Replug; the test never calls Connect again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Manager->Connected(); }, 15000));
    m_Device->Replug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Manager->Ready(); }, 15000));
    EXPECT_TRUE(m_Manager->Follow());
    // After reconnecting, each of the three event reports reads "1" on the module.
    for (const char *report : { "EVREP_ADD", "EVREP_CHONE", "EVREP_DEL" })
        EXPECT_EQ(
            m_Tables->Setting(QStringLiteral("EVENTS"), QString::fromLatin1(report)), QStringLiteral("1"))
            << report;
    // ...and the log channel they travel on: without it the module keeps its reports to itself.
    EXPECT_TRUE(m_Device->Module()
                    .Property(QStringLiteral("SLOG:ENABLED"))
                    .value_or(QString())
                    .split(u',')
                    .contains(QStringLiteral("DBEV")));
}

} // namespace
