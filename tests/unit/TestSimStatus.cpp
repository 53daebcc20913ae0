// The simulated module's live state through its message entry point: the status reply in
// its three forms, the state notifications, arming, outputs, the functions that list events,
// and the debug lines gated by the module's channel list.
#include "QStringPrinter.h"
#include "SimDefaultModule.h"
#include "SimModule.h"
#include "SimStatus.h"
#include "SimTables.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Installs the default tables and status onto a fresh module. It keeps every information-channel
// message with its last byte (the 0x03 end mark) cut off.
class SimStatus : public ::testing::Test
{
protected:
    // Members start in declaration order, so m_Module exists before Install and Of use it. The
    // output is set in the body, after m_Lock and m_Unasked exist.
    SimStatus()
        : m_Tables(TSimDefaultModule::Install(m_Module))
        , m_Status(TSimStatus::Of(m_Module))
    {
        m_Module.SetOutput([this](quint16 _Channel, const QByteArray &_Bytes) {
            if (_Channel != TSimModule::InformationChannel)
                return;
            // The lock guards m_Unasked between this callback and TakeUnasked.
            std::lock_guard lock(m_Lock);
            m_Unasked << QString::fromUtf8(_Bytes).chopped(1);
        });
    }

    QStringList TakeUnasked()
    {
        std::lock_guard lock(m_Lock);
        // Hands back what was collected and leaves the list empty, so each check sees only new
        // messages.
        return std::exchange(m_Unasked, {});
    }

    QString Read(const QString &_Key)
    {
        // Returns the reply text in "KEY=VALUE" form, or the empty text of a refusal.
        return m_Module.Execute(QStringLiteral("PROP => ") + _Key + u'?').Text;
    }
    bool Write(const QString &_Item) { return m_Module.Execute(QStringLiteral("PROP => ") + _Item).Ok; }

    // The values of a status reply, in order (the way the status model splits it).
    static QStringList Values(const QString &_Reply)
    {
        // For "REM:STS1=<a><b>", removing '>' gives "REM:STS1=<a<b". Splitting on '<' gives
        // "REM:STS1=", "a" and "b", and dropping the first leaves "a" and "b".
        QStringList values = QString(_Reply).remove(u'>').split(u'<');
        values.removeFirst();
        return values;
    }

    TSimModule m_Module;
    std::shared_ptr<TSimTables> m_Tables;
    std::shared_ptr<TSimStatus> m_Status;
    std::mutex m_Lock;
    QStringList m_Unasked;
};

} // namespace

TEST_F(SimStatus, StatusReplyHasTheModulesOrderInEveryForm)
{
    ASSERT_TRUE(m_Status);
    m_Status->SetValue(QStringLiteral("DTS"), QStringLiteral("2026-12-13 10:15:00"));
    // Position i in the reply holds the value of ReplyKeys().at(i).
    const QStringList whole = Values(Read(QStringLiteral("REM:STS1")));
    ASSERT_EQ(whole.size(), 29);
    for (qsizetype i = 0; i < whole.size(); ++i)
        EXPECT_EQ(whole.at(i), m_Status->Value(TSimStatus::ReplyKeys().at(i))) << i;
    EXPECT_EQ(whole.at(13), QStringLiteral("12340")); // PWR in millivolts

    // With a split after 14, STS1 ends in "<cntd.>" and STS2 carries the rest. mid(9) skips the 9
    // characters of "REM:STS2=", so the two parts join into the whole list.
    m_Status->SetSplitAfter(14);
    const QString first = Read(QStringLiteral("REM:STS1"));
    const QString second = Read(QStringLiteral("REM:STS2"));
    EXPECT_TRUE(first.startsWith(QStringLiteral("REM:STS1=<")));
    EXPECT_TRUE(first.endsWith(QStringLiteral("<cntd.>")));
    EXPECT_TRUE(second.startsWith(QStringLiteral("REM:STS2=<")));
    EXPECT_EQ(Values(QString(first).remove(QStringLiteral("<cntd.>")) + second.mid(9)), whole);

    m_Status->SetSplitAfter(0);
    // An older module answers only the first OlderModuleValues values, with no split.
    m_Status->SetOlderModule(true);
    EXPECT_EQ(Values(Read(QStringLiteral("REM:STS1"))), whole.mid(0, TSimStatus::OlderModuleValues));
}

TEST_F(SimStatus, NotificationsAfterRemoteStateOnAndOnlyOnChange)
{
    m_Status->SetValue(QStringLiteral("PWR"), QStringLiteral("12000"));
    // No notification is sent before REM:STATE is 1, even when a value changes.
    EXPECT_TRUE(TakeUnasked().isEmpty());

    ASSERT_TRUE(Write(QStringLiteral("REM:STATE=1")));
    const QStringList all = TakeUnasked();
    // Switching it on sends every reply key and every notified key once.
    EXPECT_EQ(all.size(), TSimStatus::ReplyKeys().size() + TSimStatus::NotifiedKeys().size());
    EXPECT_TRUE(all.contains(QStringLiteral("STATE:{PWR=12000}")));
    EXPECT_TRUE(all.contains(QStringLiteral("STATE:{MRSSI=-71}")));

    // Setting PWR to the value it already has sends nothing; only the IN2 change is notified.
    m_Status->SetValue(QStringLiteral("PWR"), QStringLiteral("12000"));
    m_Status->SetValue(QStringLiteral("IN2"), QStringLiteral("0"));
    EXPECT_EQ(TakeUnasked(), QStringList { QStringLiteral("STATE:{IN2=0}") });

    ASSERT_TRUE(Write(QStringLiteral("REM:STATE=0")));
    m_Status->SetValue(QStringLiteral("IN2"), QStringLiteral("1"));
    EXPECT_TRUE(TakeUnasked().isEmpty());
}

TEST_F(SimStatus, ModuleFunctionsChangeTheStateAndListTheirEvents)
{
    ASSERT_TRUE(Write(QStringLiteral("SLOG:ENABLED=STATE,DEBUG,DBEV")));
    ASSERT_TRUE(m_Module.Execute(QStringLiteral("TAB => EVENTS<00>EVREP_ADD=1")).Ok);
    ASSERT_TRUE(Write(QStringLiteral("REM:STATE=1")));
    TakeUnasked();

    struct TCase
    {
        const char *Name;
        const char *Ade;
        const char *Command;
        bool Accepted;
        const char *Key; // the state that changes, or nullptr
        const char *Value;
        bool Listed; // a new event
    };
    // Cases run in order and share state, so the refused REL2=5 leaves the "1" set by the case
    // before it.
    const TCase cases[] = {
        { "arming refused while not allowed", "0", "Kestrel:ARM=1", false, "ARM", "0", false },
        { "arming", "1", "Kestrel:ARM=1", true, "ARM", "1", true },
        { "disarming", "1", "Kestrel:DISARM=1", true, "ARM", "0", true },
        { "output 1 on", "1", "IO:REL1=1", true, "REL1", "1", false },
        { "output 2 on", "1", "IO:REL2=1", true, "REL2", "1", false },
        { "output with a bad value", "1", "IO:REL2=5", false, "REL2", "1", false },
        { "test report", "1", "Kestrel:TESTR=1", true, nullptr, nullptr, true },
        { "restart", "1", "IPState:SRTime=86395", true, nullptr, nullptr, true },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        m_Status->SetValue(QStringLiteral("ADE"), QLatin1String(c.Ade));
        TakeUnasked();
        // A new event is detected by a changed last uid, not by the count. The count is only
        // required to grow by at most one.
        const qsizetype events = m_Tables->Records(QStringLiteral("EVENTS")).size();
        const QString lastUid
            = m_Tables->Records(QStringLiteral("EVENTS")).constLast().Field(QStringLiteral("uid"));
        EXPECT_EQ(Write(QLatin1String(c.Command)), c.Accepted);
        const QStringList unasked = TakeUnasked();
        if (c.Key) {
            EXPECT_EQ(m_Status->Value(QLatin1String(c.Key)), QLatin1String(c.Value));
            const QString notification
                = QStringLiteral("STATE:{%1=%2}").arg(QLatin1String(c.Key), QLatin1String(c.Value));
            // A state notification is sent only when the command was accepted.
            EXPECT_EQ(unasked.contains(notification), c.Accepted);
        }
        const QList<TSimRecord> after = m_Tables->Records(QStringLiteral("EVENTS"));
        EXPECT_EQ(after.constLast().Field(QStringLiteral("uid")) != lastUid, c.Listed);
        EXPECT_EQ(unasked.filter(QStringLiteral("DBEV:")).size(), c.Listed ? 1 : 0);
        EXPECT_LE(after.size(), events + 1);
    }
}

TEST_F(SimStatus, DebugLinesLeaveOnlyForTheSwitchedOnChannels)
{
    ASSERT_TRUE(Write(QStringLiteral("SLOG:ENABLED=STATE,DEBUG,GSMA")));
    // SendDebug returns whether the channel is switched on. MSG is not in the SLOG list, so
    // nothing is sent for it.
    EXPECT_TRUE(m_Status->SendDebug(QStringLiteral("DEBUG"), QStringLiteral("(12)Boot done")));
    EXPECT_FALSE(m_Status->SendDebug(QStringLiteral("MSG"), QStringLiteral("(3)SMS")));
    EXPECT_TRUE(m_Status->SendDebug(QStringLiteral("GSMA"), QStringLiteral("AT+CSQ")));
    EXPECT_EQ(TakeUnasked(),
        (QStringList { QStringLiteral("DEBUG:(12)Boot done"), QStringLiteral("GSMA:AT+CSQ") }));

    // A system event goes to the module's log and, as a DEBUG line, to the program.
    const qsizetype lines = m_Tables->Records(QStringLiteral("DEBLOG")).size();
    // The event number is put in parentheses before the text, both in DEBLOG and in the DEBUG
    // line.
    m_Status->LogSystemEvent(60, QStringLiteral("Armed by USB"));
    const QList<TSimRecord> log = m_Tables->Records(QStringLiteral("DEBLOG"));
    EXPECT_EQ(log.constLast().Field(QStringLiteral("text")), QStringLiteral("(60)Armed by USB"));
    EXPECT_LE(log.size(), lines + 1);
    EXPECT_EQ(TakeUnasked(), QStringList { QStringLiteral("DEBUG:(60)Armed by USB") });
}

TEST_F(SimStatus, OperatorListIsAnswered)
{
    const QString reply = Read(QStringLiteral("GSMState:OPL"));
    // Only the start of the operator list reply is checked.
    EXPECT_TRUE(reply.startsWith(QStringLiteral("GSMState:OPL=21601,7;")));
}
