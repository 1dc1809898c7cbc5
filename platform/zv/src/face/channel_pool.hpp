// Channels of the face libraries lent to one caller at a time.
//
// Each library keeps a table of channels (engine instances); a channel must never serve two
// callers at once, while different channels may run together. A caller borrows a free channel
// for one call and gives it back when the lease ends; with every channel lent out, it waits.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

namespace zv::face {

class ChannelPool {
public:
    class Lease {
    public:
        Lease(Lease &&other) noexcept : m_pool(other.m_pool), m_channel(other.m_channel) { other.m_pool = nullptr; }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Lease &operator=(Lease &&) = delete;
        ~Lease()
        {
            if (m_pool)
                m_pool->giveBack(m_channel);
        }

        short channel() const { return m_channel; }

    private:
        friend class ChannelPool;
        Lease(ChannelPool *pool, short channel) : m_pool(pool), m_channel(channel) {}

        ChannelPool *m_pool;
        short m_channel;
    };

    // Channels 0 .. count - 1 become free. Only while no lease is out.
    void reset(int count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.clear();
        for (int c = count - 1; c >= 0; --c)
            m_free.push_back(static_cast<short>(c));
    }

    // A free channel, waiting for one when all are lent out. The pool must have channels.
    Lease borrow()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_returned.wait(lock, [this] { return !m_free.empty(); });
        const short channel = m_free.back();
        m_free.pop_back();
        return Lease(this, channel);
    }

private:
    void giveBack(short channel)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free.push_back(channel);
        }
        m_returned.notify_one();
    }

    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<short> m_free;
};

} // namespace zv::face
