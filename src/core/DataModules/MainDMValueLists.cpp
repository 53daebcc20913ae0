// TdmMain: the value lists that feed the editors of the property record and of the inputs.
// Their captions are translated constants; Localize rebuilds them in the current language.
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataFiles.h"
#include "MainDM.h"
#include "MemData.h"

namespace {

// This is the caption column present in every list except m_Protocols. The fill helpers find it by
// this name.
const QString Caption = QStringLiteral("CAPTION");

// Id is written to the list's key field. Caption and Description are translation keys, and they
// are also shown verbatim when no translation exists.
struct TRow
{
    QVariant Id;
    const char *Caption;
    const char *Description = nullptr;
};

// Each list gets its key as field 0 and CAPTION as field 1. The generic filler in FillValueLists
// writes the key to index 0 on the strength of this order.
void AddFields(TMemData &_Table, const QString &_KeyField, TFieldType _KeyType, int _KeySize = 0)
{
    _Table.AddField(_KeyField, _KeyType, _KeySize);
    _Table.AddField(Caption, ftString, 100);
}

} // namespace

// Structure is added here exactly once. A later change of language only needs FillValueLists,
// which this method also calls so the lists are usable right away.
void TdmMain::CreateValueLists()
{
    // Protocols have just a NAME column and are filled separately, since their names are not
    // translated.
    m_Protocols->AddField(QStringLiteral("NAME"), ftString, 20);
    AddFields(*m_AckMode, QStringLiteral("ID"), ftInteger);
    AddFields(*m_IncomingCallMode, QStringLiteral("ID"), ftInteger);
    AddFields(*m_ArmModes, QStringLiteral("ID"), ftString, 5);
    // Only arm modes carry a description. FillModuleTypeLists writes it when the table has the
    // field.
    m_ArmModes->AddField(QStringLiteral("DESCRIPTION"), ftString, 255);
    AddFields(*m_DateFormat, QStringLiteral("KEY"), ftString, 25);
    AddFields(*m_TimeType, QStringLiteral("VALUE"), ftString, 5);
    AddFields(*m_YesNo, QStringLiteral("ID"), ftInteger);
    AddFields(*m_FactoryResetLockStates, QStringLiteral("ID"), ftString, 5);
    AddFields(*m_GsmMode, QStringLiteral("ID"), ftString, 5);
    AddFields(*m_UnknownIcomingCall, QStringLiteral("VALUE"), ftInteger);
    // This list is filled by RebuildNetworkSelectionModes rather than by the fixed rows in
    // FillValueLists.
    AddFields(*m_NetworkSelectionModes, QStringLiteral("ID"), ftInteger);
    AddFields(*m_Measurements, QStringLiteral("ID"), ftInteger);
    // RATE holds milliseconds per unit: Millisecond 1, Second 1000, Minute 60000, Hour 3600000.
    m_Measurements->AddField(QStringLiteral("RATE"), ftInteger);
    AddFields(*m_LsMeasurements, QStringLiteral("ID"), ftInteger);
    m_LsMeasurements->AddField(QStringLiteral("RATE"), ftInteger);
    AddFields(*m_InputPolarities, QStringLiteral("ID"), ftString, 5);
    AddFields(*m_ConnectionModes, QStringLiteral("ID"), ftInteger);
    FillValueLists();
}

void TdmMain::CreateTimeZones()
{
    // Only the fields are defined here; the rows come from LoadTimeZones.
    TDataFiles::DefineTimeZoneFields(*m_TimeZones);
}

bool TdmMain::LoadTimeZones(const QString &_FileName)
{
    // Names are translated only after a successful load. The cursor moves to the first row either
    // way, whatever rows the table then holds.
    const bool loaded = TDataFiles::LoadTimeZones(*m_TimeZones, _FileName);
    if (loaded)
        TDataFiles::LocalizeTimeZones(*m_TimeZones, Localizer());
    m_TimeZones->First();
    return loaded;
}

void TdmMain::FillValueLists()
{
    // Each call empties the table, appends and posts one row per entry, then leaves the cursor on
    // the first row. A list without DESCRIPTION gets index -1, so descriptions are skipped.
    const auto fill = [this](TMemData &_Table, std::initializer_list<TRow> _Rows) {
        // The controls stay disabled while the rows are replaced, and the guard's scope ends with
        // the lambda call.
        const TMemData::TDisableControls quiet(_Table);
        _Table.EmptyTable();
        const int key = 0, caption = _Table.FieldIndex(Caption),
                  description = _Table.FieldIndex(QStringLiteral("DESCRIPTION"));
        for (const TRow &row : _Rows) {
            _Table.Append();
            _Table.Field(key).SetValue(row.Id);
            _Table.Field(caption).SetAsString(
                Localizer().TextOr(QString::fromLatin1(row.Caption), QString::fromLatin1(row.Caption)));
            if (row.Description != nullptr && description >= 0)
                _Table.Field(description)
                    .SetAsString(Localizer().TextOr(
                        QString::fromLatin1(row.Description), QString::fromLatin1(row.Description)));
            _Table.Post();
        }
        _Table.First();
    };

    {
        const TMemData::TDisableControls quiet(*m_Protocols);
        m_Protocols->EmptyTable();
        // Protocol names are data sent as they are, so they are not looked up in the localizer.
        for (const char *protocol : { "ZAX", "SIA IP", "NIVOMON" }) {
            m_Protocols->Append();
            m_Protocols->FieldByName(QStringLiteral("NAME")).SetAsString(QString::fromLatin1(protocol));
            m_Protocols->Post();
        }
        m_Protocols->First();
    }
    // Every list is emptied and refilled, so calling FillValueLists again rebuilds all captions in
    // the current language.
    fill(*m_AckMode, { { 0, "AckMode0" }, { 1, "AckMode1" }, { 2, "AckMode2" }, { 3, "AckMode3" } });
    fill(*m_DateFormat,
        { { QStringLiteral("YYYY.MM.DD. hh:mm:ss"), "DateFormat1" },
            { QStringLiteral("DD/MM/YYYY hh:mm:ss"), "DateFormat2" } });
    fill(*m_TimeType, { { QStringLiteral("U"), "UTC" }, { QStringLiteral("L"), "Local" } });
    fill(*m_YesNo, { { 0, "No" }, { 1, "Yes" } });
    fill(*m_FactoryResetLockStates,
        { { QStringLiteral("1"), "FactoryResetLocked" }, { QStringLiteral("0"), "FactoryResetEnabled" } });
    fill(*m_GsmMode,
        { { QStringLiteral("GSM"), "BlockOnlineMode" }, { QStringLiteral("NET"), "EnableOnlineMode" } });
    fill(*m_UnknownIcomingCall, { { 0, "RejectingCall" }, { 1, "ReceiveCall" } });
    fill(*m_InputPolarities,
        { { QStringLiteral("NO"), "NormallyOpen" }, { QStringLiteral("NC"), "NormallyClose" } });
    // The enum values, cast to int, serve as IDs, so this list's IDs follow the connection-mode
    // enum.
    fill(*m_ConnectionModes,
        { { int(cmZax), "ConnectionModeZAX" }, { int(cmNivoMon), "ConnectionModeNIVOMon" },
            { int(cmDaveZav), "ConnectionModeDaveZav" }, { int(cmUDP), "ConnectionModeUDP" } });

    // This is a separate filler because of the RATE column. It addresses fields by name, so a list
    // lacking ID, CAPTION or RATE throws.
    const auto measurements = [&](TMemData &_Table, std::initializer_list<std::pair<TRow, int>> _Rows) {
        const TMemData::TDisableControls quiet(_Table);
        _Table.EmptyTable();
        for (const auto &[row, rate] : _Rows) {
            _Table.Append();
            _Table.FieldByName(QStringLiteral("ID")).SetValue(row.Id);
            _Table.FieldByName(Caption).SetAsString(
                Localizer().TextOr(QString::fromLatin1(row.Caption), QString::fromLatin1(row.Caption)));
            _Table.FieldByName(QStringLiteral("RATE")).SetAsInteger(rate);
            _Table.Post();
        }
        _Table.First();
    };
    // The two lists share IDs 2 and 3 for seconds and minutes. The second list drops milliseconds
    // and adds hours.
    measurements(*m_Measurements,
        { { { 1, "Millisecond" }, 1 }, { { 2, "Second" }, 1000 }, { { 3, "Minute" }, 60000 } });
    measurements(*m_LsMeasurements,
        { { { 2, "Second" }, 1000 }, { { 3, "Minute" }, 60000 }, { { 4, "Hour" }, 3600000 } });

    // The time zones keep their rows; only their names follow the language.
    TDataFiles::LocalizeTimeZones(*m_TimeZones, Localizer());

    // These two lists are also rebuilt by their own callers: SetProVersion refills the module-type
    // lists, and the network modes depend on the current module properties.
    FillModuleTypeLists();
    RebuildNetworkSelectionModes();
}

void TdmMain::FillModuleTypeLists()
{
    const auto fill = [this](TMemData &_Table, std::initializer_list<TRow> _Rows) {
        const TMemData::TDisableControls quiet(_Table);
        _Table.EmptyTable();
        // The description field is looked up once per table. A missing field leaves only ID and
        // caption filled.
        TMemField *description = _Table.FindField(QStringLiteral("DESCRIPTION"));
        for (const TRow &row : _Rows) {
            _Table.Append();
            _Table.FieldByName(QStringLiteral("ID")).SetValue(row.Id);
            _Table.FieldByName(Caption).SetAsString(
                Localizer().TextOr(QString::fromLatin1(row.Caption), QString::fromLatin1(row.Caption)));
            if (description != nullptr && row.Description != nullptr)
                description->SetAsString(Localizer().TextOr(
                    QString::fromLatin1(row.Description), QString::fromLatin1(row.Description)));
            _Table.Post();
        }
        _Table.First();
    };
    fill(*m_IncomingCallMode,
        { { 0, "IncomingCallMode0" }, { 1, "IncomingCallMode1" }, { 2, "IncomingCallMode2" } });
    fill(*m_ArmModes,
        { { QStringLiteral("0"), "ArmMode0", "ArmModeDescription0" },
            { QStringLiteral("1"), "ArmMode1Z6", "ArmModeDescription1Z6" },
            { QStringLiteral("2"), "ArmMode2Z6", "ArmModeDescription2Z6" },
            { QStringLiteral("3"), "ArmMode3Z6", "ArmModeDescription3Z6" },
            { QStringLiteral("4"), "ArmMode4", "ArmModeDescription4" } });
}

void TdmMain::RebuildNetworkSelectionModes()
{
    int capability = 0, selection = 0;
    // The module's properties are read only when a property record exists or is being inserted.
    // Otherwise both values stay 0, and only Automatic is listed.
    if (m_ModuleProperties->RecordCount() > 0 || m_ModuleProperties->State() == TMemData::dsInsert) {
        capability = Property(QStringLiteral("MDM1:CFG.NC")).AsInteger();
        selection = Property(QStringLiteral("MDM1:CFG.NWS")).AsInteger();
    }
    TMemData &table = *m_NetworkSelectionModes;
    const TMemData::TDisableControls quiet(table);
    table.EmptyTable();
    const auto add = [&](int _Id, const char *_Caption) {
        table.Append();
        table.FieldByName(QStringLiteral("ID")).SetAsInteger(_Id);
        table.FieldByName(Caption).SetAsString(
            Localizer().TextOr(QString::fromLatin1(_Caption), QString::fromLatin1(_Caption)));
        table.Post();
    };
    // A mode the module cannot do stays listed while it is the one chosen.
    add(0, "Automatic");
    // Bits 0x1, 0x2 and 0x4 of the capability allow IDs 1, 2 and 3. For example, capability 1 and
    // selection 3 list Automatic, OnlyGPRS and Only4G.
    if ((capability & 0x1) != 0 || selection == 1)
        add(1, "OnlyGPRS");
    if ((capability & 0x2) != 0 || selection == 2)
        add(2, "Only3G");
    if ((capability & 0x4) != 0 || selection == 3)
        add(3, "Only4G");
    table.First();
}
