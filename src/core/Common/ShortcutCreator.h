#pragma once

#include <QString>

// Writes a desktop shortcut that starts the program with a command-line argument: a
// freedesktop "Desktop Entry" file on the user's desktop, marked executable as trusted
// launchers require.
//
// Names and texts come from module and server names, possibly from the cloud directory, so
// nothing in them may choose where the file goes or add lines to it: the file name loses path
// separators, control characters and leading dots, the target must lie directly in the
// desktop folder, and every value is escaped as the format demands.
class TShortcutCreator
{
public:
    // Writes <desktop>/<_Name>.desktop (replacing an existing one) that runs _Program with the
    // single argument _Params in _WorkDirectory. Returns the file's path, or empty when it could
    // not be written (logged).
    static QString CreateDesktopShortcut(const QString &_Name, const QString &_Program,
        const QString &_Params, const QString &_WorkDirectory, const QString &_Description,
        const QString &_IconFile);

    // The user's desktop folder: KONFEX_DESKTOP_DIR when set, else XDG_DESKTOP_DIR of
    // ~/.config/user-dirs.dirs, else ~/Desktop.
    static QString DesktopFolder();
    // The shortcut's file name without ".desktop": _Name without path separators, control
    // characters and leading dots (and blanks around it), cut to a length every file system
    // takes; "Konfex" when nothing is left.
    static QString SafeFileName(const QString &_Name);
    // The Exec value that runs _Program with the one argument _Params (none when empty): each
    // quoted, with the characters the format reserves escaped.
    static QString ExecLine(const QString &_Program, const QString &_Params);
    // A value of a string key: backslash, new line, tab and carriage return escaped, other
    // control characters removed.
    static QString EscapeValue(const QString &_Value);
};
