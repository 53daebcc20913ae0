// The shared helpers of the windows: splitting delimited text and reading editor values.
#include "Common/AES.h"
#include "Common/Methods.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <limits>

namespace {

struct TSplitCase
{
    const char *Text;
    char Delimiter;
    QStringList Expected;
};

TEST(SplitToList, FieldsAsTheDelimiterAndQuotesGiveThem)
{
    const TSplitCase cases[] = {
        { "", ',', {} },
        { "a", ',', { "a" } },
        { "a,b,c", ',', { "a", "b", "c" } },
        // Only the delimiter separates: blanks and control characters stay in the field.
        { " a , b\t,\x01", ',', { " a ", " b\t", "\x01" } },
        { "a,,b", ',', { "a", "", "b" } },
        { ",a", ',', { "", "a" } },
        // A delimiter at the very end adds exactly one empty field.
        { "a,", ',', { "a", "" } },
        { ",", ',', { "", "" } },
        { "a,,", ',', { "a", "", "" } },
        // Quoted fields: quotes removed, doubled quotes stand for one, delimiters kept.
        { "\"a,b\",c", ',', { "a,b", "c" } },
        { "\"say \"\"hi\"\"\";x", ';', { "say \"hi\"", "x" } },
        { "\"\",x", ',', { "", "x" } },
        { "\"a\",", ',', { "a", "" } },
        // A quote inside a field is an ordinary character.
        { "ab\"c,d", ',', { "ab\"c", "d" } },
        // Text after the closing quote belongs to the same field.
        { "\"ab\"cd,e", ',', { "abcd", "e" } },
        // An unclosed quote runs to the end, delimiters included.
        { "\"ab,c", ',', { "ab,c" } },
        { "a|b|", '|', { "a", "b", "" } },
    };
    for (const TSplitCase &c : cases) {
        QStringList list { QStringLiteral("left over") };
        Methods::SplitToList(QLatin1Char(c.Delimiter), QString::fromLatin1(c.Text), list);
        EXPECT_EQ(list, c.Expected) << "text: " << c.Text;
    }
}

TEST(VariantToInt, EmptyValuesGiveZeroAndNumbersConvert)
{
    const std::pair<QVariant, int> cases[] = {
        { QVariant(), 0 },
        { QVariant(QMetaType::fromType<int>()), 0 }, // null
        { QVariant(QString()), 0 },
        { QVariant(QStringLiteral("")), 0 },
        { QVariant(QByteArray()), 0 },
        { QVariant(42), 42 },
        { QVariant(-7), -7 },
        { QVariant(true), 1 },
        { QVariant(false), 0 },
        { QVariant(qlonglong(123456)), 123456 },
        { QVariant(uint(5)), 5 },
        { QVariant(2.5), 2 }, // half to even
        { QVariant(3.5), 4 },
        { QVariant(-1.6), -2 },
        { QVariant(QStringLiteral("17")), 17 },
        { QVariant(QStringLiteral(" 17 ")), 17 },
        { QVariant(QStringLiteral("-3")), -3 },
        { QVariant(QStringLiteral("4.5")), 4 },
        { QVariant(QStringLiteral("2147483647")), std::numeric_limits<int>::max() },
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(Methods::VariantToInt(value), expected) << "value: " << value.toString().toStdString();
}

TEST(VariantToInt, ValuesThatAreNoIntegerRaiseTheConversionError)
{
    const QVariant cases[] = {
        QVariant(QStringLiteral("abc")),
        QVariant(QStringLiteral("12abc")),
        QVariant(QStringLiteral("   ")),
        QVariant(QStringLiteral("2147483648")),
        QVariant(qlonglong(1) << 40),
        QVariant(std::numeric_limits<qulonglong>::max()),
        QVariant(std::numeric_limits<double>::infinity()),
        QVariant(1e12),
        QVariant(QDateTime::currentDateTime()),
    };
    for (const QVariant &value : cases)
        EXPECT_THROW(Methods::VariantToInt(value), EConvertError)
            << "value: " << value.toString().toStdString();
}

} // namespace
