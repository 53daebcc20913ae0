#pragma once

// What the editing dialogs check before they post an event record or a template, kept apart
// from any widget so the rules can be tested and reused by the command-line tool.
//
// Uniqueness of an event table's key is checked against a list of entries built from the
// visible records: one entry per possible key, holding the record that already has it (or
// none). The edited record passes when every entry with its key is free or its own.
#include "Connection/Job.h"

#include <QList>
#include <QString>
#include <QtGlobal>

struct TValidationRecord
{
    // The record that already holds the key (its RecId), -1 when none does.
    qint64 InnerId = -1;
    QString OutherId; // first key part: input number, service event type or command text
    QString EventType; // second key part: "1" or "3"; empty for SMS commands
    QString PhoneNumbers; // kept empty; no rule reads it
};

using TValidationArray = QList<TValidationRecord>;

// The outcome of a check: the named constant to show, how to show it, and the field that
// should get the focus. Ok when no constant is set.
struct TValidationResult
{
    QString Constant;
    TMessageType Kind = mtNone;
    QString FocusField;

    bool Ok() const { return Constant.isEmpty(); }
    static TValidationResult Passed() { return {}; }
    static TValidationResult Failed(const QString &_Constant, TMessageType _Kind, const QString &_Focus = {})
    {
        return { _Constant, _Kind, _Focus };
    }
};

namespace EventValidation {

// Whether the record _RecId may hold the key (_OutherId, _EventType).
bool IsUniqueKey(
    const TValidationArray &_Array, const QString &_OutherId, const QString &_EventType, qint64 _RecId);

// Inputs 5 and 6 double as arming inputs in some arm modes (ARM:CFG.MODE): input 5 is taken
// in mode 3, input 6 in modes 1, 2 and 3; no event may be set for a taken input.
bool IsInputAvailable(int _Input, int _ArmMode);

// The first empty one of code, partition and zone (in this order), or an empty text.
QString FirstEmptyCidField(const QString &_Code, const QString &_Partition, const QString &_Zone);

// The first one of code, partition and zone (in this order) that is filled in but not of its
// length (three, two and three characters), or an empty text.
QString FirstMalformedCidField(const QString &_Code, const QString &_Partition, const QString &_Zone);
// Whether a filled-in code (CCODE, CZONE: three characters) or partition (CPART: two) has its
// length; an empty one passes here (it is missing, not malformed).
bool IsCidFieldLength(const QString &_Field, const QString &_Value);

} // namespace EventValidation
