// Ordered map from a handle or pointer value to a record pointer, with the lock that
// guards it. Keys compare as unsigned 64-bit values; walks go in ascending key order.
// The map never frees what it stores: whoever erases an entry frees it.
#pragma once

#include <cstdint>
#include <map>
#include <new>

#include "crt/os/crt_lock.h"

template <typename V>
class CrtLockedMap {
public:
    using Map = std::map<uint64_t, V*>;

    static uint64_t KeyOf(const void* key) { return reinterpret_cast<uint64_t>(key); }

    V* Find(const void* key)
    {
        CrtLockGuard guard(m_lock);
        auto it = m_map.find(KeyOf(key));
        return it == m_map.end() ? nullptr : it->second;
    }
    // False when the map could not grow (nothing changed then).
    bool Set(const void* key, V* value)
    {
        CrtLockGuard guard(m_lock);
        try {
            m_map[KeyOf(key)] = value;
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    void Erase(const void* key)
    {
        CrtLockGuard guard(m_lock);
        m_map.erase(KeyOf(key));
    }
    size_t Size()
    {
        CrtLockGuard guard(m_lock);
        return m_map.size();
    }

    // For walks: take Lock() with a CrtLockGuard, then iterate Entries().
    CrtLock& Lock() { return m_lock; }
    Map& Entries() { return m_map; }

private:
    CrtLock m_lock;
    Map m_map;
};
