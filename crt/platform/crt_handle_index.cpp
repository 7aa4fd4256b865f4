// Writers of the lock-free handle index.
#include "crt/platform/crt_handle_index.h"

#include <new>

// Probes, fills, grows and frees the slot tables behind the lock-free lookups. A reader takes the
// current table once and walks the key's window until it meets the key or a never-used slot.
// Insert, Update, Erase and Grow change slots only through Write, whose odd count makes a
// concurrent reader retry. Grow fills its table privately and publishes it with one release store,
// so readers see the old table or the finished new one. Writers load with relaxed order because
// the caller's lock already orders them among themselves.
bool CrtHandleIndex::Find(const void* key, Value* out) const
{
    const Table* table = m_pTable.load(std::memory_order_acquire);
    const uint64_t wanted = reinterpret_cast<uint64_t>(key);
    if (table == nullptr || wanted <= kTombstone) return false;
    const size_t home = Home(*table, wanted);
    for (size_t i = 0; i < kWindow; ++i) {
        // The mask wraps the window around the table's end: with 256 slots and home 254, the
        // probes are 254, 255, then 0 to 5.
        const ReadResult result = ReadIf(table->m_pSlots[(home + i) & table->m_mask], wanted, out);
        if (result != kOther) return result == kFound;
    }
    return false;
}

void CrtHandleIndex::Write(Slot& slot, uint64_t key, Value value)
{
    const uint64_t state = slot.m_state.load(std::memory_order_relaxed);
    const uint64_t sequence = state & 0xFFFFFFFFu;
    // Only the low half moves, for example from 6 to 7, and ends at 8 below. The mask keeps a wrap
    // of the count from carrying into the kind.
    slot.m_state.store((state & ~uint64_t{0xFFFFFFFFu}) | ((sequence + 1) & 0xFFFFFFFFu), std::memory_order_relaxed);
    // Release stores: a reader that sees either of them also sees the odd count before them.
    slot.m_key.store(key, std::memory_order_release);
    slot.m_value.store(value.m_value, std::memory_order_release);
    const uint64_t kind = static_cast<uint32_t>(value.m_kind);
    slot.m_state.store((kind << 32) | ((sequence + 2) & 0xFFFFFFFFu), std::memory_order_release);
}

CrtHandleIndex::Slot* CrtHandleIndex::FindSlot(const Table& table, uint64_t key)
{
    const size_t home = Home(table, key);
    for (size_t i = 0; i < kWindow; ++i) {
        Slot& slot = table.m_pSlots[(home + i) & table.m_mask];
        const uint64_t stored = slot.m_key.load(std::memory_order_relaxed);
        if (stored == key) return &slot;
        // Stopping here is sound because a used slot never becomes empty again; Erase leaves a
        // tombstone instead.
        if (stored == kEmpty) return nullptr;
    }
    return nullptr;
}

// Does not look for the key itself, so callers must know that it is absent, or it would be stored
// twice.
CrtHandleIndex::Slot* CrtHandleIndex::FreeSlot(const Table& table, uint64_t key)
{
    const size_t home = Home(table, key);
    for (size_t i = 0; i < kWindow; ++i) {
        Slot& slot = table.m_pSlots[(home + i) & table.m_mask];
        const uint64_t stored = slot.m_key.load(std::memory_order_relaxed);
        if (stored == kEmpty || stored == kTombstone) return &slot;
    }
    return nullptr;
}

bool CrtHandleIndex::Grow()
{
    const Table* old = m_pTable.load(std::memory_order_relaxed);
    // 256 slots first, then 1024, 4096 and so on; a power of two is what lets the mask replace a
    // modulo.
    const size_t slots = old == nullptr ? kFirstSlots : (old->m_mask + 1) * 4;
    Table* table = new (std::nothrow) Table;
    Slot* array = table == nullptr ? nullptr : new (std::nothrow) Slot[slots];
    if (array == nullptr) {
        delete table;
        return false;
    }
    table->m_pSlots = array;
    table->m_mask = slots - 1;
    unsigned bits = 0;
    while ((size_t{1} << bits) < slots) ++bits;
    // Home keeps the top bits of the product: 256 slots need 8 bits, hence a shift of 56.
    table->m_shift = 64 - bits;
    table->m_pOlder = const_cast<Table*>(old);
    size_t count = 0;
    if (old != nullptr) {
        for (size_t i = 0; i <= old->m_mask; ++i) {
            const Slot& from = old->m_pSlots[i];
            const uint64_t key = from.m_key.load(std::memory_order_relaxed);
            // Tombstones are dropped here, so growing also shortens probes.
            if (key == kEmpty || key == kTombstone) continue;
            // The new table has four times the room: a key that finds none overflows.
            Slot* to = FreeSlot(*table, key);
            if (to == nullptr) continue;
            Value value;
            value.m_kind = static_cast<int32_t>(from.m_state.load(std::memory_order_relaxed) >> 32);
            value.m_value = from.m_value.load(std::memory_order_relaxed);
            Write(*to, key, value);
            ++count;
        }
    }
    // Keys left out are in the overflow before any reader can miss them in the new table.
    SetOverflow(m_overflow.load(std::memory_order_relaxed) + (m_count - count));
    // Only the keys carried over count; if 63 of 64 found a slot, the overflow has just risen by
    // one.
    m_count = count;
    m_pTable.store(table, std::memory_order_release);
    return true;
}

bool CrtHandleIndex::Insert(const void* key, Value value)
{
    const uint64_t wanted = reinterpret_cast<uint64_t>(key);
    if (wanted == kEmpty || wanted == kTombstone) return false;  // no handle has these values
    const Table* table = m_pTable.load(std::memory_order_relaxed);
    // Up to a quarter full, a key nearly never finds its window full.
    if ((table == nullptr || (m_count + 1) * 4 > table->m_mask + 1) && Grow()) {
        table = m_pTable.load(std::memory_order_relaxed);
    }
    if (table == nullptr) return false;
    // The key is not in the index (the caller knows), so the first free slot is its place.
    Slot* slot = FreeSlot(*table, wanted);
    if (slot == nullptr) return false;
    Write(*slot, wanted, value);
    ++m_count;
    return true;
}

bool CrtHandleIndex::Update(const void* key, Value value)
{
    const Table* table = m_pTable.load(std::memory_order_relaxed);
    Slot* slot = table == nullptr ? nullptr : FindSlot(*table, reinterpret_cast<uint64_t>(key));
    if (slot == nullptr) return false;
    Write(*slot, reinterpret_cast<uint64_t>(key), value);
    return true;
}

bool CrtHandleIndex::Erase(const void* key)
{
    const Table* table = m_pTable.load(std::memory_order_relaxed);
    Slot* slot = table == nullptr ? nullptr : FindSlot(*table, reinterpret_cast<uint64_t>(key));
    if (slot == nullptr) return false;
    // The tombstone keeps keys placed further along the window reachable, and FreeSlot may hand
    // the slot out again.
    Write(*slot, kTombstone, Value{});
    --m_count;
    return true;
}

void CrtHandleIndex::Clear()
{
    // The older tables hang off the current one, so this walk frees them all. A second call finds
    // no table and only resets the counts.
    Table* table = m_pTable.exchange(nullptr, std::memory_order_relaxed);
    while (table != nullptr) {
        Table* older = table->m_pOlder;
        delete[] table->m_pSlots;
        delete table;
        table = older;
    }
    m_overflow.store(0, std::memory_order_relaxed);
    m_count = 0;
}
