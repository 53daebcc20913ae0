// The table file loader over any file content, into a table with a field of every type and a
// hidden last field: a file it accepts is written out again, and that text loads into a fresh
// table and, once its empty floats have become 0, writes out unchanged.
#include "DataModules/MemData.h"
#include "DataModules/MemField.h"
#include "DataModules/TableFile.h"
#include "EveryTypeTable.h"
#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *_Data, size_t _Size)
{
    KonfexFuzz::SetUp();
    TMemData table(QStringLiteral("mdFuzz"));
    KonfexTest::AddEveryType(table);
    table.Open();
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
        KonfexTest::AddEveryType(again);
        again.Open();
        TTableFile::Read(again, written);
        const QByteArray rewritten = TTableFile::Write(again);
        if (round == 1 && rewritten != written)
            std::abort();
        written = rewritten;
    }
    return 0;
}
