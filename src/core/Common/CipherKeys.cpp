/*
 * Holds the process-wide cipher and digest keys behind one mutex. Each getter copies a key out
 * under the lock, and each setter checks the form of the value before taking the lock and storing
 * it. All values start from the built-in constants, and ResetToDefaults restores them together.
 * The log-hiding key is stored empty until it is set, and its getter then answers with the current
 * display key.
 */
#include "CipherKeys.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// The built-in values. The display key is shared with the module firmware: changing it
// makes every protected property unreadable, and the storage key every saved password.
constexpr char kDisplayKeyHex[] = "B8C51800D91A04EB8B0B31436EF0E742";
constexpr char kPasswordStorageKey[] = "B0E50699E1126712";
constexpr char kPasswordPadding[] = "YFSILOEJJAKPIEEMBHRHTFR";
// Configuration files written with it open in every installation that keeps it.
constexpr char kConfigFilePassword[] = "Kx9lRl3Mu8Gm4Im9Tx2B";

// One complete set of keys, which ResetToDefaults replaces as a whole.
struct TKeys
{
    QByteArray DisplayKey;
    QString PasswordStorageKey;
    QString PasswordPadding;
    QByteArray LogHidingKey; // empty: the display key
    QString ConfigFilePassword;
};

// fromHex turns the 32 hex digits into the 16 bytes that SetDisplayKey also demands; the
// log-hiding slot starts empty.
TKeys Defaults()
{
    return { QByteArray::fromHex(kDisplayKeyHex), QString::fromLatin1(kPasswordStorageKey),
        QString::fromLatin1(kPasswordPadding), QByteArray(), QString::fromLatin1(kConfigFilePassword) };
}

// Built on first use, so that a key read during static initialisation is never empty.
struct TState
{
    QMutex Lock;
    TKeys Keys = Defaults();
};

TState &State()
{
    // A function-local static is initialised once, on the first call. The language guarantees a
    // single initialisation even under concurrent first calls or calls from other static
    // initialisers.
    static TState state;
    return state;
}

// Both letter cases pass. Empty text also passes, but every caller's length check excludes it.
bool IsHexText(const QString &_Text)
{
    for (const QChar c : _Text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

// Only ASCII A to Z, so accented capitals fail.
bool IsCapitalLetters(const QString &_Text)
{
    for (const QChar c : _Text)
        if (c < u'A' || c > u'Z')
            return false;
    return true;
}

// Only ASCII letters and digits; accented letters, spaces and punctuation fail.
bool IsLettersAndDigits(const QString &_Text)
{
    for (const QChar c : _Text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            return false;
    return true;
}

} // namespace

QByteArray TCipherKeys::DisplayKey()
{
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    return state.Keys.DisplayKey;
}

bool TCipherKeys::SetDisplayKey(const QByteArray &_Key)
{
    // Only the size is checked; any 16 byte values are accepted.
    if (_Key.size() != KeySize)
        return false;
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    state.Keys.DisplayKey = _Key;
    return true;
}

QString TCipherKeys::PasswordStorageKey()
{
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    return state.Keys.PasswordStorageKey;
}

bool TCipherKeys::SetPasswordStorageKey(const QString &_Key)
{
    // Both checks run before the lock is taken, so a rejected value leaves the stored key
    // untouched.
    if (_Key.size() != KeySize || !IsHexText(_Key))
        return false;
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    state.Keys.PasswordStorageKey = _Key;
    return true;
}

QString TCipherKeys::PasswordPadding()
{
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    return state.Keys.PasswordPadding;
}

bool TCipherKeys::SetPasswordPadding(const QString &_Padding)
{
    if (_Padding.size() != PasswordPaddingSize || !IsCapitalLetters(_Padding))
        return false;
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    state.Keys.PasswordPadding = _Padding;
    return true;
}

QByteArray TCipherKeys::LogHidingKey()
{
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    // The fallback is decided at each call under the same lock, so a later SetDisplayKey is seen
    // here while no override is stored.
    return state.Keys.LogHidingKey.isEmpty() ? state.Keys.DisplayKey : state.Keys.LogHidingKey;
}

bool TCipherKeys::SetLogHidingKey(const QByteArray &_Key)
{
    // Empty is accepted and clears the override; any size other than 16 is rejected.
    if (!_Key.isEmpty() && _Key.size() != KeySize)
        return false;
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    state.Keys.LogHidingKey = _Key;
    return true;
}

QString TCipherKeys::ConfigFilePassword()
{
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    return state.Keys.ConfigFilePassword;
}

bool TCipherKeys::SetConfigFilePassword(const QString &_Password)
{
    if (_Password.size() != ConfigFilePasswordSize || !IsLettersAndDigits(_Password))
        return false;
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    state.Keys.ConfigFilePassword = _Password;
    return true;
}

void TCipherKeys::ResetToDefaults()
{
    TState &state = State();
    const QMutexLocker locker(&state.Lock);
    // This also clears a set log-hiding key, since Defaults leaves that slot empty.
    state.Keys = Defaults();
}
