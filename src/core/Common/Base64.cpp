/*
 * Encodes bytes to standard padded Base64 and decodes it back, throwing EBase64Error on refused
 * input; the UTF-8 text helpers only wrap the byte functions. Both directions share one alphabet.
 * The encoder indexes it by 6-bit value, and the decoder uses a 256-entry reverse table built from
 * it at compile time, which marks "=" apart from invalid bytes. Decoding checks each group of four
 * characters and the placement of padding as it goes.
 */
#include "Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers are negative, so they never collide with a sextet value from 0 to 63.
constexpr qint8 kInvalid = -1;
constexpr qint8 kPad = -2;

// Every byte value has an entry, so no input can index outside the table.
constexpr std::array<qint8, 256> MakeDecodeTable()
{
    std::array<qint8, 256> table {};
    table.fill(kInvalid);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<qint8>(i);
    table['='] = kPad;
    return table;
}

constexpr std::array<qint8, 256> kDecode = MakeDecodeTable();

// The message names the check and the absolute index of the offending character, e.g. "Base64:
// invalid character at position 5".
[[noreturn]] void Fail(const char *_What, qsizetype _Position)
{
    throw EBase64Error(std::string(_What) + " at position " + std::to_string(_Position));
}

} // namespace

QByteArray TBase64Encoder::EncodeBytes(const QByteArray &_Bytes)
{
    // 49149 bytes are 16383 groups of three, encoded as 65532 characters, which stays within
    // MaxDecodeChars.
    if (_Bytes.size() > MaxEncodeBytes)
        throw EBase64Error("Base64: " + std::to_string(_Bytes.size()) + " bytes to encode, at most "
            + std::to_string(MaxEncodeBytes) + " allowed");
    const auto *in = reinterpret_cast<const unsigned char *>(_Bytes.constData());
    const qsizetype size = _Bytes.size();
    QByteArray result;
    // Every started group of three yields four characters, so 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    result.reserve((size + 2) / 3 * 4);
    for (qsizetype i = 0; i < size; i += 3) {
        const qsizetype left = size - i;
        // Missing bytes of the last group read as zero: "M" (0x4D) gives the group 0x4D0000, whose
        // sextets 19 and 16 give "TQ", followed by two "=".
        const quint32 group = (quint32(in[i]) << 16) | (left > 1 ? quint32(in[i + 1]) << 8 : 0)
            | (left > 2 ? quint32(in[i + 2]) : 0);
        result.append(kAlphabet[(group >> 18) & 0x3F]);
        result.append(kAlphabet[(group >> 12) & 0x3F]);
        result.append(left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        result.append(left > 2 ? kAlphabet[group & 0x3F] : '=');
    }
    return result;
}

QByteArray TBase64Encoder::DecodeBytes(const QByteArray &_Base64)
{
    if (_Base64.size() > MaxDecodeChars)
        throw EBase64Error("Base64: " + std::to_string(_Base64.size()) + " characters to decode, at most "
            + std::to_string(MaxDecodeChars) + " allowed");
    // Integer division leaves a trailing remainder of one to three characters out of every check.
    const qsizetype groups = _Base64.size() / 4;
    QByteArray result;
    result.reserve(groups * 3);
    for (qsizetype g = 0; g < groups; ++g) {
        const qsizetype start = g * 4;
        std::array<qint8, 4> values {};
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            // The cast to unsigned char makes bytes from 0x80 upward index 128 to 255 instead of a
            // negative position.
            const qint8 value = kDecode[static_cast<unsigned char>(_Base64.at(start + k))];
            if (value == kInvalid)
                Fail("Base64: invalid character", start + k);
            // Once an "=" is seen, any later non-pad character fails, so "A=B=" is refused. "A==="
            // passes this loop but fails the check on more than two pads.
            if (value == kPad)
                ++padding;
            else if (padding > 0)
                Fail("Base64: character after padding", start + k);
            values[k] = value == kPad ? 0 : value;
        }
        if (padding > 2)
            Fail("Base64: too much padding", start);
        // Padding is allowed only in the last whole group; an ignored remainder after it does not
        // count as a group.
        if (padding > 0 && g + 1 < groups)
            Fail("Base64: padding before the end", start);
        const quint32 group = (quint32(values[0]) << 18) | (quint32(values[1]) << 12)
            | (quint32(values[2]) << 6) | quint32(values[3]);
        // The first byte is always emitted; "==" stops after it and "=" after two. "TQ==" gives
        // the group 0x4D0000 and the single byte 0x4D.
        result.append(static_cast<char>(group >> 16));
        if (padding < 2)
            result.append(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1)
            result.append(static_cast<char>(group & 0xFF));
    }
    return result;
}

QString TBase64Encoder::EncodeUTF8(const QString &_Text)
{
    // fromLatin1 is exact here because the encoder emits only ASCII characters.
    return QString::fromLatin1(EncodeBytes(_Text.toUtf8()));
}

QString TBase64Encoder::DecodeUTF8(const QString &_Base64)
{
    // A non-ASCII character becomes bytes of 0x80 and above, which the decoder refuses.
    return QString::fromUtf8(DecodeBytes(_Base64.toUtf8()));
}
