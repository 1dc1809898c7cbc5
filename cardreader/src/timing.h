// Monotonic time for the reply waits: wall-clock jumps must not cut a wait short or stretch it.
#pragma once

#include <chrono>
#include <thread>

namespace pernix {

using Clock = std::chrono::steady_clock;

inline long long elapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace pernix
