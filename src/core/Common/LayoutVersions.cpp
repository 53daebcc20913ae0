/*
 * Reads and writes the file that records which program version saved each part of the main
 * window's layout, and decides for each part whether its layout is taken over. Read and Write go
 * through TIniFile, one section per part, always under the key Version.
 */
#include "LayoutVersions.h"

#include "IniFile.h"

namespace {

const QString VersionKey = QStringLiteral("Version");

} // namespace

std::optional<TProgramVersion> TProgramVersion::Parse(QStringView _Text)
{
    const QList<QStringView> parts = _Text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    TProgramVersion version;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts.at(i);
        // Digits only: no sign, no blank inside, no empty number.
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        for (const QChar character : part) {
            if (character < QLatin1Char('0') || character > QLatin1Char('9'))
                return std::nullopt;
        }
        // The nine-digit limit checked above keeps toInt inside int: "999999999" is the largest
        // number accepted.
        version.Numbers[i] = part.toInt();
    }
    return version;
}

QString TProgramVersion::ToString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(Numbers[0]).arg(Numbers[1]).arg(Numbers[2]).arg(Numbers[3]);
}

QString TLayoutVersions::Section(TPart _Part)
{
    // Any value outside the three named parts falls through to Grid.
    switch (_Part) {
    case lpNavbar:
        return QStringLiteral("Navbar");
    case lpDocking:
        return QStringLiteral("Docking");
    case lpGrid:
        break;
    }
    return QStringLiteral("Grid");
}

TProgramVersion TLayoutVersions::FirstVersion(TPart _Part)
{
    switch (_Part) {
    case lpNavbar:
        return FirstNavbarLayoutVersion;
    case lpDocking:
        return FirstDockingLayoutVersion;
    case lpGrid:
        break;
    }
    return FirstGridLayoutVersion;
}

TLayoutVersions TLayoutVersions::Read(const QString &_FileName)
{
    TLayoutVersions versions;
    const TIniFile file(_FileName);
    if (!file.Exists())
        return versions;
    for (TPart part : { lpNavbar, lpDocking, lpGrid })
        versions.m_Versions.at(part)
            = TProgramVersion::Parse(file.ReadString(Section(part), VersionKey, QString()));
    return versions;
}

bool TLayoutVersions::Write(const QString &_FileName, const QString &_Version)
{
    TIniFile file(_FileName);
    bool written = true;
    // The write comes before && so that a failed section does not stop the others from being
    // written; each WriteString saves the file on its own.
    for (TPart part : { lpNavbar, lpDocking, lpGrid })
        written = file.WriteString(Section(part), VersionKey, _Version) && written;
    return written;
}

bool TLayoutVersions::Accepted(TPart _Part) const
{
    const std::optional<TProgramVersion> &version = m_Versions.at(_Part);
    return version && *version >= FirstVersion(_Part);
}
