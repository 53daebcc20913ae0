#pragma once

#include "Page.h"

// The module's advanced options: modem, GSM and data limits, calls and the device itself.
class TAdvancedPage : public TPage
{
public:
    explicit TAdvancedPage(const TPageContext &_Context);

protected:
    QWidget *CreateContent(QWidget *_Parent) override;
    bool Scrolls() const override { return true; }
};
