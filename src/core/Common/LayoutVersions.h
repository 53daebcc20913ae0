#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <compare>
#include <optional>

// A program version of four numbers ("8.0.0.342"), compared number by number: 10.0.0.1 is
// newer than 8.0.0.3869.
struct TProgramVersion
{
    std::array<int, 4> Numbers {};

    // Exactly four dot-separated decimal numbers, nothing else (blanks around the whole are
    // allowed); anything else is no version.
    static std::optional<TProgramVersion> Parse(QStringView _Text);
    QString ToString() const;
    auto operator<=>(const TProgramVersion &) const = default;
};

// Which program versions wrote the main window's saved layout: "LayoutVersions.ini" in the
// layouts folder, sections "Navbar", "Docking" and "Grid", each with the key "Version". A
// part is taken over only when its version is readable and not older than the first version
// of that part's current form; a missing file, section or key, or a version that is not four
// numbers, counts as missing.
class TLayoutVersions
{
public:
    enum TPart {
        lpNavbar,
        lpDocking,
        lpGrid,
    };

    // The first program versions whose navigation, tool-bar and grid layouts this program
    // reads. A layout written before them is dropped, never half-applied.
    static constexpr TProgramVersion FirstNavbarLayoutVersion { { 8, 0, 0, 0 } };
    static constexpr TProgramVersion FirstDockingLayoutVersion { { 8, 0, 0, 0 } };
    static constexpr TProgramVersion FirstGridLayoutVersion { { 8, 0, 0, 0 } };

    static QString FileName() { return QStringLiteral("LayoutVersions.ini"); }
    static QString Section(TPart _Part);
    static TProgramVersion FirstVersion(TPart _Part);

    // The versions in _FileName; all missing when the file does not exist.
    static TLayoutVersions Read(const QString &_FileName);
    // Writes _Version into every part's section; false when the file cannot be written.
    static bool Write(const QString &_FileName, const QString &_Version);

    std::optional<TProgramVersion> Version(TPart _Part) const { return m_Versions.at(_Part); }
    // The part's saved layout is in a form this program reads.
    bool Accepted(TPart _Part) const;

private:
    std::array<std::optional<TProgramVersion>, 3> m_Versions;
};
