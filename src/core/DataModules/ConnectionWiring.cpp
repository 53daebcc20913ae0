/*
 * Fills the manager's sequence target with callbacks into the model, each guarded by a pointer
 * that turns null if the model is destroyed. The model gets the manager. UnwireConnectionManager
 * installs an empty target and detaches the manager only when the model still holds it.
 */
#include "ConnectionWiring.h"

#include "Connection/ConnectionManager.h"
#include "MainDM.h"
#include "MemField.h"

#include <QPointer>

void WireConnectionManager(TConnectionManager &_Manager, TdmMain &_Main)
{
    _Main.SetConnection(&_Manager);
    // The model may go first at exit; a guarded pointer turns late calls into nothing.
    const QPointer<TdmMain> main(&_Main);
    TConnectSequenceTarget target;
    target.AddKonfexEvent = [main](const QString &_Event) {
        if (main)
            main->AddKonfexEventWhenReady(_Event);
    };
    target.UpdatePrivileges = [main] {
        // Passes false and an empty text, unlike PasswordChecked below, which relies on
        // SetAdminPrivileges' defaults.
        if (main)
            main->SetAdminPrivileges(false, QString());
    };
    target.PasswordChecked = [main] {
        if (main)
            main->SetAdminPrivileges();
    };
    target.InitUID = [main] {
        if (main)
            main->InitUID();
    };
    target.GetLockSuccess = [main] {
        if (main)
            main->GetLockSuccess();
    };
    target.SetProVersion = [main] {
        if (main)
            main->SetProVersion();
    };
    target.SetModemVersion = [main] {
        if (main)
            main->SetModemVersion();
    };
    // Once the model is gone this yields an empty text.
    target.SlogChannels
        = [main] { return main ? main->Setting(QStringLiteral("SLOG_CHANNELS")).AsString() : QString(); };
    _Manager.SetSequenceTarget(target);
    // EVENTS_FOLLOW is read once here; this wiring passes on no later change.
    _Manager.SetFollow(_Main.Setting(QStringLiteral("EVENTS_FOLLOW")).AsBoolean());
}

void UnwireConnectionManager(TConnectionManager &_Manager, TdmMain &_Main)
{
    _Manager.SetSequenceTarget(TConnectSequenceTarget());
    // Another manager wired to the model since then is left in place.
    if (_Main.Connection() == &_Manager)
        _Main.SetConnection(nullptr);
}
