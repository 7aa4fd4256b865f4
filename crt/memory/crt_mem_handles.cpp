// Public handles of memory objects: creation with its unwinding, and the last release.

#include <new>

#include "crt/memory/crt_mem_object.h"

namespace {

cl_mem Fail(cl_int code, cl_int* errcodeRet)
{
    if (errcodeRet != nullptr) *errcodeRet = code;
    return nullptr;
}

}  // namespace

cl_mem CreateMemObjectHandle(CrtMemObject* object, bool keepHandle, cl_int* errcodeRet)
{
    if (object == nullptr) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
    CrtHandle* handle = NewCrtHandle();
    if (handle == nullptr) {
        object->ReleaseInternal();
        return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
    }
    CrtMemObject* created = nullptr;
    const cl_int status = object->Create(&created);
    if (status != CL_SUCCESS) {
        object->ReleaseBackendObjects();
        object->ReleaseInternal();
        FreeCrtHandle(handle);
        return Fail(status, errcodeRet);
    }
    handle->m_object = created;
    if (keepHandle) object->m_handle = handle;
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    return reinterpret_cast<cl_mem>(handle);
}

cl_int ReleaseMemObjectHandle(cl_mem memobj)
{
    CrtMemObject* object = MemObjectOf(memobj);
    if (object == nullptr) return CL_INVALID_MEM_OBJECT;
    object->RetainInternal();
    if (object->Release() != 0) {
        object->ReleaseInternal();
        return CL_SUCCESS;
    }
    // The internal reference taken above now belongs to the last destructor callback of
    // the backend objects, which may run inside ReleaseBackendObjects.
    CrtHandle* handle = reinterpret_cast<CrtHandle*>(memobj);
    handle->m_object = nullptr;
    const cl_int status = object->ReleaseBackendObjects();
    FreeCrtHandle(handle);
    return status;
}
