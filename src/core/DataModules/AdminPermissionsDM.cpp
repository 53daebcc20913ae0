#include "AdminPermissionsDM.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DBHelper.h"
#include "FlagGuard.h"
#include "MainDM.h"
#include "MemData.h"
#include "RecordStatus.h"
#include "SelectRows.h"

#include <QSet>

namespace {

const QString c_Uid = QStringLiteral("UID");
const QString c_List = QStringLiteral("LIST");
const QString c_Table = QStringLiteral("CFGACR");

} // namespace

const QList<TdmAdminPermissions::TProtection> &TdmAdminPermissions::Protections()
{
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
    : TdmBase(QStringLiteral("dmAdminPermissions"), _Parent, _Localizer)
    , m_AdminPermissions(&CreateMemData(QStringLiteral("mdAdminPermissions")))
    , m_Interface(&CreateMemData(QStringLiteral("mdAdminPermissionsInterface")))
{
    m_AdminPermissions->AddField(RecordFields::Status, ftInteger);
    m_AdminPermissions->AddField(c_Uid, ftString, 12, 1);
    m_AdminPermissions->AddField(c_List, ftString, 300, 1);
    m_AdminPermissions->SetOnNewRecord([](TMemData &_Table) { TDBHelper::InitFieldsOnNewRecord(_Table); });
    m_AdminPermissions->FilterDeletedRecords();

    for (const TProtection &protection : Protections()) {
        TMemField &field = m_Interface->AddField(protection.Switch, ftBoolean);
        field.SetDefaultValue(false);
        field.SetOnChange([this](TMemField &_Field) { OnSwitchChange(_Field); });
    }
    Init();
}

TdmAdminPermissions::~TdmAdminPermissions() = default;

void TdmAdminPermissions::AttachMain(TdmMain *_Main)
{
    if (m_Main)
        disconnect(m_Main, nullptr, this, nullptr);
    m_Main = _Main;
    if (!m_Main)
        return;
    connect(m_Main, &TdmMain::ModelInitialized, this, [this] { Init(); });
    connect(m_Main, &TdmMain::TablesWritten, this,
        [this] { TDBHelper::ResetOperationStatus(*m_AdminPermissions); });
}

void TdmAdminPermissions::Init()
{
    const TFlagGuard guard(m_OnDataChange);
    m_AdminPermissions->Close();
    m_AdminPermissions->Open();
    m_AdminPermissions->FilterDeletedRecords();
    m_Interface->Close();
    m_Interface->Open();
    m_Interface->Append();
    m_Interface->Post();
}

void TdmAdminPermissions::ReadAdminPermissions()
{
    StartTableRead(m_Main, QStringLiteral("ReadAdminPermissions"), c_Table,
        QStringLiteral("SelectAdminPermissions"), [this] { RefreshAdminPermissions(); });
}

void TdmAdminPermissions::RefreshAdminPermissions()
{
    FillFromDataSlot(m_Main, [this](const QString &_ResultText) { Fill(_ResultText); });
}

int TdmAdminPermissions::Fill(const QString &_ResultText)
{
    const QString sender = Sender(QStringLiteral("RefreshAdminPermissions"));
    int loaded = 0;
    {
        const TFlagGuard guard(m_OnDataChange);
        // A second read replaces the first; a switch stays on only for a row read now.
        m_AdminPermissions->EmptyTable();
        QSet<QString> uids;
        for (const QString &line : SelectRows::Lines(_ResultText)) {
            const std::optional<QStringList> pieces = SelectRows::Pieces(line);
            QString why;
            if (!pieces)
                why = QStringLiteral("broken brackets");
            else if (pieces->size() < 3)
                why = QStringLiteral("fields missing");
            else if (pieces->at(1).isEmpty())
                why = QStringLiteral("no row identifier");
            else if (uids.contains(pieces->at(1)))
                why = QStringLiteral("row identifier ") + pieces->at(1) + QStringLiteral(" repeated");
            if (!why.isEmpty()) {
                Log(ltError, sender, QStringLiteral("Row skipped, ") + why + QStringLiteral(": ") + line);
                continue;
            }
            uids.insert(pieces->at(1));
            m_AdminPermissions->Append();
            m_AdminPermissions->FieldByName(c_Uid).SetAsString(pieces->at(1));
            m_AdminPermissions->FieldByName(c_List).SetAsString(pieces->at(2));
            m_AdminPermissions->FieldByName(RecordFields::Status).SetAsInteger(ssNone);
            m_AdminPermissions->Post();
            ++loaded;
        }
        m_AdminPermissions->First();
    }
    SyncSwitches();
    return loaded;
}

void TdmAdminPermissions::WriteAdminPermissions()
{
    if (!m_Main) {
        Log(ltError, Sender(QStringLiteral("WriteAdminPermissions")),
            QStringLiteral("No configuration model"));
        return;
    }
    m_Main->WriteMemdata(c_Table, c_Uid, QStringLiteral("WriteAdminPermissions"), *m_AdminPermissions,
        m_Main->Callback(&TdmMain::StepOperationStatusCallback),
        m_Main->Callback(&TdmMain::ResetOperationStatusCallback), wmAll);
}

void TdmAdminPermissions::LoadFromFile(const QString &_FileName)
{
    {
        const TFlagGuard guard(m_OnDataChange);
        m_AdminPermissions->CheckBrowseMode();
        TDBHelper::LoadMemdataFromFile(*m_AdminPermissions, _FileName);
    }
    SyncSwitches();
}

bool TdmAdminPermissions::SetSwitch(const QString &_Switch, bool _On)
{
    TMemField *field = m_Interface->FindField(_Switch);
    if (!field)
        return false;
    if (m_Interface->State() == TMemData::dsBrowse) {
        m_Interface->Edit();
        field->SetAsBoolean(_On);
        m_Interface->Post();
    } else {
        field->SetAsBoolean(_On);
    }
    return field->AsBoolean() == _On;
}

bool TdmAdminPermissions::Switch(const QString &_Switch) const
{
    const TMemField *field = m_Interface->FindField(_Switch);
    return field && field->AsBoolean();
}

bool TdmAdminPermissions::CanChange() const
{
    return !m_Main || m_Main->Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL")).AsInteger() >= SuperAdminLevel;
}

void TdmAdminPermissions::SyncSwitches()
{
    for (const TProtection &protection : Protections())
        PutSwitch(protection.Switch, FindRow(protection.Uid) >= 0);
}

void TdmAdminPermissions::OnSwitchChange(TMemField &_Field)
{
    if (m_OnDataChange)
        return;
    const TFlagGuard guard(m_OnDataChange);
    for (const TProtection &protection : Protections()) {
        if (protection.Switch != _Field.Name())
            continue;
        const bool present = FindRow(protection.Uid) >= 0;
        if (_Field.AsBoolean() == present)
            return;
        if (!CanChange()) {
            Log(ltWarning, Sender(QStringLiteral("OnSwitchChange")),
                QStringLiteral("Only a super administrator may change the protected settings (")
                    + protection.Switch + QLatin1Char(')'));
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
    return m_AdminPermissions->FindRow({ c_Uid }, { _Uid });
}

void TdmAdminPermissions::AddRow(const TProtection &_Protection)
{
    m_AdminPermissions->CheckBrowseMode();
    m_AdminPermissions->Append();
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
    m_AdminPermissions->Edit();
    m_AdminPermissions->FieldByName(RecordFields::Status).SetAsInteger(ssDeleted);
    m_AdminPermissions->Post();
}

void TdmAdminPermissions::PutSwitch(const QString &_Switch, bool _On)
{
    const TFlagGuard guard(m_OnDataChange);
    TMemField &field = m_Interface->FieldByName(_Switch);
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
