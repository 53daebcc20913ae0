/*
 * Holds the relay-operation kinds and the Contact ID code list that the event-table editors share.
 * The kinds are rebuilt in the current language on each Localize. The code list is loaded once
 * from a file and has its captions translated. A record filter narrows it to one event type, and
 * that filter survives a later load.
 */
#include "EventListsDM.h"

#include <QRegularExpression>

#include "DataFiles.h"
#include "MemData.h"

TdmEventLists::TdmEventLists(QObject *_Parent, TLocalizer *_Localizer)
    : TdmBase(QStringLiteral("dmEventLists"), _Parent, _Localizer)
    , m_RpTypes(&CreateMemData(QStringLiteral("mdRpTypes")))
    , m_CidList(&CreateMemData(QStringLiteral("mdCidList")))
{
    m_RpTypes->AddField(QStringLiteral("ID"), ftString, 10);
    m_RpTypes->AddField(QStringLiteral("CAPTION"), ftString, 50);
    TDataFiles::DefineCidCodeFields(*m_CidList);
}

TdmEventLists::~TdmEventLists() = default;

bool TdmEventLists::LoadCidList(const QString &_FileName)
{
    // The loader looks at the whole list, not at what the filter shows.
    m_CidList->SetFiltered(false);
    const bool loaded = TDataFiles::LoadCidCodes(*m_CidList, _FileName);
    // The saved filter is set again whether or not the load worked, because it was turned off
    // above.
    if (loaded)
        TDataFiles::LocalizeCidCodes(*m_CidList, Localizer());
    SetCidListFilter(m_CidListFilter);
    return loaded;
}

void TdmEventLists::SetCidListFilter(TCidListFilter _CidListFilter)
{
    m_CidListFilter = _CidListFilter;
    if (_CidListFilter == clfNone) {
        m_CidList->SetFiltered(false);
        return;
    }
    // clfNewEvent keeps records whose TYPE is "1"; every other value except clfNone keeps "3".
    const QString type = _CidListFilter == clfNewEvent ? QStringLiteral("1") : QStringLiteral("3");
    m_CidList->SetFilter(
        [type](const TMemRecord &_Record) { return _Record.Text(QStringLiteral("TYPE")) == type; });
    m_CidList->SetFiltered(true);
}

TCidListFilter TdmEventLists::FilterForEventType(const QString &_EventType)
{
    if (_EventType == QLatin1String("1"))
        return clfNewEvent;
    if (_EventType == QLatin1String("3"))
        return clfRecovery;
    return clfNone;
}

bool TdmEventLists::FilterMatches(const QString &_Value, const QString &_Typed)
{
    if (_Typed.isEmpty())
        return true;
    QString pattern;
    // Typed "fire" becomes the anchored pattern .*fire, which matches "Zone Fire" but not "Fire
    // alarm"; typed "fire%" gives .*fire.* and matches both. Every other character is escaped, so
    // a typed dot or bracket matches only itself.
    for (const QChar character : QStringLiteral("%") + _Typed) {
        if (character == QLatin1Char('%'))
            pattern += QStringLiteral(".*");
        else if (character == QLatin1Char('_'))
            pattern += QLatin1Char('.');
        else
            pattern += QRegularExpression::escape(QString(character));
    }
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return expression.match(_Value).hasMatch();
}

void TdmEventLists::Localize()
{
    const TMemData::TDisableControls quiet(*m_RpTypes);
    m_RpTypes->EmptyTable();
    // The first entry, with an empty ID, stands for no relay operation.
    const std::pair<const char *, QString> kinds[] = {
        { "", QStringLiteral("(") + Text(QStringLiteral("None")) + QLatin1Char(')') },
        { "mono", Text(QStringLiteral("Monostable")) },
        { "on", Text(QStringLiteral("BistableOn")) },
        { "off", Text(QStringLiteral("BistableOff")) },
        { "switch", Text(QStringLiteral("Switch")) },
        { "pulse", Text(QStringLiteral("PulseSeq")) },
    };
    for (const auto &[id, caption] : kinds) {
        m_RpTypes->Append();
        m_RpTypes->FieldByName(QStringLiteral("ID")).SetAsString(QString::fromLatin1(id));
        m_RpTypes->FieldByName(QStringLiteral("CAPTION")).SetAsString(caption);
        m_RpTypes->Post();
    }
    m_RpTypes->First();
    // A code's caption is replaced only where the localizer has a text for it.
    TDataFiles::LocalizeCidCodes(*m_CidList, Localizer());
}
