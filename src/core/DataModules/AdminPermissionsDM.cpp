/*
 * Keeps a table of protected-setting rows and a one-record interface of boolean switches, one
 * switch per protection, in step. Each protection pairs a switch name with a row identifier and
 * the comma-wrapped list of setting keys that row carries. Reading, filling or loading from file
 * changes the rows while m_OnDataChange is held, and SyncSwitches afterwards turns each switch on
 * exactly when its row exists. A change to a switch goes through OnSwitchChange, which adds or
 * removes the row, or puts the switch back when the administrator level is too low.
 */
#include "AdminPermissionsDM.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DBHelper.h"
#include "FlagGuard.h"
#include "MainDM.h"
#include "MemData.h"
#include "RecordStatus.h"

namespace {

const QString c_Uid = QStringLiteral("UID");
const QString c_List = QStringLiteral("LIST");
const QString c_Table = QStringLiteral("CFGACR");

} // namespace

const QList<TdmAdminPermissions::TProtection> &TdmAdminPermissions::Protections()
{
    // Built once on first use; its order is the order in which switches are created and synced.
    static const QList<TProtection> protections {
        { QStringLiteral("PIN1"), QStringLiteral("b1b8a87e"), QStringLiteral(",GPRS:APN1.PIN,") },
        { QStringLiteral("APN1"), QStringLiteral("8824bdbb"),
            QStringLiteral(",GPRS:APN1.APN,GPRS:APN1.UN,GPRS:APN1.PW,") },
        { QStringLiteral("ICCL"), QStringLiteral("e3c46262"), QStringLiteral(",GPRS:APN1.ICCL,") },
        { QStringLiteral("UC"), QStringLiteral("ce18e4a4"), QStringLiteral(",IPC:CFG.UC,") },
        { QStringLiteral("SIAID"), QStringLiteral("7f816ba0"), QStringLiteral(",IPC:CFG.SIAID,") },
        { QStringLiteral("SID"), QStringLiteral("f47c769c"), QStringLiteral(",IPC:CFG.SID,") },
        { QStringLiteral("DID"), QStringLiteral("7e41cca9"), QStringLiteral(",IPC:CFG.DID,") },
        { QStringLiteral("IPC"), QStringLiteral("144cad34"),
            QStringLiteral(",IPC1:CFG,IPC2:CFG,IPC3:CFG,IPC4:CFG,") },
    };
    return protections;
}

TdmAdminPermissions::TdmAdminPermissions(QObject *_Parent, TLocalizer *_Localizer)
    : TdmRecordTable(QStringLiteral("dmAdminPermissions"), QStringLiteral("mdAdminPermissions"), c_Table,
        c_Uid, _Parent, _Localizer)
    , m_AdminPermissions(m_Memdata)
    , m_Interface(&CreateMemData(QStringLiteral("mdAdminPermissionsInterface")))
{
    m_AdminPermissions->AddField(RecordFields::Status, ftInteger);
    m_AdminPermissions->AddField(c_Uid, ftString, 12, 1);
    m_AdminPermissions->AddField(c_List, ftString, 300, 1);
    m_AdminPermissions->SetOnNewRecord([](TMemData &_Table) { TDBHelper::InitFieldsOnNewRecord(_Table); });
    m_AdminPermissions->FilterDeletedRecords();

    // One boolean field per protection, defaulting to false, each reporting its changes to
    // OnSwitchChange.
    for (const TProtection &protection : Protections()) {
        TMemField &field = m_Interface->AddField(protection.Switch, ftBoolean);
        field.SetDefaultValue(false);
        field.SetOnChange([this](TMemField &_Field) { OnSwitchChange(_Field); });
    }
    Init();
}

TdmAdminPermissions::~TdmAdminPermissions() = default;

void TdmAdminPermissions::Init()
{
    // While the guard holds m_OnDataChange, OnSwitchChange returns at once, so rebuilding the
    // interface record changes no rows.
    const TFlagGuard guard(m_OnDataChange);
    ReopenTable();
    m_Interface->Close();
    m_Interface->Open();
    // Appends and posts the single record that every switch lives in; the rest of the class edits
    // only this record.
    m_Interface->Append();
    m_Interface->Post();
}

void TdmAdminPermissions::ReadAdminPermissions()
{
    ReadTable(QStringLiteral("ReadAdminPermissions"), QStringLiteral("SelectAdminPermissions"));
}

void TdmAdminPermissions::RefreshAdminPermissions()
{
    RefreshTable();
}

int TdmAdminPermissions::Fill(const QString &_ResultText)
{
    int loaded = 0;
    {
        const TFlagGuard guard(m_OnDataChange);
        // A second read replaces the first; a switch stays on only for a row read now.
        m_AdminPermissions->EmptyTable();
        TRecordTable::TFill fill;
        fill.Sender = Sender(QStringLiteral("RefreshAdminPermissions"));
        fill.FieldCount = 2;
        fill.KeyNoun = QStringLiteral("row identifier");
        fill.Store = [this](const QStringList &_Pieces, const QString &_Uid) {
            m_AdminPermissions->FieldByName(c_Uid).SetAsString(_Uid);
            // Piece 2 of each reply line becomes the protected key list of the row.
            m_AdminPermissions->FieldByName(c_List).SetAsString(_Pieces.at(2));
        };
        loaded = m_Records.Fill(_ResultText, fill);
    }
    // Runs after the guard ends, so the switches follow the rows just read; PutSwitch takes its
    // own guard.
    SyncSwitches();
    return loaded;
}

void TdmAdminPermissions::WriteAdminPermissions()
{
    WriteTable(QStringLiteral("WriteAdminPermissions"), QStringLiteral("WriteAdminPermissions"));
}

void TdmAdminPermissions::LoadFromFile(const QString &_FileName)
{
    {
        const TFlagGuard guard(m_OnDataChange);
        m_AdminPermissions->CheckBrowseMode();
        TDBHelper::LoadMemdataFromFile(*m_AdminPermissions, _FileName);
    }
    // As after a read, the switches follow the rows loaded from the file.
    SyncSwitches();
}

bool TdmAdminPermissions::SetSwitch(const QString &_Switch, bool _On)
{
    TMemField *field = m_Interface->FindField(_Switch);
    if (!field)
        return false;
    // In browse mode the record is put into edit and posted around the change; in edit or insert
    // mode the value is just set.
    if (m_Interface->State() == TMemData::dsBrowse) {
        m_Interface->Edit();
        field->SetAsBoolean(_On);
        m_Interface->Post();
    } else {
        field->SetAsBoolean(_On);
    }
    // False when the change did not stick, for example because OnSwitchChange put it back when the
    // level was below SuperAdminLevel.
    return field->AsBoolean() == _On;
}

bool TdmAdminPermissions::Switch(const QString &_Switch) const
{
    const TMemField *field = m_Interface->FindField(_Switch);
    return field && field->AsBoolean();
}

bool TdmAdminPermissions::CanChange() const
{
    // Without a main data module, changes are allowed.
    return !m_Main || m_Main->Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).AsInteger() >= SuperAdminLevel;
}

void TdmAdminPermissions::SyncSwitches()
{
    for (const TProtection &protection : Protections())
        PutSwitch(protection.Switch, FindRow(protection.Uid) >= 0);
}

void TdmAdminPermissions::OnSwitchChange(TMemField &_Field)
{
    // Changes the class makes itself are ignored, which also keeps the reset further down from
    // coming back in here.
    if (m_OnDataChange)
        return;
    const TFlagGuard guard(m_OnDataChange);
    for (const TProtection &protection : Protections()) {
        if (protection.Switch != _Field.Name())
            continue;
        const bool present = FindRow(protection.Uid) >= 0;
        // Nothing to do when the switch already matches the table, as on a repeated set.
        if (_Field.AsBoolean() == present)
            return;
        if (!CanChange()) {
            Log(ltWarning, Sender(QStringLiteral("OnSwitchChange")),
                QStringLiteral("Only a super administrator may change the protected settings (")
                    + protection.Switch + QLatin1Char(')'));
            // Puts the switch back to match the table; the guard taken above keeps this from
            // acting again.
            _Field.SetAsBoolean(present);
            return;
        }
        if (_Field.AsBoolean())
            AddRow(protection);
        else
            RemoveRow(protection.Uid);
        return;
    }
}

int TdmAdminPermissions::FindRow(const QString &_Uid) const
{
    // The row's position for the identifier, negative when it is absent.
    return m_AdminPermissions->FindRow({ c_Uid }, { _Uid });
}

void TdmAdminPermissions::AddRow(const TProtection &_Protection)
{
    m_AdminPermissions->CheckBrowseMode();
    m_AdminPermissions->Append();
    // Marked ssNew so that a removal before the next write can drop the row outright.
    m_AdminPermissions->FieldByName(RecordFields::Status).SetAsInteger(ssNew);
    m_AdminPermissions->FieldByName(c_Uid).SetAsString(_Protection.Uid);
    m_AdminPermissions->FieldByName(c_List).SetAsString(_Protection.List);
    m_AdminPermissions->Post();
}

void TdmAdminPermissions::RemoveRow(const QString &_Uid)
{
    m_AdminPermissions->CheckBrowseMode();
    if (!m_AdminPermissions->Locate(c_Uid, _Uid))
        return;
    if (m_AdminPermissions->FieldByName(RecordFields::Status).AsInteger() == ssNew) {
        // Never sent: the module needs to hear nothing of it.
        m_AdminPermissions->Delete();
        return;
    }
    // A row that is not ssNew goes through m_Records.Delete instead of being erased, so the module
    // can hear of its removal.
    m_Records.Delete();
}

void TdmAdminPermissions::PutSwitch(const QString &_Switch, bool _On)
{
    const TFlagGuard guard(m_OnDataChange);
    TMemField &field = m_Interface->FieldByName(_Switch);
    // Skips only when the value already matches and is not null, so a null field is always
    // written.
    if (field.AsBoolean() == _On && !field.IsNull())
        return;
    if (m_Interface->State() == TMemData::dsBrowse) {
        m_Interface->Edit();
        field.SetAsBoolean(_On);
        m_Interface->Post();
    } else {
        field.SetAsBoolean(_On);
    }
}
