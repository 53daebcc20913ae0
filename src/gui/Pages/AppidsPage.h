#pragma once

#include "Page.h"

// The mobile devices registered with the module (professional line only): four of them, each
// with its name, device name, application identifier and registration PIN.
class TAppidsPage : public TPage
{
public:
    explicit TAppidsPage(const TPageContext &_Context);

    bool Offered() const override;

protected:
    QWidget *CreateContent(QWidget *_Parent) override;
    bool Scrolls() const override { return true; }
};
