// The cipher and digest helpers: published vectors, the program's own conventions (code
// page, zero padding, hex text, stored passwords, password digests) and refused input.
#include "Common/AES.h"
#include "Common/Base64.h"
#include "Common/CipherKeys.h"
#include "Common/CodePage.h"
#include "Common/MD5.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

// Lets gtest failure messages show a QString as quoted text.
void PrintTo(const QString &_Text, std::ostream *_Out)
{
    *_Out << '"' << _Text.toStdString() << '"';
}

// Byte arrays print as hex, so differing cipher or digest bytes can be read in a failure message.
void PrintTo(const QByteArray &_Bytes, std::ostream *_Out)
{
    *_Out << "hex:" << _Bytes.toHex().toStdString();
}

namespace {

// Keys and the code page are process-wide; every test starts and ends with the defaults.
class TCryptoTest : public ::testing::Test
{
protected:
    // Restoring before and after each test means a test that changes a key or the code page leaves
    // nothing behind for the next; the plain TEST cases below do not use this fixture.
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }

    static void Restore()
    {
        TCipherKeys::ResetToDefaults();
        TCodePage::SetName(TCodePage::DefaultName());
    }
};

// The AES-128 key from the FIPS-197 vector; other tests also use it as a key that differs from the
// default.
const QByteArray kFipsKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// Accented text with letters such as ű and ő, which Windows-1250 holds and Windows-1252 does not.
QString Hungarian()
{
    return QStringLiteral("Árvíztűrő tükörfúrógép");
}

// ---------------------------------------------------------------- AES blocks

TEST(AesBlock, Fips197AppendixC1)
{
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    // The raw block functions take key then block, the reverse of the string functions' argument
    // order.
    EXPECT_EQ(TEncryptionAES::EncryptWithECBAES(kFipsKey, plain), cipher);
    EXPECT_EQ(TEncryptionAES::DecryptWithECBAES(kFipsKey, cipher), plain);

    // Only the first 16 bytes of a longer key count.
    const QByteArray longKey = kFipsKey + QByteArray(16, '\x55');
    // A 32-byte key whose first 16 bytes are the FIPS key gives the same cipher, so the extra
    // bytes are ignored.
    EXPECT_EQ(TEncryptionAES::EncryptWithECBAES(longKey, plain), cipher);
}

TEST(AesBlock, WrongSizesFail)
{
    const QByteArray block(16, 'b');
    // Short or empty keys and blocks of any size other than 16 must throw in both directions; the
    // sizes streamed after each check identify the failing case.
    const struct
    {
        QByteArray Key;
        QByteArray Block;
    } cases[] = {
        { QByteArray(15, 'k'), block },
        { QByteArray(), block },
        { kFipsKey, QByteArray(15, 'b') },
        { kFipsKey, QByteArray(17, 'b') },
        { kFipsKey, QByteArray() },
    };
    for (const auto &c : cases) {
        EXPECT_THROW(TEncryptionAES::EncryptWithECBAES(c.Key, c.Block), ECipherError)
            << c.Key.size() << "/" << c.Block.size();
        EXPECT_THROW(TEncryptionAES::DecryptWithECBAES(c.Key, c.Block), ECipherError)
            << c.Key.size() << "/" << c.Block.size();
    }
}

// ---------------------------------------------------------------- hex-text ECB

TEST_F(TCryptoTest, HexTextMatchesReferenceVector)
{
    // 16 characters, 16 bytes in Windows-1250 (UTF-8 would make 21 and two blocks).
    // Reference: openssl enc -aes-128-ecb -nopad over the zero-padded Windows-1250 bytes.
    const QString text16 = QStringLiteral("Tűzjelző: ÁRVÍZ!");
    // The encrypted text comes out as upper-case hex digits, 32 per 16-byte block.
    const QString hex16 = QStringLiteral("2D1029FDE000C7A17C7B52C6A75E04C0");
    EXPECT_EQ(TEncryptionAES::EncryptStringECBAES(text16, kFipsKey), hex16);
    EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(hex16, kFipsKey), text16);

    // One character more starts a second, zero-padded block.
    const QString hex17 = hex16 + QStringLiteral("59B37FE3938ACD3627132D745BE8DA6D");
    // 17 characters need two blocks, so 64 digits; the first block is unchanged because ECB
    // encrypts each block on its own.
    EXPECT_EQ(TEncryptionAES::EncryptStringECBAES(text16 + u'?', kFipsKey), hex17);
    EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(hex17, kFipsKey), text16 + u'?');
}

TEST_F(TCryptoTest, HexTextPadsToWholeBlocks)
{
    // Each started block of 16 bytes gives 32 hex digits: for example, 17 'x' (17 bytes) give two
    // blocks and 64 digits, and empty text gives empty hex.
    const struct
    {
        int Length;
        int Digits;
    } cases[] = { { 0, 0 }, { 1, 32 }, { 15, 32 }, { 16, 32 }, { 17, 64 }, { 32, 64 }, { 33, 96 } };
    for (const auto &c : cases) {
        const QString text(c.Length, u'x');
        // Without a key argument the display key is used.
        const QString hex = TEncryptionAES::EncryptStringECBAES(text);
        EXPECT_EQ(hex.size(), c.Digits) << c.Length;
        // Every digit must be 0-9 or an upper-case A-F.
        for (const QChar digit : hex)
            EXPECT_TRUE((digit >= u'0' && digit <= u'9') || (digit >= u'A' && digit <= u'F'))
                << hex.toStdString();
        EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(hex), text) << c.Length;
    }
}

TEST_F(TCryptoTest, HexTextRoundTripsUnderDisplayKey)
{
    // The cases cover short text, letters of the code page, the euro sign, and 100 'é', which is
    // 100 bytes and so spans seven blocks.
    const QString texts[] = {
        QStringLiteral("1234"),
        Hungarian(),
        QStringLiteral("ŐŰőű € š ž"),
        QString(100, u'é'),
        QStringLiteral("internet.apn"),
    };
    for (const QString &text : texts) {
        const QString hex = TEncryptionAES::EncryptStringECBAES(text);
        // Calling without a key gives the same result as passing DisplayKey() explicitly.
        EXPECT_EQ(hex, TEncryptionAES::EncryptStringECBAES(text, TCipherKeys::DisplayKey()));
        EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(hex), text);
        // Lower-case digits read the same.
        EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(hex.toLower()), text);
    }
}

TEST_F(TCryptoTest, HexTextDecryptionFillsUpWithZeroDigitsAndStopsAtZeroByte)
{
    // 30 digits are filled up with zero digits to a whole block, so they decrypt the same as the
    // text with "00" appended.
    const QString hex30 = QStringLiteral("0123456789ABCDEF0123456789ABCD");
    EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(hex30),
        TEncryptionAES::DecryptStringECBAES(hex30 + QStringLiteral("00")));
    EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(QString()), QString());

    // A zero byte inside a block ends the text, like the padding does.
    const QByteArray plain = QByteArray("ab\0cdefghijklmn", 16);
    const QString hex
        = QString::fromLatin1(TEncryptionAES::EncryptWithECBAES(TCipherKeys::DisplayKey(), plain).toHex());
    EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(hex), QStringLiteral("ab"));
}

TEST_F(TCryptoTest, HexTextThatIsNotHexFails)
{
    // Anything that is not plain hex throws EConvertError, including signs, spaces, a "0x" prefix
    // and non-ASCII letters.
    const QString bad[] = {
        QStringLiteral("ZZ"), QStringLiteral("0G"), QStringLiteral("g0"), QStringLiteral(" 1"),
        QStringLiteral("+F"), QStringLiteral("0x12"), QStringLiteral("é0"), QStringLiteral("-1"),
        QString(31, u'0') + u'Z', // the bad digit is the last one before the filling
    };
    for (const QString &hex : bad)
        EXPECT_THROW(TEncryptionAES::DecryptStringECBAES(hex), EConvertError) << hex.toStdString();
}

TEST_F(TCryptoTest, HexTextFollowsTheDisplayKey)
{
    // The hex made under the default key no longer decrypts to the text once the display key is
    // changed, and decrypts again after the reset.
    const QString hex = TEncryptionAES::EncryptStringECBAES(Hungarian());
    ASSERT_TRUE(TCipherKeys::SetDisplayKey(kFipsKey));
    EXPECT_EQ(TEncryptionAES::EncryptStringECBAES(Hungarian()),
        TEncryptionAES::EncryptStringECBAES(Hungarian(), kFipsKey));
    EXPECT_NE(TEncryptionAES::DecryptStringECBAES(hex), Hungarian());
    TCipherKeys::ResetToDefaults();
    EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(hex), Hungarian());
}

// ---------------------------------------------------------------- CBC

TEST_F(TCryptoTest, CbcMatchesReferenceVector)
{
    // Reference: openssl enc -aes-128-cbc -nopad -iv 00..00 over the zero-padded data.
    const QString key = QStringLiteral("0123456789ABCDEF");
    // 28 bytes are zero-padded to 32 and encrypted as two blocks with an all-zero IV.
    const QByteArray plain("Konfex CBC test, two blocks!");
    const QByteArray cipher
        = QByteArray::fromHex("1B525C10339A16F73F2E9B3B9B1A59B26C8C2E9FC2CA54EB188A6A9E2DBBCE3C");
    EXPECT_EQ(TEncryptionAES::EncryptStringCBCAES(plain, key), cipher);
    // Decryption keeps the zero padding; the caller strips it.
    EXPECT_EQ(TEncryptionAES::DecryptStringCBCAES(cipher, key), plain + QByteArray(4, '\0'));
}

TEST_F(TCryptoTest, CbcLengthsAndKeys)
{
    const QString key = QStringLiteral("0123456789ABCDEF");
    // Empty input gives empty output; 16 bytes stay one block and 17 bytes need two.
    EXPECT_TRUE(TEncryptionAES::EncryptStringCBCAES(QByteArray(), key).isEmpty());
    EXPECT_EQ(TEncryptionAES::EncryptStringCBCAES(QByteArray(16, 'a'), key).size(), 16);
    EXPECT_EQ(TEncryptionAES::EncryptStringCBCAES(QByteArray(17, 'a'), key).size(), 32);
    // No state survives between calls: the same input gives the same output.
    EXPECT_EQ(TEncryptionAES::EncryptStringCBCAES(QByteArray(17, 'a'), key),
        TEncryptionAES::EncryptStringCBCAES(QByteArray(17, 'a'), key));
    // A key character is one byte of the code page, so "ő" counts once.
    EXPECT_NO_THROW(TEncryptionAES::EncryptStringCBCAES("x", QStringLiteral("0123456789ABCDEő")));

    // A CBC key must be exactly 16 code-page bytes: 15, 17 or none throw, as does ciphertext that
    // is not a whole number of blocks.
    for (const QString &badKey :
        { QStringLiteral("0123456789ABCDE"), QStringLiteral("0123456789ABCDEF0"), QString() }) {
        EXPECT_THROW(TEncryptionAES::EncryptStringCBCAES("x", badKey), ECipherError) << badKey.toStdString();
        EXPECT_THROW(TEncryptionAES::DecryptStringCBCAES(QByteArray(16, 'x'), badKey), ECipherError);
    }
    EXPECT_THROW(TEncryptionAES::DecryptStringCBCAES(QByteArray(15, 'x'), key), ECipherError);
}

// ---------------------------------------------------------------- stored passwords

TEST_F(TCryptoTest, StoredPasswordMatchesReferenceForm)
{
    // Same key and text as CbcMatchesReferenceVector: the stored form is the Base64 of that test's
    // cipher bytes.
    ASSERT_TRUE(TCipherKeys::SetPasswordStorageKey(QStringLiteral("0123456789ABCDEF")));
    const QString stored = QStringLiteral("G1JcEDOaFvc/Lps7mxpZsmyMLp/CylTrGIpqni27zjw=");
    EXPECT_EQ(TEncryptionAES::EncryptPassword(QStringLiteral("Konfex CBC test, two blocks!")), stored);
    EXPECT_EQ(TEncryptionAES::DecryptPassword(stored), QStringLiteral("Konfex CBC test, two blocks!"));
}

TEST_F(TCryptoTest, StoredPasswordRoundTrips)
{
    // The emoji is outside the code page and still round-trips.
    const QString passwords[] = {
        QStringLiteral("a"),
        QStringLiteral("jelszó"),
        Hungarian(),
        QStringLiteral("1234567890123456"),
        QString(40, u'x'),
        QStringLiteral("🔒 zár"),
    };
    for (const QString &password : passwords) {
        const QString stored = TEncryptionAES::EncryptPassword(password);
        // The stored form never equals the password in clear.
        EXPECT_NE(stored, password);
        EXPECT_EQ(TEncryptionAES::DecryptPassword(stored), password) << password.toStdString();
    }
    // Empty text maps to empty in both directions.
    EXPECT_EQ(TEncryptionAES::EncryptPassword(QString()), QString());
    EXPECT_EQ(TEncryptionAES::DecryptPassword(QString()), QString());
    // Blanks at the ends go with the zero padding.
    EXPECT_EQ(TEncryptionAES::DecryptPassword(TEncryptionAES::EncryptPassword(QStringLiteral(" pw \t"))),
        QStringLiteral("pw"));
}

TEST_F(TCryptoTest, UnreadableStoredPasswordGivesEmpty)
{
    // Bytes that are not valid UTF-8 are encrypted and Base64-encoded here, so they decrypt
    // cleanly but cannot be read back as text.
    const QByteArray invalidUtf8
        = TEncryptionAES::EncryptStringCBCAES("\xFF\xFE\xC3", TCipherKeys::PasswordStorageKey());
    // Each of these unreadable stored forms gives an empty password instead of an exception.
    const QString stored[] = {
        QStringLiteral("not base64!"),
        QStringLiteral("QUJD"), // three bytes, not a whole block
        QStringLiteral("jelszó"), // not ASCII
        QString(70000, u'A'), // longer than Base64 takes
        QString::fromLatin1(TBase64Encoder::EncodeBytes(invalidUtf8)),
    };
    for (const QString &text : stored)
        EXPECT_EQ(TEncryptionAES::DecryptPassword(text), QString()) << text.left(40).toStdString();
}

// ---------------------------------------------------------------- Base64

TEST(Base64, Rfc4648Vectors)
{
    // RFC 4648 vectors run through both the byte and the UTF-8 functions; all are ASCII, so
    // Latin-1 and UTF-8 give the same bytes.
    const struct
    {
        const char *Plain;
        const char *Encoded;
    } cases[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" } };
    for (const auto &c : cases) {
        EXPECT_EQ(TBase64Encoder::EncodeBytes(c.Plain), QByteArray(c.Encoded)) << c.Plain;
        EXPECT_EQ(TBase64Encoder::DecodeBytes(c.Encoded), QByteArray(c.Plain)) << c.Encoded;
        EXPECT_EQ(TBase64Encoder::EncodeUTF8(QString::fromLatin1(c.Plain)), QString::fromLatin1(c.Encoded));
        EXPECT_EQ(TBase64Encoder::DecodeUTF8(QString::fromLatin1(c.Encoded)), QString::fromLatin1(c.Plain));
    }
}

TEST(Base64, RoundTripsEveryByteAndLength)
{
    // One array with every byte value, so no byte is skipped in the alphabet.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(TBase64Encoder::DecodeBytes(TBase64Encoder::EncodeBytes(all)), all);
    for (int length = 0; length <= 64; ++length) {
        const QByteArray data = all.right(length);
        const QByteArray encoded = TBase64Encoder::EncodeBytes(data);
        // Four characters per started group of three bytes: a 4-byte tail makes two groups and 8
        // characters.
        EXPECT_EQ(encoded.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(TBase64Encoder::DecodeBytes(encoded), data) << length;
    }
}

TEST(Base64, DecodingReadsWholeGroupsOnly)
{
    // Only whole 4-character groups are decoded; a partial group at the end is dropped, even one
    // after a padded group, as in "Zm9vYg==Zm".
    const struct
    {
        QByteArray Encoded;
        QByteArray Plain;
    } cases[] = {
        { "Zg", "" },
        { "Zm9", "" },
        { "Zm9vYg", "foo" },
        { "Zm9vY", "foo" },
        { "Zm9v!", "foo" }, // what follows the last whole group is not looked at
        { "Zm9vYg==Zm", "foob" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(TBase64Encoder::DecodeBytes(c.Encoded), c.Plain) << c.Encoded.toStdString();
}

TEST(Base64, InvalidInputFails)
{
    // These must throw: characters outside the standard alphabet, blanks, line breaks, misplaced
    // padding, NUL and high bytes.
    const QByteArray bad[] = {
        "Zm9v!A==", "Zm 9v", "Zm9vYmFy\r\nZm9v", "Zg=x",
        "Z===", "====", "Zg==Zm9v", // padding before the last group
        "Zm8=Zm9v", QByteArray("Zm9\0", 4), "\xFF\xFE\xFD\xFC", "Zm9v\x80\x81\x82\x83", "Zm-v",
        "Zm_v", // the URL-safe alphabet is not ours
    };
    for (const QByteArray &input : bad)
        EXPECT_THROW(TBase64Encoder::DecodeBytes(input), EBase64Error) << input.toHex().toStdString();
    // Text that is not ASCII is not Base64 either.
    EXPECT_THROW(TBase64Encoder::DecodeUTF8(QStringLiteral("w6ké")), EBase64Error);
}

TEST(Base64, LengthLimits)
{
    // The largest input encodes to 65532 characters, that is 16383 groups of 3 bytes, so
    // MaxEncodeBytes is 49149; one more byte throws.
    const QByteArray largest(TBase64Encoder::MaxEncodeBytes, '\xA5');
    const QByteArray encoded = TBase64Encoder::EncodeBytes(largest);
    EXPECT_EQ(encoded.size(), 65532);
    EXPECT_EQ(TBase64Encoder::DecodeBytes(encoded), largest);
    EXPECT_THROW(TBase64Encoder::EncodeBytes(largest + 'x'), EBase64Error);
    // Each 'é' is two UTF-8 bytes, so MaxEncodeBytes / 2 + 1 of them give 49150 bytes, one more
    // than the limit.
    EXPECT_THROW(
        TBase64Encoder::EncodeUTF8(QString(TBase64Encoder::MaxEncodeBytes / 2 + 1, u'é')), EBase64Error);

    // 65535 characters: 16383 whole groups and 3 left over.
    const QByteArray longest(TBase64Encoder::MaxDecodeChars, 'A');
    // 'A' decodes to zero bits, so 16383 whole groups give 49149 zero bytes; the 3 left-over
    // characters are dropped.
    EXPECT_EQ(TBase64Encoder::DecodeBytes(longest), QByteArray(49149, '\0'));
    // One character past MaxDecodeChars throws, even though it would only complete a group.
    EXPECT_THROW(TBase64Encoder::DecodeBytes(longest + 'A'), EBase64Error);
}

TEST(Base64, Utf8Text)
{
    // 'é' is the two UTF-8 bytes that encode to "w6k=".
    EXPECT_EQ(TBase64Encoder::EncodeUTF8(QStringLiteral("é")), QStringLiteral("w6k="));
    EXPECT_EQ(TBase64Encoder::DecodeUTF8(QStringLiteral("w6k=")), QStringLiteral("é"));
    const QString url = QStringLiteral("rtsp://kamera.example/élő?ű=1");
    EXPECT_EQ(TBase64Encoder::DecodeUTF8(TBase64Encoder::EncodeUTF8(url)), url);
}

// ---------------------------------------------------------------- MD5

TEST_F(TCryptoTest, Md5Rfc1321Suite)
{
    // RFC 1321 suite; digests come back as upper-case hex, and the pointer-and-length and QString
    // overloads must agree.
    const struct
    {
        const char *Text;
        const char *Digest;
    } cases[] = {
        { "", "D41D8CD98F00B204E9800998ECF8427E" },
        { "a", "0CC175B9C0F1B6A831C399E269772661" },
        { "abc", "900150983CD24FB0D6963F7D28E17F72" },
        { "message digest", "F96B697D7CB7938D525A2F31AAF161D0" },
        { "abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
            "D174AB98D277D9F5A5611C2C9F419D9F" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57EDF4A22BE3C955AC49DA2E2107B67A" },
    };
    for (const auto &c : cases) {
        const QString expected = QString::fromLatin1(c.Digest);
        EXPECT_EQ(THasherMD5::HashMD5(c.Text, qsizetype(qstrlen(c.Text))), expected) << c.Text;
        EXPECT_EQ(THasherMD5::HashMD5(QString::fromLatin1(c.Text)), expected) << c.Text;
    }
    // A null pointer with length 0 hashes like empty input; a negative length, or a null pointer
    // with a non-zero length, throws.
    EXPECT_EQ(THasherMD5::HashMD5(nullptr, 0), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_THROW(THasherMD5::HashMD5("abc", -1), std::invalid_argument);
    EXPECT_THROW(THasherMD5::HashMD5(nullptr, 3), std::invalid_argument);
}

TEST_F(TCryptoTest, Md5OfTextUsesWindows1250)
{
    // Reference: MD5 of the Windows-1250 bytes of the text.
    EXPECT_EQ(THasherMD5::HashMD5(Hungarian()), QStringLiteral("B0D7091408EEE70A8481235EE41B813B"));
    // Under Windows-1252 "ű" and "ő" have no byte, so the digest differs.
    ASSERT_TRUE(TCodePage::SetName(QStringLiteral("windows-1252")));
    // Under Windows-1252 the digest of the same text changes, since ő and ű cannot be written
    // there.
    EXPECT_NE(THasherMD5::HashMD5(Hungarian()), QStringLiteral("B0D7091408EEE70A8481235EE41B813B"));
}

TEST_F(TCryptoTest, HashPasswordUpperCasesAndExpands)
{
    // Sets a known 23-letter padding, so the expected digests in the cases below are fixed.
    ASSERT_TRUE(TCipherKeys::SetPasswordPadding(QStringLiteral("QWERTYUIOPASDFGHJKLZXCV")));
    // The password is upper-cased; with expand it is filled from the padding to 16 characters or
    // cut to 16. For example, "abcde" becomes "ABCDE" plus the first 11 padding letters. Without
    // expand, empty stays the digest of empty input.
    const struct
    {
        QString Password;
        bool Expand;
        const char *Digest; // MD5 of the text named in the comment
    } cases[] = {
        { QStringLiteral("abc"), false, "902FBDD2B1DF0C4F70B4A5D23525E932" }, // ABC
        { QString(), false, "D41D8CD98F00B204E9800998ECF8427E" }, // (empty)
        { QString(), true, "7C4FB5247E049DF15F6E3E1DA6342A73" }, // QWERTYUIOPASDFGH
        { QStringLiteral("abcde"), true, "383C3AA94960BB526428E21654B68766" }, // ABCDEQWERTYUIOPA
        { QStringLiteral("abcdefghijklmnopqrst"), true,
            "19FC8EFF82037F1FC0D8EA1D32B5E339" }, // ABCDEFGHIJKLMNOP
        { QStringLiteral("ABCDEFGHIJKLMNOP"), true, "19FC8EFF82037F1FC0D8EA1D32B5E339" },
        { QStringLiteral("jelszó"), false, "B3B33F420236B534A97A53A23DAC2D79" }, // JELSZÓ, cp1250
    };
    for (const auto &c : cases)
        EXPECT_EQ(THasherMD5::HashPassword(c.Password, c.Expand), QString::fromLatin1(c.Digest))
            << c.Password.toStdString() << " expand=" << c.Expand;

    // The case of a password never matters, accented letters included.
    const std::pair<QString, QString> pairs[] = {
        { QStringLiteral("secret"), QStringLiteral("SECRET") },
        { QStringLiteral("jelszó"), QStringLiteral("JELSZÓ") },
        { QStringLiteral("árvíztűrő"), QStringLiteral("ÁRVÍZTŰRŐ") },
    };
    // Each lower/upper pair must give the same digest, with and without expand.
    for (const auto &[lower, upper] : pairs)
        for (const bool expand : { false, true })
            EXPECT_EQ(THasherMD5::HashPassword(lower, expand), THasherMD5::HashPassword(upper, expand))
                << lower.toStdString();

    // Upper-casing keeps the length, so the cut to 16 stays where it was ("ß" stays one letter).
    EXPECT_EQ(THasherMD5::HashPassword(QString(18, u'ß'), true), THasherMD5::HashMD5(QString(16, u'ß')));
}

// ---------------------------------------------------------------- code page

TEST_F(TCryptoTest, CodePageWellKnownLetters)
{
    // Each pair is checked in both directions, so a character must map to exactly that byte and
    // back.
    const struct
    {
        const char *CodePage;
        char16_t Char;
        unsigned char Byte;
    } cases[] = {
        { "windows-1250", u'ő', 0xF5 },
        { "windows-1250", u'ű', 0xFB },
        { "windows-1250", u'Ő', 0xD5 },
        { "windows-1250", u'Ű', 0xDB },
        { "windows-1250", u'á', 0xE1 },
        { "windows-1250", u'é', 0xE9 },
        { "windows-1250", u'š', 0x9A },
        { "windows-1250", u'€', 0x80 },
        { "windows-1250", u'Ł', 0xA3 },
        { "windows-1250", u'ˇ', 0xA1 },
        { "windows-1250", u'ť', 0x9D },
        { "windows-1250", u'˙', 0xFF },
        { "windows-1250", u'\u00A0', 0xA0 },
        { "windows-1252", u'é', 0xE9 },
        { "windows-1252", u'õ', 0xF5 },
        { "windows-1252", u'€', 0x80 },
        { "windows-1252", u'ƒ', 0x83 },
        { "windows-1252", u'Ÿ', 0x9F },
        { "windows-1252", u'ÿ', 0xFF },
    };
    // The code page is set for every case, because the cases switch between the two pages.
    for (const auto &c : cases) {
        ASSERT_TRUE(TCodePage::SetName(QString::fromLatin1(c.CodePage)));
        const QByteArray byte(1, static_cast<char>(c.Byte));
        EXPECT_EQ(TCodePage::ToSingleByte(QString(QChar(c.Char))), byte) << c.CodePage << " " << int(c.Byte);
        EXPECT_EQ(TCodePage::FromSingleByte(byte), QString(QChar(c.Char)))
            << c.CodePage << " " << int(c.Byte);
    }
}

TEST_F(TCryptoTest, CodePageEveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    // For each supported page, all 256 bytes must map to 256 characters and back to the same
    // bytes.
    for (const QString &name : TCodePage::Names()) {
        ASSERT_TRUE(TCodePage::SetName(name));
        const QString text = TCodePage::FromSingleByte(all);
        EXPECT_EQ(text.size(), 256) << name.toStdString();
        // A byte lost here would mean two bytes share a character.
        EXPECT_EQ(TCodePage::ToSingleByte(text), all) << name.toStdString();
    }
}

TEST_F(TCryptoTest, CodePageWritesQuestionMarkForWhatItCannotHold)
{
    // Anything the page cannot hold becomes one '?': CJK letters, a surrogate pair, a lone
    // surrogate, 'õ' in Windows-1250, and U+0080 in Windows-1252 even though byte 0x80 is defined
    // there.
    const struct
    {
        const char *CodePage;
        QString Text;
        QByteArray Bytes;
    } cases[] = {
        { "windows-1250", QStringLiteral("日本"), "??" },
        { "windows-1250", QStringLiteral("a😀b"), "a?b" }, // a surrogate pair is one character
        { "windows-1250", QStringLiteral("õ"), "?" }, { "windows-1250", QString(QChar(0xD800)) + u'x', "?x" },
        { "windows-1252", QStringLiteral("tűrő"), "t?r?" },
        { "windows-1252", QStringLiteral("\u0080"), "?" }, // C1 control at a defined byte
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(TCodePage::SetName(QString::fromLatin1(c.CodePage)));
        EXPECT_EQ(TCodePage::ToSingleByte(c.Text), c.Bytes) << c.Text.toStdString();
    }
}

TEST_F(TCryptoTest, CodePageSelectionByName)
{
    // Windows-1250 is the default, and exactly two pages are offered.
    EXPECT_EQ(TCodePage::DefaultName(), QStringLiteral("windows-1250"));
    EXPECT_EQ(TCodePage::Name(), QStringLiteral("windows-1250"));
    EXPECT_EQ(
        TCodePage::Names(), QStringList({ QStringLiteral("windows-1250"), QStringLiteral("windows-1252") }));

    // The alias "CP1252" is accepted and the name is reported in its canonical form; unknown or
    // empty names return false and keep the current page.
    EXPECT_TRUE(TCodePage::SetName(QStringLiteral("CP1252")));
    EXPECT_EQ(TCodePage::Name(), QStringLiteral("windows-1252"));
    for (const QString &unknown : { QStringLiteral("utf-8"), QStringLiteral("windows-1251"), QString() }) {
        EXPECT_FALSE(TCodePage::SetName(unknown)) << unknown.toStdString();
        EXPECT_EQ(TCodePage::Name(), QStringLiteral("windows-1252"));
    }
    // Case does not matter in a page name.
    EXPECT_TRUE(TCodePage::SetName(QStringLiteral("Windows-1250")));
    EXPECT_EQ(TCodePage::ToSingleByte(QStringLiteral("ő")), QByteArray("\xF5"));
}

// ---------------------------------------------------------------- keys

TEST_F(TCryptoTest, DefaultKeysHaveTheirForm)
{
    // The display key is 16 bytes and not all zero, and by default the log-hiding key is the same
    // key.
    EXPECT_EQ(TCipherKeys::DisplayKey().size(), 16);
    EXPECT_NE(TCipherKeys::DisplayKey(), QByteArray(16, '\0'));
    EXPECT_EQ(TCipherKeys::LogHidingKey(), TCipherKeys::DisplayKey());

    // The default storage key is 16 characters of digits and upper-case A-F.
    const QString storageKey = TCipherKeys::PasswordStorageKey();
    EXPECT_EQ(storageKey.size(), 16);
    for (const QChar c : storageKey)
        EXPECT_TRUE(c.isDigit() || (c >= u'A' && c <= u'F')) << storageKey.toStdString();

    const QString padding = TCipherKeys::PasswordPadding();
    EXPECT_EQ(padding.size(), 23);
    for (const QChar c : padding)
        EXPECT_TRUE(c >= u'A' && c <= u'Z') << padding.toStdString();
}

TEST_F(TCryptoTest, KeySettersRejectTheWrongForm)
{
    // The current keys are saved here, so the end of the test can show that each rejected setter
    // changed nothing.
    const QByteArray displayKey = TCipherKeys::DisplayKey();
    const QString storageKey = TCipherKeys::PasswordStorageKey();
    const QString padding = TCipherKeys::PasswordPadding();

    // A display key must be exactly 16 bytes; for the log-hiding key only 15 and 32 are tried,
    // since empty is accepted there (see the next test).
    for (const QByteArray &key : { QByteArray(), QByteArray(15, 'k'), QByteArray(17, 'k') })
        EXPECT_FALSE(TCipherKeys::SetDisplayKey(key)) << key.size();
    for (const QByteArray &key : { QByteArray(15, 'k'), QByteArray(32, 'k') })
        EXPECT_FALSE(TCipherKeys::SetLogHidingKey(key)) << key.size();
    // A storage key needs 16 hex characters; a 'G', or a length other than 16, is refused.
    for (const QString &key : { QStringLiteral("0123456789ABCDE"), QStringLiteral("0123456789ABCDEG"),
             QStringLiteral("0123456789ABCDEF0"), QString() })
        EXPECT_FALSE(TCipherKeys::SetPasswordStorageKey(key)) << key.toStdString();
    // The padding must be exactly 23 upper-case ASCII letters: lengths 22 and 24, a lower-case
    // letter, a digit and an accented letter are all refused.
    for (const QString &text : { QStringLiteral("QWERTYUIOPASDFGHJKLZXC"),
             QStringLiteral("QWERTYUIOPASDFGHJKLZXCVB"), QStringLiteral("qWERTYUIOPASDFGHJKLZXCV"),
             QStringLiteral("QWERTYUIOPASDFGHJKLZXC1"), QStringLiteral("QWERTYUIOPASDFGHJKLZXCŐ") })
        EXPECT_FALSE(TCipherKeys::SetPasswordPadding(text)) << text.toStdString();

    EXPECT_EQ(TCipherKeys::DisplayKey(), displayKey);
    EXPECT_EQ(TCipherKeys::LogHidingKey(), displayKey);
    EXPECT_EQ(TCipherKeys::PasswordStorageKey(), storageKey);
    EXPECT_EQ(TCipherKeys::PasswordPadding(), padding);
}

TEST_F(TCryptoTest, KeysCanBeOverriddenAndReset)
{
    const QByteArray displayKey = TCipherKeys::DisplayKey();
    const QByteArray logKey = QByteArray::fromHex("ffeeddccbbaa99887766554433221100");

    // Until it is set, the log-hiding key is whatever the display key is.
    ASSERT_TRUE(TCipherKeys::SetDisplayKey(kFipsKey));
    EXPECT_EQ(TCipherKeys::DisplayKey(), kFipsKey);
    EXPECT_EQ(TCipherKeys::LogHidingKey(), kFipsKey);

    ASSERT_TRUE(TCipherKeys::SetLogHidingKey(logKey));
    EXPECT_EQ(TCipherKeys::LogHidingKey(), logKey);
    // Text hidden with the log key differs from default encryption and decrypts only with that
    // key.
    const QString hidden = TEncryptionAES::EncryptStringECBAES(Hungarian(), TCipherKeys::LogHidingKey());
    EXPECT_NE(hidden, TEncryptionAES::EncryptStringECBAES(Hungarian()));
    EXPECT_EQ(TEncryptionAES::DecryptStringECBAES(hidden, logKey), Hungarian());

    // Setting an empty log-hiding key removes the override, so it follows the display key again.
    ASSERT_TRUE(TCipherKeys::SetLogHidingKey(QByteArray()));
    EXPECT_EQ(TCipherKeys::LogHidingKey(), kFipsKey);

    // Lower-case hex digits are accepted for the storage key.
    ASSERT_TRUE(TCipherKeys::SetPasswordStorageKey(QStringLiteral("00112233aabbccdd")));
    EXPECT_EQ(TCipherKeys::PasswordStorageKey(), QStringLiteral("00112233aabbccdd"));
    ASSERT_TRUE(TCipherKeys::SetPasswordPadding(QStringLiteral("QWERTYUIOPASDFGHJKLZXCV")));
    EXPECT_EQ(TCipherKeys::PasswordPadding(), QStringLiteral("QWERTYUIOPASDFGHJKLZXCV"));

    // The reset restores all four values.
    TCipherKeys::ResetToDefaults();
    EXPECT_EQ(TCipherKeys::DisplayKey(), displayKey);
    EXPECT_EQ(TCipherKeys::LogHidingKey(), displayKey);
    EXPECT_NE(TCipherKeys::PasswordStorageKey(), QStringLiteral("00112233aabbccdd"));
    EXPECT_NE(TCipherKeys::PasswordPadding(), QStringLiteral("QWERTYUIOPASDFGHJKLZXCV"));
}

TEST_F(TCryptoTest, KeysAreReadWhileAnotherThreadSetsThem)
{
    // The logger reads its key on its own thread while settings may be applied.
    const QByteArray first = TCipherKeys::DisplayKey();
    // Display keys alternate between first and second, and the log-hiding key is either second or
    // empty (which follows the display key), so every read must be one of the two whole keys.
    const QByteArray second = kFipsKey;
    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };
    std::vector<std::thread> readers;
    // Three reader threads run until stop is set and count any key that is neither value.
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QByteArray key = TCipherKeys::LogHidingKey();
                if (key != first && key != second)
                    ++bad;
            }
        });
    for (int i = 0; i < 2000; ++i) {
        TCipherKeys::SetDisplayKey(i % 2 ? first : second);
        TCipherKeys::SetLogHidingKey(i % 3 ? QByteArray() : second);
    }
    // Stop is set before joining, so the readers leave their loops and the join can finish.
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
