#pragma once

#include <chrono>
#include <thread>

namespace KonfexTest {

// Polls _Condition until it holds or _TimeoutMs pass; returns whether it held. For waiting
// on other threads, not for measuring them.
template <typename TCondition> bool WaitUntil(TCondition &&_Condition, int _TimeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_TimeoutMs);
    while (!_Condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace KonfexTest
