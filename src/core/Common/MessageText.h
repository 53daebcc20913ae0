#pragma once

#include <QString>

// How the message dialog lays out a text: long lines wrapped, doubled line breaks collapsed.
// Kept apart from the dialog so the rules can be tested without a window.
namespace MessageText {

// The width a message line is wrapped at, in characters.
inline constexpr int MessageLineLength = 100;

// Breaks every line longer than _MaxCol characters at its last blank, hyphen or tab that
// keeps the line within _MaxCol characters (a blank or tab at the break is dropped, a hyphen
// stays at the end of the line).
// A line without such a place breaks at its first one after _MaxCol; a line without any
// stays whole. Nothing breaks inside quoted text ("…" or '…'; a quote that is never closed
// quotes nothing). Existing line breaks stay; CR LF and CR become LF.
QString WrapText(const QString &_Text, int _MaxCol = MessageLineLength);

// The text as the message dialog shows it: wrapped at MessageLineLength, then every doubled
// line break (a blank line) replaced by a single one.
QString PrepareMessage(const QString &_Text);

} // namespace MessageText
