// A table of objects behind opaque handles, shared by the platform layers.
//
// A handle is a token, never an address: the type's tag in the top bits and a counter below, so
// a released handle is never handed out again and a handle of one type is never taken for
// another. Lookups give shared ownership, so an object stays alive for a call that is using it
// even when another thread releases its handle meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace winshim {

template <class T>
class HandleTable {
public:
    explicit HandleTable(std::uint16_t tag) : m_tag(static_cast<std::uintptr_t>(tag) << 48) {}

    std::uintptr_t add(std::shared_ptr<T> object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::uintptr_t handle = m_tag | ++m_counter;
        m_objects.emplace(handle, std::move(object));
        return handle;
    }

    std::shared_ptr<T> get(std::uintptr_t handle) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_objects.find(handle);
        return it == m_objects.end() ? nullptr : it->second;
    }

    template <class H>
    std::shared_ptr<T> get(H *handle) const
    {
        return get(reinterpret_cast<std::uintptr_t>(handle));
    }

    // Takes the object out of the table; null when the handle is unknown.
    std::shared_ptr<T> remove(std::uintptr_t handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_objects.find(handle);
        if (it == m_objects.end())
            return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

    template <class H>
    std::shared_ptr<T> remove(H *handle)
    {
        return remove(reinterpret_cast<std::uintptr_t>(handle));
    }

    // The counter part of a handle, for journals and messages.
    static std::uint64_t serial(std::uintptr_t handle) { return handle & ((std::uintptr_t(1) << 48) - 1); }

private:
    const std::uintptr_t m_tag;
    mutable std::mutex m_mutex;
    std::uintptr_t m_counter = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<T>> m_objects;
};

} // namespace winshim
