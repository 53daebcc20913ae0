// The configuration file reader over any content, JSON or text (told apart by the first
// character): a snapshot it accepts writes out in both forms, and each form reads back into
// the same snapshot.
#include "Config/ConfigSnapshot.h"
#include "FuzzSupport.h"

#include <cstdlib>

namespace {

bool Same(const TConfigSnapshot &_A, const TConfigSnapshot &_B)
{
    if (_A.Properties != _B.Properties || _A.Tables.size() != _B.Tables.size())
        return false;
    for (qsizetype i = 0; i < _A.Tables.size(); ++i) {
        const TConfigSnapshot::TTable &a = _A.Tables.at(i);
        const TConfigSnapshot::TTable *b = _B.FindTable(a.Name);
        if (b == nullptr || a.Key != b->Key || a.Fields != b->Fields || a.Records != b->Records)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    TConfigSnapshot snapshot;
    QString error;
    if (!TConfigSnapshot::Parse(KonfexFuzz::Bytes(_Data, _Size), snapshot, error))
        return 0;

    for (const TConfigSnapshot::TFormat format : { TConfigSnapshot::cfJson, TConfigSnapshot::cfText }) {
        TConfigSnapshot again;
        if (!TConfigSnapshot::Parse(snapshot.Serialize(format), again, error) || !Same(snapshot, again))
            std::abort();
    }
    TConfigSnapshot::Diff(snapshot, TConfigSnapshot());
    return 0;
}
