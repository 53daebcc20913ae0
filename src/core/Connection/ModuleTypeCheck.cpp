/*
 * Parses the module's hardware-description reply into its type, its major version and a verdict
 * from comparing that version with the program's major version, and names each verdict for
 * logging.
 */
#include "ModuleTypeCheck.h"

#include <QStringList>

TModuleTypeCheck TModuleTypeCheck::Check(const QString &_ResultText, int _ProgramMajor)
{
    TModuleTypeCheck result;
    // With no "=" in the reply, or nothing after it, the result stays miNone with an empty type.
    const QStringList pieces = _ResultText.split(u'=');
    if (pieces.size() < 2 || pieces.at(1).isEmpty())
        return result;
    const QString description = pieces.at(1);
    const QLatin1String separator(VersionSeparator);
    const qsizetype versionAt = description.indexOf(separator);
    // The type is everything before the version separator, or the whole description when there is
    // none.
    result.ModuleType = versionAt < 0 ? description : description.left(versionAt);
    if (!description.contains(QLatin1String(SupportedFamily))) {
        result.Identification = miNo;
        return result;
    }
    // A description without a separator takes the default major 2, so it is miYes for program
    // major 2 and miMaybe for program major 3.
    int major = DefaultModuleMajor;
    if (versionAt >= 0) {
        bool ok = false;
        // Only the text after the separator counts; "3" with program major 3 gives miYes, while
        // "x" leaves the result miNone with only the type set.
        major = description.mid(versionAt + separator.size()).trimmed().toInt(&ok);
        // A version that is no number tells nothing about the module.
        if (!ok)
            return result;
    }
    result.ModuleMajor = major;
    result.Identification = major == _ProgramMajor ? miYes : miMaybe;
    return result;
}

QString TModuleTypeCheck::Name(TModuleIdentification _Identification)
{
    switch (_Identification) {
    case miNone:
        return QStringLiteral("miNone");
    case miYes:
        return QStringLiteral("miYes");
    case miNo:
        return QStringLiteral("miNo");
    case miMaybe:
        return QStringLiteral("miMaybe");
    }
    // Reached only for a value outside the four named ones, which is shown as its number.
    return QString::number(int(_Identification));
}
