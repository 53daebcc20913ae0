/*
 * Shows the status model's display list as a grouped tree, a QR code of the module's TID beside it
 * and the debug grid underneath, in a vertical splitter. Changes of the list model only schedule a
 * rebuild, so a burst of row signals becomes one pass that clears and refills the tree while
 * keeping the focused row by its key. The QR image is redrawn whenever the status model reports a
 * new TID and each time the page is shown. Without a status model the tree stays empty and no
 * debug grid is made.
 */
#include "StatusPage.h"
#include "MonitorGrid.h"
#include "PageText.h"

#include "GridView.h"

#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/StatusAndDebugDM.h"
#include "DataModules/TidQrCode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using PageText::S;
using PageText::Text;

namespace {

// Tree columns: the item caption (group headers span all three), its display value, and the copy
// button of the SIMID and TID rows.
enum TColumn { clCaption = 0, clValue = 1, clCopy = 2 };

// Pixels per module of the drawn code, and the light border around it (in modules).
constexpr int QrScale = 5;
constexpr int QrQuietZone = 4;

// Background of a value cell for a status mark; the plain mark yields an invalid colour, which
// Rebuild takes as no background.
QColor MarkColor(TdmStatusAndDebug::TMark _Mark)
{
    switch (_Mark) {
    case TdmStatusAndDebug::mkNormal:
        return QColor(0xd8, 0xf0, 0xd0);
    case TdmStatusAndDebug::mkDifferent:
        return QColor(0xff, 0xe8, 0xb0);
    case TdmStatusAndDebug::mkWrong:
        return QColor(0xf8, 0xc8, 0xc8);
    case TdmStatusAndDebug::mkPlain:
        break;
    }
    return {};
}

} // namespace

TStatusPage::TStatusPage(const TPageContext &_Context)
    : TPage(_Context, "actModuleStatus", "computer")
{ }

QWidget *TStatusPage::CreateContent(QWidget *_Parent)
{
    QWidget *page = NewPage(_Parent);
    auto *splitter = new QSplitter(Qt::Vertical, page);
    splitter->setObjectName(S("splModuleStatus"));
    splitter->setChildrenCollapsible(false);

    auto *top = new QWidget(splitter);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    m_tvStatus = new QTreeWidget(top);
    m_tvStatus->setObjectName(S("tvModuleStatus"));
    m_tvStatus->setColumnCount(3);
    m_tvStatus->setRootIsDecorated(false);
    m_tvStatus->setIndentation(12);
    m_tvStatus->setAlternatingRowColors(false);
    m_tvStatus->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tvStatus->header()->setSectionResizeMode(clCaption, QHeaderView::ResizeToContents);
    m_tvStatus->header()->setSectionResizeMode(clValue, QHeaderView::Stretch);
    m_tvStatus->header()->setSectionResizeMode(clCopy, QHeaderView::ResizeToContents);
    m_tvStatus->header()->setStretchLastSection(false);
    topLayout->addWidget(m_tvStatus, 1);

    m_imgTidQrCode = new QLabel(top);
    m_imgTidQrCode->setObjectName(S("imgTidQrCode"));
    m_imgTidQrCode->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_imgTidQrCode->setMinimumWidth(160);
    topLayout->addWidget(m_imgTidQrCode);

    if (m_Context.Status) {
        TdmStatusAndDebug &status = *m_Context.Status;
        m_DebugGrid = MonitorGrid::Add(
            m_Context, S("tvDebug"), status.mdDebug(), { S("ARRIVED"), S("EVENT") }, splitter);
        TMemData &list = status.mdModuleStatus2();
        const auto rebuild = [this] { ScheduleRebuild(); };
        QObject::connect(&list, &TMemData::ViewReset, m_tvStatus, rebuild);
        QObject::connect(&list, &TMemData::RowChanged, m_tvStatus, rebuild);
        QObject::connect(&list, &TMemData::RowInserted, m_tvStatus, rebuild);
        QObject::connect(&list, &TMemData::RowRemoved, m_tvStatus, rebuild);
        QObject::connect(&status, &TdmStatusAndDebug::TidChanged, m_imgTidQrCode,
            [this](const QString &_Tid) { DrawQrCode(_Tid); });
    }
    // The tree area gets three parts of the height for each part the debug grid gets.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    page->layout()->addWidget(splitter);
    // Fills the tree at once instead of waiting for the model's first signal.
    Rebuild();
    return page;
}

void TStatusPage::ScheduleRebuild()
{
    if (m_RebuildPending)
        return;
    m_RebuildPending = true;
    // With the tree as context, a queued rebuild is dropped if the tree is destroyed first;
    // Rebuild clears the flag at its start, so later changes schedule a new pass.
    QTimer::singleShot(0, m_tvStatus, [this] { Rebuild(); });
}

void TStatusPage::Rebuild()
{
    m_RebuildPending = false;
    if (!m_Context.Status)
        return;
    const TMemData &list = m_Context.Status->mdModuleStatus2();
    const TMemData &groups = m_Context.Status->mdModuleStatus2Groups();
    // Keeps the focused item's key across the clear; group headers store their index under
    // UserRole + 1, so they restore nothing.
    const QString current = m_tvStatus->currentItem()
        ? m_tvStatus->currentItem()->data(clCaption, Qt::UserRole).toString()
        : QString();
    m_tvStatus->setUpdatesEnabled(false);
    m_tvStatus->clear();
    QFont groupFont = m_tvStatus->font();
    groupFont.setBold(true);
    QTreeWidgetItem *groupItem = nullptr;
    int group = 0;
    for (int row = 0; row < list.RecordCount(); ++row) {
        const int rowGroup = list.RowValue(row, S("GROUP.INDEX")).toInt();
        // A header starts at the first row and whenever the group index differs from the previous
        // row's, so rows of one group separated by another group get two headers.
        if (!groupItem || rowGroup != group) {
            group = rowGroup;
            const int groupRow = groups.FindRow({ S("VALUE") }, { group });
            const QString caption
                = groupRow >= 0 ? groups.RowText(groupRow, S("CAPTION")) : QString::number(group);
            // Example: caption "2: Power: main" heads the group "Power", since section keeps only
            // the part between the first and second colon.
            groupItem = new QTreeWidgetItem(m_tvStatus);
            // The header shows what follows the caption's first ":".
            groupItem->setText(
                clCaption, caption.contains(u':') ? caption.section(u':', 1).trimmed() : caption);
            groupItem->setFont(clCaption, groupFont);
            groupItem->setFirstColumnSpanned(true);
            // Headers are enabled but not selectable, so only item rows can take focus.
            groupItem->setFlags(Qt::ItemIsEnabled);
            groupItem->setData(clCaption, Qt::UserRole + 1, group);
        }
        const QString key = list.RowText(row, S("ITEM.KEY"));
        const QString value = list.RowText(row, S("ITEM.VALUE"));
        auto *item = new QTreeWidgetItem(groupItem);
        item->setData(clCaption, Qt::UserRole, key);
        item->setText(clCaption, list.RowText(row, S("ITEM.CAPTION")));
        item->setText(clValue, list.RowText(row, S("ITEM.VALUE.TEXT")));
        item->setToolTip(clCaption, key);
        // The mark is judged from the key and the raw value, while the cell shows the display
        // text.
        if (const QColor color = MarkColor(TdmStatusAndDebug::Mark(key, value)); color.isValid())
            item->setBackground(clValue, color);
        if (key == S("SIMID") || key == S("TID")) {
            auto *copy = new QPushButton(Text(S("CopyValue")), m_tvStatus);
            copy->setObjectName(S("btnCopy") + key);
            copy->setFlat(true);
            const QString text = item->text(clValue);
            QObject::connect(
                copy, &QPushButton::clicked, copy, [text] { QGuiApplication::clipboard()->setText(text); });
            m_tvStatus->setItemWidget(item, clCopy, copy);
        }
        if (key == current)
            m_tvStatus->setCurrentItem(item);
    }
    m_tvStatus->expandAll();
    m_tvStatus->setUpdatesEnabled(true);
}

void TStatusPage::DrawQrCode(const QString &_Tid)
{
    const TQrMatrix matrix = TidQrCode(_Tid);
    // A size of zero clears the image instead of drawing an empty square.
    if (matrix.Size == 0) {
        m_imgTidQrCode->clear();
        return;
    }
    // E.g. a 21-module code gives (21 + 2·4)·5 = 145 pixels a side, every dark module offset by
    // the four-module white border.
    const int side = (matrix.Size + 2 * QrQuietZone) * QrScale;
    QPixmap image(side, side);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < matrix.Size; ++y) {
        for (int x = 0; x < matrix.Size; ++x) {
            if (matrix.At(x, y))
                painter.fillRect(
                    (x + QrQuietZone) * QrScale, (y + QrQuietZone) * QrScale, QrScale, QrScale, Qt::black);
        }
    }
    painter.end();
    m_imgTidQrCode->setPixmap(image);
}

void TStatusPage::Shown()
{
    if (m_Context.Status) {
        // The list is refreshed before the rebuild below so the tree shows current values, and the
        // QR code is drawn from the status record's TID rather than waiting for TidChanged.
        m_Context.Status->RefreshModuleStatus2();
        DrawQrCode(m_Context.Status->mdModuleStatus().FieldByName(S("TID")).AsString());
    }
    Rebuild();
    if (m_DebugGrid)
        m_DebugGrid->FitColumnsOnce();
}

void TStatusPage::StateChanged()
{
    // Visibility follows the setting on every state change, so turning it off hides the code
    // without clearing it.
    m_imgTidQrCode->setVisible(m_Context.Main.Setting(S("STATUS_TID_QRCODE")).AsBoolean());
}

void TStatusPage::Localize()
{
    m_tvStatus->setHeaderLabels({ Text(S("colStatusItem")), Text(S("colStatusValue")), QString() });
    if (m_Context.Status)
        MonitorGrid::LocalizeCaptions(m_Context.Status->mdDebug());
    // Rebuilding after a language change remakes the copy buttons with the new text.
    ScheduleRebuild();
}
