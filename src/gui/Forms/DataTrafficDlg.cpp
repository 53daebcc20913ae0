/*
 * Builds a calculator dialog that reads the module's configuration and only displays results. The
 * constructor lays out one group per IP channel, a grid of three count spin boxes, a cloud-relay
 * group, a total and a note. Every result field is a read-only line edit made by Figure. Before
 * each showing, DoBeforeShow rebuilds m_Input from the module properties through
 * DataTraffic::InputOf, hides the channels and relay group the input marks as absent, and resets
 * the counts. CalculateDataTraffic then copies the counts into m_Input, takes
 * DataTraffic::Estimate and writes every figure through FigureText; it runs again on each count
 * change, and on Localize while the dialog is visible.
 */
#include "DataTrafficDlg.h"

#include "Common/Localizer.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "DataModules/MemField.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Looks a constant up in the localizer, passing the constant as its own fallback so a missing text
// still shows something readable.
QString Text(const char *_Constant)
{
    const QString constant = QString::fromLatin1(_Constant);
    return TLocalizer::Instance().TextOr(constant, constant);
}

} // namespace

TfrmDataTrafficCalculatorDlg::TfrmDataTrafficCalculatorDlg(TdmMain &_Main, QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_Main(_Main)
{
    setObjectName(QStringLiteral("frmDataTrafficCalculatorDlg"));
    QWidget *data = DataGroup();
    auto *layout = new QVBoxLayout(data);
    layout->setContentsMargins(0, 0, 0, 0);

    // The channels with an address, two to a row.
    m_lcgChannels = new QGroupBox(data);
    m_lcgChannels->setObjectName(QStringLiteral("lcgChannels"));
    auto *channels = new QGridLayout(m_lcgChannels);
    // Each channel gets its own group titled M1, M2 and so on (1-based), holding a period field
    // and a traffic field; the object names use the same 1-based numbers.
    for (int n = 0; n < DataTraffic::ChannelCount; ++n) {
        TChannelRow &row = m_Channels[n];
        row.Group = new QGroupBox(QStringLiteral("M%1").arg(n + 1), m_lcgChannels);
        row.Group->setObjectName(QStringLiteral("lcgChannel%1").arg(n + 1));
        auto *form = new QFormLayout(row.Group);
        row.lblPeriod = new QLabel(row.Group);
        row.edPeriod = Figure(row.Group, QStringLiteral("edPeriod%1").arg(n + 1));
        row.lblTraffic = new QLabel(row.Group);
        row.edTraffic = Figure(row.Group, QStringLiteral("edChannelTraffic%1").arg(n + 1));
        form->addRow(row.lblPeriod, row.edPeriod);
        form->addRow(row.lblTraffic, row.edTraffic);
        // Two groups per grid row: n = 0 and 1 go to row 0, n = 2 and 3 to row 1, alternating
        // columns 0 and 1.
        channels->addWidget(row.Group, n / 2, n % 2);
    }
    layout->addWidget(m_lcgChannels);

    m_lcgCounts = new QGroupBox(data);
    m_lcgCounts->setObjectName(QStringLiteral("lcgCounts"));
    auto *counts = new QGridLayout(m_lcgCounts);
    // Builds one row of the counts grid: caption in column 0, spin box in column 1, result in
    // column 2. The widget pointers are taken by reference so the lambda fills the member fields
    // directly.
    const auto countRow = [this, counts](int _Row, const char *_Name, const char *_Figure, QLabel *&_Label,
                              QSpinBox *&_Count, QLineEdit *&_Traffic) {
        _Label = new QLabel(m_lcgCounts);
        _Count = new QSpinBox(m_lcgCounts);
        _Count->setObjectName(QString::fromLatin1(_Name));
        // The spin box keeps its value between 0 and DataTraffic::MaxCount, so Estimate never sees
        // a negative count.
        _Count->setRange(0, DataTraffic::MaxCount);
        _Count->setMinimumWidth(90);
        _Traffic = Figure(m_lcgCounts, QString::fromLatin1(_Figure));
        counts->addWidget(_Label, _Row, 0);
        counts->addWidget(_Count, _Row, 1);
        counts->addWidget(_Traffic, _Row, 2);
        // Every value change recalculates at once. DoBeforeShow blocks these signals while it
        // zeroes the counts and then calculates once itself.
        connect(_Count, &QSpinBox::valueChanged, this, [this] { CalculateDataTraffic(); });
    };
    countRow(0, "ceSignals", "edSignalsTraffic", m_lblSignals, m_ceSignals, m_edSignals);
    countRow(1, "ceEmails", "edEmailsTraffic", m_lblEmails, m_ceEmails, m_edEmails);
    countRow(2, "cePushes", "edPushesTraffic", m_lblPushes, m_cePushes, m_edPushes);
    layout->addWidget(m_lcgCounts);

    m_lcgCloudRelay = new QGroupBox(QStringLiteral("DAVEZAV"), data);
    m_lcgCloudRelay->setObjectName(QStringLiteral("lcgCloudRelay"));
    auto *relay = new QFormLayout(m_lcgCloudRelay);
    m_lblCloudRelay = new QLabel(m_lcgCloudRelay);
    m_edCloudRelay = Figure(m_lcgCloudRelay, QStringLiteral("edCloudRelayTraffic"));
    relay->addRow(m_lblCloudRelay, m_edCloudRelay);
    layout->addWidget(m_lcgCloudRelay);

    m_lcgTotal = new QGroupBox(data);
    m_lcgTotal->setObjectName(QStringLiteral("lcgTotal"));
    auto *total = new QFormLayout(m_lcgTotal);
    m_lblTotal = new QLabel(m_lcgTotal);
    m_edTotal = Figure(m_lcgTotal, QStringLiteral("edTotalTraffic"));
    total->addRow(m_lblTotal, m_edTotal);
    layout->addWidget(m_lcgTotal);

    m_lblNote = new QLabel(data);
    m_lblNote->setWordWrap(true);
    layout->addWidget(m_lblNote);

    CloseButton()->setMinimumWidth(88);
    // The qualified call names this class's version explicitly; inside a constructor a virtual
    // call would go no further down anyway. All texts are set here, before the first showing.
    TfrmDataTrafficCalculatorDlg::Localize();
}

TfrmDataTrafficCalculatorDlg::~TfrmDataTrafficCalculatorDlg() = default;

// Makes a result field: read-only and without focus so Tab skips it, and right-aligned so the
// decimals line up.
QLineEdit *TfrmDataTrafficCalculatorDlg::Figure(QWidget *_Parent, const QString &_Name)
{
    auto *figure = new QLineEdit(_Parent);
    figure->setObjectName(_Name);
    figure->setReadOnly(true);
    figure->setFocusPolicy(Qt::NoFocus);
    figure->setAlignment(Qt::AlignRight);
    figure->setMinimumWidth(140);
    return figure;
}

QString TfrmDataTrafficCalculatorDlg::FigureText(double _MB)
{
    // Formats the value with the current QLocale's separators and two fixed decimals, then adds a
    // space and the localized unit. For example, 1234.5 in an English (United States) locale gives
    // "1,234.50" followed by the unit.
    return QLocale().toString(_MB, 'f', 2) + u' ' + Text("DataTrafficUnit");
}

void TfrmDataTrafficCalculatorDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Text("DataTrafficCalculatorDlgCaption"));
    m_lcgChannels->setTitle(Text("lcgDataTrafficChannels"));
    for (TChannelRow &row : m_Channels) {
        row.lblPeriod->setText(Text("lblLifeSignal"));
        row.lblTraffic->setText(Text("lblExpectedDataTraffic"));
    }
    m_lcgCounts->setTitle(Text("lcgDataTrafficCounts"));
    m_lblSignals->setText(Text("lblDataTrafficSignals"));
    m_lblEmails->setText(Text("lblDataTrafficEmails"));
    m_lblPushes->setText(Text("lblDataTrafficPushes"));
    // The suffix gets a leading space so the count and the unit text do not run together.
    const QString pieces = u' ' + Text("DataTrafficPieces");
    for (QSpinBox *count : { m_ceSignals, m_ceEmails, m_cePushes })
        count->setSuffix(pieces);
    m_lblCloudRelay->setText(Text("lblExpectedDataTraffic"));
    m_lcgTotal->setTitle(Text("lcgDataTrafficTotal"));
    m_lblTotal->setText(Text("lblExpectedTotalDataTraffic"));
    m_lblNote->setText(Text("DataTrafficNote"));
    // The figures carry the unit text, so a language change while the dialog is shown needs them
    // rebuilt. A hidden dialog is recalculated by DoBeforeShow anyway.
    if (isVisible())
        CalculateDataTraffic();
}

void TfrmDataTrafficCalculatorDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    TMemData &properties = m_Main.mdModuleProperties();
    // The input is rebuilt on each showing, so configuration changes made since the last showing
    // are picked up. Its counts are overwritten by CalculateDataTraffic below.
    m_Input = DataTraffic::InputOf(properties);
    bool anyChannel = false;
    for (int n = 0; n < DataTraffic::ChannelCount; ++n) {
        const TChannelRow &row = m_Channels[n];
        row.Group->setVisible(m_Input.Channels[n].Shown);
        // anyChannel ends up true if at least one channel is shown; it decides the visibility of
        // the whole channel box and of the signals row.
        anyChannel = anyChannel || m_Input.Channels[n].Shown;
        // The period field is looked up per channel by its 1-based number. A missing field reads
        // as 0, formatted without decimals, followed by the seconds suffix.
        const TMemField *period = properties.FindField(QStringLiteral("IPC%1:CFG.LFQ.DISPLAY").arg(n + 1));
        row.edPeriod->setText(
            QLocale().toString(period ? period->AsFloat() : 0.0, 'f', 0) + Text("SecondsSuffix"));
    }
    m_lcgCloudRelay->setVisible(m_Input.CloudRelay);
    m_lcgChannels->setVisible(anyChannel);
    // Monitoring signals go through the channels: without one there are none to count.
    m_lblSignals->setVisible(anyChannel);
    m_ceSignals->setVisible(anyChannel);
    m_edSignals->setVisible(anyChannel);
    for (QSpinBox *count : { m_ceSignals, m_ceEmails, m_cePushes }) {
        // The blocker stops setValue(0) from firing valueChanged for each box. The single
        // CalculateDataTraffic below then runs once, with all three counts at 0.
        const QSignalBlocker blocker(count);
        count->setValue(0);
    }
    CalculateDataTraffic();
}

void TfrmDataTrafficCalculatorDlg::DoAfterShow()
{
    TfrmBaseDlg::DoAfterShow();
    CloseButton()->setFocus();
}

void TfrmDataTrafficCalculatorDlg::CalculateDataTraffic()
{
    // isVisibleTo(this) tells whether the box would show when the dialog does, so it gives the
    // right answer from DoBeforeShow, before the dialog is on screen. A hidden signals row counts
    // as 0, whatever value the spin box holds.
    m_Input.Signals = m_ceSignals->isVisibleTo(this) ? m_ceSignals->value() : 0;
    m_Input.Emails = m_ceEmails->value();
    m_Input.Pushes = m_cePushes->value();
    // The estimate is kept so that Estimate() returns the same numbers the fields display.
    m_Estimate = DataTraffic::Estimate(m_Input);
    for (int n = 0; n < DataTraffic::ChannelCount; ++n)
        m_Channels[n].edTraffic->setText(FigureText(m_Estimate.Channels[n]));
    m_edSignals->setText(FigureText(m_Estimate.Signals));
    m_edEmails->setText(FigureText(m_Estimate.Emails));
    m_edPushes->setText(FigureText(m_Estimate.Pushes));
    m_edCloudRelay->setText(FigureText(m_Estimate.CloudRelay));
    m_edTotal->setText(FigureText(m_Estimate.Total));
}
