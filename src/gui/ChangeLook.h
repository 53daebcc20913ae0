#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QVariant>

class QWidget;

// How a value looks by where it stands against the module: changed here and not written yet
// (bold on a pale amber ground), not read from the module yet (grey text), or to be corrected
// (pale red ground). The editors of the pages and the cells of the record grids take their
// look from here, so the two never disagree.
namespace ChangeLook {

// The state of one editor.
struct TEditorState
{
    bool ReadOnly = false; // shown, not changeable: the window's ground
    bool Invalid = false; // a refused entry
    bool Changed = false; // differs from what the module holds
    bool NotRead = false; // nothing read from the module yet
};

// The ground of a changed value on _Palette's base.
QColor ChangedBase(const QPalette &_Palette);
// The text of a value not read yet.
QColor NotReadText(const QPalette &_Palette);
QFont ChangedFont(QFont _Font, bool _Changed);

// Puts _State's look on _Editor (its palette and the weight of its font).
void Apply(QWidget *_Editor, const TEditorState &_State);

// A grid cell's look for _Role (font, background, text colour); invalid for any other role
// and where the cell looks as usual.
QVariant CellData(int _Role, bool _Changed, bool _NotRead);

} // namespace ChangeLook
