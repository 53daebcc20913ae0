#pragma once

#include "Page.h"

#include <QString>

class QLabel;
class QTreeWidget;
class TGridView;

// The module's status: the display list of the status model grouped as the model groups it,
// each value in its display text and marked as normal, different or wrong by the model's
// rules; the SIMID and TID rows copy their value; beside the list the TID's QR code (while
// the setting asks for it) and under it the debug lines the module streams.
class TStatusPage : public TPage
{
public:
    explicit TStatusPage(const TPageContext &_Context);

    bool IsConfiguration() const override { return false; }
    QStringList ToolbarActions() const override { return {}; }
    void Shown() override;
    void StateChanged() override;
    void Localize() override;
    TGridView *Grid() const override { return m_DebugGrid; }

protected:
    QWidget *CreateContent(QWidget *_Parent) override;

private:
    // The list follows the model once the events of now have run (changes come in bursts).
    void ScheduleRebuild();
    void Rebuild();
    void DrawQrCode(const QString &_Tid);

    QTreeWidget *m_tvStatus = nullptr;
    QLabel *m_imgTidQrCode = nullptr;
    TGridView *m_DebugGrid = nullptr;
    bool m_RebuildPending = false;
};
