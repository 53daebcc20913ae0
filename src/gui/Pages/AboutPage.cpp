/*
 * Builds the About page once and fills its texts later in Localize, so a change of language only
 * resets the texts. The page holds a header row with an icon and a large bold version label, a
 * label linking to the user-data folder, and a rich-text notices label. Localize skips any label
 * whose QPointer is still null, so calling it before CreateContent does nothing.
 */
#include "AboutPage.h"
#include "PageText.h"

#include "Icons.h"

#include "Common/Localizer.h"
#include "DataModules/MainDM.h"
#include "Version.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

using PageText::S;
using PageText::Text;

TAboutPage::TAboutPage(const TPageContext &_Context)
    : TPage(_Context, "actAbout", "help-about")
{ }

QWidget *TAboutPage::CreateContent(QWidget *_Parent)
{
    QWidget *page = NewPage(_Parent, 24);
    // The static cast relies on NewPage giving the page a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    layout->setSpacing(12);
    auto *header = new QHBoxLayout();
    auto *logo = new QLabel(page);
    logo->setPixmap(Icons::Get(S("network-transmit-receive"), QStyle::SP_ComputerIcon).pixmap(64, 64));
    header->addWidget(logo, 0, Qt::AlignTop);
    m_lblVersion = new QLabel(page);
    m_lblVersion->setObjectName(S("lblVersion"));
    QFont big = m_lblVersion->font();
    // The label's own font is scaled by 1.5, so a 10 pt font becomes 15 pt.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    m_lblVersion->setFont(big);
    // Stretch 1 gives the version label all the spare width, and the logo keeps its 64 by 64 size.
    header->addWidget(m_lblVersion, 1, Qt::AlignVCenter);
    layout->addLayout(header);

    m_lblAppdata = new QLabel(page);
    m_lblAppdata->setObjectName(S("lblAppdata"));
    m_lblAppdata->setTextFormat(Qt::RichText);
    // Link interaction together with setOpenExternalLinks makes the folder link open outside the
    // program when clicked.
    m_lblAppdata->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_lblAppdata->setOpenExternalLinks(true);
    m_lblAppdata->setWordWrap(true);
    layout->addWidget(m_lblAppdata);

    m_lblNotices = new QLabel(page);
    m_lblNotices->setObjectName(S("lblNotices"));
    m_lblNotices->setWordWrap(true);
    m_lblNotices->setTextFormat(Qt::RichText);
    m_lblNotices->setOpenExternalLinks(true);
    layout->addWidget(m_lblNotices);
    // The closing stretch keeps the labels at the top of the scrolled page.
    layout->addStretch(1);
    return page;
}

void TAboutPage::Localize()
{
    if (m_lblVersion)
        m_lblVersion->setText(Text(S("MainCaption")) + S(" v") + QString::fromLatin1(Konfex::Version::Full));
    if (m_lblAppdata) {
        // The href is built with QUrl::fromLocalFile so that spaces and separators become a valid
        // file URL. The visible path is HTML-escaped so that characters such as & or < cannot
        // break the rich text.
        const QString folder = m_Context.Main.Paths().AppdataPath;
        m_lblAppdata->setText(Text(S("lblAppdataFolder")) + S(": <a href=\"")
            + QUrl::fromLocalFile(folder).toString() + S("\">") + folder.toHtmlEscaped() + S("</a>"));
    }
    // The libraries the program links and the program it runs, with their licences, in the
    // page's language; the Qt version is the one the program runs with.
    if (m_lblNotices)
        m_lblNotices->setText(Text(S("AboutNotices")).replace(S("%s"), QString::fromLatin1(qVersion())));
}
