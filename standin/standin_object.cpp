// Registry of live stand-in objects and their reference counts.
#include "standin_object.h"

#include "standin_runtime.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <unordered_map>

namespace {

// The live objects: open addressing over their addresses, read without a lock, written under
// the registry's lock. A full table is replaced by a larger copy; the old one stays readable
// (a lookup may still walk it) and is kept, which costs at most as much as the live table.
class LiveSet {
public:
    // True when the object is live, at one moment during the call. Sequentially consistent
    // loads, so a lookup that published its hazard slot first either sees an erase or is
    // seen by the eraser's scan of the slots.
    bool Contains(const void* object) const
    {
        const Table* table = m_pTable.load(std::memory_order_seq_cst);
        if (!table) return false;
        const size_t mask = table->m_capacity - 1;
        for (size_t i = Hash(object, *table), n = 0; n < table->m_capacity; i = (i + 1) & mask, ++n) {
            const SiObject* stored = table->m_pSlots[i].load(std::memory_order_seq_cst);
            if (stored == object) return true;
            if (stored == nullptr) return false;
        }
        return false;
    }

    // Writers, under the registry's lock.
    bool Insert(SiObject* object)
    {
        Table* table = m_pTable.load(std::memory_order_relaxed);
        if (!table || (m_used + 1) * 2 > table->m_capacity) {
            table = Grow(table);
            if (!table) return false;
        }
        const size_t mask = table->m_capacity - 1;
        size_t i = Hash(object, *table);
        for (;;) {
            SiObject* stored = table->m_pSlots[i].load(std::memory_order_relaxed);
            if (stored == nullptr || stored == Tombstone()) {
                if (stored == nullptr) ++m_used;
                table->m_pSlots[i].store(object, std::memory_order_seq_cst);
                ++m_live;
                return true;
            }
            i = (i + 1) & mask;
        }
    }
    void Erase(const SiObject* object)
    {
        Table* table = m_pTable.load(std::memory_order_relaxed);
        if (!table) return;
        const size_t mask = table->m_capacity - 1;
        for (size_t i = Hash(object, *table), n = 0; n < table->m_capacity; i = (i + 1) & mask, ++n) {
            SiObject* stored = table->m_pSlots[i].load(std::memory_order_relaxed);
            if (stored == nullptr) return;
            if (stored == object) {
                table->m_pSlots[i].store(Tombstone(), std::memory_order_seq_cst);
                --m_live;
                return;
            }
        }
    }
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        const Table* table = m_pTable.load(std::memory_order_relaxed);
        if (!table) return;
        for (size_t i = 0; i < table->m_capacity; ++i) {
            SiObject* stored = table->m_pSlots[i].load(std::memory_order_relaxed);
            if (stored != nullptr && stored != Tombstone()) visit(stored);
        }
    }

private:
    struct Table {
        size_t m_capacity = 0;  // a power of two
        unsigned m_shift = 0;   // 64 - log2(capacity)
        std::atomic<SiObject*>* m_pSlots = nullptr;
        Table* m_pOlder = nullptr;
    };

    static SiObject* Tombstone() { return reinterpret_cast<SiObject*>(uintptr_t{1}); }
    // Objects are heap addresses, often a fixed distance apart: the shift mixes high bits in
    // before the multiplication spreads them; the top bits are the slot.
    static size_t Hash(const void* object, const Table& table)
    {
        uint64_t mixed = reinterpret_cast<uintptr_t>(object) >> 4;
        mixed ^= mixed >> 15;
        return static_cast<size_t>((mixed * 0x9E3779B97F4A7C15ull) >> table.m_shift);
    }

    // A table with room for twice the live objects, holding them; published for readers.
    Table* Grow(Table* old)
    {
        size_t capacity = 64;
        while (capacity < (m_live + 1) * 4) capacity *= 2;
        Table* table = new (std::nothrow) Table();
        std::atomic<SiObject*>* slots = table ? new (std::nothrow) std::atomic<SiObject*>[capacity] : nullptr;
        if (!slots) {
            delete table;
            return nullptr;
        }
        for (size_t i = 0; i < capacity; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
        table->m_capacity = capacity;
        unsigned bits = 0;
        while ((size_t{1} << bits) < capacity) ++bits;
        table->m_shift = 64 - bits;
        table->m_pSlots = slots;
        table->m_pOlder = old;
        const size_t mask = capacity - 1;
        if (old) {
            for (size_t j = 0; j < old->m_capacity; ++j) {
                SiObject* stored = old->m_pSlots[j].load(std::memory_order_relaxed);
                if (stored == nullptr || stored == Tombstone()) continue;
                size_t i = Hash(stored, *table);
                while (slots[i].load(std::memory_order_relaxed) != nullptr) i = (i + 1) & mask;
                slots[i].store(stored, std::memory_order_relaxed);
            }
        }
        m_used = m_live;
        m_pTable.store(table, std::memory_order_seq_cst);
        return table;
    }

    std::atomic<Table*> m_pTable{nullptr};
    size_t m_used = 0;  // slots that are not empty (live or tombstone)
    size_t m_live = 0;
};

// Hazard slots of lookups in progress; a thread takes a free one near a place given by its
// stack, so threads rarely share a slot's cache line.
constexpr size_t kHazardSlots = 64;
struct alignas(64) HazardSlot {
    std::atomic<const void*> m_object{nullptr};
};

struct Registry {
    std::mutex m_lock;  // writers of the live set and of the engine map
    LiveSet m_live;
    std::unordered_map<const void*, SiObject*> m_byEngine;
    HazardSlot m_hazards[kHazardSlots];

    std::atomic<const void*>* Claim(const void* object)
    {
        // Thread stacks lie a power of two apart: the stack page is mixed, not just cut.
        int marker = 0;
        size_t i = static_cast<size_t>(((reinterpret_cast<uintptr_t>(&marker) >> 14) * 0x9E3779B97F4A7C15ull) >> 58);
        for (;;) {
            const void* expected = nullptr;
            std::atomic<const void*>& slot = m_hazards[i].m_object;
            if (slot.load(std::memory_order_relaxed) == nullptr &&
                slot.compare_exchange_strong(expected, object, std::memory_order_seq_cst)) {
                return &slot;
            }
            i = (i + 1) % kHazardSlots;
        }
    }
    // Returns once no lookup holds the object (which is no longer in the live set).
    void WaitUnpinned(const void* object)
    {
        for (HazardSlot& slot : m_hazards) {
            while (slot.m_object.load(std::memory_order_seq_cst) == object) std::this_thread::yield();
        }
    }
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry();  // outlives every static destructor
    return *registry;
}

// Increments the internal count unless it reached zero (the object is being destroyed).
bool AddInternalIfAlive(SiObject* object)
{
    int32_t count = object->m_internalRefs.load();
    do {
        if (count <= 0) return false;
    } while (!object->m_internalRefs.compare_exchange_weak(count, count + 1));
    return true;
}

}  // namespace

SiObject::SiObject(SiKind kind) : m_pDispatch(SiDispatchTable()), m_pExtension(SiExtensionTable()), m_kind(kind) {}

cl_int SiInvalidCode(SiKind kind)
{
    switch (kind) {
    case SiKind::Platform: return CL_INVALID_PLATFORM;
    case SiKind::Device: return CL_INVALID_DEVICE;
    case SiKind::Context: return CL_INVALID_CONTEXT;
    case SiKind::Queue: return CL_INVALID_COMMAND_QUEUE;
    case SiKind::Mem: return CL_INVALID_MEM_OBJECT;
    case SiKind::Sampler: return CL_INVALID_SAMPLER;
    case SiKind::Program: return CL_INVALID_PROGRAM;
    case SiKind::Kernel: return CL_INVALID_KERNEL;
    case SiKind::Event: return CL_INVALID_EVENT;
    case SiKind::Accelerator: return kSiInvalidAccelerator;
    default: return CL_INVALID_VALUE;
    }
}

bool SiRegister(SiObject* object)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.m_lock);
    if (!registry.m_live.Insert(object)) return false;
    try {
        if (object->m_pEngine) registry.m_byEngine[object->m_pEngine] = object;
    } catch (...) {
        registry.m_live.Erase(object);
        return false;
    }
    return true;
}

void SiSetEngine(SiObject* object, void* engine)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.m_lock);
    object->m_pEngine = engine;
    // A failed insert costs just the lookup by engine handle; the object already has its engine
    // pointer and keeps working.
    try {
        registry.m_byEngine[engine] = object;
    } catch (...) {
    }
}

SiPin::SiPin(const void* handle, SiKind kind)
{
    if (!handle) return;
    Registry& registry = TheRegistry();
    m_pSlot = registry.Claim(handle);
    // The object may be read only once the slot names it and the live set still holds it.
    SiObject* object = static_cast<SiObject*>(const_cast<void*>(handle));
    if (registry.m_live.Contains(handle) && object->m_kind == kind && object->m_userRefs.load() > 0) {
        m_pObject = object;
    } else {
        Unpin();
    }
}

void SiPin::Unpin()
{
    if (m_pSlot) m_pSlot->store(nullptr, std::memory_order_release);
    m_pSlot = nullptr;
}

SiObject* SiPin::Reference()
{
    SiObject* object = m_pObject && AddInternalIfAlive(m_pObject) ? m_pObject : nullptr;
    Unpin();
    m_pObject = nullptr;
    return object;
}

SiObject* SiAcquire(const void* handle, SiKind kind)
{
    SiPin pin(handle, kind);
    return pin.Reference();
}

bool SiIsLive(const void* handle, SiKind kind)
{
    SiPin pin(handle, kind);
    return static_cast<bool>(pin);
}

SiObject* SiAcquireByEngine(const void* engine, SiKind kind)
{
    if (!engine) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.m_lock);
    auto it = registry.m_byEngine.find(engine);
    if (it == registry.m_byEngine.end() || it->second->m_kind != kind) return nullptr;
    it->second->m_internalRefs.fetch_add(1);
    return it->second;
}

void SiAddInternal(SiObject* object)
{
    if (!object->m_permanent) object->m_internalRefs.fetch_add(1);
}

void SiDropInternal(SiObject* object)
{
    if (!object || object->m_permanent) return;
    if (object->m_internalRefs.fetch_sub(1) != 1) return;
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> guard(registry.m_lock);
        registry.m_live.Erase(object);
    }
    registry.WaitUnpinned(object);
    SiDestroyObject(object);
}

cl_int SiRetainUser(SiObject* object)
{
    int32_t count = object->m_userRefs.load();
    do {
        if (count <= 0) return SiInvalidCode(object->m_kind);
    } while (!object->m_userRefs.compare_exchange_weak(count, count + 1));
    return CL_SUCCESS;
}

cl_int SiReleaseUser(SiObject* object)
{
    int32_t count = object->m_userRefs.load();
    do {
        if (count <= 0) return SiInvalidCode(object->m_kind);
    } while (!object->m_userRefs.compare_exchange_weak(count, count - 1));
    if (count != 1) return CL_SUCCESS;
    if (object->m_pEngine) {
        {
            Registry& registry = TheRegistry();
            std::lock_guard<std::mutex> guard(registry.m_lock);
            auto it = registry.m_byEngine.find(object->m_pEngine);
            if (it != registry.m_byEngine.end() && it->second == object) registry.m_byEngine.erase(it);
        }
    }
    SiReleaseEngineObject(object);
    SiDropInternal(object);
    return CL_SUCCESS;
}

cl_int SiRetainHandle(const void* handle, SiKind kind)
{
    SiRef<SiObject> object(handle, kind);
    return object ? SiRetainUser(object.Get()) : SiInvalidCode(kind);
}

cl_int SiReleaseHandle(const void* handle, SiKind kind)
{
    // The reference held here keeps the object alive through SiReleaseUser; if it is the last one,
    // destruction happens when this function returns.
    SiRef<SiObject> object(handle, kind);
    return object ? SiReleaseUser(object.Get()) : SiInvalidCode(kind);
}

int SiLiveCount(SiKind kind)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.m_lock);
    int count = 0;
    registry.m_live.ForEach([&](const SiObject* object) {
        if (kind == SiKind::Count || object->m_kind == kind) ++count;
    });
    return count;
}

cl_int SiAnswer(const void* data, size_t size, size_t valueSize, void* value, size_t* sizeRet)
{
    if (value) {
        if (valueSize < size) return CL_INVALID_VALUE;
        if (size) std::memcpy(value, data, size);
    }
    if (sizeRet) *sizeRet = size;
    return CL_SUCCESS;
}

cl_int SiAnswerString(const char* text, size_t valueSize, void* value, size_t* sizeRet)
{
    // The terminating zero is part of the answer: "abc" reports 4 bytes.
    return SiAnswer(text, std::strlen(text) + 1, valueSize, value, sizeRet);
}
