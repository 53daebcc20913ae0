/*
 * Builds the editors of a settings page row by row and hands each to the field binder, so a page's
 * code only names a field and a caption. Group opens a group box whose form layout takes the rows
 * that follow, so calls run in the page's order: a group, then its rows. Each caption is recorded
 * with its widget and translated at once. Localize puts every recorded caption on again after the
 * language changed.
 */
#include "FormBuilder.h"

#include "Common/Localizer.h"
#include "FieldBinder.h"
#include "Icons.h"
#include "NumberEdit.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// When the localizer has no text for the constant, the constant itself is shown.
QString Translated(const QString &_Constant)
{
    return TLocalizer::Instance().TextOr(_Constant, _Constant);
}

} // namespace

TFormBuilder::TFormBuilder(TFieldBinder &_Binder, QWidget *_Page)
    : m_Binder(_Binder)
    , m_Page(_Page)
{ }

// The field name becomes the object name, which AddRevealButton extends to name the reveal action.
void TFormBuilder::Name(QWidget *_Editor, const QString &_Field)
{
    _Editor->setObjectName(_Field);
}

// The new form layout becomes the current one, so every Row and Switch after this call lands in
// this box until the next Group; the object name drops the caption's spaces, e.g. "Serial Port"
// with suffix "2" gives "lcgSerialPort2".
QGroupBox *TFormBuilder::Group(const QString &_CaptionConstant, QWidget *_Parent, const QString &_Suffix)
{
    QWidget *parent = _Parent ? _Parent : m_Page;
    auto *box = new QGroupBox(parent);
    box->setObjectName(QStringLiteral("lcg") + QString(_CaptionConstant).remove(QLatin1Char(' ')) + _Suffix);
    m_Form = new QFormLayout(box);
    m_Form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_Form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_Form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    // A column of groups takes the group at once; a grid places it itself.
    if (auto *column = qobject_cast<QBoxLayout *>(parent->layout()))
        column->addWidget(box);
    Caption(box, _CaptionConstant, _Suffix);
    return box;
}

QLabel *TFormBuilder::Row(QWidget *_Editor, const QString &_CaptionConstant)
{
    // Before any Group the label is parented to the page and placed in no layout, so the caller
    // has to place it.
    auto *label = new QLabel(m_Form ? m_Form->parentWidget() : m_Page);
    label->setBuddy(_Editor);
    Caption(label, _CaptionConstant);
    if (m_Form)
        m_Form->addRow(label, _Editor);
    return label;
}

QLineEdit *TFormBuilder::Text(const QString &_Field, const QString &_CaptionConstant)
{
    // Parented to the page first; adding it to a group's form layout moves it into the group box.
    auto *editor = new QLineEdit(m_Page);
    Name(editor, _Field);
    Row(editor, _CaptionConstant);
    m_Binder.BindText(editor, _Field);
    return editor;
}

void TFormBuilder::AddRevealButton(QLineEdit *_Editor)
{
    // The text starts hidden; checking the action shows it and unchecking hides it again.
    _Editor->setEchoMode(QLineEdit::Password);
    QAction *reveal = _Editor->addAction(
        Icons::Get(QStringLiteral("view-reveal-symbolic.symbolic"), QStyle::SP_FileDialogContentsView),
        QLineEdit::TrailingPosition);
    reveal->setObjectName(_Editor->objectName() + QStringLiteral(".Reveal"));
    reveal->setCheckable(true);
    reveal->setToolTip(Translated(QStringLiteral("RevealSecret")));
    // The editor is the connection's context, so the connection ends when the editor is destroyed.
    QObject::connect(reveal, &QAction::toggled, _Editor,
        [_Editor](bool _Shown) { _Editor->setEchoMode(_Shown ? QLineEdit::Normal : QLineEdit::Password); });
}

QLineEdit *TFormBuilder::Secret(const QString &_Field, const QString &_CaptionConstant)
{
    QLineEdit *editor = Text(_Field, _CaptionConstant);
    AddRevealButton(editor);
    return editor;
}

TNumberEdit *TFormBuilder::Number(const QString &_Field, const QString &_CaptionConstant, int _Minimum,
    int _Maximum, const QString &_SuffixConstant)
{
    auto *editor = new TNumberEdit(m_Page);
    Name(editor, _Field);
    editor->setRange(_Minimum, _Maximum);
    // A number outside the range becomes the nearer bound, not the previous value.
    editor->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    editor->setMaximumWidth(160);
    Row(editor, _CaptionConstant);
    // Caption puts the suffix on the spin box, so Localize translates it along with the row's
    // caption.
    if (!_SuffixConstant.isEmpty())
        Caption(editor, _SuffixConstant);
    m_Binder.BindNumber(editor, _Field);
    return editor;
}

QDoubleSpinBox *TFormBuilder::Decimal(const QString &_Field, const QString &_CaptionConstant, double _Minimum,
    double _Maximum, int _Decimals, const QString &_SuffixConstant)
{
    auto *editor = new QDoubleSpinBox(m_Page);
    Name(editor, _Field);
    editor->setDecimals(_Decimals);
    editor->setRange(_Minimum, _Maximum);
    // A number outside the range becomes the nearer bound, not the previous value.
    editor->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    editor->setMaximumWidth(160);
    Row(editor, _CaptionConstant);
    if (!_SuffixConstant.isEmpty())
        Caption(editor, _SuffixConstant);
    m_Binder.BindDecimal(editor, _Field);
    return editor;
}

QCheckBox *TFormBuilder::Switch(const QString &_Field, const QString &_CaptionConstant)
{
    auto *editor = new QCheckBox(m_Page);
    Name(editor, _Field);
    Caption(editor, _CaptionConstant);
    // A check box carries its own caption, so it spans the whole row with no label.
    if (m_Form)
        m_Form->addRow(editor);
    m_Binder.BindSwitch(editor, _Field);
    return editor;
}

QComboBox *TFormBuilder::Lookup(const QString &_Field, const QString &_CaptionConstant, TMemData &_List,
    const QString &_KeyField, const QString &_CaptionField)
{
    auto *editor = new QComboBox(m_Page);
    Name(editor, _Field);
    editor->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Row(editor, _CaptionConstant);
    // Bound without an empty entry, so this editor cannot empty the field.
    m_Binder.BindLookup(editor, _Field, _List, _KeyField, _CaptionField);
    return editor;
}

void TFormBuilder::Caption(QWidget *_Widget, const QString &_Constant, const QString &_Suffix)
{
    // Recorded before the text is set, so that Localize can replay the entry later.
    m_Captions.append({ _Widget, _Constant, _Suffix });
    // Shown at once, so a page built after the language was set needs no second pass.
    const QString text = Translated(_Constant) + _Suffix;
    // Widgets of any other type are recorded but get no text.
    if (auto *label = qobject_cast<QLabel *>(_Widget))
        label->setText(text);
    else if (auto *box = qobject_cast<QGroupBox *>(_Widget))
        box->setTitle(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(_Widget))
        button->setText(text);
    else if (auto *spin = qobject_cast<QSpinBox *>(_Widget))
        spin->setSuffix(text);
    else if (auto *decimal = qobject_cast<QDoubleSpinBox *>(_Widget))
        decimal->setSuffix(text);
}

void TFormBuilder::Localize()
{
    // Copied and cleared first because Caption appends each entry again; looping over m_Captions
    // itself would grow it while iterating. Entries whose widget tests null are not added back, so
    // they leave the list.
    const QList<TCaption> captions = m_Captions;
    m_Captions.clear();
    for (const TCaption &caption : captions) {
        if (caption.Widget)
            Caption(caption.Widget, caption.Constant, caption.Suffix);
    }
}
