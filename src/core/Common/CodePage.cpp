#include "CodePage.h"

#include <QHash>

#include <array>
#include <atomic>

namespace {

// The characters of the bytes 0x80..0xFF; 0x00..0x7F are ASCII in every built-in table.
// The undefined bytes hold the C1 control of their own number (see the class comment).
using THighHalf = std::array<char16_t, 128>;

struct TTable
{
    const char *Name;
    const char *Alias;
    THighHalf High;
};

// Windows-1250, Central European (Hungarian Windows). Undefined: 81 83 88 90 98.
constexpr TTable kWindows1250 { "windows-1250", "cp1250",
    {
        0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 80
        0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 88
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
        0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 98
        0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // A0
        0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // A8
        0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
        0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // B8
        0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // C0
        0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // C8
        0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // D0
        0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // D8
        0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // E0
        0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // E8
        0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // F0
        0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // F8
    } };

// Windows-1252, Western European. Undefined: 81 8D 8F 90 9D.
constexpr TTable kWindows1252 { "windows-1252", "cp1252",
    {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98
        0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, // A0
        0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, // A8
        0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
        0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, // B8
        0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, // C0
        0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, // C8
        0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, // D0
        0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, // D8
        0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, // E0
        0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, // E8
        0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, // F0
        0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF, // F8
    } };

constexpr std::array<const TTable *, 2> kTables { &kWindows1250, &kWindows1252 };

// The index of the chosen table in kTables; the default is the first.
std::atomic<int> g_Current { 0 };

// The character -> byte direction of every table, built once on first use.
const QHash<char16_t, char> &Reverse(int _Index)
{
    static const std::array<QHash<char16_t, char>, kTables.size()> reverse = [] {
        std::array<QHash<char16_t, char>, kTables.size()> result;
        for (std::size_t t = 0; t < kTables.size(); ++t)
            for (int i = 0; i < 128; ++i)
                result[t].insert(kTables[t]->High[i], static_cast<char>(0x80 + i));
        return result;
    }();
    return reverse[_Index];
}

} // namespace

QByteArray TCodePage::ToSingleByte(const QString &_Text)
{
    const QHash<char16_t, char> &reverse = Reverse(g_Current.load());
    QByteArray result;
    result.reserve(_Text.size());
    for (qsizetype i = 0; i < _Text.size(); ++i) {
        const char16_t unit = _Text.at(i).unicode();
        if (unit < 0x80) {
            result.append(static_cast<char>(unit));
            continue;
        }
        // A character outside the BMP is one character, so one '?'.
        if (QChar::isHighSurrogate(unit) && i + 1 < _Text.size() && _Text.at(i + 1).isLowSurrogate())
            ++i;
        result.append(reverse.value(unit, '?'));
    }
    return result;
}

QString TCodePage::FromSingleByte(const QByteArray &_Bytes)
{
    const THighHalf &high = kTables[g_Current.load()]->High;
    QString result;
    result.reserve(_Bytes.size());
    for (const char byte : _Bytes) {
        const auto code = static_cast<unsigned char>(byte);
        result.append(QChar(code < 0x80 ? char16_t(code) : high[code - 0x80]));
    }
    return result;
}

bool TCodePage::SetName(const QString &_Name)
{
    const QString name = _Name.trimmed();
    for (std::size_t t = 0; t < kTables.size(); ++t) {
        if (name.compare(QLatin1StringView(kTables[t]->Name), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1StringView(kTables[t]->Alias), Qt::CaseInsensitive) == 0) {
            g_Current.store(static_cast<int>(t));
            return true;
        }
    }
    return false;
}

QString TCodePage::Name()
{
    return QLatin1StringView(kTables[g_Current.load()]->Name);
}

QString TCodePage::DefaultName()
{
    return QLatin1StringView(kTables[0]->Name);
}

QStringList TCodePage::Names()
{
    QStringList names;
    for (const TTable *table : kTables)
        names.append(QLatin1StringView(table->Name));
    return names;
}
