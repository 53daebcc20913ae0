#include "Icons.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

namespace Icons {

void Install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Platforms without a desktop theme (offscreen, minimal) search only Qt's resources:
    // add the freedesktop folders, as a desktop session would.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts);
    if (dataDirs.isEmpty())
        dataDirs = { QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share") };
    dataDirs.prepend(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    for (const QString &dir : std::as_const(dataDirs)) {
        const QString icons = dir + QStringLiteral("/icons");
        if (!paths.contains(icons) && QDir(icons).exists())
            paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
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
