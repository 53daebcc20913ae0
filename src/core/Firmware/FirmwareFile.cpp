/*
 * Validates a firmware file's text in a fixed order: line count, hardware type, hardware and
 * edition against the module, size, image length, then hexadecimal digits. It stops at the first
 * failure, recording a TResult and an optional detail that Reason reads. Load reads the file and
 * passes its bytes to Check. A file that cannot be opened or is too large keeps the default
 * frUnreadable. Image is filled only when every check passes.
 */
#include "FirmwareFile.h"

#include "Common/FlashData.h"

#include <QFile>
#include <QStringList>

namespace {

bool Contains(const QString &_Text, const char *_Part)
{
    return _Text.contains(QLatin1String(_Part), Qt::CaseInsensitive);
}

} // namespace

TFirmwareFile TFirmwareFile::Load(const QString &_FileName, const QString &_ModuleType, bool _Production)
{
    QFile file(_FileName);
    // Six lines of a few megabytes at most: a larger file is no firmware.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * MaxSize) {
        TFirmwareFile refused;
        refused.m_Detail = file.errorString();
        return refused;
    }
    return Check(file.readAll(), _ModuleType, _Production);
}

TFirmwareFile TFirmwareFile::Check(const QByteArray &_Content, const QString &_ModuleType, bool _Production)
{
    TFirmwareFile file;
    // Latin-1 maps each byte to one character. Trailing '\r' characters are removed below, so
    // files with CRLF line ends pass too.
    QStringList lines = QString::fromLatin1(_Content).split(QLatin1Char('\n'));
    // A final line end closes the last line rather than opening a seventh.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    if (lines.size() >= 2)
        file.m_HardwareLine = lines.at(1);
    if (lines.size() != 6) {
        file.m_Result = frLineCount;
        file.m_Detail = QString::number(lines.size());
        return file;
    }

    const QStringList hardware = lines.at(1).split(QLatin1Char('='));
    // For example, "HWTYPE = Kestrel4W" passes: the key is compared trimmed and the value only
    // needs to contain Kestrel4. A line with a second '=' fails.
    if (hardware.size() != 2
        || hardware.at(0).trimmed().compare(QLatin1String("HWTYPE"), Qt::CaseInsensitive) != 0
        || !Contains(hardware.at(1), "Kestrel4")) {
        file.m_Result = frNoHardwareType;
        return file;
    }
    const QString type = hardware.at(1).trimmed();
    // Only the presence of "W", in any case, is compared. For example, type "Kestrel4W" against
    // module "Kestrel4" gives frOtherHardware. "PRO" is compared the same way below, and
    // production mode lifts only that second check.
    if (!_ModuleType.isNull() && Contains(type, "W") != Contains(_ModuleType, "W")) {
        file.m_Result = frOtherHardware;
        file.m_Detail = type + QStringLiteral(" / ") + _ModuleType;
        return file;
    }
    if (!_ModuleType.isNull() && Contains(type, "PRO") != Contains(_ModuleType, "PRO") && !_Production) {
        file.m_Result = frOtherEdition;
        file.m_Detail = type + QStringLiteral(" / ") + _ModuleType;
        return file;
    }

    bool sizeOk = false;
    const QStringList first = lines.at(0).split(QLatin1Char(','));
    const qint64 size = first.size() >= 2 ? first.at(1).trimmed().toLongLong(&sizeOk) : 0;
    if (!sizeOk || size <= 0 || size > MaxSize) {
        file.m_Result = frBadSize;
        file.m_Detail = first.value(1);
        return file;
    }
    file.m_Size = size;
    const QString &text = lines.at(5);
    if (text.size() < 2 * size) {
        file.m_Result = frShortImage;
        file.m_Detail = QStringLiteral("%1 digits for %2 bytes").arg(text.size()).arg(size);
        return file;
    }
    const QString image = text.left(2 * size);
    if (!FlashData::IsHexImage(image)) {
        file.m_Result = frNotHex;
        return file;
    }
    file.m_Image = image.toUpper();
    file.m_Result = frOk;
    return file;
}

QString TFirmwareFile::Reason() const
{
    QString reason;
    switch (m_Result) {
    case frOk:
        return QString();
    case frUnreadable:
        reason = QStringLiteral("the file cannot be read");
        break;
    case frLineCount:
        reason = QStringLiteral("not six lines");
        break;
    case frNoHardwareType:
        reason = QStringLiteral("no Kestrel4 hardware type in line 2");
        break;
    case frOtherHardware:
        reason = QStringLiteral("made for another hardware");
        break;
    case frOtherEdition:
        reason = QStringLiteral("made for another edition");
        break;
    case frBadSize:
        reason = QStringLiteral("no positive image size in line 1");
        break;
    case frShortImage:
        reason = QStringLiteral("the image is shorter than its size");
        break;
    case frNotHex:
        reason = QStringLiteral("the image holds a character that is no hexadecimal digit");
        break;
    }
    // The detail is appended in parentheses. For example, a five-line file reads "not six lines
    // (5)".
    return m_Detail.isEmpty() ? reason : reason + QStringLiteral(" (") + m_Detail + QLatin1Char(')');
}
