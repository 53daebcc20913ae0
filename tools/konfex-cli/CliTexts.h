#pragma once

// The language konfex-cli speaks, and its texts in that language. The tool's own texts (help,
// usage errors, results, the messages of the session and of the file checks) are written in
// English where they are made; a catalog gives each its Hungarian form, matched whole, with
// "%1", "%2", … standing for the parts that vary (a key, a file name, a number, or a message of
// its own, which is translated in turn). A text the catalog does not know is shown as it is.
// The program's named constants (the connection's progress, the field rules' messages, the
// steps of a read or write) come from the localizer in the same language.
#include <QString>

namespace CliTexts {

enum TLanguage { lnEnglish, lnHungarian };

// The language an option names: "hu" or "en" (any case). False for another.
bool ParseLanguage(const QString &_Name, TLanguage &_Language);
// What the environment asks for: Hungarian when its language is "hu", otherwise English.
TLanguage EnvironmentLanguage();
// The short name of a language, as its translation file is named ("hu", "en").
QString Code(TLanguage _Language);

// _Text in _Language.
QString Translate(const QString &_Text, TLanguage _Language);

// The main help (_Command empty) or a command's help in Hungarian; null when there is none.
const char *HungarianHelp(const QString &_Command);

} // namespace CliTexts
