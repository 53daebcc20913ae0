/*
 * Binds page editors to the fields of one TMemData table. Show pushes the current record's values
 * into the editors whenever the table signals a change, with m_Showing set so that the editors'
 * change signals do not write back. A user's entry reaches Commit, then Store: Store checks the
 * entry with the editor's own check or the table's field rules, writes it with Edit, SetValue and
 * Post, refreshes every editor and emits Stored. A refused entry instead goes into m_Invalid,
 * stays in view, emits Refused and gets the focus back; Escape or Discard drops it. Each editor's
 * look (changed, not read, invalid) is set through ChangeLook.
 */
#include "FieldBinder.h"

#include "ChangeLook.h"
#include "Common/LogType.h"
#include "DataModules/MemData.h"
#include "NumberEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

namespace {

// Dynamic property set on an editor while its entry is refused, alongside the palette set by
// UpdateLook.
const char *InvalidProperty = "konfexInvalid";
// Remembers a line edit's own maximum length before Show widens it for a longer value.
const char *TypedLengthProperty = "konfexTypedLength";

} // namespace

TFieldBinder::TFieldBinder(TMemData &_Table, QObject *_Parent)
    : QObject(_Parent)
    , m_Table(&_Table)
    , m_Rules(TFieldRules::OfData(_Table.Name()))
{
    // Any change of the table, whether a row edit, an insert, a removal or a reset, shows the
    // record in every editor again.
    const auto refresh = [this] { Refresh(); };
    connect(&_Table, &TMemData::RowChanged, this, refresh);
    connect(&_Table, &TMemData::RowInserted, this, refresh);
    connect(&_Table, &TMemData::RowRemoved, this, refresh);
    connect(&_Table, &TMemData::ViewReset, this, refresh);
}

TFieldBinder::~TFieldBinder() = default;

// ---------------------------------------------------------------------------------------------
// Binding

void TFieldBinder::Add(QWidget *_Editor, const QString &_Field, TKind _Kind)
{
    TBinding binding;
    binding.Editor = _Editor;
    binding.Field = _Field;
    binding.Kind = _Kind;
    m_Bindings.append(binding);
    // The filter lets Escape discard a refused or modified entry.
    _Editor->installEventFilter(this);
}

void TFieldBinder::BindText(QLineEdit *_Editor, const QString &_Field)
{
    Add(_Editor, _Field, kText);
    // The rule's maximum length is set before the first Show, because Show's first call to
    // TypedLength stores the editor's limit at that moment.
    ApplyRule(m_Bindings.constLast());
    connect(_Editor, &QLineEdit::editingFinished, this, [this, _Editor] {
        // Skipped while the binder itself is setting the editor.
        if (!m_Showing)
            Commit(_Editor);
    });
    Show(m_Bindings.last());
}

void TFieldBinder::BindNumber(QSpinBox *_Editor, const QString &_Field)
{
    Add(_Editor, _Field, kNumber);
    ApplyRule(m_Bindings.constLast());
    // The value counts once the entry is committed, not with every key.
    _Editor->setKeyboardTracking(false);
    connect(_Editor, &QSpinBox::valueChanged, this, [this, _Editor] {
        if (!m_Showing)
            Commit(_Editor);
    });
    Show(m_Bindings.last());
}

void TFieldBinder::BindDecimal(QDoubleSpinBox *_Editor, const QString &_Field)
{
    Add(_Editor, _Field, kDecimal);
    ApplyRule(m_Bindings.constLast());
    _Editor->setKeyboardTracking(false);
    connect(_Editor, &QDoubleSpinBox::valueChanged, this, [this, _Editor] {
        if (!m_Showing)
            Commit(_Editor);
    });
    Show(m_Bindings.last());
}

void TFieldBinder::BindSwitch(QCheckBox *_Editor, const QString &_Field)
{
    Add(_Editor, _Field, kSwitch);
    // clicked fires only on a user's action, not on setChecked from Show.
    connect(_Editor, &QCheckBox::clicked, this, [this, _Editor] {
        if (!m_Showing)
            Commit(_Editor);
    });
    Show(m_Bindings.last());
}

void TFieldBinder::BindLookup(QComboBox *_Editor, const QString &_Field, TMemData &_List,
    const QString &_KeyField, const QString &_CaptionField, bool _WithEmpty)
{
    Add(_Editor, _Field, kLookup);
    TBinding &binding = m_Bindings.last();
    binding.List = &_List;
    binding.KeyField = _KeyField;
    binding.CaptionField = _CaptionField;
    binding.WithEmpty = _WithEmpty;
    const auto refill = [this, _Editor] {
        // The binding is found again by its editor rather than captured, since later appends to
        // m_Bindings can move it.
        if (TBinding *found = Find(_Editor)) {
            FillLookup(*found);
            Show(*found);
        }
    };
    connect(&_List, &TMemData::ViewReset, this, refill);
    connect(&_List, &TMemData::RowInserted, this, refill);
    connect(&_List, &TMemData::RowRemoved, this, refill);
    connect(&_List, &TMemData::RowChanged, this, refill);
    connect(_Editor, &QComboBox::activated, this, [this, _Editor] {
        if (!m_Showing)
            Commit(_Editor);
    });
    FillLookup(binding);
    Show(binding);
}

void TFieldBinder::SetCheck(QWidget *_Editor, TCheck _Check, TMessageType _MessageType)
{
    if (TBinding *binding = Find(_Editor)) {
        // A check set here replaces the rule check in Store. Nothing happens for an editor that is
        // not bound.
        binding->Check = std::move(_Check);
        binding->MessageType = _MessageType;
    }
}

// ---------------------------------------------------------------------------------------------
// Rules

TRuleContext TFieldBinder::RuleContext() const
{
    // The caller's context, or a default one, always gets this table as its record.
    TRuleContext context = m_RuleContext ? m_RuleContext() : TRuleContext();
    context.Record = m_Table;
    return context;
}

void TFieldBinder::ApplyRule(const TBinding &_Binding)
{
    const TMemField *field = Field(_Binding);
    const TFieldRule *found = m_Rules ? m_Rules->Find(_Binding.Field) : nullptr;
    // A rule is used only when its field name matches, ignoring case.
    if (found && found->Field.compare(_Binding.Field, Qt::CaseInsensitive) != 0)
        found = nullptr;
    if (auto *line = qobject_cast<QLineEdit *>(_Binding.Editor.data())) {
        const int size = field && field->DataType() == ftString ? field->Size() : 0;
        // The rule's maximum length wins; otherwise a string field's size is used. Zero leaves the
        // editor's own limit.
        const int length = found && found->MaxLength > 0 ? found->MaxLength : size;
        if (length > 0)
            line->setMaxLength(length);
        return;
    }
    if (!found || found->Kind != TFieldRule::fkRange)
        return;
    // A page that gives a range must give the rule's: a difference is a fault of the page.
    // (The rule as written: a range that follows another field is set by the window's rules.)
    const QString mismatch = Mismatch(_Binding, false);
    Q_ASSERT_X(mismatch.isEmpty(), "TFieldBinder", qPrintable(mismatch));
    if (!mismatch.isEmpty())
        Log(ltError, QStringLiteral("ApplyRule (FieldBinder)"), mismatch);
    const TFieldRule &rule = *found;
    if (auto *spin = qobject_cast<QSpinBox *>(_Binding.Editor.data()))
        spin->setRange(int(rule.Minimum), int(rule.Maximum));
    else if (auto *decimal = qobject_cast<QDoubleSpinBox *>(_Binding.Editor.data()))
        decimal->setRange(rule.Minimum, rule.Maximum);
}

int TFieldBinder::TypedLength(QLineEdit *_Line)
{
    // The editor's own limit, as its rule or page set it, kept before a longer value from
    // the module widens it.
    const QVariant kept = _Line->property(TypedLengthProperty);
    if (kept.isValid())
        return kept.toInt();
    // The first call stores the current limit, and every later call returns that stored value.
    _Line->setProperty(TypedLengthProperty, _Line->maxLength());
    return _Line->maxLength();
}

QString TFieldBinder::Mismatch(const TBinding &_Binding, bool _Adapted) const
{
    const TFieldRule *found = m_Rules ? m_Rules->Find(_Binding.Field) : nullptr;
    if (!found || found->Field.compare(_Binding.Field, Qt::CaseInsensitive) != 0 || !_Binding.Editor)
        return {};
    // With _Adapted, the rule is the one in force for the current context.
    const TFieldRule rule = _Adapted ? m_Rules->Effective(*found, RuleContext()) : *found;
    const QString field = _Binding.Field;
    if (auto *line = qobject_cast<QLineEdit *>(_Binding.Editor.data())) {
        // A longer maximum only while the editor shows a longer value from the module.
        if (rule.MaxLength > 0 && TypedLength(line) != rule.MaxLength)
            return QStringLiteral("%1: editor length %2, rule %3")
                .arg(field)
                .arg(TypedLength(line))
                .arg(rule.MaxLength);
        return {};
    }
    if (rule.Kind != TFieldRule::fkRange)
        return {};
    double minimum = 0, maximum = 0;
    if (auto *spin = qobject_cast<QSpinBox *>(_Binding.Editor.data())) {
        minimum = spin->minimum();
        maximum = spin->maximum();
    } else if (auto *decimal = qobject_cast<QDoubleSpinBox *>(_Binding.Editor.data())) {
        minimum = decimal->minimum();
        maximum = decimal->maximum();
    } else {
        return {};
    }
    // Example: an editor range of 0 to 99 against a rule of 1 to 99 gives "F: editor range 0 to
    // 99, rule 1 to 99".
    if (minimum != rule.Minimum || maximum != rule.Maximum)
        return QStringLiteral("%1: editor range %2 to %3, rule %4 to %5")
            .arg(field)
            .arg(minimum)
            .arg(maximum)
            .arg(rule.Minimum)
            .arg(rule.Maximum);
    return {};
}

QStringList TFieldBinder::Mismatches() const
{
    QStringList mismatches;
    for (const TBinding &binding : m_Bindings) {
        // Checks every binding against the rules in force for the current context.
        if (const QString mismatch = Mismatch(binding, true); !mismatch.isEmpty())
            mismatches << mismatch;
    }
    return mismatches;
}

// ---------------------------------------------------------------------------------------------
// Lookups

TFieldBinder::TBinding *TFieldBinder::Find(QWidget *_Editor)
{
    for (TBinding &binding : m_Bindings) {
        if (binding.Editor == _Editor)
            return &binding;
    }
    return nullptr;
}

const TFieldBinder::TBinding *TFieldBinder::Find(QWidget *_Editor) const
{
    for (const TBinding &binding : m_Bindings) {
        if (binding.Editor == _Editor)
            return &binding;
    }
    return nullptr;
}

TMemField *TFieldBinder::Field(const TBinding &_Binding) const
{
    return m_Table ? m_Table->FindField(_Binding.Field) : nullptr;
}

QWidget *TFieldBinder::Editor(const QString &_Field) const
{
    for (const TBinding &binding : m_Bindings) {
        // Ignores case, and the first binding of the field wins.
        if (binding.Field.compare(_Field, Qt::CaseInsensitive) == 0)
            return binding.Editor;
    }
    return nullptr;
}

QString TFieldBinder::FieldName(QWidget *_Editor) const
{
    const TBinding *binding = Find(_Editor);
    return binding ? binding->Field : QString();
}

QList<QWidget *> TFieldBinder::Editors() const
{
    QList<QWidget *> editors;
    for (const TBinding &binding : m_Bindings) {
        if (binding.Editor)
            editors << binding.Editor;
    }
    return editors;
}

QList<QWidget *> TFieldBinder::InvalidEditors() const
{
    QList<QWidget *> editors;
    // Editors destroyed since they were marked are skipped.
    for (const QPointer<QWidget> &editor : m_Invalid) {
        if (editor)
            editors << editor;
    }
    return editors;
}

// ---------------------------------------------------------------------------------------------
// Record → editors

void TFieldBinder::Refresh()
{
    for (TBinding &binding : m_Bindings)
        Show(binding);
}

void TFieldBinder::FillLookup(TBinding &_Binding)
{
    auto *combo = qobject_cast<QComboBox *>(_Binding.Editor.data());
    if (!combo || !_Binding.List)
        return;
    // The previous flag is kept and restored, because clearing and filling the combo box moves its
    // index and would otherwise commit.
    const bool showing = m_Showing;
    m_Showing = true;
    combo->clear();
    if (_Binding.WithEmpty)
        combo->addItem(QString(), QString());
    const TMemData &list = *_Binding.List;
    for (int row = 0; row < list.RecordCount(); ++row) {
        const QString key = list.RowText(row, _Binding.KeyField);
        const QString caption
            = _Binding.CaptionField.isEmpty() ? key : list.RowText(row, _Binding.CaptionField);
        // The key is the item's data, and Show finds it by that. An empty caption shows the key
        // instead.
        combo->addItem(caption.isEmpty() ? key : caption, key);
    }
    m_Showing = showing;
}

void TFieldBinder::Show(TBinding &_Binding)
{
    QWidget *editor = _Binding.Editor;
    // While storing, showing is held back, and Store calls Refresh once it is done.
    if (!editor || m_Storing)
        return;
    // A refused entry stays in view until it is corrected or discarded.
    if (m_Invalid.contains(editor))
        return;
    TMemField *field = Field(_Binding);
    // A record exists when the table is active and has a row or is inserting one. A value that
    // throws shows as empty.
    const bool hasRecord = m_Table && m_Table->Active()
        && (m_Table->RecordCount() > 0 || m_Table->State() == TMemData::dsInsert);
    QVariant value;
    if (field && hasRecord) {
        try {
            value = field->Value();
        } catch (const std::exception &) {
            value = QVariant();
        }
    }
    const QString text = field && hasRecord ? field->ToText(value) : QString();

    const bool showing = m_Showing;
    m_Showing = true;
    switch (_Binding.Kind) {
    case kText:
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            // What the user is typing is not overwritten.
            if (!(line->hasFocus() && line->isModified())) {
                // A value from the module may be longer than a user may type: the editor shows
                // it whole (QLineEdit would cut it to its maximum length), and keeps to its own
                // limit again once the value fits.
                line->setMaxLength(qMax(TypedLength(line), int(text.size())));
                if (line->text() != text) {
                    line->setText(text);
                    line->setModified(false);
                }
            }
        }
        break;
    case kNumber:
        if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            // A focused spin box already showing the value is not set again, which would disturb
            // the entry in progress.
            if (!spin->hasFocus() || spin->value() != value.toInt())
                spin->setValue(value.toInt());
        }
        break;
    case kDecimal:
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
            spin->setValue(value.toDouble());
        break;
    case kSwitch:
        if (auto *check = qobject_cast<QCheckBox *>(editor))
            check->setChecked(value.typeId() == QMetaType::Bool ? value.toBool() : value.toInt() != 0);
        break;
    case kLookup:
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // Matches the field's text against the item keys; -1 leaves nothing selected.
            int index = combo->findData(text);
            // An integer key may be stored as "1" and listed as "1": compare as text only.
            if (index < 0 && text.isEmpty())
                index = -1;
            combo->setCurrentIndex(index);
            // A long choice may not fit its editor: the whole text is a hover away.
            combo->setToolTip(combo->currentText());
        }
        break;
    }
    m_Showing = showing;
}

// ---------------------------------------------------------------------------------------------
// Editors → record

QString TFieldBinder::EditorText(const TBinding &_Binding) const
{
    QWidget *editor = _Binding.Editor;
    // The casts rely on Kind matching the editor type that the Bind method of that kind received.
    switch (_Binding.Kind) {
    case kText:
        return static_cast<QLineEdit *>(editor)->text();
    case kNumber:
        return QString::number(static_cast<QSpinBox *>(editor)->value());
    case kDecimal:
        return QString::number(static_cast<QDoubleSpinBox *>(editor)->value());
    case kSwitch:
        return static_cast<QCheckBox *>(editor)->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    case kLookup: {
        auto *combo = static_cast<QComboBox *>(editor);
        // With no selection the text is empty.
        return combo->currentIndex() < 0 ? QString() : combo->currentData().toString();
    }
    }
    return QString();
}

QVariant TFieldBinder::EditorValue(const TBinding &_Binding) const
{
    const TMemField *field = Field(_Binding);
    const QString text = EditorText(_Binding);
    switch (_Binding.Kind) {
    case kNumber:
        return static_cast<QSpinBox *>(_Binding.Editor.data())->value();
    case kDecimal:
        return static_cast<QDoubleSpinBox *>(_Binding.Editor.data())->value();
    case kSwitch:
        // A boolean field gets a bool; any other field gets 0 or 1.
        if (field && field->DataType() == ftBoolean)
            return static_cast<QCheckBox *>(_Binding.Editor.data())->isChecked();
        return text.toInt();
    case kText:
    case kLookup:
        break;
    }
    // An empty entry clears a number or date field.
    if (text.isEmpty() && field && field->DataType() != ftString)
        return QVariant();
    return text;
}

bool TFieldBinder::Commit(QWidget *_Editor)
{
    TBinding *binding = Find(_Editor);
    // An unknown or destroyed editor has nothing to store and does not count as refused.
    if (!binding || !binding->Editor)
        return true;
    if (auto *number = qobject_cast<TNumberEdit *>(_Editor)) {
        // Its own rule corrects the entry first; the corrected value comes back through
        // valueChanged, which commits again.
        const bool showing = m_Showing;
        m_Showing = true;
        number->Commit();
        m_Showing = showing;
    }
    if (binding->Kind == kText) {
        auto *line = static_cast<QLineEdit *>(_Editor);
        // An unmodified text that is not refused needs no store.
        if (!line->isModified() && !m_Invalid.contains(_Editor))
            return true;
    }
    return Store(*binding);
}

bool TFieldBinder::CommitFocused()
{
    QWidget *focused = QApplication::focusWidget();
    // A spin box gives the focus to its line edit.
    while (focused && !Find(focused))
        focused = focused->parentWidget() && qobject_cast<QAbstractSpinBox *>(focused->parentWidget())
            ? focused->parentWidget()
            : nullptr;
    // When no bound editor has the focus, there is nothing to commit.
    return focused ? Commit(focused) : true;
}

bool TFieldBinder::Store(TBinding &_Binding)
{
    // A commit that arrives while storing, for example from a focus change during Post, is ignored
    // as successful.
    if (m_Storing)
        return true;
    QWidget *editor = _Binding.Editor;
    TMemField *field = Field(_Binding);
    if (!field || !m_Table)
        return true;
    const QString text = EditorText(_Binding);
    // Left as it was: nothing to check or store (a value from the module may be longer than
    // the rules let a user type, and stays).
    if (_Binding.Kind == kText) {
        // A field that cannot give its text compares as empty.
        QString current;
        try {
            current = field->AsString();
        } catch (const std::exception &) {
            current = QString();
        }
        if (text == current) {
            MarkInvalid(editor, false);
            if (auto *line = qobject_cast<QLineEdit *>(editor))
                line->setModified(false);
            return true;
        }
    }
    QString constant;
    TMessageType messageType = _Binding.MessageType;
    // The editor's own check comes before the rules, and the rules are checked for text editors
    // only. A non-empty constant means a refusal.
    if (_Binding.Check) {
        constant = _Binding.Check(text);
    } else if (m_Rules && _Binding.Kind == kText) {
        // A number editor keeps to its rule's range by itself.
        const TRuleResult result = m_Rules->Check(_Binding.Field, text, RuleContext());
        constant = result.Constant;
        messageType = result.Type;
    }
    if (!constant.isEmpty()) {
        MarkInvalid(editor, true);
        emit Refused(editor, messageType, constant);
        // The entry must be corrected where it was made.
        QPointer<QWidget> target(editor);
        // Deferred to the event loop so that the focus move which caused the commit finishes
        // first; the editor is then refocused only if it still exists and is visible.
        QTimer::singleShot(0, this, [target] {
            if (target && target->isVisible()) {
                target->setFocus();
                if (auto *line = qobject_cast<QLineEdit *>(target.data()))
                    line->selectAll();
            }
        });
        return false;
    }
    MarkInvalid(editor, false);
    // With no record the entry is accepted but has nowhere to go.
    const bool hasRecord = m_Table->RecordCount() > 0 || m_Table->State() == TMemData::dsInsert;
    if (!hasRecord)
        return true;

    const QVariant value = EditorValue(_Binding);
    QString current;
    try {
        current = field->AsString();
    } catch (const std::exception &) { }
    bool convertible = true;
    QString newText;
    try {
        // The entry's text as the field would show it. Example: "007" on an integer field gives
        // "7"; if the field already holds 7, nothing is written.
        newText = field->ToText(value.isNull() ? QVariant() : field->Convert(value));
    } catch (const std::exception &) {
        convertible = false;
    }
    if (convertible) {
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setModified(false);
        if (newText == current)
            return true;
    }

    // Edit is started only from browse, and only then cancelled on failure, so a pending insert is
    // left to its owner.
    const bool wasBrowsing = m_Table->State() == TMemData::dsBrowse;
    m_Storing = true;
    bool stored = false;
    try {
        // An entry that cannot be converted takes the same error path as a failed Post.
        if (!convertible)
            throw EMemDataError(QStringLiteral("the entry does not suit the field"));
        if (wasBrowsing)
            m_Table->Edit();
        field->SetValue(value);
        m_Table->Post();
        stored = true;
    } catch (const std::exception &_Error) {
        Log(ltError, QStringLiteral("Store (FieldBinder)"),
            _Binding.Field + QStringLiteral(": ") + QString::fromUtf8(_Error.what()));
        if (wasBrowsing)
            m_Table->Cancel();
    }
    // Cleared before Refresh, which Show would otherwise skip.
    m_Storing = false;
    if (!stored) {
        MarkInvalid(editor, true);
        emit Refused(editor, mtError, QStringLiteral("InvalidValue"));
        return false;
    }
    // The model may have changed more than this field (companions, rules).
    Refresh();
    emit Stored(editor, _Binding.Field);
    return true;
}

void TFieldBinder::Discard(QWidget *_Editor)
{
    // Unmarking first makes Show load the record's value again instead of keeping the refused
    // entry.
    MarkInvalid(_Editor, false);
    if (auto *line = qobject_cast<QLineEdit *>(_Editor))
        line->setModified(false);
    if (TBinding *binding = Find(_Editor))
        Show(*binding);
}

void TFieldBinder::MarkInvalid(QWidget *_Editor, bool _Invalid)
{
    if (!_Editor)
        return;
    // Destroyed editors are purged first. Only a real change of state sets the property and
    // updates the look.
    m_Invalid.removeAll(nullptr);
    const bool was = m_Invalid.contains(_Editor);
    if (_Invalid && !was)
        m_Invalid.append(_Editor);
    else if (!_Invalid && was)
        m_Invalid.removeAll(_Editor);
    if (_Invalid == was)
        return;
    _Editor->setProperty(InvalidProperty, _Invalid);
    UpdateLook(_Editor);
}

void TFieldBinder::SetChangedFields(const QSet<QString> &_Fields)
{
    QSet<QString> fields;
    // Names are compared in upper case, so the case of the field names does not matter.
    for (const QString &field : _Fields)
        fields.insert(field.toUpper());
    for (TBinding &binding : m_Bindings) {
        const bool changed = fields.contains(binding.Field.toUpper());
        if (changed == binding.Changed)
            continue;
        binding.Changed = changed;
        UpdateLook(binding.Editor);
    }
}

bool TFieldBinder::IsMarkedChanged(QWidget *_Editor) const
{
    const TBinding *binding = Find(_Editor);
    return binding && binding->Changed;
}

void TFieldBinder::SetNotRead(bool _NotRead)
{
    // Nothing changes when the state is the same; otherwise every editor's look is updated.
    if (m_NotRead == _NotRead)
        return;
    m_NotRead = _NotRead;
    for (const TBinding &binding : std::as_const(m_Bindings))
        UpdateLook(binding.Editor);
}

void TFieldBinder::UpdateLook(QWidget *_Editor)
{
    const TBinding *binding = Find(_Editor);
    if (!binding || !_Editor)
        return;
    ChangeLook::TEditorState state;
    auto *line = qobject_cast<QLineEdit *>(_Editor);
    // Only a line edit is shown as read-only.
    state.ReadOnly = line && line->isReadOnly();
    state.Invalid = m_Invalid.contains(_Editor);
    state.Changed = binding->Changed;
    state.NotRead = m_NotRead;
    ChangeLook::Apply(_Editor, state);
}

bool TFieldBinder::eventFilter(QObject *_Watched, QEvent *_Event)
{
    if (_Event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(_Event);
        auto *editor = qobject_cast<QWidget *>(_Watched);
        // Escape is consumed only on a bound editor holding a refused or modified entry; otherwise
        // the key goes on as usual.
        if (key->key() == Qt::Key_Escape && editor && Find(editor)
            && (m_Invalid.contains(editor)
                || (qobject_cast<QLineEdit *>(editor) && static_cast<QLineEdit *>(editor)->isModified()))) {
            Discard(editor);
            return true;
        }
    }
    return QObject::eventFilter(_Watched, _Event);
}
