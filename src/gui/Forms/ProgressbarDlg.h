#pragma once

#include "BaseDlg.h"

#include "Connection/Job.h"

class QLabel;
class QProgressBar;

// The progress window of every long operation of the connection manager and the request
// engine. One instance lives for the whole run; the main window's refresh timer pushes the
// current progress figures into it every 100 ms with Init and hides it when nothing runs.
// While it is shown the main window is disabled; hiding it gives the main window back.
//
// "Mégse" (the base dialog's close action, enabled only when the operation allows it)
// hides the window, sets CancelRequested and emits Cancelled with the mode that was running;
// the main window answers it by cancelling the request engine and the connection manager
// (and, while connecting, by disconnecting).
class TfrmProgressbarDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmProgressbarDlg(QWidget *_Parent = nullptr);
    ~TfrmProgressbarDlg() override;

    static TfrmProgressbarDlg &Instance();

    // Shows (or refreshes) the window for an operation: its mode picks the picture, the
    // caption and the kind of bar (percentage for reading, writing, export and import; a
    // running bar for the others); the position and maximum feed the percentage.
    void Init(TTransferMode _TranferMode, const QString &_Message, double _StartPosition,
        double _MaxOfProgressbar, bool _CancelButtonIsEnabled);

    TTransferMode TransferMode() const { return m_TransferMode; }
    bool Hidden() const { return m_Hidden; }
    // "Mégse" was pressed since the window was last shown.
    bool CancelRequested() const { return m_CancelRequested; }

    void reject() override;
    void Localize() override;

signals:
    void Cancelled(TTransferMode _TransferMode);

protected:
    void showEvent(QShowEvent *_Event) override;
    void hideEvent(QHideEvent *_Event) override;

private:
    QString CaptionOf(TTransferMode _Mode) const;
    QLabel *PictureOf(TTransferMode _Mode) const;

    TTransferMode m_TransferMode = tmNone;
    bool m_Hidden = true;
    bool m_CancelRequested = false;
    QProgressBar *m_pbProgress;
    QLabel *m_imgRead;
    QLabel *m_imgWrite;
    QLabel *m_imgConnecting;
    QLabel *m_imgInitialize;
    QLabel *m_imgDisconnecting;
    QLabel *m_lblMessage;
};
