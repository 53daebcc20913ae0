#pragma once

#include "Page.h"

// The module's IP cameras (professional line only): four of them, each with its name, stream
// address and type. Shown, the page has the channel model fill the cameras' lists.
class TIpCamPage : public TPage
{
public:
    explicit TIpCamPage(const TPageContext &_Context);

    bool Offered() const override;
    void Shown() override;

protected:
    QWidget *CreateContent(QWidget *_Parent) override;
    bool Scrolls() const override { return true; }
};
