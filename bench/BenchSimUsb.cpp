// Round trips through the simulated module's USB side, with the link's timing model off (what
// the simulation itself costs) and on (one report per millisecond each way, the physical limit
// of a full-speed HID endpoint), so transport figures can be read against that limit.
#include "Connection/Frame.h"
#include "Connection/FrameScanner.h"
#include "SimHIDBackend.h"
#include "SimReport.h"
#include "SimUsbDevice.h"

#include <benchmark/benchmark.h>

namespace {

const QByteArray OkMarker = "\r\nOK\r\n";

// A minimal host: one command out, reports in until the reply's marker.
class TBenchHost
{
public:
    TBenchHost(bool _TimingModel, int _ValueSize)
    {
        m_Device->SetTimingModel(_TimingModel);
        m_Device->Module().SetProperty(QStringLiteral("BENCH:VALUE"), QString(_ValueSize, QLatin1Char('v')));
        m_Handle = m_Backend.Open(QString::fromLatin1(TSimHIDBackend::DefaultSymLink));
    }

    // Returns the number of input reports the reply took, or -1 on a failure.
    int RoundTrip(const QByteArray &_Command)
    {
        int error = 0;
        for (const THIDReport &report : SimReport::Pack(BuildFrames(6, _Command, m_Sequence))) {
            if (m_Handle->Write(report.data(), error) != HIDReportSize)
                return -1;
        }
        QByteArray reply;
        int reports = 0;
        while (!reply.endsWith(OkMarker)) {
            THIDReport report {};
            if (m_Handle->Read(report.data(), 5000, error) != HIDReportSize)
                return -1;
            ++reports;
            const std::optional<QByteArray> stream = SimReport::Unpack(report.data());
            if (!stream)
                return -1;
            m_Scanner.Feed(*stream, [&](const TFrame &_Frame) { reply += _Frame.Data; });
        }
        return reports;
    }

private:
    std::shared_ptr<TSimUsbDevice> m_Device = std::make_shared<TSimUsbDevice>();
    TSimHIDBackend m_Backend { m_Device };
    std::unique_ptr<THIDDeviceHandle> m_Handle;
    TFrameSequence m_Sequence;
    TFrameScanner m_Scanner;
};

// Arguments: timing model (0/1), size of the property value read back.
void BM_PropertyRoundTrip(benchmark::State &_State)
{
    TBenchHost host(_State.range(0) != 0, int(_State.range(1)));
    const QByteArray command = "PROP => BENCH:VALUE?\r\n";
    qint64 reports = 0;
    for (auto _ : _State) {
        const int taken = host.RoundTrip(command);
        if (taken < 0) {
            _State.SkipWithError("round trip failed");
            break;
        }
        reports += taken;
    }
    _State.counters["in_reports/trip"] = benchmark::Counter(double(reports) / double(_State.iterations()));
    _State.counters["trips/s"] = benchmark::Counter(double(_State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PropertyRoundTrip)
    ->ArgNames({ "timing", "value" })
    ->ArgsProduct({ { 0, 1 }, { 10, 200, 1000 } })
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

// Arguments: timing model (0/1). A long command (12 output reports) answered by a short reply:
// the output direction's limit.
void BM_LongWrite(benchmark::State &_State)
{
    TBenchHost host(_State.range(0) != 0, 10);
    const QByteArray command = "PROP => BENCH:VALUE=" + QByteArray(700, 'w') + "\r\n";
    for (auto _ : _State) {
        if (host.RoundTrip(command) < 0) {
            _State.SkipWithError("round trip failed");
            break;
        }
    }
    TFrameSequence sequence;
    const qsizetype reports = SimReport::Pack(BuildFrames(6, command, sequence)).size();
    _State.counters["out_reports/trip"] = benchmark::Counter(double(reports));
}
BENCHMARK(BM_LongWrite)
    ->ArgName("timing")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

} // namespace

BENCHMARK_MAIN();
