/*
 * Builds the rule tables the editors consult before a value is stored, and judges one field's
 * value against them. Each rule list lives in a function-local static TFieldRules built on first
 * use, which indexes its rules by upper-cased field name; OfData maps an in-memory table's name to
 * its rule table. Accepts runs CanChange first (lock tags, reported-only fields, professional
 * line, privilege level) and only then Check (banned characters, field size, then the rule's
 * Refusal by kind). A rule's Adapt callback may reshape it for the current record before Refusal
 * runs, and each refusal becomes a TRuleResult whose text joins the field, the translated constant
 * and the limit.
 */
#include "FieldRules.h"

#include "Common/EditValidators.h"
#include "Common/Localizer.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ModuleProperties.h"

#include <QRegularExpression>

#include <cmath>

namespace {

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

// Joins object, index and rest: Key("IPC", 2, ":CFG.PORT") gives "IPC2:CFG.PORT".
QString Key(const char *_Object, int _Index, const char *_Rest)
{
    return QString::fromLatin1(_Object) + QString::number(_Index) + QString::fromLatin1(_Rest);
}

bool Matches(const QString &_Text, const QString &_Pattern)
{
    // The pattern is anchored, so it must match the whole text, not just a part of it.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(_Pattern));
    return expression.match(_Text).hasMatch();
}

QString Number(double _Value)
{
    // Whole-number text for Range's limit; Decimal formats its own limits with their decimals
    // instead.
    return QString::number(_Value, 'f', 0);
}

// A numeric rule with the out-of-range constant and a limit text such as "0 to 9999"; without a
// level argument it gets plReadOnly, the same level CanChange assumes for a field with no rule.
TFieldRule Range(const QString &_Field, double _Minimum, double _Maximum, int _Level = plReadOnly)
{
    TFieldRule rule;
    rule.Field = _Field;
    rule.Kind = TFieldRule::fkRange;
    rule.Minimum = _Minimum;
    rule.Maximum = _Maximum;
    rule.Level = _Level;
    rule.Constant = S("PropertyValueOutOfRange");
    rule.Limit = QStringLiteral("%1 to %2").arg(Number(_Minimum), Number(_Maximum));
    return rule;
}

// Range with decimals allowed, and the limits shown with them: Decimal(field, 9.5, 30, 1) gives
// the limit "9.5 to 30.0".
TFieldRule Decimal(const QString &_Field, double _Minimum, double _Maximum, int _Decimals)
{
    TFieldRule rule = Range(_Field, _Minimum, _Maximum);
    rule.Decimals = _Decimals;
    rule.Limit = QStringLiteral("%1 to %2").arg(
        QString::number(_Minimum, 'f', _Decimals), QString::number(_Maximum, 'f', _Decimals));
    return rule;
}

// A pattern-checked rule; the kind decides how Refusal uses the pattern, and an empty pattern is
// left to kinds that check by other means (fkTime, fkHexKey, a length-only fkIdentifier).
TFieldRule Masked(const QString &_Field, TFieldRule::TKind _Kind, const char *_Pattern, const char *_Constant,
    const char *_Limit, TMessageType _Type = mtError)
{
    TFieldRule rule;
    rule.Field = _Field;
    rule.Kind = _Kind;
    rule.Pattern = S(_Pattern);
    rule.Constant = S(_Constant);
    rule.Type = _Type;
    rule.Limit = S(_Limit);
    return rule;
}

// A rule carrying only a field and a level, used where the privilege level, or with Pro the
// professional line, is what is checked.
TFieldRule Plain(const QString &_Field, int _Level)
{
    TFieldRule rule;
    rule.Field = _Field;
    rule.Level = _Level;
    return rule;
}

TFieldRule WithLevel(TFieldRule _Rule, int _Level)
{
    _Rule.Level = _Level;
    return _Rule;
}

// Four dotted decimal numbers, each 0 to 255.
const char *const c_IpPattern
    = "((25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])";
const char *const c_EmailPattern = "[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}";

QList<TFieldRule> PropertyRules()
{
    QList<TFieldRule> rules;
    // The module.
    TFieldRule pin
        = Masked(S("GPRS:APN1.PIN.DISPLAY"), TFieldRule::fkPin, "[0-9]{4,8}", "InvalidPin", "4 to 8 digits");
    // The PIN may be changed from administrator level up.
    rules << WithLevel(pin, plAdmin);
    for (const char *field : { "GPRS:APN1.APN", "GPRS:APN1.UN", "GPRS:APN1.PW" })
        rules << Plain(S(field), plAdmin);
    rules << Range(S("GSM:CONF.SLMF.DISPLAY"), 0, 9999, plAdmin);
    TFieldRule time
        = Masked(S("TSTR:CFG.TS.DISPLAY"), TFieldRule::fkTime, "", "WrongTimeWarning", "hh:mm", mtWarning);
    rules << time;
    TFieldRule registrationPin = Masked(S("APPID1:CFG.PW.DISPLAY"), TFieldRule::fkMask, ".{4,8}",
        "RegistrationPinCodeRequired", "4 to 8 characters");
    registrationPin.Required = true;
    registrationPin.Pro = true;
    rules << registrationPin;
    // The professional line's online mode, push devices and cameras.
    TFieldRule onlineMode = Plain(S("SYS:CONF.SMODE"), plReadOnly);
    onlineMode.Pro = true;
    rules << onlineMode;
    // Four push devices and four cameras; device 1's password already has its own required rule
    // above, so only devices 2 to 4 get a plain one.
    for (int n = 1; n <= 4; ++n) {
        QList<TFieldRule> pro;
        for (const char *rest : { ":CFG.NAME", ":CFG.HWNAME", ":CFG.APPID" })
            pro << Plain(Key("APPID", n, rest), plReadOnly);
        if (n > 1)
            pro << Plain(Key("APPID", n, ":CFG.PW.DISPLAY"), plReadOnly);
        for (const char *rest : { ":CFG.NAME", ":CFG.URL.DISPLAY", ":CFG.TYPE" })
            pro << Plain(Key("CAM", n, rest), plReadOnly);
        // Every rule of this block needs the professional line, which CanChange checks before the
        // privilege level.
        for (TFieldRule &rule : pro)
            rule.Pro = true;
        rules << pro;
    }
    // Contact ID identifiers: hexadecimal device and subscriber numbers, a user code of at least
    // four characters, a SIA account of at most six; super administrators only.
    for (const char *field : { "IPC:CFG.DID.HEX", "IPC:CFG.SID.HEX" }) {
        TFieldRule identifier = Masked(S(field), TFieldRule::fkIdentifier, "[0-9A-Fa-f]+",
            "InvalidIdentifier", "3 to 8 hexadecimal digits");
        // Refusal checks MaxLength before the pattern, and MinLength in the fkIdentifier case.
        identifier.MinLength = 3;
        identifier.MaxLength = 8;
        rules << WithLevel(identifier, plSuperAdmin);
    }
    TFieldRule userCode
        = Masked(S("IPC:CFG.UC"), TFieldRule::fkIdentifier, "", "InvalidIdentifier", "at least 4 characters");
    userCode.MinLength = 4;
    rules << WithLevel(userCode, plSuperAdmin);
    // The pattern .{0,6} caps the account at six characters.
    rules << WithLevel(Masked(S("IPC:CFG.SIAID"), TFieldRule::fkIdentifier, ".{0,6}", "InvalidIdentifier",
                           "at most 6 characters"),
        plSuperAdmin);
    // The test report's period is in hours (one week at most); the supply thresholds are
    // volts with one decimal, the restore threshold never below 10 V.
    rules << Range(S("TSTR:CFG.TP"), 1, 168) << Range(S("ARM:CFG.ATIM"), 0, 600)
          << Range(S("ARM:CFG.ACNT"), 0, 99) << Decimal(S("ERR:CFG.P1L.DISPLAY"), 9.5, 30, 1)
          << Decimal(S("ERR:CFG.P1H.DISPLAY"), 10, 30, 1);
    // Counters and delays from 0 to 9999 at Range's default level.
    for (const char *field : { "MDM1:CFG.NWCE", "MDM1:CFG.VE", "GPRS:APN1.ICCL", "GSM:CONF.SLM.DISPLAY",
             "GSM:CONF.OCL.DISPLAY", "SMSC:CFG.SDT", "GVOICE:CFG.NVM", "GVOICE:CFG.NVS", "GVOICE:CFG.NVS2" })
        rules << Range(S(field), 0, 9999);
    // Data traffic: warnings in MB, the month's turning day (a day every month has), the
    // rounding unit in KB.
    rules << Range(S("MDM1:CFG.NC"), 0, 7) << Range(S("MLC:CFG.LIMA1.DISPLAY"), 0, 2047)
          << Range(S("MLC:CFG.LIMA2.DISPLAY"), 0, 2047) << Range(S("MLC:CFG.MDA"), 1, 28)
          << Range(S("MLC:CFG.TRUA.DISPLAY"), 0, 1024) << Range(S("EV:CCFG.MAX"), 0, 99);

    // The channels.
    for (int n = 1; n <= 4; ++n) {
        for (const char *rest : { ":CFG.NAME", ":CFG.IP", ":CFG.PROTO", ":CFG.NP", ":CFG.FORCE" })
            rules << Plain(Key("IPC", n, rest), plAdmin);
        // The port spans the full 16-bit range.
        rules << Range(Key("IPC", n, ":CFG.PORT"), 0, 65535, plAdmin);
        // The life signal follows the channel's protocol.
        TFieldRule lifeSignal = Range(Key("IPC", n, ":CFG.LFQ.DISPLAY"), EditValidators::LifeSignalMinimum,
            EditValidators::LifeSignalMaximum, plAdmin);
        const QString protocol = Key("IPC", n, ":CFG.PROTO");
        // Adapt runs at each check with the current context: when this channel's protocol field
        // reads "SIA IP", the maximum becomes SiaLifeSignalMaximum and the limit text is rebuilt;
        // otherwise the rule is used as it stands. The protocol key is captured by value because
        // the lambda is stored in the rule and called long after this loop.
        lifeSignal.Adapt = [protocol](const TFieldRule &_Rule, const TRuleContext &_Context) {
            TFieldRule adapted = _Rule;
            const TMemField *field = _Context.Record ? _Context.Record->FindField(protocol) : nullptr;
            if (field && field->AsString() == QLatin1String("SIA IP")) {
                adapted.Maximum = EditValidators::SiaLifeSignalMaximum;
                adapted.Limit
                    = QStringLiteral("%1 to %2").arg(Number(adapted.Minimum), Number(adapted.Maximum));
            }
            return adapted;
        };
        rules << lifeSignal;
        // fkHexKey takes any text of up to 16 characters or exactly 32 hexadecimal digits; Refusal
        // leaves this kind out of its length cap so that 32 digits can pass.
        rules << Masked(Key("IPC", n, ":CFG.CRK"), TFieldRule::fkHexKey, "", "InvalidAesKey",
            "at most 16 characters, or 32 hexadecimal digits");
        rules << Masked(Key("EMAIL", n, ":CFG.ADDR"), TFieldRule::fkEmail, c_EmailPattern,
            "InvalidEmailAddress", "name@domain");
        rules << Plain(Key("SMSC", n, ":CFG.NAME"), plAdmin) << Plain(Key("SMSC", n, ":CFG.PHNR"), plAdmin);
        rules << Range(Key("GSMC", n, ":CFG.TD"), 0, 999);
    }
    return rules;
}

QList<TFieldRule> SettingsRules()
{
    QList<TFieldRule> rules;
    const QList<std::pair<const char *, const char *>> identifiers = {
        { "ZAX_GROUP_IDENTIFIER", "[0-9A-Fa-f]{1,5}" },
        { "ZAX_IDENTIFIER", "[0-9A-Fa-f]{1,8}" },
        { "NIVOMON_IDENTIFIER", "([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}" },
        { "DAVEZAV_IDENTIFIER", "[0-9]{1,20}" },
    };
    // The pattern doubles as the limit text, and a mismatch is a warning, not an error.
    for (const auto &[field, pattern] : identifiers)
        rules << Masked(
            S(field), TFieldRule::fkMask, pattern, "WrongModuleIdentifierWarning", pattern, mtWarning);
    // A malformed module address is only a warning.
    rules << Masked(
        S("UDP_MODULE_IP"), TFieldRule::fkMask, c_IpPattern, "WrongModuleIpWarning", "a.b.c.d", mtWarning);
    return rules;
}

// A text of the record tables that refuses the characters _Accepts does not take.
TFieldRule Characters(const char *_Field, bool (*_Accepts)(QChar), const char *_Limit)
{
    // Administrator level; Refusal tests the value with _Accepts right after the length cap,
    // before the empty and kind checks.
    TFieldRule rule = Plain(S(_Field), plAdmin);
    rule.Accepts = _Accepts;
    rule.Constant = S("InvalidCharacters");
    rule.Limit = S(_Limit);
    return rule;
}

// The characters of a user's name (an input's, an event's, a template's).
TFieldRule NameCharacters(const char *_Field)
{
    return Characters(_Field, &EditValidators::InputNameCharAccepted, "no ~ < > = | & $ % \" , ^ ? '");
}

// The record tables: any change needs administrator rights (the protected settings super
// administrator rights); Contact ID codes are three hexadecimal digits; input names keep to
// the characters the module takes.
QList<TFieldRule> EventRules()
{
    QList<TFieldRule> rules;
    TFieldRule code
        = Masked(S("CCODE"), TFieldRule::fkMask, "[0-9A-Fa-f]{3}", "InvalidCidCode", "3 hexadecimal digits");
    // Refusal matches the code against exactly three hexadecimal digits.
    rules << WithLevel(code, plAdmin);
    // Alarm or recovery: a record of another type vanishes from every read of the module.
    TFieldRule type
        = Masked(S("CTYPE"), TFieldRule::fkMask, "[13]", "InvalidValue", "1 (alarm) or 3 (recovery)");
    // Required makes an empty type fail with InvalidValue instead of passing as empty values do.
    type.Required = true;
    rules << WithLevel(type, plAdmin);
    // Partition and zone are decimal: two and three digits.
    rules << WithLevel(
        Masked(S("CPART"), TFieldRule::fkMask, "[0-9]{2}", "InvalidIdentifier", "2 digits"), plAdmin);
    rules << WithLevel(
        Masked(S("CZONE"), TFieldRule::fkMask, "[0-9]{3}", "InvalidIdentifier", "3 digits"), plAdmin);
    // Names, messages and commands keep to the characters the module's notation carries.
    rules << NameCharacters("NAME")
          << Characters("MSG", &EditValidators::MessageCharAccepted, "no ~ < > | & % \" , ^ ? '")
          // A command read from the module may hold a blank; the dialog's mask keeps new ones out.
          << NameCharacters("CMD");
    return rules;
}

// A template's name keeps to the characters of an event's name.
QList<TFieldRule> ShemaRules()
{
    return { NameCharacters("NAME") };
}

// A voice slot's caption, changed in place in its grid: the characters of a name.
QList<TFieldRule> VoiceCaptionRules()
{
    return { NameCharacters("CAPTION") };
}

// An input's name: the name characters and at most 20 of them, since MaxLength overrides the
// field's size in Refusal.
QList<TFieldRule> InputRules()
{
    TFieldRule name = NameCharacters("NAME");
    name.MaxLength = 20;
    return { name };
}

QString Translated(const QString &_Constant)
{
    // The constant itself is passed as the fallback text when the localizer has none for it.
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

bool ReadNumber(QString _Text, double &_Number)
{
    bool ok = false;
    _Number = _Text.replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    return ok;
}

} // namespace

// Takes a snapshot of the privilege level, the product line and the time separator, and points
// Record at the module properties table, where Check and CanChange look up field sizes and tags.
TRuleContext TRuleContext::Of(const TdmMain &_Main)
{
    TRuleContext context;
    context.PrivilegeLevel = _Main.Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).AsInteger();
    context.ProVersion = _Main.Setting(QStringLiteral("IS_PRO_VERSION")).AsBoolean();
    context.TimeSeparator = _Main.TimeSeparator();
    context.Record = &_Main.mdModuleProperties();
    return context;
}

// ---------------------------------------------------------------------------------------------
// One rule

QString TFieldRule::Refusal(const QString &_Value, const TRuleContext &_Context, int _FieldSize) const
{
    // Trace: the input name rule (MaxLength 20) refuses a 21-character name before its characters
    // are looked at; a pattern rule answers with its own constant, and a range, text or
    // constant-less rule with ValueTooLong.
    const int maxLength = MaxLength > 0 ? MaxLength : _FieldSize;
    if (maxLength > 0 && _Value.size() > maxLength && Kind != fkHexKey)
        return Constant.isEmpty() || Kind == fkRange || Kind == fkText ? S("ValueTooLong") : Constant;
    if (Accepts && !EditValidators::TextAccepted(_Value, Accepts))
        return Constant.isEmpty() ? S("InvalidCharacters") : Constant;
    // An empty value passes unless the rule is Required; even then a rule without a constant
    // returns an empty text, which passes.
    if (_Value.isEmpty())
        return Required ? Constant : QString();
    switch (Kind) {
    case fkText:
        return {};
    case fkRange: {
        double number = 0;
        // Example: Range 1 to 168 on "2,5" reads 2.5 and, with Decimals 0, gives InvalidValue;
        // "200" gives the rule's out-of-range constant.
        if (!ReadNumber(_Value, number))
            return S("InvalidValue");
        if (Decimals == 0 && number != std::floor(number))
            return S("InvalidValue");
        return number < Minimum || number > Maximum ? Constant : QString();
    }
    case fkMask:
    case fkPin:
    case fkEmail:
        return Matches(_Value, Pattern) ? QString() : Constant;
    case fkIdentifier:
        if (_Value.size() < MinLength || (!Pattern.isEmpty() && !Matches(_Value, Pattern)))
            return Constant;
        return {};
    case fkHexKey: {
        const qsizetype size = _Value.size();
        // So 17 to 31 characters are refused, and so are 32 characters that are not all
        // hexadecimal digits.
        if (size <= 16 || (size == 32 && Matches(_Value, S("[0-9a-fA-F]+"))))
            return {};
        return Constant;
    }
    case fkTime:
        // Hours 0 to 23 with one or two digits, the current separator escaped so that a '.' is
        // taken literally, then minutes 00 to 59: with ':', "7:05" and "23:59" pass and "24:00" is
        // refused.
        return Matches(_Value,
                   S("([01]?[0-9]|2[0-3])") + QRegularExpression::escape(_Context.TimeSeparator)
                       + S("[0-5][0-9]"))
            ? QString()
            : Constant;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The tables

TFieldRules::TFieldRules(const QString &_Name, const QList<TFieldRule> &_Rules)
    : m_Name(_Name)
    , m_Rules(_Rules)
{
    // Keys are upper-cased, which makes Find case-insensitive.
    for (qsizetype i = 0; i < m_Rules.size(); ++i)
        m_Index.insert(m_Rules.at(i).Field.toUpper(), i);
}

const TFieldRules &TFieldRules::ModuleProperties()
{
    // Built on first call and kept for the rest of the program, so the pointers handed out by
    // Table and OfData stay valid.
    static const TFieldRules rules(S("mdModuleProperties"), PropertyRules());
    return rules;
}

const TFieldRules &TFieldRules::Settings()
{
    static const TFieldRules rules(S("mdSettings"), SettingsRules());
    return rules;
}

const TFieldRules *TFieldRules::Table(const QString &_Name)
{
    // The three event tables share EventRules but are separate objects with their own names;
    // CFGACR has no rules, so only lock tags and the default plReadOnly level apply to its fields.
    static const TFieldRules inEvents(S("INEV"), EventRules());
    static const TFieldRules serviceEvents(S("SRVEV"), EventRules());
    static const TFieldRules commands(S("UEVCFG"), EventRules());
    static const TFieldRules inputs(S("INCF"), InputRules());
    static const TFieldRules shemas(S("EVSCH"), ShemaRules());
    static const TFieldRules voiceCaptions(S("VFLIST"), VoiceCaptionRules());
    static const TFieldRules permissions(S("CFGACR"), {});
    for (const TFieldRules *rules :
        { &inEvents, &serviceEvents, &commands, &inputs, &shemas, &voiceCaptions, &permissions }) {
        if (rules->Name() == _Name)
            return rules;
    }
    return nullptr;
}

const TFieldRules *TFieldRules::OfData(const QString &_DataName)
{
    if (_DataName == ModuleProperties().Name())
        return &ModuleProperties();
    if (_DataName == Settings().Name())
        return &Settings();
    // The record tables' models, by the name of their in-memory table.
    const QList<std::pair<const char *, const char *>> tables = { { "mdInEvents", "INEV" },
        { "mdServiceEvents", "SRVEV" }, { "mdUevCfg", "UEVCFG" }, { "mdInputs", "INCF" },
        { "mdShemas", "EVSCH" }, { "mdVoiceCaptions", "VFLIST" }, { "mdAdminPermissions", "CFGACR" } };
    // An unknown name gives nullptr here, and so does a rule table's own name such as "INEV",
    // because only the in-memory names are mapped.
    for (const auto &[data, table] : tables) {
        if (_DataName == QLatin1String(data))
            return Table(S(table));
    }
    return nullptr;
}

const QStringList &TFieldRules::DerivedFields()
{
    // The time zone's offset and daylight-saving rules follow the zone; the networks are what
    // the module reports about itself.
    static const QStringList fields { S("SYS:DATE.TZ"), S("SYS:DATE.DLEN"), S("SYS:DATE.DLSUM"),
        S("SYS:DATE.DLWIN"), S("MDM1:CFG.NC") };
    return fields;
}

const TFieldRule *TFieldRules::Find(const QString &_Field) const
{
    // Falls back to the name with the display and then the hex suffix, so a module key finds its
    // shown companion's rule; Check throws such a match away, while CanChange keeps it for the
    // level.
    const QString key = _Field.toUpper();
    auto it = m_Index.constFind(key);
    if (it == m_Index.cend())
        it = m_Index.constFind(key + ModuleProperties::DisplaySuffix);
    if (it == m_Index.cend())
        it = m_Index.constFind(key + ModuleProperties::HexSuffix);
    return it == m_Index.cend() ? nullptr : &m_Rules.at(it.value());
}

TFieldRule TFieldRules::Effective(const TFieldRule &_Rule, const TRuleContext &_Context) const
{
    return _Rule.Adapt ? _Rule.Adapt(_Rule, _Context) : _Rule;
}

TRuleResult TFieldRules::Refused(
    const QString &_Key, const QString &_Constant, TMessageType _Type, const QString &_Limit)
{
    TRuleResult result;
    result.Constant = _Constant;
    result.Type = _Type;
    // Example: "TSTR:CFG.TP", PropertyValueOutOfRange and limit "1 to 168" give "TSTR:CFG.TP: "
    // plus the translated text plus " (1 to 168)".
    result.Text = _Key + QStringLiteral(": ") + Translated(_Constant)
        + (_Limit.isEmpty() ? QString() : QStringLiteral(" (") + _Limit + QLatin1Char(')'));
    return result;
}

TRuleResult TFieldRules::Check(
    const QString &_Field, const QString &_Value, const TRuleContext &_Context) const
{
    // The module's notation cannot carry these: "A>B" would read back as "AB".
    if (this != &Settings()) {
        for (const QChar character : _Value) {
            if (character == u'>' || character == u'~' || character.unicode() == 0)
                return Refused(_Field, S("InvalidCharacters"), mtError, QStringLiteral("no > ~ or NUL"));
        }
    }
    const TMemField *field = _Context.Record ? _Context.Record->FindField(_Field) : nullptr;
    // Only a text field gives a size; 0 means the field sets no length cap.
    const int size = field && field->DataType() == ftString ? field->Size() : 0;
    const TFieldRule *found = Find(_Field);
    // A module key is checked by the rule of its own name only: its companion's rule is about
    // the shown value, which the key does not hold.
    if (found && found->Field.compare(_Field, Qt::CaseInsensitive) != 0)
        found = nullptr;
    // A field without a rule of its own is checked only against its field's size.
    if (!found) {
        if (size > 0 && _Value.size() > size)
            return Refused(
                _Field, S("ValueTooLong"), mtError, QStringLiteral("at most %1 characters").arg(size));
        return {};
    }
    const TFieldRule rule = Effective(*found, _Context);
    const QString constant = rule.Refusal(_Value, _Context, size);
    if (constant.isEmpty())
        return {};
    const int maxLength = rule.MaxLength > 0 ? rule.MaxLength : size;
    // A length refusal gets its limit from the cap actually used, not from the rule's stored limit
    // text.
    const QString limit = constant == QLatin1String("ValueTooLong")
        ? QStringLiteral("at most %1 characters").arg(maxLength)
        : rule.Limit;
    return Refused(_Field, constant, rule.Type, limit);
}

TRuleResult TFieldRules::CanChange(const QString &_Field, const TRuleContext &_Context) const
{
    if (const TMemField *field = _Context.Record ? _Context.Record->FindField(_Field) : nullptr) {
        if (field->Tag() >= ModuleProperties::TagLocked)
            return Refused(_Field, S("FieldLockedByModule"), mtError);
        // Once past the lock test the tag is below TagLocked, so the modulo test holds only for a
        // tag of 0: such a property is reported by the module unless it is a display companion;
        // derived fields follow other values.
        const bool reportedOnly = this == &ModuleProperties()
            && ((field->Tag() % ModuleProperties::TagLocked == 0 && !ModuleProperties::IsDisplayField(_Field))
                || DerivedFields().contains(_Field, Qt::CaseInsensitive));
        if (reportedOnly)
            return Refused(_Field, S("FieldReportedOnly"), mtError);
    }
    const TFieldRule *rule = Find(_Field);
    // Refusals come in order: lock, reported only, professional line, then privilege; a field
    // without a rule needs plReadOnly.
    if (rule && rule->Pro && !_Context.ProVersion)
        return Refused(_Field, S("FieldNeedsProVersion"), mtError);
    const int level = rule ? rule->Level : plReadOnly;
    // Example: a context below plSuperAdmin on IPC:CFG.DID.HEX, whose rule needs plSuperAdmin,
    // gives FieldNeedsSuperAdmin.
    if (_Context.PrivilegeLevel < level)
        return Refused(
            _Field, S(level >= plSuperAdmin ? "FieldNeedsSuperAdmin" : "FieldNeedsAdmin"), mtError);
    return {};
}

TRuleResult TFieldRules::Accepts(
    const QString &_Field, const QString &_Value, const TRuleContext &_Context) const
{
    TRuleResult result = CanChange(_Field, _Context);
    // The permission comes first, so a locked or forbidden field reports that and its value is
    // never checked.
    return result.Ok() ? Check(_Field, _Value, _Context) : result;
}

QStringList TFieldRules::FieldsOfLevel(int _Level) const
{
    QStringList fields;
    // Reads the stored rules, so a rule's level is the one it was built with; Adapt is not applied
    // here.
    for (const TFieldRule &rule : m_Rules) {
        if (rule.Level == _Level)
            fields << rule.Field;
    }
    return fields;
}
