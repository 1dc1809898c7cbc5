// The simulated devices' state, shared by zv, zd and zr, and the journal of their calls.
#pragma once

#include "zsim/scenario.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zsim {

// True when the simulated backend runs (ORVIDA_SIM set at first use, or zsimReset with a path).
ZSIM_INTERNAL bool active();

// The scenario in use; null for the real backend. A scenario file that could not be read gives
// an empty scenario whose face functions and reader do not start.
ZSIM_INTERNAL std::shared_ptr<const Scenario> scenario();

// Which cameras are attached now. Every camera of the scenario starts as its "present" says;
// zd's device thread changes the state as the scenario's hot-plug events come due.
ZSIM_INTERNAL bool isAttached(int camera);
ZSIM_INTERNAL void setAttached(int camera, bool attached);
ZSIM_INTERNAL std::vector<int> attachedCameras();

// Scripted answers, each call taking the next one.
ZSIM_INTERNAL int nextScore();
ZSIM_INTERNAL int nextLiveness();
ZSIM_INTERNAL bool nextFacePresent(int camera);

// The card reader: the scripted cards, each one read once when its wait is over.
ZSIM_INTERNAL void readerStarted();
ZSIM_INTERNAL std::optional<Card> takeCard();

// ---- Journal ----------------------------------------------------------------------------------

struct Handle {
    const char *kind;
    std::uintptr_t value;
};

template <class P>
Handle handle(const char *kind, P *pointer)
{
    return {kind, reinterpret_cast<std::uintptr_t>(pointer)};
}

// Text that goes into an entry as it is (a struct written by the caller).
struct Raw {
    std::string text;
};

ZSIM_INTERNAL std::string describe(long long value);
ZSIM_INTERNAL std::string describe(const char *text);
ZSIM_INTERNAL std::string describe(const std::string &text);
ZSIM_INTERNAL std::string describe(const Handle &h);
inline std::string describe(int value) { return describe(static_cast<long long>(value)); }
inline std::string describe(unsigned value) { return describe(static_cast<long long>(value)); }
inline std::string describe(long value) { return describe(static_cast<long long>(value)); }
inline std::string describe(unsigned long value) { return describe(static_cast<long long>(value)); }
inline std::string describe(const Raw &raw) { return raw.text; }

template <class... A>
std::string arguments(const A &...a)
{
    std::string out;
    ((out += (out.empty() ? "" : ", ") + describe(a)), ...);
    return out;
}

// Adds "<function>(<arguments>) = <result>" to the journal.
ZSIM_INTERNAL void record(const char *function, const std::string &arguments, const std::string &result);

} // namespace zsim
