/*
 * Exercises the HID transport backends against real endpoints. A local Unix-domain echo server
 * stands in for the simulator end of the socket backend. Against it the tests check enumeration,
 * whole-report round trips, hang-up detection and the full connector path. Further tests check how
 * THIDControl picks its default backend from an explicit setting or an environment variable. The
 * last ones check that the hidapi backend finds no device without logging an error, and how errno
 * values and message texts map to the not-connected code.
 */
#include "Connection/Channel.h"
#include "FakeHIDDevice.h"
#include "HID/HIDApiBackend.h"
#include "HID/HIDConnector.h"
#include "HID/HIDControl.h"
#include "HID/HIDSocketBackend.h"
#include "LogCapture.h"
#include "WaitUntil.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using KonfexTest::WaitUntil;

namespace {

// The serving side of the simulator socket, reduced to an echo: every 65-byte record it
// receives goes back unchanged, cut into small pieces so the reader has to put records
// together again. One client at a time; DropClient hangs up on it.
class TEchoServer
{
public:
    explicit TEchoServer(const QString &_Path)
        : m_Path(_Path.toLocal8Bit())
    {
        // The path must leave room in sun_path for a terminating zero, which the zero-initialised
        // address supplies.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_Path.constData(), size_t(m_Path.size()));
        m_Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A failed bind or listen is recorded as a non-fatal test failure; the serving thread
        // still starts and simply never accepts anyone.
        if (::bind(m_Listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(m_Listener, 4) != 0)
            ADD_FAILURE() << "cannot serve " << m_Path.constData() << ": " << std::strerror(errno);
        // The thread starts last, so Serve only ever polls a listener that has already been set
        // up.
        m_Thread = std::thread([this] { Serve(); });
    }
    ~TEchoServer()
    {
        // Both loops check m_Stop after each 20 ms poll timeout, so join returns within about one
        // round; the listener is closed only after that, and unlinking frees the path for the next
        // bind.
        m_Stop = true;
        m_Thread.join();
        ::close(m_Listener);
        ::unlink(m_Path.constData());
    }

    // Echo sees the flag within one 20 ms round and returns; Serve then closes the client and
    // clears the flag, so a drop ends only the current client.
    void DropClient() { m_Drop = true; }
    int Clients() const { return m_Clients; }

private:
    // Polling with a timeout instead of blocking in accept4 lets the loop notice m_Stop even when
    // no client ever connects.
    void Serve()
    {
        while (!m_Stop) {
            pollfd listener { m_Listener, POLLIN, 0 };
            if (::poll(&listener, 1, 20) <= 0)
                continue;
            const int client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Counted before echoing, so Clients already includes a connection that is still being
            // served.
            ++m_Clients;
            Echo(client);
            ::close(client);
            m_Drop = false;
        }
    }

    void Echo(int _Client)
    {
        // Bytes of a partly received record wait here until the rest arrives.
        QByteArray pending;
        while (!m_Stop && !m_Drop) {
            pollfd peer { _Client, POLLIN, 0 };
            if (::poll(&peer, 1, 20) <= 0)
                continue;
            char buffer[256];
            const ssize_t count = ::recv(_Client, buffer, sizeof(buffer), 0);
            // Zero means the peer closed its end and a negative value means the read failed;
            // either way this client is finished.
            if (count <= 0)
                return;
            pending.append(buffer, count);
            while (pending.size() >= HIDReportSize) {
                // For a 65-byte record the offsets run 0, 7, …, 63, giving nine pieces of 7 bytes
                // and a last piece of 2.
                for (int offset = 0; offset < HIDReportSize; offset += 7) {
                    const int piece = std::min(7, HIDReportSize - offset);
                    // MSG_NOSIGNAL makes writing to a vanished peer return an error instead of
                    // raising SIGPIPE in the test process; a short send abandons the client.
                    if (::send(_Client, pending.constData() + offset, size_t(piece), MSG_NOSIGNAL) != piece)
                        return;
                }
                pending.remove(0, HIDReportSize);
            }
        }
    }

    const QByteArray m_Path;
    int m_Listener = -1;
    // These flags and the counter are shared between the test thread and the serving thread, hence
    // atomic.
    std::atomic<bool> m_Stop { false };
    std::atomic<bool> m_Drop { false };
    std::atomic<int> m_Clients { 0 };
    std::thread m_Thread;
};

class SocketBackendTest : public ::testing::Test
{
protected:
    QString SocketPath() const { return m_Dir.path() + QStringLiteral("/hid.sock"); }

    // The short /tmp template keeps the socket path well inside the sun_path length limit.
    QTemporaryDir m_Dir { QStringLiteral("/tmp/konfex-hid-XXXXXX") };
};

TEST_F(SocketBackendTest, ConnectableSocketIsOneDevice)
{
    THIDSocketBackend backend(SocketPath());
    // With no server listening nothing can connect, so enumeration finds no device.
    EXPECT_TRUE(backend.Enumerate(HIDVendorId, HIDProductId).isEmpty());

    TEchoServer server(SocketPath());
    const QList<THIDDeviceInfo> devices = backend.Enumerate(HIDVendorId, HIDProductId);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].SymLink, SocketPath());
    EXPECT_EQ(devices[0].VID, HIDVendorId);
    EXPECT_EQ(devices[0].PID, HIDProductId);
    // A zero vendor and product id matches the socket device, but a different non-zero pair does
    // not.
    EXPECT_EQ(backend.Enumerate(0, 0).size(), 1);
    EXPECT_TRUE(backend.Enumerate(0x1234, 0x0001).isEmpty());
    EXPECT_EQ(backend.Open(SocketPath() + QStringLiteral(".missing")), nullptr);
}

TEST_F(SocketBackendTest, CarriesWholeReportsBothWays)
{
    TEchoServer server(SocketPath());
    THIDSocketBackend backend(SocketPath());
    const std::unique_ptr<THIDDeviceHandle> device = backend.Open(SocketPath());
    ASSERT_NE(device, nullptr);

    std::vector<THIDBuffer> sent;
    for (quint8 seed = 1; seed <= 3; ++seed) {
        THIDBuffer report;
        for (int i = 0; i < HIDReportSize; ++i)
            report[i] = quint8(seed * 31 + i);
        int error = 0;
        ASSERT_EQ(device->Write(report.data(), error), HIDReportSize);
        sent.push_back(report);
    }
    for (const THIDBuffer &expected : sent) {
        THIDBuffer received {};
        int error = 0;
        int count = 0;
        // Pieces may still be on their way when a short wait runs out; they are kept.
        ASSERT_TRUE(WaitUntil([&] { return (count = device->Read(received.data(), 5, error)) != 0; }));
        ASSERT_EQ(count, HIDReportSize);
        EXPECT_EQ(received, expected);
    }
    THIDBuffer nothing {};
    int error = 0;
    // Every echoed report has been consumed, so a 10 ms read times out and returns 0.
    EXPECT_EQ(device->Read(nothing.data(), 10, error), 0);

    server.DropClient();
    // After the server hangs up, the read returns -1 well before its 5000 ms timeout and sets the
    // not-connected code.
    EXPECT_EQ(device->Read(nothing.data(), 5000, error), -1);
    EXPECT_EQ(error, HIDErrorDeviceNotConnected);
}

// The whole USB transport over the socket: a command written on channel 6 comes back from
// the echo as a reply on channel 6.
TEST_F(SocketBackendTest, ConnectorTalksThroughTheSocket)
{
    TLogCapture log;
    TEchoServer server(SocketPath());
    THIDConnector connector(std::make_shared<THIDSocketBackend>(SocketPath()));
    auto channel = std::make_shared<TChannel>(DataChannelIndex, smData, &connector);
    connector.AttachChannel(channel);
    connector.Open(TConnectorConfig());
    ASSERT_TRUE(connector.IsConnected());

    const QString echoed
        = QStringLiteral("A reply long enough for three reports and more: 0123456789 abcdef");
    // The echo hands back the same frames, and the channel delivers only the text in front of the
    // OK terminator.
    channel->Write(echoed + QStringLiteral("\r\nOK\r\n"));
    QString message;
    // If nothing is readable yet, the lambda waits up to 50 ms for data and returns false so
    // WaitUntil tries again.
    EXPECT_TRUE(WaitUntil([&] { return channel->Read(message) || (channel->WaitForData(50), false); }));
    EXPECT_EQ(message, echoed);

    server.DropClient();
    EXPECT_TRUE(WaitUntil([&] { return connector.ConnectionFailed(); }));
    // The server is still there, so the connector finds it again.
    EXPECT_TRUE(WaitUntil([&] { return connector.IsConnected(); }));
    connector.Close();
    // Captured log lines are printed only when an expectation failed.
    if (HasFailure())
        std::cerr << log.Entries().join(u'\n').toStdString() << std::endl;
}

TEST(HIDControlTest, BackendChoice)
{
    const QByteArray variable(THIDControl::SocketEnvironmentVariable);
    // Clears any explicit default so that the environment variable decides.
    THIDControl::SetDefaultBackend(nullptr);

    qunsetenv(variable.constData());
    EXPECT_NE(std::dynamic_pointer_cast<THIDApiBackend>(THIDControl::DefaultBackend()), nullptr);

    qputenv(variable.constData(), "/run/konfex-sim/usb.sock");
    const auto socket = std::dynamic_pointer_cast<THIDSocketBackend>(THIDControl::DefaultBackend());
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->SocketPath(), QStringLiteral("/run/konfex-sim/usb.sock"));
    // A newly made THIDControl takes its backend from the same default.
    EXPECT_NE(std::dynamic_pointer_cast<THIDSocketBackend>(THIDControl().Backend()), nullptr);

    const auto chosen = std::make_shared<TFakeHIDBackend>(std::make_shared<TFakeHIDDevice>());
    // An explicit backend takes precedence even though the socket variable is still set.
    THIDControl::SetDefaultBackend(chosen);
    EXPECT_EQ(THIDControl::DefaultBackend(), chosen);
    EXPECT_EQ(THIDControl().Backend(), chosen);

    // Restores the process-wide default and the environment so later tests start clean.
    THIDControl::SetDefaultBackend(nullptr);
    qunsetenv(variable.constData());
}

// hidapi is really linked and used: with no module attached the connector searches, finds
// nothing and says so, without any error.
TEST(HIDApiBackendTest, NoDeviceAttached)
{
    TLogCapture log;
    THIDConnector connector(std::make_shared<THIDApiBackend>());
    connector.Open(TConnectorConfig());
    EXPECT_FALSE(connector.IsConnected());
    EXPECT_EQ(log.Matching(QStringLiteral("Device not found")),
        QStringList { QStringLiteral("0|Open (HID.Connector)|Device not found") });
    // No captured entry may carry the 2| prefix; on failure the whole log is printed.
    EXPECT_TRUE(log.Entries().filter(QRegularExpression(QStringLiteral("^2\\|"))).isEmpty())
        << log.Entries().join(u'\n').toStdString();
    connector.Close();
}

TEST(HIDApiBackendTest, ErrorsMeaningTheDeviceIsGone)
{
    struct TCase
    {
        int Errno;
        const char *Text;
        int Expected;
    };
    const TCase cases[] = {
        { ENODEV, "hid_read_timeout: error reading from device: No such device", HIDErrorDeviceNotConnected },
        { EIO, "Input/output error", HIDErrorDeviceNotConnected },
        { ESHUTDOWN, "Cannot send after transport endpoint shutdown", HIDErrorDeviceNotConnected },
        { 0, "Success", HIDErrorDeviceNotConnected }, // poll saw the hang-up
        { EAGAIN, "hid_read_timeout: unexpected poll error (device disconnected)",
            HIDErrorDeviceNotConnected },
        { EINVAL, "Invalid argument", EINVAL },
        { EPERM, "Operation not permitted", EPERM },
    };
    // Both the errno and the text count: a zero errno and EAGAIN with a disconnect text still mean
    // the device is gone, while EINVAL and EPERM pass through unchanged.
    for (const TCase &test : cases)
        EXPECT_EQ(HIDApiErrorCode(test.Errno, QString::fromUtf8(test.Text)), test.Expected) << test.Text;
}

} // namespace
