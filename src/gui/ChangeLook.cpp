/*
 * Decides how values look by their state against the module, for both page editors and grid cells.
 * Apply rebuilds an editor's palette from the application palette each time, so a look that no
 * longer applies disappears. CellData answers a model's font, background and foreground roles from
 * the same colour helpers.
 */
#include "ChangeLook.h"

#include <QApplication>
#include <QWidget>

namespace ChangeLook {

namespace {

// A quarter of amber over the base: seen at a glance, quiet beside the red of a refusal.
QColor Blend(const QColor &_Base, const QColor &_Tint, double _Share)
{
    // Linear mix of each channel. On a white base with share 0.25, green becomes 0.75 + 0.25 ×
    // (0xc1/255), about 0.94; blue becomes 0.75; red stays 1.
    return QColor::fromRgbF(float(_Base.redF() * (1 - _Share) + _Tint.redF() * _Share),
        float(_Base.greenF() * (1 - _Share) + _Tint.greenF() * _Share),
        float(_Base.blueF() * (1 - _Share) + _Tint.blueF() * _Share));
}

} // namespace

QColor ChangedBase(const QPalette &_Palette)
{
    return Blend(_Palette.color(QPalette::Active, QPalette::Base), QColor(0xff, 0xc1, 0x07), 0.25);
}

QColor NotReadText(const QPalette &_Palette)
{
    return _Palette.color(QPalette::Disabled, QPalette::Text);
}

QFont ChangedFont(QFont _Font, bool _Changed)
{
    _Font.setBold(_Changed);
    return _Font;
}

void Apply(QWidget *_Editor, const TEditorState &_State)
{
    if (!_Editor)
        return;
    // Each call starts from the application palette for this widget, not from its current palette,
    // so the looks from earlier calls are not kept.
    QPalette palette = QApplication::palette(_Editor);
    if (_State.ReadOnly)
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    if (_State.Changed)
        palette.setColor(QPalette::Base, ChangedBase(palette));
    if (_State.Invalid)
        palette.setColor(QPalette::Base, QColor(0xfd, 0xe2, 0xe2));
    // What the user changed is the user's, read or not.
    if (_State.NotRead && !_State.Changed) {
        const QColor grey = NotReadText(palette);
        for (const QPalette::ColorRole role :
            { QPalette::Text, QPalette::WindowText, QPalette::ButtonText }) {
            palette.setColor(QPalette::Active, role, grey);
            palette.setColor(QPalette::Inactive, role, grey);
        }
    }
    // Set only on a difference, so repeated calls do not cause palette or font change events.
    if (_Editor->palette() != palette)
        _Editor->setPalette(palette);
    const QFont font = ChangedFont(_Editor->font(), _State.Changed);
    if (_Editor->font() != font)
        _Editor->setFont(font);
}

QVariant CellData(int _Role, bool _Changed, bool _NotRead)
{
    const QPalette palette = QApplication::palette();
    switch (_Role) {
    case Qt::FontRole:
        // An empty QVariant leaves the view's default look in place.
        return _Changed ? QVariant(ChangedFont(QApplication::font(), true)) : QVariant();
    case Qt::BackgroundRole:
        return _Changed ? QVariant(ChangedBase(palette)) : QVariant();
    case Qt::ForegroundRole:
        return _NotRead && !_Changed ? QVariant(NotReadText(palette)) : QVariant();
    default:
        return QVariant();
    }
}

} // namespace ChangeLook
