// TfrmMain: the window caption and the layout reset of the settings page (the program's own
// pages are TSettingsPage and TAboutPage).
#include "Main.h"

#include "MessageDlg.h"

#include "Common/Localizer.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"
#include "Version.h"

#include <QAction>

namespace {

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

// Looks the constant up in the localizer and passes the constant itself as the fallback, so an
// entry with no translation shows its key.
QString Text(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

} // namespace

void TfrmMain::UpdateTitle()
{
    // Only the major version number is shown, so major 4 gives the localized caption followed by "
    // v4".
    QString caption = Text(S("MainCaption")) + S(" v") + QString::number(Konfex::Version::Major);
    if (m_Context.Demo)
        caption += QStringLiteral(" — ") + Text(S("DemoCaption"));
    setWindowTitle(caption);
}

void TfrmMain::actResetLayoutExecute()
{
    if (!Prologue(actResetLayout))
        return;
    if (TfrmMessageDlg::Instance().ShowQuestion(this, Text(S("ResetLayoutQuestion"))) != mrYes)
        return;
    // The layout is not saved and the skin is set back. Neither applies to the open window, which
    // is why the user is told a restart is needed.
    m_Main.Setting(S("SAVE_LAYOUT")).SetAsBoolean(false);
    m_Main.SaveSettingValue(S("UI"), S("Skin"), S("DevExpressStyle"));
    TfrmMessageDlg::Instance().ShowInformation(this, Text(S("NeedRestartKonfex")));
}
