// The conversions between module properties and the values the user edits, both ways, with
// the edge cases that decide what reaches the module.
#include "Common/AES.h"
#include "DataModules/PropertyConversions.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PropertyConversions;

namespace {

// RoundHalfEven sends an exact half to the even neighbour, so 2.5 gives 2 but 91.5 gives 92 and
// -1.5 gives -2; 2.4999 is no tie and goes down as usual.
TEST(PropertyConversions, RoundingTakesHalvesToEven)
{
    const std::pair<double, qint64> cases[] = {
        { 0.5, 0 },
        { 1.5, 2 },
        { 2.5, 2 },
        { 90.5, 90 },
        { 91.5, 92 },
        { -0.5, 0 },
        { -1.5, -2 },
        { 2.4999, 2 },
    };
    for (const auto &[value, rounded] : cases)
        EXPECT_EQ(RoundHalfEven(value), rounded) << value;
}

TEST(PropertyConversions, LifeSignalPeriodInWholeSeconds)
{
    // LifeSignalToSeconds divides by 1000 and rounds halves to even: 90500 is 90.5 and gives 90,
    // 91500 is 91.5 and gives 92, 499 is 0.499 and gives 0.
    const std::pair<qint64, double> toSeconds[] = {
        { 60000, 60 },
        { 90500, 90 },
        { 91500, 92 },
        { 2500, 2 },
        { 1500, 2 },
        { 499, 0 },
        { 0, 0 },
    };
    for (const auto &[milliseconds, seconds] : toSeconds)
        EXPECT_EQ(LifeSignalToSeconds(milliseconds), seconds) << milliseconds;

    // The way back multiplies by 1000; 2147483.647 seconds is 2147483647 milliseconds, the largest
    // int, so it is still taken.
    const std::pair<double, int> toMilliseconds[] = {
        { 60, 60000 },
        { 90.5, 90500 },
        { 0, 0 },
        { 600, 600000 },
        { 2147483.647, 2147483647 },
    };
    for (const auto &[seconds, milliseconds] : toMilliseconds)
        EXPECT_EQ(SecondsToLifeSignal(seconds), milliseconds) << seconds;

    // A period the module's integer cannot hold is refused, not wrapped.
    for (double seconds : { 2147484.0, -2147484.0, std::numeric_limits<double>::infinity(), std::nan("") })
        EXPECT_THROW(SecondsToLifeSignal(seconds), EPropertyValueError) << seconds;
}

TEST(PropertyConversions, SupplyThresholdsInVolts)
{
    // Volts are millivolts divided by 1000, and the way back multiplies and rounds to whole
    // millivolts.
    const std::pair<qint64, double> cases[]
        = { { 11500, 11.5 }, { 12200, 12.2 }, { 0, 0 }, { 13801, 13.801 } };
    for (const auto &[millivolts, volts] : cases) {
        EXPECT_DOUBLE_EQ(MillivoltsToVolts(millivolts), volts) << millivolts;
        // 12.2 × 1000 is 12199.999… in binary: it still stores 12200.
        EXPECT_EQ(VoltsToMillivolts(volts), millivolts) << volts;
    }
    // 11.4996 V is 11499.6 mV, which rounds up to 11500 rather than being cut to 11499.
    EXPECT_EQ(VoltsToMillivolts(11.4996), 11500);
}

TEST(PropertyConversions, DataLimitsInMebibytesAndKibibytes)
{
    // Bytes are shown in whole mebibytes rounded half to even: 1572864 is exactly 1.5 and gives 2,
    // 2621440 is 2.5 and also gives 2, and 524287 is just under a half and gives 0.
    const std::pair<qint64, int> mebibytes[] = {
        { 10485760, 10 },
        { 12582912, 12 },
        { 1572864, 2 },
        { 2621440, 2 },
        { 524287, 0 },
        { 0, 0 },
    };
    for (const auto &[bytes, shown] : mebibytes)
        EXPECT_EQ(BytesToMebibytes(bytes), shown) << bytes;
    EXPECT_EQ(MebibytesToBytes(10), 10485760);
    // 2047 × 1048576 = 2146435072 still fits an int; 2048 MiB is 2147483648 bytes, one past the
    // largest int, so it throws.
    EXPECT_EQ(MebibytesToBytes(2047), 2146435072);
    EXPECT_THROW(MebibytesToBytes(2048), EPropertyValueError);

    // Kibibytes round the same way: 1536 is 1.5 and 2560 is 2.5, and both give 2.
    const std::pair<qint64, int> kibibytes[] = { { 10240, 10 }, { 1536, 2 }, { 2560, 2 }, { 0, 0 } };
    for (const auto &[bytes, shown] : kibibytes)
        EXPECT_EQ(BytesToKibibytes(bytes), shown) << bytes;
    EXPECT_EQ(KibibytesToBytes(10), 10240);
    // 2097152 × 1024 is again 2147483648 bytes, one past the int range.
    EXPECT_THROW(KibibytesToBytes(2097152), EPropertyValueError);
}

TEST(PropertyConversions, CountersShowZeroAsEmpty)
{
    // A zero or invalid counter shows as a null value, so the editor stays empty instead of
    // showing 0.
    EXPECT_TRUE(CounterToDisplay(0).isNull());
    EXPECT_TRUE(CounterToDisplay(QVariant()).isNull());
    EXPECT_EQ(CounterToDisplay(7).toInt(), 7);
    EXPECT_EQ(DisplayToCounter(QVariant()).toInt(), 0);
    EXPECT_EQ(DisplayToCounter(QString()).toInt(), 0);
    // Blank text counts as empty and becomes 0, like a null value.
    EXPECT_EQ(DisplayToCounter(QStringLiteral(" ")).toInt(), 0);
    EXPECT_EQ(DisplayToCounter(5).toInt(), 5);
}

TEST(PropertyConversions, ProtectedValuesRoundTripAndEmptyStaysEmpty)
{
    for (const QString &clear : { QStringLiteral("7391"), QStringLiteral("Pw4711"),
             QStringLiteral("Kapu2026"), QStringLiteral("0123456789ABCDEF"), QStringLiteral("árvíztűrő") }) {
        // The second argument is the most hex digits the property can hold; the result must equal
        // the ECB AES helper's hex in upper case, and decryption must give the clear text back.
        const QString hex = EncryptProtected(clear, 50);
        EXPECT_EQ(hex, hex.toUpper());
        EXPECT_EQ(hex, TEncryptionAES::EncryptStringECBAES(clear).toUpper());
        EXPECT_EQ(DecryptProtected(hex), clear) << clear.toStdString();
    }
    // An empty PIN is no PIN: it is not encrypted into 32 digits of padding.
    EXPECT_EQ(EncryptProtected(QString(), 32), QString());
    EXPECT_EQ(DecryptProtected(QString()), QString());
    // Text that is not hex fails with EConvertError, not with the range error the other
    // conversions throw.
    EXPECT_THROW(DecryptProtected(QStringLiteral("XYZ")), EConvertError);
}

TEST(PropertyConversions, ProtectedValuesThatWouldNotFitAreRefused)
{
    // 16 single-byte characters are one block (32 digits); 17 need two (64).
    EXPECT_EQ(EncryptProtected(QStringLiteral("0123456789ABCDEF"), 32).size(), 32);
    // 17 characters need two blocks, so 64 digits, which is over both limits of 50 and 32.
    EXPECT_THROW(EncryptProtected(QStringLiteral("0123456789ABCDEFG"), 50), EPropertyValueError);
    EXPECT_THROW(EncryptProtected(QStringLiteral("0123456789ABCDEFG"), 32), EPropertyValueError);
}

TEST(PropertyConversions, CameraAddressesAreUtf8InBase64)
{
    // The address holds accented characters and a query, so the encoding is checked on multi-byte
    // UTF-8.
    const QString address = QStringLiteral("http://kamera.example/bejárat?ő=1");
    const QString encoded = EncodeCameraAddress(address, 250);
    EXPECT_EQ(encoded, QString::fromLatin1(address.toUtf8().toBase64()));
    EXPECT_EQ(DecodeCameraAddress(encoded), address);
    EXPECT_EQ(EncodeCameraAddress(QString(), 250), QString());
    EXPECT_EQ(DecodeCameraAddress(QString()), QString());

    // 186 UTF-8 bytes give 248 Base64 characters, 187 give 252: one too many for 250.
    EXPECT_EQ(EncodeCameraAddress(QString(186, u'a'), 250).size(), 248);
    // Base64 takes 4 characters for every started group of 3 bytes: 187 bytes are 63 groups, so
    // 252 characters.
    EXPECT_THROW(EncodeCameraAddress(QString(187, u'a'), 250), EPropertyValueError);
    // What counts is bytes, not characters: 94 accented letters are 188 bytes.
    EXPECT_THROW(EncodeCameraAddress(QString(94, u'é'), 250), EPropertyValueError);
}

TEST(PropertyConversions, IdentifiersInHexadecimal)
{
    // Zero and a null value both give empty text; short values are padded to three digits (26 →
    // "01A", 1 → "001"), and longer ones keep all their digits.
    const std::pair<QVariant, QString> toHex[] = {
        { QVariant(), QString() },
        { 0, QString() },
        { 26, QStringLiteral("01A") },
        { 1, QStringLiteral("001") },
        { 0xFFF, QStringLiteral("FFF") },
        { 0x1A2B, QStringLiteral("1A2B") },
        { 0x7FFFFFFF, QStringLiteral("7FFFFFFF") },
    };
    for (const auto &[value, hex] : toHex)
        EXPECT_EQ(IdentifierToHex(value), hex) << value.toString().toStdString();

    // Reading accepts lower-case digits, leading zeros and surrounding spaces.
    const std::pair<QString, int> toValue[] = {
        { QStringLiteral("1A"), 26 },
        { QStringLiteral("01a"), 26 },
        { QStringLiteral(" 1A "), 26 },
        { QStringLiteral("7FFFFFFF"), 0x7FFFFFFF },
        { QStringLiteral("0"), 0 },
    };
    for (const auto &[hex, value] : toValue)
        EXPECT_EQ(HexToIdentifier(hex).toInt(), value) << hex.toStdString();
    EXPECT_TRUE(HexToIdentifier(QString()).isNull());

    // Refused: non-hex letters, a sign, a 0x prefix, an inner space, nine digits, and 80000000,
    // which is 2147483648 and one past the largest int.
    for (const QString &bad :
        { QStringLiteral("XYZ"), QStringLiteral("1G"), QStringLiteral("-1"), QStringLiteral("0x1A"),
            QStringLiteral("1 A"), QStringLiteral("123456789"), QStringLiteral("80000000") })
        EXPECT_THROW(HexToIdentifier(bad), EPropertyValueError) << bad.toStdString();
}

TEST(PropertyConversions, TestReportTimeUsesTheLocalSeparator)
{
    // TimeToDisplay puts the given separator in place of the stored colon, and DisplayToTime puts
    // the colon back.
    EXPECT_EQ(TimeToDisplay(QStringLiteral("06:30"), u'.'), QStringLiteral("06.30"));
    EXPECT_EQ(DisplayToTime(QStringLiteral("06.30"), u'.'), QStringLiteral("06:30"));
    EXPECT_EQ(TimeToDisplay(QStringLiteral("06:30"), u':'), QStringLiteral("06:30"));
    EXPECT_EQ(DisplayToTime(QString(), u'.'), QString());
    const QChar separator = LocalTimeSeparator();
    // The local separator depends on the machine, so only its kind is checked.
    EXPECT_FALSE(separator.isLetterOrNumber());
}

TEST(PropertyConversions, PropertyValuesMustNotBreakTheWriteList)
{
    // Angle brackets, tilde, caret and equals pass; only carriage return, line feed and character
    // 3 are refused below.
    EXPECT_TRUE(IsSafePropertyValue(QStringLiteral("a<b>~^=")));
    EXPECT_TRUE(IsSafePropertyValue(QString()));
    for (const QString &bad : { QStringLiteral("a\rb"), QStringLiteral("a\nb"),
             QStringLiteral("a\x03"
                            "b") })
        EXPECT_FALSE(IsSafePropertyValue(bad));
}

} // namespace
