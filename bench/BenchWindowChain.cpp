// The main window's connect, read and write over the simulated USB link with its timing model
// on, driven through the real widgets (offscreen), as a user sees them: wall time per
// operation next to the reports moved each way. A full-speed HID interrupt endpoint moves one
// report per millisecond in each direction, so max(reports out, reports in) × 1 ms is the
// least the operation can take; the ratio shows how much of the time is the program's. The
// module answers one command at a time, so (reports out + reports in) × 1 ms is the least a
// command-and-reply exchange can take: shown beside it as "turns". The time the program spends
// between taking a reply's last report and sending its next command is summed on the device's
// side ("program between replies").
// Built with the tests (it uses their window fixture) and never run as one:
//   build/bin/BenchWindowChain [--gtest_repeat=N]
#include "MainWindowFixture.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

using namespace KonfexTest;

class WindowChainBench : public MainWindowFixture
{
protected:
    // Runs _Operation, then prints its wall time beside the link's minimum.
    template <typename TOperation> void Measure(const char *_Name, TOperation _Operation)
    {
        const TSimUsbDevice::TStatistics before = m_Device->Statistics();
        QElapsedTimer clock;
        clock.start();
        const bool ok = _Operation();
        const double wallMs = double(clock.nsecsElapsed()) / 1e6;
        const TSimUsbDevice::TStatistics after = m_Device->Statistics();
        const quint64 out = after.OutputReports - before.OutputReports;
        const quint64 in = after.InputReports - before.InputReports;
        const double minimumMs = double(std::max(out, in));
        const double turnsMs = double(out + in);
        const quint64 hostTurns = after.HostTurns - before.HostTurns;
        const double hostMs = after.HostTurnMs - before.HostTurnMs;
        std::printf("%-24s %10.1f ms   reports out %6llu in %6llu   link minimum %8.1f ms   ratio %6.2f"
                    "   turns %8.1f ms   ratio %6.2f   program between replies %7.1f ms in %4llu turns%s\n",
            _Name, wallMs, static_cast<unsigned long long>(out), static_cast<unsigned long long>(in),
            minimumMs, minimumMs > 0 ? wallMs / minimumMs : 0.0, turnsMs,
            turnsMs > 0 ? wallMs / turnsMs : 0.0, hostMs, static_cast<unsigned long long>(hostTurns),
            ok ? "" : "   FAILED");
        std::fflush(stdout);
        EXPECT_TRUE(ok) << _Name;
    }
};

TEST_F(WindowChainBench, ConnectReadWrite)
{
    m_Device->SetTimingModel(qEnvironmentVariableIsEmpty("BENCH_NO_TIMING"));
    // Until the window offers Read: the connect sequence and what the window does after it.
    const auto connect = [this] {
        PressConnect(S(TSimDefaultModule::SuperAdminPassword));
        return WaitConnected() && WaitUntil([this] { return Action("actRead")->isEnabled(); }, 30000);
    };
    ShowPage("actGeneralSettings");
    Measure("connect", connect);
    Measure("read", [this] { return Run("actRead").Success; });
    // An import-style write: every table emptied and sent again, every property sent.
    Measure("write (everything)", [this] {
        Setting("IMPORT").SetAsBoolean(true);
        Type(S("GPRS:APN1.APN"), S("bench.example"));
        return Run("actWrite").Success;
    });
    const auto disconnect = [this] {
        Action("actDisconnect")->trigger();
        return WaitUntil(
            [this] { return !m_Manager->Connected() && !m_Manager->Disconnecting() && !m_Window->IsConnected(); },
            20000);
    };
    Measure("disconnect", disconnect);
    // Connecting again in the same window: the device is opened anew.
    ShowPage("actGeneralSettings");
    Measure("reconnect", connect);
    Measure("disconnect", disconnect);
}

} // namespace
