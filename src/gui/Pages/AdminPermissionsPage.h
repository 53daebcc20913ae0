#pragma once

#include "Page.h"

// The protected settings: which parts of the configuration an administrator may change, one
// switch each, changed only by a super administrator.
class TAdminPermissionsPage : public TPage
{
public:
    explicit TAdminPermissionsPage(const TPageContext &_Context);

protected:
    QWidget *CreateContent(QWidget *_Parent) override;
    bool Scrolls() const override { return true; }
};
