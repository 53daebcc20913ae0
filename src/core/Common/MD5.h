#pragma once

#include <QString>
#include <QtGlobal>

// The program's MD5 conventions: a digest is written as 32 upper-case hexadecimal digits,
// text is digested in its single-byte code-page form (TCodePage), and a password is
// digested upper-cased and, when expanded, filled up or cut to 16 characters with the
// password padding (TCipherKeys). The module compares these digests, never clear text.
class THasherMD5
{
public:
    // _Memory may be null when _Count is 0; a negative count fails (std::invalid_argument).
    static QString HashMD5(const void *_Memory, qsizetype _Count);
    static QString HashMD5(const QString &_Text);
    static QString HashPassword(const QString &_Password, bool _Expand);

    static constexpr int ExpandedPasswordLength = 16;
};
