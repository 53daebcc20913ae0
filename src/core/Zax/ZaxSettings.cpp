/*
 * Holds the central server link's base key and client credential behind one mutex. Each getter
 * returns the value set from the settings or, while none is set, the built-in one. Setters refuse
 * a value of the wrong form and leave the current one, and ResetToDefaults returns both values to
 * the built-in ones.
 */
#include "ZaxSettings.h"

#include "Zax/ZaxProtocol.h"

#include <mutex>

namespace {

const QByteArray &DefaultBaseKey()
{
    static const QByteArray key = QByteArray::fromHex("3c9e51d27a0846b3e5f10d6b28c47a95");
    return key;
}

const QByteArray &DefaultCredential()
{
    static const QByteArray credential
        = ZaxProtocol::Credential(0x4B, QByteArray::fromHex("1f6a93c2"), TZaxSettings::CredentialMask);
    return credential;
}

std::mutex g_Lock;
QByteArray g_BaseKey;
QByteArray g_Credential;

} // namespace

QByteArray TZaxSettings::BaseKey()
{
    std::lock_guard lock(g_Lock);
    // An empty override means none has been set, so the built-in key is returned.
    return g_BaseKey.isEmpty() ? DefaultBaseKey() : g_BaseKey;
}

bool TZaxSettings::SetBaseKey(const QByteArray &_Key)
{
    if (_Key.size() != ZaxProtocol::BlockSize)
        return false;
    std::lock_guard lock(g_Lock);
    g_BaseKey = _Key;
    return true;
}

QByteArray TZaxSettings::ClientCredential()
{
    std::lock_guard lock(g_Lock);
    return g_Credential.isEmpty() ? DefaultCredential() : g_Credential;
}

bool TZaxSettings::IsValidCredential(const QByteArray &_Credential)
{
    // The credential is rebuilt from its lead and its 4 code bytes and must equal the given one
    // byte for byte. Example: lead 4B with code 01 02 03 04 is valid only with check byte 0xAF.
    return _Credential.size() == ZaxProtocol::CredentialSize
        && ZaxProtocol::Credential(quint8(_Credential.at(0)), _Credential.mid(1, 4), CredentialMask)
        == _Credential;
}

bool TZaxSettings::SetClientCredential(const QByteArray &_Credential)
{
    if (!IsValidCredential(_Credential))
        return false;
    std::lock_guard lock(g_Lock);
    g_Credential = _Credential;
    return true;
}

void TZaxSettings::ResetToDefaults()
{
    std::lock_guard lock(g_Lock);
    g_BaseKey.clear();
    g_Credential.clear();
}
