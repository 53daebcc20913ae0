#pragma once

#include <QValidator>

// Refuses any text with a character that a rule does not accept, typed or pasted, so a line
// edit never holds one. Optionally refuses an empty text as not yet acceptable (the editor
// then reports it as incomplete; the dialog shows the message when it is confirmed).
class TCharacterValidator : public QValidator
{
    Q_OBJECT
public:
    using TAccepts = bool (*)(QChar);

    TCharacterValidator(TAccepts _Accepts, QObject *_Parent, bool _Required = false);
    State validate(QString &_Input, int &_Pos) const override;

private:
    TAccepts m_Accepts;
    bool m_Required;
};
