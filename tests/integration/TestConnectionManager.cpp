// The connection manager against the simulated module over the USB connector: the connect
// sequence step by step, the refusals, the disconnect, link loss with the automatic
// reconnect, the information slot's deliveries, the connector switch and the program's exit.
// The test body plays the main thread; the models are stand-ins that record what reaches them.
#include "Common/Localizer.h"
#include "Common/MD5.h"
#include "Connection/ConnectionManager.h"
#include "Connection/Connector.h"
#include "Connection/TransportRegistry.h"
#include "HID/HIDConnector.h"
#include "LogCapture.h"
#include "SimDefaultModule.h"
#include "SimDemo.h"
#include "SimHIDBackend.h"
#include "SimModule.h"
#include "SimTables.h"
#include "SimUsbDevice.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace KonfexTest;

namespace {

// Matches the "#8" ending of the default hardware description. The cases ending in "#7" and "#9"
// are therefore expected to be another major version.
constexpr int ProgramMajor = 8;
// Returned by the target's SlogChannels callback. The sequence is expected to send it in
// "SLOG:ENABLED=".
const QString SlogChannels = QStringLiteral("STATE,DEBUG,MSG,GSMA");

QString Text(const char *_Name)
{
    return TLocalizer::Instance().Text(QString::fromLatin1(_Name));
}

// The module's command history records property commands with this prefix, so expected lines are
// built through it.
QString Prop(const QString &_Text)
{
    return QStringLiteral("PROP => ") + _Text;
}

// What reaches the models: every call is recorded on the main thread.
struct TModelRecord
{
    // The texts of program events, in arrival order.
    QStringList Events;
    // "InitUID=" + result text, "PasswordChecked=" + result text, "GetLockSuccess",
    // "UpdatePrivileges", "SetProVersion", "SetModemVersion".
    QStringList Calls;
    // Unasked messages as "kind|tag|information".
    QStringList Information;
    // Turns false for good as soon as any model call arrives on another thread.
    bool AllOnMainThread = true;
    // Seen from the identification callback: the manager is connected but not ready yet.
    bool ConnectedDuringSequence = false;
    // Starts as true, while ConnectedDuringSequence starts as false, so a sequence whose InitUID
    // callback never runs fails both checks.
    bool ReadyDuringSequence = true;
};

// A connector of a server mode whose server refuses the program.
class TBlockedConnector final : public TConnector
{
public:
    // The base's DoBeforeDestroy runs in the destructor. GetBlocked reports blocked whenever the
    // connector is active, and Write drops everything.
    ~TBlockedConnector() override { DoBeforeDestroy(); }
    bool GetBlocked() override { return Active(); }
    void Write(quint16, const QByteArray &) override { }
};

class ConnectionManager : public ::testing::Test
{
protected:
    // m_Device is built by its member initializer before SetUp, so the default tables go onto the
    // module that the USB connectors reach.
    void SetUp() override { m_Tables = TSimDefaultModule::Install(Module()); }

    void TearDown() override
    {
        // The manager is shut down before it is freed, so its threads stop while the fixture's
        // device and records still exist.
        if (m_Manager)
            m_Manager->DoBeforeDestroy();
        m_Manager.reset();
        // The captured log is printed only for failed tests.
        if (HasFailure())
            std::cerr << m_Log.Entries().join(u'\n').toStdString() << std::endl;
    }

    TSimModule &Module() { return m_Device->Module(); }

    std::shared_ptr<TConnector> UsbConnector()
    {
        // Every call makes a new connector on the same simulated device, so a second mode built
        // from it reaches the same module.
        return std::make_shared<THIDConnector>(std::make_shared<TSimHIDBackend>(m_Device));
    }

    // The manager on the simulated device, with further connectors for other modes.
    void StartManager(std::map<TConnectionMode, TConnectorCreator> _Extra = {})
    {
        auto transports = std::make_shared<TTransportRegistry>();
        transports->Register(cmUSB, [this] { return UsbConnector(); });
        for (const auto &[mode, creator] : _Extra)
            transports->Register(mode, creator);
        // Short data-slot timeouts keep the waits on a silent or unplugged device brief.
        TConnectionManagerOptions options;
        options.Transports = transports;
        options.DataSlotTimeOuts.TableMs = 1500;
        options.DataSlotTimeOuts.OtherMs = 1500;
        options.DataSlotTimeOuts.WaitingRequestUsbMs = 1000;
        options.DataSlotTimeOuts.WaitingRequestOtherMs = 1000;
        options.ProgramMajor = ProgramMajor;
        m_Manager = std::make_unique<TConnectionManager>(options);
        m_Manager->SetSequenceTarget(Target());
        m_Manager->SetInformationTarget(InformationTarget());
        m_Manager->Start();
        // The connector appears only after Start, so the test polls for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_Manager->Connector() != nullptr; }, 5000));
        // The start's own mode event is not what the tests look at.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Model.Events.isEmpty(); }, 5000));
        m_Model.Events.clear();
    }

    void Note(const QString &_Call)
    {
        m_Model.Calls << _Call;
        // qApp->thread() is the main thread. A single call from anywhere else turns the flag
        // false.
        m_Model.AllOnMainThread = m_Model.AllOnMainThread && QThread::currentThread() == qApp->thread();
    }

    TConnectSequenceTarget Target()
    {
        TConnectSequenceTarget target;
        // Each target callback first notes its call name, so Calls shows the order of everything
        // the sequence invoked.
        target.AddKonfexEvent = [this](const QString &_Event) {
            Note(QStringLiteral("Event"));
            m_Model.Events << _Event;
        };
        target.UpdatePrivileges = [this] { Note(QStringLiteral("UpdatePrivileges")); };
        // The result text is read during the callback, while the data slot still holds that step's
        // reply.
        target.PasswordChecked
            = [this] { Note(QStringLiteral("PasswordChecked=") + m_Manager->DataSlot()->ResultText()); };
        target.InitUID = [this] {
            Note(QStringLiteral("InitUID=") + m_Manager->DataSlot()->ResultText());
            // The manager's state is captured inside the sequence. m_OnInitUID then lets a test
            // act at exactly this step.
            m_Model.ConnectedDuringSequence = m_Manager->Connected();
            m_Model.ReadyDuringSequence = m_Manager->Ready();
            if (m_OnInitUID)
                m_OnInitUID();
        };
        target.GetLockSuccess
            = [this] { Note(QStringLiteral("GetLockSuccess=") + m_Manager->DataSlot()->ResultText()); };
        target.SetProVersion = [this] { Note(QStringLiteral("SetProVersion")); };
        target.SetModemVersion = [this] { Note(QStringLiteral("SetModemVersion")); };
        target.SlogChannels = [this] {
            Note(QStringLiteral("SlogChannels"));
            return SlogChannels;
        };
        return target;
    }

    TInformationTarget InformationTarget()
    {
        TInformationTarget target;
        const auto note = [this](const char *_Kind, const QString &_Tag, const QString &_Information) {
            Note(QStringLiteral("Information"));
            m_Model.Information << QString::fromLatin1(_Kind) + u'|' + _Tag + u'|' + _Information;
        };
        // Each callback captures its own copy of note, so the callbacks stay usable after this
        // method returns. note itself reaches the fixture through this.
        target.ReceiveModuleStatusInformation = [note](const QString &_Tag, const QString &_Information) {
            note("status", _Tag, _Information);
        };
        target.ReceiveDebugInformation = [note](const QString &_Tag, const QString &_Information,
                                             bool _Unlimited, int _Type, const QDateTime &_Arrival) {
            // Information from the module is expected to arrive here as limited, without a type,
            // and without an arrival time.
            EXPECT_FALSE(_Unlimited);
            EXPECT_EQ(_Type, -1);
            EXPECT_FALSE(_Arrival.isValid());
            note("debug", _Tag, _Information);
        };
        target.ReceiveEvents = [note](const QString &_Tag, const QString &_Information) {
            note("events", _Tag, _Information);
        };
        return target;
    }

    bool WaitReady(int _TimeoutMs = 15000)
    {
        // qWaitFor keeps the event loop running while it polls, so callbacks posted to the main
        // thread run during the wait.
        return QTest::qWaitFor([&] { return m_Manager->Ready(); }, _TimeoutMs);
    }

    // Nothing connected, nothing under way.
    bool WaitIdle(int _TimeoutMs = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                // All three flags must be false at the same time.
                return !m_Manager->Connected() && !m_Manager->Connecting() && !m_Manager->Disconnecting();
            },
            _TimeoutMs);
    }

    // Queues a job with the data slot and returns at once; the outcome lands in _Result.
    struct TQueuedOutcome
    {
        int Success = 0;
        int Failure = 0;
        QString ResultText;
    };
    void Queue(TJob _Job, TQueuedOutcome &_Outcome)
    {
        // _Outcome is captured by reference, so it must outlive the job. The tests keep it as a
        // local until the job is done.
        _Job.CallbackProcedure = [this, &_Outcome] {
            ++_Outcome.Success;
            _Outcome.ResultText = m_Manager->DataSlot()->ResultText();
        };
        _Job.CallbackProcedureCaseOfFailure = [this, &_Outcome] {
            ++_Outcome.Failure;
            _Outcome.ResultText = m_Manager->DataSlot()->ResultText();
        };
        // CreateJob is retried for up to 10 s while it returns false.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_Manager->DataSlot()->CreateJob(_Job); }, 10000));
    }
    bool WaitJobDone(int _TimeoutMs = 30000)
    {
        // The extra event pass after the slot empties lets a callback already posted to the main
        // thread run before the caller reads the outcome.
        const bool done = QTest::qWaitFor([&] { return !m_Manager->DataSlot()->HasJob(); }, _TimeoutMs);
        QCoreApplication::processEvents();
        return done;
    }

    static TJob SelectJob(const QString &_Table)
    {
        TJob job;
        job.JobType = jtSelect;
        job.Table = _Table;
        job.ProgressbarText = QStringLiteral("select");
        return job;
    }

    // Counts history lines that contain _Part anywhere, not only whole matching lines.
    int Sent(const QString &_Part) { return int(Module().CommandHistory().filter(_Part).size()); }

    TLogCapture m_Log;
    std::shared_ptr<TSimUsbDevice> m_Device = std::make_shared<TSimUsbDevice>();
    std::shared_ptr<TSimTables> m_Tables;
    TModelRecord m_Model;
    std::function<void()> m_OnInitUID;
    // Reset explicitly in TearDown after DoBeforeDestroy, rather than left to member destruction.
    std::unique_ptr<TConnectionManager> m_Manager;
};

// ---------------------------------------------------------------------------------------------
// The connect sequence

enum class TPassword { None, Admin, SuperAdmin, Wrong };

struct TSequenceCase
{
    const char *Name;
    const char *HardwareDescription;
    TPassword Password;
    bool Follow;
    TModuleIdentification Identification;
    // The module's command lines after the type query, in order.
    QStringList Commands;
    // The password check's result text handed to the model; empty: no check ran.
    QString PasswordResult;
    // The program events of the connect, in order.
    QStringList Events;
};

// The wrong password is the MD5 digest of "0000". None gives an empty digest, and then no password
// check runs.
QString Digest(TPassword _Password)
{
    switch (_Password) {
    case TPassword::None:
        return QString();
    case TPassword::Admin:
        return TSimDefaultModule::AdminDigest();
    case TPassword::SuperAdmin:
        return TSimDefaultModule::SuperAdminDigest();
    case TPassword::Wrong:
        return THasherMD5::HashMD5(QStringLiteral("0000"));
    }
    return QString();
}

QList<TSequenceCase> SequenceCases()
{
    const QString admin = TSimDefaultModule::AdminDigest();
    const QString super = TSimDefaultModule::SuperAdminDigest();
    const QString wrong = THasherMD5::HashMD5(QStringLiteral("0000"));
    const QString uid = Prop(QStringLiteral("ID:UID?"));
    const QString ap2 = Prop(QStringLiteral("PERM:AP2="));
    const QString ap1 = Prop(QStringLiteral("PERM:AP1="));
    // The log set-up sent to a module of the program's own major version, before the lock query.
    const QStringList logSetUp { Prop(QStringLiteral("SLOG:ENABLED=") + SlogChannels),
        Prop(QStringLiteral("REM:STATE=1")) };
    const QString lock = Prop(QStringLiteral("NIVO:FCFF?"));
    const QString connecting = Text("ReConnecting");
    const QString connected = Text("ReConnected");
    // Replaces "%s" in the localized text with the major version plus ".x", so "7" becomes "7.x".
    const auto oldVersion = [](const char *_Name, const char *_Major) {
        return Text(_Name).replace(QStringLiteral("%s"), QLatin1String(_Major) + QStringLiteral(".x"));
    };
    // Each case lists the commands after the type query. With miMaybe the sequence stops after the
    // privilege check, with no log set-up and no lock query.
    return {
        { "AdminPassword", "Kestrel4_S_RUVU*#8", TPassword::Admin, false, miYes,
            QStringList { uid, ap2 + admin, ap1 + admin } + logSetUp + QStringList { lock },
            QStringLiteral("ADMIN_PASSWORD_ACCEPTED"), { connecting, connected } },
        { "SuperAdminPassword", "Kestrel4_S_RUVU*#8", TPassword::SuperAdmin, false, miYes,
            QStringList { uid, ap2 + super } + logSetUp + QStringList { lock },
            QStringLiteral("SUPER_ADMIN_PASSWORD_ACCEPTED"), { connecting, connected } },
        // Two rounds of both checks, then the lowest level.
        { "WrongPassword", "Kestrel4_S_RUVU*#8", TPassword::Wrong, false, miYes,
            QStringList { uid, ap2 + wrong, ap1 + wrong, ap2 + wrong, ap1 + wrong } + logSetUp
                + QStringList { lock },
            QStringLiteral("ADMIN_PASSWORD_NOT_ACCEPTED"), { connecting, connected } },
        { "NoPassword", "Kestrel4_S_RUVU*#8", TPassword::None, false, miYes,
            QStringList { uid } + logSetUp + QStringList { lock }, QString(), { connecting, connected } },
        // Following goes on after the reconnect: its event-list channel is switched on too.
        { "FollowingSwitchesEventReportsOn", "Kestrel4_S_RUVU*#8", TPassword::Admin, true, miYes,
            QStringList { uid, ap2 + admin, ap1 + admin, Prop(QStringLiteral("SLOG:ENABLED=") + SlogChannels + QStringLiteral(",DBEV")),
                Prop(QStringLiteral("REM:STATE=1")) }
                + QStringList { QStringLiteral("TAB => EVENTS<00>EVREP_ADD=1"),
                    QStringLiteral("TAB => EVENTS<00>EVREP_CHONE=1"),
                    QStringLiteral("TAB => EVENTS<00>EVREP_DEL=1"), lock },
            QStringLiteral("ADMIN_PASSWORD_ACCEPTED"), { connecting, connected } },
        // Another major version: identification and privileges only.
        { "OlderModule", "Kestrel4_S_RUVU*#7", TPassword::Admin, false, miMaybe,
            { uid, ap2 + admin, ap1 + admin }, QStringLiteral("ADMIN_PASSWORD_ACCEPTED"),
            { connecting, oldVersion("OldFirmware", "7"), connected } },
        { "NewerModule", "Kestrel4_S_RUVU*#9", TPassword::Admin, false, miMaybe,
            { uid, ap2 + admin, ap1 + admin }, QStringLiteral("ADMIN_PASSWORD_ACCEPTED"),
            { connecting, oldVersion("OldKonfex", "9"), connected } },
        { "NoVersionIsMajorTwo", "Kestrel4_S_RUVU", TPassword::Admin, false, miMaybe,
            { uid, ap2 + admin, ap1 + admin }, QStringLiteral("ADMIN_PASSWORD_ACCEPTED"),
            { connecting, oldVersion("OldFirmware", "2"), connected } },
    };
}

TEST_F(ConnectionManager, ConnectSequenceRunsStepByStep)
{
    StartManager();
    // One manager serves all the cases. Each case disconnects at its end, so the next one starts
    // from idle.
    for (const TSequenceCase &c : SequenceCases()) {
        SCOPED_TRACE(c.Name);
        // The record is reset for each case, so the calls and events of one case do not reach the
        // next.
        m_Model = TModelRecord();
        // The type reply is set before connecting. It decides both the identification result and
        // the major version.
        Module().SetProperty(
            QStringLiteral("Version:HW_Description"), QString::fromLatin1(c.HardwareDescription));
        Module().ClearCommandHistory();
        m_Manager->SetFollow(c.Follow);

        m_Manager->Connect(Digest(c.Password), TConnectorConfig());
        ASSERT_TRUE(WaitReady());
        EXPECT_EQ(m_Manager->IsIdentifiedModuleType(), c.Identification);
        EXPECT_EQ(m_Manager->ConnectedModuleType(), QStringLiteral("Kestrel4_S_RUVU"));
        EXPECT_EQ(m_Manager->ProgressbarTransferMode(), tmNone);
        EXPECT_FALSE(m_Manager->DataSlot()->WaitingRequest());

        const QStringList history = Module().CommandHistory();
        ASSERT_FALSE(history.isEmpty());
        EXPECT_EQ(history.first(), Prop(QStringLiteral("Version:HW_Description?")));
        // history.mid(1) skips the type query, which the line above already checks.
        EXPECT_EQ(history.mid(1), c.Commands);
        EXPECT_EQ(m_Model.Events, c.Events);

        // The models heard of it on the main thread, in the sequence's order.
        EXPECT_TRUE(m_Model.AllOnMainThread);
        // The expected order of model calls: both versions first, then the UID, then either the
        // password result or, with no password, a privileges update.
        QStringList expectedCalls { QStringLiteral("SetProVersion"), QStringLiteral("SetModemVersion"),
            QStringLiteral("InitUID=ID:UID=") + QLatin1String(TSimDefaultModule::UID) };
        expectedCalls << (c.PasswordResult.isEmpty() ? QStringLiteral("UpdatePrivileges")
                                                     : QStringLiteral("PasswordChecked=") + c.PasswordResult);
        // Only a fully identified module gets the channels query and the lock query.
        // GetLockSuccess's result text is expected to be empty.
        if (c.Identification == miYes)
            expectedCalls << QStringLiteral("SlogChannels") << QStringLiteral("GetLockSuccess=");
        QStringList calls = m_Model.Calls;
        calls.removeAll(QStringLiteral("Event"));
        // The module answers "REM:STATE=1" with its whole state, unasked.
        calls.removeAll(QStringLiteral("Information"));
        EXPECT_EQ(calls, expectedCalls);
        // Connected already while the sequence ran, ready only once it was over.
        EXPECT_TRUE(m_Model.ConnectedDuringSequence);
        EXPECT_FALSE(m_Model.ReadyDuringSequence);

        // Returns true once disconnected within 15 s, so the next case starts from idle.
        ASSERT_TRUE(m_Manager->DisconnectAndWait(15000));
    }
}

struct TRefusalCase
{
    const char *Name;
    const char *HardwareDescription;
    QString Event;
    bool UnknownTypeLogged;
};

TEST_F(ConnectionManager, DeviceOfAnotherTypeIsRefusedAndTheLinkCloses)
{
    StartManager();
    // A known type of another model is named in its event. An unknown type gets its own event and
    // also a log line.
    const TRefusalCase cases[] = {
        { "KnownType", "Kestrel4_Z6*#8",
            Text("KnownModuleType").replace(QStringLiteral("%s"), QStringLiteral("(Kestrel4 Z6)")), false },
        { "UnknownType", "Orrin_Panel_X", Text("UnknownModuleType"), true },
    };
    for (const TRefusalCase &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Model = TModelRecord();
        m_Log.Clear();
        Module().SetProperty(
            QStringLiteral("Version:HW_Description"), QString::fromLatin1(c.HardwareDescription));
        Module().ClearCommandHistory();

        m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
        // The Disconnected event marks the end of the refused attempt. Idle is awaited after it,
        // so the connector's state is final before it is checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_Model.Events.contains(Text("Disconnected")); }, 15000));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(m_Manager->IsIdentifiedModuleType(), miNo);
        EXPECT_FALSE(m_Manager->Connector()->IsConnected());
        EXPECT_EQ(m_Model.Events, QStringList({ Text("ReConnecting"), c.Event, Text("Disconnected") }));
        // Nothing beyond the type query reached the device but the end of the session.
        EXPECT_EQ(Module().CommandHistory(),
            QStringList(
                { Prop(QStringLiteral("Version:HW_Description?")), Prop(QStringLiteral("REM:STOP=1")) }));
        // The sequence stopped before the UID step.
        EXPECT_EQ(m_Model.Calls.filter(QStringLiteral("InitUID")).size(), 0);
        EXPECT_EQ(!m_Log.Matching(QStringLiteral("Unknown Nivo module type: Orrin_Panel_X")).isEmpty(),
            c.UnknownTypeLogged);
    }
}

TEST_F(ConnectionManager, DisconnectDuringTheSequenceStopsBeforeTheNextStep)
{
    StartManager();
    // Disconnecting from inside InitUID: the sequence must stop right after the UID query, with no
    // privilege check, no lock query and no ReConnected event.
    m_OnInitUID = [this] { m_Manager->Disconnect(); };
    Module().ClearCommandHistory();
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Model.Events.contains(Text("Disconnected")); }, 15000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Sent(QStringLiteral("ID:UID?")), 1);
    EXPECT_EQ(Sent(QStringLiteral("PERM:")), 0);
    EXPECT_EQ(Sent(QStringLiteral("NIVO:FCFF?")), 0);
    EXPECT_FALSE(m_Model.Events.contains(Text("ReConnected")));
    // No request is left waiting, so nothing resumes later.
    EXPECT_FALSE(m_Manager->DataSlot()->WaitingRequest());
}

TEST_F(ConnectionManager, SilentModuleWaitsForTheTypeUntilCancelled)
{
    StartManager();
    // The device stops answering, so the type query never gets a reply.
    m_Device->SetSilent(true);
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    // This log line shows that the type is still unknown, which means the sequence is waiting at
    // that step.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !m_Log.Matching(QStringLiteral("IsIdentifiedModuleType = miNone")).isEmpty(); }, 15000));
    // Still waiting: the progress window shows the type step.
    QTest::qWait(200);
    EXPECT_TRUE(m_Manager->Connecting());
    EXPECT_FALSE(m_Manager->Ready());
    EXPECT_EQ(m_Manager->ProgressbarTransferMode(), tmConnecting);
    EXPECT_EQ(m_Manager->ProgressbarText(),
        Text("Connecting") + QStringLiteral("\r\n") + Text("ConnectingGetModuleType"));

    // The progress window's Cancel.
    m_Manager->SetCancel(true);
    // Cancel is set before Disconnect, in the same order as the progress window, and the manager
    // must then come to idle.
    m_Manager->Disconnect();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(m_Model.Events.contains(Text("Disconnected")));
    EXPECT_FALSE(m_Manager->Connector()->IsConnected());
    // Once the manager is idle, the progress mode is back to tmNone.
    EXPECT_EQ(m_Manager->ProgressbarTransferMode(), tmNone);
}

// ---------------------------------------------------------------------------------------------
// Disconnect and link loss

TEST_F(ConnectionManager, DisconnectSaysGoodbyeToTheModule)
{
    StartManager();
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    ASSERT_TRUE(WaitReady());
    Module().ClearCommandHistory();
    m_Model = TModelRecord();

    ASSERT_TRUE(m_Manager->DisconnectAndWait(15000));
    // The goodbye order is: remote state off, log reduced to DEBUG, then stop.
    EXPECT_EQ(Module().CommandHistory(),
        QStringList({ Prop(QStringLiteral("REM:STATE=0")), Prop(QStringLiteral("SLOG:ENABLED=DEBUG")),
            Prop(QStringLiteral("REM:STOP=1")) }));
    EXPECT_EQ(m_Model.Events, QStringList({ Text("ReDisconnecting"), Text("Disconnected") }));
    // Disconnecting also refreshes the privileges in the models.
    EXPECT_TRUE(m_Model.Calls.contains(QStringLiteral("UpdatePrivileges")));
    EXPECT_FALSE(m_Manager->Connector()->IsConnected());
    EXPECT_EQ(m_Manager->ProgressbarTransferMode(), tmNone);
}

TEST_F(ConnectionManager, LinkLossPausesTheJobAndTheReconnectFinishesIt)
{
    // A table big enough that the unplug falls into the middle of its reading.
    ASSERT_TRUE(m_Tables->Seed(QStringLiteral("INEV"), 300));
    StartManager();
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    ASSERT_TRUE(WaitReady());

    TQueuedOutcome reference;
    Queue(SelectJob(QStringLiteral("INEV")), reference);
    ASSERT_TRUE(WaitJobDone());
    ASSERT_EQ(reference.Success, 1);
    // The reference result has 300 CR characters, matching the 300 seeded records. The interrupted
    // read is compared against this result.
    ASSERT_EQ(reference.ResultText.count(u'\r'), 300);

    // A 20 ms delay per reply slows the read, so the unplug below lands after at least five
    // "INEV::::[+" requests but before the read ends.
    m_Device->SetReplyDelay(20);
    Module().ClearCommandHistory();
    m_Model.Events.clear();
    TQueuedOutcome interrupted;
    Queue(SelectJob(QStringLiteral("INEV")), interrupted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sent(QStringLiteral("INEV::::[+")) >= 5; }, 15000));

    m_Device->Unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Model.Events.contains(Text("Disconnected")); }, 15000));
    // The job is kept and waits for the link instead of failing.
    EXPECT_TRUE(m_Manager->DataSlot()->WaitingRequest());
    EXPECT_TRUE(m_Manager->DataSlot()->HasJob());
    EXPECT_FALSE(m_Manager->Ready());

    // Only the device is plugged back in. The reconnect and the resumed job come from the manager
    // alone.
    m_Device->Replug();
    ASSERT_TRUE(WaitJobDone());
    EXPECT_TRUE(m_Manager->Ready());
    // The automatic reconnect announces no ReConnecting event, only the two events listed.
    EXPECT_EQ(m_Model.Events, QStringList({ Text("Disconnected"), Text("ReConnected") }));
    // The whole sequence ran again.
    EXPECT_EQ(Sent(QStringLiteral("Version:HW_Description?")), 1);
    // The history was cleared before the second job, so each count of 1 is the single run after
    // the replug.
    EXPECT_EQ(Sent(QStringLiteral("ID:UID?")), 1);
    EXPECT_EQ(Sent(QStringLiteral("NIVO:FCFF?")), 1);
    // The paused job finished with exactly what an undisturbed read gives.
    EXPECT_EQ(interrupted.Success, 1);
    EXPECT_EQ(interrupted.Failure, 0);
    EXPECT_EQ(interrupted.ResultText, reference.ResultText);
}

// ---------------------------------------------------------------------------------------------
// What the module sends unasked

TEST_F(ConnectionManager, UnaskedMessagesReachTheModelsOnTheMainThread)
{
    StartManager();
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    ASSERT_TRUE(WaitReady());
    // The module's report of its whole state after "REM:STATE=1" ends with WSCP.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !m_Model.Information.filter(QStringLiteral("{WSCP=")).isEmpty(); }, 10000));
    // Reset after the state report, so only the messages below are recorded.
    m_Model = TModelRecord();

    // Seven messages are sent and five are expected. USER:Kovacs and NOISE must reach no model,
    // and MSG keeps its second colon in the information.
    const char *messages[] = { "STATE:ARM=1", "USER:Kovacs", "DEBUG:GSM registered", "MSG:hello:world",
        "GSMA:+CREG: 1", "DBEV:7$add$ABC", "NOISE" };
    for (const char *message : messages)
        Module().SendUnasked(QString::fromLatin1(message));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Model.Information.size() >= 5; }, 10000));
    // A further 300 ms catches any late extra delivery that the size check alone would miss.
    QTest::qWait(300);
    EXPECT_EQ(m_Model.Information,
        QStringList({ QStringLiteral("status|STATE|ARM=1"), QStringLiteral("debug|DEBUG|GSM registered"),
            QStringLiteral("debug|MSG|hello:world"), QStringLiteral("debug|GSMA|+CREG: 1"),
            QStringLiteral("events|DBEV|7$add$ABC") }));
    EXPECT_TRUE(m_Model.AllOnMainThread);
}

// ---------------------------------------------------------------------------------------------
// Connection modes

TEST_F(ConnectionManager, ModeWithoutConnectorIsRefusedCleanly)
{
    StartManager();
    // None of these modes has a registered connector here. Each refusal must keep USB as the mode
    // and log the mode's name.
    for (TConnectionMode mode : { cmZax, cmNivoMon, cmDaveZav, cmUDP }) {
        SCOPED_TRACE(int(mode));
        EXPECT_FALSE(m_Manager->SetConnectionMode(mode));
        EXPECT_EQ(m_Manager->ConnectionMode(), cmUSB);
        EXPECT_FALSE(m_Log
                         .Matching(QStringLiteral("No connector for the connection mode ")
                             + TConnectionManager::ModeName(mode))
                         .isEmpty());
    }
    // The manager goes on as before.
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    // After the refusals, the USB connector still works.
    EXPECT_TRUE(WaitReady());
}

TEST_F(ConnectionManager, SwitchingTheModeReplacesTheConnectorWhileAJobRuns)
{
    // A second USB connector stands in for a network mode's.
    StartManager({ { cmUDP, [this] { return UsbConnector(); } } });
    // 200 records keep the select running while the mode switches.
    ASSERT_TRUE(m_Tables->Seed(QStringLiteral("INEV"), 200));
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    ASSERT_TRUE(WaitReady());
    const std::shared_ptr<TConnector> usb = m_Manager->Connector();

    m_Device->SetReplyDelay(10);
    TQueuedOutcome running;
    Queue(SelectJob(QStringLiteral("INEV")), running);
    // The switch happens once at least two select requests have gone out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sent(QStringLiteral("INEV::::[+")) >= 2; }, 15000));
    m_Model.Events.clear();
    ASSERT_TRUE(m_Manager->SetConnectionMode(cmUDP));
    EXPECT_EQ(m_Manager->ConnectionMode(), cmUDP);
    // The new connector may appear later than the mode change, so the test polls for it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_Manager->Connector() && m_Manager->Connector() != usb; }, 15000));
    ASSERT_TRUE(WaitIdle());
    // The cancelled job leaves the slot, so WaitJobDone returns without the success callback ever
    // having run.
    ASSERT_TRUE(WaitJobDone());
    // Replies come at full speed again for the new mode's connect.
    m_Device->SetReplyDelay(0);

    // The running job was cancelled, the old connection ended, the new mode announced.
    EXPECT_EQ(running.Success, 0);
    EXPECT_TRUE(usb->Terminated());
    EXPECT_FALSE(usb->IsConnected());
    EXPECT_TRUE(m_Model.Events.contains(Text("ReConnectionMode") + QStringLiteral(": ") + Text("cmUDP")));
    EXPECT_TRUE(m_Model.Events.contains(Text("Disconnected")));
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("New connection mode is cmUDP")).isEmpty());

    // The new mode connects, without the USB-only log set-up, and the slots work on fresh
    // channels of the new connector.
    Module().ClearCommandHistory();
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    ASSERT_TRUE(WaitReady());
    // No SLOG set-up is sent on a non-USB mode, while the lock query still runs once.
    EXPECT_EQ(Sent(QStringLiteral("SLOG:ENABLED")), 0);
    EXPECT_EQ(Sent(QStringLiteral("NIVO:FCFF?")), 1);
    TQueuedOutcome read;
    TJob job;
    job.JobType = jtRead;
    job.Todo = QStringLiteral("ID:UID?");
    // A plain read shows that the data slot works over the new connector.
    Queue(job, read);
    ASSERT_TRUE(WaitJobDone());
    EXPECT_EQ(read.ResultText, QStringLiteral("ID:UID=") + QLatin1String(TSimDefaultModule::UID));
    EXPECT_EQ(m_Manager->DataSlot()->Channel()->Connector(), m_Manager->Connector().get());
    // The information slot's channel may be rebuilt later, so it is polled until it uses the
    // current connector.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::shared_ptr<TChannel> channel = m_Manager->InformationSlot()->Channel();
            return channel && channel->Connector() == m_Manager->Connector().get();
        },
        5000));
}

TEST_F(ConnectionManager, BlockedByTheServerEndsTheConnectAttempt)
{
    // Under cmZax, every connect is blocked by the connector's GetBlocked.
    StartManager({ { cmZax, [] { return std::make_shared<TBlockedConnector>(); } } });
    ASSERT_TRUE(m_Manager->SetConnectionMode(cmZax));
    const QString modeEvent = Text("ReConnectionMode") + QStringLiteral(": ") + Text("cmZax");
    // The mode change is announced by an event, which is awaited and then cleared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Model.Events.contains(modeEvent); }, 5000));
    m_Model.Events.clear();
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Model.Events.contains(Text("Disconnected")); }, 10000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_Model.Events,
        QStringList({ Text("ReConnecting"), Text("ReBlockedByServer"), Text("Disconnected") }));
    // After the refusal, the connector is no longer active.
    EXPECT_FALSE(m_Manager->Connector()->Active());
}

// ---------------------------------------------------------------------------------------------
// Program exit

TEST_F(ConnectionManager, ExitWhileConnectedStopsEveryThread)
{
    // 300 records with 10 ms replies keep a job running when the exit starts.
    ASSERT_TRUE(m_Tables->Seed(QStringLiteral("INEV"), 300));
    StartManager();
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    ASSERT_TRUE(WaitReady());
    m_Device->SetReplyDelay(10);
    TQueuedOutcome running;
    Queue(SelectJob(QStringLiteral("INEV")), running);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sent(QStringLiteral("INEV::::[+")) >= 2; }, 15000));
    Module().ClearCommandHistory();

    // A weak pointer shows afterwards whether anything still owns the connector.
    std::weak_ptr<TConnector> connector = m_Manager->Connector();
    // Checked right after the call returns: the manager is terminated and has dropped both slots
    // and the connector, even though a job was running.
    m_Manager->DoBeforeDestroy();
    EXPECT_TRUE(m_Manager->IsTerminated());
    EXPECT_EQ(m_Manager->DataSlot(), nullptr);
    EXPECT_EQ(m_Manager->InformationSlot(), nullptr);
    EXPECT_EQ(m_Manager->Connector(), nullptr);
    EXPECT_TRUE(connector.expired());
    // The module was told goodbye; nothing calls into the models any more.
    EXPECT_GE(Sent(QStringLiteral("REM:STATE=0")), 1);
    EXPECT_GE(Sent(QStringLiteral("REM:STOP=1")), 1);
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("Finalize ready")).isEmpty());
    // A terminated manager refuses any mode change.
    EXPECT_FALSE(m_Manager->SetConnectionMode(cmUSB));
    // A second call changes nothing.
    m_Manager->DoBeforeDestroy();
    // Reset here, so TearDown finds no manager and skips a third DoBeforeDestroy.
    m_Manager.reset();
}

TEST_F(ConnectionManager, ExitWhileTheSequenceWaitsForASilentModule)
{
    StartManager();
    m_Device->SetSilent(true);
    m_Manager->Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !m_Log.Matching(QStringLiteral("IsIdentifiedModuleType = miNone")).isEmpty(); }, 15000));
    // Exiting while the sequence waits for a type that never comes must still finish and drop the
    // connector.
    m_Manager->DoBeforeDestroy();
    EXPECT_TRUE(m_Manager->IsTerminated());
    EXPECT_EQ(m_Manager->Connector(), nullptr);
}

TEST_F(ConnectionManager, ExitBeforeStart)
{
    auto transports = std::make_shared<TTransportRegistry>();
    transports->Register(cmUSB, [this] { return UsbConnector(); });
    TConnectionManagerOptions options;
    options.Transports = transports;
    TConnectionManager manager(options);
    // Without Start, the manager accepts a mode change. After DoBeforeDestroy it refuses one and
    // has no data slot.
    EXPECT_TRUE(manager.SetConnectionMode(cmUSB));
    manager.DoBeforeDestroy();
    EXPECT_EQ(manager.DataSlot(), nullptr);
    EXPECT_FALSE(manager.SetConnectionMode(cmUSB));
}

// The program's --demo switch: the demo's USB transport, registered where the manager takes its
// connectors from, finds the simulated module.
TEST(ConnectionManagerDemo, DemoUsbTransportReachesTheDemoModule)
{
    TLogCapture log;
    auto transports = std::make_shared<TTransportRegistry>();
    // Install registers the demo's transport in the registry the manager reads. demo is declared
    // before manager, so it outlives the manager at the end of the scope.
    const std::unique_ptr<TSimDemo> demo = TSimDemo::Install(*transports);
    TConnectionManagerOptions options;
    options.Transports = transports;
    TConnectionManager manager(options);
    manager.Start();
    manager.Connect(TSimDefaultModule::AdminDigest(), TConnectorConfig());
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.Ready(); }, 30000));
    EXPECT_EQ(manager.IsIdentifiedModuleType(), miYes);
    EXPECT_EQ(manager.ConnectedModuleType(), QStringLiteral("Kestrel4_S_RUVU"));
    manager.DoBeforeDestroy();
    // After the shutdown, the demo module has received the end of the session.
    EXPECT_GE(demo->Device().Module().CommandHistory().filter(QStringLiteral("REM:STOP=1")).size(), 1);
}

} // namespace
