#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

class TMemData;
class TMemRecord;

// The value types of an in-memory table's fields.
enum TFieldType : quint8 {
    ftString, // text; Size is the length editors allow (0: no limit), never a cut
    ftInteger, // 32-bit integer
    ftLargeInt, // 64-bit integer
    ftBoolean,
    ftFloat, // double
    ftDateTime, // local date and time, to the second in its text form
};

// A failure of an in-memory table operation: a value that does not convert to its field's
// type, an unknown field, a write outside edit state, a malformed table file.
class EMemDataError : public std::runtime_error
{
public:
    explicit EMemDataError(const QString &_Message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// One typed, named column of a TMemData. The field object belongs to its table and stays
// valid as long as the table keeps its structure. Reads and writes through the As… accessors
// address the table's current record; writes need the table in edit or insert state and run
// the field's change handler on every assignment (also when the value stays the same), unless
// the table's change handlers are muted.
//
// A null value is an empty QVariant; its text form is the empty text. Text forms: integers in
// decimal, Booleans "True"/"False", floats with "." and the shortest exact digits, date-times
// as "yyyy.MM.dd. HH:mm:ss".
class TMemField
{
public:
    using TChangeHandler = std::function<void(TMemField &)>;
    using TCalculator = std::function<QVariant(const TMemRecord &)>;

    TMemField(const TMemField &) = delete;
    TMemField &operator=(const TMemField &) = delete;

    TMemData &Table() const { return *m_Table; }
    int Index() const { return m_Index; }
    const QString &Name() const { return m_Name; }
    TFieldType DataType() const { return m_DataType; }
    int Size() const { return m_Size; }

    // The classification a table gives its fields (for the module tables: 1 written on add and
    // modify, 2 on add only, 0 never, plus 10 while locked).
    int Tag() const { return m_Tag; }
    void SetTag(int _Tag) { m_Tag = _Tag; }
    // Hidden fields are left out of the table file and, by default, out of grids.
    bool Visible() const { return m_Visible; }
    void SetVisible(bool _Visible) { m_Visible = _Visible; }
    // A hint for editors and grids; code may still write the field.
    bool ReadOnly() const { return m_ReadOnly; }
    void SetReadOnly(bool _ReadOnly) { m_ReadOnly = _ReadOnly; }
    QString DisplayLabel() const { return m_DisplayLabel.isEmpty() ? m_Name : m_DisplayLabel; }
    void SetDisplayLabel(const QString &_Label) { m_DisplayLabel = _Label; }
    // The value a new record starts with, before the table's new-record handler runs.
    const QVariant &DefaultValue() const { return m_DefaultValue; }
    void SetDefaultValue(const QVariant &_Value);

    // A calculated field is not stored: its value is computed from the other fields of the
    // record whenever it is read, and it cannot be written.
    bool Calculated() const { return bool(m_Calculator); }
    void SetCalculator(TCalculator _Calculator) { m_Calculator = std::move(_Calculator); }
    const TCalculator &Calculator() const { return m_Calculator; }

    void SetOnChange(TChangeHandler _Handler) { m_OnChange = std::move(_Handler); }
    const TChangeHandler &OnChange() const { return m_OnChange; }

    // The current record's value.
    QVariant Value() const;
    void SetValue(const QVariant &_Value);
    bool IsNull() const { return Value().isNull(); }
    void Clear() { SetValue(QVariant()); }

    QString AsString() const { return ToText(Value()); }
    void SetAsString(const QString &_Text) { SetValue(_Text); }
    int AsInteger() const;
    void SetAsInteger(int _Value) { SetValue(_Value); }
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 _Value) { SetValue(_Value); }
    bool AsBoolean() const;
    void SetAsBoolean(bool _Value) { SetValue(_Value); }
    double AsFloat() const;
    void SetAsFloat(double _Value) { SetValue(_Value); }
    QDateTime AsDateTime() const;
    void SetAsDateTime(const QDateTime &_Value) { SetValue(_Value); }

    // _Value in this field's stored form (a text is kept whole, whatever its Size). Throws
    // EMemDataError when it does not convert.
    QVariant Convert(const QVariant &_Value) const;
    // The text form of a value stored in this field.
    QString ToText(const QVariant &_Stored) const;

    // The conversions behind Convert, for any type. An empty text gives null.
    static QVariant ConvertTo(TFieldType _Type, const QVariant &_Value);
    static QString FormatDateTime(const QDateTime &_Value);
    // Reads "yyyy.MM.dd." with an optional time "H:mm" or "H:mm:ss"; the dot after the day
    // may be missing. An invalid QDateTime when the text does not match.
    static QDateTime ParseDateTime(const QString &_Text);
    static QString TypeName(TFieldType _Type);

private:
    friend class TMemData;
    TMemField(TMemData *_Table, int _Index, const QString &_Name, TFieldType _DataType, int _Size);

    TMemData *m_Table;
    int m_Index;
    QString m_Name;
    TFieldType m_DataType;
    int m_Size;
    int m_Tag = 0;
    bool m_Visible = true;
    bool m_ReadOnly = false;
    QString m_DisplayLabel;
    QVariant m_DefaultValue;
    TCalculator m_Calculator;
    TChangeHandler m_OnChange;
};
