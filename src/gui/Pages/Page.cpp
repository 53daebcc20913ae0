/*
 * Base behaviour of the navigation pages. Build creates the content once, wraps it in a frameless,
 * resizable scroll area when the page scrolls, and names it after its action. ToolbarActions turns
 * the offered record commands into action names. By default a page offers and runs no command.
 */
#include "Page.h"

#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

QString RecordCommandAction(TRecordCommand _Command)
{
    switch (_Command) {
    case rcModify:
        return QStringLiteral("actModify");
    case rcDelete:
        return QStringLiteral("actDelete");
    case rcAppend:
        return QStringLiteral("actAppend");
    case rcClone:
        return QStringLiteral("actClone");
    }
    // A value outside the enum gets an empty name.
    return {};
}

TPage::TPage(const TPageContext &_Context, const char *_ActionName, const char *_Icon)
    : m_Context(_Context)
    , m_ActionName(QString::fromLatin1(_ActionName))
    , m_Icon(QString::fromLatin1(_Icon))
{ }

TPage::~TPage() = default;

QWidget *TPage::Build(QWidget *_Parent)
{
    // m_Widget is a QPointer, so after its widget is destroyed the next call builds the page
    // again.
    if (m_Widget)
        return m_Widget;
    QWidget *content = CreateContent(_Parent);
    QWidget *page = content;
    if (Scrolls()) {
        auto *scroll = new QScrollArea(_Parent);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(content);
        page = scroll;
    }
    // "actGeneralSettings" gives "GeneralSettingsPage".
    page->setObjectName(m_ActionName.mid(3) + QStringLiteral("Page"));
    m_Widget = page;
    return page;
}

QStringList TPage::ToolbarActions() const
{
    QStringList actions;
    // The fixed order of this list is the tool bar order of the record actions.
    for (TRecordCommand command : { rcModify, rcDelete, rcAppend, rcClone }) {
        if (Offers(command))
            actions << RecordCommandAction(command);
    }
    return actions;
}

bool TPage::Offers(TRecordCommand _Command) const
{
    Q_UNUSED(_Command);
    return false;
}

bool TPage::CanRun(TRecordCommand _Command) const
{
    Q_UNUSED(_Command);
    return false;
}

void TPage::Run(TRecordCommand _Command)
{
    Q_UNUSED(_Command);
}

QWidget *TPage::NewPage(QWidget *_Parent, int _Margin)
{
    auto *page = new QWidget(_Parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(_Margin, _Margin, _Margin, _Margin);
    return page;
}

bool TPage::ProVersion() const
{
    // Read from the main data module's settings on each call.
    return m_Context.Main.Setting(QStringLiteral("IS_PRO_VERSION")).AsBoolean();
}
