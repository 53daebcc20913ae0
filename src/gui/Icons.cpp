#include "Icons.h"

#include <QApplication>

namespace Icons {

void Install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Without a desktop session (plain X, Xvfb, the offscreen platform) Qt has no theme or
    // only the bare "hicolor" one, which holds no action or status pictures.
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QStringLiteral("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

QIcon Get(const QString &_ThemeName, QStyle::StandardPixmap _Fallback)
{
    Install();
    QIcon icon = QIcon::fromTheme(_ThemeName);
    if (icon.isNull() && _Fallback != QStyle::SP_CustomBase && qApp)
        icon = QApplication::style()->standardIcon(_Fallback);
    return icon;
}

} // namespace Icons
