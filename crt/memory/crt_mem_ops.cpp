// Memory-object entry-point bodies: buffer, sub-buffer and pipe creation with its
// unwinding, retain, the last release and destructor callbacks.

#include <new>

#include "crt/memory/crt_mem_object.h"

namespace {

cl_mem Fail(cl_int code, cl_int* errcodeRet)
{
    if (errcodeRet != nullptr) *errcodeRet = code;
    return nullptr;
}

}  // namespace

cl_mem CreateMemObjectHandle(CrtMemObject* object, cl_int* errcodeRet)
{
    if (object == nullptr) return Fail(CL_OUT_OF_HOST_MEMORY, errcodeRet);
    CrtMemObject* created = nullptr;
    const cl_int status = object->Create(&created);
    if (status != CL_SUCCESS) {
        object->ReleaseBackendObjects();
        object->ReleaseInternal();
        return Fail(status, errcodeRet);
    }
    created->Publish();
    if (errcodeRet != nullptr) *errcodeRet = CL_SUCCESS;
    return created->Handle();
}

cl_mem CreateBuffer(CrtContext& context, cl_mem_flags flags, size_t size, void* hostPtr, cl_int* errcodeRet)
{
    const cl_int flagStatus = CheckMemFlags(flags);
    if (flagStatus != CL_SUCCESS) return Fail(flagStatus, errcodeRet);
    // No device takes a buffer above its allocation limit; refusing it here also keeps every
    // size the store computes far from overflow.
    if (size == 0 || size > context.MaxAllocSize()) return Fail(CL_INVALID_BUFFER_SIZE, errcodeRet);
    if (((flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0) != (hostPtr != nullptr)) {
        return Fail(CL_INVALID_HOST_PTR, errcodeRet);
    }
    return CreateMemObjectHandle(new (std::nothrow) CrtBuffer(flags, hostPtr, &context, size), errcodeRet);
}

cl_mem CreateSubBuffer(cl_mem buffer,
                       cl_mem_flags flags,
                       cl_buffer_create_type createType,
                       const void* createInfo,
                       cl_int* errcodeRet)
{
    if (createInfo == nullptr) return Fail(CL_INVALID_VALUE, errcodeRet);
    CrtBuffer* parent = BufferOf(buffer);
    // Only buffers have sub-buffers; sub-buffers, images and pipes do not.
    if (parent == nullptr || parent->m_parent != nullptr) return Fail(CL_INVALID_MEM_OBJECT, errcodeRet);
    if ((flags & kCrtHostPtrFlags) != 0 || createType != CL_BUFFER_CREATE_TYPE_REGION ||
        CheckSubBufferFlags(flags, parent->m_flags) != CL_SUCCESS) {
        return Fail(CL_INVALID_VALUE, errcodeRet);
    }
    CrtBuffer* sub = new (std::nothrow) CrtBuffer(parent, flags, createType, createInfo);
    const cl_mem handle = CreateMemObjectHandle(sub, errcodeRet);
    if (handle != nullptr) sub->InheritParentFlags();
    return handle;
}

cl_mem CreatePipe(CrtContext& context,
                  cl_mem_flags flags,
                  cl_uint packetSize,
                  cl_uint maxPackets,
                  const cl_pipe_properties*,
                  cl_int* errcodeRet)
{
    // The code a backend answers for these sizes, so that a shared context answers as a
    // context of one backend would. The properties are reserved and never passed on.
    if (packetSize == 0 || maxPackets == 0) return Fail(CL_INVALID_PIPE_SIZE, errcodeRet);
    return CreateMemObjectHandle(new (std::nothrow) CrtPipe(packetSize, maxPackets, flags, &context), errcodeRet);
}

cl_int RetainMemObject(CrtMemObject& object)
{
    object.Retain();
    return CL_SUCCESS;
}

cl_int ReleaseMemObject(CrtMemObject& object)
{
    // The backend objects' destructor callbacks hold the object until the last has run.
    return ReleaseUserReference(object, [&] { return object.ReleaseBackendObjects(); });
}

cl_int SetMemObjectDestructorCallback(CrtMemObject& object, CrtMemDestructorNotify notify, void* userData)
{
    return object.SetDestructorCallback(notify, userData);
}
