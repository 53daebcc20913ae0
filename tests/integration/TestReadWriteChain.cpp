// The read and write chains against the simulated default module over the USB link, driven as
// the main window and the command-line tool drive them: a read fills every model, a write
// leaves the module holding exactly the edits, template deletions go out after the events
// that used them, and every way a step can fail ends the chain (never a counter left even)
// with the property editors enabled again.
#include "Common/Localizer.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ReadWriteChain.h"
#include "QStringPrinter.h"
#include "SessionOnEngineFixture.h"
#include "SimDefaultModule.h"
#include "SimDefaultTables.h"
#include "SimTables.h"
#include "WaitUntil.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <stdexcept>

using namespace KonfexTest;

namespace {

QString S(const char *_Text)
{
    return QString::fromUtf8(_Text);
}

// The module tables the chains move, with the field that identifies a record.
const QList<std::pair<const char *, const char *>> c_Tables = {
    { "EVSCH", "name" },
    { "INCF", "id" },
    { "INEV", "uid" },
    { "SRVEV", "uid" },
    { "UEVCFG", "uid" },
    { "VFLIST", "name" },
    { "CFGACR", "uid" },
};

class ReadWriteChain : public SessionOnEngineFixture
{
protected:
    void SetUp() override
    {
        SessionOnEngineFixture::SetUp();
        m_Chain = std::make_unique<TReadWriteChain>(*m_Main, *m_Models);
        QObject::connect(m_Chain.get(), &TReadWriteChain::StepStarted,
            [this](TReadWriteChain::TOperation, int _Status, const QString &) { m_Steps << _Status; });
        QObject::connect(m_Main, &TdmMain::MessageRequested,
            [this](TMessageType, const QString &_Text) { m_ModelMessages << _Text; });
    }

    void TearDown() override
    {
        m_Chain.reset();
        SessionOnEngineFixture::TearDown();
    }

    TMemField &Setting(const char *_Name) const { return m_Main->Setting(QString::fromLatin1(_Name)); }
    TdmInEvents &InEvents() const { return m_Models->dmInEvents(); }
    TdmShemas &Shemas() const { return m_Models->dmShemas(); }

    bool RunChain(TReadWriteChain::TOperation _Operation)
    {
        m_Steps.clear();
        // Short ticks: a stalled step is noticed after a few of them.
        return m_Chain->Run(_Operation, 20);
    }

    // What the module holds: its properties and every record of the tables, one text each.
    QStringList ModuleState()
    {
        QStringList state;
        const QMap<QString, QString> properties = Module().Properties();
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            state << S("PROP ") + it.key() + u'=' + it.value();
        for (const auto &[table, key] : c_Tables) {
            for (const TSimRecord &record : m_Tables->Records(S(table))) {
                for (auto it = record.Fields.cbegin(); it != record.Fields.cend(); ++it)
                    state << S(table) + u' ' + record.Field(S(key)) + u' ' + it.key() + u'=' + it.value();
            }
        }
        return state;
    }

    // The lines of one state that the other lacks, each marked with "-" or "+".
    static QStringList Difference(const QStringList &_Before, const QStringList &_After)
    {
        const QSet<QString> before(_Before.cbegin(), _Before.cend());
        const QSet<QString> after(_After.cbegin(), _After.cend());
        QStringList difference;
        for (const QString &line : _Before) {
            if (!after.contains(line))
                difference << u'-' + line;
        }
        for (const QString &line : _After) {
            if (!before.contains(line))
                difference << u'+' + line;
        }
        difference.sort();
        return difference;
    }

    // Whether the property record tells its observers of a change at once (its controls are
    // not disabled).
    bool PropertyControlsEnabled()
    {
        TMemData &properties = m_Main->mdModuleProperties();
        QSignalSpy changed(&properties, &TMemData::RowChanged);
        properties.Edit();
        TMemField &name = m_Main->Property(S("SMSC9:CFG.NAME"));
        name.SetAsString(name.AsString() + u'x');
        properties.Post();
        return changed.count() > 0;
    }

    std::unique_ptr<TReadWriteChain> m_Chain;
    QList<int> m_Steps;
    QStringList m_ModelMessages;
};

TEST_F(ReadWriteChain, AFullReadFillsEveryModelStepByStep)
{
    ASSERT_TRUE(RunChain(TReadWriteChain::opRead));
    EXPECT_EQ(m_Steps, QList<int>({ 1, 3, 5, 7, 9, 13, 15, 17, 19 }));
    EXPECT_EQ(m_Chain->Operation(), TReadWriteChain::opIdle);
    EXPECT_EQ(m_Chain->Status(), 0);
    EXPECT_TRUE(Setting("ENABLE_WRITE").AsBoolean());
    EXPECT_FALSE(m_Main->ReadWriteData());

    for (const TSimDefaultModule::TPropertyDefault &entry : TSimDefaultModule::PropertyDefaults()) {
        const TMemField &field = m_Main->Property(entry.Key);
        if (entry.Kind == TSimDefaultModule::TKind::Integer)
            EXPECT_EQ(field.AsInteger(), entry.Value.toInt()) << entry.Key.toStdString();
        else
            EXPECT_EQ(field.AsString(), entry.Value) << entry.Key.toStdString();
    }
    EXPECT_EQ(m_Main->PropertiesToWrite(), QStringList());

    const QList<std::pair<const char *, TMemData *>> models = {
        { "EVSCH", &Shemas().mdShemas() },
        { "INCF", &m_Main->mdInputs() },
        { "INEV", &InEvents().mdInEvents() },
        { "SRVEV", &m_Models->dmServiceEvents().mdServiceEvents() },
        { "UEVCFG", &m_Models->dmUevCfg().mdUevCfg() },
        { "CFGACR", &m_Models->dmAdminPermissions().mdAdminPermissions() },
    };
    for (const auto &[table, model] : models)
        EXPECT_EQ(model->RecordCount(), m_Tables->Records(S(table)).size()) << table;
    // The voice list always shows its fifteen slots; those the module holds are among them.
    for (const TSimRecord &voice : m_Tables->Records(S("VFLIST")))
        EXPECT_TRUE(m_Models->dmVoiceCaptions().mdVoiceCaptions().Locate(S("NAME"), voice.Field(S("name"))));
    EXPECT_TRUE(PropertyControlsEnabled());
}

TEST_F(ReadWriteChain, AWriteLeavesTheModuleHoldingExactlyTheEdits)
{
    ASSERT_TRUE(RunChain(TReadWriteChain::opRead));
    const QStringList before = ModuleState();

    // A property.
    TMemData &properties = m_Main->mdModuleProperties();
    properties.Edit();
    m_Main->Property(S("SMSC4:CFG.NAME")).SetAsString(S("Éjjeliőr"));
    properties.Post();

    // An input renamed, as the input dialog does it.
    TMemData &inputs = m_Main->mdInputs();
    ASSERT_TRUE(inputs.Locate(S("ID"), S("IN2")));
    ASSERT_TRUE(m_Main->ModifyInput());
    inputs.FieldByName(S("NAME")).SetAsString(S("Garázskapu"));
    m_Main->PostInput(ssModified);

    // The alarm template loses its users: the first event using it is deleted, the others
    // move to the service template; then the template itself goes.
    TMemData &events = InEvents().mdInEvents();
    QStringList deletedEvent, movedEvents;
    while (events.Locate(S("SNAME"), S("RIASZTAS"))) {
        const QString uid = events.FieldByName(S("UID")).AsString();
        if (deletedEvent.isEmpty()) {
            deletedEvent << uid;
            InEvents().DeleteInEvent();
            continue;
        }
        movedEvents << uid;
        ASSERT_TRUE(InEvents().ModifyInEvent());
        events.FieldByName(S("SNAME")).SetAsString(S("SZERVIZ"));
        InEvents().PostInEvent(ssModified);
    }
    ASSERT_FALSE(movedEvents.isEmpty());
    ASSERT_TRUE(Shemas().mdShemas().Locate(S("NAME"), S("RIASZTAS")));
    ASSERT_TRUE(Shemas().DeleteShema());

    Module().ClearCommandHistory();
    ASSERT_TRUE(RunChain(TReadWriteChain::opWrite));
    EXPECT_EQ(m_Steps, QList<int>({ 1, 3, 5, 7, 9, 13, 15, 17, 19, 21 }));

    QStringList expected;
    expected << S("+PROP SMSC4:CFG.NAME=Éjjeliőr");
    for (const QString &line : before) {
        if (line.startsWith(S("PROP SMSC4:CFG.NAME=")) || line.startsWith(S("EVSCH RIASZTAS "))
            || line.startsWith(S("INEV ") + deletedEvent.first() + u' '))
            expected << u'-' + line;
        if (line.startsWith(S("INCF IN2 name=")))
            expected << u'-' + line << S("+INCF IN2 name=Garázskapu");
        for (const QString &uid : std::as_const(movedEvents)) {
            if (line == S("INEV ") + uid + S(" sname=RIASZTAS"))
                expected << u'-' + line << S("+INEV ") + uid + S(" sname=SZERVIZ");
        }
    }
    expected.sort();
    EXPECT_EQ(Difference(before, ModuleState()), expected);

    // The template's deletion left after every command that changed the events.
    const QStringList history = Module().CommandHistory();
    qsizetype lastEventCommand = -1, templateDeletion = -1;
    for (qsizetype i = 0; i < history.size(); ++i) {
        if (history.at(i).startsWith(S("INEV::")) && !history.at(i).contains(S("__ROWCNT")))
            lastEventCommand = i;
        if (history.at(i).startsWith(S("EVSCH::")) && history.at(i).contains(S("{<DEL>}")))
            templateDeletion = i;
    }
    ASSERT_GE(lastEventCommand, 0);
    EXPECT_GT(templateDeletion, lastEventCommand);

    // Nothing is left to write.
    Module().ClearCommandHistory();
    ASSERT_TRUE(RunChain(TReadWriteChain::opWrite));
    EXPECT_EQ(Difference(before, ModuleState()), expected);
    EXPECT_TRUE(Module().CommandHistory().filter(S("PROP =>")).isEmpty());
}

// Every way a step can go wrong: the chain ends at once (status 0, no operation), tells the
// user once, enables the editors again and a following read works.
TEST_F(ReadWriteChain, AFailingStepEndsTheChainWithItsMessage)
{
    const QString readFailure = m_Localizer.Text(S("ReadFailure"));
    struct TCase
    {
        const char *Name;
        int FailingStep;
        std::function<void()> Arrange;
        // The chain's own message; empty when the engine's message is the one the user sees.
        QString ChainMessage;
        bool EngineMessage;
    };
    const QList<TCase> cases = {
        { "the module refuses the property read", 1, [this] { Module().FailNextCommands(S("CFG::")); }, {},
            true },
        { "the module refuses the input read", 5, [this] { Module().FailNextCommands(S("INCF::")); }, {},
            true },
        { "a step raises", 5,
            [this] {
                m_Chain->ReplaceStep(
                    TReadWriteChain::opRead, 5, [] { throw std::runtime_error("broken row"); });
            },
            readFailure, false },
        { "a step counts its start but queues no job", 5,
            [this] {
                m_Chain->ReplaceStep(
                    TReadWriteChain::opRead, 5, [this] { m_Main->StepOperationStatusCallback(); });
            },
            readFailure, false },
        { "a step does nothing at all", 7,
            [this] { m_Chain->ReplaceStep(TReadWriteChain::opRead, 7, [] {}); }, readFailure, false },
        { "the job is refused: no engine", 9,
            [this] {
                m_Chain->ReplaceStep(TReadWriteChain::opRead, 9, [this] {
                    m_Connection.SetNoEngine(true);
                    InEvents().ReadInEvents();
                    m_Connection.SetNoEngine(false);
                });
            },
            readFailure, false },
    };
    for (const TCase &failure : cases) {
        SCOPED_TRACE(failure.Name);
        m_Chain = std::make_unique<TReadWriteChain>(*m_Main, *m_Models);
        m_Slot->ClearMessage();
        failure.Arrange();
        EXPECT_FALSE(m_Chain->Run(TReadWriteChain::opRead, 20));
        const TReadWriteChain::TOutcome outcome = m_Chain->LastOutcome();
        EXPECT_FALSE(outcome.Success);
        EXPECT_EQ(m_Chain->LastStartedStatus(), failure.FailingStep);
        EXPECT_EQ(outcome.Message, failure.ChainMessage);
        EXPECT_EQ(m_Slot->MessageType() == mtError, failure.EngineMessage);
        EXPECT_EQ(m_Chain->Status(), 0);
        EXPECT_EQ(m_Chain->Operation(), TReadWriteChain::opIdle);
        EXPECT_FALSE(Setting("ENABLE_WRITE").AsBoolean());
        EXPECT_FALSE(m_Main->ReadWriteData());
        EXPECT_TRUE(PropertyControlsEnabled());

        // Nothing is stuck: the next read runs through.
        m_Chain = std::make_unique<TReadWriteChain>(*m_Main, *m_Models);
        EXPECT_TRUE(m_Chain->Run(TReadWriteChain::opRead, 20));
    }
}

// Each step starts as soon as the one before has ended: a driver whose timer would not tick
// for an hour still runs the whole read and write.
TEST_F(ReadWriteChain, StepsFollowTheirJobsNotTheTimer)
{
    constexpr int anHour = 3600 * 1000;
    EXPECT_TRUE(m_Chain->Run(TReadWriteChain::opRead, anHour));
    EXPECT_EQ(m_Chain->LastStartedStatus(), 19);
    TMemData &properties = m_Main->mdModuleProperties();
    properties.Edit();
    m_Main->Property(S("SMSC4:CFG.NAME")).SetAsString(S("Followed"));
    properties.Post();
    EXPECT_TRUE(m_Chain->Run(TReadWriteChain::opWrite, anHour));
    EXPECT_EQ(m_Chain->LastOutcome().Changes, 1);
}

// A read cancelled while the module is slow to answer, and a new read started at once: the
// cancelled job's failure comes back while the new read waits for the engine, and must not
// end the new one.
TEST_F(ReadWriteChain, ACancelledReadsLateFailureLeavesTheNextReadAlone)
{
    m_Device->SetReplyDelay(2000);
    ASSERT_TRUE(m_Chain->Start(TReadWriteChain::opRead));
    EXPECT_TRUE(m_Chain->Tick());
    ASSERT_TRUE(WaitUntil([&] { return !Module().CommandHistory().filter(S("CFG::")).isEmpty(); }));
    m_Chain->Cancel();
    while (m_Chain->Tick())
        QCoreApplication::processEvents();
    EXPECT_TRUE(m_Chain->LastOutcome().Cancelled);

    // The held reply reaches the engine while the next read waits for it.
    QTimer::singleShot(300, [this] { m_Device->SetReplyDelay(0); });
    EXPECT_TRUE(RunChain(TReadWriteChain::opRead)) << m_Chain->LastOutcome().Message.toStdString();
    EXPECT_EQ(m_Chain->LastStartedStatus(), 19);
    EXPECT_TRUE(Setting("ENABLE_WRITE").AsBoolean());
}

TEST_F(ReadWriteChain, AWriteTheModelRefusesIsToldOnceAndCancelEndsQuietly)
{
    ASSERT_TRUE(RunChain(TReadWriteChain::opRead));

    // A line break would turn the rest of the name into a command: the model refuses and says
    // so itself; the chain adds nothing.
    TMemData &properties = m_Main->mdModuleProperties();
    properties.Edit();
    m_Main->Property(S("SMSC4:CFG.NAME")).SetAsString(S("a\rPROP => X=1"));
    properties.Post();
    m_ModelMessages.clear();
    EXPECT_FALSE(RunChain(TReadWriteChain::opWrite));
    EXPECT_EQ(m_ModelMessages.size(), 1);
    EXPECT_TRUE(m_Chain->LastOutcome().Message.isEmpty());
    EXPECT_EQ(m_Chain->LastStartedStatus(), 21);

    // Cancel while a step runs: no message of the chain's, the operation is over.
    ASSERT_TRUE(RunChain(TReadWriteChain::opRead));
    ASSERT_TRUE(m_Chain->Start(TReadWriteChain::opRead));
    EXPECT_TRUE(m_Chain->Tick());
    m_Chain->Cancel();
    while (m_Chain->Tick())
        QCoreApplication::processEvents();
    EXPECT_FALSE(m_Chain->LastOutcome().Success);
    EXPECT_TRUE(m_Chain->LastOutcome().Message.isEmpty());
    EXPECT_FALSE(Setting("ENABLE_WRITE").AsBoolean());
    EXPECT_TRUE(PropertyControlsEnabled());
}

TEST_F(ReadWriteChain, AWriteWithoutAUserCodeNeedsAnIpChannelOrAVoiceNumber)
{
    const auto set = [this](const char *_Key, const QString &_Value) {
        TMemData &properties = m_Main->mdModuleProperties();
        properties.Edit();
        m_Main->Property(S(_Key)).SetAsString(_Value);
        properties.Post();
    };
    for (const char *key : { "IPC1:CFG.IP", "IPC2:CFG.IP", "IPC3:CFG.IP", "IPC4:CFG.IP", "GSMC1:CFG.PHNR",
             "GSMC2:CFG.PHNR", "IPC:CFG.UC" })
        set(key, QString());
    EXPECT_EQ(m_Chain->WriteRefusal(), S("UserCodeForCidRequired"));
    set("GSMC2:CFG.PHNR", S("+36301234567"));
    EXPECT_EQ(m_Chain->WriteRefusal(), QString());
    set("GSMC2:CFG.PHNR", QString());
    set("IPC:CFG.UC", S("1234"));
    EXPECT_EQ(m_Chain->WriteRefusal(), QString());
}

} // namespace
