/*
 * Owns the pages and keeps them in navigation groups. m_Owned holds ownership for the registry's
 * lifetime, while m_Groups holds raw pointers, with groups in the order their names first appear.
 * The lookups search linearly in navigation order and return the first match or null.
 */
#include "PageRegistry.h"

TPageRegistry::TPageRegistry() = default;

TPageRegistry::~TPageRegistry() = default;

TPage *TPageRegistry::Add(const QString &_Group, std::unique_ptr<TPage> _Page)
{
    TPage *page = _Page.get();
    m_Owned.push_back(std::move(_Page));
    for (TGroup &group : m_Groups) {
        if (group.Name == _Group) {
            group.Pages << page;
            return page;
        }
    }
    m_Groups.append({ _Group, { page } });
    return page;
}

QList<TPage *> TPageRegistry::Pages() const
{
    QList<TPage *> pages;
    for (const TGroup &group : m_Groups)
        pages << group.Pages;
    return pages;
}

TPage *TPageRegistry::ByAction(const QString &_ActionName) const
{
    for (const TGroup &group : m_Groups) {
        for (TPage *page : group.Pages) {
            if (page->ActionName() == _ActionName)
                return page;
        }
    }
    return nullptr;
}

TPage *TPageRegistry::ByWidget(const QWidget *_Widget) const
{
    if (!_Widget)
        return nullptr;
    for (const TGroup &group : m_Groups) {
        for (TPage *page : group.Pages) {
            QWidget *widget = page->Widget();
            // Qt's isAncestorOf counts only widgets in the same window, so a dialog opened from a
            // page does not match it.
            if (widget && (widget == _Widget || widget->isAncestorOf(_Widget)))
                return page;
        }
    }
    return nullptr;
}
