/*
 * Holds the link's checksum initial value, tag constant and tag key behind one mutex, each falling
 * back to its built-in value until a setter stores an override; ResetToDefaults drops all three
 * overrides at once. The constant and key setters refuse input of the wrong size before taking the
 * lock, so a stored override always has the declared size.
 */
#include "NivoMonSettings.h"

#include <mutex>
#include <optional>

namespace {

constexpr quint16 c_DefaultCrcInitial = 0x5E3A;

const QByteArray &DefaultTagConstant()
{
    static const QByteArray constant = QByteArray::fromHex("a7193c5be2804d");
    return constant;
}

const QByteArray &DefaultTagKey()
{
    static const QByteArray key = QByteArray::fromHex("6d12f0a93e5c7b2481c6d94f0e37");
    return key;
}

std::mutex g_Lock;
// An empty optional means no override; a sentinel would not do, because every quint16, 0 included,
// is a usable initial value.
std::optional<quint16> g_CrcInitial;
QByteArray g_TagConstant;
QByteArray g_TagKey;

} // namespace

quint16 TNivoMonSettings::CrcInitial()
{
    std::lock_guard lock(g_Lock);
    return g_CrcInitial.value_or(c_DefaultCrcInitial);
}

void TNivoMonSettings::SetCrcInitial(quint16 _Value)
{
    std::lock_guard lock(g_Lock);
    g_CrcInitial = _Value;
}

QByteArray TNivoMonSettings::TagConstant()
{
    std::lock_guard lock(g_Lock);
    // An empty override means none: the setter stores only 7-byte values, so emptiness comes only
    // from the start state or a reset.
    return g_TagConstant.isEmpty() ? DefaultTagConstant() : g_TagConstant;
}

bool TNivoMonSettings::SetTagConstant(const QByteArray &_Constant)
{
    if (_Constant.size() != TagConstantSize)
        return false;
    std::lock_guard lock(g_Lock);
    g_TagConstant = _Constant;
    return true;
}

QByteArray TNivoMonSettings::TagKey()
{
    std::lock_guard lock(g_Lock);
    return g_TagKey.isEmpty() ? DefaultTagKey() : g_TagKey;
}

bool TNivoMonSettings::SetTagKey(const QByteArray &_Key)
{
    if (_Key.size() != TagKeySize)
        return false;
    std::lock_guard lock(g_Lock);
    g_TagKey = _Key;
    return true;
}

void TNivoMonSettings::ResetToDefaults()
{
    std::lock_guard lock(g_Lock);
    g_CrcInitial.reset();
    g_TagConstant.clear();
    g_TagKey.clear();
}
