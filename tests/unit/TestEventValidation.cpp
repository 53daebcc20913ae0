// The checks an event dialog runs when it is confirmed, as tables of cases over a small set of
// records: which constant the first failing rule gives (and where the focus goes), and that
// the boundary cases pass.
#include "DataModules/InEventsDM.h"
#include "DataModules/MemData.h"
#include "DataModules/ServiceEventsDM.h"
#include "DataModules/UevCfgDM.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace {

// Says how Check opens the record before applying a case's change.
enum TOpen { Append, Clone, Modify };

// One validation case: how to open the record, what to change, and which constant and focus field
// are expected.
struct TEdit
{
    const char *What;
    TOpen Open;
    const char *Target; // name of the record to clone or modify
    // Applied after the record is opened. An empty function validates the record exactly as it was
    // opened.
    std::function<void(TMemData &)> Change;
    const char *Expected; // constant, empty when the record passes
    const char *Focus = "";
    // Passed only to input event validation. Every other case leaves it at 0.
    int ArmMode = 0; // ARM:CFG.MODE, for input events
};

// Sets string fields by name; nullptr leaves a field alone.
void SetText(TMemData &_Table, const char *_Field, const char *_Value)
{
    // Names are converted from UTF-8, so non-ASCII test text sets correctly.
    if (_Value)
        _Table.FieldByName(QString::fromLatin1(_Field)).SetAsString(QString::fromUtf8(_Value));
}

// Opens the edit as the main window does (entries first, then append/clone/modify), applies
// the change and runs the checks; the edit is cancelled afterwards.
template <typename TModel> void Check(TModel &_Model, const TEdit &_Edit)
{
    TMemData &table = _Model.Memdata();
    // The validation array is built from the table's records before the edit is opened.
    const TValidationArray array = _Model.FillValidationArray();
    // Holds the source record's name for a clone and stays empty for an append or a modify.
    // Validate receives it, which lets a clone that was not renamed be reported.
    QString cloned;
    if (_Edit.Open != Append) {
        // An ASSERT inside this void function returns from Check, so a missing target never
        // reaches the switch.
        ASSERT_TRUE(table.Locate(QStringLiteral("NAME"), QString::fromUtf8(_Edit.Target))) << _Edit.What;
    }
    switch (_Edit.Open) {
    case Append:
        _Model.AppendRecord();
        break;
    case Clone:
        cloned = table.FieldByName(QStringLiteral("NAME")).AsString();
        ASSERT_TRUE(_Model.CloneRecord());
        break;
    case Modify:
        ASSERT_TRUE(_Model.ModifyRecord());
        break;
    }
    if (_Edit.Change)
        _Edit.Change(table);
    TValidationResult result;
    // Only the input event model's Validate takes an arm mode, so the call is chosen at compile
    // time.
    if constexpr (std::is_same_v<TModel, TdmInEvents>)
        result = _Model.Validate(array, cloned, _Edit.ArmMode);
    else
        result = _Model.Validate(array, cloned);
    EXPECT_EQ(result.Constant, QLatin1String(_Edit.Expected)) << _Edit.What;
    EXPECT_EQ(result.FocusField, QLatin1String(_Edit.Focus)) << _Edit.What;
    // Each case is cancelled, so every case is checked against the same set of records.
    _Model.CancelRecord();
}

// Appends and posts one record of a model as if read from the module.
template <typename TModel>
void Add(TModel &_Model, const std::function<void(TMemData &)> &_Fill, TRecordStatus _Status = ssNone)
{
    // The status is written directly and the table is posted directly, so the record keeps exactly
    // the given status.
    _Model.AppendRecord();
    _Fill(_Model.Memdata());
    _Model.Memdata().FieldByName(RecordFields::Status).SetAsInteger(_Status);
    _Model.Memdata().Post();
}

// Returns a change that sets name, input and event type. The lambda captures the pointers by
// value, so they must stay valid while it is used, as string literals do.
std::function<void(TMemData &)> InputEvent(const char *_Name, int _Input, const char *_Type)
{
    return [=](TMemData &_Table) {
        SetText(_Table, "NAME", _Name);
        _Table.FieldByName(QStringLiteral("INID")).SetAsInteger(_Input);
        SetText(_Table, "CTYPE", _Type);
    };
}

class EventValidation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cast gives the initializer list a single element type, so all three models go
        // through the base class.
        for (TdmEventTable *model : { static_cast<TdmEventTable *>(&m_InEvents),
                 static_cast<TdmEventTable *>(&m_ServiceEvents), static_cast<TdmEventTable *>(&m_UevCfg) }) {
            model->Localize();
            model->Init();
        }
    }

    TdmInEvents m_InEvents;
    TdmServiceEvents m_ServiceEvents;
    TdmUevCfg m_UevCfg;
};

TEST_F(EventValidation, InputEvents)
{
    // Provides inputs IN1 to IN6 for the input list.
    TMemData inputs(QStringLiteral("mdInputs"));
    inputs.AddField(QStringLiteral("ID"), ftString, 10);
    for (int n = 1; n <= 6; ++n) {
        inputs.Append();
        inputs.FieldByName(QStringLiteral("ID")).SetAsString(QStringLiteral("IN%1").arg(n));
        inputs.Post();
    }
    m_InEvents.InitIns(&inputs);
    // Input 1 has an alarm and a recovery, inputs 2 and 5 have an alarm each, and input 3's only
    // event is deleted.
    Add(m_InEvents, InputEvent("A1", 1, "1"));
    Add(m_InEvents, InputEvent("R1", 1, "3"));
    Add(m_InEvents, InputEvent("A2", 2, "1"));
    Add(m_InEvents, InputEvent("A5", 5, "1"));
    Add(m_InEvents, InputEvent("D3", 3, "1"), ssDeleted);

    auto input
        = [](const char *_Name, int _Input, const char *_Type) { return InputEvent(_Name, _Input, _Type); };
    // An alarm on input 4 plus CID fields. A nullptr keeps the value the record already got when
    // it was opened and its input was set.
    auto withCid = [](const char *_Code, const char *_Partition, const char *_Zone, const char *_Name = "X") {
        return [=](TMemData &_Table) {
            InputEvent(_Name, 4, "1")(_Table);
            SetText(_Table, "CCODE", _Code);
            SetText(_Table, "CPART", _Partition);
            SetText(_Table, "CZONE", _Zone);
        };
    };
    // Failures are reported in order: a missing name before the CID fields, a missing part before
    // a malformed one (e.g. code "1" with no partition gives CidRequired on CPART), and a taken
    // input and event type before the arm mode. Uniqueness errors set no focus field.
    const TEdit edits[] = {
        { "empty name", Append, nullptr, input("", 4, "1"), "NameIsRequired", "NAME" },
        { "name of another event", Append, nullptr, input("A1", 4, "1"), "NameIsNotUnique", "NAME" },
        { "names compare exactly", Append, nullptr, input("a1", 4, "1"), "" },
        { "name of a deleted event", Append, nullptr, input("D3", 4, "1"), "" },
        { "clone not renamed", Clone, "A1", {}, "NameIsNotUnique", "NAME" },
        { "clone renamed, same input and type", Clone, "A1", input("A1b", 1, "1"), "InEventIsNotUnique" },
        { "clone renamed, recovery taken too", Clone, "A1", input("A1b", 1, "3"), "InEventIsNotUnique" },
        { "clone renamed, free recovery", Clone, "A2", input("R2", 2, "3"), "" },
        { "second alarm of input 2", Append, nullptr, input("X", 2, "1"), "InEventIsNotUnique" },
        { "recovery of input 2", Append, nullptr, input("X", 2, "3"), "" },
        { "a deleted event does not block", Append, nullptr, input("X", 3, "1"), "" },
        { "modified, unchanged key", Modify, "A1", {}, "" },
        { "modified onto a taken key", Modify, "A2", input("A2", 1, "1"), "InEventIsNotUnique" },
        { "no code", Append, nullptr, withCid("", nullptr, nullptr), "CidRequired", "CCODE" },
        { "no partition", Append, nullptr, withCid(nullptr, "", nullptr), "CidRequired", "CPART" },
        { "no zone", Append, nullptr, withCid(nullptr, nullptr, ""), "CidRequired", "CZONE" },
        { "no code and no zone", Append, nullptr, withCid("", nullptr, ""), "CidRequired", "CCODE" },
        { "no name before no code", Append, nullptr, withCid("", "", "", ""), "NameIsRequired", "NAME" },
        // A code or zone of other than three digits, a partition of other than two.
        { "code of one digit", Append, nullptr, withCid("1", "01", "001"), "InvalidIdentifier", "CCODE" },
        { "partition of one digit", Append, nullptr, withCid("130", "1", "001"), "InvalidIdentifier", "CPART" },
        { "zone of two digits", Append, nullptr, withCid("130", "01", "01"), "InvalidIdentifier", "CZONE" },
        { "missing before malformed", Append, nullptr, withCid("1", "", "001"), "CidRequired", "CPART" },
        { "taken key before the arm mode", Append, nullptr, input("X", 5, "1"), "InEventIsNotUnique", "", 3 },
    };
    for (const TEdit &edit : edits)
        Check(m_InEvents, edit);

    // The arm modes that take inputs 5 and 6 over; the other inputs are never affected.
    const struct
    {
        // The input number under test.
        int Input;
        // The arm mode passed to Validate for this case.
        int ArmMode;
        // Whether validation is expected to pass for this input and mode.
        bool Available;
    } modes[] = {
        { 5, 0, true },
        { 5, 1, true },
        { 5, 2, true },
        { 5, 3, false },
        { 5, 4, true },
        { 6, 0, true },
        { 6, 1, false },
        { 6, 2, false },
        { 6, 3, false },
        { 6, 4, true },
        { 4, 3, true },
        { 2, 3, true },
    };
    // Each case appends a recovery, which no existing event blocks on these inputs. Mode 3 takes
    // inputs 5 and 6, modes 1 and 2 take only 6, and modes 0 and 4 take neither.
    for (const auto &m : modes) {
        const TEdit edit { "arm mode", Append, nullptr, input("X", m.Input, "3"),
            m.Available ? "" : "NotAvailableInput", m.Available ? "" : "INID", m.ArmMode };
        // The trace names the input and mode, because all cases share the What text "arm mode".
        SCOPED_TRACE(testing::Message() << "input " << m.Input << " mode " << m.ArmMode);
        Check(m_InEvents, edit);
    }
}

TEST_F(EventValidation, ServiceEvents)
{
    // A nullptr event type keeps whatever the type rule set when ETYPE changed.
    auto event = [](const char *_Name, const char *_Type, const char *_EventType = nullptr) {
        return [=](TMemData &_Table) {
            SetText(_Table, "NAME", _Name);
            SetText(_Table, "ETYPE", _Type);
            SetText(_Table, "CTYPE", _EventType);
        };
    };
    // A GSM fault, an arming and an incoming call are the existing events.
    Add(m_ServiceEvents, event("G1", "GSM", "1"));
    Add(m_ServiceEvents, event("Arm", "ARM"));
    Add(m_ServiceEvents, event("Call", "MTC"));

    // The key is the service event type together with the event type. ARM is always made a
    // recovery, so a second ARM collides, and a renamed clone of Call still collides on its type.
    const TEdit edits[] = {
        { "new type", Append, nullptr, event("X", "PWR"), "" },
        { "GSM fault again", Append, nullptr, event("X", "GSM", "1"), "ServiceEventIsNotUnique" },
        { "GSM recovery", Append, nullptr, event("X", "GSM", "3"), "" },
        { "arming is always a recovery", Append, nullptr, event("X", "ARM"), "ServiceEventIsNotUnique" },
        { "remote arming", Append, nullptr, event("X", "RARM"), "" },
        { "modified, unchanged", Modify, "G1", {}, "" },
        { "clone not renamed", Clone, "Call", {}, "NameIsNotUnique", "NAME" },
        { "clone renamed", Clone, "Call", event("Call2", nullptr), "ServiceEventIsNotUnique" },
        { "no partition", Append, nullptr,
            [&](TMemData &_Table) {
                // A TST event with its partition cleared must fail on CPART.
                event("X", "TST")(_Table);
                SetText(_Table, "CPART", "");
            },
            "CidRequired", "CPART" },
    };
    for (const TEdit &edit : edits)
        Check(m_ServiceEvents, edit);
}

TEST_F(EventValidation, SmsCommands)
{
    // A nullptr command keeps the source record's text, for example when cloning.
    auto command = [](const char *_Name, const char *_Command) {
        return [=](TMemData &_Table) {
            SetText(_Table, "NAME", _Name);
            SetText(_Table, "CMD", _Command);
        };
    };
    Add(m_UevCfg, command("Status", "STATUS"));
    Add(m_UevCfg, command("Arm", "ARM"));
    // A deleted command, which must not block its text.
    Add(m_UevCfg, command("Old", "OLD"), ssDeleted);

    // Command texts are compared exactly, with no prefix or case folding, and deleted commands are
    // ignored.
    const TEdit edits[] = {
        { "same command text", Append, nullptr, command("X", "STATUS"), "UevCfgIsNotUnique" },
        { "a prefix is another text", Append, nullptr, command("X", "STATU"), "" },
        { "texts compare exactly", Append, nullptr, command("X", "status"), "" },
        { "a deleted command does not block", Append, nullptr, command("X", "OLD"), "" },
        { "modified, unchanged", Modify, "Status", {}, "" },
        { "modified onto another text", Modify, "Arm", command("Arm", "STATUS"), "UevCfgIsNotUnique" },
        { "clone renamed, same text", Clone, "Arm", command("Arm2", nullptr), "UevCfgIsNotUnique" },
    };
    for (const TEdit &edit : edits)
        Check(m_UevCfg, edit);
}

} // namespace
