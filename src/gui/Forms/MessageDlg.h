#pragma once

#include "BaseDlg.h"

#include "Connection/Job.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;

// The only way the program tells the user of an error, a warning or a piece of information,
// or asks a yes/no question. One instance serves the whole run (Instance).
//
// One message is on screen at a time. A message that arrives while another is shown (a job's
// error reaching the refresh timer while a question is open) is kept and shown as soon as the
// open one closes, in order of arrival; its caller gets its answer at once: No when the open
// message is a question, else Cancel. A question cannot wait for an answer that way: it is
// answered the same and not kept.
//
// Tests answer in advance with SetNextAnswer: while answers are queued, a message is not put
// on screen but reported through MessageShown and answered with the next one. Without them,
// a test finds the buttons by object name (btnYes, btnNo, btnClose) and clicks.
class TfrmMessageDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmMessageDlg(QWidget *_Parent = nullptr);
    ~TfrmMessageDlg() override;

    static TfrmMessageDlg &Instance();

    // The modal result: "Rendben" (and Escape) gives mrCancel; a question gives mrYes or mrNo.
    int ShowError(QWidget *_PopupParent, const QString &_Error);
    int ShowWarning(QWidget *_PopupParent, const QString &_Warning);
    int ShowInformation(QWidget *_PopupParent, const QString &_Information);
    int ShowQuestion(QWidget *_PopupParent, const QString &_Question);
    // A choice between named answers: _Yes gives mrYes (the default button), _No mrNo and,
    // when given, _Cancel mrCancel, as do Escape and the close box. _Type chooses the picture
    // (a warning for a choice with consequences). While another message is open the choice
    // is not offered: mrCancel, the answer that changes nothing.
    int ShowChoice(TMessageType _Type, QWidget *_PopupParent, const QString &_Text, const QString &_Yes,
        const QString &_No, const QString &_Cancel = QString());
    // One of the above by type (mtNone shows nothing and gives mrNone).
    int ShowMessage(TMessageType _Type, QWidget *_PopupParent, const QString &_Text);

    TMessageType MessageType() const { return m_MessageType; }
    // A message is on screen now.
    bool IsShown() const { return isVisible(); }
    // Messages waiting for the open one to close.
    int PendingCount() const { return int(m_Pending.size()); }

    static void SetNextAnswer(int _ModalResult);
    static void ClearNextAnswers();
    static int NextAnswerCount();

    void Localize() override;

signals:
    // A message was put on screen (or answered in advance); the text as shown.
    void MessageShown(TMessageType _Type, const QString &_Text);

protected:
    void DoBeforeShow() override;
    void DoAfterShow() override;

private:
    struct TPending
    {
        TMessageType Type;
        QPointer<QWidget> PopupParent;
        QString Text;
    };

    int Present(TMessageType _Type, QWidget *_PopupParent, const QString &_Text);
    // The buttons' captions: those of the choice shown, or the usual ones.
    void SetButtonTexts();
    QString CaptionOf(TMessageType _Type) const;

    TMessageType m_MessageType = mtNone;
    // The answers of the choice being shown; empty for the other messages.
    QStringList m_Choice;
    QList<TPending> m_Pending;
    QLabel *m_imgQuestion;
    QLabel *m_imgError;
    QLabel *m_imgWarning;
    QLabel *m_imgInformation;
    QLabel *m_lblMessage;
    QAction *m_actYes;
    QAction *m_actNo;
    QPushButton *m_btnYes;
    QPushButton *m_btnNo;
};
