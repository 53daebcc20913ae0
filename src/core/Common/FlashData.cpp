/*
 * Prepares flash-image data and the text around it. It reads the payload out of a RIFF-style file,
 * turns bytes into hex text with each byte's digits swapped, derives a display caption from a file
 * name, and produces the log form of a command. The log form first passes the command through
 * MaskSecrets, then replaces the data field of the first FLASH:WR match with its digit count.
 */
#include "FlashData.h"

#include "MaskSecrets.h"

#include <QRegularExpression>

#include <algorithm>

namespace FlashData {

namespace {

// The characters a caption drops; this is the input-name set plus ":{}[]".
const QString c_Refused = QStringLiteral("~<>=|&$%\",^?':{}[]");

quint32 LittleEndian32(const QByteArray &_Bytes, qsizetype _Offset)
{
    // Reads four bytes little-endian, so "01 00 00 00" gives 1; the caller must guarantee four
    // bytes from _Offset, as RiffData's at + 8 bound does.
    return quint32(quint8(_Bytes.at(_Offset))) | quint32(quint8(_Bytes.at(_Offset + 1))) << 8
        | quint32(quint8(_Bytes.at(_Offset + 2))) << 16 | quint32(quint8(_Bytes.at(_Offset + 3))) << 24;
}

} // namespace

QString Hex8(quint32 _Value)
{
    return QStringLiteral("%1").arg(_Value, 8, 16, QLatin1Char('0')).toUpper();
}

QString Hex4(quint16 _Value)
{
    return QStringLiteral("%1").arg(_Value, 4, 16, QLatin1Char('0')).toUpper();
}

bool IsHexImage(const QString &_Text)
{
    if (_Text.isEmpty() || _Text.size() % 2 != 0)
        return false;
    return std::all_of(_Text.cbegin(), _Text.cend(), [](QChar _Char) {
        const char16_t c = _Char.unicode();
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    });
}

std::optional<QByteArray> RiffData(const QByteArray &_File)
{
    const qsizetype size = _File.size();
    // Every occurrence of "data" is tried, because the tag text can also appear inside earlier
    // content. A match is taken only when its declared length, padded to even, ends exactly at the
    // end of the file.
    for (qsizetype at = _File.indexOf("data"); at >= 0 && at + 8 <= size;
         at = _File.indexOf("data", at + 1)) {
        const qsizetype start = at + 8;
        const quint64 length = LittleEndian32(_File, at + 4);
        // Computed in 64 bits so that a length near 2^32 cannot wrap. Example: "data" at 12 with
        // length 5 gives start 20 and end 26, so a 26-byte file yields those 5 bytes.
        const quint64 end = quint64(start) + length + (length % 2);
        if (end == quint64(size))
            return _File.mid(start, qsizetype(length));
    }
    return std::nullopt;
}

QString SwappedHex(const QByteArray &_Data)
{
    static const char digits[] = "0123456789ABCDEF";
    // Two characters per byte, low nibble first, so 0x1F becomes "F1".
    QString text(_Data.size() * 2, Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : _Data) {
        const quint8 value = quint8(byte);
        *out++ = QLatin1Char(digits[value & 0x0F]);
        *out++ = QLatin1Char(digits[value >> 4]);
    }
    return text;
}

QString CleanCaption(const QString &_FileName)
{
    // Folder and extension go, whichever separator the path uses.
    QString base = _FileName.mid(
        std::max(_FileName.lastIndexOf(QLatin1Char('/')), _FileName.lastIndexOf(QLatin1Char('\\'))) + 1);
    // The dot > 0 test keeps a name that starts with a dot, such as ".profile", whole.
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    QString caption;
    for (const QChar c : std::as_const(base)) {
        if (c.isPrint() && !c_Refused.contains(c))
            caption += c;
    }
    // simplified collapses inner white space, left cuts to CaptionSize, and the final trimmed
    // removes a space the cut may leave at the end.
    return caption.simplified().left(CaptionSize).trimmed();
}

QString CommandLogText(const QString &_Command)
{
    // Capture 2 is the data field between the "|" after the hex address and the next "|".
    static const QRegularExpression write(QStringLiteral("FLASH:WR=([0-9A-Fa-f]*)\\|([^|\\r\\n]*)\\|"));
    const QString masked = MaskSecrets(_Command);
    if (!masked.contains(QLatin1String("FLASH:WR=")))
        return masked;
    QString shortened = masked;
    const QRegularExpressionMatch match = write.match(shortened);
    // Only the first match is shortened, so "FLASH:WR=0010|ABCDEF|" becomes "FLASH:WR=0010|<6
    // digits>|".
    if (match.hasMatch())
        shortened.replace(match.capturedStart(2), match.capturedLength(2),
            QStringLiteral("<%1 digits>").arg(match.capturedLength(2)));
    return shortened;
}

} // namespace FlashData
