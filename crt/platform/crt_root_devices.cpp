// The lock-free table of root devices.
#include "crt/platform/crt_root_devices.h"

#include <new>

#include "crt/platform/crt_globals.h"

void CrtRootDevices::Build(const std::map<uint64_t, DeviceEntry*>& entries)
{
    // Drops any earlier table first, so a second Build does not leak its slots.
    Free();
    Slot* slots = entries.empty() ? nullptr : new (std::nothrow) Slot[entries.size()];
    if (slots == nullptr) return;
    size_t index = 0;
    for (const auto& item : entries) {
        slots[index].m_key = item.first;
        slots[index].m_pEntry.store(item.second, std::memory_order_relaxed);
        slots[index].m_pRoot = item.second;
        ++index;
    }
    m_pSlots = slots;
    m_count = index;
}

bool CrtRootDevices::Replace(const void* device, const DeviceEntry* entry)
{
    const uint64_t key = reinterpret_cast<uint64_t>(device);
    // LowerBound returns a pointer to const; taking its offset and adding it to m_pSlots gives the
    // same slot writable.
    Slot* slot = m_pSlots + (LowerBound(key) - m_pSlots);
    // The end test must stay first, as a key above all others yields the position past the last
    // slot, which must not be read.
    if (slot == m_pSlots + m_count || slot->m_key != key || slot->m_pRoot != entry) return false;
    slot->m_pEntry.store(nullptr, std::memory_order_release);
    // Set after the slot is cleared, so a thread that sees the flag also finds NULL in the slot.
    m_anyReplaced.store(true, std::memory_order_release);
    return true;
}

void CrtRootDevices::Free()
{
    for (size_t i = 0; i < m_count; ++i) {
        if (m_pSlots[i].m_pEntry.load(std::memory_order_relaxed) == nullptr) delete m_pSlots[i].m_pRoot;
    }
    delete[] m_pSlots;
    m_pSlots = nullptr;
    m_count = 0;
    m_anyReplaced.store(false, std::memory_order_relaxed);
}
