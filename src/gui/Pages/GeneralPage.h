#pragma once

#include "Page.h"

// The module's general settings: identifiers, mobile data, test report, time, arming, power
// and the online mode. The online mode belongs to the professional line and the cloud
// server's editors to experts; the page follows both whenever the window's state changes.
class TGeneralPage : public TPage
{
public:
    explicit TGeneralPage(const TPageContext &_Context);

    void StateChanged() override;
    // Configuration files are exported and imported from this page.
    QStringList ToolbarActions() const override;

protected:
    QWidget *CreateContent(QWidget *_Parent) override;
    bool Scrolls() const override { return true; }
};
