/*
 * Hands page building and localization to the functions the main window passes in. m_Build is
 * called unconditionally, so it must be set; an empty m_Localize is skipped.
 */
#include "ConnectionPage.h"

TConnectionPage::TConnectionPage(
    const TPageContext &_Context, std::function<QWidget *(QWidget *)> _Build, std::function<void()> _Localize)
    : TPage(_Context, "actConnectionParameters", "network-wired")
    , m_Build(std::move(_Build))
    , m_Localize(std::move(_Localize))
{ }

void TConnectionPage::Localize()
{
    if (m_Localize)
        m_Localize();
}

QWidget *TConnectionPage::CreateContent(QWidget *_Parent)
{
    return m_Build(_Parent);
}
