/*
 * Builds the tabbed page of notification channels, each tab wrapped in a scroll area. The IP tab
 * holds four IP channel groups in a two-by-two grid, and the SMS tab a hand-built table of ten
 * numbers. Two voice-number groups and four e-mail groups with a shared subject fill the last two
 * tabs. Editors are bound to numbered keys such as IPC<n>:CFG.NAME, through the property form
 * builder or, for the SMS table, directly through its binder. Tabs are added with empty captions;
 * Localize fills them from TabCaptions, and CreateContent calls it once at the end. Shown asks the
 * channels model to initialise its channels.
 */
#include "ChannelsPage.h"
#include "PageText.h"

#include "FieldBinder.h"
#include "FormBuilder.h"
#include "FormColumns.h"
#include "NumberEdit.h"

#include "Common/Localizer.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

using PageText::S;

namespace {

QString Key(const char *_Object, int _Index, const char *_Rest)
{
    return TFormColumns::Key(_Object, _Index, _Rest);
}

QScrollArea *Scrolling(QWidget *_Content, QWidget *_Parent)
{
    auto *scroll = new QScrollArea(_Parent);
    // A resizable widget follows the viewport's width, so the scroll bar appears only when the
    // content is taller than the view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(_Content);
    return scroll;
}

// A tab of groups one under the other.
QWidget *ListTab(QTabWidget *_Tabs)
{
    // Callers later cast this layout to QVBoxLayout to add the closing stretch.
    auto *tab = new QWidget(_Tabs);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 8, 4, 4);
    return tab;
}

// The tab captions, in tab order.
const QStringList &TabCaptions()
{
    // The order must match the addTab calls in CreateContent: IP, SMS, voice, then e-mail.
    static const QStringList captions { S("tabIpChannels"), S("tabSmsNumbers"), S("tabVoiceNumbers"),
        S("tabEmails") };
    return captions;
}

} // namespace

TChannelsPage::TChannelsPage(const TPageContext &_Context)
    : TPage(_Context, "actChannels", "network-server")
{ }

void TChannelsPage::Shown()
{
    // The channels model is initialised each time the page reports being shown, not only at
    // creation.
    m_Context.Models.dmChannels().InitChannels();
}

void TChannelsPage::Localize()
{
    // Before CreateContent has run, there are no tabs to caption.
    if (!m_Tabs)
        return;
    // Both counts bound the loop, so a mismatch leaves the extra tabs or captions untouched. The
    // constant itself serves as the fallback text.
    for (int i = 0; i < TabCaptions().size() && i < m_Tabs->count(); ++i)
        m_Tabs->setTabText(i, TLocalizer::Instance().TextOr(TabCaptions().at(i), TabCaptions().at(i)));
}

QWidget *TChannelsPage::CreateContent(QWidget *_Parent)
{
    TFormBuilder &forms = m_Context.PropertyForms;
    TdmMain &main = m_Context.Main;
    QWidget *page = NewPage(_Parent);
    auto *tabs = new QTabWidget(page);
    tabs->setObjectName(QStringLiteral("tcChannels"));
    // The tab widget is held in a QPointer, so Localize sees null once it is destroyed.
    m_Tabs = tabs;
    page->layout()->addWidget(tabs);

    // The network protocol of a ZAX channel: a small list of its own.
    auto *networkProtocols = new TMemData(QStringLiteral("mdNetworkProtocols"), page);
    // A single string field, NAME, of size 5, holds each protocol.
    networkProtocols->AddField(QStringLiteral("NAME"), ftString, 5);
    for (const char *name : { "TCP", "UDP" }) {
        // Append, set, Post adds one row, giving two rows, TCP and UDP. The list is parented to
        // the page, so it lives as long as the lookups that refer to it.
        networkProtocols->Append();
        networkProtocols->FieldByName(QStringLiteral("NAME")).SetAsString(S(name));
        networkProtocols->Post();
    }

    // IP channels: two by two.
    auto *ip = new QWidget(tabs);
    auto *ipLayout = new QGridLayout(ip);
    ipLayout->setContentsMargins(4, 8, 4, 4);
    ipLayout->setSpacing(12);
    for (int n = 1; n <= 4; ++n) {
        QGroupBox *box = forms.Group(S("lcgIpChannel"), ip, QStringLiteral(" %1").arg(n));
        // The grid position follows from n: 1 goes to (0,0), 2 to (0,1), 3 to (1,0) and 4 to
        // (1,1).
        ipLayout->addWidget(box, (n - 1) / 2, (n - 1) % 2, Qt::AlignTop);
        forms.Text(Key("IPC", n, ":CFG.NAME"), S("lblName"));
        forms.Text(Key("IPC", n, ":CFG.IP"), S("lblAddress"));
        forms.Number(Key("IPC", n, ":CFG.PORT"), S("lblPort"), 0, 65535);
        forms.Lookup(Key("IPC", n, ":CFG.PROTO"), S("lblProtocol"), main.mdProtocols(), S("NAME"), S("NAME"));
        forms.Lookup(
            Key("IPC", n, ":CFG.NP"), S("lblNetworkProtocol"), *networkProtocols, S("NAME"), S("NAME"));
        forms.Lookup(Key("IPC", n, ":CFG.FORCE"), S("lblForce"), main.mdYesNo());
        // The life-signal editor accepts 30 to 600 seconds; the port editor above accepts the full
        // range of 0 to 65535.
        forms.Number(Key("IPC", n, ":CFG.LFQ.DISPLAY"), S("lblLifeSignal"), 30, 600, S("SecondsSuffix"));
        forms.Lookup(Key("IPC", n, ":CFG.TT"), S("lblTimeType"), main.mdTimeType(), S("VALUE"));
        forms.Secret(Key("IPC", n, ":CFG.CRK"), S("lblEncryptionKey"));
        forms.Switch(Key("IPC", n, ":CFG.CS"), S("lblNewTcpSession"));
    }
    // Row 2 lies below the four boxes; stretching it keeps the boxes at the top.
    ipLayout->setRowStretch(2, 1);
    // The caption is left empty here and set later by Localize.
    tabs->addTab(Scrolling(ip, tabs), QString());

    // SMS numbers: a table of editors, one line per number.
    auto *sms = new QWidget(tabs);
    auto *smsGrid = new QGridLayout(sms);
    smsGrid->setContentsMargins(8, 8, 8, 8);
    smsGrid->setHorizontalSpacing(10);
    const QStringList headers { S("colNumber"), S("lblName"), S("lblPhoneNumber"), S("lblAckMode"),
        S("lblIncomingCall") };
    // Headers fill row 0, one bold label per column, with captions set through the builder so they
    // follow the language.
    for (int column = 0; column < headers.size(); ++column) {
        auto *header = new QLabel(sms);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        forms.Caption(header, headers.at(column));
        smsGrid->addWidget(header, 0, column);
    }
    // The table is not a form, so each editor is bound directly through the binder, with its
    // object name doubling as its property key.
    TFieldBinder &binder = forms.Binder();
    for (int n = 1; n <= 10; ++n) {
        // Number n takes grid row n, so rows 1 to 10 follow the header row.
        smsGrid->addWidget(new QLabel(QStringLiteral("%1.").arg(n), sms), n, 0);
        auto *name = new QLineEdit(sms);
        name->setObjectName(Key("SMSC", n, ":CFG.NAME"));
        binder.BindText(name, name->objectName());
        smsGrid->addWidget(name, n, 1);
        auto *number = new QLineEdit(sms);
        number->setObjectName(Key("SMSC", n, ":CFG.PHNR"));
        binder.BindText(number, number->objectName());
        smsGrid->addWidget(number, n, 2);
        auto *ack = new QComboBox(sms);
        ack->setObjectName(Key("SMSC", n, ":CFG.ACKM"));
        binder.BindLookup(ack, ack->objectName(), main.mdAckMode(), S("ID"), S("CAPTION"));
        smsGrid->addWidget(ack, n, 3);
        auto *incoming = new QComboBox(sms);
        incoming->setObjectName(Key("SMSC", n, ":CFG.INCT"));
        binder.BindLookup(incoming, incoming->objectName(), main.mdIncomingCallMode(), S("ID"), S("CAPTION"));
        smsGrid->addWidget(incoming, n, 4);
    }
    // The name and number columns share the spare width. Row 11, below the last number, takes the
    // spare height.
    smsGrid->setColumnStretch(1, 2);
    smsGrid->setColumnStretch(2, 2);
    smsGrid->setRowStretch(11, 1);
    tabs->addTab(Scrolling(sms, tabs), QString());

    // Voice numbers.
    QWidget *voice = ListTab(tabs);
    for (int n = 1; n <= 2; ++n) {
        // Each voice group binds GSMC<n> keys, with a call duration of 0 to 999 seconds.
        forms.Group(S("lcgVoiceNumber"), voice, QStringLiteral(" %1").arg(n));
        forms.Text(Key("GSMC", n, ":CFG.NAME"), S("lblName"));
        forms.Text(Key("GSMC", n, ":CFG.PHNR"), S("lblPhoneNumber"));
        forms.Number(Key("GSMC", n, ":CFG.TD"), S("lblCallDuration"), 0, 999, S("SecondsSuffix"));
    }
    static_cast<QVBoxLayout *>(voice->layout())->addStretch(1);
    tabs->addTab(Scrolling(voice, tabs), QString());

    // E-mail addresses.
    QWidget *mail = ListTab(tabs);
    for (int n = 1; n <= 4; ++n) {
        forms.Group(S("lcgEmail"), mail, QStringLiteral(" %1").arg(n));
        forms.Text(Key("EMAIL", n, ":CFG.NAME"), S("lblName"));
        forms.Text(Key("EMAIL", n, ":CFG.ADDR"), S("lblEmailAddress"));
    }
    // The shared group has no number suffix, and its key has no index.
    forms.Group(S("lcgEmailCommon"), mail);
    forms.Text(S("EMAIL:CFG.SUBJ"), S("lblEmailSubject"));
    static_cast<QVBoxLayout *>(mail->layout())->addStretch(1);
    tabs->addTab(Scrolling(mail, tabs), QString());

    // The tab captions follow the language like every other caption.
    Localize();
    return page;
}
