/*
 * Provides the edit dialogs for the module manager's current module record and current server
 * record. Each one follows the same cycle: DoBeforeShow fills the combos and editors from the
 * record with m_Loading set, OnOk validates, writes the fields and posts, and done cancels the
 * pending edit unless the post succeeded, as m_CancelOnClose tracks. The module dialog shows or
 * hides its protocol, group-code, identifier and IP rows from the chosen server's parameters and
 * the IdentifierKind rules. The server dialog shows or hides its address, port, protocol and
 * account parts by server type. Caption keys are kept in m_Labels beside their labels and applied
 * again in Localize.
 */
#include "RegistryDlgs.h"

#include "CharacterValidator.h"
#include "MessageDlg.h"

#include "Common/AES.h"
#include "Common/EditValidators.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/MemData.h"
#include "DataModules/RegistryRules.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>

using namespace RegistryRules;

namespace {

QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

// Returns the same pointer, so a widget can be created, named and stored in one expression.
template <class TWidget> TWidget *Named(TWidget *_Widget, const char *_Name)
{
    _Widget->setObjectName(QString::fromLatin1(_Name));
    return _Widget;
}

// The edit silently cuts input beyond _MaxLength, including text set from the record.
QLineEdit *Line(QWidget *_Parent, const char *_Name, int _MaxLength)
{
    auto *edit = Named(new QLineEdit(_Parent), _Name);
    edit->setMaxLength(_MaxLength);
    return edit;
}

// Password fields: at most 50 characters, shown masked.
QLineEdit *Secret(QWidget *_Parent, const char *_Name)
{
    QLineEdit *edit = Line(_Parent, _Name, 50);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// A row of a form whose caption follows the language.
QLabel *AddRow(QFormLayout *_Form, QWidget *_Field, const char *_Caption,
    QList<std::pair<QLabel *, const char *>> &_Labels)
{
    // The label shares the field's parent; as its buddy, a mnemonic in the caption moves focus to
    // the field.
    auto *label = new QLabel(_Field->parentWidget());
    label->setBuddy(_Field);
    _Form->addRow(label, _Field);
    // Only the caption key is stored here; the visible text arrives when Localize walks m_Labels.
    _Labels.append({ label, _Caption });
    return label;
}

// Selects the item whose data is _Value; the first item when none is.
void SelectData(QComboBox *_Box, const QVariant &_Value)
{
    const int index = _Box->findData(_Value);
    // findData gives -1 for no match, so the first item is chosen, or -1 (no selection) when the
    // box is empty.
    _Box->setCurrentIndex(index >= 0 ? index : (_Box->count() > 0 ? 0 : -1));
}

// Logs a failed save and tells the user: the lock message for a lock, otherwise the text.
void ReportSaveFailure(QWidget *_Dialog, const QString &_Sender, const QString &_Message)
{
    // The raw message goes to the log; the user sees the text SaveFailureText derives from it.
    Log(ltError, _Sender, _Message);
    TfrmMessageDlg::Instance().ShowWarning(
        _Dialog, TModuleDatabase::SaveFailureText(TLocalizer::Instance(), _Message));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The module dialog

TfrmModuleDlg::TfrmModuleDlg(TdmModuleManager &_Registry, QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_Registry(_Registry)
{
    setObjectName(QStringLiteral("frmModuleDlg"));
    QWidget *data = DataGroup();
    auto *form = new QFormLayout(data);
    form->setContentsMargins(0, 0, 0, 0);

    m_edName = Line(data, "edName", 50);
    // The validator rejects the apostrophe key; the comment field below uses the same rule.
    m_edName->setValidator(new TCharacterValidator(&EditValidators::ApostropheKeyAccepted, m_edName));
    m_edName->setMinimumWidth(320);
    AddRow(form, m_edName, "lblModuleName", m_Labels);
    m_cbServer = Named(new QComboBox(data), "cbServer");
    AddRow(form, m_cbServer, "lblServerService", m_Labels);
    m_edMac = Line(data, "edMac", 17);
    AddRow(form, m_edMac, "lblMacIdentifier", m_Labels);

    // Protocol, group code and identifier, IP address: each shown where it is used.
    m_cbProtocol = Named(new QComboBox(data), "cbProtocol");
    AddRow(form, m_cbProtocol, "lblProtocol", m_Labels);
    m_edGroupCode = Line(data, "edGroupCode", 3);
    AddRow(form, m_edGroupCode, "lblGroupCode", m_Labels);
    m_edIdentifier = Line(data, "edIdentifier", 3);
    AddRow(form, m_edIdentifier, "lblIdentifier", m_Labels);
    m_edIp = Line(data, "edIp", 15);
    AddRow(form, m_edIp, "lblIpAddress", m_Labels);
    for (QLineEdit *code : { m_edGroupCode, m_edIdentifier }) {
        // textEdited fires only for user typing, not for setText, so the upper-casing does not
        // call itself again.
        connect(code, &QLineEdit::textEdited, code, [code](const QString &_Text) {
            if (_Text != _Text.toUpper())
                code->setText(_Text.toUpper());
        });
    }

    m_edPassword = Secret(data, "edPassword");
    AddRow(form, m_edPassword, "lblPassword1", m_Labels);
    m_edPassword2 = Secret(data, "edPassword2");
    AddRow(form, m_edPassword2, "lblPassword2", m_Labels);
    m_edIccid = Line(data, "edIccid", 20);
    AddRow(form, m_edIccid, "lblIccid", m_Labels);
    m_edPhone = Line(data, "edPhone", 32);
    m_edPhone->setValidator(
        new QRegularExpressionValidator(QRegularExpression(RegistryRules::PhonePattern), m_edPhone));
    AddRow(form, m_edPhone, "lblPhoneNumber", m_Labels);
    m_edComment = Line(data, "edComment", 255);
    m_edComment->setValidator(new TCharacterValidator(&EditValidators::ApostropheKeyAccepted, m_edComment));
    AddRow(form, m_edComment, "lblComment", m_Labels);

    // Both combos feed one handler, since the rows shown depend on the server and the protocol
    // together.
    connect(m_cbServer, &QComboBox::currentIndexChanged, this, [this] { OnServerOrProtocolChanged(); });
    connect(m_cbProtocol, &QComboBox::currentIndexChanged, this, [this] { OnServerOrProtocolChanged(); });

    m_actOk = Named(new QAction(this), "actOk");
    QPushButton *ok = AddButton(m_actOk);
    // Default button: Enter in any editor triggers OK.
    ok->setDefault(true);
    connect(m_actOk, &QAction::triggered, this, &TfrmModuleDlg::OnOk);
    TfrmModuleDlg::Localize();
}

TfrmModuleDlg::~TfrmModuleDlg() = default;

void TfrmModuleDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Tr("ModuleDlgCaption"));
    for (const auto &[label, caption] : std::as_const(m_Labels))
        label->setText(Tr(caption));
    m_actOk->setText(Tr("Ok"));
}

TServerParameters TfrmModuleDlg::ChosenServer() const
{
    return m_Registry.GetServerParameters(m_cbServer->currentData().toString());
}

void TfrmModuleDlg::FillServers()
{
    const TMemData &servers = m_Registry.cdsServer();
    m_cbServer->clear();
    for (int row = 0; row < servers.RecordCount(); ++row)
        m_cbServer->addItem(servers.RowText(row, S("NAME")), servers.RowText(row, S("UID")));
    const TMemData &protocols = m_Registry.mdProtocols();
    m_cbProtocol->clear();
    for (int row = 0; row < protocols.RecordCount(); ++row)
        m_cbProtocol->addItem(protocols.RowText(row, S("NAME")), protocols.RowValue(row, S("ID")).toInt());
}

void TfrmModuleDlg::ApplyLayout()
{
    // Refreshes the cached parameters, so the rows always follow the current server choice.
    m_ServerParameters = ChosenServer();
    const TIdentifierKind kind = IdentifierKind(m_ServerParameters, m_cbProtocol->currentData().toInt());
    const bool protocol = ShowsProtocol(m_ServerParameters);
    const bool zax = kind == ikZax;
    const bool ip = kind == ikIp;
    auto *form = static_cast<QFormLayout *>(DataGroup()->layout());
    // setRowVisible hides the label together with its field; adjustSize then shrinks the window to
    // the rows left.
    form->setRowVisible(m_cbProtocol, protocol);
    form->setRowVisible(m_edGroupCode, zax);
    form->setRowVisible(m_edIdentifier, zax);
    form->setRowVisible(m_edIp, ip);
    adjustSize();
}

void TfrmModuleDlg::OnServerOrProtocolChanged()
{
    // Ignored during loading, where DoBeforeShow applies the layout once at the end, and before
    // the dialog is visible.
    if (m_Loading || !isVisible())
        return;
    ApplyLayout();
    // Protocol ID 0 has no group code or identifier, so stale values are dropped rather than
    // saved.
    if (m_cbProtocol->currentData().toInt() == 0) {
        m_edGroupCode->clear();
        m_edIdentifier->clear();
    }
}

void TfrmModuleDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    // Set before loading so that any close other than a successful OK cancels the record's edit.
    m_CancelOnClose = true;
    m_Loading = true;
    const TMemData &module = m_Registry.cdsModule();
    const auto field = [&module](const char *_Name) { return module.FieldByName(S(_Name)).AsString(); };
    FillServers();
    SelectData(m_cbServer, field("UID_SERVER"));
    SelectData(m_cbProtocol, module.FieldByName(S("PROTOCOL")).AsInteger());
    m_edName->setText(field("NAME"));
    m_edMac->setText(field("MAC_IDENTIFIER"));
    m_edIccid->setText(field("ICCID"));
    m_edPhone->setText(field("PHONE_NUMER"));
    m_edComment->setText(field("COMMENT"));
    m_edGroupCode->clear();
    m_edIdentifier->clear();
    m_edIp->clear();
    m_LoadedPassword = TEncryptionAES::DecryptPassword(field("PASSWORD"));
    m_edPassword->setText(m_LoadedPassword);
    m_edPassword2->setText(m_LoadedPassword);
    // The identifier's split depends on the server's stored parameters, not on the protocol combo.
    m_ServerParameters = ChosenServer();
    const QString identifier = field("IDENTIFIER");
    const QString &type = m_ServerParameters.ConfigType;
    if ((type == TModuleDatabase::NivoMonServerType && m_ServerParameters.Protocol == 1)
        || type == TModuleDatabase::QivNextServerType) {
        // A 3-character identifier fills the identifier box only; "ABC123" splits into group "ABC"
        // and identifier "123"; any other length leaves both boxes empty.
        if (identifier.size() == 3) {
            m_edIdentifier->setText(identifier);
        } else if (identifier.size() == 6) {
            m_edGroupCode->setText(identifier.left(3));
            m_edIdentifier->setText(identifier.mid(3));
        }
    } else if (type == TModuleDatabase::NetworkServerType) {
        m_edIp->setText(identifier);
    }
    // The server of an existing module cannot be changed; append and browse states leave it
    // editable.
    m_cbServer->setEnabled(m_EditState != esModify);
    // Loading ends before ApplyLayout, which then runs once with every value in place.
    m_Loading = false;
    ApplyLayout();
}

void TfrmModuleDlg::DoAfterShow()
{
    TfrmBaseDlg::DoAfterShow();
    m_edName->setFocus();
}

void TfrmModuleDlg::OnOk()
{
    m_ServerParameters = ChosenServer();
    // Kind is taken from the current combos, not from the state at show time, so the checks match
    // what is about to be saved.
    const TIdentifierKind kind = IdentifierKind(m_ServerParameters, m_cbProtocol->currentData().toInt());
    TModuleEntry entry;
    entry.Name = m_edName->text();
    entry.Mac = m_edMac->text();
    entry.GroupCode = m_edGroupCode->text();
    entry.Identifier = m_edIdentifier->text();
    entry.Ip = m_edIp->text();
    entry.Password = m_edPassword->text();
    entry.Password2 = m_edPassword2->text();
    // Maps item names from the rules to editors so a refusal can put focus on the offending field;
    // an unknown item moves focus nowhere.
    const std::pair<const char *, QWidget *> items[]
        = { { "NAME", m_edName }, { "MAC_IDENTIFIER", m_edMac }, { "GROUP", m_edGroupCode },
              { "IDENTIFIER", m_edIdentifier }, { "IP", m_edIp }, { "PASSWORD", m_edPassword } };
    const auto refuse = [this, &items](const QString &_Constant, const QString &_Item) {
        TfrmMessageDlg::Instance().ShowWarning(this, TLocalizer::Instance().TextOr(_Constant, _Constant));
        for (const auto &[name, widget] : items)
            if (_Item == QLatin1String(name))
                widget->setFocus();
    };
    // The general rules run first; the mask checks after them test only the fields this kind of
    // module uses.
    if (const TRefusal refusal = CheckModuleSave(kind, entry); !refusal.Ok())
        return refuse(refusal.Constant, refusal.Item);
    // The masks of the items this kind of module uses.
    if (kind == ikMac && !Matches(MacPattern, entry.Mac))
        return refuse(S("WrongModuleIdentifierWarning"), S("MAC_IDENTIFIER"));
    if (kind == ikZax && !Matches(HexCodePattern, entry.GroupCode))
        return refuse(S("WrongGroupIdentifierWarning"), S("GROUP"));
    if (kind == ikZax && !Matches(HexCodePattern, entry.Identifier))
        return refuse(S("WrongModuleIdentifierWarning"), S("IDENTIFIER"));
    if (kind == ikIp && !Matches(IpPattern, entry.Ip))
        return refuse(S("WrongModuleIpWarning"), S("IP"));
    // The ICCID is optional, and is checked against its mask only when filled.
    if (!m_edIccid->text().isEmpty() && !Matches(IccidPattern, m_edIccid->text())) {
        TfrmMessageDlg::Instance().ShowWarning(this, Tr("WrongSimID"));
        m_edIccid->setFocus();
        return;
    }

    // Any exception while writing or posting is caught below; the dialog stays open and the record
    // stays in edit.
    try {
        TMemData &module = m_Registry.cdsModule();
        const auto set = [&module](const char *_Name, const QVariant &_Value) {
            module.FieldByName(S(_Name)).SetValue(_Value);
        };
        set("NAME", entry.Name);
        set("UID_SERVER", m_cbServer->currentData().toString());
        set("MAC_IDENTIFIER", entry.Mac);
        set("PROTOCOL", m_cbProtocol->currentData().toInt());
        set("ICCID", m_edIccid->text());
        set("PHONE_NUMER", m_edPhone->text());
        set("COMMENT", m_edComment->text());
        // An identifier equal to the MAC is stored as empty, since the MAC field already holds it.
        const QString identifier = IdentifierValue(kind, entry);
        set("IDENTIFIER", identifier == entry.Mac ? QString() : identifier);
        // A stored password this program cannot read opens empty: it is kept unless the user
        // typed another one.
        if (entry.Password != m_LoadedPassword)
            set("PASSWORD",
                entry.Password.isEmpty() ? QString() : TEncryptionAES::EncryptPassword(entry.Password));
        m_Registry.PostModule();
    } catch (const std::exception &e) {
        ReportSaveFailure(this, Sender(QStringLiteral("actOKExecute")), QString::fromUtf8(e.what()));
        return;
    }
    // Posted: closing must no longer cancel the edit.
    m_CancelOnClose = false;
    done(mrOk);
}

// Every close path runs through here: OK, Cancel and the window's close. The record's edit is
// cancelled unless OK posted, and the edit state, which DoBeforeShow reads, goes back to esBrowse.
void TfrmModuleDlg::done(int _Result)
{
    if (m_CancelOnClose)
        m_Registry.CancelModule();
    m_EditState = esBrowse;
    TfrmBaseDlg::done(_Result);
}

// ---------------------------------------------------------------------------------------------
// The server dialog

TfrmServerDlg::TfrmServerDlg(TdmModuleManager &_Registry, QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_Registry(_Registry)
{
    setObjectName(QStringLiteral("frmServerDlg"));
    QWidget *data = DataGroup();
    auto *outer = new QVBoxLayout(data);
    outer->setContentsMargins(0, 0, 0, 0);
    m_lcgGeneral = Named(new QGroupBox(data), "lcgGeneral");
    outer->addWidget(m_lcgGeneral);
    auto *form = new QFormLayout(m_lcgGeneral);

    // Applies the name-character validator to an edit and returns it, so creation and masking fit
    // in one line.
    const auto masked = [](QLineEdit *_Edit) {
        _Edit->setValidator(new TCharacterValidator(&EditValidators::InputNameCharAccepted, _Edit));
        return _Edit;
    };
    m_meName = masked(Line(m_lcgGeneral, "meName", 50));
    m_meName->setMinimumWidth(320);
    AddRow(form, m_meName, "lblName", m_Labels);
    m_dblcServerType = Named(new QComboBox(m_lcgGeneral), "dblcServerType");
    AddRow(form, m_dblcServerType, "lblServerType", m_Labels);

    // Address, port and protocol.
    m_AddressGroup = new QWidget(m_lcgGeneral);
    auto *address = new QHBoxLayout(m_AddressGroup);
    address->setContentsMargins(0, 0, 0, 0);
    m_meAddress = masked(Line(m_AddressGroup, "meAddress", 60));
    auto *addressLabel = new QLabel(m_AddressGroup);
    m_Labels.append({ addressLabel, "lblAddress" });
    address->addWidget(addressLabel);
    address->addWidget(m_meAddress, 1);
    m_lblPort = new QLabel(m_AddressGroup);
    m_Labels.append({ m_lblPort, "lblPort" });
    m_cePort = Named(new QSpinBox(m_AddressGroup), "cePort");
    // The full TCP/UDP port range; 0 is also what LoadEditors shows when there is no
    // configuration.
    m_cePort->setRange(0, 65535);
    address->addWidget(m_lblPort);
    address->addWidget(m_cePort);
    m_lblProtocol = new QLabel(m_AddressGroup);
    m_Labels.append({ m_lblProtocol, "lblProtocol" });
    m_lcProtocol = Named(new QComboBox(m_AddressGroup), "lcProtocol");
    address->addWidget(m_lblProtocol);
    address->addWidget(m_lcProtocol);
    form->addRow(m_AddressGroup);

    // The cloud-directory account.
    m_AccountGroup = new QWidget(m_lcgGeneral);
    auto *account = new QFormLayout(m_AccountGroup);
    account->setContentsMargins(0, 0, 0, 0);
    m_meCompany = masked(Line(m_AccountGroup, "meCompany", 60));
    AddRow(account, m_meCompany, "lblCompany", m_Labels);
    m_meUserName = masked(Line(m_AccountGroup, "meUserName", 60));
    AddRow(account, m_meUserName, "lblUserName", m_Labels);
    m_meUserPassword = Secret(m_AccountGroup, "meUserPassword");
    AddRow(account, m_meUserPassword, "lblUserPassword", m_Labels);
    m_meUserPassword2 = Secret(m_AccountGroup, "meUserPassword2");
    AddRow(account, m_meUserPassword2, "lblUserPassword2", m_Labels);
    form->addRow(m_AccountGroup);

    m_dbmemComment = Named(new QPlainTextEdit(m_lcgGeneral), "dbmemComment");
    m_dbmemComment->setMaximumHeight(80);
    AddRow(form, m_dbmemComment, "lblComment", m_Labels);
    // The apostrophe key is swallowed in the comment too.
    connect(m_dbmemComment, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_dbmemComment->toPlainText();
        if (text.contains(u'\'')) {
            QString cleaned = text;
            m_dbmemComment->setPlainText(cleaned.remove(u'\''));
            m_dbmemComment->moveCursor(QTextCursor::End);
        }
    });

    connect(m_dblcServerType, &QComboBox::currentIndexChanged, this, [this] {
        // During loading the type is set programmatically, and DoBeforeShow applies the layout
        // itself.
        if (!m_Loading)
            ApplyServerType();
    });

    m_actOk = Named(new QAction(this), "actOk");
    QPushButton *ok = AddButton(m_actOk);
    ok->setDefault(true);
    connect(m_actOk, &QAction::triggered, this, &TfrmServerDlg::OnOk);
    TfrmServerDlg::Localize();
}

TfrmServerDlg::~TfrmServerDlg() = default;

void TfrmServerDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Tr("ServerDlgCaption"));
    m_lcgGeneral->setTitle(Tr("lcgGeneral"));
    for (const auto &[label, caption] : std::as_const(m_Labels))
        label->setText(Tr(caption));
    m_actOk->setText(Tr("Ok"));
}

QString TfrmServerDlg::ServerType() const
{
    return m_dblcServerType->currentData().toString();
}

void TfrmServerDlg::ApplyServerType()
{
    // Protocol appears only for NivoMon, port for NivoMon and Cloud, the address row for every
    // type but Network, and the account for QivNext.
    const QString type = ServerType();
    const bool nivomon = type == TModuleDatabase::NivoMonServerType;
    m_lcProtocol->setVisible(nivomon);
    m_lblProtocol->setVisible(nivomon);
    m_AddressGroup->setVisible(type != TModuleDatabase::NetworkServerType);
    m_AccountGroup->setVisible(type == TModuleDatabase::QivNextServerType);
    const bool port = nivomon || type == TModuleDatabase::CloudServerType;
    m_cePort->setVisible(port);
    m_lblPort->setVisible(port);
    // Every call resets the port to the type's default; DoBeforeShow calls LoadEditors afterwards
    // so a stored port replaces it, while a type change by the user keeps the default.
    m_cePort->setValue(DefaultPort(type, m_lcProtocol->currentData().toInt()));
    adjustSize();
}

void TfrmServerDlg::LoadEditors()
{
    // Cleared first, so a type with no stored configuration shows blanks, port 0 and the protocol
    // with ID 0 or the first item.
    for (QLineEdit *edit : { m_meAddress, m_meCompany, m_meUserName, m_meUserPassword, m_meUserPassword2 })
        edit->clear();
    m_cePort->setValue(0);
    SelectData(m_lcProtocol, 0);
    const QString type = ServerType();
    TMemData *config = m_Registry.ConfigOf(type);
    if (!config || config->IsEmpty())
        return;
    const auto value = [config](const char *_Field) { return config->FieldByName(S(_Field)).Value(); };
    m_meAddress->setText(value("ADDRESS").toString());
    m_cePort->setValue(value("PORT").toInt());
    // Not every configuration has a protocol field; without one the protocol choice keeps the
    // reset value.
    if (config->FindField(S("PROTOCOL")))
        SelectData(m_lcProtocol, value("PROTOCOL").toInt());
    if (type == TModuleDatabase::QivNextServerType) {
        m_meCompany->setText(value("COMPANY").toString());
        m_meUserName->setText(value("USER_NAME").toString());
        // The decrypted password fills both boxes, so an untouched pair passes OnOk's comparison.
        const QString password = TEncryptionAES::DecryptPassword(value("USER_PASSWORD").toString());
        m_meUserPassword->setText(password);
        m_meUserPassword2->setText(password);
    }
}

void TfrmServerDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    m_CancelOnClose = true;
    m_Loading = true;
    const TMemData &server = m_Registry.cdsServer();
    const TMemData &types = m_Registry.mdServerType();
    m_dblcServerType->clear();
    for (int row = 0; row < types.RecordCount(); ++row)
        m_dblcServerType->addItem(types.RowText(row, S("NAME")), types.RowText(row, S("UID")));
    const TMemData &protocols = m_Registry.mdProtocols();
    m_lcProtocol->clear();
    for (int row = 0; row < protocols.RecordCount(); ++row)
        m_lcProtocol->addItem(protocols.RowText(row, S("NAME")), protocols.RowValue(row, S("ID")).toInt());
    SelectData(m_dblcServerType, server.FieldByName(S("UID_SERVER_TYPE")).AsString());
    m_meName->setText(server.FieldByName(S("NAME")).AsString());
    m_dbmemComment->setPlainText(server.FieldByName(S("COMMENT")).AsString());
    // Built-in servers keep their name, address and port; only the comment and, for QivNext, the
    // account stay editable.
    const bool builtIn = server.FieldByName(S("BUILT_IN")).AsInteger() == 1;
    // The type can be chosen only for a new server, and the protocol only for a new server that is
    // not built in.
    m_dblcServerType->setEnabled(m_EditState == esAppend);
    for (QWidget *editor : std::initializer_list<QWidget *> { m_meName, m_meAddress, m_cePort })
        editor->setEnabled(!builtIn);
    m_lcProtocol->setEnabled(m_EditState == esAppend && !builtIn);
    // Layout first, then values: ApplyServerType's default port would otherwise overwrite the
    // loaded one.
    ApplyServerType();
    LoadEditors();
    m_Loading = false;
}

void TfrmServerDlg::DoAfterShow()
{
    TfrmBaseDlg::DoAfterShow();
    // A built-in server's name is disabled, so focus goes to the comment instead.
    const bool builtIn = m_Registry.cdsServer().FieldByName(S("BUILT_IN")).AsInteger() == 1;
    (builtIn ? static_cast<QWidget *>(m_dbmemComment) : m_meName)->setFocus();
}

void TfrmServerDlg::OnOk()
{
    // Set again so that a refused or failed save still cancels the edit when the dialog is closed.
    m_CancelOnClose = true;
    if (m_meName->text().trimmed().isEmpty()) {
        TfrmMessageDlg::Instance().ShowWarning(this, Tr("NameIsRequired"));
        if (m_meName->isEnabled())
            m_meName->setFocus();
        return;
    }
    // Compared for every type; outside QivNext both boxes stay cleared by LoadEditors and hidden,
    // so they match.
    if (m_meUserPassword->text() != m_meUserPassword2->text()) {
        TfrmMessageDlg::Instance().ShowWarning(this, Tr("PasswordsDifferrents"));
        return;
    }
    try {
        TMemData &server = m_Registry.cdsServer();
        const QString type = ServerType();
        server.FieldByName(S("NAME")).SetAsString(m_meName->text());
        server.FieldByName(S("UID_SERVER_TYPE")).SetAsString(type);
        server.FieldByName(S("COMMENT")).SetAsString(m_dbmemComment->toPlainText());
        // A null configuration means only the server record's own fields are written before
        // posting.
        if (TMemData *config = m_Registry.EditServerConfig(type)) {
            config->FieldByName(S("ADDRESS")).SetAsString(m_meAddress->text());
            config->FieldByName(S("PORT")).SetAsInteger(m_cePort->value());
            if (TMemField *protocol = config->FindField(S("PROTOCOL")))
                protocol->SetAsInteger(m_lcProtocol->currentData().toInt());
            if (type == TModuleDatabase::QivNextServerType) {
                config->FieldByName(S("COMPANY")).SetAsString(m_meCompany->text());
                config->FieldByName(S("USER_NAME")).SetAsString(m_meUserName->text());
                // Unlike the module dialog, the password is encrypted and written on every save,
                // changed or not.
                config->FieldByName(S("USER_PASSWORD"))
                    .SetAsString(TEncryptionAES::EncryptPassword(m_meUserPassword->text()));
            }
        }
        m_Registry.PostServer();
    } catch (const std::exception &e) {
        ReportSaveFailure(this, Sender(QStringLiteral("actOKExecute")), QString::fromUtf8(e.what()));
        return;
    }
    m_CancelOnClose = false;
    done(mrOk);
}

// Same close rule as the module dialog: the server edit is cancelled unless OK posted it, and the
// state returns to esBrowse.
void TfrmServerDlg::done(int _Result)
{
    if (m_CancelOnClose)
        m_Registry.CancelServer();
    m_EditState = esBrowse;
    TfrmBaseDlg::done(_Result);
}
