/*
 * Form page for the professional line's four IP cameras. CreateContent builds four numbered
 * groups, each with a name, a secret address editor and a type editor, bound through the property
 * form builder. Shown asks the channel model to prepare the camera data each time the page is
 * shown.
 */
#include "IpCamPage.h"

#include "FormBuilder.h"
#include "FormColumns.h"

#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QLineEdit>

TIpCamPage::TIpCamPage(const TPageContext &_Context)
    : TPage(_Context, "actIpCam", "camera-video")
{ }

bool TIpCamPage::Offered() const
{
    return ProVersion();
}

void TIpCamPage::Shown()
{
    m_Context.Models.dmChannels().InitIpCam();
}

QWidget *TIpCamPage::CreateContent(QWidget *_Parent)
{
    TFormColumns columns(_Parent);
    TFormBuilder &forms = m_Context.PropertyForms;
    columns.NumberedGroups(forms, QStringLiteral("lcgCamera"), 4, [&forms](int _Index) {
        forms.Text(TFormColumns::Key("CAM", _Index, ":CFG.NAME"), QStringLiteral("lblName"));
        forms.Secret(TFormColumns::Key("CAM", _Index, ":CFG.URL.DISPLAY"), QStringLiteral("lblCameraUrl"));
        // The type editor is capped at 120 pixels wide.
        forms.Text(TFormColumns::Key("CAM", _Index, ":CFG.TYPE"), QStringLiteral("lblCameraType"))
            ->setMaximumWidth(120);
    });
    columns.Finish();
    return columns.Page();
}
