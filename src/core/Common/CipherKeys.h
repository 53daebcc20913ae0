#pragma once

#include <QByteArray>
#include <QString>

// The built-in keys of the cipher and digest helpers, kept in one place so that the
// program, the module simulator and the tests agree on them. The defaults are fixed in
// CipherKeys.cpp; a setting may override any of them for the running process.
//
// - Display key: 16 binary bytes; the module encrypts its protected properties with it.
// - Password-storage key: 16 hexadecimal digits whose characters (not their values) form
//   the AES key of the stored passwords.
// - Password padding: 23 capital letters that fill up an expanded password.
// - Log-hiding key: hides debug entries of the program log. While none is set it is the
//   display key, and follows a changed display key.
// - Configuration-file password: 20 ASCII letters and digits that encrypt the entries of
//   configuration files. Files are exchanged between installations, so every installation
//   that keeps the default opens every other one's files; the encryption keeps only casual
//   readers out.
//
// Reads and writes are safe from any thread (the logger reads its key on its writer
// thread). A setter rejects a value of the wrong form: it returns false and keeps the key.
class TCipherKeys
{
public:
    static QByteArray DisplayKey();
    static bool SetDisplayKey(const QByteArray &_Key);

    static QString PasswordStorageKey();
    static bool SetPasswordStorageKey(const QString &_Key);

    static QString PasswordPadding();
    static bool SetPasswordPadding(const QString &_Padding);

    static QByteArray LogHidingKey();
    // An empty key makes the log-hiding key follow the display key again.
    static bool SetLogHidingKey(const QByteArray &_Key);

    static QString ConfigFilePassword();
    static bool SetConfigFilePassword(const QString &_Password);

    static void ResetToDefaults();

    static constexpr int KeySize = 16;
    static constexpr int PasswordPaddingSize = 23;
    static constexpr int ConfigFilePasswordSize = 20;
};
