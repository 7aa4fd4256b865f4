// Registry of live stand-in objects and their reference counts.
#include "standin_object.h"

#include "standin_runtime.h"

#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

struct Registry {
    std::mutex m_lock;
    std::unordered_set<SiObject*> m_live;
    std::unordered_map<const void*, SiObject*> m_byEngine;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry();  // outlives every static destructor
    return *registry;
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
    try {
        registry.m_live.insert(object);
        if (object->m_pEngine) registry.m_byEngine[object->m_pEngine] = object;
    } catch (...) {
        registry.m_live.erase(object);
        return false;
    }
    return true;
}

void SiSetEngine(SiObject* object, void* engine)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.m_lock);
    object->m_pEngine = engine;
    try {
        registry.m_byEngine[engine] = object;
    } catch (...) {
    }
}

SiObject* SiAcquire(const void* handle, SiKind kind)
{
    if (!handle) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.m_lock);
    auto it = registry.m_live.find(static_cast<SiObject*>(const_cast<void*>(handle)));
    if (it == registry.m_live.end()) return nullptr;
    SiObject* object = *it;
    if (object->m_kind != kind || object->m_userRefs.load() <= 0) return nullptr;
    object->m_internalRefs.fetch_add(1);
    return object;
}

bool SiIsLive(const void* handle, SiKind kind)
{
    if (!handle) return false;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.m_lock);
    auto it = registry.m_live.find(static_cast<SiObject*>(const_cast<void*>(handle)));
    return it != registry.m_live.end() && (*it)->m_kind == kind && (*it)->m_userRefs.load() > 0;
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
    object->m_internalRefs.fetch_add(1);
}

void SiDropInternal(SiObject* object)
{
    if (!object) return;
    if (object->m_internalRefs.fetch_sub(1) != 1) return;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> guard(registry.m_lock);
        registry.m_live.erase(object);
    }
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
    SiRef<SiObject> object(handle, kind);
    return object ? SiReleaseUser(object.Get()) : SiInvalidCode(kind);
}

int SiLiveCount(SiKind kind)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.m_lock);
    int count = 0;
    for (SiObject* object : registry.m_live) {
        if (kind == SiKind::Count || object->m_kind == kind) ++count;
    }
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
    return SiAnswer(text, std::strlen(text) + 1, valueSize, value, sizeRet);
}
