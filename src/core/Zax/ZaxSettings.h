#pragma once

// The central server link's built-in secrets, which the server holds too: the 16-byte base
// key and the 6-byte client credential. The common settings file may replace them ([Zax]
// Base.Key, 32 hex digits; Credential, 12 hex digits whose last byte must be the check byte of
// the code); a value of the wrong form is refused and the built-in one stays. Never logged.
#include <QByteArray>

class TZaxSettings
{
public:
    // Any thread.
    static QByteArray BaseKey();
    static bool SetBaseKey(const QByteArray &_Key);
    static QByteArray ClientCredential();
    // False for a credential whose check byte does not fit its code.
    static bool SetClientCredential(const QByteArray &_Credential);
    static bool IsValidCredential(const QByteArray &_Credential);
    static void ResetToDefaults();

    // The mask of the credential's check byte.
    static constexpr quint8 CredentialMask = 0xA5;
};
