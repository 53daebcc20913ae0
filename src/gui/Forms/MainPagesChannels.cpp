// TfrmMain: the notification channels page — the four IP channels to monitoring receivers,
// the ten SMS numbers, the two voice numbers and the four e-mail addresses, one tab each.
#include "Main.h"

#include "FieldBinder.h"
#include "FormBuilder.h"
#include "NumberEdit.h"

#include "Common/Localizer.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Builds the notification channels page as a tab widget with four scrolling tabs: four IP channel
// groups laid out two by two, a hand-built grid of ten SMS lines, two voice number groups, and
// four e-mail groups plus one shared subject. The IP, voice and e-mail editors come from the form
// builder. The SMS editors are created here and bound through the field binder, each under an
// object name that equals its property key. Tab captions are set from the localizer once all four
// tabs exist.
QString Key(const char *_Object, int _Index, const char *_Rest)
{
    // Joins object, index and rest, so ("IPC", 3, ":CFG.NAME") gives "IPC3:CFG.NAME".
    return QString::fromLatin1(_Object) + QString::number(_Index) + QString::fromLatin1(_Rest);
}

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

QScrollArea *Scrolling(QWidget *_Content, QWidget *_Parent)
{
    auto *scroll = new QScrollArea(_Parent);
    // The content widget is resized to fill the area, and scroll bars appear only when the area is
    // smaller than what the content needs.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(_Content);
    return scroll;
}

} // namespace

QWidget *TfrmMain::CreateChannelsPage()
{
    TFormBuilder &forms = *m_PropertyForms;
    auto *page = new QWidget(m_Pages);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    auto *tabs = new QTabWidget(page);
    tabs->setObjectName(QStringLiteral("tcChannels"));
    layout->addWidget(tabs);

    // The network protocol of a ZAX channel: a small list of its own.
    auto *networkProtocols = new TMemData(QStringLiteral("mdNetworkProtocols"), this);
    // A five-character NAME field holds both values, and each value is appended and posted as its
    // own record.
    networkProtocols->AddField(QStringLiteral("NAME"), ftString, 5);
    for (const char *name : { "TCP", "UDP" }) {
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
        // Index n-1 is split into row and column, so channels 1 to 4 land at (0,0), (0,1), (1,0)
        // and (1,1).
        ipLayout->addWidget(box, (n - 1) / 2, (n - 1) % 2, Qt::AlignTop);
        forms.Text(Key("IPC", n, ":CFG.NAME"), S("lblName"));
        forms.Text(Key("IPC", n, ":CFG.IP"), S("lblAddress"));
        // Ports take the full 0 to 65535 range; the life signal is limited to 30 to 600 seconds.
        forms.Number(Key("IPC", n, ":CFG.PORT"), S("lblPort"), 0, 65535);
        forms.Lookup(
            Key("IPC", n, ":CFG.PROTO"), S("lblProtocol"), m_Main.mdProtocols(), S("NAME"), S("NAME"));
        forms.Lookup(
            Key("IPC", n, ":CFG.NP"), S("lblNetworkProtocol"), *networkProtocols, S("NAME"), S("NAME"));
        forms.Lookup(Key("IPC", n, ":CFG.FORCE"), S("lblForce"), m_Main.mdYesNo());
        forms.Number(Key("IPC", n, ":CFG.LFQ.DISPLAY"), S("lblLifeSignal"), 30, 600, S("SecondsSuffix"));
        forms.Lookup(Key("IPC", n, ":CFG.TT"), S("lblTimeType"), m_Main.mdTimeType(), S("VALUE"));
        forms.Secret(Key("IPC", n, ":CFG.CRK"), S("lblEncryptionKey"));
        forms.Switch(Key("IPC", n, ":CFG.CS"), S("lblNewTcpSession"));
    }
    // Row 2 is the first empty row, and stretching it keeps the four groups at the top.
    ipLayout->setRowStretch(2, 1);
    tabs->addTab(Scrolling(ip, tabs), QString());

    // SMS numbers: a table of editors, one line per number.
    auto *sms = new QWidget(tabs);
    auto *smsGrid = new QGridLayout(sms);
    smsGrid->setContentsMargins(8, 8, 8, 8);
    smsGrid->setHorizontalSpacing(10);
    const QStringList headers { S("colNumber"), S("lblName"), S("lblPhoneNumber"), S("lblAckMode"),
        S("lblIncomingCall") };
    for (int column = 0; column < headers.size(); ++column) {
        auto *header = new QLabel(sms);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        forms.Caption(header, headers.at(column));
        smsGrid->addWidget(header, 0, column);
    }
    TFieldBinder &binder = *m_PropertyBinder;
    for (int n = 1; n <= 10; ++n) {
        // Row 0 holds the headers, so number n goes on row n, and row 11 takes the spare height.
        smsGrid->addWidget(new QLabel(QStringLiteral("%1.").arg(n), sms), n, 0);
        auto *name = new QLineEdit(sms);
        name->setObjectName(Key("SMSC", n, ":CFG.NAME"));
        // The editor's object name is the property key, and that same string is passed to the
        // binder.
        binder.BindText(name, name->objectName());
        smsGrid->addWidget(name, n, 1);
        auto *number = new QLineEdit(sms);
        number->setObjectName(Key("SMSC", n, ":CFG.PHNR"));
        binder.BindText(number, number->objectName());
        smsGrid->addWidget(number, n, 2);
        auto *ack = new QComboBox(sms);
        ack->setObjectName(Key("SMSC", n, ":CFG.ACKM"));
        binder.BindLookup(ack, ack->objectName(), m_Main.mdAckMode(), S("ID"), S("CAPTION"));
        smsGrid->addWidget(ack, n, 3);
        auto *incoming = new QComboBox(sms);
        incoming->setObjectName(Key("SMSC", n, ":CFG.INCT"));
        binder.BindLookup(
            incoming, incoming->objectName(), m_Main.mdIncomingCallMode(), S("ID"), S("CAPTION"));
        smsGrid->addWidget(incoming, n, 4);
    }
    // Only the name and phone number columns stretch, and they share the extra width equally.
    smsGrid->setColumnStretch(1, 2);
    smsGrid->setColumnStretch(2, 2);
    smsGrid->setRowStretch(11, 1);
    tabs->addTab(Scrolling(sms, tabs), QString());

    // Voice numbers.
    auto *voice = new QWidget(tabs);
    auto *voiceLayout = new QVBoxLayout(voice);
    voiceLayout->setContentsMargins(4, 8, 4, 4);
    for (int n = 1; n <= 2; ++n) {
        forms.Group(S("lcgVoiceNumber"), voice, QStringLiteral(" %1").arg(n));
        forms.Text(Key("GSMC", n, ":CFG.NAME"), S("lblName"));
        forms.Text(Key("GSMC", n, ":CFG.PHNR"), S("lblPhoneNumber"));
        forms.Number(Key("GSMC", n, ":CFG.TD"), S("lblCallDuration"), 0, 999, S("SecondsSuffix"));
    }
    voiceLayout->addStretch(1);
    tabs->addTab(Scrolling(voice, tabs), QString());

    // E-mail addresses.
    auto *mail = new QWidget(tabs);
    auto *mailLayout = new QVBoxLayout(mail);
    mailLayout->setContentsMargins(4, 8, 4, 4);
    for (int n = 1; n <= 4; ++n) {
        forms.Group(S("lcgEmail"), mail, QStringLiteral(" %1").arg(n));
        forms.Text(Key("EMAIL", n, ":CFG.NAME"), S("lblName"));
        forms.Text(Key("EMAIL", n, ":CFG.ADDR"), S("lblEmailAddress"));
    }
    forms.Group(S("lcgEmailCommon"), mail);
    // The subject key has no index, so one subject serves all four addresses.
    forms.Text(S("EMAIL:CFG.SUBJ"), S("lblEmailSubject"));
    mailLayout->addStretch(1);
    tabs->addTab(Scrolling(mail, tabs), QString());

    // The tab captions follow the language like every other caption.
    const QStringList tabCaptions { S("tabIpChannels"), S("tabSmsNumbers"), S("tabVoiceNumbers"),
        S("tabEmails") };
    // Captions are matched to tabs by position, so this list has to follow the order in which the
    // tabs were added.
    auto retitle = [tabs, tabCaptions] {
        for (int i = 0; i < tabCaptions.size(); ++i)
            tabs->setTabText(i, TLocalizer::Instance().TextOr(tabCaptions.at(i), tabCaptions.at(i)));
    };
    retitle();
    // The caption keys are also kept on the tab widget itself as a dynamic property.
    tabs->setProperty("konfexTabCaptions", tabCaptions);
    return page;
}
