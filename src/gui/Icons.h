#pragma once

#include <QIcon>
#include <QString>
#include <QStyle>

// The program's pictures come from the freedesktop icon theme "Adwaita" (Debian package
// adwaita-icon-theme, its full-colour PNG set, so no SVG support is needed); where the
// desktop's own theme has the icon, that one is used. A picture missing from both falls back
// to the style's standard picture, so a bare system still shows something sensible.
namespace Icons {

// Makes the theme lookup work outside a desktop session; Get calls it on first use.
void Install();
QIcon Get(const QString &_ThemeName, QStyle::StandardPixmap _Fallback = QStyle::SP_CustomBase);

} // namespace Icons
