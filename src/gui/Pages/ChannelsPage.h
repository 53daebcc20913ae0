#pragma once

#include "Page.h"

#include <QPointer>

class QTabWidget;

// The notification channels: the four IP channels to monitoring receivers, the ten SMS
// numbers, the two voice numbers and the four e-mail addresses, one tab each. Shown, the page
// has the channel model fill the channels' lists.
class TChannelsPage : public TPage
{
public:
    explicit TChannelsPage(const TPageContext &_Context);

    void Shown() override;
    void Localize() override;

protected:
    QWidget *CreateContent(QWidget *_Parent) override;

private:
    QPointer<QTabWidget> m_Tabs;
};
