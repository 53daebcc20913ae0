#pragma once

#include "Connection/ConnectionContext.h"
#include "Connection/ModuleIdentification.h"

#include <QString>

class TDataSlot;

// What the configuration model needs from the owner of the link (the connection manager):
// the request engine it hands its jobs to and the state of the link. The connection manager
// implements it; tests put their own in its place. Read on the main thread.
class TModuleConnection
{
public:
    virtual ~TModuleConnection() = default;

    // The request engine, or null while there is none.
    virtual TDataSlot *DataSlot() const = 0;
    virtual bool Connected() const = 0;
    virtual TConnectionMode ConnectionMode() const = 0;
    // How the connected module's type was judged by the connect sequence.
    virtual TModuleIdentification IsIdentifiedModuleType() const = 0;
    // The model's EVENTS_FOLLOW setting changed.
    virtual void SetEventsFollow(bool _EventsFollow) = 0;
    // The password digest the connection logs in with (empty: none); a reconnect logs in
    // with it again. A password change replaces it when it changed that very password.
    virtual QString AdminPasswordDigest() const { return QString(); }
    virtual void SetAdminPasswordDigest(const QString &_Digest) { Q_UNUSED(_Digest); }
};
