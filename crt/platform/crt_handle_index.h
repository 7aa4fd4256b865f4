// An open-addressing table from a handle to a (kind, value) pair that lookups read without a
// lock, beside a locked map that stays the record. Each slot carries a sequence count that a
// writer makes odd while it changes the slot: a reader that sees the same even count before
// and after reading key and value holds a pair that was stored together, so it never takes
// the value of another key. Writers hold the lock of the map the index mirrors.
//
// A table more than a quarter full is replaced by one four times larger holding the same keys;
// the old tables stay readable until the index is cleared (a lookup may still be reading
// one), which costs less memory than the live table. A key whose probe window has no free
// slot stays in the map only (it overflows): lookups that miss the index look there while any
// key has overflowed. A key in the overflow never moves into the index, so a miss followed by
// no overflow is a true absence; the overflow count of a new table is published before the
// table itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class CrtHandleIndex {
public:
    struct Value {
        int32_t m_kind = 0;
        void* m_value = nullptr;
    };

    CrtHandleIndex() = default;
    ~CrtHandleIndex() { Clear(); }

    // True with the pair stored for the key at one moment when the key sits in its home
    // slot (where it nearly always is); false otherwise. Without a lock.
    bool FindHome(const void* key, Value* out) const
    {
        const Table* table = m_pTable.load(std::memory_order_acquire);
        const uint64_t wanted = reinterpret_cast<uint64_t>(key);
        if (table == nullptr || wanted <= kTombstone) return false;
        return ReadIf(table->m_pSlots[Home(*table, wanted)], wanted, out) == kFound;
    }
    // True with the pair stored for the key at one moment; false when the key is not in the
    // index (see MayHaveOverflow). Without a lock.
    bool Find(const void* key, Value* out) const;
    // True while some key of the map is not in the index.
    bool MayHaveOverflow() const { return m_overflow.load(std::memory_order_acquire) != 0; }

    // Writers, under the lock of the mirrored map, which give the overflow (the number of the
    // map's keys that are not in the index) after every change of the map.
    // Stores a key that is not in the index yet; false when its window is full (the caller
    // counts it as overflow) or no table can be allocated.
    bool Insert(const void* key, Value value);
    // Changes the pair of a key in the index; false when the key is not there.
    bool Update(const void* key, Value value);
    // Removes a key; false when it was not in the index.
    bool Erase(const void* key);
    void SetOverflow(size_t count) { m_overflow.store(count, std::memory_order_release); }
    // Number of keys in the index.
    size_t Count() const { return m_count; }
    // Empties the index and frees every table (teardown, no call in progress).
    void Clear();

    CrtHandleIndex(const CrtHandleIndex&) = delete;
    CrtHandleIndex& operator=(const CrtHandleIndex&) = delete;

    static constexpr size_t kFirstSlots = 256;  // slots of the first table (a power of two)
    static constexpr size_t kWindow = 8;        // slots a key may take, from its home slot on

private:
    static constexpr uint64_t kEmpty = 0;      // never used
    static constexpr uint64_t kTombstone = 1;  // used, now free; lookups go on past it

    struct alignas(32) Slot {
        // Low half: the sequence count, odd while a writer changes the slot; high half: the
        // kind, written with the count that ends the change.
        std::atomic<uint64_t> m_state{0};
        std::atomic<uint64_t> m_key{kEmpty};
        std::atomic<void*> m_value{nullptr};
    };

    struct Table {
        Slot* m_pSlots = nullptr;
        size_t m_mask = 0;     // slots - 1
        unsigned m_shift = 0;  // 64 - log2(slots)
        Table* m_pOlder = nullptr;
    };

    enum ReadResult { kFound, kOther, kEnd };

    static size_t Home(const Table& table, uint64_t key)
    {
        // Handles are heap addresses, often a fixed distance apart: the low bits carry no
        // information, and the shift mixes high bits in before the multiplication spreads them.
        uint64_t mixed = key >> 4;
        mixed ^= mixed >> 15;
        return static_cast<size_t>((mixed * 0x9E3779B97F4A7C15ull) >> table.m_shift);
    }

    // Reads the slot consistently: kFound with the pair when it holds the key, kEnd when it
    // was never used (the key was not placed beyond it), kOther otherwise.
    static ReadResult ReadIf(const Slot& slot, uint64_t wanted, Value* out)
    {
        for (;;) {
            const uint64_t before = slot.m_state.load(std::memory_order_acquire);
            if ((before & 1) == 0) {
                // Acquire loads keep the second look at the count after them.
                const uint64_t key = slot.m_key.load(std::memory_order_acquire);
                void* value = slot.m_value.load(std::memory_order_acquire);
                if (slot.m_state.load(std::memory_order_relaxed) == before) {
                    if (key != wanted) return key == kEmpty ? kEnd : kOther;
                    out->m_kind = static_cast<int32_t>(before >> 32);
                    out->m_value = value;
                    return kFound;
                }
            }
            Pause();
        }
    }

    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    static void Write(Slot& slot, uint64_t key, Value value);
    static Slot* FindSlot(const Table& table, uint64_t key);
    // The first free slot of the key's window, or NULL.
    static Slot* FreeSlot(const Table& table, uint64_t key);
    // Publishes a table four times larger with the keys of the current one; false when it
    // cannot be allocated (the current one stays).
    bool Grow();

    std::atomic<Table*> m_pTable{nullptr};
    std::atomic<size_t> m_overflow{0};
    size_t m_count = 0;  // writers only
};
