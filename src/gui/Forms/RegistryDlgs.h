#pragma once

// The editors of the module registry: the module dialog and the server dialog. Each edits the
// registry's current record, which the caller has put into append, clone or modify state
// (TdmModuleManager), and ends the pending change itself: "Rendben" checks the input and saves
// with PostModule or PostServer; any other way of closing cancels. A save the database refuses
// (another program holds it locked) leaves the dialog open with the edit, so the same save can
// be tried again.
#include "BaseDlg.h"

#include "DataModules/ModuleManagerDM.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

class TfrmModuleDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmModuleDlg(TdmModuleManager &_Registry, QWidget *_Parent = nullptr);
    ~TfrmModuleDlg() override;

    void Localize() override;
    void done(int _Result) override;

    // The editors, for the tests.
    QLineEdit *edName() const { return m_edName; }
    QComboBox *cbServer() const { return m_cbServer; }
    QLineEdit *edMac() const { return m_edMac; }
    QComboBox *cbProtocol() const { return m_cbProtocol; }
    QLineEdit *edGroupCode() const { return m_edGroupCode; }
    QLineEdit *edIdentifier() const { return m_edIdentifier; }
    QLineEdit *edIp() const { return m_edIp; }
    QLineEdit *edPassword() const { return m_edPassword; }
    QLineEdit *edPassword2() const { return m_edPassword2; }
    QLineEdit *edIccid() const { return m_edIccid; }
    QLineEdit *edPhone() const { return m_edPhone; }
    QAction *actOk() const { return m_actOk; }

protected:
    void DoBeforeShow() override;
    void DoAfterShow() override;

private:
    void FillServers();
    // Shows the items the chosen server and protocol use.
    void ApplyLayout();
    void OnServerOrProtocolChanged();
    void OnOk();
    TServerParameters ChosenServer() const;

    TdmModuleManager &m_Registry;
    TServerParameters m_ServerParameters;
    // The password as stored when the dialog opened: the column is written only when changed.
    QString m_LoadedPassword;
    bool m_Loading = false;

    QLineEdit *m_edName;
    QComboBox *m_cbServer;
    QLineEdit *m_edMac;
    QComboBox *m_cbProtocol;
    QLineEdit *m_edGroupCode;
    QLineEdit *m_edIdentifier;
    QLineEdit *m_edIp;
    QLineEdit *m_edPassword;
    QLineEdit *m_edPassword2;
    QLineEdit *m_edIccid;
    QLineEdit *m_edPhone;
    QLineEdit *m_edComment;
    QList<std::pair<QLabel *, const char *>> m_Labels;
    QAction *m_actOk;
};

class TfrmServerDlg : public TfrmBaseDlg
{
    Q_OBJECT
public:
    explicit TfrmServerDlg(TdmModuleManager &_Registry, QWidget *_Parent = nullptr);
    ~TfrmServerDlg() override;

    void Localize() override;
    void done(int _Result) override;

    QLineEdit *meName() const { return m_meName; }
    QComboBox *dblcServerType() const { return m_dblcServerType; }
    QLineEdit *meAddress() const { return m_meAddress; }
    QSpinBox *cePort() const { return m_cePort; }
    QComboBox *lcProtocol() const { return m_lcProtocol; }
    QAction *actOk() const { return m_actOk; }

protected:
    void DoBeforeShow() override;
    void DoAfterShow() override;

private:
    QString ServerType() const;
    // Shows the groups of the chosen type and sets its port.
    void ApplyServerType();
    void LoadEditors();
    void OnOk();

    TdmModuleManager &m_Registry;
    bool m_Loading = false;

    QLineEdit *m_meName;
    QComboBox *m_dblcServerType;
    QLineEdit *m_meAddress;
    QSpinBox *m_cePort;
    QComboBox *m_lcProtocol;
    QLineEdit *m_meCompany;
    QLineEdit *m_meUserName;
    QLineEdit *m_meUserPassword;
    QLineEdit *m_meUserPassword2;
    QPlainTextEdit *m_dbmemComment;
    QWidget *m_AddressGroup;
    QWidget *m_AccountGroup;
    QLabel *m_lblPort;
    QLabel *m_lblProtocol;
    QGroupBox *m_lcgGeneral;
    QList<std::pair<QLabel *, const char *>> m_Labels;
    QAction *m_actOk;
};
