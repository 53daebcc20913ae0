/*
 * Builds the event-table data modules and their helper modules with the main data module as
 * parent, wires them to it and to each other, and counts what the next write would send. The
 * constructor attaches each module to the main module before handing the channel and scheme
 * modules the event tables and channels they use. It then runs Localize before Init.
 */
#include "EventModels.h"

#include "MainDM.h"
#include "MemData.h"
#include "RecordStatus.h"

TEventModels::TEventModels(TdmMain &_Main, TLocalizer *_Localizer)
    : m_Main(_Main)
    , m_InEvents(new TdmInEvents(&_Main, _Localizer))
    , m_ServiceEvents(new TdmServiceEvents(&_Main, _Localizer))
    , m_UevCfg(new TdmUevCfg(&_Main, _Localizer))
    , m_AdminPermissions(new TdmAdminPermissions(&_Main, _Localizer))
    , m_Shemas(new TdmShemas(&_Main, _Localizer))
    , m_Channels(new TdmChannels(&_Main, _Localizer))
    , m_VoiceCaptions(new TdmVoiceCaptions(&_Main, _Localizer))
    , m_GsmOperators(new TdmGsmOperators(&_Main, _Localizer))
    , m_EventLists(new TdmEventLists(&_Main, _Localizer))
{
    for (TdmEventTable *table : EventTables())
        table->AttachMain(&_Main);
    m_AdminPermissions->AttachMain(&_Main);
    m_Channels->AttachMain(&_Main);
    m_Channels->SetEventTables(EventTables());
    m_Shemas->AttachMain(&_Main);
    m_Shemas->SetChannels(m_Channels);
    m_Shemas->SetEventTables(EventTables());
    m_VoiceCaptions->AttachMain(&_Main);
    m_GsmOperators->AttachMain(&_Main);
    Localize();
    Init();
}

void TEventModels::Localize()
{
    for (TdmBase *module : std::initializer_list<TdmBase *> { m_InEvents, m_ServiceEvents, m_UevCfg,
             m_AdminPermissions, m_Shemas, m_Channels, m_VoiceCaptions, m_GsmOperators, m_EventLists })
        module->Localize();
}

void TEventModels::Init()
{
    // Init leaves out the event lists, which Localize does include.
    for (TdmBase *module : std::initializer_list<TdmBase *> { m_InEvents, m_ServiceEvents, m_UevCfg,
             m_AdminPermissions, m_Shemas, m_Channels, m_VoiceCaptions, m_GsmOperators })
        module->Init();
}

QList<TMemData *> TEventModels::WrittenTables() const
{
    return { &m_Shemas->mdShemas(), &m_Main.mdInputs(), &m_InEvents->mdInEvents(),
        &m_ServiceEvents->mdServiceEvents(), &m_VoiceCaptions->mdVoiceCaptions(),
        &m_AdminPermissions->mdAdminPermissions(), &m_UevCfg->mdUevCfg() };
}

int TEventModels::UnwrittenChanges() const
{
    QStringList refused;
    // Properties the main module refuses count as changes, as do those it would write.
    int count = int(m_Main.PropertiesToWrite(&refused).size() + refused.size());
    // After an import the write empties the module's tables and sends every record kept.
    const bool import = m_Main.Import();
    for (const TMemData *table : WrittenTables()) {
        if (!table->FindField(RecordFields::Status))
            continue;
        // Outside an import, voice slots are counted by their changed-slot count rather than by
        // STATUS.
        if (!import && table == &m_VoiceCaptions->mdVoiceCaptions()) {
            count += m_VoiceCaptions->ChangedSlots();
            continue;
        }
        for (const QVariant &status : table->AllValues(RecordFields::Status)) {
            // A null status counts as ssNone. After an import a record counts unless it is deleted
            // or skipped; otherwise it counts only when its status is set and is not skip. So for
            // statuses none, skip and deleted the count is 1 either way: the none record after an
            // import, the deleted one otherwise.
            const int state = status.isNull() ? ssNone : status.toInt();
            // Records the write never sends (ssSkip) are no change of the module's.
            if (import ? state != ssDeleted && state != ssSkip : state != ssNone && state != ssSkip)
                ++count;
        }
    }
    return count;
}
