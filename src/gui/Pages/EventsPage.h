#pragma once

#include "Page.h"

#include <QColor>

class TGridView;

// The module's event list as the status model keeps it while following: each channel column
// shows the event's delivery state character, with the state's word as its hint and a cell
// style by the state.
class TEventsPage : public TPage
{
public:
    explicit TEventsPage(const TPageContext &_Context);

    bool IsConfiguration() const override { return false; }
    QStringList ToolbarActions() const override { return {}; }
    void Shown() override;
    void Localize() override;
    TGridView *Grid() const override { return m_Grid; }

    // The cell style of a channel state character: its background (invalid: the grid's own).
    static QColor ChannelStateColor(const QString &_Character);

protected:
    QWidget *CreateContent(QWidget *_Parent) override;

private:
    TGridView *m_Grid = nullptr;
};

// The module's system event log, read on request.
class TDebugLogPage : public TPage
{
public:
    explicit TDebugLogPage(const TPageContext &_Context);

    bool IsConfiguration() const override { return false; }
    QStringList ToolbarActions() const override { return {}; }
    void Shown() override;
    void Localize() override;
    TGridView *Grid() const override { return m_Grid; }

protected:
    QWidget *CreateContent(QWidget *_Parent) override;

private:
    TGridView *m_Grid = nullptr;
};
