/*
 * Keeps the replacement proof text in one process-wide array guarded by g_Lock. Empty means no
 * replacement, so ProofText falls back to the built-in text and ResetToDefaults just clears the
 * array.
 */
#include "DaveZavSettings.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex g_Lock;
QByteArray g_ProofText;

} // namespace

QByteArray TDaveZavSettings::ProofText()
{
    std::lock_guard lock(g_Lock);
    return g_ProofText.isEmpty() ? QByteArray("K4r") : g_ProofText;
}

bool TDaveZavSettings::IsValidProofText(const QByteArray &_Text)
{
    return _Text.size() == ProofTextSize && std::all_of(_Text.begin(), _Text.end(), [](char _Char) {
        // Space, control bytes, ':' and every byte from 0x7F up fail.
        return _Char > ' ' && _Char < 0x7F && _Char != ':';
    });
}

bool TDaveZavSettings::SetProofText(const QByteArray &_Text)
{
    if (!IsValidProofText(_Text))
        return false;
    std::lock_guard lock(g_Lock);
    g_ProofText = _Text;
    return true;
}

void TDaveZavSettings::ResetToDefaults()
{
    std::lock_guard lock(g_Lock);
    g_ProofText.clear();
}
