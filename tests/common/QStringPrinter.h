#pragma once

// Lets GoogleTest show a QString as its text in failure messages instead of its bytes.
#include <QString>

#include <ostream>

inline void PrintTo(const QString &_Text, std::ostream *_Out)
{
    *_Out << '"' << _Text.toStdString() << '"';
}
