#pragma once

#include "BaseDlg.h"

#include "DataModules/MemData.h"
#include "DataModules/RecordStatus.h"

#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class TNumberEdit;

// The editor of one alarm input: the current record of the inputs table (mdInputs), which
// the caller has put into edit state. "Név" edits the user's name of the input (NAME); the
// input's identifier (ID, "IN1" …) is shown but never changed, so the events that refer to
// the input keep finding it.
//
// The sensitivities are a number with a unit; a period outside 100 ms … one hour is corrected
// (to 100 ms, or 60 minutes) with an information message. The delays are 0 … 600 seconds.
// "Rendben" stores the editors into the record and posts it as modified; any other way of
// closing cancels the edit.
class TfrmInputDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    using TPostInput = std::function<void(TRecordStatus _RecordStatus)>;
    using TCancelInput = std::function<void()>;
    using TGetRate = std::function<int(int _Measurement)>;

    explicit TfrmInputDlg(QWidget *_Parent = nullptr);
    ~TfrmInputDlg() override;

    // The table whose current record the dialog edits.
    void SetInputs(TMemData *_Inputs);
    TMemData *Inputs() const { return m_Inputs; }
    // How the record is stored and dropped (the configuration model's PostInput and
    // CancelInput). By default: STATUS becomes the given status unless the record is new,
    // then the record is posted; cancelling cancels the table's edit.
    void SetPostInput(TPostInput _PostInput) { m_PostInput = std::move(_PostInput); }
    void SetCancelInput(TCancelInput _CancelInput) { m_CancelInput = std::move(_CancelInput); }
    // The factor of a measurement unit (the configuration model's GetRate); by default
    // 1 millisecond, 2 second, 3 minute.
    void SetGetRate(TGetRate _GetRate) { m_GetRate = std::move(_GetRate); }

    void Localize() override;
    void done(int _Result) override;

protected:
    void DoBeforeShow() override;
    void DoAfterShow() override;

private:
    void LoadRecord();
    bool StoreRecord();
    void OnOk();
    // The sensitivity check of one number and unit pair; true when nothing had to change.
    bool ValidateTimePeriod(TNumberEdit *_Number, QComboBox *_Unit);
    void PostInput(TRecordStatus _RecordStatus);
    void CancelInput();

    QPointer<TMemData> m_Inputs;
    TPostInput m_PostInput;
    TCancelInput m_CancelInput;
    TGetRate m_GetRate;
    bool m_OnTimePeriodChange = false;

    QGroupBox *m_lcgGeneral;
    QGroupBox *m_lcgDelays;
    QGroupBox *m_lcgProperties;
    QLabel *m_lblID;
    QLabel *m_lblName;
    QLabel *m_lblPolarity;
    QLabel *m_lblSensitivity;
    QLabel *m_lblRestoreSensitivity;
    QLabel *m_lblEntryDelay;
    QLabel *m_lblExitDelay;
    QLineEdit *m_edID;
    QLineEdit *m_edName;
    QComboBox *m_cbPolarity;
    TNumberEdit *m_seISEN;
    QComboBox *m_cbISENME;
    TNumberEdit *m_seOSEN;
    QComboBox *m_cbOSENME;
    TNumberEdit *m_seED;
    TNumberEdit *m_seLD;
    QCheckBox *m_chkH24;
    QCheckBox *m_chkFORC;
    QCheckBox *m_chkFOL;
    QCheckBox *m_chkLIM;
    QAction *m_actOk;
};
