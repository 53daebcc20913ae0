/*
 * Manages the input event table, where each record ties an input number (INID) and an event type
 * (CTYPE) to its report codes; INID and CTYPE together form the record key. A second table, mdIns,
 * lists the inputs the module has and is rebuilt from the main model's inputs whenever they
 * change. Changing a record's input rewrites its report codes. Validation adds to the shared event
 * checks whether the chosen input may be used under the module's arm mode, read from ARM:CFG.MODE.
 */
#include "InEventsDM.h"

#include "MainDM.h"
#include "MemData.h"
#include "SelectRows.h"

#include <algorithm>

namespace {

const QString c_Inid = QStringLiteral("INID");
const QString c_CType = QStringLiteral("CTYPE");

// The number of an input name "IN" + n; 0 when the name is not of that form.
int InputNumber(const QString &_Id)
{
    if (!_Id.startsWith(QLatin1String("IN")))
        return 0;
    bool ok = false;
    const int number = _Id.mid(2).toInt(&ok);
    return ok && number > 0 ? number : 0;
}

} // namespace

TdmInEvents::TdmInEvents(QObject *_Parent, TLocalizer *_Localizer)
    : TdmEventTable(QStringLiteral("dmInEvents"), QStringLiteral("mdInEvents"), QStringLiteral("INEV"),
        QStringLiteral("mdInEventTypes"), _Parent, _Localizer)
    , m_Ins(&CreateMemData(QStringLiteral("mdIns")))
{
    CreateTable(QList<TFieldDef> { Int("STATUS", 0), Int("INID"), Str("NAME", 31), Str("CCODE", 4),
                    Str("CTYPE", 4), Str("CPART", 4), Str("CZONE", 4), Str("SNAME", 20) }
        + Ints("S", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 })
        + QList<TFieldDef> { Str("MSG", 45), Str("RP1", 100), Str("RP1.DISPLAY", 10, 0), Str("UID", 11, 2) }
        + Ints("E", { 1, 2, 3, 4 }) + Ints("P", { 1, 2, 3, 4 })
        + QList<TFieldDef> { Str("CAM", 5), Str("RP2", 100), Str("RP2.DISPLAY", 50, 0), Int("VI") }
        + Ints("T", { 1, 2, 3, 5, 6, 7, 8, 9, 10, 4 }));
    // A change of INID reaches OnInputChange, which rewrites CCODE, CPART and CZONE.
    Memdata().FieldByName(c_Inid).SetOnChange([this](TMemField &_Field) { OnInputChange(_Field); });

    m_Ins->AddField(QStringLiteral("ID"), ftString, 5);
    m_Ins->AddField(QStringLiteral("CAPTION"), ftString, 10);
}

TdmInEvents::~TdmInEvents() = default;

void TdmInEvents::AttachMain(TdmMain *_Main)
{
    TdmEventTable::AttachMain(_Main);
    // The input list is rebuilt each time the main model reports changed inputs.
    if (_Main)
        connect(_Main, &TdmMain::InputsChanged, this, [this] { InitIns(); });
}

void TdmInEvents::Init()
{
    TdmEventTable::Init();
    InitIns();
}

void TdmInEvents::Localize()
{
    TdmEventTable::Localize();
}

QStringList TdmInEvents::RowLayout() const
{
    return QStringList { c_Inid, QString(), QStringLiteral("NAME"), QStringLiteral("UID") } + RowTail();
}

void TdmInEvents::InitNewRecord()
{
    Set(c_Inid, 1);
    Set(c_CType, QStringLiteral("1"));
    Set(QStringLiteral("UID"), NewUid());
    Set(QStringLiteral("VI"), 1);
    Set(QStringLiteral("SNAME"), QStringLiteral("DEFAULT"));
}

QString TdmInEvents::CheckRow(const QStringList &_Pieces) const
{
    const QString why = TdmEventTable::CheckRow(_Pieces);
    if (!why.isEmpty())
        return why;
    // A missing or unreadable second piece counts as 0 and is refused like any number below 1.
    if (SelectRows::Integer(_Pieces.value(1)).value_or(0) < 1)
        return QStringLiteral("no input number");
    return {};
}

void TdmInEvents::OnInputChange(TMemField &_Field)
{
    // An input event reports a burglary zone of partition 1 whose zone is the input.
    Set(QStringLiteral("CCODE"), QStringLiteral("130"));
    Set(QStringLiteral("CPART"), QStringLiteral("01"));
    // The zone is the input number padded to three digits: input 5 gives "005", input 12 gives
    // "012".
    Set(QStringLiteral("CZONE"), QStringLiteral("%1").arg(_Field.AsInteger(), 3, 10, QLatin1Char('0')));
}

std::pair<QString, QString> TdmInEvents::RecordKey() const
{
    return { Get(c_Inid), Get(c_CType) };
}

bool TdmInEvents::HasInEvent(int _Index) const
{
    return Memdata().FindRow({ c_Inid }, { _Index }) >= 0;
}

void TdmInEvents::DeleteInEvents(int _Index)
{
    TMemData &table = Memdata();
    table.CheckBrowseMode();
    // A pending edit is settled first. Record ids are gathered before anything is deleted, because
    // each deletion shifts the row numbers the loop would still walk.
    QList<quint64> records;
    for (int row = 0; row < table.RecordCount(); ++row) {
        if (table.RowValue(row, c_Inid).toInt() == _Index)
            records << table.RecIdOfRow(row);
    }
    for (const quint64 record : std::as_const(records)) {
        table.GotoRecId(record);
        DeleteRecord();
    }
}

QList<int> TdmInEvents::InputsTakenByArmMode(int _ArmMode) const
{
    QList<int> inputs;
    // Only inputs 5 and 6 are checked; an input counts when the arm mode makes it unavailable and
    // an event still names it.
    for (const int input : { 5, 6 }) {
        if (!EventValidation::IsInputAvailable(input, _ArmMode) && HasInEvent(input))
            inputs << input;
    }
    return inputs;
}

QString TdmInEvents::ArmModeWarningConstant(const QList<int> &_Inputs)
{
    if (_Inputs.isEmpty())
        return {};
    // Each taken input is appended to the base name: inputs 5 and 6 give "ArmModeWarningZ6IN5IN6",
    // and input 6 alone gives "ArmModeWarningZ6IN6".
    QString constant = QStringLiteral("ArmModeWarningZ6");
    for (const int input : _Inputs)
        constant += QStringLiteral("IN") + QString::number(input);
    return constant;
}

void TdmInEvents::InitIns(const TMemData *_Inputs)
{
    // The list is emptied first, so a null input table leaves no inputs.
    m_Ins->EmptyTable();
    if (!_Inputs)
        return;
    QList<int> numbers;
    for (int row = 0; row < _Inputs->RecordCount(); ++row) {
        // Only IDs of the form "IN" plus a positive number count: "IN3" and "IN03" both give 3.
        // Duplicates are dropped, and the numbers are sorted so IN10 follows IN2.
        const int number = InputNumber(_Inputs->RowText(row, QStringLiteral("ID")));
        if (number > 0 && !numbers.contains(number))
            numbers << number;
    }
    std::sort(numbers.begin(), numbers.end());
    for (const int number : std::as_const(numbers)) {
        m_Ins->Append();
        m_Ins->FieldByName(QStringLiteral("ID")).SetAsString(QString::number(number));
        m_Ins->FieldByName(QStringLiteral("CAPTION"))
            .SetAsString(QStringLiteral("IN") + QString::number(number));
        m_Ins->Post();
    }
    m_Ins->First();
}

TValidationArray TdmInEvents::FillValidationArray() const
{
    const TMemData &table = Memdata();
    // The input list, and any input an event already names (the inputs may not be read yet).
    QList<QString> inputs;
    for (int row = 0; row < m_Ins->RecordCount(); ++row)
        inputs << m_Ins->RowText(row, QStringLiteral("ID"));
    for (int row = 0; row < table.RecordCount(); ++row) {
        const QString input = table.RowText(row, c_Inid);
        if (!inputs.contains(input))
            inputs << input;
    }
    TValidationArray array;
    for (const QString &input : std::as_const(inputs)) {
        // Each input yields two entries, for event types 1 and 3. InnerId is the matching record's
        // id, or -1 when the input has no event of that type.
        for (const QString &type : { QStringLiteral("1"), QStringLiteral("3") }) {
            const int row = table.FindRow({ c_Inid, c_CType }, { input, type });
            TValidationRecord entry;
            entry.InnerId = row < 0 ? -1 : qint64(table.RecIdOfRow(row));
            entry.OutherId = input;
            entry.EventType = type;
            array << entry;
        }
    }
    return array;
}

TValidationResult TdmInEvents::Validate(const TValidationArray &_Array, const QString &_ClonedName) const
{
    return Validate(_Array, _ClonedName, ArmMode());
}

TValidationResult TdmInEvents::Validate(
    const TValidationArray &_Array, const QString &_ClonedName, int _ArmMode) const
{
    const TValidationResult result = TdmEventTable::Validate(_Array, _ClonedName);
    if (!result.Ok())
        return result;
    // Only the current record's input is checked, and only after the shared checks pass; a refusal
    // names the INID field.
    if (!EventValidation::IsInputAvailable(Memdata().FieldByName(c_Inid).AsInteger(), _ArmMode))
        return TValidationResult::Failed(QStringLiteral("NotAvailableInput"), mtError, c_Inid);
    return TValidationResult::Passed();
}

int TdmInEvents::ArmMode() const
{
    // Without a main model the arm mode reads as 0.
    return m_Main ? m_Main->Property(QStringLiteral("ARM:CFG.MODE")).AsInteger() : 0;
}

void TdmInEvents::InitIns()
{
    InitIns(m_Main ? &m_Main->mdInputs() : nullptr);
}
