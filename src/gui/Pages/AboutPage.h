#pragma once

#include "Page.h"

#include <QPointer>

class QLabel;

// About the program: its version, its folder of user data and the notices of what it uses.
class TAboutPage : public TPage
{
public:
    explicit TAboutPage(const TPageContext &_Context);

    bool IsConfiguration() const override { return false; }
    void Localize() override;

protected:
    QWidget *CreateContent(QWidget *_Parent) override;
    bool Scrolls() const override { return true; }

private:
    QPointer<QLabel> m_lblVersion;
    QPointer<QLabel> m_lblAppdata;
    QPointer<QLabel> m_lblNotices;
};
