/*
 * Implements a base dialog that edits the event table's current record through editors bound to
 * its fields. Build lays out the general, relay and message groups and four destination lists,
 * calling virtual hooks that derived dialogs can fill; BindText and BindLookup register each
 * editor in m_Bindings. A user edit flows through UserChanged, which writes the record with
 * SetField, reloads every other editor with LoadEditors, then calls FieldChanged. m_InitPhase
 * shuts this path off while the dialog fills editors itself. DoBeforeShow fills the lookups and
 * captions, then loads the values. OnOk validates and posts the record, and done cancels the
 * record edit unless a post succeeded.
 */
#include "EventDlg.h"

#include "CidListDlg.h"
#include "DestinationList.h"
#include "RpEditorDlg.h"

#include "CharacterValidator.h"
#include "Forms/MessageDlg.h"

#include "Common/EditValidators.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/EventModels.h"
#include "DataModules/MainDM.h"
#include "DataModules/MemData.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

// Converts a Latin-1 literal; used for field names and localizer constants.
QString S(const char *_Text)
{
    return QString::fromLatin1(_Text);
}

QString Translated(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

// Puts two widgets side by side with no margins; the left one gets stretch 1 and so takes the
// spare width.
QWidget *Pair(QWidget *_Parent, QWidget *_Left, QWidget *_Right)
{
    auto *pair = new QWidget(_Parent);
    auto *layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_Left, 1);
    layout->addWidget(_Right);
    return pair;
}

} // namespace

void TfrmEventDlg::FitNote(QLabel *_Note)
{
    // A wrapped label in a fixed-size dialog gets the height of its text at its width.
    _Note->setFixedHeight(_Note->heightForWidth(_Note->maximumWidth()));
}

TfrmEventDlg::TfrmEventDlg(TdmEventTable &_Table, TEventModels &_Models, TdmMain &_Main, QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
    , m_Table(_Table)
    , m_Models(_Models)
    , m_Main(_Main)
{ }

TfrmEventDlg::~TfrmEventDlg() = default;

TMemData &TfrmEventDlg::Record() const
{
    return m_Table.Memdata();
}

QLabel *TfrmEventDlg::Caption(const char *_Constant)
{
    // Keeps the label with its constant so Localize can translate every caption again; the text
    // stays empty until Localize runs.
    auto *label = new QLabel(this);
    m_Captions.append({ label, S(_Constant) });
    return label;
}

void TfrmEventDlg::Build()
{
    // The constructor leaves the layout to Build, so the virtual hooks called here reach a derived
    // class's overrides, which they would not reach from the base constructor.
    QWidget *data = DataGroup();
    auto *layout = new QGridLayout(data);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *left = new QGridLayout;
    m_lcgGeneral = new QGroupBox(data);
    m_lcgGeneral->setObjectName(S("lcgGeneral"));
    auto *general = new QFormLayout(m_lcgGeneral);
    general->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    AddHeadEditors(general);
    m_edNAME = BindText(S("NAME"), &EditValidators::InputNameCharAccepted, 31);
    general->addRow(Caption("EventDlgName"), m_edNAME);
    // The type combo shows the event types' CAPTION and stores their ID as item data.
    m_cbCTYPE = BindLookup(S("CTYPE"), m_Table.EventTypes(), S("ID"), S("CAPTION"));
    general->addRow(Caption("EventDlgType"), m_cbCTYPE);
    // Identifiers accept digits only, with lengths of 3 for the code, 2 for the partition and 3
    // for the zone.
    m_edCCODE = BindIdentifier(S("CCODE"), 3);
    m_btnCidFinder = new QPushButton(QStringLiteral("…"), m_lcgGeneral);
    m_btnCidFinder->setObjectName(S("btnCidFinder"));
    m_btnCidFinder->setAutoDefault(false);
    m_btnCidFinder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_btnCidFinder, &QPushButton::clicked, this, &TfrmEventDlg::OnCidFinder);
    QWidget *code = Pair(m_lcgGeneral, m_edCCODE, m_btnCidFinder);
    // The added stretch takes the width the 80-pixel code editor cannot use, which keeps the
    // finder button next to the editor.
    static_cast<QHBoxLayout *>(code->layout())->addStretch(1);
    general->addRow(Caption("EventDlgCode"), code);
    m_edCPART = BindIdentifier(S("CPART"), 2);
    general->addRow(Caption("EventDlgPartition"), m_edCPART);
    m_edCZONE = BindIdentifier(S("CZONE"), 3);
    general->addRow(Caption("EventDlgZone"), m_edCZONE);
    general->addRow(Caption("EventDlgShema"),
        BindLookup(S("SNAME"), m_Models.dmShemas().mdShemas(), S("NAME"), S("NAME"), true));
    general->addRow(Caption("EventDlgVoice"),
        BindLookup(S("VI"), m_Models.dmVoiceCaptions().mdVoiceCaptions(), S("NAME"), S("CAPTION")));
    m_cbCAM = BindLookup(S("CAM"), m_Models.dmChannels().mdIpCam(), S("INDEX"), S("CAPTION"));
    m_lblCAM = Caption("EventDlgCamera");
    general->addRow(m_lblCAM, m_cbCAM);
    AddTailEditors(general);
    left->addWidget(m_lcgGeneral, 0, 0);

    m_lcgRelays = new QGroupBox(data);
    m_lcgRelays->setObjectName(S("lcgRelays"));
    auto *relays = new QFormLayout(m_lcgRelays);
    relays->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    TMemData &kinds = m_Models.dmEventLists().mdRpTypes();
    // For each relay, a combo bound to RPn.DISPLAY picks the kind, and a read-only text bound to
    // RPn shows the parameters, which change only through the button's editor dialog. Relay 2's
    // labels use different constants and are kept in members.
    for (int relay = 1; relay <= 2; ++relay) {
        const QString field = S("RP") + QString::number(relay);
        QComboBox *kind = BindLookup(field + S(".DISPLAY"), kinds, S("ID"), S("CAPTION"));
        QLineEdit *parameters = BindText(field, nullptr, 100);
        // The parameters text cannot be typed into or focused, but LoadEditors still refreshes it
        // from the record.
        parameters->setReadOnly(true);
        parameters->setFocusPolicy(Qt::NoFocus);
        auto *button = new QPushButton(m_lcgRelays);
        button->setObjectName(S("btn") + field);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, relay] { OnRelayParameters(relay); });
        QLabel *kindLabel = Caption(relay == 1 ? "EventDlgOutput1Mode" : "Output2Mode");
        QLabel *parametersLabel = Caption(relay == 1 ? "EventDlgOutput1Parameters" : "Output2Parameters");
        relays->addRow(kindLabel, kind);
        relays->addRow(parametersLabel, Pair(m_lcgRelays, parameters, button));
        (relay == 1 ? m_btnRP1 : m_btnRP2) = button;
        if (relay == 2) {
            m_lblRP2DISPLAY = kindLabel;
            m_lblRP2 = parametersLabel;
        }
    }
    left->addWidget(m_lcgRelays, 1, 0);

    m_lcgMessage = new QGroupBox(data);
    m_lcgMessage->setObjectName(S("lcgMessage"));
    auto *message = new QFormLayout(m_lcgMessage);
    message->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_edMSG = BindText(S("MSG"), &EditValidators::MessageCharAccepted, 45);
    m_edMSG->setMinimumWidth(260);
    message->addRow(Caption("EventDlgMessage"), m_edMSG);
    left->addWidget(m_lcgMessage, 2, 0);
    AddGroups(left);
    // A stretching row after the last group pushes the groups to the top.
    left->setRowStretch(left->rowCount(), 1);
    layout->addLayout(left, 0, 0);

    // The destinations: SMS and voice call in the middle, e-mail and push on the right.
    const auto listGroup = [this, data](const char *_Name, TDestinationList *_List) {
        auto *group = new QGroupBox(data);
        group->setObjectName(S(_Name));
        auto *box = new QVBoxLayout(group);
        box->addWidget(_List);
        // A user toggle writes the list straight into the record, then reports a field name made
        // from the object name without its "cl" prefix, so "clS" reports "S".
        connect(_List, &TDestinationList::Changed, this, [this, _List] {
            if (m_InitPhase)
                return;
            _List->Store(Record());
            FieldChanged(_List->objectName().mid(2));
        });
        return group;
    };
    m_clS = TDestinationList::Switches(S("S"), data);
    m_clT = TDestinationList::Switches(S("T"), data);
    m_clE = TDestinationList::Switches(S("E"), data);
    m_clP = TDestinationList::Switches(S("P"), data);
    // Heights are reckoned from the first row's size hint plus both frame edges and 4 pixels: a
    // minimum of ten rows for the S and T lists, and a fixed four rows for the E and P lists, but
    // at least 80 pixels.
    for (TDestinationList *list : { m_clS, m_clT })
        list->setMinimumHeight(list->sizeHintForRow(0) * 10 + 2 * list->frameWidth() + 4);
    for (TDestinationList *list : { m_clE, m_clP })
        list->setFixedHeight(qMax(80, list->sizeHintForRow(0) * 4 + 2 * list->frameWidth() + 4));
    m_lcgSms = listGroup("lcgSms", m_clS);
    m_lcgVoice = listGroup("lcgVoice", m_clT);
    m_lcgEmail = listGroup("lcgEmail", m_clE);
    m_lcgPush = listGroup("lcgPush", m_clP);
    m_lblPushNote = new QLabel(m_lcgPush);
    m_lblPushNote->setObjectName(S("lblPushNote"));
    m_lblPushNote->setWordWrap(true);
    m_lblPushNote->setFixedWidth(220);
    m_lcgPush->layout()->addWidget(m_lblPushNote);
    auto *middle = new QVBoxLayout;
    middle->addWidget(m_lcgSms);
    middle->addWidget(m_lcgVoice);
    middle->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(m_lcgEmail);
    right->addWidget(m_lcgPush);
    right->addStretch(1);
    layout->addLayout(middle, 0, 1);
    layout->addLayout(right, 0, 2);

    m_actOk = new QAction(this);
    m_actOk->setObjectName(S("actOk"));
    QPushButton *ok = AddButton(m_actOk);
    // OK is the default button, so Enter in an editor confirms the dialog.
    ok->setDefault(true);
    ok->setMinimumWidth(88);
    CloseButton()->setMinimumWidth(88);
    connect(m_actOk, &QAction::triggered, this, &TfrmEventDlg::OnOk);
    // The qualified call names this class's version explicitly; it needs the group pointers
    // created above.
    TfrmEventDlg::Localize();
}

void TfrmEventDlg::AddHeadEditors(QFormLayout *)
{ }

void TfrmEventDlg::AddTailEditors(QFormLayout *)
{ }

void TfrmEventDlg::AddGroups(QGridLayout *)
{ }

void TfrmEventDlg::FieldChanged(const QString &_Field)
{
    // The base class reacts only to relay fields such as "RP1" or "RP1.DISPLAY", by refreshing the
    // parameter buttons.
    if (_Field.startsWith(QLatin1String("RP")))
        UpdateRelayButtons();
}

QWidget *TfrmEventDlg::FirstEditor() const
{
    return m_edNAME;
}

QString TfrmEventDlg::PushCaptionConstant() const
{
    return S("PushList");
}

TValidationResult TfrmEventDlg::ValidateRecord() const
{
    // Validates against the array filled by FillValidationArray, together with the name captured
    // when a clone is shown (empty otherwise).
    return m_Table.Validate(m_ValidationArray, m_ClonedName);
}

void TfrmEventDlg::Localize()
{
    TfrmBaseDlg::Localize();
    for (const auto &[label, constant] : std::as_const(m_Captions))
        label->setText(Translated(constant));
    // Before Build the groups do not exist and m_lcgGeneral is null, so only the captions
    // registered so far are translated.
    if (m_lcgGeneral) {
        m_lcgGeneral->setTitle(Translated(S("EventDlgGeneral")));
        m_lcgRelays->setTitle(Translated(S("EventDlgRelays")));
        m_lcgMessage->setTitle(Translated(S("EventDlgMessages")));
        m_lcgSms->setTitle(Translated(S("EventDlgPhoneNumbers")));
        m_lcgVoice->setTitle(Translated(S("EventDlgVoiceCall")));
        m_lcgEmail->setTitle(Translated(S("EventDlgEmail")));
        m_lcgPush->setTitle(Translated(PushCaptionConstant()));
        m_lblPushNote->setText(Translated(S("PushNote")));
        FitNote(m_lblPushNote);
        for (QPushButton *button : { m_btnRP1, m_btnRP2 })
            button->setText(Translated(S("EventDlgSetup")));
        m_btnCidFinder->setToolTip(Translated(S("CidListDlgCaption")));
        m_actOk->setText(Translated(S("Ok")));
        actClose()->setText(Translated(S("Cancel")));
        PrepareLayoutGroups(DataGroup());
    }
}

// ---------------------------------------------------------------------------------------------
// Binding

QLineEdit *TfrmEventDlg::BindText(const QString &_Field, bool (*_Accepts)(QChar), int _MaxLength)
{
    auto *editor = new QLineEdit(this);
    // The editor's name is "ed" plus the field with its dots removed.
    editor->setObjectName(S("ed") + QString(_Field).remove(u'.'));
    editor->setMaxLength(_MaxLength);
    if (_Accepts)
        editor->setValidator(new TCharacterValidator(_Accepts, editor));
    // textEdited fires only on user typing, not on setText, so LoadEditors refreshing the text
    // does not come back here.
    connect(editor, &QLineEdit::textEdited, this, [this, editor, _Field] { UserChanged(editor, _Field); });
    // A text binding has no list; LoadEditors and EditorOf walk these entries.
    m_Bindings.append({ editor, _Field, nullptr, {}, {}, false });
    return editor;
}

QLineEdit *TfrmEventDlg::BindIdentifier(const QString &_Field, int _Length)
{
    // The digit validator and the maximum length bound the identifier; CheckIdentifier checks the
    // exact length once editing finishes.
    QLineEdit *editor = BindText(_Field, &EditValidators::DigitAccepted, _Length);
    editor->setMaximumWidth(80);
    // Queued: no message inside a focus change; and when the focus left for "Mégse", the dialog
    // is closed by the time the check would run.
    connect(
        editor, &QLineEdit::editingFinished, this,
        [this, editor, _Field] { CheckIdentifier(editor, _Field); }, Qt::QueuedConnection);
    return editor;
}

QComboBox *TfrmEventDlg::BindLookup(const QString &_Field, TMemData &_List, const QString &_KeyField,
    const QString &_CaptionField, bool _Sorted)
{
    auto *editor = new QComboBox(this);
    // A field such as "RP1.DISPLAY" gives the name "cbRP1DISPLAY".
    editor->setObjectName(S("cb") + QString(_Field).remove(u'.'));
    editor->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    editor->setMinimumContentsLength(16);
    // activated fires only on a user choice, not on the setCurrentIndex calls made by LoadEditors.
    connect(editor, &QComboBox::activated, this, [this, editor, _Field] { UserChanged(editor, _Field); });
    m_Bindings.append({ editor, _Field, &_List, _KeyField, _CaptionField, _Sorted });
    return editor;
}

QWidget *TfrmEventDlg::EditorOf(const QString &_Field) const
{
    // The first binding for the field wins; the result is null when the field has no editor.
    for (const TBinding &binding : m_Bindings) {
        if (binding.Field == _Field)
            return binding.Editor;
    }
    return nullptr;
}

void TfrmEventDlg::SetField(const QString &_Field, const QVariant &_Value)
{
    // A field missing from the record is skipped.
    if (TMemField *field = Record().FindField(_Field))
        field->SetValue(_Value);
}

QString TfrmEventDlg::Field(const QString &_Field) const
{
    const TMemField *field = Record().FindField(_Field);
    return field ? field->AsString() : QString();
}

void TfrmEventDlg::UserChanged(QWidget *_Editor, const QString &_Field)
{
    // While the dialog fills the editors itself, their change signals are ignored.
    if (m_InitPhase)
        return;
    // A failing write is logged and processing goes on. The other editors are reloaded from the
    // record, but the editor being edited is skipped, so its text and cursor are not reset under
    // the user.
    try {
        if (auto *line = qobject_cast<QLineEdit *>(_Editor))
            SetField(_Field, line->text());
        else if (auto *box = qobject_cast<QComboBox *>(_Editor))
            SetField(_Field, box->currentData());
    } catch (const std::exception &error) {
        Log(ltError, Sender(QStringLiteral("UserChanged")), QString::fromUtf8(error.what()));
    }
    LoadEditors(_Editor);
    FieldChanged(_Field);
}

void TfrmEventDlg::FillLookup(const TBinding &_Binding)
{
    // Rebuilds the combo's items from the list's rows, showing the caption and storing the key as
    // item data. Bindings without a combo or a list are skipped.
    auto *box = qobject_cast<QComboBox *>(_Binding.Editor);
    if (!box || !_Binding.List)
        return;
    QList<std::pair<QString, QString>> items;
    const TMemData &list = *_Binding.List;
    for (int row = 0; row < list.RecordCount(); ++row)
        items.append({ list.RowText(row, _Binding.KeyField), list.RowText(row, _Binding.CaptionField) });
    if (_Binding.Sorted)
        std::sort(items.begin(), items.end(),
            [](const auto &_Left, const auto &_Right) { return _Left.second < _Right.second; });
    box->clear();
    for (const auto &[key, caption] : std::as_const(items))
        box->addItem(caption, key);
}

void TfrmEventDlg::LoadEditors(QWidget *_Except)
{
    // The flag is saved and restored, so a call made while it is already set keeps the caller's
    // state.
    const bool initPhase = m_InitPhase;
    m_InitPhase = true;
    for (const TBinding &binding : std::as_const(m_Bindings)) {
        if (!binding.Editor || binding.Editor == _Except)
            continue;
        const QString value = Field(binding.Field);
        if (auto *line = qobject_cast<QLineEdit *>(binding.Editor)) {
            // The comparison avoids a needless setText, which would reset the cursor position.
            if (line->text() != value)
                line->setText(value);
        } else if (auto *box = qobject_cast<QComboBox *>(binding.Editor)) {
            // findData returns -1 when the stored value is not among the keys, which leaves the
            // combo blank.
            box->setCurrentIndex(box->findData(value));
        }
    }
    // The destination lists are reloaded from the record as well; m_InitPhase stays set while they
    // load.
    for (TDestinationList *list : { m_clS, m_clT, m_clE, m_clP })
        list->Load(Record());
    m_InitPhase = initPhase;
    UpdateRelayButtons();
}

void TfrmEventDlg::FillLists()
{
    const bool initPhase = m_InitPhase;
    m_InitPhase = true;
    for (const TBinding &binding : std::as_const(m_Bindings))
        FillLookup(binding);
    // The SMS and voice lists share the same ten SMS destination captions.
    m_clS->SetCaptions(SmsCaptions());
    m_clT->SetCaptions(SmsCaptions());
    const auto captions = [this](const char *_Key, const char *_Name, const char *_Label, int _Count) {
        QStringList texts;
        for (int n = 1; n <= _Count; ++n) {
            const QString prefix = QString::fromLatin1(_Key) + QString::number(n) + S(":CFG.");
            const TMemField *address = m_Main.mdModuleProperties().FindField(prefix + S(_Name));
            const TMemField *name = m_Main.mdModuleProperties().FindField(prefix + S("NAME"));
            const QString addressText = address ? address->AsString() : QString();
            const QString nameText = name ? name->AsString() : QString();
            // Destination n shows the localized placeholder with "%s" replaced by n when its
            // address is empty, otherwise its name, or the address when the name is empty. For
            // example, EMAIL2 with an address and no name shows the address.
            texts << (addressText.isEmpty() ? Translated(S(_Label)).replace(S("%s"), QString::number(n))
                    : !nameText.isEmpty()   ? nameText
                                            : addressText);
        }
        return texts;
    };
    m_clE->SetCaptions(captions("EMAIL", "ADDR", "DestinationEmail", 4));
    // For push destinations the address field is APPID itself, so destination 1 reads
    // "APPID1:CFG.APPID".
    m_clP->SetCaptions(captions("APPID", "APPID", "DestinationPush", 4));
    m_InitPhase = initPhase;
}

QStringList TfrmEventDlg::SmsCaptions() const
{
    QStringList texts;
    for (int n = 1; n <= 10; ++n) {
        const QString prefix = S("SMSC") + QString::number(n) + S(":CFG.");
        const TMemField *number = m_Main.mdModuleProperties().FindField(prefix + S("PHNR"));
        const TMemField *name = m_Main.mdModuleProperties().FindField(prefix + S("NAME"));
        const QString numberText = number ? number->AsString() : QString();
        const QString nameText = name ? name->AsString() : QString();
        // Uses the same caption rule as the e-mail and push lists, keyed on each slot's PHNR
        // number.
        texts << (numberText.isEmpty() ? Translated(S("DestinationSms")).replace(S("%s"), QString::number(n))
                : !nameText.isEmpty()  ? nameText
                                       : numberText);
    }
    return texts;
}

// ---------------------------------------------------------------------------------------------
// Showing and confirming

void TfrmEventDlg::FillValidationArray()
{
    m_ValidationArray = m_Table.FillValidationArray();
}

void TfrmEventDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    // Until OnOk posts successfully, every way of closing the dialog cancels the record edit in
    // done.
    m_CancelOnClose = true;
    // For a clone, the record's name at showing time is kept for validation; other edit states use
    // an empty string.
    m_ClonedName = m_EditState == esClone ? Field(S("NAME")) : QString();
    // The lists must be filled before the values are loaded, because LoadEditors picks combo items
    // by key.
    FillLists();
    LoadEditors();
    const bool pro = m_Main.Setting(S("IS_PRO_VERSION")).AsBoolean();
    m_lcgEmail->setVisible(pro);
    m_lcgPush->setVisible(pro);
    // The camera choice appears only with the pro setting and more than one camera row.
    const bool cameras = pro && m_Models.dmChannels().mdIpCam().RecordCount() > 1;
    m_lblCAM->setVisible(cameras);
    m_cbCAM->setVisible(cameras);
    UpdateRelayButtons();
}

void TfrmEventDlg::DoAfterShow()
{
    TfrmBaseDlg::DoAfterShow();
    if (QWidget *first = FirstEditor())
        first->setFocus();
}

void TfrmEventDlg::UpdateRelayButtons()
{
    // Before Build the buttons do not exist.
    if (!m_btnRP1)
        return;
    for (int relay = 1; relay <= 2; ++relay) {
        const QString kind = Field(S("RP%1.DISPLAY").arg(relay));
        (relay == 1 ? m_btnRP1 : m_btnRP2)
            ->setEnabled(kind == QLatin1String("mono") || kind == QLatin1String("pulse"));
    }
}

void TfrmEventDlg::CheckIdentifier(QLineEdit *_Editor, const QString &_Field)
{
    // Nothing is checked if the dialog closed before the queued call ran, while the dialog is
    // filling editors itself, or when IsCidFieldLength accepts the text.
    if (!isVisible() || m_InitPhase || EventValidation::IsCidFieldLength(_Field, _Editor->text()))
        return;
    TfrmMessageDlg::Instance().ShowError(this, Translated(S("InvalidIdentifier")));
    // Visibility is checked again after the modal message, before the editor is refocused.
    if (isVisible())
        _Editor->setFocus();
}

void TfrmEventDlg::ShowFailure(const TValidationResult &_Result)
{
    TfrmMessageDlg::Instance().ShowMessage(
        _Result.Kind == mtNone ? mtWarning : _Result.Kind, this, Translated(_Result.Constant));
    if (QWidget *editor = EditorOf(_Result.FocusField); editor && editor->isEnabled())
        editor->setFocus();
}

void TfrmEventDlg::OnOk()
{
    const TValidationResult result = ValidateRecord();
    if (!result.Ok()) {
        ShowFailure(result);
        return;
    }
    try {
        // Cleared before posting so done does not cancel; set again on failure so a later close
        // still cancels the edit.
        m_CancelOnClose = false;
        // Append and clone post the record as new; editing posts it as modified.
        m_Table.PostRecord(m_EditState == esAppend || m_EditState == esClone ? ssNew : ssModified);
    } catch (const std::exception &error) {
        m_CancelOnClose = true;
        Log(ltError, Sender(QStringLiteral("OnOk")), QString::fromUtf8(error.what()));
        TfrmMessageDlg::Instance().ShowError(this, QString::fromUtf8(error.what()));
        return;
    }
    done(mrOk);
}

void TfrmEventDlg::done(int _Result)
{
    // Every way of closing passes through here. A failing cancel is logged, and the dialog still
    // closes.
    if (m_CancelOnClose) {
        try {
            m_Table.CancelRecord();
        } catch (const std::exception &error) {
            Log(ltError, Sender(QStringLiteral("Cancel")), QString::fromUtf8(error.what()));
        }
    }
    TfrmBaseDlg::done(_Result);
}

// ---------------------------------------------------------------------------------------------
// The nested dialogs

TfrmCidListDlg *TfrmEventDlg::CidListDlg()
{
    // The finder is created on first use and kept for later calls.
    if (!m_CidListDlg)
        m_CidListDlg = CreateForm<TfrmCidListDlg>(m_Models.dmEventLists(), this);
    return m_CidListDlg;
}

TfrmRpEditorDlg *TfrmEventDlg::RpEditorDlg()
{
    if (!m_RpEditorDlg)
        m_RpEditorDlg = CreateForm<TfrmRpEditorDlg>(this);
    return m_RpEditorDlg;
}

void TfrmEventDlg::OnCidFinder()
{
    TfrmCidListDlg *finder = CidListDlg();
    // The finder is narrowed to the codes that fit the record's current event type.
    finder->SetCidListFilter(TdmEventLists::FilterForEventType(Field(S("CTYPE"))));
    // A picked code is written, the editors are reloaded and focus moves on to the partition;
    // otherwise focus returns to the code editor.
    if (finder->ShowModal(this) == mrOk && !finder->SelectedCidCode().isEmpty()) {
        SetField(S("CCODE"), finder->SelectedCidCode());
        LoadEditors();
        FieldChanged(S("CCODE"));
        m_edCPART->setFocus();
    } else {
        m_edCCODE->setFocus();
    }
}

void TfrmEventDlg::OnRelayParameters(int _Relay)
{
    const QString field = S("RP") + QString::number(_Relay);
    const QString value = RpEditorDlg()->GetRpValue(this, Field(field + S(".DISPLAY")), Field(field));
    // An unchanged value leaves the record untouched and raises no FieldChanged.
    if (value == Field(field))
        return;
    SetField(field, value);
    LoadEditors();
    FieldChanged(field);
}
