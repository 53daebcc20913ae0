/*
 * The shared data module of the three event tables. It builds a table from field definitions,
 * fills it from a module's read result, and validates, edits and clears records. It also keeps
 * each relay's operation text (RP1, RP2) in step with its kind column (RP1.DISPLAY, RP2.DISPLAY).
 * Record edits go through m_Records, and the relay handlers are attached in CreateTable, so that
 * must run before records are edited. Event types are limited to "1" (alarm) and "3" (recovery),
 * both in the type list and in the rows a read accepts.
 */
#include "EventTableDM.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DBHelper.h"
#include "FlagGuard.h"
#include "MainDM.h"
#include "MemData.h"
#include "SelectRows.h"
#include "TableFile.h"

namespace {

const QString c_Name = QStringLiteral("NAME");
const QString c_Uid = QStringLiteral("UID");
const QString c_SName = QStringLiteral("SNAME");

// Numbered("S", 1, 10) gives S1 through S10; a last number below the first gives an empty list.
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
    : TdmRecordTable(_Name, _TableName, _ModuleTable, c_Uid, _Parent, _Localizer)
    , m_EventTypes(&CreateMemData(_EventTypesName))
{
    m_Records.SetNameField(c_Name);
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

// Each generated integer field carries tag 1, unlike Str and Int, which take the tag from the
// caller.
QList<TdmEventTable::TFieldDef> TdmEventTable::Ints(const char *_Prefix, std::initializer_list<int> _Numbers)
{
    QList<TFieldDef> fields;
    for (const int n : _Numbers)
        fields << TFieldDef { QString::fromLatin1(_Prefix) + QString::number(n), ftInteger, 0, 1 };
    return fields;
}

QStringList TdmEventTable::RowTail()
{
    // The tail has 38 names: CCODE through SNAME, then S1 to S10, T1 to T10, E1 to E4, P1 to P4,
    // and VI through CAM.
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
    // _Fields must hold RP1, RP2, RP1.DISPLAY and RP2.DISPLAY, since their change handlers are
    // attached by name.
    for (const QString &relay : { QStringLiteral("RP1"), QStringLiteral("RP2") }) {
        m_Memdata->FieldByName(relay).SetOnChange([this](TMemField &_Field) { OnRelayChange(_Field); });
        m_Memdata->FieldByName(relay + QStringLiteral(".DISPLAY")).SetOnChange([this](TMemField &_Field) {
            OnRelayKindChange(_Field);
        });
    }
    // A new record first gets the helper's field defaults, then the table-specific ones from
    // InitNewRecord.
    m_Memdata->SetOnNewRecord([this](TMemData &_Table) {
        TDBHelper::InitFieldsOnNewRecord(_Table);
        InitNewRecord();
    });
    m_Memdata->FilterDeletedRecords();
}

void TdmEventTable::AttachMain(TdmMain *_Main)
{
    TdmRecordTable::AttachMain(_Main);
    // The second relay exists by module type: its captions follow the type.
    if (m_Main)
        connect(m_Main, &TdmMain::ProVersionChanged, this, [this] { Localize(); });
}

void TdmEventTable::ReadRecords()
{
    ReadTable(QStringLiteral("Read"), SelectProgressText());
}

void TdmEventTable::RefreshRecords()
{
    RefreshTable();
}

void TdmEventTable::WriteRecords()
{
    WriteTable(QStringLiteral("Write"), WriteProgressText());
}

void TdmEventTable::Init()
{
    ReopenTable();
}

void TdmEventTable::Localize()
{
    // The type list is rebuilt so that its captions follow the current language.
    InitEventTypeList();
    // The second relay's columns.
    m_Memdata->FieldByName(QStringLiteral("RP2.DISPLAY"))
        .SetDisplayLabel(Text(QStringLiteral("Output2Mode")));
    m_Memdata->FieldByName(QStringLiteral("RP2")).SetDisplayLabel(Text(QStringLiteral("Output2Parameters")));
}

void TdmEventTable::InitEventTypeList()
{
    m_EventTypes->EmptyTable();
    // Only types "1" and "3" are offered, the same two that CheckRow accepts from a read.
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
    // _EcmTypes needs ID and CAPTION fields. Its records are replaced by four actions, the first
    // with an empty ID for none.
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
    const QStringList layout = RowLayout();
    // A second read replaces the first: what the module holds now is all there is.
    m_Memdata->EmptyTable();
    // The name index is emptied along with the records, so names from an earlier read cannot make
    // a new one look like a duplicate.
    Names().Clear();
    TRecordTable::TFill fill;
    fill.Sender = Sender(RefreshMethod());
    fill.FieldCount = layout.size();
    // Pieces are offset by one against the layout: layout entry i is piece i + 1, and the key
    // piece follows the same rule.
    fill.KeyPiece = layout.indexOf(c_Uid) + 1;
    fill.KeyNoun = QStringLiteral("record identifier");
    // The values of the row being read, in the layout's order.
    QList<QVariant> values;
    // Check converts each piece into values, and Store writes the values the latest Check left, so
    // the two share the list by reference. An empty layout name marks a piece that is read but not
    // stored.
    fill.Check = [this, &layout, &values](const QStringList &_Pieces, QString &) {
        values.clear();
        for (qsizetype i = 0; i < layout.size(); ++i) {
            const QString &field = layout.at(i);
            const QString &piece = _Pieces.at(i + 1);
            if (field.isEmpty()) {
                values << QVariant();
            } else if (m_Memdata->FieldByName(field).DataType() == ftInteger) {
                // A piece in an integer column that SelectRows::Integer rejects fails the row with
                // a message naming the field.
                const std::optional<int> number = SelectRows::Integer(piece);
                if (!number)
                    return QStringLiteral("%1 is not a number").arg(field);
                values << *number;
            } else {
                values << piece;
            }
        }
        // The event type is checked only after every value has converted.
        return CheckRow(_Pieces);
    };
    fill.Store = [this, &layout, &values](const QStringList &, const QString &) {
        for (qsizetype i = 0; i < layout.size(); ++i) {
            if (!layout.at(i).isEmpty())
                m_Memdata->FieldByName(layout.at(i)).SetValue(values.at(i));
        }
        // The handlers are off: the relay kinds follow here.
        for (const QString &relay : { QStringLiteral("RP1"), QStringLiteral("RP2") })
            Set(relay + QStringLiteral(".DISPLAY"), RelayKind(Get(relay)));
    };
    return m_Records.Fill(_ResultText, fill);
}

QString TdmEventTable::CheckRow(const QStringList &_Pieces) const
{
    // If CTYPE is layout entry 3, its value is piece 4. Anything but "1" or "3", an empty piece
    // included, refuses the row.
    const int typePiece = int(RowLayout().indexOf(QStringLiteral("CTYPE"))) + 1;
    const QString type = _Pieces.value(typePiece);
    if (type != QLatin1String("1") && type != QLatin1String("3"))
        return QStringLiteral("unknown event type ") + type;
    return {};
}

void TdmEventTable::AppendRecord()
{
    m_Records.Append();
}

bool TdmEventTable::CloneRecord()
{
    // A copy keeps its codes and relay texts as they are: no handler recomputes them.
    return m_Records.Clone();
}

bool TdmEventTable::ModifyRecord()
{
    return m_Records.Modify();
}

void TdmEventTable::DeleteRecord()
{
    m_Records.Delete();
}

void TdmEventTable::PostRecord(TRecordStatus _RecordStatus)
{
    m_Records.Post(_RecordStatus);
}

void TdmEventTable::CancelRecord()
{
    m_Records.Cancel();
}

void TdmEventTable::ClearField(const QString &_Name)
{
    m_Memdata->CheckBrowseMode();
    const int field = m_Memdata->FieldIndex(_Name);
    // An unknown field name changes nothing.
    if (field < 0)
        return;
    // Only records whose value reads as a non-zero integer are changed, and each is marked changed
    // before posting so the next write sends it. Record ids are gathered first so that the edits
    // cannot disturb the row walk, and the cursor then returns to the record it was on.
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
        m_Records.MarkChanged();
        m_Memdata->Post();
    }
    m_Memdata->GotoRecId(current);
}

bool TdmEventTable::IsUsedShema(const QString &_ShemaName) const
{
    // True when any record's SNAME equals _ShemaName exactly.
    return m_Memdata->FindRow({ c_SName }, { _ShemaName }) >= 0;
}

TValidationResult TdmEventTable::Validate(const TValidationArray &_Array, const QString &_ClonedName) const
{
    // Checks run in order and the first failure is returned. The name must be present, differ from
    // the cloned record's name and be unique among the other records. Then the Contact ID fields
    // must be filled and well formed, which is the only mtError, and the key must be unique in
    // _Array. A copy still named like its source, say "Door", fails as not unique until it is
    // renamed.
    const QString name = Get(c_Name);
    const qint64 recId = qint64(m_Memdata->RecId());
    if (name.isEmpty())
        return TValidationResult::Failed(QStringLiteral("NameIsRequired"), mtWarning, c_Name);
    if ((!_ClonedName.isEmpty() && name == _ClonedName) || !m_Records.Names().IsUnique(name, quint64(recId)))
        return TValidationResult::Failed(QStringLiteral("NameIsNotUnique"), mtWarning, c_Name);
    const QString empty = EventValidation::FirstEmptyCidField(
        Get(QStringLiteral("CCODE")), Get(QStringLiteral("CPART")), Get(QStringLiteral("CZONE")));
    if (!empty.isEmpty())
        return TValidationResult::Failed(QStringLiteral("CidRequired"), mtWarning, empty);
    const QString malformed = EventValidation::FirstMalformedCidField(
        Get(QStringLiteral("CCODE")), Get(QStringLiteral("CPART")), Get(QStringLiteral("CZONE")));
    if (!malformed.isEmpty())
        return TValidationResult::Failed(QStringLiteral("InvalidIdentifier"), mtError, malformed);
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

void TdmEventTable::LoadFromData(const QByteArray &_Data)
{
    m_Memdata->CheckBrowseMode();
    const TMemData::TMuteChanges mute(*m_Memdata);
    TTableFile::Read(*m_Memdata, _Data);
}

QString TdmEventTable::RelayKind(const QString &_Operation)
{
    // Examples: "on" stays "on", "mono, 1500" gives "mono" and "pulse, 10 100 1 5" gives "pulse";
    // any other text, empty included, gives the empty none kind.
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
    // Each kind maps to a default operation whose RelayKind is that same kind. Switching the kind
    // away and back therefore gives the default parameters, not the ones typed before.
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
    // RP1 and RP2 share this one flag. A change to the operation sets the kind column, whose
    // handler would set the operation again; the flag stops that second step.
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
    // chopped(8) removes ".DISPLAY", so a change to RP2.DISPLAY writes RP2, and picking a kind
    // replaces the operation with that kind's default text.
    Set(_Field.Name().chopped(8), RelayOperation(_Field.AsString()));
}
