#pragma once

// The rules that protect a module's configuration, free of any widget: for each field of a
// model (the property record, the connection settings, the record tables) its kind, range or
// mask, allowed characters and length, who may change it, and the message constant shown when
// an entry is refused. The window's editors, the command line's set and write and the
// configuration apply step all ask the same table, so a value refused in one place is refused
// everywhere with the same message.
//
// A table answers two questions: Check (may this value be stored in the field?) and CanChange
// (may the field be changed at all with these rights, in this lock state?). Both return a
// TRuleResult naming the message constant and a text that names the key and the limit.
#include "Connection/Job.h"

#include <QChar>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TMemData;
class TdmMain;

// Privilege levels of a connection, as the password check gives them.
enum TPrivilegeLevel : int {
    plReadOnly = 0,
    plAdmin = 1,
    plSuperAdmin = 2,
};

// What a check needs to know beyond the value.
struct TRuleContext
{
    int PrivilegeLevel = plSuperAdmin;
    // The module is of the professional line (its online mode, push devices and cameras).
    bool ProVersion = true;
    // The separator between hours and minutes the time fields show.
    QChar TimeSeparator = QLatin1Char(':');
    // The record whose fields are checked (tags say which fields the module keeps locked;
    // some rules follow another field, as a channel's life signal follows its protocol).
    // Null: no lock and no companion field is known.
    const TMemData *Record = nullptr;

    // The context of _Main's property record: the connection's level, its time separator.
    static TRuleContext Of(const TdmMain &_Main);
};

struct TRuleResult
{
    QString Constant;
    TMessageType Type = mtNone;
    // The key, the message in the current language and the limit:
    // "ARM:CFG.ATIM: The value entered is out of the allowed range! (0 to 600)".
    QString Text;

    bool Ok() const { return Constant.isEmpty(); }
};

struct TFieldRule
{
    enum TKind {
        fkText, // any text up to its length
        fkRange, // a whole or decimal number between Minimum and Maximum
        fkMask, // a text that matches Pattern (an empty text passes unless Required)
        fkHexKey, // up to 16 characters, or 32 hexadecimal digits
        fkEmail,
        fkPin, // 4 to 8 digits
        fkIdentifier, // a receiver identifier: hexadecimal digits and / or a length
        fkTime, // hours and minutes with the shown separator
    };

    QString Field;
    TKind Kind = fkText;
    double Minimum = 0;
    double Maximum = 0;
    int Decimals = 0;
    QString Pattern;
    int MinLength = 0;
    // 0: the field's own size limits the length.
    int MaxLength = 0;
    bool Required = false;
    // A character filter (no apostrophe, the input names' characters); null: any.
    bool (*Accepts)(QChar) = nullptr;
    // The level needed to change the field.
    int Level = plReadOnly;
    // Offered by the professional line only (the window hides it otherwise).
    bool Pro = false;
    QString Constant;
    TMessageType Type = mtError;
    // The limit in words, for messages ("0 to 600", "4 to 8 digits").
    QString Limit;
    // A rule that depends on another field of the record (a channel's life signal).
    std::function<TFieldRule(const TFieldRule &_Rule, const TRuleContext &_Context)> Adapt;

    // The message constant that refuses _Value, or empty when it passes.
    QString Refusal(const QString &_Value, const TRuleContext &_Context, int _FieldSize = 0) const;
};

class TFieldRules
{
public:
    TFieldRules(const QString &_Name, const QList<TFieldRule> &_Rules);

    // The module's property record (mdModuleProperties of TdmMain), its keys and their
    // display companions.
    static const TFieldRules &ModuleProperties();
    // The program's settings record: the connection identifiers.
    static const TFieldRules &Settings();
    // A record table by the module's name ("INEV", "EVSCH", …); null for an unknown one.
    static const TFieldRules *Table(const QString &_Name);
    // The table of a model's in-memory table, by its object name; null when there is none.
    static const TFieldRules *OfData(const QString &_DataName);

    const QString &Name() const { return m_Name; }
    // The rule of _Field; for a module key without a rule of its own, the rule of its display
    // companion (".DISPLAY", ".HEX"). Null when the field has no rule.
    const TFieldRule *Find(const QString &_Field) const;
    // The rule as it applies in _Context (a rule that follows another field adapted).
    TFieldRule Effective(const TFieldRule &_Rule, const TRuleContext &_Context) const;

    // Whether _Value may be stored in _Field (its kind, range, mask, characters and length).
    TRuleResult Check(const QString &_Field, const QString &_Value, const TRuleContext &_Context) const;
    // Whether _Field may be changed at all: the module's lock, values the module only reports,
    // the line of the module, the level the field needs.
    TRuleResult CanChange(const QString &_Field, const TRuleContext &_Context) const;
    // Both: CanChange first, then Check.
    TRuleResult Accepts(const QString &_Field, const QString &_Value, const TRuleContext &_Context) const;

    // The fields that need _Level exactly.
    QStringList FieldsOfLevel(int _Level) const;
    // Properties derived from another (shown, never typed), for the property record.
    static const QStringList &DerivedFields();

    // A refusal: _Constant's text in the current language, naming _Key and _Limit.
    static TRuleResult Refused(
        const QString &_Key, const QString &_Constant, TMessageType _Type, const QString &_Limit = {});

private:
    QString m_Name;
    QList<TFieldRule> m_Rules;
    QHash<QString, qsizetype> m_Index;
};
