#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The single-byte "system code page" of the program: the form in which the module and the
// cipher and digest helpers see text (password digests, protected properties, hidden log
// entries). The module was made for Hungarian Windows workstations, so the default is
// Windows-1250 on every platform, never the locale's UTF-8; a setting may choose another
// built-in table. The tables are our own because Qt 6 has no Windows-1250 codec.
//
// Bytes that the chosen code page leaves undefined read as the C1 control character of the
// same number and write back to that byte, as Windows does, so every byte string survives
// FromSingleByte followed by ToSingleByte unchanged. Characters the code page cannot hold
// are written as '?', one per character (a surrogate pair counts as one).
//
// The selection is process-wide and may be changed and read from any thread.
class TCodePage
{
public:
    static QByteArray ToSingleByte(const QString &_Text);
    static QString FromSingleByte(const QByteArray &_Bytes);

    // Chooses the code page by name ("windows-1250", "cp1250", "windows-1252", "cp1252";
    // case does not matter). An unknown name is rejected: false, and the choice stays.
    static bool SetName(const QString &_Name);
    // The canonical name of the current choice, e.g. "windows-1250".
    static QString Name();
    static QString DefaultName();
    // The canonical names of the built-in code pages.
    static QStringList Names();
};
