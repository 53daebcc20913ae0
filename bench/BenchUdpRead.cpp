// A full read over direct IP (loopback UDP) against the simulated default module, with the
// module adding 0 ms and 100 ms of round trip to every datagram. Every command waits for its
// reply, so commands × round trip is the least a read can take; the ratio wall / minimum shows
// how much of the time is ours rather than the link's (the target is at most 1.2 with a
// round trip of 100 ms). With 0 ms there is no minimum to compare with: the figure is what the
// program and the simulation themselves cost.
#include "Cli/CliSession.h"
#include "Common/Localizer.h"
#include "SimDefaultModule.h"
#include "SimTables.h"
#include "SimUdpPeer.h"
#include "UDP/UDPTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

struct TRun
{
    bool Ok = false;
    double WallMs = 0;
    qsizetype Commands = 0;
};

TRun ReadOnce(int _RoundTripMs)
{
    auto module = std::make_shared<TSimModule>();
    const std::shared_ptr<TSimTables> tables = TSimDefaultModule::Install(*module);
    TSimUdpPeer peer(module);
    TRun run;
    if (!peer.Start(0))
        return run;

    TCliSession::TOptions options;
    options.Mode = cmUDP;
    options.ModuleAddress = QStringLiteral("127.0.0.1");
    options.ConnectTimeoutMs = 60000;
    options.PlugIn = [&peer](TTransportRegistry &_Transports) {
        TUDPClientOptions udp;
        udp.ModulePort = peer.Port();
        _Transports.Register(UDPTransport(udp));
    };
    TCliSession session(options);
    QString message;
    if (session.Connect(QString::fromLatin1(TSimDefaultModule::AdminPassword), message)
        != TCliSession::crConnected) {
        std::fprintf(stderr, "connect failed: %s\n", qPrintable(message));
        return run;
    }
    peer.SetRoundTripDelay(_RoundTripMs);
    module->ClearCommandHistory();
    QElapsedTimer timer;
    timer.start();
    run.Ok = session.Read(message);
    run.WallMs = double(timer.nsecsElapsed()) / 1e6;
    run.Commands = module->CommandHistory().size();
    if (!run.Ok)
        std::fprintf(stderr, "read failed: %s\n", qPrintable(message));
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    TLocalizer::Instance().Load(TLocalizer::DefaultFolder());
    std::printf("%-10s %10s %12s %12s %8s\n", "round trip", "commands", "wall ms", "minimum ms", "ratio");
    int failures = 0;
    for (const int roundTrip : { 0, 100 }) {
        const TRun run = ReadOnce(roundTrip);
        if (!run.Ok) {
            ++failures;
            continue;
        }
        const double minimum = double(run.Commands) * roundTrip;
        std::printf("%7d ms %10lld %12.1f %12.1f %8s\n", roundTrip, static_cast<long long>(run.Commands),
            run.WallMs, minimum,
            minimum > 0 ? qPrintable(QString::number(run.WallMs / minimum, 'f', 3)) : "-");
    }
    return failures == 0 ? 0 : 1;
}
