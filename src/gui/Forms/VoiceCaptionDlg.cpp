/*
 * Edits the caption of the voice captions' current record, which the caller has already put into
 * edit. DoBeforeShow copies the record's NAME and CAPTION into the read-only index field and the
 * caption editor. OnOk writes the caption back, validates it, and posts it. The done override
 * cancels the pending edit whenever m_CancelOnClose is still set. OnOk clears that flag only for
 * the post it attempts, and sets it again if the post throws.
 */
#include "VoiceCaptionDlg.h"

#include "CharacterValidator.h"
#include "MessageDlg.h"

#include "Common/EditValidators.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/MemData.h"
#include "DataModules/VoiceCaptionsDM.h"

#include <QAction>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

namespace {

// Column names of the voice-caption record, looked up with FieldByName.
const QString FieldName = QStringLiteral("NAME");
const QString FieldCaption = QStringLiteral("CAPTION");

} // namespace

TfrmVoiceCaptionDlg::TfrmVoiceCaptionDlg(TdmVoiceCaptions &_VoiceCaptions, QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_VoiceCaptions(_VoiceCaptions)
{
    setObjectName(QStringLiteral("frmVoiceCaptionDlg"));
    QWidget *data = DataGroup();
    m_lblIndex = new QLabel(data);
    m_edIndex = new QLineEdit(data);
    m_edIndex->setObjectName(QStringLiteral("edIndex"));
    m_edIndex->setReadOnly(true);
    // NoFocus keeps Tab on the caption editor, the only field that can be edited.
    m_edIndex->setFocusPolicy(Qt::NoFocus);
    m_edIndex->setMaximumWidth(60);
    // Shown as a fact, not as an editor: no frame, no background of its own.
    m_edIndex->setFrame(false);
    QPalette fixed = m_edIndex->palette();
    fixed.setColor(QPalette::Base, Qt::transparent);
    m_edIndex->setPalette(fixed);
    m_lblCaption = new QLabel(data);
    m_edCaption = new QLineEdit(data);
    m_edCaption->setObjectName(QStringLiteral("edCAPTION"));
    // The editor's length limit follows the table's caption size, so a longer caption cannot be
    // typed or pasted.
    m_edCaption->setMaxLength(TdmVoiceCaptions::CaptionSize);
    m_edCaption->setMinimumWidth(260);
    // The same characters as a server's or an input's name: typed or pasted, a refused one
    // never reaches the editor.
    m_edCaption->setValidator(new TCharacterValidator(&EditValidators::InputNameCharAccepted, m_edCaption));
    // The buddy lets the label's mnemonic move focus to the caption editor.
    m_lblCaption->setBuddy(m_edCaption);

    auto *form = new QFormLayout(data);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(m_lblIndex, m_edIndex);
    form->addRow(m_lblCaption, m_edCaption);

    m_actOk = new QAction(this);
    m_actOk->setObjectName(QStringLiteral("actOk"));
    QPushButton *ok = AddButton(m_actOk);
    // Enter confirms as "Rendben" does, with the same checks.
    ok->setDefault(true);
    ok->setMinimumWidth(88);
    // Both buttons get the same minimum width so they look like a pair.
    CloseButton()->setMinimumWidth(88);
    connect(m_actOk, &QAction::triggered, this, &TfrmVoiceCaptionDlg::OnOk);

    TfrmVoiceCaptionDlg::Localize();
}

TfrmVoiceCaptionDlg::~TfrmVoiceCaptionDlg() = default;

void TfrmVoiceCaptionDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Tr("VoiceCaptionDlgCaption"));
    m_lblIndex->setText(Tr("VoiceCaptionDlgIndex"));
    m_lblCaption->setText(Tr("VoiceCaptionDlgCaptionText"));
    m_actOk->setText(Tr("Ok"));
}

void TfrmVoiceCaptionDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    // Reads whatever record is current, so the caller must position it and start the edit before
    // showing the dialog.
    const TMemData &voices = m_VoiceCaptions.mdVoiceCaptions();
    m_edIndex->setText(voices.FieldByName(FieldName).AsString());
    m_edCaption->setText(voices.FieldByName(FieldCaption).AsString());
}

void TfrmVoiceCaptionDlg::DoAfterShow()
{
    TfrmBaseDlg::DoAfterShow();
    m_edCaption->setFocus();
    // Selecting the caption lets typing replace it at once.
    m_edCaption->selectAll();
}

void TfrmVoiceCaptionDlg::OnOk()
{
    TMemData &voices = m_VoiceCaptions.mdVoiceCaptions();
    // Outside edit state, OK does nothing and the dialog stays open.
    if (voices.State() != TMemData::dsEdit)
        return;
    try {
        // The caption goes into the record first, because ValidateVoiceCaption checks the record,
        // not the editor.
        voices.FieldByName(FieldCaption).SetAsString(m_edCaption->text());
        const TValidationResult check = m_VoiceCaptions.ValidateVoiceCaption();
        // A refused caption leaves the record in edit with the new text; a later cancel undoes it.
        if (!check.Ok()) {
            TfrmMessageDlg::Instance().ShowMessage(
                check.Kind, this, TLocalizer::Instance().TextOr(check.Constant, check.Constant));
            m_edCaption->setFocus();
            return;
        }
        // The flag is cleared before posting, so a successful post is not cancelled by done; the
        // catch block sets it again when the post throws.
        m_CancelOnClose = false;
        m_VoiceCaptions.PostVoiceCaptions(ssModified);
    } catch (const std::exception &_Error) {
        // The table refused the record: the dialog stays open with it.
        m_CancelOnClose = true;
        Log(ltError, Sender(QStringLiteral("OnOk")), QString::fromUtf8(_Error.what()));
        TfrmMessageDlg::Instance().ShowError(this, QString::fromUtf8(_Error.what()));
        return;
    }
    // Reached only after a successful post.
    done(mrOk);
}

void TfrmVoiceCaptionDlg::done(int _Result)
{
    // Cancels only when the close is not a confirmed save and the record is still in edit.
    if (m_CancelOnClose) {
        try {
            if (m_VoiceCaptions.mdVoiceCaptions().State() == TMemData::dsEdit)
                m_VoiceCaptions.CancelVoiceCaption();
        } catch (const std::exception &_Error) {
            // A failed cancel is logged and swallowed, so the dialog still closes.
            Log(ltError, Sender(QStringLiteral("CancelVoiceCaption")), QString::fromUtf8(_Error.what()));
        }
    }
    TfrmBaseDlg::done(_Result);
}
