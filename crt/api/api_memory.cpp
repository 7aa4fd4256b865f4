// Exported entry points: memory objects.

#include <new>

#include "crt/api/crt_api.h"
#include "crt/context/crt_context.h"
#include "crt/memory/crt_mem_object.h"
#include "crt/platform/crt_globals.h"

// Entry points still answering CL_INVALID_OPERATION ignore their arguments.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

// Creates buffers and sub-buffers and manages their references, with the argument checks made here
// before an object is built. Creation picks one status through a chain of checks, then passes a
// new CrtBuffer to CreateMemObjectHandle, which yields the cl_mem. Info queries, destructor
// callbacks and migration answer CL_INVALID_OPERATION.
CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void * host_ptr, cl_int * errcode_ret)
{
    if (!GlobalsAvailable()) {
        if (errcode_ret != nullptr) *errcode_ret = CL_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    CrtContext* shared = SharedContextOf(context);
    cl_int status = CL_SUCCESS;
    if (shared == nullptr) {
        status = CL_INVALID_CONTEXT;
    } else if (size == 0) {
        status = CL_INVALID_BUFFER_SIZE;
    } else if (((flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0) != (host_ptr != nullptr)) {
        status = CL_INVALID_HOST_PTR;
    }
    if (status != CL_SUCCESS) {
        if (errcode_ret != nullptr) *errcode_ret = status;
        return nullptr;
    }
    return CreateMemObjectHandle(new (std::nothrow) CrtBuffer(flags, host_ptr, shared, size), true, errcode_ret);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateSubBuffer(cl_mem buffer, cl_mem_flags flags, cl_buffer_create_type buffer_create_type, const void * buffer_create_info, cl_int * errcode_ret)
{
    if (!GlobalsAvailable()) {
        if (errcode_ret != nullptr) *errcode_ret = CL_OUT_OF_HOST_MEMORY;
        return nullptr;
    }
    // dynamic_cast gives null for a null object and for one that is not a buffer, so one null test
    // below covers both.
    CrtBuffer* parent = dynamic_cast<CrtBuffer*>(MemObjectOf(buffer));
    cl_int status = CL_SUCCESS;
    if (buffer_create_info == nullptr) {
        status = CL_INVALID_VALUE;
    } else if (parent == nullptr || parent->m_pParent != nullptr) {
        // Only buffers have sub-buffers; sub-buffers, images and pipes do not.
        status = CL_INVALID_MEM_OBJECT;
    } else if ((flags & kCrtHostPtrFlags) != 0 || buffer_create_type != CL_BUFFER_CREATE_TYPE_REGION) {
        status = CL_INVALID_VALUE;
    }
    if (status != CL_SUCCESS) {
        if (errcode_ret != nullptr) *errcode_ret = status;
        return nullptr;
    }
    CrtBuffer* sub = new (std::nothrow) CrtBuffer(parent, flags, buffer_create_type, buffer_create_info);
    const cl_mem handle = CreateMemObjectHandle(sub, false, errcode_ret);
    // sub can be null, as the nothrow new does not throw when memory runs out; the parent's flags
    // are taken over only once a handle exists.
    if (handle != nullptr) sub->InheritParentFlags();
    return handle;
}

CL_API_ENTRY cl_int CL_API_CALL clRetainMemObject(cl_mem memobj)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    CrtMemObject* object = MemObjectOf(memobj);
    // The handle is resolved and tested first, since Retain() is called through the resulting
    // pointer.
    if (object == nullptr) return CL_INVALID_MEM_OBJECT;
    object->Retain();
    return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem memobj)
{
    if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
    return ReleaseMemObjectHandle(memobj);
}

CL_API_ENTRY cl_int CL_API_CALL clGetMemObjectInfo(cl_mem memobj, cl_mem_info param_name, size_t param_value_size, void * param_value, size_t * param_value_size_ret)
{
    return CL_INVALID_OPERATION;
}

// pfn_notify is not stored, so it will not run when the object goes away.
CL_API_ENTRY cl_int CL_API_CALL clSetMemObjectDestructorCallback(cl_mem memobj, void (CL_CALLBACK * pfn_notify)(cl_mem memobj, void * user_data), void * user_data)
{
    return CL_INVALID_OPERATION;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueMigrateMemObjects(cl_command_queue command_queue, cl_uint num_mem_objects, const cl_mem * mem_objects, cl_mem_migration_flags flags, cl_uint num_events_in_wait_list, const cl_event * event_wait_list, cl_event * event)
{
    return CL_INVALID_OPERATION;
}

}  // extern "C"
