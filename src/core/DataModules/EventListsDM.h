#pragma once

#include "BaseDM.h"

#include <QString>

class TMemData;

// Which Contact ID codes the code finder lists: all, those of new events ("1") or those of
// recoveries ("3").
enum TCidListFilter : int {
    clfNone = 0,
    clfNewEvent = 1,
    clfRecovery = 2,
};

// The value lists the three event tables' editors share (part of the main data module's
// model, kept apart from it): the relay operation kinds (mdRpTypes) and the Contact ID codes
// (mdCidList, loaded once from the installation's data file, captions translated on every
// Localize, filtered by event type for the code finder).
class TdmEventLists final : public TdmBase
{
    Q_OBJECT
public:
    explicit TdmEventLists(QObject *_Parent = nullptr, TLocalizer *_Localizer = nullptr);
    ~TdmEventLists() override;

    TMemData &mdRpTypes() const { return *m_RpTypes; }
    TMemData &mdCidList() const { return *m_CidList; }

    // Loads the code list from the data file (only into the still empty list); false when the
    // file is missing or unreadable.
    bool LoadCidList(const QString &_FileName);
    void SetCidListFilter(TCidListFilter _CidListFilter);
    TCidListFilter CidListFilter() const { return m_CidListFilter; }
    // The filter that suits an event type: "1" new events, "3" recoveries, anything else all.
    static TCidListFilter FilterForEventType(const QString &_EventType);
    // The code finder's column filter: what the user typed becomes the pattern "%" + _Typed,
    // matched against the whole of _Value without regard to case, "%" standing for any run of
    // characters and "_" for one; every other character is itself. So a typed text matches the
    // end of a value unless it ends with "%". An empty _Typed matches everything.
    static bool FilterMatches(const QString &_Value, const QString &_Typed);

    // The relay kinds' captions and the codes' captions in the current language.
    void Localize() override;

private:
    TMemData *m_RpTypes;
    TMemData *m_CidList;
    TCidListFilter m_CidListFilter = clfNone;
};
