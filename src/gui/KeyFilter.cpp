/*
 * Applies an EditValidators character rule to an editor's key presses and, for apostrophes, to
 * pasted text through a validator. Each Attach function gives the editor its own filter, owned by
 * the editor and given an object name.
 */
#include "KeyFilter.h"

#include "CharacterValidator.h"

#include "Common/EditValidators.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>

TKeyFilter::TKeyFilter(TAccepts _Accepts, QObject *_Parent)
    : QObject(_Parent)
    , m_Accepts(_Accepts)
{ }

bool TKeyFilter::eventFilter(QObject *_Watched, QEvent *_Event)
{
    // Only key presses are checked; every other event goes on to the base class.
    if (_Event->type() == QEvent::KeyPress) {
        // A refused character returns true, so the editor never receives the key press.
        const auto *key = static_cast<QKeyEvent *>(_Event);
        // Shortcuts (Ctrl+C, Ctrl+V …) carry control characters or none and pass.
        if (!key->text().isEmpty() && !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
            && !EditValidators::TextAccepted(key->text(), m_Accepts))
            return true;
    }
    return QObject::eventFilter(_Watched, _Event);
}

void AttachNumericKeyPress(QWidget *_Editor)
{
    auto *filter = new TKeyFilter(&EditValidators::NumericKeyAccepted, _Editor);
    filter->setObjectName(QStringLiteral("NumericKeyPress"));
    _Editor->installEventFilter(filter);
    // A spin box hands its keys to its line edit, which may also have the focus itself.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(_Editor)) {
        // The same filter also watches the spin box's inner line edit; since the spin box owns it,
        // it lives as long as both.
        if (QLineEdit *edit = spin->findChild<QLineEdit *>())
            edit->installEventFilter(filter);
    }
}

void AttachApostropheKeyPress(QLineEdit *_Editor)
{
    auto *filter = new TKeyFilter(&EditValidators::ApostropheKeyAccepted, _Editor);
    filter->setObjectName(QStringLiteral("ApostropheKeyPress"));
    _Editor->installEventFilter(filter);
    // The validator refuses pasted apostrophes, which never arrive as key presses; an editor's
    // existing validator is kept instead.
    if (!_Editor->validator())
        _Editor->setValidator(new TCharacterValidator(&EditValidators::ApostropheKeyAccepted, _Editor));
}
