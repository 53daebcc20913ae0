#pragma once

#include "Page.h"

#include <QPointer>

class QComboBox;

// The program's settings: language, look, work folder, logging and the window layout (with
// the window's reset-layout action, shown on this page only).
class TSettingsPage : public TPage
{
public:
    explicit TSettingsPage(const TPageContext &_Context);

    bool IsConfiguration() const override { return false; }
    QStringList ToolbarActions() const override;
    // The looks this Qt offers; the setting names one of them or none of ours.
    void AfterCreated() override;
    void Localize() override;

protected:
    QWidget *CreateContent(QWidget *_Parent) override;
    bool Scrolls() const override { return true; }

private:
    QPointer<QComboBox> m_cbLanguage;
    QPointer<QComboBox> m_cbSkin;
};
