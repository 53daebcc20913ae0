#pragma once

#include "Forms/BaseDlg.h"

#include "DataModules/RelayOperation.h"

#include <QList>
#include <QString>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QStackedWidget;

enum TRPType : quint8 {
    rptMono = 0,
    rptPulse = 1,
};

// The relay operation editor ("Relé működés"): a monostable duration, or one to three pulse
// sequences of on time, off time, repeat count and pause. Times are a number with a unit
// (millisecond, second, minute); a time outside 5 ms … one hour is set to the nearer bound
// with a message when it is committed (Enter, leaving the editor, a unit chosen) and again on
// "Rendben" — never while it is being typed, so "200" passes through "2" unharmed.
class TfrmRpEditorDlg final : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmRpEditorDlg(QWidget *_Parent = nullptr);
    ~TfrmRpEditorDlg() override;

    // The operation the user set, or _CurrentRP1Value when the editor is cancelled or the
    // operation cannot be loaded (the user is told why).
    QString GetRpValue(
        QWidget *_PopupParent, const QString &_CurrentRP1Display, const QString &_CurrentRP1Value);

    TRPType RPType() const { return m_RPType; }
    // The number of pulse sequences picker (items 1, 2, 3).
    QComboBox *SequenceCount() const { return m_cbCount; }
    // The editors of a time: sequence 0 … 2 and part 0 on, 1 off, 3 pause; the mono duration
    // is Time(-1, 0).
    QLineEdit *Time(int _Sequence, int _Part) const;
    QComboBox *Unit(int _Sequence, int _Part) const;
    QLineEdit *Repeat(int _Sequence) const;

    void Localize() override;

protected:
    void DoAfterShow() override;

private:
    struct TTime
    {
        QLineEdit *Value = nullptr;
        QComboBox *Unit = nullptr;
    };
    struct TGroup
    {
        QGroupBox *Box = nullptr;
        TTime On;
        TTime Off;
        QLineEdit *Repeat = nullptr;
        TTime Pause;
    };

    TTime CreateTime(QWidget *_Parent, const QString &_Name);
    void ShowTime(const TTime &_Time, qint64 _Milliseconds);
    qint64 Milliseconds(const TTime &_Time) const;
    // The commit check of a time; false when it had to be corrected.
    bool CheckTime(const TTime &_Time);
    void CheckRepeat(QLineEdit *_Repeat);
    void Load(const RelayOperation::TOperation &_Operation);
    // Enables the groups the count asks for; a newly enabled group gets its defaults, a
    // disabled one is emptied.
    void ApplyCount();
    RelayOperation::TOperation Collected() const;
    void OnOk();

    TRPType m_RPType = rptMono;
    bool m_OnTimePeriodChange = false;
    QStackedWidget *m_Pages;
    TTime m_Duration;
    QComboBox *m_cbCount;
    QList<TGroup> m_Groups;
    QList<QWidget *> m_Captions;
    QAction *m_actOk;
};
