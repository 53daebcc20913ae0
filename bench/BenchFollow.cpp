// Following 1,000 events over the simulated USB device with its timing model on (one report
// per 1 ms USB frame in each direction): one follow job ("all") from CreateJob to its closing
// callback, the switch-on commands, the count and 500 chunk reads of two records each. Prints
// the wall time, the bytes moved and the ratio to the link's physical minimum: one 1 ms report
// interval for every report of every command and every reply.
#include "BenchLink.h"
#include "Connection/ConnectionContext.h"
#include "Connection/DataSlot.h"
#include "Connection/Frame.h"
#include "Connection/ModuleCommands.h"
#include "HID/HIDConnector.h"
#include "SimDefaultModule.h"
#include "SimHIDBackend.h"
#include "SimModule.h"
#include "SimReport.h"
#include "SimTables.h"
#include "SimUsbDevice.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int events = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;

    const auto device = std::make_shared<TSimUsbDevice>();
    device->SetTimingModel(true);
    const std::shared_ptr<TSimTables> tables = TSimDefaultModule::Install(device->Module());
    tables->Seed(QStringLiteral("EVENTS"), events);
    const auto connector = std::make_shared<THIDConnector>(std::make_shared<TSimHIDBackend>(device));
    connector->Open(TConnectorConfig());
    if (!connector->IsConnected()) {
        std::fprintf(stderr, "the simulated device did not open\n");
        return 1;
    }
    TBenchContext context(connector);
    TDataSlot slot(context);
    while (slot.TimeOutInMsOther() != TDataSlotTimeOuts().OtherMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    int chunks = 0;
    qint64 recordBytes = 0;
    bool closed = false;
    QString closing;
    TJob job;
    job.JobType = jtFollow;
    job.Todo = QStringLiteral("SLOG:ENABLED=STATE,DEBUG,MSG,GSMA,DBEV");
    job.Filter = QStringLiteral("all");
    job.CallbackProcedure = [&] {
        ++chunks;
        recordBytes += slot.ResultText().toUtf8().size();
    };
    job.CallbackProcedureCaseOfFailure = [&] {
        closing = slot.ResultText();
        closed = true;
    };

    device->Module().ClearCommandHistory();
    const auto start = std::chrono::steady_clock::now();
    while (!slot.CreateJob(job))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    while (!closed)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double wallMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    // The link's minimum: every command and every reply, report by report, as the module
    // answered them.
    int reports = 0;
    qint64 bytes = 0;
    for (const QString &line : device->Module().CommandHistory()) {
        const QByteArray command = (line + QLatin1String(ModuleCommands::LineEnd)).toUtf8();
        const QByteArray reply = device->Module().Execute(line).Encode();
        reports += LinkReports(command) + LinkReports(reply);
        bytes += command.size() + reply.size();
    }
    std::printf("follow of %d events: %s, %d chunks, %lld bytes of records\n", events,
        closing.isEmpty() ? "complete" : "INCOMPLETE", chunks, static_cast<long long>(recordBytes));
    std::printf("wall time %.0f ms; link minimum %d ms for %lld bytes in %d reports; ratio %.2f\n", wallMs,
        reports, static_cast<long long>(bytes), reports, reports > 0 ? wallMs / reports : 0.0);
    return closing.isEmpty() ? 0 : 1;
}
