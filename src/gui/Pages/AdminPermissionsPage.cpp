/*
 * Builds one group of switches, one for each entry of TdmAdminPermissions::Protections(), under a
 * wrapping hint label. Everything goes through the permission form builder, not the property one.
 */
#include "AdminPermissionsPage.h"

#include "FormBuilder.h"

#include "DataModules/AdminPermissionsDM.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

TAdminPermissionsPage::TAdminPermissionsPage(const TPageContext &_Context)
    : TPage(_Context, "actAdminPermissions", "changes-prevent")
{ }

QWidget *TAdminPermissionsPage::CreateContent(QWidget *_Parent)
{
    QWidget *page = NewPage(_Parent);
    TFormBuilder &forms = m_Context.PermissionForms;
    // The hint row and the switches below go into this group, which the builder now holds as its
    // current group.
    QGroupBox *box = forms.Group(QStringLiteral("lcgAdminPermissions"), page);
    box->setMaximumWidth(640);
    auto *hint = new QLabel(box);
    hint->setObjectName(QStringLiteral("lblAdminPermissionsHint"));
    hint->setWordWrap(true);
    forms.Caption(hint, QStringLiteral("AdminPermissionsHint"));
    forms.Form()->addRow(hint);
    for (const TdmAdminPermissions::TProtection &protection : TdmAdminPermissions::Protections())
        forms.Switch(protection.Switch, QStringLiteral("perm") + protection.Switch);
    // The static cast relies on NewPage giving the page a QVBoxLayout.
    static_cast<QVBoxLayout *>(page->layout())->addStretch(1);
    return page;
}
