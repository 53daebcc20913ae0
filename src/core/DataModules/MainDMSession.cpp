// TdmMain: what the connect sequence reports — the module's identity, the administrator level
// the password gave, the properties the module keeps locked, and the module type.
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "Connection/DataSlot.h"
#include "FlagGuard.h"
#include "MainDM.h"
#include "MemData.h"
#include "ModuleProperties.h"

namespace {

// The lock query's reply: "NIVO:FCFG=" and a header of six characters precede the list.
constexpr qsizetype LockListStart = 16;

} // namespace

// ---------------------------------------------------------------------------------------------
// Identification

void TdmMain::InitUID()
{
    // The parameterless overload reads the current data slot's reply. With no slot it passes an
    // empty text, which the other overload handles as an unknown UID because splitting it gives
    // only one piece.
    TDataSlot *slot = DataSlot();
    InitUID(slot ? slot->ResultText() : QString());
}

// The UID is the text between the first and second '=' of the reply. A reply "X=ABC" gives pieces
// ["X", "ABC"] and uid "ABC"; anything after a second '=' is dropped.
void TdmMain::InitUID(const QString &_ResultText)
{
    const QString sender = Sender(QStringLiteral("InitUID"));
    const QStringList pieces = _ResultText.split(u'=');
    // With no live connection or no UID in the reply, writing is switched off and the failure is
    // reported three ways: a konfex event, a log line and a warning. UID_NEW and UID_OLD keep
    // their values.
    if (m_Connection == nullptr || !m_Connection->Connected() || pieces.size() < 2
        || pieces.at(1).isEmpty()) {
        Setting(QStringLiteral("ENABLE_WRITE")).SetAsBoolean(false);
        AddKonfexEvent(Localizer().TextOr(QStringLiteral("ReUnknownUID"), QStringLiteral("ReUnknownUID")));
        Log(ltInfo, sender, QStringLiteral("Unknown UID."));
        ShowMessage(mtWarning, QStringLiteral("GetUIDFailure"));
        return;
    }
    const QString uid = pieces.at(1);
    TMemField &uidNew = Setting(QStringLiteral("UID_NEW"));
    TMemField &uidOld = Setting(QStringLiteral("UID_OLD"));
    TMemField &onFactoryReset = Setting(QStringLiteral("ON_FACTORY_RESET"));
    // This must be taken before UID_NEW is overwritten, because it compares the reply with the UID
    // stored by the previous call.
    const bool changed = uidNew.AsString() != uid;
    // UID_OLD receives the previous UID_NEW. After this shift the two are equal exactly when the
    // same module answered again.
    uidOld.SetAsString(uidNew.AsString());
    uidNew.SetAsString(uid);

    // The same module with no factory reset pending keeps its configuration, and ENABLE_WRITE
    // stays as it was. A factory reset of the same module falls through and is reinitialized
    // below.
    if (!onFactoryReset.AsBoolean() && uidOld.AsString() == uidNew.AsString()) {
        Log(ltInfo, sender, QStringLiteral("Known UID: ") + uid);
        return;
    }
    // The new-UID and version events are added only for a different UID, so a factory reset of the
    // same module skips them.
    if (changed) {
        AddKonfexEvent(Text(QStringLiteral("ReNewUID")) + QStringLiteral(": ") + uid);
        AddKonfexEvent(
            Text(Setting(QStringLiteral("IS_PRO_VERSION")).AsBoolean() ? QStringLiteral("ProVersion")
                                                                       : QStringLiteral("BaseVersion"))
            + QStringLiteral(", ") + Text(QStringLiteral("ModemVersion")));
    }
    // The work queued for the module before belongs to another module or configuration.
    if (onFactoryReset.AsBoolean() || !uidOld.AsString().isEmpty()) {
        // When UID_OLD is empty and no reset is pending, this is the first UID stored, and the
        // slot's queued work is kept.
        if (TDataSlot *slot = DataSlot())
            slot->SetCancel(true);
    }
    Log(ltInfo, sender, QStringLiteral("New UID: ") + uid);
    // A new module starts without write access and without event following. ON_FACTORY_RESET is
    // cleared, so the next identical reply takes the early return. Init(true) then rebuilds the
    // data for this module.
    Setting(QStringLiteral("ENABLE_WRITE")).SetAsBoolean(false);
    onFactoryReset.SetAsBoolean(false);
    Setting(QStringLiteral("EVENTS_FOLLOW")).SetAsBoolean(false);
    Init(true);
}

// ---------------------------------------------------------------------------------------------
// Administrator level

void TdmMain::SetAdminPrivileges()
{
    // An empty reply, from a missing slot, matches neither acceptance text, so a connected module
    // ends at level 0.
    TDataSlot *slot = DataSlot();
    SetAdminPrivileges(false, slot ? slot->ResultText() : QString());
}

void TdmMain::SetAdminPrivileges(bool _SetLowLevel, const QString &_Reply)
{
    // Without a connection object nothing is changed, not even ADMIN_PASSWORD_LEVEL.
    if (m_Connection == nullptr)
        return;
    const QString sender = Sender(QStringLiteral("SetAdminPrivileges"));
    const QString reply = _SetLowLevel ? QString() : _Reply;
    const bool connected = m_Connection->Connected();
    // Level 2 comes from having no connection (unless _SetLowLevel is given) or from a reply
    // containing the super-admin acceptance text. Level 1 comes from a reply containing the admin
    // acceptance text. Anything else gives 0. _SetLowLevel drops the reply, so the offline path to
    // level 2 never applies to it.
    int level = 1;
    if (!connected && !_SetLowLevel)
        level = 2;
    else if (reply.contains(QLatin1String(TDataSlot::SuperAdminPasswordAccepted)))
        level = 2;
    else if (!reply.contains(QLatin1String(TDataSlot::AdminPasswordAccepted)))
        level = 0;
    TMemField &adminLevel = Setting(QStringLiteral("ADMIN_PASSWORD_LEVEL"));
    adminLevel.SetAsInteger(level);
    // Levels 1 and 2 allow firmware updates.
    Setting(QStringLiteral("CAN_UPDATE_FIRMWARE")).SetAsBoolean(level > 0);

    // A module of another major version may be connected, but not configured.
    if (connected && m_Connection->IsIdentifiedModuleType() == miMaybe) {
        // Only ADMIN_PASSWORD_LEVEL is lowered here. CAN_UPDATE_FIRMWARE keeps the value derived
        // from the password level above.
        level = 0;
        adminLevel.SetAsInteger(level);
        emit ActionsRefreshRequested();
    }
    // Offline, the level is set without any program event.
    if (!connected)
        return;
    if (level == 2) {
        AddProgramEvent(Text(QStringLiteral("ReSuperAdminAllowed")), sender);
    } else if (level == 1) {
        AddProgramEvent(Text(QStringLiteral("ReAdminAllowed")), sender);
    } else if (reply == QLatin1String(TDataSlot::AdminPasswordNotAccepted)) {
        AddProgramEvent(Text(QStringLiteral("ReAdminDenied")), sender);
        // Over USB the module is at hand; remotely a wrong password ends the connection.
        if (m_Connection->ConnectionMode() != cmUSB)
            Setting(QStringLiteral("AUTHENTICATION_FAILED")).SetAsBoolean(true);
    }
}

void TdmMain::DoBeforeConnect()
{
    // Each new connection starts from the low level. The authentication failure left by the
    // previous connection is cleared so it cannot end the new one.
    SetAdminPrivileges(true);
    Setting(QStringLiteral("AUTHENTICATION_FAILED")).SetAsBoolean(false);
}

// ---------------------------------------------------------------------------------------------
// Locks

void TdmMain::GetLockSuccess()
{
    // As with InitUID, an empty reply stands in for a missing slot, and it yields no lock entries.
    TDataSlot *slot = DataSlot();
    GetLockSuccess(slot ? slot->ResultText() : QString());
}

void TdmMain::GetLockSuccess(const QString &_ResultText)
{
    const QString sender = Sender(QStringLiteral("GetLockSuccess"));
    // The guard over m_OnReadWriteData covers every property write below until the method returns.
    const TFlagGuard readWrite(m_OnReadWriteData);
    TMemField &locked = Setting(QStringLiteral("LOCKED"));
    // Every field first loses its lock mark, so a key missing from this reply becomes writable
    // again. ClearReadOnly(false) emits nothing, and the single refresh comes at the end.
    locked.SetAsBoolean(false);
    ClearReadOnly(false);

    // Entries are separated by '$', and the piece after the last '$' is never processed. "A=1$B$"
    // gives ["A=1", "B", ""], and the loop handles A and B. At least one '$' is needed for any
    // entry to count.
    const QStringList entries = _ResultText.mid(LockListStart).split(u'$');
    if (entries.size() >= 2 && m_ModuleProperties->RecordCount() > 0) {
        for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
            const QString &entry = entries.at(i);
            const qsizetype equals = entry.indexOf(u'=');
            // An entry without '=' is a key on its own, and its field is set to a null string.
            const QString key = equals < 0 ? entry : entry.left(equals);
            TMemField *field = m_ModuleProperties->FindField(key);
            if (field == nullptr) {
                // Empty pieces, such as those from "$$", are skipped without a log line.
                if (!entry.isEmpty())
                    Log(ltDebug, sender, QStringLiteral("Unknown locked key: ") + key);
                continue;
            }
            // A value the field refuses is only logged. The field still gets its lock mark, and
            // LOCKED is still set.
            try {
                field->SetAsString(equals < 0 ? QString() : entry.mid(equals + 1));
            } catch (const std::exception &_Error) {
                Log(ltError, sender, key + QStringLiteral(": ") + QString::fromUtf8(_Error.what()));
            }
            // Only a field that is not locked yet gets the lock mark: adding it twice, or
            // setting 11 on a field that is never written, would make it writable (tag 1)
            // once the lock is removed again.
            for (TMemField *target : QList<TMemField *> { field } + Companions(key)) {
                if (target->Tag() < ModuleProperties::TagLocked)
                    target->SetTag(target->Tag() + ModuleProperties::TagLocked);
            }
            locked.SetAsBoolean(true);
        }
        m_ModuleProperties->CheckBrowseMode();
    }
    emit ActionsRefreshRequested();
}

// This reverses the addition made in GetLockSuccess by subtracting TagLocked from every field at
// or above it. A field's own tag below TagLocked comes back unchanged.
void TdmMain::ClearReadOnly(bool _SetActionsVisibilities)
{
    for (int index = 0; index < m_ModuleProperties->FieldCount(); ++index) {
        TMemField &field = m_ModuleProperties->Field(index);
        if (field.Tag() >= ModuleProperties::TagLocked)
            field.SetTag(field.Tag() - ModuleProperties::TagLocked);
    }
    Setting(QStringLiteral("LOCKED")).SetAsBoolean(false);
    if (_SetActionsVisibilities)
        emit ActionsRefreshRequested();
}

// ---------------------------------------------------------------------------------------------
// Module type

void TdmMain::SetProVersion()
{
    // The flag is stored before the module-type lists are refilled and ProVersionChanged is
    // emitted, so listeners see both already updated.
    Setting(QStringLiteral("IS_PRO_VERSION")).SetAsBoolean(true);
    FillModuleTypeLists();
    emit ProVersionChanged();
}

void TdmMain::SetModemVersion()
{
    // No setting is stored here; the method only notifies channels, modem-version listeners and
    // action visibility.
    emit ChannelsChanged();
    emit ModemVersionChanged();
    emit ActionsRefreshRequested();
}
