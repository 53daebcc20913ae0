// The rules behind the event dialogs that need no window: the relay operation text the relay
// editor loads and saves, the code finder's column matching, the characters of names,
// messages and commands, and which inputs an arm mode takes over.
#include "Common/EditValidators.h"
#include "DataModules/EventListsDM.h"
#include "DataModules/FieldRules.h"
#include "DataModules/InEventsDM.h"
#include "DataModules/MemData.h"
#include "DataModules/RelayOperation.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RelayOperation;

TEST(RelayOperationText, LoadsAndSavesMonoAndPulse)
{
    // Count is how many pulse sequences Compose writes: mono writes none, while pulse writes at
    // least one, and only the first Count of those loaded. Loading accepts up to three sequences
    // and refuses four.
    const struct
    {
        const char *Kind;
        const char *Text;
        int Count; // the sequences saved
        const char *Saved; // nullptr: the text cannot be loaded
    } cases[] = {
        { "mono", "mono, 2500", 0, "mono, 2500" },
        { "mono", "mono,90000", 0, "mono, 90000" },
        { "pulse", "pulse, 10 100 1 5", 1, "pulse, 10 100 1 5" },
        { "pulse", "pulse, 10 100 1 5, 200 200 3 1000, 5 5 1 5", 3,
            "pulse, 10 100 1 5, 200 200 3 1000, 5 5 1 5" },
        // Fewer sequences saved than loaded: the later ones are dropped.
        { "pulse", "pulse, 10 100 1 5, 200 200 3 1000", 1, "pulse, 10 100 1 5" },
        // No sequence at all: one empty, mandatory sequence.
        { "pulse", "pulse", 1, "pulse, 0 0 0 0" },
        { "mono", "mono", 0, nullptr },
        { "mono", "mono, 2.5", 0, nullptr },
        { "pulse", "pulse, 10 100 1", 1, nullptr },
        { "pulse", "pulse, 1 1 1 1, 2 2 2 2, 3 3 3 3, 4 4 4 4", 3, nullptr },
    };
    for (const auto &c : cases) {
        QString why;
        // On refusal Parse fills in the reason, and every refused text must give one.
        const auto operation = Parse(QString::fromLatin1(c.Kind), QString::fromLatin1(c.Text), &why);
        if (!c.Saved) {
            EXPECT_FALSE(operation.has_value()) << c.Text;
            EXPECT_FALSE(why.isEmpty()) << c.Text;
            continue;
        }
        ASSERT_TRUE(operation.has_value()) << c.Text << ": " << why.toStdString();
        // Compose normalizes the spacing, so "mono,90000" is saved as "mono, 90000".
        EXPECT_EQ(Compose(*operation, c.Count), QString::fromLatin1(c.Saved)) << c.Text;
    }
    const auto pulse = Parse(QStringLiteral("pulse"), QStringLiteral("pulse, 10 100 1 5, 200 200 3 1000"));
    ASSERT_TRUE(pulse.has_value());
    ASSERT_EQ(pulse->Sequences.size(), 2);
    EXPECT_EQ(pulse->Sequences.at(1), (TSequence { 200, 200, 3, 1000 }));
}

TEST(RelayOperationText, TimesRepeatsAndRequiredSequences)
{
    const struct
    {
        qint64 Entered;
        qint64 Kept;
    } periods[] = { { 3, 5 }, { 4, 5 }, { 5, 5 }, { 200, 200 }, { 3600000, 3600000 }, { 7200000, 3600000 } };
    // ClampPeriod moves a period into 5..3600000 in place and returns true only if it was already
    // inside. So 3 becomes 5 and returns false, and 7200000 becomes 3600000.
    for (const auto &p : periods) {
        qint64 value = p.Entered;
        EXPECT_EQ(ClampPeriod(value), p.Entered == p.Kept) << p.Entered;
        EXPECT_EQ(value, p.Kept) << p.Entered;
    }
    // Repeats are clamped into 1..10.
    EXPECT_EQ(ClampRepeat(0), 1);
    EXPECT_EQ(ClampRepeat(15), 10);
    EXPECT_EQ(ClampRepeat(7), 7);

    const QList<TSequence> sequences { { 10, 100, 1, 5 }, { 200, 200, 3, 0 }, { 0, 0, 0, 0 } };
    // The result is the 1-based position of the first incomplete sequence among the first N, or 0
    // if all are complete. With N = 2, the second sequence has a 0 and gives 2.
    EXPECT_EQ(FirstIncompleteSequence(sequences, 1), 0);
    EXPECT_EQ(FirstIncompleteSequence(sequences, 2), 2);
    EXPECT_EQ(FirstIncompleteSequence({ { 0, 5, 1, 5 } }, 1), 1);
}

TEST(CidFinderFilter, MatchesTheEndUnlessThePatternEndsWithPercent)
{
    const struct
    {
        const char *Value;
        const char *Typed;
        bool Matches;
    } cases[] = {
        { "401", "401", true },
        { "140", "40", true },
        { "401", "40", false },
        { "401", "4%", true },
        { "140", "4%", true },
        { "130", "4%", false },
        { "401", "4_1", true },
        { "4x1", "4_1", true },
        { "41", "4_1", false },
        { "Tűzriasztás", "RIASZTÁS", true },
        { "a.b", ".b", true },
        { "axb", "a.b", false },
        { "(a)", "(a)", true },
        { "anything", "", true },
    };
    // Without a trailing %, the pattern must match at the end of the value; with one, it may match
    // anywhere, so "4%" finds "140". "_" stands for exactly one character, "." and "(" are
    // literal, case is ignored even for accented letters, and an empty pattern matches everything.
    for (const auto &c : cases)
        EXPECT_EQ(
            TdmEventLists::FilterMatches(QString::fromUtf8(c.Value), QString::fromUtf8(c.Typed)), c.Matches)
            << c.Value << " / " << c.Typed;
}

TEST(EventTextRules, NamesMessagesAndCommandsRefuseTheirCharacters)
{
    const TFieldRules *rules = TFieldRules::Table(QStringLiteral("INEV"));
    ASSERT_NE(rules, nullptr);
    const TRuleContext context;
    // NAME refuses '=', '%' and the apostrophe. MSG accepts '=' and '$' but not ',' or '?'. CPART
    // needs exactly two digits and CZONE exactly three.
    const struct
    {
        const char *Field;
        const char *Value;
        bool Accepted;
    } cases[] = {
        { "NAME", "Bejárati ajtó", true },
        { "NAME", "A=B", false },
        { "NAME", "50%", false },
        { "NAME", "it's", false },
        { "MSG", "A=B $5", true },
        { "MSG", "a,b", false },
        { "MSG", "why?", false },
        { "CMD", "ARM1", true },
        // The module takes a blank in a command it already holds; only typing one is kept out.
        { "CMD", "OUT1 ON", true },
        { "CMD", "A=1", false },
        { "CPART", "01", true },
        { "CPART", "1", false },
        { "CZONE", "001", true },
        { "CZONE", "0001", false },
        { "CZONE", "0a1", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            rules->Check(QString::fromLatin1(c.Field), QString::fromUtf8(c.Value), context).Ok(), c.Accepted)
            << c.Field << " " << c.Value;
    // While typing, a blank in a command is refused, even though the field rule above accepts a
    // command that already holds one.
    EXPECT_FALSE(EditValidators::TextAccepted(u"ARM 1", EditValidators::CommandCharAccepted));
    EXPECT_TRUE(EditValidators::TextAccepted(u"ARM=", EditValidators::MessageCharAccepted));
    // The VFLIST caption and the EVSCH name have their own refused characters.
    EXPECT_FALSE(TFieldRules::Table(QStringLiteral("VFLIST"))
                     ->Check(QStringLiteral("CAPTION"), QStringLiteral("a&b"), context)
                     .Ok());
    EXPECT_FALSE(TFieldRules::Table(QStringLiteral("EVSCH"))
                     ->Check(QStringLiteral("NAME"), QStringLiteral("a|b"), context)
                     .Ok());
}

TEST(ArmModeRule, NamesOnlyTheInputsTheModeTakesThatHaveEvents)
{
    TdmInEvents inEvents;
    inEvents.Localize();
    inEvents.Init();
    // Appends an event on the given input, names it E plus the input number, and posts it as new.
    const auto add = [&inEvents](int _Input) {
        inEvents.AppendInEvents();
        inEvents.mdInEvents().FieldByName(QStringLiteral("INID")).SetAsInteger(_Input);
        inEvents.mdInEvents()
            .FieldByName(QStringLiteral("NAME"))
            .SetAsString(QStringLiteral("E%1").arg(_Input));
        inEvents.PostInEvent(ssNew);
    };
    add(5);
    add(6);
    add(2);
    // Events exist on inputs 5, 6 and 2. Modes 1 and 2 name input 6, mode 3 names inputs 5 and 6,
    // and modes 0 and 4 name none. The warning constant is ArmModeWarningZ6 followed by IN plus
    // each named input, or empty when no input is named.
    const struct
    {
        int Mode;
        QList<int> Inputs;
        const char *Question;
    } cases[] = {
        { 0, {}, "" },
        { 1, { 6 }, "ArmModeWarningZ6IN6" },
        { 2, { 6 }, "ArmModeWarningZ6IN6" },
        { 3, { 5, 6 }, "ArmModeWarningZ6IN5IN6" },
        { 4, {}, "" },
    };
    for (const auto &c : cases) {
        const QList<int> inputs = inEvents.InputsTakenByArmMode(c.Mode);
        EXPECT_EQ(inputs, c.Inputs) << c.Mode;
        EXPECT_EQ(TdmInEvents::ArmModeWarningConstant(inputs), QString::fromLatin1(c.Question)) << c.Mode;
    }
    // Only input 5's events left: mode 3 names input 5 alone.
    inEvents.DeleteInEvents(6);
    EXPECT_EQ(TdmInEvents::ArmModeWarningConstant(inEvents.InputsTakenByArmMode(3)),
        QStringLiteral("ArmModeWarningZ6IN5"));
    // Once input 6 has no events, modes 1 and 2 name no input at all.
    EXPECT_TRUE(inEvents.InputsTakenByArmMode(1).isEmpty());
}
