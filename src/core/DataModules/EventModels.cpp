#include "EventModels.h"

#include "MainDM.h"

TEventModels::TEventModels(TdmMain &_Main, TLocalizer *_Localizer)
    : m_InEvents(new TdmInEvents(&_Main, _Localizer))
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
    for (TdmBase *module : std::initializer_list<TdmBase *> { m_InEvents, m_ServiceEvents, m_UevCfg,
             m_AdminPermissions, m_Shemas, m_Channels, m_VoiceCaptions, m_GsmOperators })
        module->Init();
}
