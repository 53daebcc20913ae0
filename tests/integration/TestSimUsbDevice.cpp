// The simulated module over its USB side: 65-byte reports in and out through the in-process
// device seam and through the socket server, with the link's faults switched on. The host side
// here is a deliberately small stand-in for the program's transport, written from the report
// and frame layout rather than with the simulator's own packing code.
#include "Connection/Frame.h"
#include "Connection/FrameScanner.h"
#include "LogCapture.h"
#include "SimHIDBackend.h"
#include "SimSocketServer.h"
#include "SimUsbDevice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using TReport = std::array<quint8, HIDReportSize>;

const QByteArray Ok = "\r\nOK\r\n";
const QByteArray Error = "\r\nERROR\r\n";
const QByteArray UIDReply = "ID:UID=3A7F0C91B2" + Ok;

// Packs a stream into output reports of at most _Chunk stream bytes each.
QList<TReport> ToReports(const QByteArray &_Stream, int _Chunk = 60)
{
    QList<TReport> reports;
    for (qsizetype offset = 0; offset < _Stream.size(); offset += _Chunk) {
        const QByteArray piece = _Stream.mid(offset, _Chunk);
        TReport report {};
        report[0] = 0;
        report[1] = 1;
        report[2] = quint8(piece.size());
        std::memcpy(report.data() + 5, piece.constData(), size_t(piece.size()));
        reports.append(report);
    }
    return reports;
}

// The host's half of the link: sends channel texts as frames in reports, reassembles what
// comes back per channel. Read and write go through functions so the same host runs over the
// in-process handle and over the socket.
class THost
{
public:
    using TRead = std::function<int(quint8 *, int)>;
    using TWrite = std::function<bool(const quint8 *)>;

    THost(TRead _Read, TWrite _Write)
        : m_Read(std::move(_Read))
        , m_Write(std::move(_Write))
    { }

    static QByteArray Frames(const QByteArray &_Text, quint16 _Channel = 6)
    {
        static TFrameSequence sequence;
        return BuildFrames(_Channel, _Text, sequence);
    }

    void SendStream(const QByteArray &_Stream, int _Chunk = 60)
    {
        for (const TReport &report : ToReports(_Stream, _Chunk))
            ASSERT_TRUE(m_Write(report.data()));
    }
    void Send(const QByteArray &_Text, int _Chunk = 60) { SendStream(Frames(_Text), _Chunk); }

    // Reads reports until the channel holds a whole message (a data-channel reply with its
    // marker, an information message with its ETX), or nothing came for _TimeoutMs.
    std::optional<QByteArray> Receive(quint16 _Channel = 6, int _TimeoutMs = 5000)
    {
        for (;;) {
            if (std::optional<QByteArray> message = Take(_Channel))
                return message;
            TReport report {};
            const int read = m_Read(report.data(), _TimeoutMs);
            if (read != HIDReportSize)
                return std::nullopt;
            EXPECT_EQ(report[0], 0);
            EXPECT_EQ(report[1], 1);
            EXPECT_LE(report[2], 60);
            EXPECT_EQ(report[3], 0);
            EXPECT_EQ(report[4], 0);
            ++m_Reports;
            m_Scanner.Feed(QByteArrayView(reinterpret_cast<const char *>(report.data()) + 5, report[2]),
                [this](const TFrame &_Frame) { m_Received[_Frame.Channel] += _Frame.Data; });
        }
    }
    QByteArray Leftover(quint16 _Channel) const
    {
        return m_Received.count(_Channel) ? m_Received.at(_Channel) : QByteArray();
    }
    int Reports() const { return m_Reports; }

private:
    std::optional<QByteArray> Take(quint16 _Channel)
    {
        QByteArray &bytes = m_Received[_Channel];
        qsizetype end = -1;
        if (_Channel == 10) {
            const qsizetype etx = bytes.indexOf('\x03');
            end = etx < 0 ? -1 : etx + 1;
        } else {
            const qsizetype ok = bytes.indexOf(Ok);
            const qsizetype error = bytes.indexOf(Error);
            if (ok >= 0 && (error < 0 || ok < error))
                end = ok + Ok.size();
            else if (error >= 0)
                end = error + Error.size();
        }
        if (end < 0)
            return std::nullopt;
        const QByteArray message = bytes.left(end);
        bytes.remove(0, end);
        return message;
    }

    TRead m_Read;
    TWrite m_Write;
    TFrameScanner m_Scanner;
    std::map<quint16, QByteArray> m_Received;
    int m_Reports = 0;
};

// A device served through the in-process seam, opened the way the transport opens it.
class SimUsbDevice : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Open()); }

    bool Open()
    {
        const QList<THIDDeviceInfo> found = m_Backend.Enumerate(HIDVendorId, HIDProductId);
        if (found.size() != 1)
            return false;
        m_Handle = m_Backend.Open(found.first().SymLink);
        if (!m_Handle)
            return false;
        m_Host = std::make_unique<THost>(
            [this](quint8 *_Report, int _Timeout) {
                int error = 0;
                return m_Handle->Read(_Report, _Timeout, error);
            },
            [this](const quint8 *_Report) {
                int error = 0;
                return m_Handle->Write(_Report, error) == HIDReportSize;
            });
        return true;
    }

    std::shared_ptr<TSimUsbDevice> m_Device = std::make_shared<TSimUsbDevice>();
    TSimHIDBackend m_Backend { m_Device };
    std::unique_ptr<THIDDeviceHandle> m_Handle;
    std::unique_ptr<THost> m_Host;
};

TEST_F(SimUsbDevice, EnumeratesAsTheModuleWhileListedIdsMatch)
{
    const QList<THIDDeviceInfo> found = m_Backend.Enumerate(HIDVendorId, HIDProductId);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].SymLink, QStringLiteral("sim:usb0"));
    EXPECT_EQ(found[0].VID, 0x04D8);
    EXPECT_EQ(found[0].PID, 0x0054);
    EXPECT_EQ(m_Backend.Enumerate(0, 0).size(), 1);
    EXPECT_TRUE(m_Backend.Enumerate(HIDVendorId, 0x0055).isEmpty());
    EXPECT_EQ(m_Backend.Open(QStringLiteral("sim:usb1")), nullptr);
}

TEST_F(SimUsbDevice, PropertyReadGivesOneReply)
{
    m_Host->Send("PROP => ID:UID?\r\n");
    EXPECT_EQ(m_Host->Receive(), UIDReply);
    // Nothing else follows: no second reply, no stray bytes.
    EXPECT_EQ(m_Host->Receive(6, 100), std::nullopt);
    EXPECT_TRUE(m_Host->Leftover(6).isEmpty());
    EXPECT_EQ(m_Device->Module().CommandHistory(), QStringList { QStringLiteral("PROP => ID:UID?") });
}

TEST_F(SimUsbDevice, WriteThenReadBackAndUnknownKey)
{
    m_Host->Send("PROP => GPRS:APN1.ICCL=net.example.org\r\n");
    EXPECT_EQ(m_Host->Receive(), Ok);
    m_Host->Send("PROP => GPRS:APN1.ICCL?\r\n");
    EXPECT_EQ(m_Host->Receive(), "GPRS:APN1.ICCL=net.example.org" + Ok);
    m_Host->Send("PROP => NO:SUCHKEY?\r\n");
    EXPECT_EQ(m_Host->Receive(), Error);
}

// A long command crosses frames and reports however the host cuts the stream, and the long
// reply comes back the same way.
TEST_F(SimUsbDevice, CommandsSplitOverFramesAndReportsAreReassembled)
{
    const QByteArray value = QByteArray("0123456789abcdef").repeated(9) + "xyz"; // 147 bytes
    for (const int chunk : { 60, 7, 24, 1 }) {
        SCOPED_TRACE(chunk);
        m_Host->Send("PROP => REM:IPR1.IP=" + value + "\r\n", chunk);
        EXPECT_EQ(m_Host->Receive(), Ok);
        m_Host->Send("PROP => REM:IPR1.IP?\r\n", chunk);
        EXPECT_EQ(m_Host->Receive(), "REM:IPR1.IP=" + value + Ok);
    }
}

// The end of a message: a short frame, a CR LF at a frame's end, or the sender's pause when a
// text fills its last frame exactly without a line end.
TEST_F(SimUsbDevice, MessageEndsAreFoundWithoutALengthField)
{
    const QByteArray filledWithLineEnd(16, 'a'); // 14 + 16 + CR LF: two full frames
    const QByteArray filledWithoutLineEnd(34, 'b'); // 14 + 34: three full frames
    for (const QByteArray &value : { filledWithLineEnd, filledWithoutLineEnd }) {
        const QByteArray command = "PROP => REM:X=" + value + (value == filledWithLineEnd ? "\r\n" : "");
        ASSERT_EQ(command.size() % TFrame::DataSize, 0);
        m_Host->Send(command);
        EXPECT_EQ(m_Host->Receive(), Ok);
        EXPECT_EQ(m_Device->Module().Property(QStringLiteral("REM:X")), QString::fromUtf8(value));
    }
}

TEST_F(SimUsbDevice, CommandsBackToBackAreAnsweredInOrder)
{
    // Three commands in one report stream before anything is read; the first two fill their
    // last frames exactly, so only their line ends keep them apart.
    const QByteArray value(16, 'a');
    m_Host->SendStream(THost::Frames("PROP => REM:X=" + value + "\r\n") + THost::Frames("PROP => REM:X?\r\n")
        + THost::Frames("PROP => ID:UID?\r\n"));
    EXPECT_EQ(m_Host->Receive(), Ok);
    EXPECT_EQ(m_Host->Receive(), "REM:X=" + value + Ok);
    EXPECT_EQ(m_Host->Receive(), UIDReply);
}

TEST_F(SimUsbDevice, UnaskedMessagesComeOnTheirChannels)
{
    m_Device->Module().SendUnasked(QStringLiteral("STATE:ARM=1"));
    m_Device->Module().SendUnasked(QStringLiteral("DEBUG:GSM registered on the home network"));
    m_Device->Module().AnnounceHardwareDescription();
    EXPECT_EQ(m_Host->Receive(10), QByteArray("STATE:ARM=1\x03"));
    EXPECT_EQ(m_Host->Receive(10), QByteArray("DEBUG:GSM registered on the home network\x03"));
    EXPECT_EQ(m_Host->Receive(6), "Version:HW_Description=Kestrel4_S_RUVU*#8" + Ok);
    // Frames of another channel on the way in are not taken as commands.
    m_Host->SendStream(THost::Frames("PROP => REM:STATE=1\r\n", 10));
    m_Host->Send("PROP => REM:STATE?\r\n");
    EXPECT_EQ(m_Host->Receive(), "REM:STATE=0" + Ok);
}

TEST_F(SimUsbDevice, AnnouncesItselfOnOpenWhenAsked)
{
    m_Device->SetAnnounceOnOpen(true);
    m_Handle.reset();
    ASSERT_TRUE(Open());
    m_Host->Send("PROP => ID:UID?\r\n");
    EXPECT_EQ(m_Host->Receive(), "Version:HW_Description=Kestrel4_S_RUVU*#8" + Ok);
    EXPECT_EQ(m_Host->Receive(), UIDReply);
}

TEST_F(SimUsbDevice, ReportsNotOfTheLinkLayoutAreIgnored)
{
    QList<TReport> reports = ToReports(THost::Frames("PROP => REM:STATE=7\r\n"));
    ASSERT_EQ(reports.size(), 1);
    TReport wrongKind = reports[0];
    wrongKind[1] = 2;
    TReport countTooBig = reports[0];
    countTooBig[2] = 255; // would point past the report's end
    int error = 0;
    EXPECT_EQ(m_Handle->Write(wrongKind.data(), error), HIDReportSize);
    EXPECT_EQ(m_Handle->Write(countTooBig.data(), error), HIDReportSize);
    EXPECT_EQ(m_Host->Receive(6, 100), std::nullopt);
    EXPECT_EQ(m_Device->Module().Property(QStringLiteral("REM:STATE")), QStringLiteral("0"));
    // The link goes on undisturbed.
    m_Host->Send("PROP => ID:UID?\r\n");
    EXPECT_EQ(m_Host->Receive(), UIDReply);
}

TEST_F(SimUsbDevice, CorruptedFrameFailsTheHostsCheck)
{
    TLogCapture log;
    m_Device->CorruptNextFrames(1);
    m_Host->Send("PROP => ID:UID?\r\n");
    // The first of the reply's two frames is rejected; the rest arrives.
    EXPECT_EQ(m_Host->Receive(), UIDReply.mid(16));
    EXPECT_EQ(log.Matching(QStringLiteral("CRC error!")).size(), 1);
    // The count is used up: the next reply is whole.
    m_Host->Send("PROP => ID:UID?\r\n");
    EXPECT_EQ(m_Host->Receive(), UIDReply);
    EXPECT_EQ(log.Matching(QStringLiteral("CRC error!")).size(), 1);
}

TEST_F(SimUsbDevice, DroppedFramesNeverArrive)
{
    m_Device->DropNextFrames(2);
    m_Host->Send("PROP => ID:UID?\r\n");
    m_Host->Send("PROP => NIVO:FCFF?\r\n");
    // Both frames of the first reply are lost; the second reply is whole.
    EXPECT_EQ(m_Host->Receive(), "NIVO:FCFF=0" + Ok);
    EXPECT_EQ(m_Device->Statistics().FramesSent, 2u);
}

TEST_F(SimUsbDevice, SilentModuleNeitherRunsNorAnswers)
{
    m_Device->SetSilent(true);
    m_Host->Send("PROP => REM:STATE=1\r\n");
    m_Device->Module().SendUnasked(QStringLiteral("STATE:ARM=1"));
    EXPECT_EQ(m_Host->Receive(6, 200), std::nullopt);
    EXPECT_EQ(m_Host->Receive(10, 0), std::nullopt);
    EXPECT_EQ(m_Device->Module().Property(QStringLiteral("REM:STATE")), QStringLiteral("0"));

    m_Device->SetSilent(false);
    m_Host->Send("PROP => ID:UID?\r\n");
    EXPECT_EQ(m_Host->Receive(), UIDReply);
}

TEST_F(SimUsbDevice, DelayedReplyIsHeldUntilTheDelayIsLifted)
{
    m_Device->SetReplyDelay(60000);
    m_Host->Send("PROP => ID:UID?\r\n");
    EXPECT_EQ(m_Host->Receive(6, 200), std::nullopt);
    // Wait for the module to have answered (the worker runs on its own), without reading.
    for (int i = 0; i < 500 && m_Device->PendingInputReports() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_Device->PendingInputReports(), 1);
    m_Device->SetReplyDelay(0);
    EXPECT_EQ(m_Host->Receive(), UIDReply);
}

TEST_F(SimUsbDevice, UnplugFailsOpenHandlesAndHidesTheDeviceUntilReplug)
{
    // A read waiting without limit is woken by the unplug.
    int waitingResult = 0;
    int waitingError = 0;
    std::thread reader([&] {
        TReport report {};
        waitingResult = m_Handle->Read(report.data(), -1, waitingError);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_Device->Unplug();
    reader.join();
    EXPECT_EQ(waitingResult, -1);
    EXPECT_EQ(waitingError, HIDErrorDeviceNotConnected);

    TReport report = ToReports(THost::Frames("PROP => ID:UID?\r\n"))[0];
    int error = 0;
    EXPECT_EQ(m_Handle->Write(report.data(), error), -1);
    EXPECT_EQ(error, HIDErrorDeviceNotConnected);
    error = 0;
    EXPECT_EQ(m_Handle->Read(report.data(), 0, error), -1);
    EXPECT_EQ(error, HIDErrorDeviceNotConnected);
    EXPECT_TRUE(m_Backend.Enumerate(HIDVendorId, HIDProductId).isEmpty());
    EXPECT_EQ(m_Backend.Open(QStringLiteral("sim:usb0")), nullptr);

    m_Device->Replug();
    // The old handle stays dead; a fresh open works and the module kept its state.
    error = 0;
    EXPECT_EQ(m_Handle->Write(report.data(), error), -1);
    EXPECT_EQ(error, HIDErrorDeviceNotConnected);
    ASSERT_TRUE(Open());
    m_Host->Send("PROP => ID:UID?\r\n");
    EXPECT_EQ(m_Host->Receive(), UIDReply);
}

TEST_F(SimUsbDevice, UnplugLosesWhatWasInFlight)
{
    m_Host->Send("PROP => ID:UID?\r\n");
    for (int i = 0; i < 500 && m_Device->PendingInputReports() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Half a command is on its way in when the cable goes.
    const QByteArray frames = THost::Frames("PROP => REM:STATE=1\r\n");
    m_Host->SendStream(frames.left(TFrame::Size));
    m_Device->Unplug();
    m_Device->Replug();
    ASSERT_TRUE(Open());
    m_Host->SendStream(frames.mid(TFrame::Size));
    m_Host->Send("PROP => REM:STATE?\r\n");
    // The old reply is gone, and the tail of the torn command is refused on its own instead of
    // completing the command.
    EXPECT_EQ(m_Host->Receive(), Error);
    EXPECT_EQ(m_Host->Receive(), "REM:STATE=0" + Ok);
}

TEST_F(SimUsbDevice, TimingModelKeepsTheExchangeIntact)
{
    m_Device->SetTimingModel(true);
    const QByteArray value(200, 'v');
    m_Host->Send("PROP => REM:IPR1.IP=" + value + "\r\n");
    m_Host->Send("PROP => REM:IPR1.IP?\r\n");
    EXPECT_EQ(m_Host->Receive(), Ok);
    EXPECT_EQ(m_Host->Receive(), "REM:IPR1.IP=" + value + Ok);
    m_Device->SetTimingModel(false);
    EXPECT_FALSE(m_Device->IsTimingModel());
}

// The same device served on a socket to another process's client.
class SimSocketServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_Path = m_Dir.filePath(QStringLiteral("module.sock"));
        QString error;
        ASSERT_TRUE(m_Server.Start(m_Path, &error)) << error.toStdString();
    }

    int Connect() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_Path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        timeval timeout { 5, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        return fd;
    }

    static THost HostOn(int _Socket)
    {
        return THost(
            [_Socket](quint8 *_Report, int) {
                int got = 0;
                while (got < HIDReportSize) {
                    const ssize_t n = ::recv(_Socket, _Report + got, size_t(HIDReportSize - got), 0);
                    if (n <= 0)
                        return -1;
                    got += int(n);
                }
                return HIDReportSize;
            },
            [_Socket](const quint8 *_Report) {
                return ::send(_Socket, _Report, HIDReportSize, MSG_NOSIGNAL) == HIDReportSize;
            });
    }

    // True when the server closed the connection (a read gives end of stream).
    static bool Closed(int _Socket)
    {
        char byte;
        return ::recv(_Socket, &byte, 1, 0) == 0;
    }

    QTemporaryDir m_Dir;
    QString m_Path;
    std::shared_ptr<TSimUsbDevice> m_Device = std::make_shared<TSimUsbDevice>();
    TSimSocketServer m_Server { m_Device };
};

TEST_F(SimSocketServer, ClientExchangesCommandsInFixedRecords)
{
    const int socket = Connect();
    ASSERT_GE(socket, 0);
    THost host = HostOn(socket);
    // A record may arrive in pieces: send the first report byte by byte.
    const QList<TReport> reports = ToReports(THost::Frames("PROP => REM:STATE=1\r\n"));
    for (const quint8 byte : reports[0])
        ASSERT_EQ(::send(socket, &byte, 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(host.Receive(), Ok);
    host.Send("PROP => ID:UID?\r\n");
    EXPECT_EQ(host.Receive(), UIDReply);
    m_Device->Module().SendUnasked(QStringLiteral("STATE:ARM=1"));
    EXPECT_EQ(host.Receive(10), QByteArray("STATE:ARM=1\x03"));

    // One client at a time: a second connection is closed at once.
    const int second = Connect();
    ASSERT_GE(second, 0);
    EXPECT_TRUE(Closed(second));
    ::close(second);
    host.Send("PROP => REM:STATE?\r\n");
    EXPECT_EQ(host.Receive(), "REM:STATE=1" + Ok);
    ::close(socket);

    // After the client leaves, the next one is served.
    const int third = Connect();
    ASSERT_GE(third, 0);
    THost thirdHost = HostOn(third);
    thirdHost.Send("PROP => ID:UID?\r\n");
    EXPECT_EQ(thirdHost.Receive(), UIDReply);
    ::close(third);
}

TEST_F(SimSocketServer, UnplugClosesTheClientAndTheSocketUntilReplug)
{
    const int socket = Connect();
    ASSERT_GE(socket, 0);
    THost host = HostOn(socket);
    host.Send("PROP => ID:UID?\r\n");
    ASSERT_EQ(host.Receive(), UIDReply);

    m_Device->Unplug();
    EXPECT_TRUE(Closed(socket));
    ::close(socket);
    // The path goes away with the device (the server thread follows the plug state).
    for (int i = 0; i < 500 && QFile::exists(m_Path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Connect(), -1);

    m_Device->Replug();
    int again = -1;
    for (int i = 0; i < 500 && (again = Connect()) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(again, 0);
    THost hostAgain = HostOn(again);
    hostAgain.Send("PROP => ID:UID?\r\n");
    EXPECT_EQ(hostAgain.Receive(), UIDReply);
    ::close(again);
}

TEST_F(SimSocketServer, StopRemovesThePathAndAStartFailsOnABadPath)
{
    const int socket = Connect();
    ASSERT_GE(socket, 0);
    for (int i = 0; i < 500 && !m_Server.IsClientConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_Server.Stop();
    EXPECT_TRUE(Closed(socket));
    ::close(socket);
    EXPECT_FALSE(QFile::exists(m_Path));

    TSimSocketServer other(m_Device);
    QString error;
    EXPECT_FALSE(other.Start(m_Dir.filePath(QStringLiteral("no/such/folder/module.sock")), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
