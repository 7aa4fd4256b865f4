// Context entry-point bodies: the pass-through / shared decision, retain, release, queries.
#include "crt/context/crt_context_ops.h"

#include <cstring>
#include <new>

#include "crt/context/crt_context_properties.h"
#include "crt/platform/crt_platform.h"

namespace {

// Context slots of a backend table that come back to the runtime for pass-through contexts.
constexpr int kPatchedContextSlots[] = {6, 7, 8};

cl_context Fail(cl_int* errcodeRet, cl_int error)
{
    if (errcodeRet != nullptr) *errcodeRet = error;
    return nullptr;
}

// Writes the runtime's retain, release and info entry points into the backend context's
// table. The table is shared by every handle of that backend and read by other threads, so
// it is written only when a slot still differs, with atomic accesses.
void PatchContextDispatch(cl_context context)
{
    void** table = *reinterpret_cast<void***>(context);
    const CrtGlobals& globals = Globals();
    for (int slot : kPatchedContextSlots) {
        void* mine = globals.m_dispatch[slot];
        if (__atomic_load_n(&table[slot], __ATOMIC_ACQUIRE) != mine) {
            __atomic_store_n(&table[slot], mine, __ATOMIC_RELEASE);
        }
    }
}

// Inserts the entry, freeing one left behind under the same key (a backend context whose
// last reference was dropped by the backend itself, and whose address was reused). The
// index follows the map under the map's lock; a key already in the map keeps its place
// (index or overflow), so keys never move between the two.
bool InsertContextEntry(const void* key, ContextMapEntry* entry)
{
    CrtGlobals& globals = Globals();
    CrtLockedMap<ContextMapEntry>& map = globals.m_contextMap;
    CrtHandleIndex& index = globals.m_contextIndex;
    const CrtHandleIndex::Value value = ContextIndexValue(*entry);
    CrtLockGuard guard(map.Lock());
    auto& entries = map.Entries();
    const uint64_t mapKey = CrtLockedMap<ContextMapEntry>::KeyOf(key);
    auto it = entries.find(mapKey);
    if (it != entries.end()) {
        delete it->second;
        it->second = entry;
        index.Update(key, value);
    } else {
        try {
            entries.emplace(mapKey, entry);
        } catch (const std::bad_alloc&) {
            return false;
        }
        index.Insert(key, value);
    }
    index.SetOverflow(entries.size() - index.Count());
    return true;
}

// Erases the key only while it still maps to this entry, then frees the entry.
void EraseContextEntry(const void* key, ContextMapEntry* entry)
{
    CrtGlobals& globals = Globals();
    CrtLockedMap<ContextMapEntry>& map = globals.m_contextMap;
    {
        CrtLockGuard guard(map.Lock());
        auto& entries = map.Entries();
        auto it = entries.find(CrtLockedMap<ContextMapEntry>::KeyOf(key));
        if (it != entries.end() && it->second == entry) {
            globals.m_contextIndex.Erase(key);
            entries.erase(it);
            globals.m_contextIndex.SetOverflow(entries.size() - globals.m_contextIndex.Count());
        }
    }
    delete entry;
}

cl_context CreatePassThroughContext(const cl_context_properties* properties,
                                    cl_uint numDevices,
                                    const cl_device_id* devices,
                                    DeviceEntry* first,
                                    CrtContextNotify pfnNotify,
                                    void* userData,
                                    cl_int* errcodeRet)
{
    cl_context_properties* list = nullptr;
    if (!ReplacePlatformProperty(properties, first->m_backend->m_platform, true, &list)) {
        return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    }
    ContextMapEntry* entry = new (std::nothrow) ContextMapEntry;
    if (entry == nullptr) {
        delete[] list;
        return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    }
    cl_int status = CL_SUCCESS;
    cl_context context = first->Saved()->clCreateContext(list, numDevices, devices, pfnNotify, userData, &status);
    delete[] list;
    if (context == nullptr) {
        delete entry;
        return Fail(errcodeRet, status);
    }
    PatchContextDispatch(context);
    entry->m_kind = first->m_type == CL_DEVICE_TYPE_GPU ? kContextPassThroughGpu : kContextPassThrough;
    entry->m_backend = first->m_backend;
    // A copy: the first device may be a sub-device whose entry goes before the context does.
    std::memcpy(entry->m_savedDispatch, first->m_savedDispatch, sizeof(entry->m_savedDispatch));
    entry->m_target = entry->m_savedDispatch;
    if (!InsertContextEntry(context, entry)) {
        delete entry;
        first->Saved()->clReleaseContext(context);
        return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    }
    if (errcodeRet != nullptr) *errcodeRet = status;
    return context;
}

cl_context CreateSharedContext(const cl_context_properties* properties,
                               cl_uint numDevices,
                               const cl_device_id* devices,
                               CrtContextNotify pfnNotify,
                               void* userData,
                               cl_int* errcodeRet)
{
    if (!CheckSharedContextRequest(properties, numDevices, devices)) return Fail(errcodeRet, CL_OUT_OF_RESOURCES);
    CrtContext* context = new (std::nothrow) CrtContext;
    if (context == nullptr) return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    cl_int error = context->Construct(properties, numDevices, devices, pfnNotify, userData);
    ContextMapEntry* entry = nullptr;
    if (error == CL_SUCCESS) {
        entry = new (std::nothrow) ContextMapEntry;
        if (entry == nullptr) error = CL_OUT_OF_HOST_MEMORY;
    }
    if (error == CL_SUCCESS) {
        entry->m_kind = kContextShared;
        entry->m_target = context;
        context->Publish();
        if (!InsertContextEntry(context->PublicHandle(), entry)) {
            delete entry;
            context->Unpublish();
            error = CL_OUT_OF_HOST_MEMORY;
        }
    }
    if (error != CL_SUCCESS) {
        context->ReleaseInternal();  // releases the backend contexts made so far
        return Fail(errcodeRet, error);
    }
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    return context->Handle();
}

[[gnu::noinline]] cl_int GetSharedContextInfo(CrtContext* context,
                                              cl_context_info paramName,
                                              size_t paramValueSize,
                                              void* paramValue,
                                              size_t* paramValueSizeRet)
{
    switch (paramName) {
    case CL_CONTEXT_REFERENCE_COUNT: {
        // The shared context's own user count, which follows clRetainContext / clReleaseContext.
        const cl_uint count = static_cast<cl_uint>(context->UserRefs());
        return WriteAnswer(&count, sizeof(count), paramValueSize, paramValue, paramValueSizeRet);
    }
    case CL_CONTEXT_DEVICES: {
        const size_t size = context->m_deviceContexts.size() * sizeof(cl_device_id);
        if (paramValueSizeRet != nullptr) *paramValueSizeRet = size;
        if (paramValue == nullptr) return CL_SUCCESS;
        if (paramValueSize < size) return CL_INVALID_VALUE;
        cl_device_id* out = static_cast<cl_device_id*>(paramValue);
        for (const auto& item : context->m_deviceContexts) *out++ = item.first;
        return CL_SUCCESS;
    }
    case CL_CONTEXT_PROPERTIES: {
        if (context->m_deviceContexts.empty()) return CL_INVALID_VALUE;
        const cl_context backendContext = context->m_deviceContexts.begin()->second;
        const cl_icd_dispatch* table = context->BackendTable(backendContext);
        if (table == nullptr) return CL_INVALID_VALUE;
        size_t size = 0;
        const cl_int status = table->clGetContextInfo(backendContext, paramName, paramValueSize, paramValue, &size);
        if (status != CL_SUCCESS && paramValue != nullptr) {
            // A backend may leave the size unwritten when the buffer is too small; a shared
            // context reports the required size then, as for its other answers.
            size_t required = 0;
            if (table->clGetContextInfo(backendContext, paramName, 0, nullptr, &required) == CL_SUCCESS &&
                required > paramValueSize) {
                size = required;
            }
        }
        if (paramValueSizeRet != nullptr) *paramValueSizeRet = size;
        if (status == CL_SUCCESS) {
            ReplacePlatformPropertyInAnswer(paramValue, size < paramValueSize ? size : paramValueSize,
                                            reinterpret_cast<cl_platform_id>(Globals().m_platformHandle));
        }
        return status;
    }
    case CL_CONTEXT_NUM_DEVICES: {
        const cl_uint count = static_cast<cl_uint>(context->m_deviceContexts.size());
        return WriteAnswer(&count, sizeof(count), paramValueSize, paramValue, paramValueSizeRet);
    }
    default: return CL_INVALID_VALUE;
    }
}

// CL_CONTEXT_PROPERTIES of a pass-through context: the backend's answer as it gives it, size
// included (the size bounds the rewrite), naming the runtime's platform.
[[gnu::noinline]] cl_int GetPassThroughProperties(cl_api_clGetContextInfo query,
                                                  cl_context context,
                                                  size_t paramValueSize,
                                                  void* paramValue,
                                                  size_t* paramValueSizeRet)
{
    size_t localSize = 0;
    size_t* sizeOut = paramValueSizeRet != nullptr ? paramValueSizeRet : &localSize;
    const cl_int status = query(context, CL_CONTEXT_PROPERTIES, paramValueSize, paramValue, sizeOut);
    if (status == CL_SUCCESS) {
        const size_t size = *sizeOut;
        ReplacePlatformPropertyInAnswer(paramValue, size < paramValueSize ? size : paramValueSize,
                                        reinterpret_cast<cl_platform_id>(Globals().m_platformHandle));
    }
    return status;
}

// clGetContextInfo of a context found in the context map. Every call it makes is its last
// act, so the common path keeps no frame of its own.
inline cl_int GetContextInfoOf(const CrtHandleIndex::Value& found,
                               cl_context context,
                               cl_context_info paramName,
                               size_t paramValueSize,
                               void* paramValue,
                               size_t* paramValueSizeRet)
{
    if (found.m_kind == kContextShared) {
        return GetSharedContextInfo(static_cast<CrtContext*>(found.m_value), paramName, paramValueSize, paramValue,
                                    paramValueSizeRet);
    }
    const auto query = reinterpret_cast<cl_api_clGetContextInfo>(found.m_value);
    if (paramName == CL_CONTEXT_PROPERTIES) {
        return GetPassThroughProperties(query, context, paramValueSize, paramValue, paramValueSizeRet);
    }
    return query(context, paramName, paramValueSize, paramValue, paramValueSizeRet);
}

// clGetContextInfo of a handle that is not in its home slot of the context index: a context
// further on in its window or in the overflow, or no context.
[[gnu::noinline]] cl_int GetOtherContextInfo(cl_context context,
                                             cl_context_info paramName,
                                             size_t paramValueSize,
                                             void* paramValue,
                                             size_t* paramValueSizeRet)
{
    CrtHandleIndex::Value found;
    if (!FindContext(context, &found)) return CL_INVALID_CONTEXT;
    return GetContextInfoOf(found, context, paramName, paramValueSize, paramValue, paramValueSizeRet);
}

}  // namespace

cl_context CreateContext(const cl_context_properties* properties,
                         cl_uint numDevices,
                         const cl_device_id* devices,
                         CrtContextNotify pfnNotify,
                         void* userData,
                         cl_int* errcodeRet)
{
    const cl_int valid = ValidateContextProperties(properties);
    if (valid != CL_SUCCESS) return Fail(errcodeRet, valid);
    if (devices == nullptr || numDevices == 0 || (pfnNotify == nullptr && userData != nullptr)) {
        return Fail(errcodeRet, CL_INVALID_VALUE);
    }
    DeviceEntry* first = nullptr;
    cl_uint foreign = 0;
    for (cl_uint i = 0; i < numDevices; ++i) {
        DeviceEntry* entry = devices[i] == nullptr ? nullptr : FindDevice(devices[i]);
        if (entry == nullptr) return Fail(errcodeRet, CL_INVALID_DEVICE);
        if (first == nullptr) {
            first = entry;
        } else if (entry->m_backend->m_platform != first->m_backend->m_platform) {
            ++foreign;
        }
    }
    if (foreign == 0) {
        return CreatePassThroughContext(properties, numDevices, devices, first, pfnNotify, userData, errcodeRet);
    }
    return CreateSharedContext(properties, numDevices, devices, pfnNotify, userData, errcodeRet);
}

cl_context CreateContextFromType(const cl_context_properties* properties,
                                 cl_device_type deviceType,
                                 CrtContextNotify pfnNotify,
                                 void* userData,
                                 cl_int* errcodeRet)
{
    // An application linked to the runtime directly may start here, before clGetPlatformIDs.
    InitializePlatform();
    const cl_int valid = ValidateContextProperties(properties);
    if (valid != CL_SUCCESS) return Fail(errcodeRet, valid);
    if (!IsKnownDeviceType(deviceType)) return Fail(errcodeRet, CL_INVALID_DEVICE_TYPE);
    if (pfnNotify == nullptr && userData != nullptr) return Fail(errcodeRet, CL_INVALID_VALUE);

    CrtGlobals& globals = Globals();
    cl_device_id* found = nullptr;
    cl_uint count = 0;
    {
        // Sized under the lock, so sub-devices registered meanwhile cannot overflow it.
        CrtLockGuard guard(globals.m_deviceMap.Lock());
        const size_t entries = globals.m_deviceMap.Entries().size();
        found = new (std::nothrow) cl_device_id[entries == 0 ? 1 : entries];
        if (found == nullptr) return Fail(errcodeRet, CL_OUT_OF_HOST_MEMORY);
        for (const auto& item : globals.m_deviceMap.Entries()) {
            const DeviceEntry* entry = item.second;
            if (entry->m_isRoot == 0) continue;
            const cl_device_id device = reinterpret_cast<cl_device_id>(item.first);
            if (deviceType == CL_DEVICE_TYPE_DEFAULT &&
                (entry->m_type == globals.m_defaultDeviceType || entries == 1)) {
                found[0] = device;
                count = 1;
                break;
            }
            if ((deviceType & entry->m_type) != 0) found[count++] = device;
        }
    }
    cl_context context = count == 0 ? Fail(errcodeRet, CL_DEVICE_NOT_FOUND)
                                    : CreateContext(properties, count, found, pfnNotify, userData, errcodeRet);
    delete[] found;
    return context;
}

cl_int RetainContext(cl_context context)
{
    ContextMapEntry* entry = context == nullptr ? nullptr : Globals().m_contextMap.Find(context);
    if (entry == nullptr) return CL_INVALID_CONTEXT;
    if (entry->m_kind == kContextShared) {
        static_cast<CrtContext*>(entry->m_target)->Retain();
        return CL_SUCCESS;
    }
    const cl_int result = IcdTable(entry->m_target)->clRetainContext(context);
    if (result == CL_SUCCESS) entry->m_appRefs.fetch_add(1, std::memory_order_acq_rel);
    return result;
}

cl_int ReleaseContext(cl_context context)
{
    if (context == nullptr) return CL_INVALID_CONTEXT;
    CrtLockedMap<ContextMapEntry>& map = Globals().m_contextMap;
    ContextMapEntry* entry = nullptr;
    {
        // Pass-through: the counts decide whether this is the last reference. The read, the
        // release and the erase run under the map lock, so two releases racing on one
        // context cannot both read a count of 2 and leave the entry behind. The lookup runs
        // under the same lock, so it is made once.
        CrtLockGuard guard(map.Lock());
        entry = map.Find(context);
        if (entry == nullptr) return CL_INVALID_CONTEXT;
        if (entry->m_kind != kContextShared) {
            const cl_icd_dispatch* table = IcdTable(entry->m_target);
            cl_uint count = 0;
            if (table->clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof(count), &count, nullptr) !=
                CL_SUCCESS) {
                return CL_OUT_OF_HOST_MEMORY;
            }
            const cl_int result = table->clReleaseContext(context);
            // The record goes with the backend's last reference, or with the application's
            // last one: a backend that counts the references of the context's queues and
            // memory objects destroys it later, when the last of them goes, and the runtime
            // sees nothing of that.
            if (result == CL_SUCCESS && (entry->m_appRefs.fetch_sub(1, std::memory_order_acq_rel) == 1 || count == 1)) {
                EraseContextEntry(context, entry);
            }
            return result;
        }
    }

    // Shared: the handle stops naming a context; the backend contexts go with the object,
    // once its queues, events and memory objects are gone too.
    CrtContext* shared = static_cast<CrtContext*>(entry->m_target);
    return ReleaseUserReference(*shared, [&] {
        EraseContextEntry(context, entry);
        return CL_SUCCESS;
    });
}

cl_int GetContextInfo(cl_context context,
                      cl_context_info paramName,
                      size_t paramValueSize,
                      void* paramValue,
                      size_t* paramValueSizeRet)
{
    CrtHandleIndex::Value found;
    if (!Globals().m_contextIndex.FindHome(context, &found)) {
        return GetOtherContextInfo(context, paramName, paramValueSize, paramValue, paramValueSizeRet);
    }
    return GetContextInfoOf(found, context, paramName, paramValueSize, paramValue, paramValueSizeRet);
}
