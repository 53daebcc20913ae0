// TdmMain: the alarm inputs (module table "INCF") and their sensitivities, which the module
// keeps in milliseconds and the user edits as a number in a unit.
#include "Common/LogType.h"
#include "Connection/DataSlot.h"
#include "DBHelper.h"
#include "FlagGuard.h"
#include "MainDM.h"
#include "MemData.h"
#include "PropertyConversions.h"
#include "RecordTable.h"
#include "SelectRows.h"

namespace {

const QString InputTable = QStringLiteral("INCF");
// QuantityChanged finds a quantity's four fields from the text before the first dot, so
// "ISEN.DISPLAY" and "ISEN" both lead back to "ISEN".
const QString Quantities[] = { QStringLiteral("ISEN"), QStringLiteral("OSEN") };

// Unit ids that OptimizeTimeMeValue and OptimizeLsTimeMeValue write into a quantity's .ME field.
constexpr int Millisecond = 1, Second = 2, Minute = 3, Hour = 4;
// Milliseconds per unit, matched with the ids above when a unit is picked from a module value,
// e.g. 60000 = 60 * 1000.
constexpr qint64 SecondRate = 1000, MinuteRate = 60000, HourRate = 3600000;

// The number after "IN" in an input's name; 0 for anything else.
int InputIndex(const QString &_Id)
{
    // A bare "IN" has nothing to parse and gives 0.
    if (!_Id.startsWith(QLatin1String("IN")) || _Id.size() == 2)
        return 0;
    bool ok = false;
    const int index = _Id.mid(2).toInt(&ok);
    // The digit test turns away a sign that toInt accepts: "IN12" gives 12, while "IN-3" and
    // "IN+3" give 0.
    return ok && index >= 0 && _Id.mid(2).at(0).isDigit() ? index : 0;
}

} // namespace

// Defines the columns of the input table. Each quantity gets four fields: the milliseconds the
// module keeps, the number shown, the unit id in .ME and the milliseconds per unit in .RATE. The
// defaults agree with each other: 5 ms shows as 5 in unit Millisecond with rate 1.
void TdmMain::CreateInputs()
{
    TMemData &inputs = *m_Inputs;
    inputs.AddField(RecordFields::Status, ftInteger, 0, 0).SetDefaultValue(int(ssNone));
    inputs.AddField(QStringLiteral("ID"), ftString, 10, 1).SetDefaultValue(QString());
    inputs.AddField(QStringLiteral("POL"), ftString, 5, 1).SetDefaultValue(QString());
    for (const QString &quantity : Quantities) {
        inputs.AddField(quantity, ftInteger, 0, 1).SetDefaultValue(5);
        inputs.AddField(quantity + QStringLiteral(".DISPLAY"), ftInteger, 0, 0).SetDefaultValue(5);
        inputs.AddField(quantity + QStringLiteral(".ME"), ftInteger, 0, 0).SetDefaultValue(Millisecond);
        inputs.AddField(quantity + QStringLiteral(".RATE"), ftInteger, 0, 0).SetDefaultValue(1);
    }
    for (const char *name : { "ED", "LD", "H24", "LIM", "FORC", "FOL" })
        inputs.AddField(QString::fromLatin1(name), ftInteger, 0, 1).SetDefaultValue(0);
    inputs.AddField(QStringLiteral("NAME"), ftString, 20, 1).SetDefaultValue(QString());
    // INDEX is computed from ID on each read, so it needs no storing and follows any change of ID.
    inputs.AddCalculatedField(QStringLiteral("INDEX"), ftInteger,
        [](const TMemRecord &_Record) { return InputIndex(_Record.Text(QStringLiteral("ID"))); });
    inputs.SetSortFields({ QStringLiteral("ID") });
    inputs.FilterDeletedRecords();
}

// Only the value, .DISPLAY and .ME fields get the handler, six handlers in all. .RATE gets none,
// so writing it inside QuantityChanged starts no further call.
void TdmMain::WireInputHandlers()
{
    for (const QString &quantity : Quantities) {
        for (const QString &suffix : { QString(), QStringLiteral(".DISPLAY"), QStringLiteral(".ME") })
            m_Inputs->FieldByName(quantity + suffix).SetOnChange([this](TMemField &_Field) {
                QuantityChanged(_Field);
            });
    }
}

void TdmMain::QuantityChanged(TMemField &_Field)
{
    // Without the reentry flag, the display write made from a value change would call back here
    // and write the value again.
    if (m_InitPhase || m_OnQuantityChange)
        return;
    const TFlagGuard guard(m_OnQuantityChange);
    TMemData &table = _Field.Table();
    try {
        // The same base name serves whichever of the three fields changed.
        const QString base = _Field.Name().section(u'.', 0, 0);
        TMemField &value = table.FieldByName(base);
        TMemField &display = table.FieldByName(base + QStringLiteral(".DISPLAY"));
        TMemField &unit = table.FieldByName(base + QStringLiteral(".ME"));
        TMemField &rate = table.FieldByName(base + QStringLiteral(".RATE"));
        // A new display number is turned into milliseconds at the rate of the current unit. For
        // example, 3 in a unit of rate 60000 gives 180000.
        if (&_Field == &display) {
            if (display.IsNull())
                value.Clear();
            else
                value.SetAsLargeInt(display.AsLargeInt() * GetRate(unit.AsInteger()));
        } else if (&_Field == &value) {
            if (value.IsNull()) {
                display.Clear();
            } else if (m_OnReadWriteData) {
                // From the module: the largest unit that shows the value exactly.
                qint64 quantity = 0;
                int measurement = 0, factor = 1;
                // 120000 becomes 2 in Minute and 5000 becomes 5 in Second, while 1500 stays 1500
                // in Millisecond because it is not a whole number of seconds.
                OptimizeTimeMeValue(value.AsLargeInt(), quantity, measurement, factor);
                display.SetAsLargeInt(quantity);
                unit.SetAsInteger(measurement);
                rate.SetAsInteger(factor);
            } else {
                display.SetAsLargeInt(PropertyConversions::RoundHalfEven(
                    double(value.AsLargeInt()) / double(GetRate(unit.AsInteger()))));
            }
        } else if (&_Field == &unit && !m_OnReadWriteData) {
            // The number shown stays; the milliseconds follow the new unit.
            const int oldRate = rate.AsInteger();
            // A stored rate of 0 would divide by zero, so the milliseconds are left as they are.
            if (oldRate == 0)
                return;
            const int newRate = GetRate(unit.AsInteger());
            // Going from Minute to Second with a shown 2 means 120000 / 60000 * 1000 = 2000 ms, so
            // 2 is still shown.
            value.SetAsLargeInt(PropertyConversions::RoundHalfEven(
                double(value.AsLargeInt()) / double(oldRate) * double(newRate)));
            rate.SetAsInteger(newRate);
        }
    } catch (const std::exception &_Error) {
        // Errors from a missing field or a conversion are logged and not passed on. The guard
        // still clears the flag as it goes out of scope.
        Log(ltError, Sender(QStringLiteral("OnQuantityChange")),
            QStringLiteral("(") + table.Name() + QStringLiteral(")") + QString::fromUtf8(_Error.what()));
    }
}

// A unit id that the measurement table lacks counts as rate 1, the same as milliseconds.
int TdmMain::GetRate(int _Measurement) const
{
    const QVariant rate = m_Measurements->Lookup(QStringLiteral("ID"), _Measurement, QStringLiteral("RATE"));
    return rate.isNull() ? 1 : rate.toInt();
}

int TdmMain::GetRateForLS(int _Measurement) const
{
    const QVariant rate
        = m_LsMeasurements->Lookup(QStringLiteral("ID"), _Measurement, QStringLiteral("RATE"));
    return rate.isNull() ? 1 : rate.toInt();
}

// Hours are never picked here. Zero and negative values stay in milliseconds because both tests
// need at least one whole unit.
void TdmMain::OptimizeTimeMeValue(
    qint64 _CurrentQuantity, qint64 &_NewQuantity, int &_NewMeasurement, int &_Rate)
{
    if (_CurrentQuantity >= MinuteRate && _CurrentQuantity % MinuteRate == 0) {
        _NewQuantity = _CurrentQuantity / MinuteRate;
        _NewMeasurement = Minute;
        _Rate = int(MinuteRate);
    } else if (_CurrentQuantity >= SecondRate && _CurrentQuantity % SecondRate == 0) {
        _NewQuantity = _CurrentQuantity / SecondRate;
        _NewMeasurement = Second;
        _Rate = int(SecondRate);
    } else {
        _NewQuantity = _CurrentQuantity;
        _NewMeasurement = Millisecond;
        _Rate = 1;
    }
}

void TdmMain::OptimizeLsTimeMeValue(
    qint64 _CurrentQuantity, qint64 &_NewQuantity, int &_NewMeasurement, int &_Rate)
{
    // 7200000 becomes 2 hours, while 5400000 is not a whole number of hours and goes on to become
    // 90 minutes.
    if (_CurrentQuantity >= HourRate && _CurrentQuantity % HourRate == 0) {
        _NewQuantity = _CurrentQuantity / HourRate;
        _NewMeasurement = Hour;
        _Rate = int(HourRate);
    } else {
        OptimizeTimeMeValue(_CurrentQuantity, _NewQuantity, _NewMeasurement, _Rate);
    }
}

void TdmMain::ConfigureInputs(int _InputCount)
{
    // Adds IN1 to IN<count> with polarity "NO"; other fields keep their defaults. A count of zero
    // or less adds nothing.
    for (int n = 1; n <= _InputCount; ++n) {
        m_Inputs->Append();
        m_Inputs->FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("IN%1").arg(n));
        m_Inputs->FieldByName(QStringLiteral("POL")).SetAsString(QStringLiteral("NO"));
        for (const char *name : { "ED", "LD", "H24" })
            m_Inputs->FieldByName(QString::fromLatin1(name)).SetAsInteger(0);
        m_Inputs->Post();
    }
    m_Inputs->First();
}

void TdmMain::ReadInputs()
{
    StartTableRead(this, QStringLiteral("ReadInputs"), InputTable, QStringLiteral("SelectInputs"),
        [this] { RefreshInputs(); });
}

void TdmMain::RefreshInputs()
{
    // With no data slot the empty text still empties the table, so no earlier inputs remain.
    TDataSlot *slot = DataSlot();
    RefreshInputs(slot ? slot->ResultText() : QString());
}

void TdmMain::RefreshInputs(const QString &_ResultText)
{
    const QString sender = Sender(QStringLiteral("RefreshInputs"));
    // Column order of a module line. The first piece is the row index and is skipped, so a line
    // needs fieldCount + 1 pieces.
    static const char *const fields[]
        = { "ID", "NAME", "POL", "ISEN", "OSEN", "ED", "LD", "H24", "LIM", "FORC", "FOL" };
    constexpr qsizetype fieldCount = qsizetype(std::size(fields));
    {
        // Controls come back when this scope ends, before InputsChanged is emitted.
        const TMemData::TDisableControls quiet(*m_Inputs);
        // The table mirrors the module: a second read must not add the inputs again.
        m_Inputs->EmptyTable();
        for (const QString &line : SelectRows::BareLines(_ResultText)) {
            Log(ltDebug, sender, line);
            // The first character of the line is dropped before it is split at each "<".
            const QStringList pieces = line.mid(1).split(u'<');
            if (pieces.size() < fieldCount + 1) {
                Log(ltWarning, sender, QStringLiteral("Malformed line skipped: ") + line);
                continue;
            }
            try {
                m_Inputs->Append();
                for (qsizetype i = 0; i < fieldCount; ++i)
                    m_Inputs->FieldByName(QString::fromLatin1(fields[i])).SetAsString(pieces.at(i + 1));
                m_Inputs->Post();
            } catch (const std::exception &_Error) {
                // Cancel drops the half-filled record, so one bad value costs only its own line
                // and the other lines still load.
                m_Inputs->Cancel();
                Log(ltError, sender, line + QStringLiteral(": ") + QString::fromUtf8(_Error.what()));
            }
        }
        m_Inputs->First();
    }
    emit InputsChanged();
    StepOperationStatusCallback();
}

bool TdmMain::ModifyInput()
{
    // Each call wraps the table in a new TRecordTable, so nothing is kept between Modify, Post and
    // Cancel.
    return TRecordTable(*m_Inputs).Modify();
}

void TdmMain::PostInput(TRecordStatus _RecordStatus)
{
    TRecordTable(*m_Inputs).Post(_RecordStatus);
}

void TdmMain::CancelInput()
{
    TRecordTable(*m_Inputs).Cancel();
}
