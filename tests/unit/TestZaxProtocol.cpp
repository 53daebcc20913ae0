// The central server's record format: framing and the record detector over a noisy stream,
// how a message is cut into short and long records and joined again, the counters, the session
// key and the credential.
#include "Connection/Frame.h"
#include "Zax/ZaxProtocol.h"
#include "Zax/ZaxSettings.h"
#include "Zax/ZaxTransport.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace ZaxProtocol;

namespace {

// A 16-byte key for sealing and detecting records. The detector test also seals one record under a
// different key, to show that only records sealed with the key passed to Feed come out.
const QByteArray c_Key = QByteArray::fromHex("00112233445566778899aabbccddeeff");
// The client's own identifier. It is the value ZaxParameters::OwnIdentifier builds from group 1A2
// without a random part, as the parameter test checks.
constexpr quint32 c_Own = 0x1A2FFE;
// The module's identifier, the value ZaxParameters::ModuleIdentifier builds from "1A2" and "b3c".
// The messages below go between it and c_Own.
constexpr quint32 c_Module = 0x1A2B3C;

// Bytes 1 to 250, repeated, so no byte is ever zero. A short message's zero bytes count as
// padding, so a zero in the pattern would be lost on joining and the comparisons would fail.
// Pattern(252) ends with bytes 1 and 2.
QByteArray Pattern(int _Size)
{
    QByteArray bytes;
    for (int i = 0; i < _Size; ++i)
        bytes.append(char(1 + i % 250));
    return bytes;
}

// Every block the detector finds in _Stream.
QList<QByteArray> Detect(const QByteArray &_Stream, const QByteArray &_Key)
{
    // A fresh detector for each call, so no state from an earlier stream can complete a record
    // here. Bytes are fed one at a time and may end a record at any of them.
    TRecordDetector detector;
    QList<QByteArray> found;
    for (const char byte : _Stream) {
        if (std::optional<QByteArray> block = detector.Feed(quint8(byte), _Key))
            found << *block;
    }
    return found;
}

// The detector must find its way back after stray "{" and "}" bytes. It must also reject a
// bracketed pair of the right length that does not decrypt into a bracketed block, and skip a
// well-formed record sealed with another key.
TEST(ZaxProtocol, TheDetectorFindsRecordsAmidNoiseAndIgnoresFalseFrames)
{
    QByteArray first = NewBlock(rtAcknowledge);
    QByteArray second = NewBlock(rtChallenge);
    second[ChallengeOffset] = char(0x7D); // a "}" inside the data is no end
    // A "{...}" pair of the right size whose block is not bracketed once decrypted.
    QByteArray falseFrame = RecordStart + QByteArray(16, 'x') + RecordEnd;
    // In order: two marker bytes and noise ending in a start mark, the first record, a stray end
    // and two starts, the false frame, the second record under c_Key, and last the same block
    // under another key, which must yield nothing.
    const QByteArray stream = QByteArray("\x7B\x7Dnoise{", 8) + Seal(first, c_Key) + QByteArray("}{{", 3)
        + falseFrame + Seal(second, c_Key) + Seal(second, QByteArray(16, '\x01'));
    const QList<QByteArray> found = Detect(stream, c_Key);
    // Exactly two. The noise, the false frame and the wrongly keyed record give no block, and the
    // two real ones come out in stream order and byte for byte.
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0], first);
    EXPECT_EQ(found[1], second);
    // Sealing gives a fixed length, which the false frame shares, so length alone cannot tell a
    // record from noise.
    EXPECT_EQ(Seal(first, c_Key).size(), RecordSize);
}

// Each row gives a message length and the record types it must be cut into. Up to 5 bytes fit one
// short record; 6 to 17 need a start and an end; 18 adds a part. Past 242 bytes the message is cut
// into a 242-byte message and the rest, sent as a message of its own. So 247 = 242 + 5 ends with a
// short record, and 264 = 242 + 22 ends with start, part and end, like the 18-to-24 rows.
TEST(ZaxProtocol, MessagesAreCutIntoShortAndLongRecordsAndJoinedAgain)
{
    const struct
    {
        int Size;
        QList<quint8> Types;
    } cases[] = {
        { 1, { rtShortMessage } },
        { 5, { rtShortMessage } },
        { 6, { rtLongStart, rtLongEnd } },
        { 17, { rtLongStart, rtLongEnd } },
        { 18, { rtLongStart, rtLongPart, rtLongEnd } },
        // One link frame.
        { 24, { rtLongStart, rtLongPart, rtLongEnd } },
        { 242, QList<quint8> { rtLongStart } + QList<quint8>(18, rtLongPart) + QList<quint8> { rtLongEnd } },
        // Very long: a 242-byte part and what is left.
        { 247,
            QList<quint8> { rtLongStart } + QList<quint8>(18, rtLongPart)
                + QList<quint8> { rtLongEnd, rtShortMessage } },
        { 264,
            QList<quint8> { rtLongStart } + QList<quint8>(18, rtLongPart)
                + QList<quint8> { rtLongEnd, rtLongStart, rtLongPart, rtLongEnd } },
    };
    // A fresh counter for each case keeps the cases independent of one another.
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Size);
        const QByteArray message = Pattern(test.Size);
        TRecordCounter counter;
        // MessageBlocks returns plain blocks, not sealed records, and the assembler below takes
        // them in that form.
        const QList<QByteArray> blocks = MessageBlocks(message, c_Own, c_Module, counter);
        QList<quint8> types;
        for (const QByteArray &block : blocks) {
            // Whatever the message length, each block has the fixed BlockSize, opens with
            // BlockStart and closes with BlockEnd. The ASSERT stops the case at the first wrong
            // size.
            ASSERT_EQ(block.size(), BlockSize);
            EXPECT_EQ(block.front(), BlockStart);
            EXPECT_EQ(block.back(), BlockEnd);
            types << quint8(block.at(TypeOffset));
        }
        EXPECT_EQ(types, test.Types);
        const QByteArray &start = blocks.front();
        // Sender and receiver are checked on the first block only, the one every cut starts with.
        EXPECT_EQ(IdentifierAt(start, SenderOffset), c_Own);
        EXPECT_EQ(IdentifierAt(start, ReceiverOffset), c_Module);
        // A long start carries the length at PayloadOffset + 1, capped at LongMessageLimit. For
        // 247 bytes it holds the limit rather than 247, because the rest goes out as a message of
        // its own.
        if (quint8(start.at(TypeOffset)) == rtLongStart) {
            EXPECT_EQ(quint8(start.at(PayloadOffset + 1)), std::min(test.Size, LongMessageLimit));
        }

        // The assembler is given c_Own, the sender of these blocks. The next test shows that
        // blocks from another sender are dropped.
        TMessageAssembler assembler(c_Own);
        QByteArray joined;
        for (const QByteArray &block : blocks) {
            QByteArray part;
            QString why;
            // Take answers arNone while a long message is still open, and arMessage with the
            // joined bytes once one is complete. A very long message yields two arMessage results,
            // whose parts are appended in order.
            const TMessageAssembler::TResult result = assembler.Take(block, part, why);
            EXPECT_NE(result, TMessageAssembler::arDropped) << why.toStdString();
            if (result == TMessageAssembler::arMessage)
                joined += part;
        }
        // Joining every completed part in order must give back the original bytes exactly.
        EXPECT_EQ(joined, message);
    }
}

TEST(ZaxProtocol, TheAssemblerDropsWhatFitsNoMessage)
{
    // This assembler expects blocks from c_Module, so blocks from any other sender are dropped.
    TMessageAssembler assembler(c_Module);
    QByteArray message;
    QString why;
    // A short message's zero bytes are padding.
    TRecordCounter counter;
    // Five bytes fit one short record. When it is taken, the zero bytes are removed as padding and
    // "ABC" is left.
    QByteArray shortBlock = MessageBlocks(QByteArray("A\0B\0C", 5), c_Module, c_Own, counter).front();
    EXPECT_EQ(assembler.Take(shortBlock, message, why), TMessageAssembler::arMessage);
    EXPECT_EQ(message, QByteArray("ABC"));

    // Another sender, a part without its start.
    const QList<QByteArray> foreign = MessageBlocks(Pattern(30), 0x999999, c_Own, counter);
    message.clear();
    EXPECT_EQ(assembler.Take(foreign.front(), message, why), TMessageAssembler::arDropped);
    EXPECT_EQ(assembler.Take(foreign.back(), message, why), TMessageAssembler::arDropped);
    EXPECT_TRUE(message.isEmpty());

    // Parts beyond the announced length are cut off; a new start drops the unfinished message.
    const QList<QByteArray> blocks = MessageBlocks(Pattern(30), c_Module, c_Own, counter);
    EXPECT_EQ(assembler.Take(blocks[0], message, why), TMessageAssembler::arNone);
    EXPECT_EQ(assembler.Take(blocks[1], message, why), TMessageAssembler::arNone);
    // Repeating the part 40 times would far exceed 30 bytes. The assembler keeps only what the
    // start announced, so the end still yields exactly 30.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(assembler.Take(blocks[1], message, why), TMessageAssembler::arNone);
    EXPECT_EQ(assembler.Take(blocks[2], message, why), TMessageAssembler::arMessage);
    EXPECT_EQ(message.size(), 30);
    // Cleared so that the check below sees only what the second start reports.
    why.clear();
    EXPECT_EQ(assembler.Take(blocks[0], message, why), TMessageAssembler::arNone);
    // A start while a message is open still answers arNone, but it fills why to report that the
    // unfinished message was dropped.
    EXPECT_EQ(assembler.Take(blocks[0], message, why), TMessageAssembler::arNone);
    EXPECT_FALSE(why.isEmpty());
}

TEST(ZaxProtocol, CountersSessionKeyCredentialAndChallengeAnswer)
{
    TRecordCounter counter;
    QList<int> values;
    // 257 draws: 0 first, then 1 to 255, then back to 1 rather than 0, so zero appears only once.
    for (int i = 0; i < 257; ++i)
        values << counter.Next();
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 1);
    EXPECT_EQ(values[255], 255);
    EXPECT_EQ(values[256], 1);

    const QByteArray base = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    // The 24-bit identifier, high byte first, replaces the first three and the last three bytes of
    // the base key; the ten middle bytes, a3 to ac, stay.
    EXPECT_EQ(SessionKey(base, 0x123456), QByteArray::fromHex("123456a3a4a5a6a7a8a9aaabac123456"));

    // The check byte: the low byte of the code's sum, exclusive-or the mask.
    const QByteArray credential = Credential(0x10, QByteArray::fromHex("f0f00102"), 0x0F);
    EXPECT_EQ(credential, QByteArray::fromHex("10f0f00102ec"));
    // The built-in client credential passes its own check. Flipping the low bit of byte 5 must
    // make SetClientCredential refuse it, and a 15-byte base key is refused too.
    EXPECT_TRUE(TZaxSettings::IsValidCredential(TZaxSettings::ClientCredential()));
    QByteArray broken = TZaxSettings::ClientCredential();
    broken[5] = char(broken.at(5) ^ 1);
    EXPECT_FALSE(TZaxSettings::SetClientCredential(broken));
    EXPECT_FALSE(TZaxSettings::SetBaseKey(QByteArray(15, 'k')));

    QByteArray challenge = NewBlock(rtChallenge);
    // Six challenge bytes at ChallengeOffset. The answer carries them reversed, 01..06 as 06..01,
    // together with the given counter 7 and the sender.
    challenge.replace(ChallengeOffset, ChallengeSize, QByteArray::fromHex("010203040506"));
    const QByteArray answer = ChallengeAnswer(7, c_Own, challenge);
    EXPECT_EQ(quint8(answer.at(TypeOffset)), rtChallengeAnswer);
    EXPECT_EQ(quint8(answer.at(CounterOffset)), 7);
    EXPECT_EQ(answer.mid(PayloadOffset, ChallengeSize), QByteArray::fromHex("060504030201"));
    EXPECT_EQ(IdentifierAt(answer, SenderOffset), c_Own);

    // The header holds the sender, then the receiver, three bytes each, high byte first: 1a2ffe,
    // then 1a2b3c. The credential is copied unchanged into the payload.
    const QByteArray authentication = Authentication(0, c_Own, c_Module, credential);
    EXPECT_EQ(authentication.mid(SenderOffset, 6), QByteArray::fromHex("1a2ffe1a2b3c"));
    EXPECT_EQ(authentication.mid(PayloadOffset, CredentialSize), credential);
}

TEST(ZaxProtocol, ParametersFromTheSettings)
{
    quint32 value = 0;
    // Group and identifier, three hex digits each in either case, are joined into 24 bits: "1A2"
    // and "b3c" give 0x1A2B3C. Non-hex digits or four-digit parts are refused.
    EXPECT_TRUE(ZaxParameters::ModuleIdentifier(QStringLiteral("1A2"), QStringLiteral("b3c"), value));
    EXPECT_EQ(value, 0x1A2B3Cu);
    EXPECT_FALSE(ZaxParameters::ModuleIdentifier(QStringLiteral("1A2"), QStringLiteral("XYZ"), value));
    EXPECT_FALSE(ZaxParameters::ModuleIdentifier(QStringLiteral("1A2B"), QStringLiteral("3C4D"), value));
    // Without the random choice, the own identifier is the group followed by FFE. With it, 50
    // draws all land in 0x11001 to 0x11FFF, whatever the group.
    EXPECT_TRUE(ZaxParameters::OwnIdentifier(QStringLiteral("1A2"), false, value));
    EXPECT_EQ(value, 0x1A2FFEu);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(ZaxParameters::OwnIdentifier(QStringLiteral("1A2"), true, value));
        EXPECT_GE(value, 0x11001u);
        EXPECT_LE(value, 0x11FFFu);
    }

    // A host without a port leaves the port untouched (99 here). A port of 0 or above 65535, an
    // empty host or a port that is not a number is refused.
    const struct
    {
        const char *Text;
        bool Ok;
        const char *Host;
        quint16 Port;
    } cases[] = { { "127.0.0.1:4321", true, "127.0.0.1", 4321 }, { "localhost", true, "localhost", 99 },
        { "host:0", false, "", 99 }, { "host:70000", false, "", 99 }, { ":80", false, "", 99 },
        { "host:x", false, "", 99 } };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Text);
        QString host;
        quint16 port = 99;
        EXPECT_EQ(ZaxParameters::SplitEndpoint(QString::fromLatin1(test.Text), host, port), test.Ok);
        if (test.Ok) {
            EXPECT_EQ(host, QString::fromLatin1(test.Host));
            EXPECT_EQ(port, test.Port);
        }
    }
}

TEST(ZaxProtocol, TheTransportBuildsItsParametersFromTheSettingsAndTheRegistry)
{
    QMap<QString, QString> settings { { QStringLiteral("ZAX_SERVER"), QStringLiteral("S000000001") },
        { QStringLiteral("ZAX_GROUP_IDENTIFIER"), QStringLiteral("1A2") },
        { QStringLiteral("ZAX_IDENTIFIER"), QStringLiteral("B3C") } };
    // The lookup reads the map by reference, so later BuildConfig calls see the edits and removals
    // further down.
    const TSettingLookup setting = [&](const QString &_Name) { return settings.value(_Name); };
    QStringList asked;
    TZaxTransportOptions options;
    // Records every server UID it is asked for. Only S000000001 resolves, to a name under the
    // reserved .invalid domain with port 3333.
    options.ServerLookup = [&](const QString &_Uid, QString &_Address, quint16 &_Port) {
        asked << _Uid;
        if (_Uid != QLatin1String("S000000001"))
            return false;
        _Address = QStringLiteral("server.invalid");
        _Port = 3333;
        return true;
    };
    TTransportRegistry registry;
    ASSERT_TRUE(registry.Register(ZaxTransport(options)));
    TConnectorConfig config;
    QString missing;
    ASSERT_TRUE(registry.BuildConfig(cmZax, setting, config, missing));
    // The server lookup is asked exactly once, with the ZAX_SERVER value.
    EXPECT_EQ(asked, QStringList { QStringLiteral("S000000001") });
    EXPECT_EQ(config.ServerAddress, QStringLiteral("server.invalid"));
    EXPECT_EQ(config.ServerPort, 3333u);
    // The module identifier joins ZAX_GROUP_IDENTIFIER and ZAX_IDENTIFIER. The own identifier is
    // the group followed by FFE, as in the parameter test.
    EXPECT_EQ(config.ModuleIdentifier, 0x1A2B3Cu);
    EXPECT_EQ(config.OwnIdentifier, 0x1A2FFEu);

    // Setting ZAX_MULTIKONFEX to "1" switches to the random own identifier, whose upper bits are
    // then 0x11, as in the parameter test's range.
    settings[QStringLiteral("ZAX_MULTIKONFEX")] = QStringLiteral("1");
    ASSERT_TRUE(registry.BuildConfig(cmZax, setting, config, missing));
    EXPECT_EQ(config.OwnIdentifier >> 12, 0x11u);

    // Each missing setting is named; a fixed endpoint needs no server.
    settings.remove(QStringLiteral("ZAX_SERVER"));
    EXPECT_FALSE(registry.BuildConfig(cmZax, setting, config, missing));
    EXPECT_EQ(missing, QStringLiteral("MissingServerAddress"));
    options.ServerAddress = QStringLiteral("127.0.0.1");
    options.ServerPort = 4000;
    // Registering again with a fixed address and port. BuildConfig then uses this registration and
    // needs no ZAX_SERVER.
    ASSERT_TRUE(registry.Register(ZaxTransport(options)));
    ASSERT_TRUE(registry.BuildConfig(cmZax, setting, config, missing));
    EXPECT_EQ(config.ServerAddress, QStringLiteral("127.0.0.1"));
    // With ZAX_IDENTIFIER gone, the module identifier cannot be built, and that setting is named
    // instead.
    settings.remove(QStringLiteral("ZAX_IDENTIFIER"));
    EXPECT_FALSE(registry.BuildConfig(cmZax, setting, config, missing));
    EXPECT_EQ(missing, QStringLiteral("MissingModuleIdentifier"));
}

} // namespace
