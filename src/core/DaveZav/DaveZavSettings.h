#pragma once

// The cloud relay's built-in secret, which the relay holds too: the 3-character text of the
// login proof. The common settings file may replace it ([DaveZav] Proof.Text, 3 printable
// ASCII characters other than ':'); a value of another form is refused and the built-in one
// stays. Never logged.
#include <QByteArray>

class TDaveZavSettings
{
public:
    static constexpr qsizetype ProofTextSize = 3;

    // Any thread.
    static QByteArray ProofText();
    static bool SetProofText(const QByteArray &_Text);
    static bool IsValidProofText(const QByteArray &_Text);
    static void ResetToDefaults();
};
