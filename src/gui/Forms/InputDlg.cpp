/*
 * Edits one record of an input table in a dialog: the constructor builds three groups of editors,
 * Localize gives them their texts, and each showing puts the table's current record into edit and
 * loads it into the editors. "Rendben" (OnOk) checks the name and the two sensitivity periods,
 * writes the editors back with StoreRecord and posts through PostInput. m_CancelOnClose links the
 * steps: it is set at every showing and cleared only after a store, so done cancels the edit on
 * any other way out. TfrmInputDlg also runs the sensitivity check from queued editor signals, and
 * m_OnTimePeriodChange keeps those checks from nesting.
 */
#include "InputDlg.h"

#include "CharacterValidator.h"
#include "KeyFilter.h"
#include "MessageDlg.h"
#include "NumberEdit.h"

#include "Common/EditValidators.h"
#include "Common/Localizer.h"
#include "Common/LogType.h"
#include "DataModules/MemData.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// The input's fields the dialog edits.
const QString FieldId = QStringLiteral("ID");
const QString FieldName = QStringLiteral("NAME");
const QString FieldPolarity = QStringLiteral("POL");
const QString FieldIsenDisplay = QStringLiteral("ISEN.DISPLAY");
const QString FieldIsenMe = QStringLiteral("ISEN.ME");
const QString FieldOsenDisplay = QStringLiteral("OSEN.DISPLAY");
const QString FieldOsenMe = QStringLiteral("OSEN.ME");
const QString FieldEntryDelay = QStringLiteral("ED");
const QString FieldExitDelay = QStringLiteral("LD");
const QString FieldH24 = QStringLiteral("H24");
const QString FieldForced = QStringLiteral("FORC");
const QString FieldFollow = QStringLiteral("FOL");
const QString FieldLimited = QStringLiteral("LIM");

// The name editor's maxLength; the character validator limits which characters may appear within
// it.
constexpr int NameLength = 20;
constexpr int SensitivityMaximum = 9999; // four digits
// Upper bound of both delay editors, which Localize gives a seconds suffix.
constexpr int DelayMaximum = 600;

// Sets the object name and hands back the same pointer, so a widget can be created and named in
// one expression.
template <class TWidget> TWidget *Named(TWidget *_Widget, const char *_Name)
{
    _Widget->setObjectName(QString::fromLatin1(_Name));
    return _Widget;
}

// The items have empty texts here and get them in Localize by index (0 ms, 1 s, 2 min), so the
// order must match there; each item's data is the unit code that LoadRecord finds with findData
// and StoreRecord writes back.
QComboBox *CreateUnitBox(QWidget *_Parent, const char *_Name)
{
    auto *box = Named(new QComboBox(_Parent), _Name);
    box->addItem(QString(), int(EditValidators::muMillisecond));
    box->addItem(QString(), int(EditValidators::muSecond));
    box->addItem(QString(), int(EditValidators::muMinute));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// Range 0 to _Maximum, checked with nvRange; right-aligned like a number column.
TNumberEdit *CreateNumber(QWidget *_Parent, const char *_Name, int _Maximum)
{
    auto *edit = Named(new TNumberEdit(_Parent), _Name);
    edit->setRange(0, _Maximum);
    edit->SetValidation(EditValidators::nvRange);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

// The left widget takes the stretch (factor 1) and the right keeps its own width; zero margins
// keep the pair level with the form's other rows.
QWidget *Pair(QWidget *_Parent, QWidget *_Left, QWidget *_Right)
{
    auto *pair = new QWidget(_Parent);
    auto *layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_Left, 1);
    layout->addWidget(_Right);
    return pair;
}

// Falls back to _Default for a missing field, a null value or text that is not an integer: with
// _Default 0, "abc" gives 0.
int IntValue(const TMemData &_Table, const QString &_Field, int _Default)
{
    const TMemField *field = _Table.FindField(_Field);
    if (!field || field->IsNull())
        return _Default;
    bool ok = false;
    const int value = field->Value().toInt(&ok);
    return ok ? value : _Default;
}

// A field the table lacks is skipped without error.
void SetValue(TMemData &_Table, const QString &_Field, const QVariant &_Value)
{
    if (TMemField *field = _Table.FindField(_Field))
        field->SetValue(_Value);
}

} // namespace

TfrmInputDlg::TfrmInputDlg(QWidget *_Parent)
    : TfrmBaseDlg(_Parent)
{
    setObjectName(QStringLiteral("frmInputDlg"));
    QWidget *data = DataGroup();

    m_lcgGeneral = Named(new QGroupBox(data), "lcgGeneral");
    m_lblID = new QLabel(m_lcgGeneral);
    m_edID = Named(new QLineEdit(m_lcgGeneral), "edID");
    // ID is display only: read-only and out of the focus chain, which is why the tab order below
    // starts at the name.
    m_edID->setReadOnly(true);
    m_edID->setFocusPolicy(Qt::NoFocus);
    // Shown as a fact, not as an editor: no frame, no background of its own.
    m_edID->setFrame(false);
    QPalette fixed = m_edID->palette();
    fixed.setColor(QPalette::Base, Qt::transparent);
    m_edID->setPalette(fixed);
    m_lblName = new QLabel(m_lcgGeneral);
    m_edName = Named(new QLineEdit(m_lcgGeneral), "edNAME");
    m_edName->setMaxLength(NameLength);
    m_edName->setValidator(new TCharacterValidator(&EditValidators::InputNameCharAccepted, m_edName));
    m_lblPolarity = new QLabel(m_lcgGeneral);
    m_cbPolarity = Named(new QComboBox(m_lcgGeneral), "cbPOL");
    // The item data "NO" and "NC" is what POL holds; LoadRecord matches the field's text against
    // it.
    m_cbPolarity->addItem(QString(), QStringLiteral("NO"));
    m_cbPolarity->addItem(QString(), QStringLiteral("NC"));
    m_cbPolarity->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_lblSensitivity = new QLabel(m_lcgGeneral);
    m_seISEN = CreateNumber(m_lcgGeneral, "seISEN", SensitivityMaximum);
    AttachNumericKeyPress(m_seISEN);
    m_cbISENME = CreateUnitBox(m_lcgGeneral, "cbISENME");
    m_lblRestoreSensitivity = new QLabel(m_lcgGeneral);
    m_seOSEN = CreateNumber(m_lcgGeneral, "seOSEN", SensitivityMaximum);
    m_cbOSENME = CreateUnitBox(m_lcgGeneral, "cbOSENME");

    auto *general = new QFormLayout(m_lcgGeneral);
    general->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    general->addRow(m_lblID, m_edID);
    general->addRow(m_lblName, m_edName);
    general->addRow(m_lblPolarity, m_cbPolarity);
    general->addRow(m_lblSensitivity, Pair(m_lcgGeneral, m_seISEN, m_cbISENME));
    general->addRow(m_lblRestoreSensitivity, Pair(m_lcgGeneral, m_seOSEN, m_cbOSENME));

    m_lcgDelays = Named(new QGroupBox(data), "lcgDelays");
    m_lblEntryDelay = new QLabel(m_lcgDelays);
    m_seED = CreateNumber(m_lcgDelays, "seED", DelayMaximum);
    m_lblExitDelay = new QLabel(m_lcgDelays);
    m_seLD = CreateNumber(m_lcgDelays, "seLD", DelayMaximum);
    auto *delays = new QFormLayout(m_lcgDelays);
    delays->addRow(m_lblEntryDelay, m_seED);
    delays->addRow(m_lblExitDelay, m_seLD);

    m_lcgProperties = Named(new QGroupBox(data), "lcgProperties");
    m_chkH24 = Named(new QCheckBox(m_lcgProperties), "chkH24");
    m_chkFORC = Named(new QCheckBox(m_lcgProperties), "chkFORC");
    m_chkFOL = Named(new QCheckBox(m_lcgProperties), "chkFOL");
    m_chkLIM = Named(new QCheckBox(m_lcgProperties), "chkLIM");
    auto *properties = new QGridLayout(m_lcgProperties);
    properties->addWidget(m_chkH24, 0, 0);
    properties->addWidget(m_chkFORC, 0, 1);
    properties->addWidget(m_chkFOL, 1, 0);
    properties->addWidget(m_chkLIM, 1, 1);

    auto *layout = new QGridLayout(data);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lcgGeneral, 0, 0, 1, 2);
    layout->addWidget(m_lcgDelays, 1, 0);
    layout->addWidget(m_lcgProperties, 1, 1);

    m_lblName->setBuddy(m_edName);
    m_lblPolarity->setBuddy(m_cbPolarity);
    m_lblSensitivity->setBuddy(m_seISEN);
    m_lblRestoreSensitivity->setBuddy(m_seOSEN);
    m_lblEntryDelay->setBuddy(m_seED);
    m_lblExitDelay->setBuddy(m_seLD);

    setTabOrder(m_edName, m_cbPolarity);
    setTabOrder(m_cbPolarity, m_seISEN);
    setTabOrder(m_seISEN, m_cbISENME);
    setTabOrder(m_cbISENME, m_seOSEN);
    setTabOrder(m_seOSEN, m_cbOSENME);
    setTabOrder(m_cbOSENME, m_seED);
    setTabOrder(m_seED, m_seLD);
    setTabOrder(m_seLD, m_chkH24);
    setTabOrder(m_chkH24, m_chkFORC);
    setTabOrder(m_chkFORC, m_chkFOL);
    setTabOrder(m_chkFOL, m_chkLIM);

    m_actOk = Named(new QAction(this), "actOk");
    QPushButton *ok = AddButton(m_actOk);
    ok->setDefault(true);
    ok->setMinimumWidth(88);
    CloseButton()->setMinimumWidth(88);
    connect(m_actOk, &QAction::triggered, this, &TfrmInputDlg::OnOk);

    // Queued: a message box must not open inside the editor's focus change, and "Rendben"
    // runs the same check itself when it was the click that moved the focus.
    auto checkLater = [this](TNumberEdit *_Number, QComboBox *_Unit) {
        // The check is skipped while the dialog is hidden, such as for a queued call that arrives
        // after it closed.
        return [this, _Number, _Unit] {
            if (isVisible())
                ValidateTimePeriod(_Number, _Unit);
        };
    };
    connect(m_seISEN, &QAbstractSpinBox::editingFinished, this, checkLater(m_seISEN, m_cbISENME),
        Qt::QueuedConnection);
    connect(m_cbISENME, &QComboBox::activated, this, checkLater(m_seISEN, m_cbISENME), Qt::QueuedConnection);
    connect(m_seOSEN, &QAbstractSpinBox::editingFinished, this, checkLater(m_seOSEN, m_cbOSENME),
        Qt::QueuedConnection);
    connect(m_cbOSENME, &QComboBox::activated, this, checkLater(m_seOSEN, m_cbOSENME), Qt::QueuedConnection);

    // Called with the class qualifier so the constructor fills the texts with this class's
    // version.
    TfrmInputDlg::Localize();
}

TfrmInputDlg::~TfrmInputDlg() = default;

void TfrmInputDlg::SetInputs(TMemData *_Inputs)
{
    m_Inputs = _Inputs;
}

void TfrmInputDlg::Localize()
{
    TfrmBaseDlg::Localize();
    setWindowTitle(Tr("InputDlgCaption"));
    m_lcgGeneral->setTitle(Tr("InputDlgGeneral"));
    m_lcgDelays->setTitle(Tr("InputDlgDelays"));
    m_lcgProperties->setTitle(Tr("InputDlgProperties"));
    m_lblID->setText(Tr("InputDlgIdentifier"));
    m_lblName->setText(Tr("InputDlgName"));
    m_lblPolarity->setText(Tr("InputDlgPolarity"));
    m_lblSensitivity->setText(Tr("InputDlgSensitivity"));
    m_lblRestoreSensitivity->setText(Tr("InputDlgRestoreSensitivity"));
    m_lblEntryDelay->setText(Tr("InputDlgEntryDelay"));
    m_lblExitDelay->setText(Tr("InputDlgExitDelay"));
    m_chkH24->setText(Tr("InputDlgH24"));
    m_chkFORC->setText(Tr("InputDlgForced"));
    m_chkFOL->setText(Tr("InputDlgFollow"));
    m_chkLIM->setText(Tr("InputDlgLimited"));
    m_cbPolarity->setItemText(0, Tr("NormallyOpen"));
    m_cbPolarity->setItemText(1, Tr("NormallyClose"));
    // Item indexes 0 to 2 follow the order CreateUnitBox added the units in.
    for (QComboBox *unit : { m_cbISENME, m_cbOSENME }) {
        unit->setItemText(0, Tr("Millisecond"));
        unit->setItemText(1, Tr("Second"));
        unit->setItemText(2, Tr("Minute"));
    }
    const QString seconds = Tr("SecondsSuffix");
    m_seED->setSuffix(seconds);
    m_seLD->setSuffix(seconds);
    m_actOk->setText(Tr("Ok"));
    actClose()->setText(Tr("Cancel"));
    // The groups lay themselves out again, so the padded captions stay whole.
    PrepareLayoutGroups(DataGroup());
}

void TfrmInputDlg::DoBeforeShow()
{
    TfrmBaseDlg::DoBeforeShow();
    // Set at each showing: until OnOk stores the record, closing the dialog cancels the edit in
    // done.
    m_CancelOnClose = true;
    LoadRecord();
}

void TfrmInputDlg::DoAfterShow()
{
    TfrmBaseDlg::DoAfterShow();
    // Focus goes to the polarity box when the dialog appears.
    m_cbPolarity->setFocus();
}

void TfrmInputDlg::LoadRecord()
{
    // With no table or an empty one the editors keep whatever they showed before.
    if (!m_Inputs || m_Inputs->IsEmpty())
        return;
    TMemData &table = *m_Inputs;
    // Only a browsing table is put into edit; a record the caller already put into edit or insert
    // stays as it is.
    if (table.State() == TMemData::dsBrowse)
        table.Edit();
    auto setUnit = [](QComboBox *_Box, int _Unit) {
        const int index = _Box->findData(_Unit);
        // An unknown unit code falls back to the first item, milliseconds.
        _Box->setCurrentIndex(index >= 0 ? index : 0);
    };
    auto text = [&table](const QString &_Field) {
        const TMemField *field = table.FindField(_Field);
        return field ? field->AsString() : QString();
    };
    m_edID->setText(text(FieldId));
    m_edName->setText(text(FieldName));
    // A POL value other than "NO" or "NC" gives -1 and leaves the box with no selection.
    m_cbPolarity->setCurrentIndex(m_cbPolarity->findData(text(FieldPolarity)));
    m_seISEN->setValue(IntValue(table, FieldIsenDisplay, 0));
    setUnit(m_cbISENME, IntValue(table, FieldIsenMe, EditValidators::muMillisecond));
    m_seOSEN->setValue(IntValue(table, FieldOsenDisplay, 0));
    setUnit(m_cbOSENME, IntValue(table, FieldOsenMe, EditValidators::muMillisecond));
    m_seED->setValue(IntValue(table, FieldEntryDelay, 0));
    m_seLD->setValue(IntValue(table, FieldExitDelay, 0));
    // Any nonzero value counts as set; StoreRecord writes 1 or 0 back.
    m_chkH24->setChecked(IntValue(table, FieldH24, 0) != 0);
    m_chkFORC->setChecked(IntValue(table, FieldForced, 0) != 0);
    m_chkFOL->setChecked(IntValue(table, FieldFollow, 0) != 0);
    m_chkLIM->setChecked(IntValue(table, FieldLimited, 0) != 0);
}

bool TfrmInputDlg::ValidateTimePeriod(TNumberEdit *_Number, QComboBox *_Unit)
{
    // Returns true at once while m_InitPhase is set, or when a check is already running, so the
    // checks never nest.
    if (m_InitPhase || m_OnTimePeriodChange)
        return true;
    m_OnTimePeriodChange = true;
    const int unit = _Unit->currentData().toInt();
    // A rate callback set by the caller replaces the default factors of EditValidators.
    const int rate = m_GetRate ? m_GetRate(unit) : EditValidators::MeasurementRate(unit);
    const EditValidators::TTimePeriodResult result
        = EditValidators::CheckInputTimePeriod(_Number->value(), unit, rate);
    // An invalid period is replaced by the corrected number and unit the check returns; a unit it
    // cannot find selects index 0 through qMax.
    if (!result.Valid) {
        TfrmMessageDlg::Instance().ShowInformation(this, Tr("TimePeriodValidationError1"));
        _Number->setValue(result.Number);
        _Unit->setCurrentIndex(qMax(0, _Unit->findData(result.Unit)));
    }
    m_OnTimePeriodChange = false;
    return result.Valid;
}

bool TfrmInputDlg::StoreRecord()
{
    // False makes OnOk return with the dialog open and nothing posted.
    if (!m_Inputs || m_Inputs->IsEmpty())
        return false;
    TMemData &table = *m_Inputs;
    if (table.State() == TMemData::dsBrowse)
        table.Edit();
    SetValue(table, FieldName, m_edName->text());
    // With no polarity selected (see LoadRecord) POL keeps its stored value.
    if (m_cbPolarity->currentIndex() >= 0)
        SetValue(table, FieldPolarity, m_cbPolarity->currentData());
    // The unit before the number: a changed unit keeps the number shown, and the number then
    // gives the milliseconds in the new unit.
    SetValue(table, FieldIsenMe, m_cbISENME->currentData());
    SetValue(table, FieldIsenDisplay, m_seISEN->value());
    SetValue(table, FieldOsenMe, m_cbOSENME->currentData());
    SetValue(table, FieldOsenDisplay, m_seOSEN->value());
    SetValue(table, FieldEntryDelay, m_seED->value());
    SetValue(table, FieldExitDelay, m_seLD->value());
    SetValue(table, FieldH24, m_chkH24->isChecked() ? 1 : 0);
    SetValue(table, FieldForced, m_chkFORC->isChecked() ? 1 : 0);
    SetValue(table, FieldFollow, m_chkFOL->isChecked() ? 1 : 0);
    SetValue(table, FieldLimited, m_chkLIM->isChecked() ? 1 : 0);
    return true;
}

void TfrmInputDlg::OnOk()
{
    // All four number editors are committed before the checks and StoreRecord read their values.
    for (TNumberEdit *number : { m_seISEN, m_seOSEN, m_seED, m_seLD })
        number->Commit();
    // A name of only spaces counts as empty; the dialog stays open with the focus on the name.
    if (m_edName->text().trimmed().isEmpty()) {
        TfrmMessageDlg::Instance().ShowError(this, Tr("NameIsRequired"));
        m_edName->setFocus();
        return;
    }
    // The results are not used: a wrong period is corrected in its editors with a message, and the
    // corrected values are then stored.
    ValidateTimePeriod(m_seISEN, m_cbISENME);
    ValidateTimePeriod(m_seOSEN, m_cbOSENME);
    try {
        if (!StoreRecord())
            return;
        // Cleared before posting so done will not cancel a posted record; the catch sets it again
        // when the post throws.
        m_CancelOnClose = false;
        PostInput(ssModified);
    } catch (const std::exception &error) {
        // The table refused the record (its post check): the dialog stays open with it.
        m_CancelOnClose = true;
        Log(ltError, Sender(QStringLiteral("OnOk")), QString::fromUtf8(error.what()));
        TfrmMessageDlg::Instance().ShowError(this, QString::fromUtf8(error.what()));
        return;
    }
    done(mrOk);
}

void TfrmInputDlg::PostInput(TRecordStatus _RecordStatus)
{
    // A caller's callback replaces the default store completely, including setting STATUS.
    if (m_PostInput) {
        m_PostInput(_RecordStatus);
        return;
    }
    TMemData &table = *m_Inputs;
    // A new record keeps ssNew, so it is still posted as new; without a STATUS field the record is
    // just posted.
    if (TMemField *status = table.FindField(RecordFields::Status); status && status->AsInteger() != ssNew)
        status->SetAsInteger(_RecordStatus);
    table.Post();
}

void TfrmInputDlg::CancelInput()
{
    if (m_CancelInput) {
        m_CancelInput();
        return;
    }
    // Only a table in an editing state is cancelled; browsing and inactive tables have no edit to
    // drop.
    if (m_Inputs && m_Inputs->State() != TMemData::dsBrowse && m_Inputs->State() != TMemData::dsInactive)
        m_Inputs->Cancel();
}

void TfrmInputDlg::done(int _Result)
{
    // A failed cancel is logged and the dialog closes all the same.
    if (m_CancelOnClose) {
        try {
            CancelInput();
        } catch (const std::exception &error) {
            Log(ltError, Sender(QStringLiteral("CancelInput")), QString::fromUtf8(error.what()));
        }
    }
    TfrmBaseDlg::done(_Result);
}
