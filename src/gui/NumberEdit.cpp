/*
 * Lets a spin box take any typed text and correct it on commit instead of refusing it. validate
 * marks text outside the rule Intermediate, and Qt then calls fixup. fixup runs the EditValidators
 * rule, writes the corrected number and keeps its message in m_PendingMessage. After the commit
 * path (Commit, focus out, Enter) returns, ShowPendingMessage moves that message to
 * m_LastMessageName, emits it and shows it.
 */
#include "NumberEdit.h"

#include "Forms/MessageDlg.h"

#include "Common/Localizer.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <cmath>

using namespace EditValidators;

TNumberEdit::TNumberEdit(QWidget *_Parent)
    : QSpinBox(_Parent)
{
    // Without keyboard tracking the value changes only on commit, not with each keystroke.
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void TNumberEdit::SetValidation(TNumberValidation _Validation)
{
    m_Validation = _Validation;
    double minimum = this->minimum();
    double maximum = this->maximum();
    // ValidationRange gets the current range and may replace it for a life-signal rule.
    ValidationRange(_Validation, minimum, maximum);
    setRange(int(minimum), int(maximum));
    // The value may not suit the new rule (a minute-based one needs whole minutes).
    const TNumberResult result = Validate(m_Validation, QString::number(value()), minimum, maximum);
    setValue(int(std::lround(result.Value)));
}

QString TNumberEdit::Bare(const QString &_Input) const
{
    QString text = _Input;
    if (!prefix().isEmpty() && text.startsWith(prefix()))
        text.remove(0, prefix().size());
    if (!suffix().isEmpty() && text.endsWith(suffix()))
        text.chop(suffix().size());
    return text.trimmed();
}

QValidator::State TNumberEdit::validate(QString &_Input, int &) const
{
    // Anything may be typed; only a value that needs no correction is acceptable as it is.
    bool ok = false;
    // Never returns Invalid, so no keystroke is refused. Example under nvMinuteLifeSignal: 120 is
    // Acceptable, while 90 is Intermediate and corrected by fixup.
    const int number = Bare(_Input).toInt(&ok);
    if (!ok || number < minimum() || number > maximum())
        return QValidator::Intermediate;
    if (m_Validation == nvMinuteLifeSignal && number % 60 != 0)
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

void TNumberEdit::fixup(QString &_Input) const
{
    const TNumberResult result = Validate(m_Validation, Bare(_Input), minimum(), maximum());
    _Input = prefix() + QString::number(std::lround(result.Value)) + suffix();
    m_PendingMessage = result.MessageName;
}

int TNumberEdit::valueFromText(const QString &_Text) const
{
    bool ok = false;
    const int number = Bare(_Text).toInt(&ok);
    // Text that is not a number reads as the minimum.
    return ok ? number : minimum();
}

void TNumberEdit::Commit()
{
    // Cleared first, so LastMessageName reports only this commit.
    m_LastMessageName.clear();
    interpretText();
    ShowPendingMessage();
}

void TNumberEdit::focusOutEvent(QFocusEvent *_Event)
{
    m_LastMessageName.clear();
    QSpinBox::focusOutEvent(_Event);
    ShowPendingMessage();
}

void TNumberEdit::keyPressEvent(QKeyEvent *_Event)
{
    const bool commit = _Event->key() == Qt::Key_Return || _Event->key() == Qt::Key_Enter;
    if (commit)
        m_LastMessageName.clear();
    QSpinBox::keyPressEvent(_Event);
    if (commit)
        ShowPendingMessage();
}

void TNumberEdit::ShowPendingMessage()
{
    if (m_PendingMessage.isEmpty())
        return;
    m_LastMessageName = m_PendingMessage;
    m_PendingMessage.clear();
    emit ValidationMessage(m_LastMessageName);
    // The signal is emitted even when messages are not shown.
    if (!m_ShowMessages)
        return;
    TfrmMessageDlg::Instance().ShowError(
        window(), TLocalizer::Instance().TextOr(m_LastMessageName, m_LastMessageName));
    // The focus comes back and the text is selected, so the corrected value can be retyped at
    // once.
    setFocus();
    selectAll();
}
