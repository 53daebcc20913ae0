#pragma once

#include "Forms/BaseDlg.h"

#include "DataModules/EventValidation.h"
#include "DataModules/RecordStatus.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class QComboBox;
class QFormLayout;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDestinationList;
class TEventModels;
class TMemData;
class TdmEventTable;
class TdmMain;
class TfrmCidListDlg;
class TfrmRpEditorDlg;

// The base of the three event dialogs (input event, service event, SMS command): the editors
// every event has — name, type, Contact ID code with its finder, partition, zone, template,
// voice message, camera, the two relays with their editor, the message and the destination
// check lists — bound to the current record of the event table, which the caller has
// appended, cloned or put into edit state. Each editor writes its field as the user changes
// it, and the editors show the record again afterwards, so what the table's own rules set (a
// chosen input's zone, a service event type's code) is seen at once.
//
// "Rendben" runs the table's checks (name, code, partition, zone, key, and what the dialog
// adds) and posts the record; a failure shows its message and leaves the dialog open with the
// record in edit. "Mégse", Escape and the close box cancel the edit without any check.
class TfrmEventDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    ~TfrmEventDlg() override;

    TdmEventTable &Table() const { return m_Table; }
    // The uniqueness entries of the table's key, built before the new record exists.
    void FillValidationArray();
    const TValidationArray &ValidationArray() const { return m_ValidationArray; }
    // The name the record had when it was copied (clone only).
    const QString &ClonedName() const { return m_ClonedName; }

    // The nested dialogs, created on first use (tests answer them).
    TfrmCidListDlg *CidListDlg();
    TfrmRpEditorDlg *RpEditorDlg();

    void Localize() override;
    void done(int _Result) override;

protected:
    TfrmEventDlg(TdmEventTable &_Table, TEventModels &_Models, TdmMain &_Main, QWidget *_Parent);

    // Builds the common editors; the derived constructor adds its own in between through the
    // hooks and calls Finish last.
    void Build();
    // Editors of the derived dialog at the top of the general group (before the name) and at
    // its end; groups of its own below the general group.
    virtual void AddHeadEditors(QFormLayout *_General);
    virtual void AddTailEditors(QFormLayout *_General);
    virtual void AddGroups(QGridLayout *_Left);
    // The field the user changed (the editors show the record again first).
    virtual void FieldChanged(const QString &_Field);
    // The editor that gets the focus when the dialog opens.
    virtual QWidget *FirstEditor() const;
    // The checks of confirmation; the base runs the table's.
    virtual TValidationResult ValidateRecord() const;
    // The caption constant of the push list ("PushList").
    virtual QString PushCaptionConstant() const;

    void DoBeforeShow() override;
    void DoAfterShow() override;

    // --- Binding an editor to a field of the record being edited.
    QLineEdit *BindText(const QString &_Field, bool (*_Accepts)(QChar), int _MaxLength);
    // _Sorted: the list's captions in ascending order.
    QComboBox *BindLookup(const QString &_Field, TMemData &_List, const QString &_KeyField,
        const QString &_CaptionField, bool _Sorted = false);
    // A code, partition or zone editor: digits only, at most _Length; left with a value of
    // another length, it says "InvalidIdentifier".
    QLineEdit *BindIdentifier(const QString &_Field, int _Length);
    // Shows every bound field's value again (not in _Except, which the user is typing into).
    void LoadEditors(QWidget *_Except = nullptr);
    void SetField(const QString &_Field, const QVariant &_Value);
    QString Field(const QString &_Field) const;
    QWidget *EditorOf(const QString &_Field) const;
    // A caption label of the form, kept for Localize.
    QLabel *Caption(const char *_Constant);
    TMemData &Record() const;
    // Shows a failed check and puts the focus on its field.
    void ShowFailure(const TValidationResult &_Result);
    // Gives a wrapped note the height its text needs at its fixed width.
    static void FitNote(QLabel *_Note);
    // The destination captions of the record's lists (SMS numbers, e-mails, devices).
    QStringList SmsCaptions() const;

    TdmEventTable &m_Table;
    TEventModels &m_Models;
    TdmMain &m_Main;
    TValidationArray m_ValidationArray;
    QString m_ClonedName;

    QLineEdit *m_edNAME = nullptr;
    QComboBox *m_cbCTYPE = nullptr;
    QLineEdit *m_edCCODE = nullptr;
    QLineEdit *m_edCPART = nullptr;
    QLineEdit *m_edCZONE = nullptr;
    QLineEdit *m_edMSG = nullptr;
    QGroupBox *m_lcgMessage = nullptr;
    QAction *m_actOk = nullptr;

private:
    struct TBinding
    {
        QPointer<QWidget> Editor;
        QString Field;
        QPointer<TMemData> List;
        QString KeyField;
        QString CaptionField;
        bool Sorted = false;
    };

    void OnOk();
    void OnCidFinder();
    void OnRelayParameters(int _Relay);
    void UpdateRelayButtons();
    // The leave check of a code, partition or zone editor (not while the dialog closes).
    void CheckIdentifier(QLineEdit *_Editor, const QString &_Field);
    void FillLists();
    void FillLookup(const TBinding &_Binding);
    void UserChanged(QWidget *_Editor, const QString &_Field);

    QList<TBinding> m_Bindings;
    QList<std::pair<QLabel *, QString>> m_Captions;
    QPointer<TfrmCidListDlg> m_CidListDlg;
    QPointer<TfrmRpEditorDlg> m_RpEditorDlg;

    QGroupBox *m_lcgGeneral = nullptr;
    QGroupBox *m_lcgRelays = nullptr;
    QGroupBox *m_lcgSms = nullptr;
    QGroupBox *m_lcgVoice = nullptr;
    QGroupBox *m_lcgEmail = nullptr;
    QGroupBox *m_lcgPush = nullptr;
    QLabel *m_lblPushNote = nullptr;
    QLabel *m_lblCAM = nullptr;
    QComboBox *m_cbCAM = nullptr;
    QPushButton *m_btnCidFinder = nullptr;
    QPushButton *m_btnRP1 = nullptr;
    QPushButton *m_btnRP2 = nullptr;
    QLabel *m_lblRP2DISPLAY = nullptr;
    QLabel *m_lblRP2 = nullptr;
    TDestinationList *m_clS = nullptr;
    TDestinationList *m_clT = nullptr;
    TDestinationList *m_clE = nullptr;
    TDestinationList *m_clP = nullptr;
};
