// Throughput of the link frame: how fast the scanner finds frames in a received stream, and
// how fast messages are cut into frames.
#include "Connection/Frame.h"
#include "Connection/FrameScanner.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

// A long stream of back-to-back frames as a module would send it: mostly full frames of
// text, on the two channels the program uses.
QByteArray FrameStream(int _Messages, QByteArray _Alphabet)
{
    QRandomGenerator random(42);
    TFrameSequence sequence;
    QByteArray stream;
    for (int m = 0; m < _Messages; ++m) {
        QByteArray message(random.bounded(1, 200), '\0');
        for (char &byte : message)
            byte = _Alphabet[random.bounded(int(_Alphabet.size()))];
        stream += BuildFrames(m % 2 ? 6 : 10, message, sequence);
    }
    return stream;
}

void Scan(benchmark::State &_State, const QByteArray &_Stream)
{
    TFrameScanner scanner;
    qint64 frames = 0;
    for (auto _ : _State) {
        scanner.Feed(_Stream, [&](const TFrame &) { ++frames; });
        benchmark::DoNotOptimize(frames);
    }
    _State.SetBytesProcessed(qint64(_State.iterations()) * _Stream.size());
    _State.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_ScanFrames(benchmark::State &_State)
{
    static const QByteArray stream = FrameStream(2000, QByteArrayLiteral("ABCDEFGHIJ0123456789:;=,. "));
    Scan(_State, stream);
}
BENCHMARK(BM_ScanFrames);

// Data full of 55 AA with plausible lengths: nearly every data byte starts a false candidate
// that costs a CRC and a (dropped) log entry. The worst a stream can do to the scanner.
void BM_ScanFalseStarts(benchmark::State &_State)
{
    static const QByteArray stream = FrameStream(2000, QByteArray::fromHex("55aa0505"));
    Scan(_State, stream);
}
BENCHMARK(BM_ScanFalseStarts);

void BM_BuildFrames(benchmark::State &_State)
{
    const QByteArray message(_State.range(0), 'x');
    TFrameSequence sequence;
    for (auto _ : _State)
        benchmark::DoNotOptimize(BuildFrames(6, message, sequence));
    _State.SetBytesProcessed(qint64(_State.iterations()) * message.size());
}
BENCHMARK(BM_BuildFrames)->Arg(16)->Arg(256)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
