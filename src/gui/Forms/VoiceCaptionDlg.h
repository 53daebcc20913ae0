#pragma once

#include "BaseDlg.h"

class QLabel;
class QLineEdit;
class TdmVoiceCaptions;

// The voice-caption dialog ("Hang"): renames one voice slot, the current record of the voice
// captions, which the caller has put into edit with ModifyVoiceCaption. "Index" shows the
// slot's number; "Megnevezés" edits its caption with the characters a name may hold.
// "Rendben" checks the caption (required, unique among the slots) and posts the slot as
// modified; every other way of closing cancels the edit, without a check.
class TfrmVoiceCaptionDlg final : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmVoiceCaptionDlg(TdmVoiceCaptions &_VoiceCaptions, QWidget *_Parent = nullptr);
    ~TfrmVoiceCaptionDlg() override;

    QLineEdit *edIndex() const { return m_edIndex; }
    QLineEdit *edCaption() const { return m_edCaption; }
    QAction *actOk() const { return m_actOk; }

    void Localize() override;
    void done(int _Result) override;

protected:
    void DoBeforeShow() override;
    void DoAfterShow() override;

private:
    void OnOk();

    TdmVoiceCaptions &m_VoiceCaptions;
    QLabel *m_lblIndex;
    QLabel *m_lblCaption;
    QLineEdit *m_edIndex;
    QLineEdit *m_edCaption;
    QAction *m_actOk;
};
