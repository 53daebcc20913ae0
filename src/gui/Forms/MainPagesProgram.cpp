// TfrmMain: the program's own pages — settings (language, look, work folder, logging, layout)
// and about (version, folders, notices) — and the window caption.
#include "Main.h"

#include "FieldBinder.h"
#include "FormBuilder.h"
#include "GridView.h"
#include "Icons.h"
#include "MessageDlg.h"

#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "Version.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

} // namespace

QWidget *TfrmMain::CreateSettingsPage()
{
    auto *page = new QWidget(m_Pages);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    TFormBuilder &forms = *m_SettingsForms;

    QGroupBox *look = forms.Group(S("lcgAppearance"), page);
    look->setMaximumWidth(640);
    // The language list: the built-in Hungarian and every language file.
    m_cbLanguage = new QComboBox(look);
    m_cbLanguage->setObjectName(S("cbLanguage"));
    forms.Row(m_cbLanguage, S("lblLanguage"));
    connect(m_cbLanguage, &QComboBox::activated, this, [this](int _Index) {
        const int id = m_cbLanguage->itemData(_Index).toInt();
        if (id == TLocalizer::Instance().LanguageId())
            return;
        m_Main.Setting(S("LOCALE_ID")).SetAsInteger(id);
        Localize();
    });
    m_cbSkin = new QComboBox(look);
    m_cbSkin->setObjectName(S("SKIN_NAME"));
    forms.Row(m_cbSkin, S("lblSkin"));
    connect(m_cbSkin, &QComboBox::activated, this, [this](int) {
        const QString name = m_cbSkin->currentText();
        if (QStyle *style = QStyleFactory::create(name))
            QApplication::setStyle(style);
        m_Main.Setting(S("SKIN_NAME")).SetAsString(name);
    });

    QGroupBox *work = forms.Group(S("lcgWork"), page);
    work->setMaximumWidth(640);
    forms.Text(S("WORK_DIRECTORY"), S("lblWorkDirectory"));
    forms.Switch(S("LOG_DEBUG"), S("lblLogDebug"));
    forms.Switch(S("SAVE_LAYOUT"), S("lblSaveLayout"));

    auto *reset = new QPushButton(work);
    reset->setObjectName(S("btnResetLayout"));
    reset->setIcon(actResetLayout->icon());
    connect(reset, &QPushButton::clicked, actResetLayout, &QAction::trigger);
    connect(actResetLayout, &QAction::changed, reset, [this, reset] {
        reset->setText(actResetLayout->text());
        reset->setEnabled(actResetLayout->isEnabled());
    });
    forms.Form()->addRow(reset);
    layout->addStretch(1);
    return page;
}

QWidget *TfrmMain::CreateAboutPage()
{
    auto *page = new QWidget(m_Pages);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto *header = new QHBoxLayout();
    auto *logo = new QLabel(page);
    logo->setPixmap(Icons::Get(S("network-transmit-receive"), QStyle::SP_ComputerIcon).pixmap(64, 64));
    header->addWidget(logo, 0, Qt::AlignTop);
    m_lblVersion = new QLabel(page);
    m_lblVersion->setObjectName(S("lblVersion"));
    QFont big = m_lblVersion->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    m_lblVersion->setFont(big);
    header->addWidget(m_lblVersion, 1, Qt::AlignVCenter);
    layout->addLayout(header);

    m_lblAppdata = new QLabel(page);
    m_lblAppdata->setObjectName(S("lblAppdata"));
    m_lblAppdata->setTextFormat(Qt::RichText);
    m_lblAppdata->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_lblAppdata->setOpenExternalLinks(true);
    m_lblAppdata->setWordWrap(true);
    layout->addWidget(m_lblAppdata);

    auto *notice = new QLabel(page);
    notice->setObjectName(S("lblNotices"));
    notice->setWordWrap(true);
    notice->setTextFormat(Qt::RichText);
    notice->setOpenExternalLinks(true);
    notice->setText(S("This software uses libraries from the FFmpeg project under the LGPLv2.1 "
                      "(<a href=\"https://ffmpeg.org/legal.html\">ffmpeg.org/legal.html</a>). "
                      "Qt " QT_VERSION_STR " (LGPLv3). Icons: Adwaita icon theme (CC BY-SA 3.0)."));
    layout->addWidget(notice);
    layout->addStretch(1);
    return page;
}

void TfrmMain::LocalizeProgramPages()
{
    if (m_cbLanguage) {
        const QSignalBlocker block(m_cbLanguage);
        m_cbLanguage->clear();
        for (const TLanguageInfo &language : TLocalizer::Instance().Languages())
            m_cbLanguage->addItem(language.Name, language.Id);
        m_cbLanguage->setCurrentIndex(m_cbLanguage->findData(TLocalizer::Instance().LanguageId()));
    }
    if (m_lblAppdata) {
        const QString folder = m_Main.Paths().AppdataPath;
        m_lblAppdata->setText(Text(S("lblAppdataFolder")) + S(": <a href=\"")
            + QUrl::fromLocalFile(folder).toString() + S("\">") + folder.toHtmlEscaped() + S("</a>"));
    }
    // Tabs keep their caption constants in a property.
    for (QTabWidget *tabs : findChildren<QTabWidget *>()) {
        const QStringList captions = tabs->property("konfexTabCaptions").toStringList();
        for (int i = 0; i < captions.size() && i < tabs->count(); ++i)
            tabs->setTabText(i, Text(captions.at(i)));
    }
    // Column captions of the grids (the destination columns are named by the channel model).
    static const QStringList columns { S("ID"), S("NAME"), S("POL"), S("ISEN.DISPLAY"), S("ISEN.ME"),
        S("OSEN.DISPLAY"), S("OSEN.ME"), S("ED"), S("LD"), S("H24"), S("FORC"), S("FOL"), S("LIM"), S("INID"),
        S("CTYPE"), S("CCODE"), S("CPART"), S("CZONE"), S("SNAME"), S("MSG"), S("VI"), S("CAM"),
        S("RP1.DISPLAY"), S("RP1"), S("ETYPE"), S("ECM"), S("CMD"), S("CAPTION"), S("ST") };
    for (TGridView *grid : std::as_const(m_Grids)) {
        TMemData &table = grid->Table();
        for (const QString &column : columns) {
            const QString constant = S("col") + QString(column).remove(u'.');
            if (TMemField *field = table.FindField(column); field && TLocalizer::Instance().HasText(constant))
                field->SetDisplayLabel(Text(constant));
        }
        for (int n = 1; n <= 6; ++n) {
            if (TMemField *field = table.FindField(QStringLiteral("PR%1_CAPTION").arg(n)))
                field->SetDisplayLabel(Text(S("colSlot")) + QStringLiteral(" %1").arg(n));
        }
        const int count = grid->SourceModel().columnCount();
        if (count > 0)
            emit grid->SourceModel().headerDataChanged(Qt::Horizontal, 0, count - 1);
    }
}

void TfrmMain::UpdateTitle()
{
    QString caption = Text(S("MainCaption")) + S(" v") + QString::number(Konfex::Version::Major);
    if (m_Context.Demo)
        caption += S(" — ") + Text(S("DemoCaption"));
    setWindowTitle(caption);
    if (m_lblVersion)
        m_lblVersion->setText(Text(S("MainCaption")) + S(" v") + QString::fromLatin1(Konfex::Version::Full));
}

void TfrmMain::actResetLayoutExecute()
{
    if (!Prologue(actResetLayout))
        return;
    if (TfrmMessageDlg::Instance().ShowQuestion(this, Text(S("ResetLayoutQuestion"))) != mrYes)
        return;
    m_Main.Setting(S("SAVE_LAYOUT")).SetAsBoolean(false);
    m_Main.SaveSettingValue(S("UI"), S("Skin"), S("DevExpressStyle"));
    TfrmMessageDlg::Instance().ShowInformation(this, Text(S("NeedRestartKonfex")));
}
