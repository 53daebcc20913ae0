// The cloud directory client against the simulated directory on loopback HTTPS: each task is a
// whole login-task-logout cycle, results reach the main thread, faults end in their outcome
// texts, and certificates are checked.
#include "LogCapture.h"
#include "QStringPrinter.h"

#include "Connection/MainThreadCall.h"
#include "QivNext/QivNextClient.h"
#include "QivNext/SimQivNextServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The certificates are built once, on first use, and every fixture and every per-case server in
// this file shares them, so all servers present the same chain to the client.
const TSimCertificates &Certificates()
{
    static const TSimCertificates certificates = MakeSimCertificates();
    return certificates;
}

// The "isSuspended" member is sent as the text "true", not a boolean, and the list test still
// expects IsSuspended to be set. The firmware is a QJsonValue so a case can pass null; the list
// test expects an empty version for that, and "v2.1.0" read as "2.1.0".
QJsonObject Device(const QString &_Id, const QJsonValue &_Firmware, const QJsonArray &_Infos)
{
    return { { "id", _Id }, { "isBlocked", false }, { "isSuspended", "true" }, { "serialNumber", "SN1" },
        { "firmwareVersion", _Firmware }, { "deviceType", "Kestrel4_S" }, { "connectionInfos", _Infos } };
}

// One connection-info entry of a device, pairing an account number with an ICC.
QJsonObject Info(const QString &_Account, const QString &_Icc)
{
    return { { "accountNumber", _Account }, { "icc", _Icc } };
}

// Each test starts with a simulated directory already listening and holding the account that Job()
// logs in with. m_Log collects the log lines the client writes during the test.
class QivNextClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The PEM texts are checked before listening; a key or certificate that did not parse
        // would otherwise surface only as a ConnectionError in every test.
        ASSERT_FALSE(QSslKey(Certificates().KeyPem, QSsl::Ec, QSsl::Pem).isNull());
        ASSERT_FALSE(QSslCertificate(Certificates().CertificatePem, QSsl::Pem).isNull());
        ASSERT_TRUE(m_Server.Listen());
        m_Server.SetAccount("Acme", "installer", "s3cret-pw");
    }

    // With _Trusted false no extra CA is given, so the simulated directory's certificate is
    // unknown to the client; the untrusted-certificate cases rely on this. The 700 ms request
    // timeout keeps the silent-directory cases short.
    TQivNextClientOptions Options(bool _Trusted = true) const
    {
        TQivNextClientOptions options;
        if (_Trusted)
            options.ExtraCaCertificates = { QSslCertificate(Certificates().CaPem, QSsl::Pem) };
        options.RequestTimeoutMs = 700;
        options.MaxReplyBytes = 64 * 1024;
        options.PassIntervalMs = 10;
        return options;
    }

    // The credentials match the account SetUp gives the server. _Device names the module for
    // identifier tasks and stays empty for the device list.
    TQivNextClientJob Job(TQivNextClientTodoType _Todo, const QString &_Device = QString()) const
    {
        TQivNextClientJob job;
        job.Host = "127.0.0.1";
        job.Port = m_Server.Port();
        job.CompanyName = "Acme";
        job.UserName = "installer";
        job.Password = "s3cret-pw";
        job.TodoType = _Todo;
        job.Todo = _Device;
        return job;
    }

    // Runs the main thread's events (the simulated directory answers from them) until the
    // client is idle again.
    static bool WaitIdle(TQivNextClient &_Client, int _TimeoutMs = 8000)
    {
        // qWaitFor keeps processing events and returns false on timeout, so a client that never
        // goes idle fails the assertion instead of hanging the test.
        return QTest::qWaitFor([&] { return !_Client.Active(); }, _TimeoutMs);
    }

    // The request paths in the order the server received them.
    QStringList Paths() const
    {
        QStringList paths;
        for (const auto &request : m_Server.Requests())
            paths << request.Path;
        return paths;
    }

    TSimQivNextServer m_Server { Certificates() };
    TLogCapture m_Log;
};

TEST_F(QivNextClientTest, DeviceListIsOneCycleAndReachesTheMainThread)
{
    // The second device repeats account "1234" and adds "12"; its ICCs differ from the first
    // device's.
    m_Server.SetDevices({ Device("01000000A1F00C", "v2.1.0", { Info("1234", "8936"), Info("5678", "8936") }),
        Device("02AABBCCDDEEFF", QJsonValue(), { Info("1234", "1111"), Info("12", "2222") }) });
    TQivNextClient client(Options());
    bool onMainThread = false;
    QList<TDevice> devices;
    QString outcome = "unset";
    TQivNextClientJob job = Job(tdGetDeviceList);
    // The callback copies the outcome and list while it runs and records the thread it ran on.
    job.CallbackProcedure = [&] {
        onMainThread = IsMainThread();
        outcome = client.GetErrorMessage();
        devices = client.GetDeviceList();
    };
    client.Open(job);
    ASSERT_TRUE(WaitIdle(client));

    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(outcome, QString());
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].Id, "01000000A1F00C");
    EXPECT_EQ(devices[0].FirmwareVersion, "2.1.0");
    EXPECT_EQ(devices[1].FirmwareVersion, "");
    EXPECT_TRUE(devices[0].IsSuspended);
    EXPECT_FALSE(devices[0].IsBlocked);
    // Both infos of the first device carry "8936", which appears only once in the result.
    EXPECT_EQ(devices[0].Iccs(), "8936");
    // Account numbers are joined with commas in the order of the infos.
    EXPECT_EQ(devices[0].AccountNumbers(), "1234,5678");
    // "12" is already part of the text built so far.
    EXPECT_EQ(devices[1].AccountNumbers(), "1234");
    // Reading the list hands it over, so a second read returns nothing.
    EXPECT_TRUE(client.GetDeviceList().isEmpty()) << "the list was handed over";

    // One task is exactly one cycle: login, one request, logout.
    EXPECT_EQ(Paths(),
        QStringList({ TSimQivNextServer::LoginPath, TSimQivNextServer::DeviceListPath,
            TSimQivNextServer::LogoutPath }));
    // The device-list request carries a single space as its hash.
    EXPECT_EQ(m_Server.Requests().at(1).Body.value("hash").toString(), " ");
    EXPECT_EQ(m_Server.OpenSessions(), 0);
    EXPECT_EQ(client.Status(), nsDisconnected);
    EXPECT_EQ(client.Todo(), tdNothing);

    // A second import asks for the whole list again.
    client.Open(job);
    ASSERT_TRUE(WaitIdle(client));
    // Requests 3 to 5 are the second cycle, so index 4 is its device-list request; its hash is
    // again a space, showing nothing carries over from the first list.
    EXPECT_EQ(m_Server.Requests().at(4).Body.value("hash").toString(), " ");

    // Neither the password nor a session is ever written to the log.
    const QString log = m_Log.Entries().join('\n');
    EXPECT_FALSE(log.contains("s3cret-pw"));
    EXPECT_FALSE(log.contains("session-"));
    EXPECT_TRUE(log.contains("New status: nsAuthenticated"));
}

TEST_F(QivNextClientTest, ConnectionParametersNameTheServerAndTheOwnIdentifier)
{
    const struct
    {
        const char *Name;
        QString AnswerHost;
        QString ExpectedHost;
    } cases[] = {
        { "a server of its own", "zax.example", "zax.example" },
        { "the directory's own host", "localhost", "127.0.0.1" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Server.SetConnectionParameters("01000000A1F00C", "11A2B", c.AnswerHost, 3333);
        TQivNextClient client(Options());
        client.Open(Job(tdGetKonfexIdentifier, "01000000A1F00C"));
        ASSERT_TRUE(WaitIdle(client));
        EXPECT_EQ(client.GetErrorMessage(), QString());
        const TQivNextConnectionParameters parameters = client.GetConnectionParameters();
        EXPECT_EQ(parameters.Host, c.ExpectedHost);
        EXPECT_EQ(parameters.Port, 3333);
        EXPECT_EQ(parameters.KonfexIdentifier, "11A2B");
        EXPECT_EQ(m_Server.OpenSessions(), 0);
    }
}

// Every case gets a fresh server, so one case's fault or account change cannot reach the next
// case.
TEST_F(QivNextClientTest, FaultsEndInTheirOutcome)
{
    const struct
    {
        const char *Name;
        std::function<void(TSimQivNextServer &)> Arrange;
        TQivNextClientTodoType Todo;
        bool Trusted;
        QString Outcome;
        TQivNextStatus Status;
    } cases[] = {
        { "wrong password", [](TSimQivNextServer &_S) { _S.SetAccount("Acme", "installer", "other"); },
            tdGetDeviceList, true, "Invalid username or password", nsAutheticationFailed },
        { "company blocked", [](TSimQivNextServer &_S) { _S.SetBlocked("Company blocked"); }, tdGetDeviceList,
            true, "Company blocked", nsBlocked },
        { "unknown module", [](TSimQivNextServer &) {}, tdGetKonfexIdentifier, true, "Access denied",
            nsDisconnected },
        { "malformed login answer",
            [](TSimQivNextServer &_S) { _S.SetFault(sqfMalformed, TSimQivNextServer::LoginPath); },
            tdGetDeviceList, true, TQivNextClient::MalformedReply, nsDisconnected },
        { "device without an identifier",
            [](TSimQivNextServer &_S) {
                _S.SetDevices({ Device("02AABBCCDDEEFF", "1.0", {}) });
                _S.SetFault(sqfMissingMember, TSimQivNextServer::DeviceListPath);
            },
            tdGetDeviceList, true, TQivNextClient::MalformedReply, nsDisconnected },
        { "oversized device list",
            [](TSimQivNextServer &_S) { _S.SetFault(sqfOversize, TSimQivNextServer::DeviceListPath); },
            tdGetDeviceList, true, TQivNextClient::ConnectionError, nsDisconnected },
        { "silent directory", [](TSimQivNextServer &_S) { _S.SetFault(sqfSilence); }, tdGetDeviceList, true,
            TQivNextClient::ConnectionError, nsDisconnected },
        { "untrusted certificate", [](TSimQivNextServer &) {}, tdGetDeviceList, false,
            TQivNextClient::ConnectionError, nsDisconnected },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSimQivNextServer server(Certificates());
        ASSERT_TRUE(server.Listen());
        server.SetAccount("Acme", "installer", "s3cret-pw");
        server.SetConnectionParameters("01000000A1F00C", "11A2B", "zax.example", 3333);
        c.Arrange(server);
        TQivNextClient client(Options(c.Trusted));
        int callbacks = 0;
        TQivNextClientJob job = Job(c.Todo, "01000000FFF00C");
        job.Port = server.Port();
        job.CallbackProcedure = [&] { ++callbacks; };
        client.Open(job);
        ASSERT_TRUE(WaitIdle(client));
        EXPECT_EQ(client.GetErrorMessage(), c.Outcome);
        EXPECT_EQ(client.Status(), c.Status);
        // Exactly one callback per task, whatever the fault.
        EXPECT_EQ(callbacks, 1) << "every ending of a task is reported";
        EXPECT_TRUE(client.GetDeviceList().isEmpty());
        // (A login answer the client cannot read leaves a session it never learnt of.)
        if (c.Outcome != TQivNextClient::MalformedReply || c.Todo != tdGetDeviceList
            || server.Requests().size() > 1) {
            EXPECT_EQ(server.OpenSessions(), 0) << "no session outlives its task";
        }
    }
    // At least one case, the untrusted certificate, must leave a refusal in the log.
    EXPECT_FALSE(m_Log.Matching("Certificate refused").isEmpty());
}

// A CA handed to one client at run time (the demo's) is trusted by that client's later requests
// and by nothing else in the process.
TEST_F(QivNextClientTest, AddedCaIsTrustedByThatClientAlone)
{
    m_Server.SetDevices({ Device("01000000A1F00C", "1.0", {}) });
    // Both clients start without the simulated CA, so both are refused at first.
    TQivNextClient client(Options(false));
    TQivNextClient other(Options(false));
    const auto run = [this](TQivNextClient &_Client) {
        _Client.Open(Job(tdGetDeviceList));
        EXPECT_TRUE(WaitIdle(_Client));
        return _Client.GetErrorMessage();
    };
    EXPECT_EQ(run(client), TQivNextClient::ConnectionError);

    const QSslCertificate ca(Certificates().CaPem, QSsl::Pem);
    // The CA is added to this client only, after it has already failed once.
    client.AddCaCertificates({ ca });
    EXPECT_EQ(run(client), QString());
    EXPECT_EQ(client.GetDeviceList().size(), 1);
    EXPECT_EQ(run(other), TQivNextClient::ConnectionError);
    EXPECT_FALSE(QSslConfiguration::defaultConfiguration().caCertificates().contains(ca));
}

TEST_F(QivNextClientTest, UnansweredIdentifierRequestRepeatsUntilReplaced)
{
    // Only the identifier request goes unanswered; login and logout still reply.
    m_Server.SetFault(sqfSilence, TSimQivNextServer::IdentifierPath);
    TQivNextClient client(Options());
    client.Open(Job(tdGetKonfexIdentifier, "01000000A1F00C"));
    // Two identifier requests prove the client repeats the unanswered one rather than giving up
    // after the timeout.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Paths().count(TSimQivNextServer::IdentifierPath) >= 2; }, 10000));
    EXPECT_EQ(client.Todo(), tdGetKonfexIdentifier);

    // A new task replaces it; the abandoned session is logged out.
    m_Server.SetFault(sqfNone, TSimQivNextServer::IdentifierPath);
    m_Server.SetDevices({});
    client.Open(Job(tdGetDeviceList));
    ASSERT_TRUE(WaitIdle(client));
    EXPECT_EQ(client.GetErrorMessage(), QString());
    // The abandoned session is logged out on its own schedule, so the test waits for it rather
    // than checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_Server.OpenSessions() == 0; }, 3000));
}

} // namespace
