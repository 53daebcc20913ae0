// The simulated module's command language, without a link: what it answers to each command
// text and what it sends through its output.
#include "SimModule.h"

#include <gtest/gtest.h>

#include <QList>
#include <utility>

namespace {

// The identity every fresh module reports for ID:UID.
const QString UID = QStringLiteral("3A7F0C91B2");

// The reply as the bytes the link would send, turned back into text so it compares with the
// expected strings.
QString Encoded(const TSimReply &_Reply)
{
    return QString::fromUtf8(_Reply.Encode());
}

struct TCase
{
    const char *Command;
    const char *Answer; // as on the wire
};

TEST(SimModule, AnswersCommandsOfTheLanguage)
{
    // A read answers "KEY=VALUE" then OK; an accepted write answers "\r\nOK\r\n". Any refusal,
    // whatever the cause, gives an empty text before ERROR. That covers a missing line end, a
    // blank after the arrow, an empty command, a read-only key and a family with no handler.
    const TCase cases[] = {
        { "PROP => ID:UID?\r\n", "ID:UID=3A7F0C91B2\r\nOK\r\n" },
        { "PROP => NIVO:FCFF?\r\n", "NIVO:FCFF=0\r\nOK\r\n" },
        { "PROP => ID:UID?", "ID:UID=3A7F0C91B2\r\nOK\r\n" }, // without the line end
        { "PROP =>ID:UID?\r\n", "ID:UID=3A7F0C91B2\r\nOK\r\n" }, // blank after the arrow optional
        { "PROP => NO:SUCHKEY?\r\n", "\r\nERROR\r\n" },
        { "PROP => ID:UID=0000000000\r\n", "\r\nERROR\r\n" }, // identity is read-only
        { "PROP => Version:HW_Description=X\r\n", "\r\nERROR\r\n" },
        { "PROP => ID:UID\r\n", "\r\nERROR\r\n" }, // neither read nor write
        { "PROP => ?\r\n", "\r\nERROR\r\n" },
        { "PROP => =1\r\n", "\r\nERROR\r\n" },
        { "PROP => PERM:AP1?\r\n", "\r\nERROR\r\n" }, // passwords cannot be read
        { "PROP => REM:STATE=1\r\n", "\r\nOK\r\n" },
        { "CFG::COUNT\r\n", "\r\nERROR\r\n" }, // no handler (yet) for the family
        { "HELLO\r\n", "\r\nERROR\r\n" },
        { "\r\n", "\r\nERROR\r\n" },
        { "", "\r\nERROR\r\n" },
    };
    for (const TCase &c : cases) {
        // A fresh module for each case, so the accepted REM:STATE write cannot affect later cases.
        TSimModule module;
        EXPECT_EQ(Encoded(module.Execute(QString::fromUtf8(c.Command))), QString::fromUtf8(c.Answer))
            << "command: " << c.Command;
    }
}

TEST(SimModule, HardwareDescriptionNamesTheSupportedFamilyAndMajorVersion)
{
    TSimModule module;
    const TSimReply reply = module.Execute(QStringLiteral("PROP => Version:HW_Description?\r\n"));
    ASSERT_TRUE(reply.Ok);
    ASSERT_TRUE(reply.Text.startsWith(QStringLiteral("Version:HW_Description=")));
    // The part after the first "=", the value of the key.
    const QString type = reply.Text.section(QLatin1Char('='), 1);
    EXPECT_TRUE(type.contains(QStringLiteral("Kestrel4_S"))) << type.toStdString();
    EXPECT_TRUE(type.endsWith(QStringLiteral("*#8"))) << type.toStdString();
}

TEST(SimModule, WrittenValueReadsBackUnchanged)
{
    TSimModule module;
    // Values may hold "=", "?" and blanks; only the first "=" separates the key.
    for (const QString &value : { QStringLiteral("telenor.hu"), QStringLiteral("a=b?c"),
             QStringLiteral(" x "), QStringLiteral("árvíztűrő"), QString() }) {
        ASSERT_TRUE(
            module.Execute(QStringLiteral("PROP => GPRS:APN1.ICCL=") + value + QStringLiteral("\r\n")).Ok);
        EXPECT_EQ(module.Execute(QStringLiteral("PROP => GPRS:APN1.ICCL?\r\n")).Text,
            QStringLiteral("GPRS:APN1.ICCL=") + value);
        EXPECT_EQ(module.Property(QStringLiteral("GPRS:APN1.ICCL")), value);
    }
}

TEST(SimModule, UnknownKeysAreAddedOrRefusedBySwitch)
{
    TSimModule module;
    // By default an unknown key is accepted and stored.
    EXPECT_TRUE(module.Execute(QStringLiteral("PROP => NEW:KEY=1\r\n")).Ok);
    EXPECT_EQ(module.Property(QStringLiteral("NEW:KEY")), QStringLiteral("1"));

    // With the switch off, new keys are refused and not stored. NEW:KEY, stored earlier, and
    // REM:STATE still accept writes.
    module.SetAcceptUnknownKeys(false);
    EXPECT_FALSE(module.Execute(QStringLiteral("PROP => OTHER:KEY=1\r\n")).Ok);
    EXPECT_FALSE(module.Property(QStringLiteral("OTHER:KEY")).has_value());
    EXPECT_TRUE(module.Execute(QStringLiteral("PROP => NEW:KEY=2\r\n")).Ok); // known by now
    EXPECT_TRUE(module.Execute(QStringLiteral("PROP => REM:STATE=1\r\n")).Ok);
}

TEST(SimModule, SeveralLinesRunInOrderAndTheFirstRefusalRefusesTheMessage)
{
    TSimModule module;
    // A line without a prefix continues the property family of the line before.
    EXPECT_EQ(Encoded(module.Execute(QStringLiteral("PROP => ID:UID?\rNIVO:FCFF?\r\n"))),
        QStringLiteral("ID:UID=") + UID + QStringLiteral("\r\nNIVO:FCFF=0\r\nOK\r\n"));
    // A write adds no reply line, and the read after it already sees the new value.
    EXPECT_EQ(Encoded(module.Execute(
                  QStringLiteral("PROP => ID:UID?\r\nPROP => REM:STATE=1\r\nPROP => REM:STATE?\r\n"))),
        QStringLiteral("ID:UID=") + UID + QStringLiteral("\r\nREM:STATE=1\r\nOK\r\n"));

    // REM:STATE=5 runs and NO:KEY? is refused, so REM:STATE=6 never runs and the whole message
    // answers ERROR.
    EXPECT_FALSE(module.Execute(QStringLiteral("PROP => REM:STATE=5\rNO:KEY?\rREM:STATE=6\r\n")).Ok);
    // Lines before the refusal took effect, the ones after it never ran.
    EXPECT_EQ(module.Property(QStringLiteral("REM:STATE")), QStringLiteral("5"));
    // A first line without a prefix has no family to continue.
    EXPECT_FALSE(module.Execute(QStringLiteral("ID:UID?\rPROP => ID:UID?\r\n")).Ok);
}

TEST(SimModule, PasswordChecksCompareDigestsAndChangesReplaceThem)
{
    // Two 32-digit hex digests, handed over as the module's password digests and later sent as the
    // password text.
    const QString admin = QStringLiteral("81DC9BDB52D04DC20036DBD8313ED055");
    const QString super = QStringLiteral("E10ADC3949BA59ABBE56E057F20F883E");
    TSimModule module;
    // A module without passwords lets any digest in at either level.
    EXPECT_TRUE(module.Execute(QStringLiteral("PROP => PERM:AP2=") + admin).Ok);
    EXPECT_TRUE(module.Execute(QStringLiteral("PROP => PERM:AP1=") + admin).Ok);

    module.SetPasswordDigests(admin, super);
    // AP1 accepts only the first digest given to SetPasswordDigests, and AP2 only the second. The
    // lower-case copy passes, so the comparison ignores case. An empty value is refused.
    const std::pair<QString, bool> checks[] = {
        { QStringLiteral("PERM:AP2=") + admin, false },
        { QStringLiteral("PERM:AP1=") + admin, true },
        { QStringLiteral("PERM:AP1=") + admin.toLower(), true },
        { QStringLiteral("PERM:AP2=") + super, true },
        { QStringLiteral("PERM:AP1=") + super, false },
        { QStringLiteral("PERM:AP1="), false },
    };
    for (const auto &[text, accepted] : checks)
        EXPECT_EQ(module.Execute(QStringLiteral("PROP => ") + text + QStringLiteral("\r\n")).Ok, accepted)
            << text.toStdString();

    // The refused check above ended the login: changing a password needs one.
    EXPECT_FALSE(module.Execute(QStringLiteral("PROP => PERM:APC1=") + super + QStringLiteral("\r\n")).Ok);
    // After a new AP1 login, APC1 replaces the AP1 digest. From then on the new one passes and the
    // old one is refused.
    ASSERT_TRUE(module.Execute(QStringLiteral("PROP => PERM:AP1=") + admin).Ok);
    ASSERT_TRUE(module.Execute(QStringLiteral("PROP => PERM:APC1=") + super + QStringLiteral("\r\n")).Ok);
    EXPECT_TRUE(module.Execute(QStringLiteral("PROP => PERM:AP1=") + super).Ok);
    EXPECT_FALSE(module.Execute(QStringLiteral("PROP => PERM:AP1=") + admin).Ok);
    // The digests never show up as properties.
    EXPECT_FALSE(module.Properties().contains(QStringLiteral("PERM:AP1")));
    EXPECT_FALSE(module.Properties().contains(QStringLiteral("PERM:APC1")));
}

TEST(SimModule, FactoryResetIsRefusedWhileTheModuleIsLocked)
{
    TSimModule module;
    // REM:FRESET passes on a fresh module but is refused once NIVO:FCFF is 1.
    EXPECT_TRUE(module.Execute(QStringLiteral("PROP => REM:FRESET=1\r\n")).Ok);
    module.SetProperty(QStringLiteral("NIVO:FCFF"), QStringLiteral("1"));
    EXPECT_FALSE(module.Execute(QStringLiteral("PROP => REM:FRESET=1\r\n")).Ok);
    // Module functions are not stored as properties.
    EXPECT_FALSE(module.Property(QStringLiteral("REM:FRESET")).has_value());
}

TEST(SimModule, RegisteredHandlersExtendTheLanguage)
{
    TSimModule module;
    QString seen;
    // The handler gets the command text after the prefix, without the line end. Its reply text "3"
    // goes out before OK.
    module.RegisterCommand(QStringLiteral("CFG::"), [&](const QString &_Argument) {
        seen = _Argument;
        return TSimReply::Success(QStringLiteral("3"));
    });
    EXPECT_EQ(Encoded(module.Execute(QStringLiteral("CFG::COUNT\r\n"))), QStringLiteral("3\r\nOK\r\n"));
    EXPECT_EQ(seen, QStringLiteral("COUNT"));

    // The longest matching prefix wins, so a family can be refined.
    module.RegisterCommand(QStringLiteral("CFG::SEL"), [](const QString &) { return TSimReply::Error(); });
    // "CFG::SELECT" goes to the longer "CFG::SEL" handler, while "CFG::COUNT" still reaches the
    // first one.
    EXPECT_FALSE(module.Execute(QStringLiteral("CFG::SELECT\r\n")).Ok);
    EXPECT_TRUE(module.Execute(QStringLiteral("CFG::COUNT\r\n")).Ok);

    // A reader computes a value; a writer acts instead of storing and may refuse.
    int reads = 0;
    // The reader runs on every read, so the counter shows no value is kept between reads.
    module.RegisterPropertyReader(QStringLiteral("REM:STS1"),
        [&]() -> std::optional<QString> { return QStringLiteral("call %1").arg(++reads); });
    EXPECT_EQ(module.Execute(QStringLiteral("PROP => REM:STS1?")).Text, QStringLiteral("REM:STS1=call 1"));
    EXPECT_EQ(module.Execute(QStringLiteral("PROP => REM:STS1?")).Text, QStringLiteral("REM:STS1=call 2"));
    // A reader returning no value makes the read answer ERROR.
    module.RegisterPropertyReader(QStringLiteral("REM:STS2"), [] { return std::optional<QString>(); });
    EXPECT_FALSE(module.Execute(QStringLiteral("PROP => REM:STS2?")).Ok);

    QString written;
    // The writer gets the full value, blanks and colons included. Returning false refuses the
    // write.
    module.RegisterPropertyWriter(QStringLiteral("DateTime:NowStr"), [&](const QString &_Value) {
        written = _Value;
        // A handler may use the store itself.
        module.SetProperty(QStringLiteral("DateTime:Last"), _Value);
        return _Value != QLatin1String("bad");
    });
    EXPECT_TRUE(module.Execute(QStringLiteral("PROP => DateTime:NowStr=2024.05.06 07:08:09")).Ok);
    EXPECT_EQ(written, QStringLiteral("2024.05.06 07:08:09"));
    EXPECT_EQ(module.Property(QStringLiteral("DateTime:Last")), written);
    EXPECT_FALSE(module.Execute(QStringLiteral("PROP => DateTime:NowStr=bad")).Ok);
}

// What the module hands to its link.
class SimModuleOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Records each send as a channel and bytes pair, in order.
        m_Module.SetOutput([this](quint16 _Channel, const QByteArray &_Bytes) {
            m_Sent.append({ _Channel, _Bytes });
        });
    }

    TSimModule m_Module;
    QList<std::pair<quint16, QByteArray>> m_Sent;
};

TEST_F(SimModuleOutput, AnswersDataChannelCommandsAndIgnoresOtherChannels)
{
    // Only data-channel commands are answered, and replies leave on channel 6. Refusals are sent
    // too, while the information channel and channel 7 get no answer. The history keeps each
    // answered command without its line end.
    m_Module.HandleMessage(TSimModule::DataChannel, "PROP => ID:UID?\r\n");
    m_Module.HandleMessage(TSimModule::InformationChannel, "PROP => ID:UID?\r\n");
    m_Module.HandleMessage(7, "PROP => ID:UID?\r\n");
    m_Module.HandleMessage(TSimModule::DataChannel, "PROP => NO:KEY?\r\n");
    ASSERT_EQ(m_Sent.size(), 2);
    EXPECT_EQ(m_Sent[0], std::make_pair(quint16(6), QByteArray("ID:UID=3A7F0C91B2\r\nOK\r\n")));
    EXPECT_EQ(m_Sent[1], std::make_pair(quint16(6), QByteArray("\r\nERROR\r\n")));
    EXPECT_EQ(m_Module.CommandHistory(),
        QStringList({ QStringLiteral("PROP => ID:UID?"), QStringLiteral("PROP => NO:KEY?") }));
}

TEST_F(SimModuleOutput, UnaskedMessagesEndWithEtxAndTheDescriptionComesAsAReply)
{
    // Unasked messages go out on channel 10 as UTF-8 followed by byte 0x03. The hardware
    // description instead comes as a normal channel 6 reply ending in OK.
    m_Module.SendUnasked(QStringLiteral("STATE:ARM=1"));
    m_Module.SendUnasked(QStringLiteral("DEBUG:kész")); // UTF-8 on the wire
    m_Module.AnnounceHardwareDescription();
    ASSERT_EQ(m_Sent.size(), 3);
    EXPECT_EQ(m_Sent[0], std::make_pair(quint16(10), QByteArray("STATE:ARM=1\x03")));
    EXPECT_EQ(m_Sent[1], std::make_pair(quint16(10), QStringLiteral("DEBUG:kész").toUtf8() + '\x03'));
    EXPECT_EQ(m_Sent[2].first, 6);
    EXPECT_EQ(m_Sent[2].second,
        QByteArray("Version:HW_Description=")
            + m_Module.Property(QStringLiteral("Version:HW_Description"))->toUtf8() + "\r\nOK\r\n");
}

} // namespace
