/*
 * Fits the common event dialog to SMS commands: a command text editor goes after the general
 * editors, and an "other" group holds the action lookup. Both are bound to the event record
 * through the base dialog's helpers. The constructor runs Build and then Localize, so the group
 * exists before its title is set.
 */
#include "UevCfgDlg.h"

#include "Common/EditValidators.h"
#include "Common/Localizer.h"
#include "DataModules/UevCfgDM.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

TfrmUevCfgDlg::TfrmUevCfgDlg(TdmUevCfg &_UevCfg, TEventModels &_Models, TdmMain &_Main, QWidget *_Parent)
    : TfrmEventDlg(_UevCfg, _Models, _Main, _Parent)
    , m_UevCfg(_UevCfg)
{
    setObjectName(QStringLiteral("frmUevCfgDlg"));
    Build();
    TfrmUevCfgDlg::Localize();
}

TfrmUevCfgDlg::~TfrmUevCfgDlg() = default;

void TfrmUevCfgDlg::Localize()
{
    TfrmEventDlg::Localize();
    const TLocalizer &texts = TLocalizer::Instance();
    // Empty text is passed as the alternative, unlike the other dialogs, which fall back to the
    // constant.
    setWindowTitle(texts.TextOr(QStringLiteral("UevCfgDlgCaption"), QString()));
    // The check lets Localize run even when AddGroups has not created the group.
    if (m_lcgOther)
        m_lcgOther->setTitle(texts.TextOr(QStringLiteral("EventDlgOther"), QString()));
    PrepareLayoutGroups(DataGroup());
}

void TfrmUevCfgDlg::AddTailEditors(QFormLayout *_General)
{
    // The command field allows at most 30 characters, and the validator decides which characters
    // are accepted.
    _General->addRow(Caption("EventDlgCommand"),
        BindText(QStringLiteral("CMD"), &EditValidators::CommandCharAccepted, 30));
}

void TfrmUevCfgDlg::AddGroups(QGridLayout *_Left)
{
    m_lcgOther = new QGroupBox(DataGroup());
    m_lcgOther->setObjectName(QStringLiteral("lcgOther"));
    auto *other = new QFormLayout(m_lcgOther);
    other->addRow(Caption("EventDlgAction"),
        BindLookup(
            QStringLiteral("ECM"), m_UevCfg.mdEcmTypes(), QStringLiteral("ID"), QStringLiteral("CAPTION")));
    _Left->addWidget(m_lcgOther, _Left->rowCount(), 0);
}

QString TfrmUevCfgDlg::PushCaptionConstant() const
{
    // Replaces the base dialog's caption constant for the push list.
    return QStringLiteral("PushLists");
}
