#pragma once

#include "Common/Localizer.h"

#include <QString>

// The pages' short hands: a Latin-1 literal as a string, a text constant in the current
// language (the constant itself when the language has no text for it).
namespace PageText {

inline QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

inline QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

} // namespace PageText
