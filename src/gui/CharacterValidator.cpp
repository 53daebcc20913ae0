/*
 * Accepts text only when EditValidators::TextAccepted passes it with the given rule. When
 * required, an empty text is Intermediate rather than Acceptable, and the cursor position is not
 * used.
 */
#include "CharacterValidator.h"

#include "Common/EditValidators.h"

TCharacterValidator::TCharacterValidator(TAccepts _Accepts, QObject *_Parent, bool _Required)
    : QValidator(_Parent)
    , m_Accepts(_Accepts)
    , m_Required(_Required)
{ }

QValidator::State TCharacterValidator::validate(QString &_Input, int &) const
{
    if (!EditValidators::TextAccepted(_Input, m_Accepts))
        return Invalid;
    if (m_Required && _Input.isEmpty())
        return Intermediate;
    return Acceptable;
}
