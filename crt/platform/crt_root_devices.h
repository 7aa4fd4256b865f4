// The root devices in an array sorted by handle, fixed once initialization has succeeded, so
// that device lookups need no lock. Initialization builds it before it stores the ready state
// (release); readers search it only after loading that state (acquire), which publishes it.
// Sub-devices stay in the locked device map only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>

struct DeviceEntry;

class CrtRootDevices {
public:
    CrtRootDevices() = default;
    ~CrtRootDevices() { Free(); }

    // Takes every entry of `entries` (all root devices, at the end of initialization), in
    // key order. On allocation failure the table stays empty and lookups use the map alone.
    void Build(const std::map<uint64_t, DeviceEntry*>& entries);

    // The entry of a root device, or NULL: not a root device, or its handle now names a
    // sub-device in the device map. Without a lock; only after the ready state was seen.
    DeviceEntry* Find(const void* device) const
    {
        const uint64_t key = reinterpret_cast<uint64_t>(device);
        const Slot* end = m_pSlots + m_count;
        const Slot* slot = m_pSlots;
        if (m_count <= kLinearSearch) {
            while (slot != end && slot->m_key != key) ++slot;
        } else {
            slot = LowerBound(key);
        }
        if (slot == end || slot->m_key != key) return nullptr;
        return slot->m_pEntry.load(std::memory_order_acquire);
    }

    // A backend gave a root device's handle as a new sub-device: from now on the device map
    // alone decides for it (Find gives NULL). The root entry stays alive, as a lookup may
    // still hold it, and is freed with the table. True when `entry` is the handle's root
    // entry in the table.
    bool Replace(const void* device, const DeviceEntry* entry);
    // True once any root device was replaced: walks then need the device map.
    bool AnyReplaced() const { return m_anyReplaced.load(std::memory_order_acquire); }

    size_t Size() const { return m_count; }
    uint64_t KeyAt(size_t index) const { return m_pSlots[index].m_key; }
    const DeviceEntry* EntryAt(size_t index) const { return m_pSlots[index].m_pRoot; }

    // Frees the entries of replaced root devices (the others belong to the device map) and
    // empties the table. Teardown only, with no call in progress.
    void Free();

    CrtRootDevices(const CrtRootDevices&) = delete;
    CrtRootDevices& operator=(const CrtRootDevices&) = delete;

private:
    struct Slot {
        uint64_t m_key = 0;
        std::atomic<DeviceEntry*> m_pEntry{nullptr};  // NULL once replaced
        DeviceEntry* m_pRoot = nullptr;               // the root entry, replaced or not
    };

    // Up to this many devices a scan is cheaper than halving.
    static constexpr size_t kLinearSearch = 8;

    const Slot* LowerBound(uint64_t key) const
    {
        const Slot* first = m_pSlots;
        size_t count = m_count;
        while (count > 0) {
            const size_t half = count / 2;
            if (first[half].m_key < key) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return first;
    }

    Slot* m_pSlots = nullptr;
    size_t m_count = 0;
    std::atomic<bool> m_anyReplaced{false};
};
