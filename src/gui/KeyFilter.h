#pragma once

#include <QObject>

class QLineEdit;
class QWidget;

// Drops typed characters that an editor must not take, before the editor sees them. The rule
// is a widget-free function (EditValidators); the filter only applies it to key presses.
class TKeyFilter : public QObject
{
    Q_OBJECT
public:
    using TAccepts = bool (*)(QChar);

    TKeyFilter(TAccepts _Accepts, QObject *_Parent);
    bool eventFilter(QObject *_Watched, QEvent *_Event) override;

private:
    TAccepts m_Accepts;
};

// Integer editors: "-", ",", ".", "e" and "E" are not typed (a spin box or a line edit).
void AttachNumericKeyPress(QWidget *_Editor);
// Text editors whose value reaches the module registry: no apostrophe, neither typed nor pasted.
void AttachApostropheKeyPress(QLineEdit *_Editor);
