#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// A relay's operation as the event tables store it (RP1, RP2) and the relay editor shows it:
// "mono, " + a duration in milliseconds, or "pulse, " + one to three sequences separated by
// ", ", each "on off repeat pause" with the times in milliseconds
// ("pulse, 10 100 1 5, 200 200 3 1000"). Free of any widget so the editor's rules are tested
// on their own.
namespace RelayOperation {

inline constexpr qint64 PeriodMinimum = 5; // ms
inline constexpr qint64 PeriodMaximum = 3600000; // one hour
inline constexpr int RepeatMinimum = 1;
inline constexpr int RepeatMaximum = 10;
inline constexpr int MaxSequences = 3;
// What a sequence that becomes mandatory starts with.
inline constexpr qint64 DefaultTime = 5;
inline constexpr int DefaultRepeat = 1;

struct TSequence
{
    qint64 On = 0;
    qint64 Off = 0;
    int Repeat = 0;
    qint64 Pause = 0;

    bool operator==(const TSequence &) const = default;
};

struct TOperation
{
    bool Mono = true;
    qint64 Duration = 0;
    // Pulse: the sequences the operation names (at least one after a successful parse).
    QList<TSequence> Sequences;
};

// Reads _Text as the kind _Kind says ("mono": a mono operation, anything else pulse). Empty
// with _Error set when the numbers are missing or not integers, or when a pulse names more
// sequences than the editor holds. A pulse without any sequence gives one empty sequence.
std::optional<TOperation> Parse(const QString &_Kind, const QString &_Text, QString *_Error = nullptr);
// The stored text of _Operation; a pulse names _Count sequences.
QString Compose(const TOperation &_Operation, int _Count);

// A time brought into 5 ms … one hour: false when it had to be (too short gives 5 ms, too long
// one hour).
bool ClampPeriod(qint64 &_Milliseconds);
// A repeat count brought into 1 … 10 (an empty count is 0, so it becomes 1).
int ClampRepeat(int _Repeat);
// The first of the first _Count sequences whose on, off or pause is not above zero (1-based),
// or 0 when all are set.
int FirstIncompleteSequence(const QList<TSequence> &_Sequences, int _Count);

} // namespace RelayOperation
