#pragma once

// The table of engine instances ("channels") behind every face library's exports. Create or
// Init builds channels 0 .. count - 1, each call names its channel, Release destroys them.
//
// The table takes no lock. That is the libraries' contract with their callers: Create, Init and
// Release never overlap another call of the same library, and a channel serves one caller at a
// time; calls on different channels only read the table, so they may run at once.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace quillet::face {

template <typename Engine, int Capacity>
class ChannelTable {
    static_assert(Capacity > 0);

public:
    static constexpr int kCapacity = Capacity;

    // The count a Create or Init call builds: the request when above 0, at most the capacity;
    // 1 for 0 or less.
    static constexpr int clampCount(int requested) { return requested > 0 ? std::min(requested, Capacity) : 1; }

    int count() const { return m_count; }

    // The channel's engine; null when the channel is below 0, not below the count, or empty.
    Engine* find(int channel) const
    {
        if (channel < 0 || channel >= m_count)
            return nullptr;
        return m_slots[static_cast<std::size_t>(channel)].get();
    }

    // Fills channels 0 .. count - 1 (count within 1 .. capacity), each with an engine of its own
    // built by Engine::create(model, error), which returns a std::unique_ptr<Engine>, null with
    // an error text on failure. At the first failure, or an exception, which is passed on, every
    // engine built so far is destroyed and the table is left empty. The table must be empty.
    template <typename Model>
    bool build(int count, const Model& model, std::string* error)
    {
        try {
            for (int k = 0; k < count; ++k) {
                m_slots[static_cast<std::size_t>(k)] = Engine::create(model, error);
                if (!m_slots[static_cast<std::size_t>(k)]) {
                    release();
                    return false;
                }
            }
        } catch (...) {
            release();
            throw;
        }
        m_count = count;
        return true;
    }

    // Destroys every engine and empties the table; returns the count it had.
    int release()
    {
        const int former = m_count;
        for (auto& slot : m_slots)
            slot.reset();
        m_count = 0;
        return former;
    }

private:
    std::array<std::unique_ptr<Engine>, Capacity> m_slots;
    int m_count = 0;
};

} // namespace quillet::face
