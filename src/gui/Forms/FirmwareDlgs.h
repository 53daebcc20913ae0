#pragma once

// The dialogs of the flash commands: the voice-file dialog (a slot and a sound file) and the
// modem update dialog of the modems that fetch their update from an address the user gives.
#include "BaseDlg.h"

#include "Connection/Job.h"

#include <QPointer>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class TMemData;
class TdmMain;

// "Hangfájl": the slot ("Hang", the voice captions by NAME, shown by CAPTION) and the file
// ("Hangfájl", with a browse button). "Rendben" needs an existing file.
class TfrmVoiceParametersDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmVoiceParametersDlg(QWidget *_Parent = nullptr);
    ~TfrmVoiceParametersDlg() override;

    void SetVoiceCaptions(TMemData *_VoiceCaptions) { m_VoiceCaptions = _VoiceCaptions; }
    // The folder the browse dialog starts in, and where it left off.
    void SetWorkDirectory(const QString &_Folder) { m_WorkDirectory = _Folder; }
    QString WorkDirectory() const { return m_WorkDirectory; }

    int VoiceIndex() const;
    void SetVoiceIndex(int _VoiceIndex);
    QString FileName() const;

    void Localize() override;

protected:
    void DoBeforeShow() override;
    void DoAfterShow() override;

private:
    void Browse();
    void OnOk();

    TMemData *m_VoiceCaptions = nullptr;
    QString m_WorkDirectory;
    int m_VoiceIndex = 1;
    QLabel *m_lblSlot = nullptr;
    QComboBox *m_cbSlot = nullptr;
    QLabel *m_lblFile = nullptr;
    QLineEdit *m_edFile = nullptr;
    QAction *m_actBrowse = nullptr;
    QLabel *m_lblNote1 = nullptr;
    QLabel *m_lblNote2 = nullptr;
    QAction *m_actOk = nullptr;
};

// "Modem FOTA": reads the modem's available firmware key when it opens, takes a download
// address and hands both to the module. It never waits on the main thread: each step goes on
// from its job's callback, a step that does not end in time is given up with a message, and
// "Mégse" cancels the job under way.
class TfrmFotaMagicDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    // The longest a step may take before the dialog gives up on it.
    static constexpr int StepTimeOutMs = 30000;

    TfrmFotaMagicDlg(TdmMain &_Main, QWidget *_Parent = nullptr);
    ~TfrmFotaMagicDlg() override;

    // The checks before showing: the module's firmware version (empty: unknown) must not be
    // older than MinimumModuleFirmware, and the module must have a network address (_Online).
    // False, after an information message, when the dialog is not to be shown.
    bool CanShow(const QString &_ModuleFirmware, bool _Online);
    static constexpr const char *MinimumModuleFirmware = "V8.01.0.8275";

    QString FirmwareVersion() const { return m_FirmwareVersion; }
    // A step is under way (reading the key or sending the update).
    bool Busy() const { return m_Step != stIdle; }

    void Localize() override;
    void reject() override;

protected:
    void DoBeforeShow() override;

private:
    enum TStep { stIdle, stReading, stSending };

    void StartStep(TStep _Step);
    void EndStep();
    void KeyRead(bool _Ok, const QString &_Reply);
    void UpdateSent(bool _Ok);
    void OnNext();
    void StepTimedOut();
    void Inform(TMessageType _Type, const char *_Constant);

    TdmMain &m_Main;
    QString m_FirmwareVersion;
    TStep m_Step = stIdle;
    // Counts the steps: a callback of a step given up finds another number and is dropped.
    int m_StepNumber = 0;
    QTimer *m_StepTimer = nullptr;
    QLabel *m_lblVersion = nullptr;
    QLineEdit *m_edVersion = nullptr;
    QLabel *m_lblUrl = nullptr;
    QLineEdit *m_edUrl = nullptr;
    QAction *m_actNext = nullptr;
};
