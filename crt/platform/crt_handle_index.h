// A fixed open-addressing table from a handle to a (kind, value) pair that lookups read
// without a lock, beside a locked map that stays the record. Each slot carries a sequence
// count that a writer makes odd while it changes the slot: a reader that sees the same even
// count before and after reading key and value holds a pair that was stored together, so it
// never takes the value of another key. Writers hold the lock of the map the index mirrors.
// A key whose probe window has no free slot stays in the map only (it overflows): lookups
// that miss the index look there while any key has overflowed. Keys never move between the
// index and the overflow, so a miss followed by no overflow is a true absence.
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
    ~CrtHandleIndex();

    // True with the pair stored for the key at one moment when the key sits in its home
    // slot (where it nearly always is); false otherwise. Without a lock.
    bool FindHome(const void* key, Value* out) const
    {
        const Slot* slots = m_pSlots.load(std::memory_order_acquire);
        const uint64_t wanted = reinterpret_cast<uint64_t>(key);
        if (slots == nullptr || wanted <= kTombstone) return false;
        return ReadIf(slots[Home(wanted)], wanted, out) == kFound;
    }
    // True with the pair stored for the key at one moment; false when the key is not in the
    // index (see MayHaveOverflow). Without a lock.
    bool Find(const void* key, Value* out) const;
    // True while some key of the map is not in the index.
    bool MayHaveOverflow() const { return m_overflow.load(std::memory_order_acquire) != 0; }

    // Writers, under the lock of the mirrored map:
    // Stores a key that is not in the index yet; false when its window is full (the caller
    // counts it as overflow) or the table cannot be allocated.
    bool Insert(const void* key, Value value);
    // Changes the pair of a key in the index; false when the key is not there.
    bool Update(const void* key, Value value);
    // Removes a key; false when it was not in the index.
    bool Erase(const void* key);
    // The number of the map's keys that are not in the index.
    void SetOverflow(size_t count) { m_overflow.store(count, std::memory_order_release); }
    // Number of keys in the index.
    size_t Count() const { return m_count; }
    // Empties the index (teardown, no call in progress).
    void Clear();

    CrtHandleIndex(const CrtHandleIndex&) = delete;
    CrtHandleIndex& operator=(const CrtHandleIndex&) = delete;

    static constexpr size_t kSlots = 4096;  // a power of two
    static constexpr size_t kWindow = 8;    // slots a key may take, from its home slot on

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

    enum ReadResult { kFound, kOther, kEnd };

    static size_t Home(uint64_t key)
    {
        // Handles are heap addresses: the low bits carry no information.
        return static_cast<size_t>(((key >> 4) * 0x9E3779B97F4A7C15ull) >> 52) & (kSlots - 1);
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
    Slot* FindSlot(Slot* slots, uint64_t key) const;

    std::atomic<Slot*> m_pSlots{nullptr};  // allocated by the first Insert
    std::atomic<size_t> m_overflow{0};
    size_t m_count = 0;  // writers only
};
