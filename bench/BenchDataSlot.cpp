// The request engine end to end over the simulated USB device with its timing model on (one
// report per 1 ms USB frame in each direction): single property reads, each its own job from
// CreateJob to the callback on the main thread, and one write job of many properties. Prints
// the median time per command and its ratio to the link's physical minimum for the same bytes:
// one 1 ms report interval for every output report of the command and every input report of
// its reply (two for a command and a reply that each fit one report). Last, a firmware upload
// of 256 KiB with its wall time, its ratio to the link's minimum and the share of the pauses.
#include "Common/FlashData.h"
#include "BenchLink.h"
#include "Common/LogType.h"
#include "Connection/Checksum.h"
#include "Connection/ConnectionContext.h"
#include "Connection/DataSlot.h"
#include "Connection/Frame.h"
#include "Connection/ModuleCommands.h"
#include "HID/HIDConnector.h"
#include "SimFlash.h"
#include "SimHIDBackend.h"
#include "SimReport.h"
#include "SimUsbDevice.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Notes when each command goes out, from the engine's own log line.
class TCommandClock final : public TLogTarget
{
public:
    void Log(TLogType, const QString &_Sender, const QString &_Text) override
    {
        if (_Sender != QLatin1String("Run (DataSlot)") || !_Text.contains(QLatin1String(" <- (timeOut")))
            return;
        std::lock_guard lock(m_Lock);
        m_Starts.push_back(TClock::now());
    }
    void LogSimple(const QString &) override { }

    std::vector<TClock::time_point> Starts()
    {
        std::lock_guard lock(m_Lock);
        return m_Starts;
    }

private:
    std::mutex m_Lock;
    std::vector<TClock::time_point> m_Starts;
};

int Reports(const QString &_Text)
{
    return LinkReports(_Text.toUtf8());
}

// The physical minimum of one round trip in milliseconds: a 1 ms interval for every report.
double Minimum(const QString &_Command, const QString &_ReplyText)
{
    return double(Reports(_Command) + Reports(_ReplyText + QStringLiteral("\r\nOK\r\n")));
}

// The simulator's own floor: its timing model lets the reply's first report leave in the USB
// frame that took the command's last one, so a round trip of single reports costs 1 ms.
double SimulatorFloor(const QString &_Command, const QString &_ReplyText)
{
    return Minimum(_Command, _ReplyText) - 1.0;
}

double Median(std::vector<double> _Values)
{
    std::sort(_Values.begin(), _Values.end());
    return _Values.empty() ? 0.0 : _Values[_Values.size() / 2];
}

double Milliseconds(TClock::duration _Duration)
{
    return std::chrono::duration<double, std::milli>(_Duration).count();
}

// The writable keys of a configuration: channels, contacts, access point, receivers.
QStringList ConfigurationTexts()
{
    QStringList texts;
    for (int channel = 1; channel <= 4; ++channel) {
        const QString group = QStringLiteral("IPC%1:CFG.").arg(channel);
        texts << group + QStringLiteral("CS=1") << group + QStringLiteral("NAME=Receiver %1").arg(channel)
              << group + QStringLiteral("IP=192.168.%1.200").arg(channel)
              << group + QStringLiteral("PORT=9999") << group + QStringLiteral("PROT=2")
              << group + QStringLiteral("LIFE=3600") << group + QStringLiteral("FORCE=0")
              << group + QStringLiteral("IPV=4");
    }
    for (int contact = 1; contact <= 4; ++contact) {
        const QString group = QStringLiteral("SMS%1:CFG.").arg(contact);
        texts << group + QStringLiteral("NAME=Contact number %1").arg(contact)
              << group + QStringLiteral("NUM=+3630123456%1").arg(contact);
    }
    texts << QStringLiteral("GPRS:APN1.ICCL=internet.provider.example")
          << QStringLiteral("GPRS:APN1.USER=user") << QStringLiteral("GPRS:APN1.PASS=secret")
          << QStringLiteral("SYS:CONF.SMODE=GSM") << QStringLiteral("SYS:CID.ACC=1234")
          << QStringLiteral("SYS:SIA.ACC=ABCDEF") << QStringLiteral("SYS:SIM1.PIN=0000")
          << QStringLiteral("REM:IPR1.IP=10.0.0.1") << QStringLiteral("REM:IPR1.PORT=6789");
    for (int zone = 1; zone <= 16; ++zone)
        texts << QStringLiteral("ZONE%1:CFG.NAME=Zone %1 motion detector").arg(zone)
              << QStringLiteral("ZONE%1:CFG.TYPE=%2").arg(zone).arg(zone % 4);
    return texts;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int reads = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;

    const auto device = std::make_shared<TSimUsbDevice>();
    device->SetTimingModel(true);
    const QString key = QStringLiteral("IPC1:CFG.CS");
    device->Module().SetProperty(key, QStringLiteral("1"));
    const auto connector = std::make_shared<THIDConnector>(std::make_shared<TSimHIDBackend>(device));
    connector->Open(TConnectorConfig());
    if (!connector->IsConnected()) {
        std::fprintf(stderr, "the simulated device did not open\n");
        return 1;
    }
    TBenchContext context(connector);
    auto slot = std::make_unique<TDataSlot>(context);

    // Single reads, each a job of its own, timed from CreateJob to the end of its callback.
    std::vector<double> readTimes;
    readTimes.reserve(size_t(reads));
    int failures = 0;
    for (int i = 0; i < reads + 20; ++i) {
        std::atomic<bool> done { false };
        TJob job;
        job.JobType = jtRead;
        job.Todo = key + QLatin1Char('?');
        job.SilentMode = true;
        job.ForcedCallback = true;
        job.CallbackProcedure = [&] {
            if (slot->ResultText() != key + QStringLiteral("=1"))
                ++failures;
            done = true;
        };
        const TClock::time_point start = TClock::now();
        while (!slot->CreateJob(job))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (i >= 20) // the first rounds warm up
            readTimes.push_back(Milliseconds(TClock::now() - start));
    }
    const double readMinimum
        = Minimum(ModuleCommands::Property(key + QLatin1Char('?')), key + QStringLiteral("=1"));
    const double readMedian = Median(readTimes);
    std::printf("single property reads: %d jobs, %d failed\n", reads, failures);
    std::printf("  median %.3f ms per command (min %.3f, max %.3f); physical minimum %.0f ms; ratio %.2f\n",
        readMedian, *std::min_element(readTimes.begin(), readTimes.end()),
        *std::max_element(readTimes.begin(), readTimes.end()), readMinimum, readMedian / readMinimum);
    std::printf("  against the simulator's floor of %.0f ms: ratio %.2f\n", readMinimum - 1.0,
        readMedian / (readMinimum - 1.0));

    // One write job of the whole configuration, timed command by command.
    const QStringList texts = ConfigurationTexts();
    TCommandClock clock;
    ProgramLog::Install(&clock);
    std::atomic<bool> written { false };
    std::atomic<bool> succeeded { false };
    TJob write;
    write.JobType = jtWrite;
    write.Todo = texts.join(u'\r');
    write.SilentMode = true;
    write.CallbackProcedure = [&] {
        succeeded = true;
        written = true;
    };
    write.CallbackProcedureCaseOfFailure = [&] { written = true; };
    const TClock::time_point writeStart = TClock::now();
    while (!slot->CreateJob(write))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    while (!written)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const TClock::time_point writeEnd = TClock::now();
    ProgramLog::Install(nullptr);

    const std::vector<TClock::time_point> starts = clock.Starts();
    std::vector<double> cycles;
    std::vector<double> ratios;
    double minimumTotal = 0;
    double floorTotal = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const double minimum = Minimum(ModuleCommands::Property(texts.at(i)), QString());
        minimumTotal += minimum;
        floorTotal += SimulatorFloor(ModuleCommands::Property(texts.at(i)), QString());
        if (i + 1 < qsizetype(starts.size())) {
            const double cycle = Milliseconds(starts[size_t(i + 1)] - starts[size_t(i)]);
            cycles.push_back(cycle);
            ratios.push_back(cycle / minimum);
        }
    }
    const double total = Milliseconds(writeEnd - writeStart);
    std::printf("write of %lld properties: %s\n", static_cast<long long>(texts.size()),
        succeeded ? "succeeded" : "FAILED");
    std::printf("  median %.3f ms per command; median ratio to its physical minimum %.2f\n", Median(cycles),
        Median(ratios));
    std::printf(
        "  whole job %.1f ms, physical minimum %.0f ms, ratio %.2f; simulator's floor %.0f ms, ratio %.2f\n",
        total, minimumTotal, total / minimumTotal, floorTotal, total / floorTotal);

    // A firmware upload of 256 KiB: 512-byte chunks (1024 digits) over USB, each followed by the
    // engine's pause of 30 ms, then the size and the checksum.
    const auto flash = TSimFlash::Attach(device->Module());
    QByteArray image(256 * 1024, Qt::Uninitialized);
    QRandomGenerator random(2026);
    for (char &byte : image)
        byte = char(random.bounded(256));
    const QString hex = QString::fromLatin1(image.toHex().toUpper());
    std::atomic<bool> uploaded { false };
    QString uploadResult;
    TJob upload;
    upload.JobType = jtFirmwareUpload;
    upload.Todo = hex;
    upload.SilentMode = true;
    upload.ForcedCallback = true;
    upload.CallbackProcedure = [&] {
        uploadResult = slot->ResultText();
        uploaded = true;
    };
    const TClock::time_point uploadStart = TClock::now();
    while (!slot->CreateJob(upload))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    while (!uploaded)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double uploadTotal = Milliseconds(TClock::now() - uploadStart);
    const bool uploadOk = uploadResult == QLatin1String(TDataSlot::FirmwareUploadSucceeded)
        && flash->Bytes(0, int(image.size())) == image;
    double uploadMinimum = 0;
    int chunks = 0;
    for (qsizetype position = 0; position < hex.size(); position += 1024, ++chunks) {
        const QString data = hex.mid(position, 1024);
        uploadMinimum
            += Minimum(ModuleCommands::Property(QStringLiteral("FLASH:WR=%1|%2|%3")
                                                    .arg(FlashData::Hex8(quint32(position / 2)), data,
                                                        FlashData::Hex4(StringCRC16(data, scmAsText)))),
                QString());
    }
    uploadMinimum += Minimum(ModuleCommands::Property(QStringLiteral("FLASH:FWSIZ=262144")), QString())
        + Minimum(ModuleCommands::Property(QStringLiteral("FLASH:FWCRC=65535")), QString());
    const double pauses = 30.0 * chunks;
    std::printf("firmware upload of %lld bytes in %d chunks: %s\n", static_cast<long long>(image.size()),
        chunks, uploadOk ? "exact" : "FAILED");
    std::printf("  wall %.0f ms; link minimum for the bytes moved %.0f ms, ratio %.2f\n", uploadTotal,
        uploadMinimum, uploadTotal / uploadMinimum);
    std::printf("  of which the pauses after each chunk %.0f ms (%.0f%%); without them ratio %.2f\n", pauses,
        100.0 * pauses / uploadTotal, (uploadTotal - pauses) / uploadMinimum);

    slot.reset();
    connector->Close();
    connector->DoBeforeDestroy();
    return failures == 0 && succeeded && uploadOk ? 0 : 1;
}
