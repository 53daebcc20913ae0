#pragma once

#include "Page.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// The pages of the main window, in the navigation bar's order and groups. The window builds
// its navigation actions, its page stack and its navigation bar from the registry, and asks it
// which page is current instead of comparing widgets.
//
// Where new parts go: a new page is a TPage subclass of its own (one file pair in Pages/), or a
// TGridPage descriptor in RecordPages.cpp when it is a grid of a record table, registered in
// TfrmMain::RegisterPages under its navigation group. Its dialogs go to src/gui/Forms/,
// grouped by subject (events, module, tools, servers), never into the page or TfrmMain.
class TPageRegistry
{
public:
    struct TGroup
    {
        // The group's caption constant ("nbgDevice").
        QString Name;
        QList<TPage *> Pages;
    };

    TPageRegistry();
    ~TPageRegistry();
    TPageRegistry(const TPageRegistry &) = delete;
    TPageRegistry &operator=(const TPageRegistry &) = delete;

    // Adds _Page at the end of the group _Group (opened when new); returns the page.
    TPage *Add(const QString &_Group, std::unique_ptr<TPage> _Page);

    const QList<TGroup> &Groups() const { return m_Groups; }
    // Every page in navigation order.
    QList<TPage *> Pages() const;
    TPage *ByAction(const QString &_ActionName) const;
    // The page whose widget is _Widget or holds it.
    TPage *ByWidget(const QWidget *_Widget) const;

private:
    std::vector<std::unique_ptr<TPage>> m_Owned;
    QList<TGroup> m_Groups;
};
