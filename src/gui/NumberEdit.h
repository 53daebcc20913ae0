#pragma once

#include "Common/EditValidators.h"

#include <QSpinBox>

// A whole-number editor whose entry is corrected, not refused, when it is committed (focus
// leaves it, Enter, or Commit): the typed text is read leniently and passed through one of the
// numeric validators (clamp to the range, or a life-signal rule). The corrected value is
// shown and stored; a validator's message (RoundZaxLfq) is shown with the message dialog and
// the focus stays in the editor. While typing, any text is allowed; nothing outside the rule
// ever becomes the value.
class TNumberEdit : public QSpinBox
{
    Q_OBJECT
public:
    explicit TNumberEdit(QWidget *_Parent = nullptr);

    EditValidators::TNumberValidation Validation() const { return m_Validation; }
    // Also sets the range a life-signal rule needs (nvRange keeps the editor's own range).
    // The current value is checked again at once.
    void SetValidation(EditValidators::TNumberValidation _Validation);

    // Commits a pending entry now, as leaving the editor would (dialogs call it before they
    // store their values).
    void Commit();

    // When set, messages are not shown (tests; an editor whose owner shows its own).
    void SetShowMessages(bool _Show) { m_ShowMessages = _Show; }
    // The message of the last commit (a text constant's name), empty for none.
    const QString &LastMessageName() const { return m_LastMessageName; }

signals:
    // A commit brought a message; emitted before it is shown.
    void ValidationMessage(const QString &_MessageName);

protected:
    QValidator::State validate(QString &_Input, int &_Pos) const override;
    void fixup(QString &_Input) const override;
    int valueFromText(const QString &_Text) const override;
    void focusOutEvent(QFocusEvent *_Event) override;
    void keyPressEvent(QKeyEvent *_Event) override;

private:
    QString Bare(const QString &_Input) const;
    void ShowPendingMessage();

    EditValidators::TNumberValidation m_Validation = EditValidators::nvRange;
    bool m_ShowMessages = true;
    QString m_LastMessageName;
    // fixup is const in Qt's interface; the message it finds is shown after it returns.
    mutable QString m_PendingMessage;
};
