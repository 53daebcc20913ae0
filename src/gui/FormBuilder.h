#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;
class TFieldBinder;
class TMemData;
class TNumberEdit;

// Builds the editor pages of the main window declaratively: groups of labelled editors, each
// bound to a field through a TFieldBinder, their captions kept as text constants so that
// Localize can set them again in another language. An editor's object name is its field's name
// ("SMSC4:CFG.NAME"), so tests and rules find it by the key it edits.
class TFormBuilder
{
public:
    TFormBuilder(TFieldBinder &_Binder, QWidget *_Page);

    TFieldBinder &Binder() const { return m_Binder; }
    QWidget *Page() const { return m_Page; }

    // Starts a new group under _Parent (the page when null); the editors below go into it.
    QGroupBox *Group(
        const QString &_CaptionConstant, QWidget *_Parent = nullptr, const QString &_Suffix = {});
    // Continues in an existing form layout (a group made elsewhere).
    void SetForm(QFormLayout *_Form) { m_Form = _Form; }
    QFormLayout *Form() const { return m_Form; }

    QLineEdit *Text(const QString &_Field, const QString &_CaptionConstant);
    // A masked editor with a button that shows the text while it is held down.
    QLineEdit *Secret(const QString &_Field, const QString &_CaptionConstant);
    TNumberEdit *Number(const QString &_Field, const QString &_CaptionConstant, int _Minimum, int _Maximum,
        const QString &_SuffixConstant = {});
    QDoubleSpinBox *Decimal(const QString &_Field, const QString &_CaptionConstant, double _Minimum,
        double _Maximum, int _Decimals, const QString &_SuffixConstant = {});
    QCheckBox *Switch(const QString &_Field, const QString &_CaptionConstant);
    QComboBox *Lookup(const QString &_Field, const QString &_CaptionConstant, TMemData &_List,
        const QString &_KeyField = QStringLiteral("ID"),
        const QString &_CaptionField = QStringLiteral("CAPTION"));
    // A caption for an editor made elsewhere (it joins the current group's form).
    QLabel *Row(QWidget *_Editor, const QString &_CaptionConstant);

    // Registers a widget whose text (setText / setTitle) is a constant, for Localize.
    void Caption(QWidget *_Widget, const QString &_Constant, const QString &_Suffix = {});
    // Sets every registered caption in the current language.
    void Localize();

    // A masked editor's reveal button (for programs building such editors by hand).
    static void AddRevealButton(QLineEdit *_Editor);

private:
    struct TCaption
    {
        QPointer<QWidget> Widget;
        QString Constant;
        QString Suffix;
    };

    void Name(QWidget *_Editor, const QString &_Field);

    TFieldBinder &m_Binder;
    QWidget *m_Page;
    QFormLayout *m_Form = nullptr;
    QList<TCaption> m_Captions;
};
