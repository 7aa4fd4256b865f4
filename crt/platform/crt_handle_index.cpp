// Writers of the lock-free handle index.
#include "crt/platform/crt_handle_index.h"

#include <new>

CrtHandleIndex::~CrtHandleIndex()
{
    delete[] m_pSlots.load(std::memory_order_relaxed);
}

bool CrtHandleIndex::Find(const void* key, Value* out) const
{
    const Slot* slots = m_pSlots.load(std::memory_order_acquire);
    const uint64_t wanted = reinterpret_cast<uint64_t>(key);
    if (slots == nullptr || wanted <= kTombstone) return false;
    const size_t home = Home(wanted);
    for (size_t i = 0; i < kWindow; ++i) {
        const ReadResult result = ReadIf(slots[(home + i) & (kSlots - 1)], wanted, out);
        if (result != kOther) return result == kFound;
    }
    return false;
}

void CrtHandleIndex::Write(Slot& slot, uint64_t key, Value value)
{
    const uint64_t state = slot.m_state.load(std::memory_order_relaxed);
    const uint64_t sequence = state & 0xFFFFFFFFu;
    slot.m_state.store((state & ~uint64_t{0xFFFFFFFFu}) | ((sequence + 1) & 0xFFFFFFFFu), std::memory_order_relaxed);
    // Release stores: a reader that sees either of them also sees the odd count before them.
    slot.m_key.store(key, std::memory_order_release);
    slot.m_value.store(value.m_value, std::memory_order_release);
    const uint64_t kind = static_cast<uint32_t>(value.m_kind);
    slot.m_state.store((kind << 32) | ((sequence + 2) & 0xFFFFFFFFu), std::memory_order_release);
}

CrtHandleIndex::Slot* CrtHandleIndex::FindSlot(Slot* slots, uint64_t key) const
{
    const size_t home = Home(key);
    for (size_t i = 0; i < kWindow; ++i) {
        Slot& slot = slots[(home + i) & (kSlots - 1)];
        const uint64_t stored = slot.m_key.load(std::memory_order_relaxed);
        if (stored == key) return &slot;
        if (stored == kEmpty) return nullptr;
    }
    return nullptr;
}

bool CrtHandleIndex::Insert(const void* key, Value value)
{
    const uint64_t wanted = reinterpret_cast<uint64_t>(key);
    if (wanted == kEmpty || wanted == kTombstone) return false;  // no handle has these values
    Slot* slots = m_pSlots.load(std::memory_order_relaxed);
    if (slots == nullptr) {
        slots = new (std::nothrow) Slot[kSlots];
        if (slots == nullptr) return false;
        m_pSlots.store(slots, std::memory_order_release);
    }
    const size_t home = Home(wanted);
    for (size_t i = 0; i < kWindow; ++i) {
        Slot& slot = slots[(home + i) & (kSlots - 1)];
        const uint64_t stored = slot.m_key.load(std::memory_order_relaxed);
        // The key is not in the window (the caller knows), so the first free slot is its place.
        if (stored == kEmpty || stored == kTombstone) {
            Write(slot, wanted, value);
            ++m_count;
            return true;
        }
    }
    return false;
}

bool CrtHandleIndex::Update(const void* key, Value value)
{
    Slot* slots = m_pSlots.load(std::memory_order_relaxed);
    if (slots == nullptr) return false;
    Slot* slot = FindSlot(slots, reinterpret_cast<uint64_t>(key));
    if (slot == nullptr) return false;
    Write(*slot, reinterpret_cast<uint64_t>(key), value);
    return true;
}

bool CrtHandleIndex::Erase(const void* key)
{
    Slot* slots = m_pSlots.load(std::memory_order_relaxed);
    if (slots == nullptr) return false;
    Slot* slot = FindSlot(slots, reinterpret_cast<uint64_t>(key));
    if (slot == nullptr) return false;
    Write(*slot, kTombstone, Value{});
    --m_count;
    return true;
}

void CrtHandleIndex::Clear()
{
    delete[] m_pSlots.exchange(nullptr, std::memory_order_relaxed);
    m_overflow.store(0, std::memory_order_relaxed);
    m_count = 0;
}
