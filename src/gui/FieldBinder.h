#pragma once

#include "DataModules/MemData.h"

#include "Connection/Job.h"
#include "DataModules/FieldRules.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;
class QWidget;

// Binds editors to the fields of a one-record in-memory table (the module's properties, the
// settings, the protected-settings switches), so that a page only says which editor shows
// which field. The field's value is shown in its editor whenever the record changes; what the
// user commits (Enter, leaving the editor, a choice, a click) is stored in the field and the
// record is posted, so the model's change handlers run as for any other change.
//
// An editor may carry a check that an entry must pass before it is stored. A refused entry is
// not stored: the editor keeps the text, is marked invalid and gets the focus back, and
// Refused tells the window which message to show. Until the entry is corrected (or discarded
// with Escape, which shows the field's value again) HasInvalid stays true, which the window's
// actions test before they do anything.
//
// The checks, lengths and ranges come from the core's rules of the bound table
// (TFieldRules::OfData): a text editor takes the rule's length, a number editor's range must be
// the rule's (Mismatches lists any editor that disagrees), and an entry is checked by the
// field's rule unless the editor has a check of its own. Main thread only.
class TFieldBinder : public QObject
{
    Q_OBJECT
public:
    // The name of the message constant that refuses _Text, or empty when it may be stored.
    using TCheck = std::function<QString(const QString &_Text)>;

    explicit TFieldBinder(TMemData &_Table, QObject *_Parent = nullptr);
    ~TFieldBinder() override;

    TMemData &Table() const { return *m_Table; }

    // Text (a string field; its size limits the length), whole number, decimal number, switch
    // (an integer field holding 1 or 0, or a Boolean field) and choice from a value list (the
    // list's key field is stored, its caption shown; the items follow the list's changes).
    void BindText(QLineEdit *_Editor, const QString &_Field);
    void BindNumber(QSpinBox *_Editor, const QString &_Field);
    void BindDecimal(QDoubleSpinBox *_Editor, const QString &_Field);
    void BindSwitch(QCheckBox *_Editor, const QString &_Field);
    // _WithEmpty: the list starts with an empty entry, which empties the field.
    void BindLookup(QComboBox *_Editor, const QString &_Field, TMemData &_List, const QString &_KeyField,
        const QString &_CaptionField, bool _WithEmpty = false);

    // The check of an editor's entry and the kind of message its refusal shows (instead of the
    // field's rule).
    void SetCheck(QWidget *_Editor, TCheck _Check, TMessageType _MessageType = mtWarning);

    // The rules the entries are checked by (null: none), and where the rights and the time
    // separator of a check come from (the default: super administrator, ":").
    const TFieldRules *Rules() const { return m_Rules; }
    void SetRuleContext(std::function<TRuleContext()> _Context) { m_RuleContext = std::move(_Context); }
    TRuleContext RuleContext() const;
    // The fields whose editors' limits (a text's length, a number's range) differ from their
    // rules, as "FIELD: editor …, rule …"; empty when all agree.
    QStringList Mismatches() const;

    // Stores a pending entry of the editor now (as leaving it would). False when the entry was
    // refused; the editor then stays invalid.
    bool Commit(QWidget *_Editor);
    // Commits the editor that has the focus, when it is one of ours.
    bool CommitFocused();
    // An editor holds a refused entry.
    bool HasInvalid() const { return !m_Invalid.isEmpty(); }
    QList<QWidget *> InvalidEditors() const;
    // Drops the refused entry of _Editor and shows the field's value again.
    void Discard(QWidget *_Editor);

    // Shows every field's value in its editor (the one being typed into keeps its text).
    void Refresh();

    // The editors of _Fields are marked as holding values the module lacks; the others lose
    // the mark. (Names as the table's fields, matched without regard to case.)
    void SetChangedFields(const QSet<QString> &_Fields);
    bool IsMarkedChanged(QWidget *_Editor) const;
    // Nothing was read from the module yet: every editor's value looks greyed.
    void SetNotRead(bool _NotRead);
    bool NotRead() const { return m_NotRead; }
    // Puts the look of its state on _Editor again (after its read-only state changed).
    void UpdateLook(QWidget *_Editor);

    QWidget *Editor(const QString &_Field) const;
    QString FieldName(QWidget *_Editor) const;
    QList<QWidget *> Editors() const;

signals:
    // An entry was refused; _Constant names the message.
    void Refused(QWidget *_Editor, TMessageType _MessageType, const QString &_Constant);
    // An entry was stored in _Field.
    void Stored(QWidget *_Editor, const QString &_Field);

protected:
    bool eventFilter(QObject *_Watched, QEvent *_Event) override;

private:
    enum TKind { kText, kNumber, kDecimal, kSwitch, kLookup };
    struct TBinding
    {
        QPointer<QWidget> Editor;
        QString Field;
        TKind Kind = kText;
        QPointer<TMemData> List;
        QString KeyField;
        QString CaptionField;
        bool WithEmpty = false;
        TCheck Check;
        TMessageType MessageType = mtWarning;
        bool Changed = false;
    };

    TBinding *Find(QWidget *_Editor);
    const TBinding *Find(QWidget *_Editor) const;
    void Add(QWidget *_Editor, const QString &_Field, TKind _Kind);
    TMemField *Field(const TBinding &_Binding) const;
    void Show(TBinding &_Binding);
    void FillLookup(TBinding &_Binding);
    // The editor's entry as a value for its field.
    QVariant EditorValue(const TBinding &_Binding) const;
    QString EditorText(const TBinding &_Binding) const;
    bool Store(TBinding &_Binding);
    void MarkInvalid(QWidget *_Editor, bool _Invalid);

    // The length or range of _Binding's rule, put on its editor.
    void ApplyRule(const TBinding &_Binding);
    // _Adapted: against the rule as it applies now (a range that follows another field).
    QString Mismatch(const TBinding &_Binding, bool _Adapted) const;
    // The length a user may type into a text editor (its rule's, its field's or its page's),
    // whatever longer value from the module it shows.
    static int TypedLength(QLineEdit *_Line);

    QPointer<TMemData> m_Table;
    const TFieldRules *m_Rules = nullptr;
    std::function<TRuleContext()> m_RuleContext;
    QList<TBinding> m_Bindings;
    QList<QPointer<QWidget>> m_Invalid;
    // Set while editors are filled from the record, so that their change signals are not
    // taken for the user's entries.
    bool m_Showing = false;
    bool m_Storing = false;
    bool m_NotRead = false;
};
