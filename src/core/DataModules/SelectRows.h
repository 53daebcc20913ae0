#pragma once

// The record lines of a select result as the models read them. The request engine hands over
// the module's reply with its line feeds removed: one line per record, each ended by CR, the
// text after the last CR incomplete. A record line is a run of groups, "<" + text + ">": the
// record's index in the module, then its fields in the table's layout. A group ends at the
// first ">", so a value may hold "<" but never ">" (the module's notation has no escape).
#include <QString>
#include <QStringList>

#include <optional>

namespace SelectRows {

// The complete record lines: every piece before the last CR; empty pieces (the module now
// and then sends two line ends) are left out.
QStringList Lines(const QString &_ResultText);

// The groups of a record line: piece 0 is the index, piece n the table's n-th field. Nullopt
// when the line is not exactly a run of groups (text outside the brackets, a group that never
// closes).
std::optional<QStringList> Pieces(const QString &_Line);

// The complete record lines with every ">" removed, for the readers that split a line at
// "<" alone (piece 0 the index). Empty lines are left out, as in Lines.
QStringList BareLines(const QString &_ResultText);

// An integer field's text: empty counts as 0; anything else must be a whole number.
std::optional<int> Integer(const QString &_Text);

} // namespace SelectRows
