// The table file loader over any file content, into a table with a field of every type and a
// hidden last field: a file it accepts is written out again, and that text loads into a fresh
// table and, once its empty floats have become 0, writes out unchanged.
#include "DataModules/MemData.h"
#include "DataModules/MemField.h"
#include "DataModules/TableFile.h"
#include "FuzzSupport.h"

#include <cstdlib>

namespace {

void AddEveryType(TMemData &_Table)
{
    _Table.AddField(QStringLiteral("STATUS"), ftInteger);
    _Table.AddField(QStringLiteral("NAME"), ftString, 100);
    _Table.AddField(QStringLiteral("BIG"), ftLargeInt);
    _Table.AddField(QStringLiteral("FLAG"), ftBoolean);
    _Table.AddField(QStringLiteral("RATE"), ftFloat);
    _Table.AddField(QStringLiteral("WHEN"), ftDateTime);
    _Table.AddField(QStringLiteral("NOTE"), ftString);
    _Table.AddField(QStringLiteral("RECID"), ftInteger).SetVisible(false);
    _Table.Open();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    TMemData table(QStringLiteral("mdFuzz"));
    AddEveryType(table);
    try {
        TTableFile::Read(table, KonfexFuzz::Bytes(_Data, _Size), QStringLiteral("NOTE"));
    } catch (const EMemDataError &) {
        return 0;
    }

    // An empty float reads as 0, so a null float settles after one round; from then on the
    // text stays the same.
    QByteArray written = TTableFile::Write(table);
    for (int round = 0; round < 2; ++round) {
        TMemData again(QStringLiteral("mdAgain"));
        AddEveryType(again);
        TTableFile::Read(again, written);
        const QByteArray rewritten = TTableFile::Write(again);
        if (round == 1 && rewritten != written)
            std::abort();
        written = rewritten;
    }
    return 0;
}
