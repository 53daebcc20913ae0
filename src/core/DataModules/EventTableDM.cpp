#include "EventTableDM.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DBHelper.h"
#include "FlagGuard.h"
#include "MainDM.h"
#include "MemData.h"
#include "SelectRows.h"

#include <QSet>

namespace {

const QString c_Name = QStringLiteral("NAME");
const QString c_Uid = QStringLiteral("UID");
const QString c_SName = QStringLiteral("SNAME");

QStringList Numbered(const QString &_Prefix, int _First, int _Last)
{
    QStringList names;
    for (int n = _First; n <= _Last; ++n)
        names << _Prefix + QString::number(n);
    return names;
}

} // namespace

TdmEventTable::TdmEventTable(const QString &_Name, const QString &_TableName, const QString &_ModuleTable,
    const QString &_EventTypesName, QObject *_Parent, TLocalizer *_Localizer)
    : TdmBase(_Name, _Parent, _Localizer)
    , m_Memdata(&CreateMemData(_TableName))
    , m_EventTypes(&CreateMemData(_EventTypesName))
    , m_ModuleTable(_ModuleTable)
{
    m_EventTypes->AddField(QStringLiteral("ID"), ftString, 5);
    m_EventTypes->AddField(QStringLiteral("CAPTION"), ftString, 50);
}

TdmEventTable::~TdmEventTable() = default;

TdmEventTable::TFieldDef TdmEventTable::Str(const char *_Name, int _Size, int _Tag)
{
    return { QString::fromLatin1(_Name), ftString, _Size, _Tag };
}

TdmEventTable::TFieldDef TdmEventTable::Int(const char *_Name, int _Tag)
{
    return { QString::fromLatin1(_Name), ftInteger, 0, _Tag };
}

QList<TdmEventTable::TFieldDef> TdmEventTable::Ints(const char *_Prefix, std::initializer_list<int> _Numbers)
{
    QList<TFieldDef> fields;
    for (const int n : _Numbers)
        fields << TFieldDef { QString::fromLatin1(_Prefix) + QString::number(n), ftInteger, 0, 1 };
    return fields;
}

QStringList TdmEventTable::RowTail()
{
    return QStringList { QStringLiteral("CCODE"), QStringLiteral("CTYPE"), QStringLiteral("CPART"),
        QStringLiteral("CZONE"), c_SName }
    + Numbered(QStringLiteral("S"), 1, 10) + Numbered(QStringLiteral("T"), 1, 10)
        + Numbered(QStringLiteral("E"), 1, 4) + Numbered(QStringLiteral("P"), 1, 4)
        + QStringList { QStringLiteral("VI"), QStringLiteral("MSG"), QStringLiteral("RP1"),
              QStringLiteral("RP2"), QStringLiteral("CAM") };
}

void TdmEventTable::CreateTable(const QList<TFieldDef> &_Fields)
{
    for (const TFieldDef &def : _Fields)
        m_Memdata->AddField(def.Name, def.Type, def.Size, def.Tag);
    for (const QString &relay : { QStringLiteral("RP1"), QStringLiteral("RP2") }) {
        m_Memdata->FieldByName(relay).SetOnChange([this](TMemField &_Field) { OnRelayChange(_Field); });
        m_Memdata->FieldByName(relay + QStringLiteral(".DISPLAY")).SetOnChange([this](TMemField &_Field) {
            OnRelayKindChange(_Field);
        });
    }
    m_Memdata->SetOnNewRecord([this](TMemData &_Table) {
        TDBHelper::InitFieldsOnNewRecord(_Table);
        InitNewRecord();
    });
    m_Memdata->FilterDeletedRecords();
}

void TdmEventTable::AttachMain(TdmMain *_Main)
{
    if (m_Main)
        disconnect(m_Main, nullptr, this, nullptr);
    m_Main = _Main;
    if (!m_Main)
        return;
    connect(m_Main, &TdmMain::ModelInitialized, this, [this] { Init(); });
    connect(m_Main, &TdmMain::TablesWritten, this, [this] { TDBHelper::ResetOperationStatus(*m_Memdata); });
    // The second relay exists by module type: its captions follow the type.
    connect(m_Main, &TdmMain::ProVersionChanged, this, [this] { Localize(); });
}

void TdmEventTable::ReadRecords()
{
    StartTableRead(
        m_Main, QStringLiteral("Read"), m_ModuleTable, SelectProgressText(), [this] { RefreshRecords(); });
}

void TdmEventTable::RefreshRecords()
{
    FillFromDataSlot(m_Main, [this](const QString &_ResultText) { Fill(_ResultText); });
}

void TdmEventTable::WriteRecords()
{
    if (!m_Main) {
        Log(ltError, Sender(QStringLiteral("Write")), QStringLiteral("No configuration model"));
        return;
    }
    m_Main->WriteMemdata(m_ModuleTable, c_Uid, WriteProgressText(), *m_Memdata,
        m_Main->Callback(&TdmMain::StepOperationStatusCallback),
        m_Main->Callback(&TdmMain::ResetOperationStatusCallback), wmAll);
}

void TdmEventTable::Init()
{
    m_Memdata->Close();
    m_Memdata->Open();
    m_Memdata->FilterDeletedRecords();
    m_Names.Clear();
}

void TdmEventTable::Localize()
{
    InitEventTypeList();
    // The second relay's columns.
    m_Memdata->FieldByName(QStringLiteral("RP2.DISPLAY"))
        .SetDisplayLabel(Text(QStringLiteral("Output2Mode")));
    m_Memdata->FieldByName(QStringLiteral("RP2")).SetDisplayLabel(Text(QStringLiteral("Output2Parameters")));
}

void TdmEventTable::InitEventTypeList()
{
    m_EventTypes->EmptyTable();
    const std::pair<const char *, const char *> types[] = { { "1", "Alarm" }, { "3", "Recovery" } };
    for (const auto &[id, caption] : types) {
        m_EventTypes->Append();
        m_EventTypes->FieldByName(QStringLiteral("ID")).SetAsString(QString::fromLatin1(id));
        m_EventTypes->FieldByName(QStringLiteral("CAPTION")).SetAsString(Text(QString::fromLatin1(caption)));
        m_EventTypes->Post();
    }
    m_EventTypes->First();
}

void TdmEventTable::FillEcmTypes(TMemData &_EcmTypes) const
{
    _EcmTypes.EmptyTable();
    const std::pair<const char *, QString> actions[] = {
        { "", QStringLiteral("(") + Text(QStringLiteral("None")) + QLatin1Char(')') },
        { "a", Text(QStringLiteral("ArmOnly")) },
        { "d", Text(QStringLiteral("DisArmOnly")) },
        { "ad", Text(QStringLiteral("ArmOrDisArm")) },
    };
    for (const auto &[id, caption] : actions) {
        _EcmTypes.Append();
        _EcmTypes.FieldByName(QStringLiteral("ID")).SetAsString(QString::fromLatin1(id));
        _EcmTypes.FieldByName(QStringLiteral("CAPTION")).SetAsString(caption);
        _EcmTypes.Post();
    }
    _EcmTypes.First();
}

int TdmEventTable::Fill(const QString &_ResultText)
{
    const QString sender = Sender(RefreshMethod());
    const QStringList layout = RowLayout();
    const int uidPiece = int(layout.indexOf(c_Uid)) + 1;

    // A second read replaces the first: what the module holds now is all there is.
    m_Memdata->EmptyTable();
    m_Names.Clear();
    int loaded = 0;
    QSet<QString> uids;
    {
        const TMemData::TMuteChanges mute(*m_Memdata);
        const TMemData::TDisableControls quiet(*m_Memdata);
        for (const QString &line : SelectRows::Lines(_ResultText)) {
            const std::optional<QStringList> pieces = SelectRows::Pieces(line);
            if (!pieces) {
                Log(ltError, sender, QStringLiteral("Row skipped, broken brackets: ") + line);
                continue;
            }
            if (pieces->size() - 1 < layout.size()) {
                Log(ltError, sender,
                    QStringLiteral("Row skipped, %1 fields instead of %2: ")
                            .arg(pieces->size() - 1)
                            .arg(layout.size())
                        + line);
                continue;
            }
            QList<QVariant> values;
            QString why;
            for (qsizetype i = 0; i < layout.size() && why.isEmpty(); ++i) {
                const QString &field = layout.at(i);
                const QString &piece = pieces->at(i + 1);
                if (field.isEmpty()) {
                    values << QVariant();
                } else if (m_Memdata->FieldByName(field).DataType() == ftInteger) {
                    const std::optional<int> number = SelectRows::Integer(piece);
                    if (number)
                        values << *number;
                    else
                        why = QStringLiteral("%1 is not a number").arg(field);
                } else {
                    values << piece;
                }
            }
            if (why.isEmpty())
                why = CheckRow(*pieces);
            const QString uid = uidPiece > 0 ? pieces->at(uidPiece) : QString();
            if (why.isEmpty() && uid.isEmpty())
                why = QStringLiteral("no record identifier");
            if (why.isEmpty() && uids.contains(uid))
                why = QStringLiteral("record identifier ") + uid + QStringLiteral(" repeated");
            if (!why.isEmpty()) {
                Log(ltError, sender, QStringLiteral("Row skipped, ") + why + QStringLiteral(": ") + line);
                continue;
            }
            uids.insert(uid);

            m_Memdata->Append();
            for (qsizetype i = 0; i < layout.size(); ++i) {
                if (!layout.at(i).isEmpty())
                    m_Memdata->FieldByName(layout.at(i)).SetValue(values.at(i));
            }
            // The handlers are off: the relay kinds follow here.
            for (const QString &relay : { QStringLiteral("RP1"), QStringLiteral("RP2") })
                Set(relay + QStringLiteral(".DISPLAY"), RelayKind(Get(relay)));
            Set(RecordFields::Status, int(ssNone));
            m_Memdata->Post();
            ++loaded;
        }
    }
    m_Memdata->First();
    return loaded;
}

QString TdmEventTable::CheckRow(const QStringList &_Pieces) const
{
    const int typePiece = int(RowLayout().indexOf(QStringLiteral("CTYPE"))) + 1;
    const QString type = _Pieces.value(typePiece);
    if (type != QLatin1String("1") && type != QLatin1String("3"))
        return QStringLiteral("unknown event type ") + type;
    return {};
}

void TdmEventTable::AppendRecord()
{
    m_Memdata->CheckBrowseMode();
    m_Names.Init(*m_Memdata, c_Name);
    m_Memdata->Append();
}

bool TdmEventTable::CloneRecord()
{
    m_Memdata->CheckBrowseMode();
    if (m_Memdata->IsEmpty())
        return false;
    m_Names.Init(*m_Memdata, c_Name);
    // A copy keeps its codes and relay texts as they are: no handler may recompute them.
    const TMemData::TMuteChanges mute(*m_Memdata);
    TDBHelper::CloneRecord(*m_Memdata);
    return true;
}

bool TdmEventTable::ModifyRecord()
{
    m_Memdata->CheckBrowseMode();
    if (m_Memdata->IsEmpty())
        return false;
    m_Names.Init(*m_Memdata, c_Name);
    m_Memdata->Edit();
    return true;
}

void TdmEventTable::DeleteRecord()
{
    if (m_Memdata->State() == TMemData::dsInsert) {
        // Never posted: nothing to tell the module.
        m_Memdata->Cancel();
        return;
    }
    if (m_Memdata->IsEmpty())
        return;
    m_Memdata->Edit();
    Set(RecordFields::Status, int(ssDeleted));
    m_Memdata->Post();
}

void TdmEventTable::PostRecord(TRecordStatus _RecordStatus)
{
    const TMemData::TState state = m_Memdata->State();
    if (state != TMemData::dsEdit && state != TMemData::dsInsert)
        return;
    if (m_Memdata->FieldByName(RecordFields::Status).AsInteger() != ssNew)
        Set(RecordFields::Status, int(_RecordStatus));
    m_Memdata->Post();
}

void TdmEventTable::CancelRecord()
{
    m_Memdata->Cancel();
}

void TdmEventTable::ClearField(const QString &_Name)
{
    m_Memdata->CheckBrowseMode();
    const int field = m_Memdata->FieldIndex(_Name);
    if (field < 0)
        return;
    QList<quint64> records;
    for (int row = 0; row < m_Memdata->RecordCount(); ++row) {
        if (m_Memdata->RowValue(row, field).toInt() != 0)
            records << m_Memdata->RecIdOfRow(row);
    }
    if (records.isEmpty())
        return;
    const quint64 current = m_Memdata->RecId();
    for (const quint64 record : std::as_const(records)) {
        m_Memdata->GotoRecId(record);
        m_Memdata->Edit();
        m_Memdata->Field(field).SetAsInteger(0);
        if (m_Memdata->FieldByName(RecordFields::Status).AsInteger() == ssNone)
            Set(RecordFields::Status, int(ssModified));
        m_Memdata->Post();
    }
    m_Memdata->GotoRecId(current);
}

bool TdmEventTable::IsUsedShema(const QString &_ShemaName) const
{
    return m_Memdata->FindRow({ c_SName }, { _ShemaName }) >= 0;
}

TValidationResult TdmEventTable::Validate(const TValidationArray &_Array, const QString &_ClonedName) const
{
    const QString name = Get(c_Name);
    const qint64 recId = qint64(m_Memdata->RecId());
    if (name.isEmpty())
        return TValidationResult::Failed(QStringLiteral("NameIsRequired"), mtWarning, c_Name);
    if ((!_ClonedName.isEmpty() && name == _ClonedName) || !m_Names.IsUnique(name, quint64(recId)))
        return TValidationResult::Failed(QStringLiteral("NameIsNotUnique"), mtWarning, c_Name);
    const QString empty = EventValidation::FirstEmptyCidField(
        Get(QStringLiteral("CCODE")), Get(QStringLiteral("CPART")), Get(QStringLiteral("CZONE")));
    if (!empty.isEmpty())
        return TValidationResult::Failed(QStringLiteral("CidRequired"), mtWarning, empty);
    const auto [outherId, eventType] = RecordKey();
    if (!EventValidation::IsUniqueKey(_Array, outherId, eventType, recId))
        return TValidationResult::Failed(KeyNotUniqueConstant(), mtWarning);
    return TValidationResult::Passed();
}

void TdmEventTable::LoadFromFile(const QString &_FileName)
{
    m_Memdata->CheckBrowseMode();
    const TMemData::TMuteChanges mute(*m_Memdata);
    TDBHelper::LoadMemdataFromFile(*m_Memdata, _FileName);
}

QString TdmEventTable::RelayKind(const QString &_Operation)
{
    if (_Operation == QLatin1String("on") || _Operation == QLatin1String("off"))
        return _Operation;
    for (const char *kind : { "mono", "switch", "pulse" }) {
        if (_Operation.startsWith(QLatin1String(kind)))
            return QString::fromLatin1(kind);
    }
    return {};
}

QString TdmEventTable::RelayOperation(const QString &_Kind)
{
    if (_Kind == QLatin1String("mono"))
        return QStringLiteral("mono, 1500");
    if (_Kind == QLatin1String("on") || _Kind == QLatin1String("off"))
        return _Kind;
    if (_Kind.startsWith(QLatin1String("switch")))
        return QStringLiteral("switch");
    if (_Kind == QLatin1String("pulse"))
        return QStringLiteral("pulse, 10 100 1 5");
    return {};
}

QString TdmEventTable::NewUid()
{
    return TDBHelper::GetNewGuidAsIdentifier();
}

void TdmEventTable::Set(const QString &_Field, const QVariant &_Value)
{
    m_Memdata->FieldByName(_Field).SetValue(_Value);
}

QString TdmEventTable::Get(const QString &_Field) const
{
    return m_Memdata->FieldByName(_Field).AsString();
}

void TdmEventTable::OnRelayChange(TMemField &_Field)
{
    if (m_OnRP1Change)
        return;
    const TFlagGuard guard(m_OnRP1Change);
    Set(_Field.Name() + QStringLiteral(".DISPLAY"), RelayKind(_Field.AsString()));
}

void TdmEventTable::OnRelayKindChange(TMemField &_Field)
{
    if (m_OnRP1Change)
        return;
    const TFlagGuard guard(m_OnRP1Change);
    Set(_Field.Name().chopped(8), RelayOperation(_Field.AsString()));
}
