// CrtContext: construction over several backends, backend-context lookups, queue lists.
#include "crt/context/crt_context.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "crt/context/crt_context_properties.h"
#include "crt/context/crt_queue.h"

namespace {

// The 32-bit word a GPU backend context carries at byte offset 16: 1 marks a context that
// belongs to a shared context.
constexpr size_t kGpuContextMarkerOffset = 16;

void MarkGpuContext(cl_context backendContext)
{
    const uint32_t marker = 1;
    std::memcpy(reinterpret_cast<char*>(backendContext) + kGpuContextMarkerOffset, &marker, sizeof(marker));
}

}  // namespace

CrtContext::CrtContext()
{
    AddKind(kCrtKindContext);
}

CrtContext::~CrtContext()
{
    // The backend contexts live as long as anything of the shared context does: queues,
    // events and memory objects of a released context still create backend objects in them.
    ReleaseBackendContexts();
}

cl_int CrtContext::Construct(const cl_context_properties* properties,
                             cl_uint numDevices,
                             const cl_device_id* devices,
                             CrtContextNotify pfnNotify,
                             void* userData)
{
    CrtGlobals& globals = Globals();
    CrtLockGuard guard(globals.m_deviceMap.Lock());
    cl_device_id* selected = new (std::nothrow) cl_device_id[numDevices];
    if (selected == nullptr) return CL_OUT_OF_HOST_MEMORY;

    cl_int error = CL_SUCCESS;
    for (BackendPlatform* backend : globals.m_backends) {
        cl_uint count = 0;
        DeviceEntry* first = nullptr;
        for (cl_uint i = 0; i < numDevices; ++i) {
            DeviceEntry* entry = globals.m_deviceMap.Find(devices[i]);
            if (entry == nullptr || entry->m_backend->m_platform != backend->m_platform) continue;
            if (first == nullptr) first = entry;
            selected[count++] = devices[i];
        }
        if (count == 0) continue;

        cl_context_properties* list = nullptr;
        if (!ReplacePlatformProperty(properties, backend->m_platform, true, &list)) {
            error = CL_OUT_OF_HOST_MEMORY;
            break;
        }
        cl_int status = CL_SUCCESS;
        cl_context context = first->Saved()->clCreateContext(list, count, selected, pfnNotify, userData, &status);
        delete[] list;
        if (context == nullptr || status != CL_SUCCESS) {
            if (context != nullptr) first->Saved()->clReleaseContext(context);
            error = status != CL_SUCCESS ? status : CL_OUT_OF_HOST_MEMORY;
            break;
        }
        if (first->m_type == CL_DEVICE_TYPE_GPU) MarkGpuContext(context);
        for (cl_uint i = 0; i < count; ++i) NoteMaxAllocSize(*first, selected[i]);

        try {
            CrtSavedTable& saved = m_backendContexts[context];
            std::memcpy(saved.m_slots.data(), first->m_savedDispatch, sizeof(first->m_savedDispatch));
            for (cl_uint i = 0; i < count; ++i) m_deviceContexts[selected[i]] = context;
        } catch (const std::bad_alloc&) {
            if (m_backendContexts.count(context) == 0) first->Saved()->clReleaseContext(context);
            error = CL_OUT_OF_HOST_MEMORY;
            break;
        }
    }
    delete[] selected;
    return error;
}

void CrtContext::NoteMaxAllocSize(const DeviceEntry& entry, cl_device_id device)
{
    cl_ulong size = 0;
    if (entry.Saved()->clGetDeviceInfo(device, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof(size), &size, nullptr) !=
        CL_SUCCESS) {
        size = ~cl_ulong{0};  // a device that cannot tell sets no limit
    }
    if (m_devicesMeasured == 0 || size > m_maxAllocSize) m_maxAllocSize = size;
    m_devicesMeasured = 1;
}

cl_context CrtContext::FindBackendContext(cl_device_id device) const
{
    auto it = m_deviceContexts.find(device);
    return it == m_deviceContexts.end() ? nullptr : it->second;
}

const cl_icd_dispatch* CrtContext::BackendTable(cl_context backendContext) const
{
    auto it = m_backendContexts.find(backendContext);
    return it == m_backendContexts.end() ? nullptr : it->second.Icd();
}

cl_int CrtContext::ReleaseBackendContexts()
{
    // Every backend context is released even when one release fails, so none is leaked;
    // the first failure is reported.
    cl_int result = CL_SUCCESS;
    for (auto& item : m_backendContexts) {
        const cl_int status = item.second.Icd()->clReleaseContext(item.first);
        if (result == CL_SUCCESS) result = status;
    }
    m_backendContexts.clear();
    return result;
}

cl_int CrtContext::AddQueue(CrtQueue* queue)
{
    CrtLockGuard guard(m_queueLock);
    try {
        if (queue->m_onDevice != 0) {
            m_deviceQueues.push_back(queue);
        } else {
            m_hostQueues.push_back(queue->m_backendQueue);
        }
    } catch (const std::bad_alloc&) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    return CL_SUCCESS;
}

cl_int CrtContext::ReleaseQueue(CrtQueue* queue)
{
    CrtLockGuard guard(m_queueLock);
    const cl_int result = IcdOf(queue->m_backendQueue)->clReleaseCommandQueue(queue->m_backendQueue);
    if (queue->m_onDevice != 0) {
        m_deviceQueues.erase(std::remove(m_deviceQueues.begin(), m_deviceQueues.end(), queue), m_deviceQueues.end());
    } else {
        m_hostQueues.erase(std::remove(m_hostQueues.begin(), m_hostQueues.end(), queue->m_backendQueue),
                           m_hostQueues.end());
    }
    return result;
}

cl_int CrtContext::FlushHostQueues()
{
    CrtLockGuard guard(m_queueLock);
    for (cl_command_queue queue : m_hostQueues) {
        const cl_int status = IcdOf(queue)->clFlush(queue);
        if (status != CL_SUCCESS) return status;
    }
    return CL_SUCCESS;
}

cl_command_queue CrtContext::FindDeviceQueueHandle(cl_command_queue backendQueue)
{
    CrtLockGuard guard(m_queueLock);
    for (CrtQueue* queue : m_deviceQueues) {
        if (queue->m_backendQueue == backendQueue) return queue->Handle();
    }
    return nullptr;
}

cl_int CrtContext::SetDefaultDeviceQueue(cl_device_id device, cl_command_queue queue)
{
    const cl_context backendContext = FindBackendContext(device);
    if (backendContext == nullptr) return CL_INVALID_DEVICE;
    // The queue must be one of this context's queues on that device: a queue of another
    // context would hand the backend a queue of a different backend context.
    CrtQueue* object = QueueOf(queue);
    if (object == nullptr || object->m_device != device || object->m_context != this) {
        return CL_INVALID_COMMAND_QUEUE;
    }
    // The platform's version is the highest of its backends: this one may predate the slot.
    const cl_icd_dispatch* table = IcdOf(backendContext);
    if (table->clSetDefaultDeviceCommandQueue == nullptr) return CL_INVALID_OPERATION;
    return table->clSetDefaultDeviceCommandQueue(backendContext, device, object->m_backendQueue);
}

CrtHandleIndex::Value ContextIndexValue(const ContextMapEntry& entry)
{
    CrtHandleIndex::Value value;
    value.m_kind = entry.m_kind;
    value.m_value = entry.m_kind == kContextShared
                        ? entry.m_target
                        : reinterpret_cast<void*>(IcdTable(entry.m_target)->clGetContextInfo);
    return value;
}

bool FindOverflowContext(cl_context context, CrtHandleIndex::Value* out)
{
    if (context == nullptr) return false;
    CrtLockedMap<ContextMapEntry>& map = Globals().m_contextMap;
    CrtLockGuard guard(map.Lock());
    const ContextMapEntry* entry = map.Find(context);
    if (entry == nullptr) return false;
    *out = ContextIndexValue(*entry);
    return true;
}

bool IsPassThroughContext(cl_context context)
{
    CrtHandleIndex::Value found;
    return FindContext(context, &found) && found.m_kind != kContextShared;
}

CrtContext* SharedContextOf(cl_context context)
{
    CrtHandleIndex::Value found;
    if (!FindContext(context, &found) || found.m_kind != kContextShared) return nullptr;
    return static_cast<CrtContext*>(found.m_value);
}
