// The simulated module's record tables and default configuration, through its message entry
// point: the table grammar as the request engine uses it, the record layouts as the models
// read them, the configuration groups, passwords and the factory-configuration lock.
#include "Common/AES.h"
#include "Common/MD5.h"
#include "SimDefaultModule.h"
#include "SimDefaultTables.h"
#include "SimModule.h"
#include "SimTables.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace {

// What the program's request engine makes of a reply: the text before the success marker
// with every line feed removed, or nullopt for a refusal.
std::optional<QString> AsProgramSees(const TSimReply &_Reply)
{
    // The reply is judged on its encoded bytes, as the program receives them, so a reply without
    // the success marker anywhere counts as a refusal. Example: "A=1\r\nOK\r\n" has the marker at
    // offset 3, leaving "A=1". Carriage returns are kept, which is why the helpers below split at
    // CR.
    const QByteArray wire = _Reply.Encode();
    const qsizetype marker = wire.indexOf("\r\nOK\r\n");
    if (marker < 0)
        return std::nullopt;
    // Only line feeds go, so "X\r\nY" becomes "X\rY" and the record lines stay separable at CR.
    return QString::fromUtf8(wire.left(marker)).remove(QLatin1Char('\n'));
}

// A record line split the way the models split it: every ">" removed, the first character
// dropped, the rest split at "<" (piece 0 is the index).
QStringList ModelPieces(const QString &_Line)
{
    // Example: "<3><IN1><x>" loses its ">" to give "<3<IN1<x", drops the leading "<" and splits
    // into "3", "IN1", "x". A value that itself holds "<" or ">" would shift every later piece.
    return QString(_Line).remove(QLatin1Char('>')).mid(1).split(QLatin1Char('<'));
}

// The record lines of a select result: split at CR, the piece after the last CR dropped.
QStringList RecordLines(const QString &_Text)
{
    // Doubled carriage returns are collapsed first, so a reply written with double line breaks
    // gives the same lines as a single-break one.
    QStringList lines
        = QString(_Text).replace(QStringLiteral("\r\r"), QStringLiteral("\r")).split(QLatin1Char('\r'));
    // On text ending in CR the dropped piece is the empty one after it; on empty text the split
    // gives one empty piece and the result is an empty list. Text not ending in CR loses its last
    // real line here.
    lines.removeLast();
    return lines;
}

// Both ends are inclusive: ("S", 1, 3) gives S1, S2, S3; the list is empty when _First is above
// _Last.
QStringList Numbered(const QString &_Prefix, int _First, int _Last)
{
    QStringList names;
    for (int n = _First; n <= _Last; ++n)
        names.append(_Prefix + QString::number(n));
    return names;
}

// Each test gets a fresh module with the default tables installed, and keeps the tables object so
// results sent through messages can be checked against the stored records directly.
class SimTables : public ::testing::Test
{
protected:
    // m_Module is declared before m_Tables, so it is constructed before Install receives it; the
    // declaration order, not the initialiser list, guarantees this.
    SimTables()
        : m_Tables(TSimDefaultModule::Install(m_Module))
    {
        // The module changes nothing for a client that has not logged in.
        m_Module.Execute(QStringLiteral("PROP => PERM:AP2=") + TSimDefaultModule::SuperAdminDigest());
    }

    // Commands are written without a terminator and get CR LF appended here, as on the wire.
    TSimReply Run(const QString &_Command) { return m_Module.Execute(_Command + QStringLiteral("\r\n")); }

    // The program's reply text; fails the test on a refusal.
    QString Text(const QString &_Command)
    {
        const std::optional<QString> text = AsProgramSees(Run(_Command));
        EXPECT_TRUE(text.has_value()) << "refused: " << _Command.toStdString();
        // An empty string lets the test go on after the refusal has been recorded as a failure.
        return text.value_or(QString());
    }

    // The table-state count and maximum the way the engine reads them: fifth and third line,
    // from one character after the "=".
    std::pair<int, int> StateCount(const QString &_Table)
    {
        // The whole table-state reply is split at CR; fewer than five lines yields { -1, -1 }
        // rather than reading past the list.
        const QStringList lines = Text(_Table + QStringLiteral("::STATEX")).split(QLatin1Char('\r'));
        if (lines.size() < 5)
            return { -1, -1 };
        // The value is read from two characters after "=": for "MAX = 64" the "=" is at 4 and the
        // number starts at 6. A line without "=" gives indexOf -1, so reading starts at 1;
        // anything that does not parse gives -1.
        auto value = [](const QString &_Line) {
            bool ok = false;
            const int number = _Line.mid(_Line.indexOf(QLatin1Char('=')) + 2).toInt(&ok);
            return ok ? number : -1;
        };
        // The pair is { count from the fifth line, maximum from the third }.
        return { value(lines.at(4)), value(lines.at(2)) };
    }

    // Lines holds every record line received; Commands holds every read command sent, so tests can
    // check how many requests a read took.
    struct TSelection
    {
        QStringList Lines;
        QStringList Commands;
    };

    // SelectRecords of the request engine: count, then read n rows at a time from the index
    // after the last one received.
    TSelection SelectLikeEngine(const QString &_Table, const QString &_Filter, int _Rows)
    {
        // Unfiltered, the count comes from the table state; filtered, from the row-count query,
        // because the state counts the whole table.
        int count = StateCount(_Table).first;
        if (!_Filter.isEmpty()) {
            const QString reply = Text(
                _Table + QStringLiteral("::") + _Filter + QStringLiteral("::[*]::__ROWCNT?,__ROWMAX?"));
            // Example: "__ROWCNT=4,__ROWMAX=64" gives "__ROWCNT=4" before the comma and "4" after
            // the "=".
            count = reply.section(QLatin1Char(','), 0, 0).section(QLatin1Char('='), 1).toInt();
        }
        TSelection selection;
        int first = 0;
        // Reading stops once as many lines as the count have arrived; the 1000-command bound ends
        // the loop if replies keep coming back empty, since first then never advances.
        while (selection.Lines.size() < count && selection.Commands.size() < 1000) {
            // With an empty filter this gives e.g. "SRVEV::::[+0,10]::{<__INDEXL()?><()?>}", four
            // colons in a row.
            const QString command = QStringLiteral("%1::%2::[+%3,%4]::{<__INDEXL()?><()?>}")
                                        .arg(_Table, _Filter)
                                        .arg(first)
                                        .arg(_Rows);
            selection.Commands.append(command);
            const QStringList lines = RecordLines(Text(command));
            selection.Lines += lines;
            if (!lines.isEmpty())
                first = lines.last().mid(1, lines.last().indexOf(QLatin1Char('>')) - 1).toInt() + 1;
        }
        return selection;
    }

    // Piece 0 of each line is its index; a piece that is not a number reads as 0.
    static QList<int> Indexes(const QStringList &_Lines)
    {
        QList<int> indexes;
        for (const QString &line : _Lines)
            indexes.append(ModelPieces(line).value(0).toInt());
        return indexes;
    }

    TSimModule m_Module;
    std::shared_ptr<TSimTables> m_Tables;
};

TEST_F(SimTables, TableStateGivesCountAndMaximumWhereTheEngineReadsThem)
{
    // Every table must report the same count and maximum through the message as the stored records
    // do, and none may start empty.
    for (const QString &table : m_Tables->Names()) {
        const auto [count, maximum] = StateCount(table);
        EXPECT_EQ(count, m_Tables->Records(table).size()) << table.toStdString();
        EXPECT_EQ(maximum, m_Tables->Maximum(table)) << table.toStdString();
        EXPECT_GT(count, 0) << table.toStdString() << " has default content";
    }
    // The value starts one character after "=", so reading it from just after "=" (and
    // trimming) gives the same number.
    const QStringList lines = Text(QStringLiteral("INEV::STATEX")).split(QLatin1Char('\r'));
    // At least five lines are needed before the fifth is read below.
    ASSERT_GE(lines.size(), 5);
    // Each line holds "= ", which is why StateCount's reading from two past "=" lands on the first
    // digit.
    for (const QString &line : lines)
        EXPECT_TRUE(line.contains(QStringLiteral("= "))) << line.toStdString();
    // Reading after "=" and trimming must agree with StateCount's offset reading, so the space
    // after "=" is the only thing skipped.
    EXPECT_EQ(
        lines.at(4).section(QLatin1Char('='), 1).trimmed().toInt(), StateCount(QStringLiteral("INEV")).first);
}

TEST_F(SimTables, CountsWithAndWithoutFilter)
{
    // Each case pairs a command with its exact reply text, or with nullptr when the module must
    // refuse it.
    const struct
    {
        const char *Command;
        const char *Reply; // nullptr: refused
    } cases[] = {
        { "INEV::::[*]::__ROWCNT?,__ROWMAX?", "__ROWCNT=10,__ROWMAX=64" },
        { "INEV::<ctype=3>::[*]::__ROWCNT?,__ROWMAX?", "__ROWCNT=4,__ROWMAX=64" },
        { "INEV::<inid=4><ctype=1>::[*]::__ROWCNT?,__ROWMAX?", "__ROWCNT=1,__ROWMAX=64" },
        { "INEV::<inid=9>::[*]::__ROWCNT?,__ROWMAX?", "__ROWCNT=0,__ROWMAX=64" },
        { "VFLIST::<name=03>::[*]::__ROWCNT?,__ROWMAX?",
            "__ROWCNT=1,__ROWMAX=15" }, // numbers compare as numbers
        { "SRVEV::<etype=MTC>::[*]::__ROWCNT?", "__ROWCNT=1" },
        { "INEV::<nosuchfield=1>::[*]::__ROWCNT?,__ROWMAX?", nullptr },
        { "INEV::<inid>::[*]::__ROWCNT?,__ROWMAX?", nullptr },
        { "INEV::::[*]::__ROWSUM?", nullptr },
        { "NOSUCH::::[*]::__ROWCNT?,__ROWMAX?", nullptr },
    };
    // A refusal is shown as "(refused)" so that a mismatch prints something readable next to the
    // expected reply.
    for (const auto &c : cases) {
        // The last four cases cover an unknown field, a field group without "=value", an unknown
        // aggregate and an unknown table, each of which must be refused.
        const std::optional<QString> text = AsProgramSees(Run(QString::fromLatin1(c.Command)));
        if (c.Reply)
            EXPECT_EQ(text.value_or(QStringLiteral("(refused)")), QString::fromLatin1(c.Reply)) << c.Command;
        else
            EXPECT_FALSE(text.has_value()) << c.Command;
    }
}

TEST_F(SimTables, RangedSelectSkipsGapsAndKeepsIndexes)
{
    // The input events have a gap at index 5.
    EXPECT_EQ(Indexes(RecordLines(Text(QStringLiteral("INEV::::[+0,5]::{<__INDEXL()?><()?>}")))),
        (QList<int> { 0, 1, 2, 3, 4 }));
    // The start in "[+5,3]" is an index, not a position: index 5 is missing, so the read begins at
    // the next present index and returns 6, 7, 8.
    EXPECT_EQ(Indexes(RecordLines(Text(QStringLiteral("INEV::::[+5,3]::{<__INDEXL()?><()?>}")))),
        (QList<int> { 6, 7, 8 }));
    // The last input event has index 10, so starting at 11 finds nothing and yields no lines
    // rather than a refusal.
    EXPECT_EQ(RecordLines(Text(QStringLiteral("INEV::::[+11,10]::{<__INDEXL()?><()?>}"))), QStringList());
    // With a filter the start still counts in indexes: matches from index 2 on are 3, 6 and 8.
    EXPECT_EQ(Indexes(RecordLines(Text(QStringLiteral("INEV::<ctype=3>::[+2,10]::{<__INDEXL()?><()?>}")))),
        (QList<int> { 3, 6, 8 }));
    // Single fields can be asked for by name.
    EXPECT_EQ(Text(QStringLiteral("VFLIST::<name=2>::[*]::{<__INDEXL()?><caption?>}")),
        QStringLiteral("<1><Tűzjelzés>\r"));

    // Refused forms: a non-numeric start, a missing row count, a range without "+" or "-", an
    // unknown field name in the projection, a projection without braces and braces not preceded by
    // "::".
    for (const char *bad : { "INEV::::[+a,5]::{<__INDEXL()?><()?>}", "INEV::::[+0]::{<__INDEXL()?><()?>}",
             "INEV::::[0,5]::{<__INDEXL()?><()?>}", "INEV::::[+0,5]::{<bogus?>}", "INEV::::[+0,5]::<()?>",
             "INEV::::[+0,5]{<()?>}" })
        EXPECT_FALSE(Run(QString::fromLatin1(bad)).Ok) << bad;
}

TEST_F(SimTables, EngineReadsEveryRecordOnceInChunks)
{
    // 25 records with a gap after every fourth: indexes 0–3, 5–8, 10–13, 15–18, 20–23, 25–28 and
    // 30, so the last one is 30.
    ASSERT_TRUE(m_Tables->Seed(QStringLiteral("SRVEV"), 25, 4));
    const QList<TSimRecord> records = m_Tables->Records(QStringLiteral("SRVEV"));
    ASSERT_EQ(records.size(), 25);
    EXPECT_EQ(records.last().Index, 30); // a gap after every fourth record
    QList<int> expected;
    for (const TSimRecord &record : records)
        expected.append(record.Index);

    // Each case reads SRVEV in chunks of Rows and expects Requests reads: 10 rows take 3 (10, 10,
    // 5), 1 row takes 25, 5 rows take 5 and 100 rows take 1.
    const struct
    {
        int Rows;
        qsizetype Requests;
        bool DoubleBreaks;
    } cases[] = { { 10, 3, false }, { 1, 25, false }, { 5, 5, true }, { 100, 1, true } };
    for (const auto &c : cases) {
        // With double line breaks on, RecordLines must collapse them so the same indexes still
        // come out.
        m_Tables->SetDoubleLineBreaks(c.DoubleBreaks);
        const TSelection selection = SelectLikeEngine(QStringLiteral("SRVEV"), QString(), c.Rows);
        EXPECT_EQ(Indexes(selection.Lines), expected) << "rows " << c.Rows;
        EXPECT_EQ(selection.Commands.size(), c.Requests) << "rows " << c.Rows;
    }
    // The second request starts after the last index received, not after the count.
    m_Tables->SetDoubleLineBreaks(false);
    // The first ten records are 0–3, 5–8, 10 and 11, so the second read must start at 12, not at
    // 10.
    EXPECT_TRUE(SelectLikeEngine(QStringLiteral("SRVEV"), QString(), 10)
                    .Commands.value(1)
                    .contains(QStringLiteral("[+12,10]")));
    // Filtered: the count and the reads see the same records.
    const TSelection filtered = SelectLikeEngine(QStringLiteral("INEV"), QStringLiteral("<ctype=1>"), 2);
    // Six records have ctype 1, read two at a time: the filtered count and the filtered reads must
    // agree or the loop would stop early or read past them.
    EXPECT_EQ(Indexes(filtered.Lines), (QList<int> { 0, 2, 4, 7, 9, 10 }));
}

TEST_F(SimTables, BackwardSelectReadsTheNewestOldestFirst)
{
    // The newest event index, from the first index and the number of default events.
    const int last = TSimDefaultTables::FirstEventIndex + TSimDefaultTables::EventCount - 1;
    // Following the last ten events two at a time: positions -10, -8, … -2.
    QList<int> followed;
    // "[-c,2]" counts positions back from the newest record: c = 10, 8, 6, 4, 2 read pairs that
    // together cover the last ten events, oldest first.
    for (int c = 10; c > 0; c -= 2)
        followed
            += Indexes(RecordLines(Text(QStringLiteral("EVENTS::::[-%1,2]::{<__INDEXL()?><()?>}").arg(c))));
    QList<int> expected;
    for (int index = last - 9; index <= last; ++index)
        expected.append(index);
    EXPECT_EQ(followed, expected);

    // A backward start of -1 leaves one record before the end, so asking for five gives only the
    // newest.
    EXPECT_EQ(Indexes(RecordLines(Text(QStringLiteral("EVENTS::::[-1,5]::{<__INDEXL()?><()?>}")))),
        QList<int> { last });
    // A backward start further back than the table is long yields no lines rather than a refusal.
    EXPECT_EQ(RecordLines(Text(QStringLiteral("EVENTS::::[-400,2]::{<__INDEXL()?><()?>}"))), QStringList());
    // The debug log's last three default records are 117, 118 and 119.
    EXPECT_EQ(Indexes(RecordLines(Text(QStringLiteral("DEBLOG::::[-3,3]::{<__INDEXL()?><()?>}")))),
        (QList<int> { 117, 118, 119 }));
}

TEST_F(SimTables, ResetEmptiesATableAndNumberingStartsAgain)
{
    // After a reset the count is 0 and the next added record takes index 0 again.
    EXPECT_TRUE(Run(QStringLiteral("GFOTA::RESET")).Ok);
    EXPECT_EQ(StateCount(QStringLiteral("GFOTA")).first, 0);
    EXPECT_TRUE(Run(QStringLiteral("GFOTA::ADD::<vkey=A07><url=aHR0cHM6Ly94>")).Ok);
    EXPECT_EQ(Indexes(RecordLines(Text(QStringLiteral("GFOTA::::[+0,10]::{<__INDEXL()?><()?>}")))),
        QList<int> { 0 });
    // The configuration groups cannot be emptied, added to or deleted.
    EXPECT_FALSE(Run(QStringLiteral("CFG::RESET")).Ok);
    EXPECT_FALSE(Run(QStringLiteral("CFG::ADD::<name=X:Y>")).Ok);
    EXPECT_FALSE(Run(QStringLiteral("CFG::<name=IPC1:CFG>::[*]::{<DEL>}")).Ok);
}

TEST_F(SimTables, AddTakesTheNextIndexAndRefusesWhatTheModuleCannotStore)
{
    // Templates sit at 0, 1 and 3 with room for ten.
    EXPECT_TRUE(Run(QStringLiteral("EVSCH::ADD::<name=T4><pr1=m1,1><pr2=c1,0>")).Ok);
    const std::optional<TSimRecord> added = m_Tables->Record(QStringLiteral("EVSCH"), 4);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->Field(QStringLiteral("pr2")), QStringLiteral("c1,0"));
    // A field not given in the add reads back empty.
    EXPECT_EQ(added->Field(QStringLiteral("pr3")), QString());

    const struct
    {
        const char *Command;
        const char *Why;
    } refused[] = {
        { "EVSCH::ADD::<name=DEFAULT><pr1=m1,1>", "the name is taken" },
        { "EVSCH::ADD::<name=X><colour=red>", "no such field" },
        { "EVSCH::ADD::", "nothing to add" },
        { "EVSCH::ADD::name=X", "not the field notation" },
        { "EVSCH::ADD::<name=X", "unfinished group" },
    };
    for (const auto &r : refused)
        EXPECT_FALSE(Run(QString::fromLatin1(r.Command)).Ok) << r.Why;

    // Six more records make ten, the maximum, so the next add must be refused until a record is
    // deleted.
    for (int n = 5; n <= 10; ++n)
        ASSERT_TRUE(Run(QStringLiteral("EVSCH::ADD::<name=T%1>").arg(n)).Ok) << n;
    EXPECT_EQ(StateCount(QStringLiteral("EVSCH")), std::make_pair(10, 10));
    EXPECT_FALSE(Run(QStringLiteral("EVSCH::ADD::<name=T11>")).Ok) << "the table is full";
    EXPECT_TRUE(Run(QStringLiteral("EVSCH::<name=T5>::[*]::{<DEL>}")).Ok);
    EXPECT_TRUE(Run(QStringLiteral("EVSCH::ADD::<name=T11>")).Ok) << "room again after a deletion";
}

TEST_F(SimTables, ModifyAndDeleteByFilter)
{
    // The record at index 2 is found by its uid, so the filter meets that record only.
    const TSimRecord before = *m_Tables->Record(QStringLiteral("INEV"), 2);
    const QString uid = before.Field(QStringLiteral("uid"));
    const QString filter = QStringLiteral("<uid=%1>").arg(uid);

    // Only the fields named in the braces change; setting inid also changes the derived input
    // field, and the record count stays the same.
    ASSERT_TRUE(Run(QStringLiteral("INEV::%1::[*]::{<msg=Új szöveg><s5=1><inid=3>}").arg(filter)).Ok);
    const TSimRecord after = *m_Tables->Record(QStringLiteral("INEV"), 2);
    EXPECT_EQ(after.Field(QStringLiteral("msg")), QStringLiteral("Új szöveg"));
    EXPECT_EQ(after.Field(QStringLiteral("s5")), QStringLiteral("1"));
    EXPECT_EQ(after.Field(QStringLiteral("input")), QStringLiteral("IN3"))
        << "the module's input name follows";
    EXPECT_EQ(after.Field(QStringLiteral("name")), before.Field(QStringLiteral("name")));
    EXPECT_EQ(m_Tables->Records(QStringLiteral("INEV")).size(), 10);

    // A modification that meets nothing is refused; a deletion of nothing succeeds (the
    // program deletes records it never wrote).
    EXPECT_FALSE(Run(QStringLiteral("INEV::<uid=0000000000>::[*]::{<msg=x>}")).Ok);
    EXPECT_TRUE(Run(QStringLiteral("INEV::<uid=0000000000>::[*]::{<DEL>}")).Ok);
    // An unknown field is refused, and so is a uid change that would give two records the same
    // uid.
    EXPECT_FALSE(Run(QStringLiteral("INEV::%1::[*]::{<colour=red>}").arg(filter)).Ok);
    EXPECT_FALSE(
        Run(QStringLiteral("INEV::%1::[*]::{<uid=%2>}")
                .arg(filter, m_Tables->Record(QStringLiteral("INEV"), 0)->Field(QStringLiteral("uid"))))
            .Ok)
        << "two records would share a key";

    // The deletion leaves a gap at index 2, so the first three records read back as 0, 1 and 3.
    ASSERT_TRUE(Run(QStringLiteral("INEV::%1::[*]::{<DEL>}").arg(filter)).Ok);
    EXPECT_FALSE(m_Tables->Record(QStringLiteral("INEV"), 2).has_value());
    EXPECT_EQ(Indexes(RecordLines(Text(QStringLiteral("INEV::::[+0,3]::{<__INDEXL()?><()?>}")))),
        (QList<int> { 0, 1, 3 }));

    // The modem update sequence deletes everything with an empty filter.
    EXPECT_TRUE(Run(QStringLiteral("GFOTA::::[*]::{<DEL>}")).Ok);
    EXPECT_TRUE(m_Tables->Records(QStringLiteral("GFOTA")).isEmpty());
    // The voice upload renames its slot.
    EXPECT_TRUE(Run(QStringLiteral("VFLIST::<name=7>::[*]::{<caption=Kutya>}")).Ok);
    EXPECT_EQ(m_Tables->Record(QStringLiteral("VFLIST"), 6)->Field(QStringLiteral("caption")),
        QStringLiteral("Kutya"));
}

// The three event tables: a record added in the program's write form (every tagged field,
// lower case, in the model's field order) comes back in a select at the positions the
// model reads each field from.
TEST_F(SimTables, EventRecordsRoundTripBetweenWriteAndReadLayouts)
{
    // The lists below spell out every tagged field of each event table; voiceWriteOrder writes T4
    // after T10.
    const QStringList sms = Numbered(QStringLiteral("S"), 1, 10);
    const QStringList voice = Numbered(QStringLiteral("T"), 1, 10);
    const QStringList mail = Numbered(QStringLiteral("E"), 1, 4);
    const QStringList push = Numbered(QStringLiteral("P"), 1, 4);
    const QStringList voiceWriteOrder
        = QStringList { QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3") }
        + Numbered(QStringLiteral("T"), 5, 10) + QStringList { QStringLiteral("T4") };
    const QStringList head = { QStringLiteral("CCODE"), QStringLiteral("CTYPE"), QStringLiteral("CPART"),
        QStringLiteral("CZONE"), QStringLiteral("SNAME") };
    const QStringList tail = QStringList { QStringLiteral("VI"), QStringLiteral("MSG"), QStringLiteral("RP1"),
        QStringLiteral("RP2"), QStringLiteral("CAM") };
    const QStringList middle = QStringList { QStringLiteral("MSG"), QStringLiteral("RP1") };
    const QStringList devices
        = mail + push + QStringList { QStringLiteral("CAM"), QStringLiteral("RP2"), QStringLiteral("VI") };

    // WriteOrder is the order fields are sent in; ReadOrder gives the field expected at each
    // select position from 1, with an empty name marking a position not checked.
    const struct
    {
        QString Table;
        QStringList WriteOrder; // fields with a tag, in the model's field order
        QStringList ReadOrder; // the model's reading positions 1, 2, … (empty: not used)
    } tables[] = {
        { QStringLiteral("INEV"),
            QStringList { QStringLiteral("INID"), QStringLiteral("NAME") } + head + sms + middle
                + QStringList { QStringLiteral("UID") } + devices + voiceWriteOrder,
            QStringList { QStringLiteral("INID"), QString(), QStringLiteral("NAME"), QStringLiteral("UID") }
                + head + sms + voice + mail + push + tail },
        { QStringLiteral("SRVEV"),
            QStringList { QStringLiteral("NAME") } + head + sms + middle
                + QStringList { QStringLiteral("ETYPE"), QStringLiteral("UID") } + devices + voice
                + QStringList { QStringLiteral("ECM"), QStringLiteral("EVQ") },
            QStringList { QStringLiteral("ETYPE"), QStringLiteral("EVQ"), QStringLiteral("ECM"),
                QStringLiteral("NAME"), QStringLiteral("UID") }
                + head + sms + voice + mail + push + tail },
        { QStringLiteral("UEVCFG"),
            QStringList { QStringLiteral("NAME"), QStringLiteral("S3") } + head
                + QStringList { QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("CMD") }
                + Numbered(QStringLiteral("S"), 4, 10) + middle + QStringList { QStringLiteral("UID") }
                + devices + voiceWriteOrder + QStringList { QStringLiteral("ECM") },
            QStringList {
                QStringLiteral("NAME"), QStringLiteral("CMD"), QStringLiteral("ECM"), QStringLiteral("UID") }
                + head + sms + voice + mail + push + tail },
    };
    // For each table one record is added holding every tagged field, valued "<field>v" except the
    // uid, which gets a fixed ten-character value so the select can filter on it.
    for (const auto &t : tables) {
        SCOPED_TRACE(t.Table.toStdString());
        QMap<QString, QString> values;
        QString add = t.Table + QStringLiteral("::ADD::");
        for (const QString &field : t.WriteOrder) {
            const QString value
                = field == QLatin1String("UID") ? QStringLiteral("ABCDEF0123") : field + QStringLiteral("v");
            values.insert(field, value);
            // Field names go out lower-case, e.g. "<inid=INIDv>" for INID.
            add += QStringLiteral("<%1=%2>").arg(field.toLower(), value);
        }
        ASSERT_TRUE(Run(add).Ok);
        const QString line
            = RecordLines(Text(t.Table + QStringLiteral("::<uid=ABCDEF0123>::[*]::{<__INDEXL()?><()?>}")))
                  .value(0);
        const QStringList pieces = ModelPieces(line);
        // The line must have one piece per read position plus piece 0, the index.
        ASSERT_EQ(pieces.size(), t.ReadOrder.size() + 1) << line.toStdString();
        // Each checked position must hold the value written for its field, e.g. INEV position 1
        // must be "INIDv".
        for (qsizetype position = 1; position < pieces.size(); ++position) {
            const QString &field = t.ReadOrder.at(position - 1);
            if (!field.isEmpty()) {
                EXPECT_EQ(pieces.at(position), values.value(field)) << field.toStdString();
            }
        }
        // The written and the read field sets must be the same once the unchecked blank is
        // removed, so no field is written without being read back or the reverse.
        EXPECT_EQ(QSet<QString>(t.WriteOrder.cbegin(), t.WriteOrder.cend()),
            QSet<QString>(t.ReadOrder.cbegin(), t.ReadOrder.cend()) - QSet<QString> { QString() })
            << "every written field is read back";
    }
}

// The other tables' default records, read the way their models read them.
TEST_F(SimTables, DefaultRecordsHaveTheFieldsWhereTheModelsReadThem)
{
    // Reads just the first record line of a table, from index 0.
    auto firstLine = [this](const QString &_Table) {
        return RecordLines(Text(_Table + QStringLiteral("::::[+0,1]::{<__INDEXL()?><()?>}"))).value(0);
    };
    // The expected pieces list the index followed by each field as the model reads it.
    EXPECT_EQ(ModelPieces(firstLine(QStringLiteral("EVSCH"))),
        (QStringList { QStringLiteral("0"), QStringLiteral("DEFAULT"), QStringLiteral("m1,1"),
            QStringLiteral("m2,0"), QStringLiteral("m3,0"), QStringLiteral("m4,0"), QStringLiteral("c1,0"),
            QStringLiteral("c2,0") }));
    EXPECT_EQ(ModelPieces(firstLine(QStringLiteral("INCF"))),
        (QStringList { QStringLiteral("0"), QStringLiteral("IN1"), QStringLiteral("Bejárati ajtó"),
            QStringLiteral("NO"), QStringLiteral("500"), QStringLiteral("500"), QStringLiteral("30"),
            QStringLiteral("30"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0") }));
    EXPECT_EQ(ModelPieces(firstLine(QStringLiteral("CFGACR"))),
        (QStringList {
            QStringLiteral("0"), QStringLiteral("e3c46262"), QStringLiteral(",GPRS:APN1.ICCL,") }));
    EXPECT_EQ(ModelPieces(firstLine(QStringLiteral("VFLIST"))),
        (QStringList {
            QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("Riasztás"), QStringLiteral("1") }));

    // Event and system log lines are split at ">" after removing "<".
    auto logFields = [](const QString &_Line) {
        // Log lines go the other way round from ModelPieces: "<" is removed and the split is at
        // ">", so piece 0 is the index itself.
        return QString(_Line).remove(QLatin1Char('<')).split(QLatin1Char('>'));
    };
    const QString eventLine
        = RecordLines(Text(QStringLiteral("EVENTS::::[-1,1]::{<__INDEXL()?><()?>}"))).value(0);
    const QStringList event = logFields(eventLine);
    // At least 44 pieces are needed for the channel states read at positions 10 to 43.
    ASSERT_GE(event.size(), 44) << eventLine.toStdString();
    const TSimRecord newest = m_Tables->Records(QStringLiteral("EVENTS")).last();
    EXPECT_EQ(event.at(0), QString::number(newest.Index));
    EXPECT_EQ(event.at(1), newest.Field(QStringLiteral("uid")));
    // The event time must lie after the first default event time.
    EXPECT_GT(event.at(2).toLongLong(), TSimDefaultTables::FirstEventTime);
    EXPECT_TRUE(event.at(4) == QLatin1String("INEV") || event.at(4) == QLatin1String("SRVEV"));
    EXPECT_EQ(event.at(5), newest.Field(QStringLiteral("name")));
    EXPECT_EQ(event.at(7), newest.Field(QStringLiteral("ccode")));
    // Positions 10 to 43 each hold a one-character channel state.
    for (qsizetype position = 10; position < 44; ++position)
        EXPECT_EQ(event.at(position).size(), 1) << "channel state " << position;
    const QStringList log
        = logFields(RecordLines(Text(QStringLiteral("DEBLOG::::[-1,1]::{<__INDEXL()?><()?>}"))).value(0));
    // The debug log's piece 1 is a time stamp of the form "2024.01.31 12:00:00"; piece 2 must not
    // be empty.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(log.value(1))
                    .hasMatch())
        << log.value(1).toStdString();
    EXPECT_FALSE(log.value(2).isEmpty());
}

// RefreshModuleProperties: every ">" removed, lines split at CR, piece 1 the group, piece
// 2 the braces around "NAME^value~…".
QMap<QString, QString> ParseConfiguration(const QString &_SelectText)
{
    // Example: "<0><IPC1:CFG><{IP^x~PORT^3333}>" gives pieces "0", "IPC1:CFG" and
    // "{IP^x~PORT^3333}"; the braces are stripped and each item yields "IPC1:CFG.IP" = "x" and
    // "IPC1:CFG.PORT" = "3333".
    QMap<QString, QString> properties;
    for (const QString &line : RecordLines(_SelectText)) {
        const QStringList pieces = ModelPieces(line);
        // Each line must have a third piece at least as long as the two braces.
        const QString items = pieces.value(2).mid(1).chopped(1);
        // section(1) keeps everything after the first "^", so a later "^" stays in the value; a
        // repeated name overwrites the earlier value.
        for (const QString &item : items.split(QLatin1Char('~')))
            properties.insert(pieces.value(1) + QLatin1Char('.') + item.section(QLatin1Char('^'), 0, 0),
                item.section(QLatin1Char('^'), 1));
    }
    return properties;
}

// The module keys of the configuration record (display fields left out), as listed for it.
QStringList ExpectedConfigurationKeys()
{
    QStringList keys;
    // Expands numbered groups: ("GSMC", 2, { "CFG.NAME" }) gives "GSMC1:CFG.NAME" and
    // "GSMC2:CFG.NAME".
    auto each = [&keys](const char *_Object, int _Last, std::initializer_list<const char *> _Rests) {
        for (int n = 1; n <= _Last; ++n) {
            for (const char *rest : _Rests)
                keys.append(QString::fromLatin1(_Object) + QString::number(n) + QLatin1Char(':')
                    + QString::fromLatin1(rest));
        }
    };
    each("IPC", 4,
        { "CFG.IP", "CFG.PORT", "CFG.PROTO", "CFG.LFQ", "CFG.NAME", "CFG.NP", "CFG.FORCE", "CFG.CRK",
            "CFG.TT", "CFG.CS" });
    each("SMSC", 10, { "CFG.NAME", "CFG.PHNR", "CFG.ACKM", "CFG.INCT" });
    each("GSMC", 2, { "CFG.NAME", "CFG.PHNR", "CFG.TD" });
    each("EMAIL", 4, { "CFG.ADDR", "CFG.NAME" });
    each("APPID", 4, { "CFG.HWNAME", "CFG.NAME", "CFG.APPID", "CFG.PW" });
    each("CAM", 4, { "CFG.URL", "CFG.NAME", "CFG.TYPE" });
    // Keys of groups without a number are listed whole.
    for (const char *key : { "IPC:CFG.DID", "IPC:CFG.SID", "IPC:CFG.UC", "IPC:CFG.SIAID", "SMSC:CFG.SDT",
             "EMAIL:CFG.SUBJ", "GPRS:APN1.APN", "GPRS:APN1.UN", "GPRS:APN1.PW", "GPRS:APN1.PIN",
             "GPRS:APN1.ICCL", "CALL:FWNR1.PN", "CALL:FWNR1.FULL", "SYS:CONF.SMODE", "SYS:DATE.TZI",
             "SYS:DATE.TZ", "SYS:DATE.DLEN", "SYS:DATE.DLSUM", "SYS:DATE.DLWIN", "SYS:DATE.FMT",
             "SYS:ID.SIM1", "REM:IPR1.IP", "REM:IPR1.PORT", "NTP:CFG.H1", "NTP:CFG.H2", "ARM:CFG.MODE",
             "ARM:CFG.ATIM", "ARM:CFG.ACNT", "TSTR:CFG.TP", "TSTR:CFG.TS", "GVOICE:CFG.NVM", "GVOICE:CFG.NVS",
             "GVOICE:CFG.NVS2", "VCALL:GSMM.UIC", "ERR:CFG.P1L", "ERR:CFG.P1H", "DEV:UCFG.MAC",
             "DEV:UCFG.LOCK", "MDM1:CFG.NWS", "MDM1:CFG.NWCE", "MDM1:CFG.NC", "MDM1:CFG.VE", "MDM1:CFG.SC",
             "MDM1:CFG.OPS", "GSM:CONF.SLM", "GSM:CONF.SLMF", "GSM:CONF.OCL", "MLC:CFG.LIMA1",
             "MLC:CFG.LIMA2", "MLC:CFG.MDA", "MLC:CFG.TRUA", "EV:CCFG.MAX", "FOTA:CFG.VER" })
        keys.append(QString::fromLatin1(key));
    return keys;
}

TEST_F(SimTables, ConfigurationGroupsCarryEveryPropertyOfTheModel)
{
    // The configuration groups are read like any other table, ten records per request.
    const TSelection selection = SelectLikeEngine(QStringLiteral("CFG"), QString(), 10);
    const QMap<QString, QString> parsed
        = ParseConfiguration(selection.Lines.join(QLatin1Char('\r')) + QLatin1Char('\r'));
    for (const QString &key : ExpectedConfigurationKeys()) {
        ASSERT_TRUE(parsed.contains(key)) << key.toStdString();
        // A key missing from the module reads "(none)" and so cannot match the parsed value.
        EXPECT_EQ(parsed.value(key), m_Module.Property(key).value_or(QStringLiteral("(none)")))
            << key.toStdString();
    }
    // A group's record: index, group name, braces around the items.
    const QString first = selection.Lines.value(0);
    // The first group sits at index 0 and lists its items in model order, IP before PORT.
    EXPECT_TRUE(first.startsWith(QStringLiteral("<0><IPC1:CFG><{IP^81.182.40.17~PORT^3333~")))
        << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("}>")));
}

TEST_F(SimTables, DefaultPropertiesFitTheirTypesAndSizes)
{
    // Integer properties must parse as numbers; the others must fit their size.
    for (const TSimDefaultModule::TPropertyDefault &entry : TSimDefaultModule::PropertyDefaults()) {
        const QString value = m_Module.Property(entry.Key).value_or(QStringLiteral("(none)"));
        if (entry.Kind == TSimDefaultModule::TKind::Integer) {
            bool ok = false;
            value.toLongLong(&ok);
            EXPECT_TRUE(ok) << entry.Key.toStdString() << " = " << value.toStdString();
        } else {
            EXPECT_LE(value.size(), entry.Size) << entry.Key.toStdString();
        }
        // These characters delimit records and items in the configuration select, so a value
        // holding one would split wrongly in ParseConfiguration.
        EXPECT_FALSE(value.contains(QRegularExpression(QStringLiteral("[<>~^\\r\\n]"))))
            << entry.Key.toStdString() << " would break a configuration record";
    }
    // The hardware description must contain the given type string and end with the given suffix.
    const QString type
        = m_Module.Property(QString::fromLatin1(TSimModule::HardwareDescriptionKey)).value_or(QString());
    EXPECT_TRUE(type.contains(QStringLiteral("Kestrel4_S")) && type.endsWith(QStringLiteral("*#8")))
        << type.toStdString();
    // The module uid is exactly ten upper-case hexadecimal characters.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{10}$"))
                    .match(m_Module.Property(QString::fromLatin1(TSimModule::UIDKey)).value_or(QString()))
                    .hasMatch());
    // The protected properties hold the display-key cipher of their clear texts.
    const struct
    {
        const char *Key;
        const char *Clear;
    } protectedValues[] = { { "GPRS:APN1.PIN", TSimDefaultModule::SimPin },
        { "APPID1:CFG.PW", TSimDefaultModule::PushPassword1 },
        { "APPID2:CFG.PW", TSimDefaultModule::PushPassword2 } };
    for (const auto &p : protectedValues) {
        const QString stored = m_Module.Property(QString::fromLatin1(p.Key)).value_or(QString());
        // Each stored value must be one or more groups of 32 hexadecimal characters, i.e. whole
        // 16-byte AES blocks, and must decrypt to its clear text.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{32})+$")).match(stored).hasMatch())
            << p.Key;
        EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(stored), QString::fromLatin1(p.Clear)) << p.Key;
    }
}

TEST_F(SimTables, PropertyWritesAndGroupModificationsMeet)
{
    auto cfgProperties = [this] {
        return ParseConfiguration(Text(QStringLiteral("CFG::::[+0,200]::{<__INDEXL()?><()?>}")));
    };
    // A property written by PROP must show up in the configuration select as well.
    ASSERT_TRUE(Run(QStringLiteral("PROP => IPC2:CFG.PORT=4444")).Ok);
    EXPECT_EQ(cfgProperties().value(QStringLiteral("IPC2:CFG.PORT")), QStringLiteral("4444"));

    EXPECT_FALSE(Run(QStringLiteral("CFG::<name=SMSC4:CFG>::[*]::{<name=SMSC5:CFG>}")).Ok)
        << "a group cannot be renamed";
    // Lower-case names in a group modification address the group's upper-case properties: phnr
    // under SMSC4:CFG sets SMSC4:CFG.PHNR.
    ASSERT_TRUE(Run(QStringLiteral("CFG::<name=SMSC4:CFG>::[*]::{<phnr=+36201234567><ackm=1>}")).Ok);
    EXPECT_EQ(Text(QStringLiteral("PROP => SMSC4:CFG.PHNR?")), QStringLiteral("SMSC4:CFG.PHNR=+36201234567"));
    EXPECT_EQ(m_Module.Property(QStringLiteral("SMSC4:CFG.ACKM")), QStringLiteral("1"));

    const struct
    {
        const char *Command;
        const char *Why;
    } refused[] = {
        { "CFG::<name=SMSC4:CFG>::[*]::{<bogus=1>}", "the group has no such property" },
        { "CFG::<name=SYS:ID>::[*]::{<sim1=1>}", "read-only property" },
        { "CFG::<name=NOSUCH:CFG>::[*]::{<x=1>}", "no such group" },
        { "PROP => SYS:ID.SIM1=1", "read-only property" },
    };
    for (const auto &r : refused)
        EXPECT_FALSE(Run(QString::fromLatin1(r.Command)).Ok) << r.Why;

    // A group whose keys are all gone leaves a gap; the others keep their indexes.
    const QList<TSimRecord> before = m_Tables->Records(QStringLiteral("CFG"));
    m_Module.RemoveProperty(QStringLiteral("SMSC:CFG.SDT"));
    const QList<TSimRecord> after = m_Tables->Records(QStringLiteral("CFG"));
    EXPECT_EQ(after.size(), before.size() - 1);
    // The record count falls by one while the last record keeps its index and content: the other
    // groups are not renumbered.
    EXPECT_EQ(after.last(), before.last());
}

TEST_F(SimTables, PasswordDigestsDecideTheLevel)
{
    // The module compares MD5 digests of the passwords, not the clear texts.
    const QString admin = THasherMD5::HashMD5(QString::fromLatin1(TSimDefaultModule::AdminPassword));
    const QString super = THasherMD5::HashMD5(QString::fromLatin1(TSimDefaultModule::SuperAdminPassword));
    const QString wrong = THasherMD5::HashMD5(QStringLiteral("0000"));
    const struct
    {
        QString Command;
        bool Accepted;
    } cases[] = {
        { QStringLiteral("PERM:AP2=") + super, true },
        { QStringLiteral("PERM:AP1=") + admin, true },
        { QStringLiteral("PERM:AP1=") + admin.toLower(), true },
        { QStringLiteral("PERM:AP2=") + admin, false },
        { QStringLiteral("PERM:AP1=") + super, false },
        { QStringLiteral("PERM:AP1=") + wrong, false },
        { QStringLiteral("PERM:AP2=") + wrong, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Run(QStringLiteral("PROP => ") + c.Command).Ok, c.Accepted) << c.Command.toStdString();

    // The changed password's digest; APC1 is the admin level's change key.
    const QString changed = THasherMD5::HashMD5(QStringLiteral("5555"));
    // The refused check above ended the login: changing a password needs one.
    EXPECT_FALSE(Run(QStringLiteral("PROP => PERM:APC1=") + changed).Ok);
    ASSERT_TRUE(Run(QStringLiteral("PROP => PERM:AP1=") + admin).Ok);
    // After the change the new digest is accepted at AP1, the old one is refused and the AP2
    // digest still works.
    ASSERT_TRUE(Run(QStringLiteral("PROP => PERM:APC1=") + changed).Ok);
    EXPECT_TRUE(Run(QStringLiteral("PROP => PERM:AP1=") + changed).Ok);
    EXPECT_FALSE(Run(QStringLiteral("PROP => PERM:AP1=") + admin).Ok);
    EXPECT_TRUE(Run(QStringLiteral("PROP => PERM:AP2=") + super).Ok) << "the other level is untouched";
}

TEST_F(SimTables, ChangesNeedALoginOfTheirLevel)
{
    // Ready-made login commands: admin (level 1), super admin (level 2) and a wrong admin digest.
    const QString admin = QStringLiteral("PROP => PERM:AP1=") + TSimDefaultModule::AdminDigest();
    const QString super = QStringLiteral("PROP => PERM:AP2=") + TSimDefaultModule::SuperAdminDigest();
    const QString wrong = QStringLiteral("PROP => PERM:AP1=") + THasherMD5::HashMD5(QStringLiteral("0000"));
    struct TCase
    {
        const char *Command;
        int Level; // the login it needs; 0: none (reads)
    };
    const TCase cases[] = {
        { "PROP => ARM:CFG.ATIM=5", 1 },
        { "PROP => IPC:CFG.UC=5678", 2 },
        { "PROP => IPC:CFG.SIAID=123", 2 },
        { "EVSCH::ADD::<name=T9><pr1=m1,1>", 1 },
        { "VFLIST::<name=2>::[*]::{<caption=Csengo>}", 1 },
        { "EVSCH::<name=T9>::[*]::{<DEL>}", 1 },
        { "GFOTA::RESET", 1 },
        { "PROP => ARM:CFG.ATIM?", 0 },
        { "INEV::::[+0,5]::{<__INDEXL()?><()?>}", 0 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Command);
        const QString command = QString::fromUtf8(c.Command);
        // Refused without a login, with a login below its level and after a refused check;
        // taken once the login is of its level.
        m_Module.ResetLogin();
        // After ResetLogin only reads pass.
        EXPECT_EQ(Run(command).Ok, c.Level == 0);
        // A level 2 change is refused under an admin login.
        if (c.Level == 2) {
            ASSERT_TRUE(Run(admin).Ok);
            EXPECT_FALSE(Run(command).Ok);
        }
        if (c.Level > 0) {
            // The login is of the other level: admin for a level 2 case, super admin for a level 1
            // case. The refused check that follows ends it, so the command is refused even after a
            // super admin login.
            ASSERT_TRUE(Run(c.Level == 2 ? admin : super).Ok);
            EXPECT_FALSE(Run(wrong).Ok);
            EXPECT_FALSE(Run(command).Ok);
        }
        // Finally the matching login: super admin for level 2, admin otherwise; an admin login
        // suffices for level 1.
        ASSERT_TRUE(Run(c.Level == 2 ? super : admin).Ok);
        EXPECT_TRUE(Run(command).Ok);
    }
}

TEST_F(SimTables, FactoryConfigurationLock)
{
    // The flag reads 0 on an unlocked module and 1 once locked.
    EXPECT_EQ(Text(QStringLiteral("PROP => NIVO:FCFF?")), QStringLiteral("NIVO:FCFF=0"));

    TSimDefaultModule::SetFactoryLocked(m_Module, true);
    EXPECT_EQ(Text(QStringLiteral("PROP => NIVO:FCFF?")), QStringLiteral("NIVO:FCFF=1"));
    // GetLockSuccess: from the 17th character on, split at "$", every piece but the last.
    const QString reply = Text(QStringLiteral("PROP => NIVO:FCFG?"));
    // The first 16 characters are skipped, as the engine does. Example: a remainder "A=1$B=2$"
    // splits into "A=1", "B=2" and an empty last piece, which is dropped.
    QStringList pieces = reply.mid(16).split(QLatin1Char('$'));
    ASSERT_GE(pieces.size(), 2) << reply.toStdString();
    pieces.removeLast();
    QMap<QString, QString> locked;
    for (const QString &piece : std::as_const(pieces))
        locked.insert(piece.section(QLatin1Char('='), 0, 0), piece.section(QLatin1Char('='), 1));
    QMap<QString, QString> expected;
    // Every locked key must be listed with its current value, and no other key.
    for (const QString &key : TSimDefaultModule::LockedKeys())
        expected.insert(key, m_Module.Property(key).value_or(QString()));
    EXPECT_EQ(locked, expected) << reply.toStdString();

    // The lock holds per key: IPC1's port is refused by PROP and by a group modification, while
    // IPC2's port can still be changed.
    EXPECT_FALSE(Run(QStringLiteral("PROP => IPC1:CFG.PORT=9999")).Ok) << "locked property";
    EXPECT_FALSE(Run(QStringLiteral("CFG::<name=IPC1:CFG>::[*]::{<port=9999>}")).Ok) << "locked property";
    EXPECT_TRUE(Run(QStringLiteral("PROP => IPC2:CFG.PORT=9999")).Ok);
    EXPECT_FALSE(Run(QStringLiteral("PROP => REM:FRESET=1")).Ok) << "a locked module refuses a factory reset";

    TSimDefaultModule::SetFactoryLocked(m_Module, false);
    EXPECT_EQ(Text(QStringLiteral("PROP => NIVO:FCFF?")), QStringLiteral("NIVO:FCFF=0"));
    EXPECT_TRUE(Run(QStringLiteral("PROP => IPC1:CFG.PORT=9999")).Ok);
    // The reset lock property refuses a factory reset too.
    ASSERT_TRUE(Run(QStringLiteral("PROP => DEV:UCFG.LOCK=1")).Ok);
    EXPECT_FALSE(Run(QStringLiteral("PROP => REM:FRESET=1")).Ok);
}

TEST_F(SimTables, FactoryResetBringsTheDefaultsBack)
{
    // Properties and input events are captured before they are changed so the reset can be
    // compared with the defaults.
    const QMap<QString, QString> properties = m_Module.Properties();
    const QList<TSimRecord> inputEvents = m_Tables->Records(QStringLiteral("INEV"));
    ASSERT_TRUE(Run(QStringLiteral("PROP => IPC1:CFG.PORT=9999")).Ok);
    ASSERT_TRUE(Run(QStringLiteral("INEV::RESET")).Ok);
    ASSERT_TRUE(Run(QStringLiteral("PROP => PERM:APC1=") + THasherMD5::HashMD5(QStringLiteral("5555"))).Ok);

    ASSERT_TRUE(Run(QStringLiteral("PROP => REM:FRESET=1")).Ok);
    EXPECT_EQ(m_Module.Properties(), properties);
    EXPECT_EQ(m_Tables->Records(QStringLiteral("INEV")), inputEvents);
    // The factory reset also restores the default admin password changed above.
    EXPECT_TRUE(Run(QStringLiteral("PROP => PERM:AP1=") + TSimDefaultModule::AdminDigest()).Ok);
}

TEST_F(SimTables, InjectedFailuresRefuseTheChosenCommandsOnly)
{
    // The next two commands starting with "INEV::ADD" are refused; other commands are untouched.
    m_Module.FailNextCommands(QStringLiteral("INEV::ADD"), 2);
    const QString add = QStringLiteral("INEV::ADD::<inid=1><name=X><uid=1111111111>");
    EXPECT_TRUE(Run(QStringLiteral("PROP => ID:UID?")).Ok);
    EXPECT_TRUE(Run(QStringLiteral("INEV::STATEX")).Ok);
    EXPECT_FALSE(Run(add).Ok);
    EXPECT_FALSE(Run(add).Ok);
    // A refused add leaves the ten records as they were, and the third add succeeds.
    EXPECT_EQ(m_Tables->Records(QStringLiteral("INEV")).size(), 10) << "a refused command does not run";
    EXPECT_TRUE(Run(add).Ok);

    // An empty prefix matches every command.
    m_Module.FailNextCommands(QString());
    EXPECT_FALSE(Run(QStringLiteral("PROP => ID:UID?")).Ok) << "an empty prefix matches anything";
    m_Module.FailNextCommands(QStringLiteral("PROP => NIVO"), 5);
    // Clearing drops the pending failures, so the NIVO query passes.
    m_Module.ClearInjectedFailures();
    EXPECT_TRUE(Run(QStringLiteral("PROP => NIVO:FCFF?")).Ok);
    // The history holds every line received, including the two refused adds.
    EXPECT_EQ(m_Module.CommandHistory().count(add), 3) << "refused lines are recorded too";
}

TEST_F(SimTables, SeedingLeavesGapsAndUniqueKeys)
{
    // 40 records with a gap after every third: indexes 0, 1, 2, 4, …, so record 3 has index 4.
    ASSERT_TRUE(m_Tables->Seed(QStringLiteral("UEVCFG"), 40, 3));
    const QList<TSimRecord> records = m_Tables->Records(QStringLiteral("UEVCFG"));
    ASSERT_EQ(records.size(), 40);
    EXPECT_EQ(records.at(2).Index, 2);
    EXPECT_EQ(records.at(3).Index, 4);
    QSet<QString> uids, commands;
    for (const TSimRecord &record : records) {
        uids.insert(record.Field(QStringLiteral("uid")));
        commands.insert(record.Field(QStringLiteral("cmd")));
    }
    // Every seeded record gets its own uid and its own cmd value.
    EXPECT_EQ(uids.size(), 40);
    EXPECT_EQ(commands.size(), 40);
    EXPECT_EQ(StateCount(QStringLiteral("UEVCFG")), std::make_pair(40, 40)) << "the maximum grows to fit";
    // Seeding the configuration table is refused.
    EXPECT_FALSE(m_Tables->Seed(QStringLiteral("CFG"), 3));
}

TEST_F(SimTables, EventListChangesAreReportedWhileFollowed)
{
    std::mutex lock;
    QStringList unasked;
    // Collects messages the module sends unasked on the information channel, minus their final
    // character; the mutex guards the list against calls from other threads.
    m_Module.SetOutput([&](quint16 _Channel, const QByteArray &_Bytes) {
        std::lock_guard guard(lock);
        if (_Channel == TSimModule::InformationChannel)
            unasked.append(QString::fromUtf8(_Bytes).chopped(1));
    });
    QMap<QString, QString> fields { { QStringLiteral("uid"), QStringLiteral("F0110E0001") },
        { QStringLiteral("time"), QStringLiteral("1800000000") },
        { QStringLiteral("name"), QStringLiteral("Teszt") }, { QStringLiteral("m1"), QStringLiteral("?") } };

    // With the maximum equal to the default count the list is full, so an appended event pushes
    // out the oldest and the size stays the same.
    m_Tables->SetMaximum(QStringLiteral("EVENTS"), TSimDefaultTables::EventCount);
    m_Tables->AppendEvent(fields);
    EXPECT_TRUE(unasked.isEmpty()) << "reports are off";
    EXPECT_EQ(m_Tables->Records(QStringLiteral("EVENTS")).size(), TSimDefaultTables::EventCount)
        << "a full list drops its oldest event";

    // Reports need both the DBEV log class and the per-table add, change and delete flags; an
    // unknown table is refused.
    for (const char *command :
        { "PROP => SLOG:ENABLED=STATE,DEBUG,MSG,GSMA,DBEV", "TAB => EVENTS<00>EVREP_ADD=1",
            "TAB => EVENTS<00>EVREP_CHONE=1", "TAB => EVENTS<00>EVREP_DEL=1" })
        ASSERT_TRUE(Run(QString::fromLatin1(command)).Ok) << command;
    EXPECT_FALSE(Run(QStringLiteral("TAB => NOSUCH<00>EVREP_ADD=1")).Ok);
    EXPECT_EQ(
        m_Tables->Setting(QStringLiteral("EVENTS"), QStringLiteral("EVREP_CHONE")), QStringLiteral("1"));

    fields.insert(QStringLiteral("uid"), QStringLiteral("F0110E0002"));
    const int index = m_Tables->AppendEvent(fields);
    ASSERT_TRUE(
        m_Tables->ChangeEvent(QStringLiteral("F0110E0002"), QStringLiteral("m1"), QStringLiteral("*")));
    ASSERT_TRUE(m_Tables->DeleteEvent(QStringLiteral("F0110E0002")));
    // The append, the change and the delete each produce exactly one report.
    ASSERT_EQ(unasked.size(), 3);

    // ReceiveEvents: tag before the first ":", "$$" → "$", split at "$": operation, UID, data.
    auto parts = [](const QString &_Message) {
        EXPECT_TRUE(_Message.startsWith(QStringLiteral("DBEV:")));
        // "DBEV:" is five characters; "$$" becomes "$" before the split, giving index, operation,
        // uid and data.
        return _Message.mid(5).replace(QStringLiteral("$$"), QStringLiteral("$")).split(QLatin1Char('$'));
    };
    const QStringList added = parts(unasked.at(0));
    ASSERT_EQ(added.size(), 4);
    EXPECT_EQ(added.at(0), QString::number(index));
    EXPECT_EQ(added.at(1), QStringLiteral("add"));
    EXPECT_EQ(added.at(2), QStringLiteral("F0110E0002"));
    // The uid is put in the place of the list line's leading index, so the pieces line up with the
    // event list layout: 1 uid, 2 time, 5 name, 10 the m1 channel state.
    const QStringList record = QString(QLatin1Char('<') + added.at(2) + QLatin1Char('>') + added.at(3))
                                   .remove(QLatin1Char('<'))
                                   .split(QLatin1Char('>'));
    EXPECT_EQ(record.value(1), QStringLiteral("F0110E0002"));
    EXPECT_EQ(record.value(2), QStringLiteral("1800000000"));
    EXPECT_EQ(record.value(5), QStringLiteral("Teszt"));
    EXPECT_EQ(record.value(10), QStringLiteral("?"));

    const QStringList changed = parts(unasked.at(1));
    EXPECT_EQ(changed.value(1), QStringLiteral("mod"));
    // A change carries its field upper-case, as ":<M1=*>:".
    EXPECT_EQ(QString(changed.value(3)).remove(QStringLiteral(":<")).remove(QStringLiteral(">:")),
        QStringLiteral("M1=*"));
    // A delete carries just the operation and the uid after the index.
    EXPECT_EQ(
        parts(unasked.at(2)).mid(1), (QStringList { QStringLiteral("del"), QStringLiteral("F0110E0002") }));
}

} // namespace
