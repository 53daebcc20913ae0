// The record-table operations against the simulated module over the USB connector. The tables
// here are the tests' own: a small table with one field that answers the module's table
// grammar, and can be told to answer badly.
#include "Common/Localizer.h"
#include "DataSlotFixture.h"
#include "WaitUntil.h"

#include <QRegularExpression>

using namespace KonfexTest;

namespace {

// Looks up the localized text for a message key, so the tests compare the slot's message against
// the same text the engine would show rather than a hard-coded string.
QString Text(const char *_Name)
{
    return TLocalizer::Instance().Text(QString::fromLatin1(_Name));
}

// One field ("name"); filters are "" (every record) or "<name=value>".
class TTestTable
{
public:
    // Keyed by record index, kept in ascending order so lastKey() is the highest index; gaps
    // between indexes are allowed and are what the chunked read tests rely on.
    QMap<qint64, QString> Records;
    // Reported as ROWMAX in the STATEX reply and as __ROWMAX in the count reply; nothing here
    // limits how many records are actually stored.
    int Maximum = 100;
    // When set, each select reply line is followed by an extra CRLF, so the reply holds blank
    // lines between records that the reader has to skip.
    bool DoubleBreaks = false;
    // Answers a command instead of the table when it gives a reply.
    std::function<std::optional<TSimReply>(const QString &)> Override;

    // Ranges are inclusive on both ends: {0,4},{10,19} stores 15 records named r0..r4 and
    // r10..r19, and an index filled twice keeps one record.
    void Fill(std::initializer_list<std::pair<qint64, qint64>> _Ranges)
    {
        for (const auto &[first, last] : _Ranges) {
            for (qint64 i = first; i <= last; ++i)
                Records.insert(i, QStringLiteral("r%1").arg(i));
        }
    }

    // A non-empty Override is asked first and wins only when it returns a reply; otherwise the
    // command is matched against the grammar patterns in turn, and anything no pattern matches
    // answers Error. Tests send "TESTTAB::STATEX" and this sees "STATEX", so the text here is what
    // follows the table prefix.
    TSimReply Execute(const QString &_Command)
    {
        if (Override) {
            if (std::optional<TSimReply> reply = Override(_Command))
                return *reply;
        }
        QRegularExpressionMatch m;
        // ROWCNT is the size of the whole table, whatever filter the job has; the engine's
        // unfiltered count reads it from here.
        if (_Command == QLatin1String("STATEX")) {
            return TSimReply::Success(
                QStringLiteral("NAME= TEST\r\nVERSION= 1\r\nROWMAX= %1\r\nROWSIZE= 48\r\n"
                               "ROWCNT= %2\r\nINDEXF= 0")
                    .arg(Maximum)
                    .arg(Records.size()));
        }
        if (_Command == QLatin1String("RESET")) {
            Records.clear();
            return TSimReply::Success();
        }
        // The value FAIL is refused so tests can force an add failure. Otherwise the new index is
        // one past the highest, or 0 on an empty table: with keys {0,3} the next is 4, and freed
        // gaps are never reused.
        if ((m = Match(QStringLiteral("^ADD::<name=([^>]*)>$"), _Command)).hasMatch()) {
            if (m.captured(1) == QLatin1String("FAIL"))
                return TSimReply::Error();
            Records.insert(Records.isEmpty() ? 0 : Records.lastKey() + 1, m.captured(1));
            return TSimReply::Success();
        }
        // Capture 1 is the filter; the count covers only the records it matches, while ROWMAX is
        // the whole table's maximum.
        if ((m = Match(QStringLiteral("^(.*)::\\[\\*\\]::__ROWCNT\\?,__ROWMAX\\?$"), _Command)).hasMatch())
            return TSimReply::Success(
                QStringLiteral("__ROWCNT=%1,__ROWMAX=%2").arg(Matching(m.captured(1)).size()).arg(Maximum));
        // Capture 2 is the first index wanted and capture 3 the row limit. With records 0-4, 10-19
        // and 30-39 and "[+15,10]", 0-14 are skipped, 15-19 and 30-34 are sent, and the rest are
        // skipped once 10 rows are out.
        if ((m = Match(QStringLiteral("^(.*)::\\[\\+(\\d+),(\\d+)\\]::\\{<__INDEXL\\(\\)\\?><\\(\\)\\?>\\}$"),
                 _Command))
                .hasMatch()) {
            QString text;
            int rows = 0;
            for (qint64 index : Matching(m.captured(1))) {
                if (index < m.captured(2).toLongLong() || rows >= m.captured(3).toInt())
                    continue;
                ++rows;
                // Each record line is "<index><value>" ended by CRLF; the index is what the reader
                // uses to choose the next start.
                text += QStringLiteral("<%1><%2>\r\n").arg(index).arg(Records.value(index));
                if (DoubleBreaks)
                    text += QStringLiteral("\r\n");
            }
            return TSimReply::Success(text);
        }
        // Every matching record is removed, all of them under an empty filter, and the reply is a
        // success even when nothing matched.
        if ((m = Match(QStringLiteral("^(.*)::\\[\\*\\]::\\{<DEL>\\}$"), _Command)).hasMatch()) {
            for (qint64 index : Matching(m.captured(1)))
                Records.remove(index);
            return TSimReply::Success();
        }
        // Unlike delete, a modify that matches no record answers Error, which is how the
        // ModifyFailure case is produced.
        if ((m = Match(QStringLiteral("^(.*)::\\[\\*\\]::\\{<name=([^>]*)>\\}$"), _Command)).hasMatch()) {
            const QList<qint64> indexes = Matching(m.captured(1));
            if (indexes.isEmpty())
                return TSimReply::Error();
            for (qint64 index : indexes)
                Records.insert(index, m.captured(2));
            return TSimReply::Success();
        }
        return TSimReply::Error();
    }

private:
    static QRegularExpressionMatch Match(const QString &_Pattern, const QString &_Text)
    {
        return QRegularExpression(_Pattern).match(_Text);
    }

    // An empty filter yields every index in ascending order. Otherwise the six characters of
    // "<name=" and the closing ">" are cut off: "<name=x>" has 8 characters, so mid(6, 1) gives
    // "x". Any other filter shape is cut the same way without a check.
    QList<qint64> Matching(const QString &_Filter) const
    {
        QList<qint64> indexes;
        const QString wanted = _Filter.mid(6, _Filter.size() - 7); // "<name=" … ">"
        for (auto it = Records.cbegin(); it != Records.cend(); ++it) {
            if (_Filter.isEmpty() || it.value() == wanted)
                indexes.append(it.key());
        }
        return indexes;
    }
};

class DataSlotTables : public DataSlotFixture
{
protected:
    // Registers the test table under TESTTAB once the base setup has run, so every test starts
    // with an empty TESTTAB on the module.
    void SetUp() override
    {
        DataSlotFixture::SetUp();
        Register(QStringLiteral("TESTTAB"), m_Table);
    }

    // The table answers commands that start with _Name + "::". The module runs one command
    // at a time, so the table needs no lock of its own while the test only looks at it
    // between jobs.
    void Register(const QString &_Name, TTestTable &_Table)
    {
        // The handler captures the table by reference, so the records a test inspects afterwards
        // are the very ones the commands changed.
        Module().RegisterCommand(_Name + QStringLiteral("::"),
            [&_Table](const QString &_Argument) { return _Table.Execute(_Argument); });
    }

    static TJob TableJob(TJobType _Type, const QString &_Filter = {}, const QString &_Todo = {})
    {
        return MakeJob(_Type, _Todo, QStringLiteral("TESTTAB"), _Filter);
    }

    // The first indexes of the select requests sent so far, in order.
    QStringList SelectRanges() const
    {
        // Only select requests carry "[+start,count]"; count, modify and delete use "[*]", so they
        // never show up here.
        QStringList ranges;
        const QRegularExpression range(QStringLiteral("::\\[\\+(\\d+),(\\d+)\\]::"));
        for (const QString &line : m_Device->Module().CommandHistory()) {
            const QRegularExpressionMatch m = range.match(line);
            if (m.hasMatch())
                ranges << m.captured(1) + QLatin1Char(',') + m.captured(2);
        }
        return ranges;
    }

    TTestTable m_Table;
};

TEST_F(DataSlotTables, ReadsInChunksFromTheLastIndexReceived)
{
    // 25 records with gaps in their indexes, two CRs between records.
    m_Table.Fill({ { 0, 4 }, { 10, 19 }, { 30, 39 } });
    // With blank lines in every reply, the 25 lines checked below show that empty lines never
    // become records.
    m_Table.DoubleBreaks = true;
    struct TCase
    {
        TConnectionMode Mode;
        QStringList Ranges;
    };
    // One row a request: each request starts after the index the previous one brought.
    QStringList oneByOne { QStringLiteral("0,1") };
    const QList<qint64> indexes = m_Table.Records.keys();
    for (qsizetype i = 0; i + 1 < indexes.size(); ++i)
        oneByOne << QStringLiteral("%1,1").arg(indexes.at(i) + 1);
    // Over USB the worked example above gives "0,10" (brings 0-4 and 10-14), then "15,10" (15-19
    // and 30-34), then "35,10" (the last five).
    const TCase cases[] = {
        { cmUSB, { QStringLiteral("0,10"), QStringLiteral("15,10"), QStringLiteral("35,10") } },
        { cmNivoMon, oneByOne },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.Mode));
        m_Context.SetConnectionMode(c.Mode);
        Module().ClearCommandHistory();
        const TJobOutcome outcome = RunJob(TableJob(jtSelect));
        ASSERT_TRUE(outcome.Finished);
        EXPECT_EQ(outcome.SuccessCalls, 1);
        EXPECT_EQ(SelectRanges(), c.Ranges);
        // The unfiltered count comes from the table state alone, asked once for each mode.
        EXPECT_EQ(Sent(QStringLiteral("TESTTAB::STATEX")), 1);
        // Every record once, as received.
        const QStringList lines = outcome.ResultText.split(u'\r', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 25);
        EXPECT_EQ(lines.first(), QStringLiteral("<0><r0>"));
        EXPECT_EQ(lines.last(), QStringLiteral("<39><r39>"));
        EXPECT_EQ(m_Slot->ProgressbarPosition(), 25);
    }
}

// Seven records named r0..r6 plus two named x make 9 in all; the unfiltered count reads ROWCNT,
// and the filtered one asks the table with __ROWCNT.
TEST_F(DataSlotTables, CountByFilterAndByTableState)
{
    m_Table.Fill({ { 0, 6 } });
    m_Table.Records.insert(9, QStringLiteral("x"));
    m_Table.Records.insert(12, QStringLiteral("x"));

    const TJobOutcome all = RunJob(TableJob(jtCount));
    EXPECT_EQ(all.ResultText, QStringLiteral("9"));
    EXPECT_EQ(Sent(QStringLiteral("TESTTAB::STATEX")), 1);

    const TJobOutcome filtered = RunJob(TableJob(jtCount, QStringLiteral("<name=x>")));
    EXPECT_EQ(filtered.SuccessCalls, 1);
    EXPECT_EQ(filtered.ResultText, QStringLiteral("2"));
    EXPECT_EQ(Sent(QStringLiteral("TESTTAB::<name=x>::[*]::__ROWCNT?,__ROWMAX?")), 1);

    // A filtered select asks for the matching records only.
    const TJobOutcome selected = RunJob(TableJob(jtSelect, QStringLiteral("<name=x>")));
    // The result joins the matching records with a single CR each, not the CRLF of the reply.
    EXPECT_EQ(selected.ResultText, QStringLiteral("<9><x>\r<12><x>\r"));
}

// An empty table counts zero, so the select ends successfully without a single select request and
// without a message.
TEST_F(DataSlotTables, CountOfZeroReadsNothing)
{
    const TJobOutcome outcome = RunJob(TableJob(jtSelect));
    EXPECT_EQ(outcome.SuccessCalls, 1);
    EXPECT_EQ(outcome.ResultText, QString());
    EXPECT_TRUE(SelectRanges().isEmpty());
    EXPECT_EQ(m_Slot->MessageType(), mtNone);
}

// Replies the engine cannot use: the select ends with its failure message, never with a
// success, or the bad line is skipped.
struct TBadReplyCase
{
    const char *Name;
    const char *Filter;
    std::function<std::optional<TSimReply>(const QString &)> Override;
    bool Succeeds;
    // Select requests expected before the job ends, as counted by SelectRanges.
    int Selects; // select requests sent
};

// Replaces both ways of asking the count, the table state and the filtered __ROWCNT query, with
// one fixed reply; every other command goes to the table.
std::optional<TSimReply> CountAnswer(const QString &_Command, const QString &_Reply)
{
    if (_Command.contains(QLatin1String("__ROWCNT")) || _Command == QLatin1String("STATEX"))
        return TSimReply::Success(_Reply);
    return std::nullopt;
}

// Each case runs a select on a table of two records, 0 and 1. A filter makes the engine use the
// __ROWCNT query, and an empty filter makes it use STATEX.
const TBadReplyCase BadReplyCases[] = {
    { "CountWithoutEquals", "<name=r1>",
        [](const QString &_C) { return CountAnswer(_C, QStringLiteral("garbage")); }, false, 0 },
    { "CountNotANumber", "<name=r1>",
        [](const QString &_C) { return CountAnswer(_C, QStringLiteral("__ROWCNT=many,__ROWMAX=5")); }, false,
        0 },
    { "NegativeCount", "<name=r1>",
        [](const QString &_C) { return CountAnswer(_C, QStringLiteral("__ROWCNT=-3,__ROWMAX=5")); }, false,
        0 },
    { "TableStateTooShort", "",
        [](const QString &_C) { return CountAnswer(_C, QStringLiteral("NAME= TEST\r\nROWMAX= 5")); }, false,
        0 },
    { "CountRefused", "",
        [](const QString &_C) {
            return _C == QLatin1String("STATEX") ? std::optional<TSimReply>(TSimReply::Error())
                                                 : std::nullopt;
        },
        false, 0 },
    { "GarbageRecordLineSkipped", "",
        [](const QString &_C) {
            // Only the request starting at 0 is spoilt: its noise and the "<x>" line are dropped
            // and just record 0 is taken, so a second request from index 1 reaches the table and
            // the select finishes.
            return _C.contains(QLatin1String("[+0,")) ? std::optional<TSimReply>(
                       TSimReply::Success(QStringLiteral("noise\r\n<0><r0>\r\n<x><bad>\r\n")))
                                                      : std::nullopt;
        },
        true, 2 },
    { "RepliesWithoutRecords", "",
        [](const QString &_C) {
            // Each select reply holds only a line break, so no request makes progress and the
            // engine gives up after MaxEmptySelectRounds requests.
            return _C.contains(QLatin1String("::[+"))
                ? std::optional<TSimReply>(TSimReply::Success(QStringLiteral("\r\n")))
                : std::nullopt;
        },
        false, TDataSlot::MaxEmptySelectRounds },
    { "ReplyLongerThanTheBuffers", "",
        [](const QString &_C) {
            return _C.contains(QLatin1String("::[+")) ? std::optional<TSimReply>(
                       TSimReply::Success(QStringLiteral("<0><%1>\r\n").arg(QString(70000, u'x'))))
                                                      : std::nullopt;
        },
        // A reply that does not fit is never taken whole: asked again like a lost reply.
        false, 1 + TDataSlot::ReadRetries },
};

TEST_F(DataSlotTables, BadRepliesNeverPassForSuccess)
{
    m_Table.Fill({ { 0, 1 } });
    for (const TBadReplyCase &c : BadReplyCases) {
        SCOPED_TRACE(c.Name);
        // Each case overrides the same table, and the history and message are cleared so each
        // case's counts and message are its own.
        m_Table.Override = c.Override;
        Module().ClearCommandHistory();
        m_Slot->ClearMessage();
        const TJobOutcome outcome = RunJob(TableJob(jtSelect, QString::fromLatin1(c.Filter)));
        ASSERT_TRUE(outcome.Finished);
        EXPECT_EQ(outcome.SuccessCalls, c.Succeeds ? 1 : 0);
        EXPECT_EQ(outcome.FailureCalls, c.Succeeds ? 0 : 1);
        EXPECT_EQ(SelectRanges().size(), c.Selects);
        EXPECT_EQ(m_Slot->MessageType(), c.Succeeds ? mtNone : mtError);
        if (!c.Succeeds) {
            EXPECT_EQ(m_Slot->MessageText(), Text("SelectFailure"));
        }
        // The count is asked once: a refusal is final.
        EXPECT_EQ(Module().CommandHistory().size() - SelectRanges().size(), 1);
    }
}

TEST_F(DataSlotTables, UnaskedHardwareDescriptionIsNoRecord)
{
    m_Table.Fill({ { 0, 2 } });
    // The hardware description is pushed in the middle of each select while the table still
    // answers normally, so the unrequested text reaches the reader together with the real reply.
    m_Table.Override = [this](const QString &_Command) -> std::optional<TSimReply> {
        if (_Command.contains(QLatin1String("::[+")))
            Module().AnnounceHardwareDescription();
        return std::nullopt;
    };
    const TJobOutcome outcome = RunJob(TableJob(jtSelect));
    EXPECT_EQ(outcome.SuccessCalls, 1);
    EXPECT_EQ(outcome.ResultText, QStringLiteral("<0><r0>\r<1><r1>\r<2><r2>\r"));
}

TEST_F(DataSlotTables, CountAsksAgainAfterTimeOutsUntilCancelled)
{
    // With the device silent, every count question times out; the wait gives up after 10 seconds
    // unless STATEX has been sent at least twice, which shows that a timeout leads to asking
    // again.
    m_Device->SetSilent(true);
    TJobOutcome outcome;
    Queue(WithCallbacks(TableJob(jtCount), outcome));
    ASSERT_TRUE(WaitUntil(
        [&] { return m_Log.Matching(QStringLiteral("TESTTAB::STATEX\r\n <- ")).size() >= 2; }, 10000));
    // A cancel ends the job through its failure callback, yet sets no error message for the user.
    m_Slot->SetCancel(true);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(outcome.FailureCalls, 1);
    EXPECT_EQ(m_Slot->MessageType(), mtNone);
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("Canceled.")).isEmpty());
}

TEST_F(DataSlotTables, ResetListStopsAtTheFirstFailure)
{
    TTestTable first;
    TTestTable second;
    TTestTable third;
    first.Fill({ { 0, 3 } });
    third.Fill({ { 0, 3 } });
    // Only RESET fails on T2, so the list stops there with T1 already emptied and T3 untouched
    // with its four records.
    second.Override = [](const QString &_Command) -> std::optional<TSimReply> {
        if (_Command == QLatin1String("RESET"))
            return TSimReply::Error();
        return std::nullopt;
    };
    Register(QStringLiteral("T1"), first);
    Register(QStringLiteral("T2"), second);
    Register(QStringLiteral("T3"), third);

    const TJobOutcome outcome = RunJob(MakeJob(jtReset, QStringLiteral("T1;T2;T3")));
    EXPECT_EQ(outcome.FailureCalls, 1);
    EXPECT_TRUE(first.Records.isEmpty());
    EXPECT_EQ(third.Records.size(), 4);
    EXPECT_EQ(Sent(QStringLiteral("T3::RESET")), 0);
    EXPECT_EQ(m_Slot->MessageText(), Text("ResetFailure"));
    EXPECT_FALSE(m_Log.Matching(QStringLiteral("Error, command = T2::RESET")).isEmpty());

    // A reset with no list resets the job's own table.
    m_Table.Fill({ { 0, 3 } });
    const TJobOutcome single = RunJob(TableJob(jtReset));
    EXPECT_EQ(single.SuccessCalls, 1);
    EXPECT_TRUE(m_Table.Records.isEmpty());
}

TEST_F(DataSlotTables, AddModifyDelete)
{
    // a gets index 0 and b index 1; a is then renamed c and b deleted, which leaves only {0: c}.
    EXPECT_EQ(RunJob(TableJob(jtAdd, {}, QStringLiteral("<name=a>"))).SuccessCalls, 1);
    EXPECT_EQ(RunJob(TableJob(jtAdd, {}, QStringLiteral("<name=b>"))).SuccessCalls, 1);
    EXPECT_EQ(
        RunJob(TableJob(jtModify, QStringLiteral("<name=a>"), QStringLiteral("<name=c>"))).SuccessCalls, 1);
    EXPECT_EQ(RunJob(TableJob(jtDelete, QStringLiteral("<name=b>"))).SuccessCalls, 1);
    EXPECT_EQ(m_Table.Records, (QMap<qint64, QString> { { 0, QStringLiteral("c") } }));
    EXPECT_EQ(Sent(QStringLiteral("TESTTAB::<name=a>::[*]::{<name=c>}")), 1);
    EXPECT_EQ(Sent(QStringLiteral("TESTTAB::<name=b>::[*]::{<DEL>}")), 1);

    struct TFailCase
    {
        TJob Job;
        const char *Message;
    };
    // The first two failures come from the table itself; the last two must be refused before
    // anything is sent, which the RESET check and the unchanged record count confirm.
    const TFailCase failures[] = {
        { TableJob(jtAdd, {}, QStringLiteral("<name=FAIL>")), "AddFailure" },
        { TableJob(jtModify, QStringLiteral("<name=none>"), QStringLiteral("<name=d>")), "ModifyFailure" },
        // A field text with a line break would end the command early: refused, nothing sent.
        { TableJob(jtAdd, {}, QStringLiteral("<name=x>\r\nTESTTAB::RESET")), "AddFailure" },
        { TableJob(jtDelete, QStringLiteral("<name=c>\x03")), "DeleteFailure" },
    };
    for (const TFailCase &c : failures) {
        SCOPED_TRACE(c.Message);
        m_Slot->ClearMessage();
        EXPECT_EQ(RunJob(c.Job).FailureCalls, 1);
        EXPECT_EQ(m_Slot->MessageText(), Text(c.Message));
    }
    EXPECT_EQ(Sent(QStringLiteral("RESET")), 0);
    EXPECT_EQ(m_Table.Records.size(), 1);
}

TEST_F(DataSlotTables, MultiTodosStopAtTheFailingLine)
{
    const QChar etx(0x03);
    const QString list = QStringLiteral("ADD") + etx + QStringLiteral("<name=a>\r") + QStringLiteral("ADD")
        + etx + QStringLiteral("<name=FAIL>\r") + QStringLiteral("ADD") + etx + QStringLiteral("<name=b>");
    const TJobOutcome failed = RunJob(TableJob(jtMultiTodo, {}, list));
    EXPECT_EQ(failed.FailureCalls, 1);
    EXPECT_EQ(m_Table.Records.values(), QStringList { QStringLiteral("a") });
    EXPECT_EQ(Sent(QStringLiteral("<name=b>")), 0);
    // A failing ADD line in a list reports the modify failure message.
    EXPECT_EQ(m_Slot->MessageText(), Text("ModifyFailure"));

    // Every kind of line, an unknown word sending nothing.
    const QString mixed = QStringLiteral("MOD") + etx + QStringLiteral("<name=a>") + etx
        + QStringLiteral("<name=z>\r") + QStringLiteral("NOTE") + etx + QStringLiteral("ignored\r")
        + QStringLiteral("ADD") + etx + QStringLiteral("<name=y>\r") + QStringLiteral("DEL") + etx
        + QStringLiteral("<name=z>\r") + QStringLiteral("PROP") + etx + QStringLiteral("REM:IPR1.PORT=6000");
    Module().ClearCommandHistory();
    const TJobOutcome done = RunJob(TableJob(jtMultiTodo, {}, mixed));
    EXPECT_EQ(done.SuccessCalls, 1);
    EXPECT_EQ(m_Table.Records.values(), QStringList { QStringLiteral("y") });
    EXPECT_EQ(Module().Property(QStringLiteral("REM:IPR1.PORT")), QStringLiteral("6000"));
    EXPECT_EQ(Module().CommandHistory().size(), 4);

    // A field that holds an ETX makes the line ambiguous: nothing of the list is sent.
    Module().ClearCommandHistory();
    // The second line has three ETX-separated parts, so the whole list is refused before its valid
    // first line is sent.
    const QString ambiguous = QStringLiteral("ADD") + etx + QStringLiteral("<name=q>\r")
        + QStringLiteral("ADD") + etx + QStringLiteral("<name=r>") + etx + QStringLiteral("PROP");
    EXPECT_EQ(RunJob(TableJob(jtMultiTodo, {}, ambiguous)).FailureCalls, 1);
    EXPECT_TRUE(Module().CommandHistory().isEmpty());
}

// A plain test without the fixture: the rows per select request depend only on the connection mode
// and the table name.
TEST(DataSlotRows, RowsPerRequestByModeAndTable)
{
    struct TCase
    {
        TConnectionMode Mode;
        const char *Table;
        int Rows;
    };
    const TCase cases[] = {
        { cmUSB, "CFG", 10 },
        { cmUSB, "VFLIST", 10 },
        { cmZax, "CFG", 1 },
        { cmZax, "EVSCH", 5 },
        { cmZax, "INEV", 1 },
        { cmNivoMon, "EVSCH", 1 },
        { cmDaveZav, "EVSCH", 5 },
        { cmDaveZav, "SRVEV", 1 },
        { cmUDP, "CFG", 5 },
        { cmUDP, "EVSCH", 5 },
        { cmUDP, "EVCFG", 2 },
        { cmUDP, "SRVEV", 2 },
        { cmUDP, "GFOTA", 1 },
        { cmNone, "CFG", 1 },
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TDataSlot::RowsPerRequest(c.Mode, QString::fromLatin1(c.Table)), c.Rows)
            << int(c.Mode) << ' ' << c.Table;
}

} // namespace
