/*
 * Offered only when ProVersion() holds. The page lays out four numbered groups of identical
 * editors, odd numbers on the left and even on the right. Each group's editors are bound to keys
 * of the form APPID<n>:CFG.<field>.
 */
#include "AppidsPage.h"

#include "FormBuilder.h"
#include "FormColumns.h"

#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QLineEdit>

TAppidsPage::TAppidsPage(const TPageContext &_Context)
    : TPage(_Context, "actAppids", "pda")
{ }

bool TAppidsPage::Offered() const
{
    return ProVersion();
}

QWidget *TAppidsPage::CreateContent(QWidget *_Parent)
{
    TFormColumns columns(_Parent);
    TFormBuilder &forms = m_Context.PropertyForms;
    // NumberedGroups opens group n and then calls the lambda with n, for n from 1 to 4. For
    // example, index 3 gives group " 3" in the left column with keys such as "APPID3:CFG.NAME".
    // Capturing forms by reference is sound because the lambda runs only inside this call.
    columns.NumberedGroups(forms, QStringLiteral("lcgAppid"), 4, [&forms](int _Index) {
        forms.Text(TFormColumns::Key("APPID", _Index, ":CFG.NAME"), QStringLiteral("lblName"));
        forms.Text(TFormColumns::Key("APPID", _Index, ":CFG.HWNAME"), QStringLiteral("lblDeviceName"));
        forms.Text(TFormColumns::Key("APPID", _Index, ":CFG.APPID"), QStringLiteral("lblAppId"));
        // Secret returns the editor it adds, so its width can be capped at 200 here.
        forms
            .Secret(
                TFormColumns::Key("APPID", _Index, ":CFG.PW.DISPLAY"), QStringLiteral("lblRegistrationPin"))
            ->setMaximumWidth(200);
    });
    columns.Finish();
    return columns.Page();
}
