#pragma once

#include "Page.h"

#include <functional>

// The connection page: the mode bar, the connection parameters and the program's event list.
// The connection flow owns its widgets, so the main window builds and localizes the page; this
// class gives it its place among the pages.
class TConnectionPage : public TPage
{
public:
    TConnectionPage(const TPageContext &_Context, std::function<QWidget *(QWidget *)> _Build,
        std::function<void()> _Localize);

    bool IsConfiguration() const override { return false; }
    void Localize() override;

protected:
    QWidget *CreateContent(QWidget *_Parent) override;

private:
    std::function<QWidget *(QWidget *)> m_Build;
    std::function<void()> m_Localize;
};
