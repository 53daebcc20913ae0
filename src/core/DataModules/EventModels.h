#pragma once

// The data modules of the event tables and their value lists, notification templates,
// channels, voice slots, network operators and protected settings, created together and
// wired to the main data module: they follow its signals (a new model, a successful write, changed
// properties, a known module type) and use its module work (jobs, table writes, the step counter). The
// program's start-up and the command-line tool both build on this one wiring.
#include "AdminPermissionsDM.h"
#include "ChannelsDM.h"
#include "EventListsDM.h"
#include "GsmOperatorsDM.h"
#include "InEventsDM.h"
#include "ServiceEventsDM.h"
#include "ShemasDM.h"
#include "UevCfgDM.h"
#include "VoiceCaptionsDM.h"

#include <QList>

class TdmMain;

class TEventModels
{
public:
    // Creates the modules (owned by _Main, as QObject children), wires them and brings them to
    // their starting state (Localize, then Init).
    explicit TEventModels(TdmMain &_Main, TLocalizer *_Localizer = nullptr);
    TEventModels(const TEventModels &) = delete;
    TEventModels &operator=(const TEventModels &) = delete;

    TdmInEvents &dmInEvents() const { return *m_InEvents; }
    TdmServiceEvents &dmServiceEvents() const { return *m_ServiceEvents; }
    TdmUevCfg &dmUevCfg() const { return *m_UevCfg; }
    TdmAdminPermissions &dmAdminPermissions() const { return *m_AdminPermissions; }
    TdmShemas &dmShemas() const { return *m_Shemas; }
    TdmChannels &dmChannels() const { return *m_Channels; }
    TdmVoiceCaptions &dmVoiceCaptions() const { return *m_VoiceCaptions; }
    TdmGsmOperators &dmGsmOperators() const { return *m_GsmOperators; }
    TdmEventLists &dmEventLists() const { return *m_EventLists; }

    // The three event tables, in the order the module's tables are written.
    QList<TdmEventTable *> EventTables() const { return { m_InEvents, m_ServiceEvents, m_UevCfg }; }

    void Localize();
    void Init();

    // What the next write would send that the module does not hold yet: the changed
    // properties (every property after an import) plus the records of the tables a write
    // sends whose STATUS says they are new, changed or deleted (not the voice slots the
    // program completed itself). Zero right after a read or a write. The window asks before anything would replace these; the command line can too.
    int UnwrittenChanges() const;
    // The record tables a write sends, in the order it sends them.
    QList<TMemData *> WrittenTables() const;

private:
    TdmMain &m_Main;
    TdmInEvents *m_InEvents;
    TdmServiceEvents *m_ServiceEvents;
    TdmUevCfg *m_UevCfg;
    TdmAdminPermissions *m_AdminPermissions;
    TdmShemas *m_Shemas;
    TdmChannels *m_Channels;
    TdmVoiceCaptions *m_VoiceCaptions;
    TdmGsmOperators *m_GsmOperators;
    TdmEventLists *m_EventLists;
};
