#include "ShortcutCreator.h"

#include "LogType.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString c_Sender = QStringLiteral("CreateDesktopShortcut (ShortcutCreator)");

// Leaves room for ".desktop" and the temporary name the atomic write uses within the
// 255 bytes most file systems allow.
constexpr qsizetype c_MaxFileNameBytes = 200;

bool IsControl(QChar _Char)
{
    switch (_Char.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format: // bidirectional overrides can disguise a name
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString WithoutControls(const QString &_Text)
{
    QString result;
    result.reserve(_Text.size());
    for (QChar c : _Text) {
        if (!IsControl(c))
            result += c;
    }
    return result;
}

// One argument of an Exec line, quoted.
QString QuoteArgument(const QString &_Argument)
{
    QString quoted = QStringLiteral("\"");
    for (QChar c : _Argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // A "%" would start a field code that the launcher replaces.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted;
}

} // namespace

QString TShortcutCreator::DesktopFolder()
{
    const QString folder = qEnvironmentVariable("KONFEX_DESKTOP_DIR");
    if (!folder.isEmpty())
        return QDir::cleanPath(QDir(folder).absolutePath());
    // Reads XDG_DESKTOP_DIR from user-dirs.dirs, with ~/Desktop as the fallback.
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString TShortcutCreator::SafeFileName(const QString &_Name)
{
    QString name;
    for (QChar c : _Name) {
        if (c != QLatin1Char('/') && c != QLatin1Char('\\') && !IsControl(c))
            name += c;
    }
    // Leading dots would hide the file or name a parent folder.
    qsizetype start = 0;
    while (start < name.size() && (name[start] == QLatin1Char('.') || name[start].isSpace()))
        ++start;
    name = name.mid(start).trimmed();
    while (name.toUtf8().size() > c_MaxFileNameBytes) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Konfex") : name;
}

QString TShortcutCreator::EscapeValue(const QString &_Value)
{
    QString result;
    result.reserve(_Value.size());
    for (QChar c : _Value) {
        if (c == QLatin1Char('\\'))
            result += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            result += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            result += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            result += QStringLiteral("\\t");
        else if (!IsControl(c))
            result += c;
    }
    // Blanks after "=" are dropped by readers unless escaped.
    if (result.startsWith(QLatin1Char(' ')))
        result.replace(0, 1, QStringLiteral("\\s"));
    return result;
}

QString TShortcutCreator::ExecLine(const QString &_Program, const QString &_Params)
{
    // The quoting rules apply first; the string escapes of the file format come on top, so a
    // backslash in an argument is written as four.
    QString line = QuoteArgument(_Program);
    if (!_Params.isEmpty())
        line += QLatin1Char(' ') + QuoteArgument(_Params);
    return EscapeValue(line);
}

QString TShortcutCreator::CreateDesktopShortcut(const QString &_Name, const QString &_Program,
    const QString &_Params, const QString &_WorkDirectory, const QString &_Description,
    const QString &_IconFile)
{
    const QString desktop = DesktopFolder();
    if (desktop.isEmpty() || !QDir().mkpath(desktop)) {
        Log(ltError, c_Sender, QStringLiteral("No desktop folder: ") + desktop);
        return {};
    }
    const QDir folder(desktop);
    const QString fileName = folder.absoluteFilePath(SafeFileName(_Name) + QStringLiteral(".desktop"));
    if (QDir::cleanPath(QFileInfo(fileName).absolutePath()) != QDir::cleanPath(folder.absolutePath())) {
        Log(ltError, c_Sender, QStringLiteral("Refused outside the desktop: ") + fileName);
        return {};
    }

    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Version=1.0\n"
                                  "Type=Application\n");
    text += QStringLiteral("Name=") + EscapeValue(WithoutControls(_Name).trimmed()) + QLatin1Char('\n');
    if (!_Description.isEmpty())
        text += QStringLiteral("Comment=") + EscapeValue(WithoutControls(_Description)) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + ExecLine(_Program, _Params) + QLatin1Char('\n');
    if (!_WorkDirectory.isEmpty())
        text += QStringLiteral("Path=") + EscapeValue(_WorkDirectory) + QLatin1Char('\n');
    if (!_IconFile.isEmpty())
        text += QStringLiteral("Icon=") + EscapeValue(_IconFile) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");

    // An existing entry is removed first, a symbolic link as itself, so the write cannot be
    // redirected through it.
    const QFileInfo existing(fileName);
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(fileName)) {
        Log(ltError, c_Sender, QStringLiteral("Cannot replace ") + fileName);
        return {};
    }
    QSaveFile file(fileName);
    const QByteArray data = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        Log(ltError, c_Sender,
            QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") + file.errorString());
        return {};
    }
    // Launchers run only entries marked executable.
    QFile::setPermissions(fileName,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ExeUser);
    return fileName;
}
