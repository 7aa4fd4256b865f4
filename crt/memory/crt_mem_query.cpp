// Memory object and pipe queries: what only the runtime knows is answered from the runtime
// object, the rest by one backend object.

#include "crt/memory/crt_mem_object.h"
#include "crt/platform/crt_platform.h"

namespace {

// The backend object that answers CL_MEM_USES_SVM_POINTER: the one of the platform's first
// GPU device, whose backend allocates the SVM, when this object lives there; otherwise the
// first live one.
cl_mem SvmAnsweringObject(const CrtMemObject& object)
{
    const cl_device_id gpu = FirstDeviceOfType(CL_DEVICE_TYPE_GPU);
    const cl_mem onGpu = gpu != nullptr ? object.GetBackendMemObject(gpu) : nullptr;
    return IsLiveMem(onGpu) ? onGpu : object.GetFirstBackendMemObject();
}

cl_int AskBackend(cl_mem backend, cl_mem_info paramName, size_t paramValueSize, void* paramValue, size_t* sizeRet)
{
    if (!IsLiveMem(backend)) return CL_INVALID_MEM_OBJECT;
    return IcdOf(backend)->clGetMemObjectInfo(backend, paramName, paramValueSize, paramValue, sizeRet);
}

}  // namespace

cl_int GetMemObjectInfo(CrtMemObject& object,
                        cl_mem_info paramName,
                        size_t paramValueSize,
                        void* paramValue,
                        size_t* paramValueSizeRet)
{
    switch (paramName) {
    case CL_MEM_FLAGS:
        return WriteAnswer(&object.m_flags, sizeof(object.m_flags), paramValueSize, paramValue, paramValueSizeRet);
    case CL_MEM_HOST_PTR: {
        // The application's pointer: kept apart when the object has a separate host copy,
        // else the store it became (plus the origin, for a sub-buffer). A pipe has none.
        void* host = nullptr;
        if ((object.m_flags & CL_MEM_USE_HOST_PTR) != 0 && !object.HasKind(kCrtKindPipe)) {
            host = object.m_pHostPtr != nullptr ? object.m_pHostPtr : object.m_pBstPtr;
        }
        return WriteAnswer(&host, sizeof(host), paramValueSize, paramValue, paramValueSizeRet);
    }
    case CL_MEM_MAP_COUNT: {
        // The runtime keeps the map records, so its own count is the one the maps change.
        const cl_uint count = object.m_mapCount;
        return WriteAnswer(&count, sizeof(count), paramValueSize, paramValue, paramValueSizeRet);
    }
    case CL_MEM_REFERENCE_COUNT: {
        const cl_uint count = static_cast<cl_uint>(object.UserRefs());
        return WriteAnswer(&count, sizeof(count), paramValueSize, paramValue, paramValueSizeRet);
    }
    case CL_MEM_CONTEXT: {
        const cl_context context = object.m_context->Handle();
        return WriteAnswer(&context, sizeof(context), paramValueSize, paramValue, paramValueSizeRet);
    }
    case CL_MEM_ASSOCIATED_MEMOBJECT: {
        // The parent's handle stays valid while the child holds the parent, even after the
        // application's last release of the parent.
        const CrtMemObject* associated = object.AssociatedMemObject();
        const cl_mem handle = associated != nullptr ? associated->Handle() : nullptr;
        return WriteAnswer(&handle, sizeof(handle), paramValueSize, paramValue, paramValueSizeRet);
    }
    case CL_MEM_USES_SVM_POINTER:
        return AskBackend(SvmAnsweringObject(object), paramName, paramValueSize, paramValue, paramValueSizeRet);
    default:
        // CL_MEM_TYPE, CL_MEM_SIZE, CL_MEM_OFFSET and what the runtime does not know.
        return AskBackend(object.GetFirstBackendMemObject(), paramName, paramValueSize, paramValue, paramValueSizeRet);
    }
}

cl_int GetPipeInfo(CrtPipe& pipe,
                   cl_pipe_info paramName,
                   size_t paramValueSize,
                   void* paramValue,
                   size_t* paramValueSizeRet)
{
    const cl_mem backend = pipe.GetFirstBackendMemObject();
    if (backend == nullptr) return CL_INVALID_MEM_OBJECT;
    const cl_icd_dispatch* table = IcdOf(backend);
    if (table->clGetPipeInfo == nullptr) return CL_INVALID_OPERATION;
    return table->clGetPipeInfo(backend, paramName, paramValueSize, paramValue, paramValueSizeRet);
}
