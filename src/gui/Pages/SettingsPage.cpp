/*
 * Builds the settings page from an appearance group and a work group, and keeps its two combo
 * boxes in step with the localizer and Qt's style list. A language or look the user picks is
 * written into the main settings record at once. The remaining rows come from the shared form
 * builder bound to the settings. AfterCreated fills the look list and Localize the language list,
 * each with signals blocked so filling does not count as a pick.
 */
#include "SettingsPage.h"
#include "PageText.h"

#include "FormBuilder.h"

#include "Common/Localizer.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

using PageText::S;

TSettingsPage::TSettingsPage(const TPageContext &_Context)
    : TPage(_Context, "actSettings", "preferences-desktop")
{ }

QStringList TSettingsPage::ToolbarActions() const
{
    return { S("actResetLayout") };
}

QWidget *TSettingsPage::CreateContent(QWidget *_Parent)
{
    TdmMain &main = m_Context.Main;
    TPageHost &host = m_Context.Host;
    QWidget *page = NewPage(_Parent);
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    layout->setSpacing(12);
    TFormBuilder &forms = m_Context.SettingsForms;

    QGroupBox *look = forms.Group(S("lcgAppearance"), page);
    look->setMaximumWidth(640);
    // The language list: the built-in Hungarian and every language file.
    auto *language = new QComboBox(look);
    m_cbLanguage = language;
    language->setObjectName(S("cbLanguage"));
    forms.Row(language, S("lblLanguage"));
    // Activated fires on a user choice only; picking the language already in use stores nothing
    // and does not notify the host.
    QObject::connect(language, &QComboBox::activated, language, [&main, &host, language](int _Index) {
        const int id = language->itemData(_Index).toInt();
        if (id == TLocalizer::Instance().LanguageId())
            return;
        main.Setting(S("LOCALE_ID")).SetAsInteger(id);
        host.LanguageChanged();
    });
    auto *skin = new QComboBox(look);
    m_cbSkin = skin;
    skin->setObjectName(S("SKIN_NAME"));
    forms.Row(skin, S("lblSkin"));
    QObject::connect(skin, &QComboBox::activated, skin, [&main, skin](int) {
        const QString name = skin->currentText();
        // An unknown style name leaves the running style unchanged, but the name is stored all the
        // same.
        if (QStyle *style = QStyleFactory::create(name))
            QApplication::setStyle(style);
        main.Setting(S("SKIN_NAME")).SetAsString(name);
    });

    QGroupBox *work = forms.Group(S("lcgWork"), page);
    work->setMaximumWidth(640);
    forms.Text(S("WORK_DIRECTORY"), S("lblWorkDirectory"));
    forms.Switch(S("LOG_DEBUG"), S("lblLogDebug"));
    forms.Switch(S("SAVE_LAYOUT"), S("lblSaveLayout"));

    // The window's reset-layout action, as a button where the layout is set.
    QAction *resetLayout = host.HostAction(S("actResetLayout"));
    auto *reset = new QPushButton(work);
    reset->setObjectName(S("btnResetLayout"));
    // Without the window's action the button gets no icon or handler; with it, the button takes
    // the action's text and enabled state each time the action reports a change.
    if (resetLayout) {
        reset->setIcon(resetLayout->icon());
        QObject::connect(reset, &QPushButton::clicked, resetLayout, &QAction::trigger);
        QObject::connect(resetLayout, &QAction::changed, reset, [resetLayout, reset] {
            reset->setText(resetLayout->text());
            reset->setEnabled(resetLayout->isEnabled());
        });
    }
    forms.Form()->addRow(reset);
    layout->addStretch(1);
    return page;
}

void TSettingsPage::AfterCreated()
{
    if (!m_cbSkin)
        return;
    const QString skin = m_Context.Main.Setting(S("SKIN_NAME")).AsString();
    const QSignalBlocker block(m_cbSkin);
    m_cbSkin->clear();
    m_cbSkin->addItems(QStyleFactory::keys());
    // MatchFixedString compares without case, so a stored "fusion" finds "Fusion"; when nothing
    // matches, the list shows the style in use, or no entry if its name is not among the keys.
    const int index = m_cbSkin->findText(skin, Qt::MatchFixedString);
    if (index >= 0) {
        m_cbSkin->setCurrentIndex(index);
        QApplication::setStyle(QStyleFactory::create(m_cbSkin->currentText()));
    } else {
        m_cbSkin->setCurrentIndex(m_cbSkin->findText(QApplication::style()->name(), Qt::MatchFixedString));
    }
}

void TSettingsPage::Localize()
{
    if (!m_cbLanguage)
        return;
    const QSignalBlocker block(m_cbLanguage);
    m_cbLanguage->clear();
    for (const TLanguageInfo &language : TLocalizer::Instance().Languages())
        m_cbLanguage->addItem(language.Name, language.Id);
    // Selects the entry whose data is the current language id, or none when that id is not among
    // the localizer's languages.
    m_cbLanguage->setCurrentIndex(m_cbLanguage->findData(TLocalizer::Instance().LanguageId()));
}
