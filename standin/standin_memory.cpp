// Memory-object entry points: buffers over the caller's memory, sub-buffers, images, queries,
// destructor callbacks, and the configured refusals.
#include "standin_memory.h"
#include "standin_api.h"
#include "standin_enqueue.h"

#include <cstring>

namespace {

using DestructorNotify = void(CL_CALLBACK*)(cl_mem, void*);

// Carries the application's callback through the engine's single user-data pointer. Once the
// engine accepts the registration, DestructorTrampoline owns the allocation and frees it.
struct DestructorCallback {
    cl_mem m_handle;
    DestructorNotify m_pFunction;
    void* m_pUserData;
};

void CL_CALLBACK DestructorTrampoline(cl_mem, void* data)
{
    auto* callback = static_cast<DestructorCallback*>(data);
    callback->m_pFunction(callback->m_handle, callback->m_pUserData);
    delete callback;
}

// T is the pointed-to type and must be named by the caller, as no argument lets it be deduced:
// Fail<_cl_mem> returns a cl_mem.
template <typename T>
T* Fail(cl_int* errcodeRet, cl_int status)
{
    SiSetError(errcodeRet, status);
    return nullptr;
}

bool IsRefusedFormat(const cl_image_format* format)
{
    const SiConfig& config = SiCfg();
    return format && config.m_refuseImageFormat &&
           format->image_channel_order == config.m_refusedFormat.image_channel_order &&
           format->image_channel_data_type == config.m_refusedFormat.image_channel_data_type;
}

cl_mem CreateImage(cl_context handle,
                   cl_mem_flags flags,
                   const cl_image_format* format,
                   const cl_image_desc* desc,
                   void* hostPtr,
                   cl_int* errcodeRet)
{
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return Fail<_cl_mem>(errcodeRet, CL_INVALID_CONTEXT);
    if (!format) return Fail<_cl_mem>(errcodeRet, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    if (!desc) return Fail<_cl_mem>(errcodeRet, CL_INVALID_IMAGE_DESCRIPTOR);
    if (IsRefusedFormat(format)) return Fail<_cl_mem>(errcodeRet, CL_IMAGE_FORMAT_NOT_SUPPORTED);
    const cl_int limits = SiCheckImage(*context.Get(), flags, *format, *desc);
    if (limits != CL_SUCCESS) return Fail<_cl_mem>(errcodeRet, limits);
    cl_image_desc engineDesc = *desc;
    SiRef<SiMem> buffer;
    if (desc->mem_object) {
        buffer = SiRef<SiMem>(desc->mem_object, SiKind::Mem);
        if (!buffer) return Fail<_cl_mem>(errcodeRet, CL_INVALID_IMAGE_DESCRIPTOR);
        engineDesc.mem_object = static_cast<cl_mem>(buffer->m_pEngine);
    }
    auto create = SI_ENGINE_FN(context->m_pEngine, clCreateImage);
    if (!create) return Fail<_cl_mem>(errcodeRet, CL_INVALID_OPERATION);
    cl_int status = CL_SUCCESS;
    cl_mem engine = create(static_cast<cl_context>(context->m_pEngine), flags, format, &engineDesc, hostPtr, &status);
    if (!engine) return Fail<_cl_mem>(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    return SiWrapMem(engine, context.Get(), buffer.Get(), errcodeRet);
}

}  // namespace

cl_mem SiWrapMem(cl_mem engine, SiContext* context, SiMem* parent, cl_int* errcodeRet)
{
    SiMem* mem = new (std::nothrow) SiMem();
    if (!mem || !SiRegister(mem)) {
        delete mem;
        SI_ENGINE_FN(engine, clReleaseMemObject)(engine);
        return Fail<_cl_mem>(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    }
    SiHoldContext(mem->m_pContext, context);
    SiHold(mem->m_pParent, parent);
    SiSetEngine(mem, engine);
    SiSetError(errcodeRet, CL_SUCCESS);
    return reinterpret_cast<cl_mem>(mem);
}

cl_mem CL_API_CALL SiCreateBuffer(cl_context handle, cl_mem_flags flags, size_t size, void* hostPtr, cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateBuffer, errcodeRet, handle);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return Fail<_cl_mem>(errcodeRet, CL_INVALID_CONTEXT);
    const unsigned long long limit = SiCfg().m_refuseBufferAbove;
    if (limit && size > limit) return Fail<_cl_mem>(errcodeRet, CL_INVALID_BUFFER_SIZE);
    auto create = SI_ENGINE_FN(context->m_pEngine, clCreateBuffer);
    if (!create) return Fail<_cl_mem>(errcodeRet, CL_INVALID_OPERATION);
    cl_int status = CL_SUCCESS;
    cl_mem engine = create(static_cast<cl_context>(context->m_pEngine), flags, size, hostPtr, &status);
    if (!engine) return Fail<_cl_mem>(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    return SiWrapMem(engine, context.Get(), nullptr, errcodeRet);
}

cl_mem CL_API_CALL
SiCreateSubBuffer(cl_mem handle, cl_mem_flags flags, cl_buffer_create_type type, const void* info, cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateSubBuffer, errcodeRet, handle);
    SiRef<SiMem> buffer(handle, SiKind::Mem);
    if (!buffer || buffer->m_isPipe) return Fail<_cl_mem>(errcodeRet, CL_INVALID_MEM_OBJECT);
    const unsigned long long align = SiCfg().m_refuseSubBufferAlign;
    if (align && type == CL_BUFFER_CREATE_TYPE_REGION && info &&
        static_cast<const cl_buffer_region*>(info)->origin % align != 0)
        return Fail<_cl_mem>(errcodeRet, CL_MISALIGNED_SUB_BUFFER_OFFSET);
    auto create = SI_ENGINE_FN(buffer->m_pEngine, clCreateSubBuffer);
    if (!create) return Fail<_cl_mem>(errcodeRet, CL_INVALID_OPERATION);
    cl_int status = CL_SUCCESS;
    cl_mem engine = create(SiEngineMem(buffer), flags, type, info, &status);
    if (!engine) return Fail<_cl_mem>(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    return SiWrapMem(engine, buffer->m_pContext, buffer.Get(), errcodeRet);
}

cl_mem CL_API_CALL SiCreateImage(cl_context context,
                                 cl_mem_flags flags,
                                 const cl_image_format* format,
                                 const cl_image_desc* desc,
                                 void* hostPtr,
                                 cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateImage, errcodeRet, context);
    return CreateImage(context, flags, format, desc, hostPtr, errcodeRet);
}

cl_mem CL_API_CALL SiCreateImage2D(cl_context context,
                                   cl_mem_flags flags,
                                   const cl_image_format* format,
                                   size_t width,
                                   size_t height,
                                   size_t rowPitch,
                                   void* hostPtr,
                                   cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateImage2D, errcodeRet, context);
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = width;
    desc.image_height = height;
    desc.image_row_pitch = rowPitch;
    return CreateImage(context, flags, format, &desc, hostPtr, errcodeRet);
}

cl_mem CL_API_CALL SiCreateImage3D(cl_context context,
                                   cl_mem_flags flags,
                                   const cl_image_format* format,
                                   size_t width,
                                   size_t height,
                                   size_t depth,
                                   size_t rowPitch,
                                   size_t slicePitch,
                                   void* hostPtr,
                                   cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreateImage3D, errcodeRet, context);
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE3D;
    desc.image_width = width;
    desc.image_height = height;
    desc.image_depth = depth;
    desc.image_row_pitch = rowPitch;
    desc.image_slice_pitch = slicePitch;
    return CreateImage(context, flags, format, &desc, hostPtr, errcodeRet);
}

cl_int CL_API_CALL SiRetainMemObject(cl_mem handle)
{
    SI_ENTER(clRetainMemObject, handle);
    return SiRetainHandle(handle, SiKind::Mem);
}

cl_int CL_API_CALL SiReleaseMemObject(cl_mem handle)
{
    SI_ENTER(clReleaseMemObject, handle);
    return SiReleaseHandle(handle, SiKind::Mem);
}

cl_int CL_API_CALL SiGetSupportedImageFormats(cl_context handle,
                                              cl_mem_flags flags,
                                              cl_mem_object_type type,
                                              cl_uint numEntries,
                                              cl_image_format* formats,
                                              cl_uint* numRet)
{
    SI_ENTER(clGetSupportedImageFormats, handle);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return CL_INVALID_CONTEXT;
    if (numEntries == 0 && formats) return CL_INVALID_VALUE;
    SI_ENGINE_OR_FAIL(query, context->m_pEngine, clGetSupportedImageFormats);
    auto engine = static_cast<cl_context>(context->m_pEngine);
    cl_uint count = 0;
    cl_int status = query(engine, flags, type, 0, nullptr, &count);
    if (status != CL_SUCCESS) return status;
    std::vector<cl_image_format> all(count);
    if (count && (status = query(engine, flags, type, count, all.data(), nullptr)) != CL_SUCCESS) return status;
    std::vector<cl_image_format> kept;
    for (const cl_image_format& format : all) {
        if (!IsRefusedFormat(&format)) kept.push_back(format);
    }
    if (formats) {
        for (cl_uint i = 0; i < numEntries && i < kept.size(); ++i) formats[i] = kept[i];
    }
    if (numRet) *numRet = static_cast<cl_uint>(kept.size());
    return CL_SUCCESS;
}

cl_int CL_API_CALL SiGetMemObjectInfo(cl_mem handle, cl_mem_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetMemObjectInfo, handle);
    SiRef<SiMem> mem(handle, SiKind::Mem);
    if (!mem) return CL_INVALID_MEM_OBJECT;
    switch (name) {
    case CL_MEM_CONTEXT: return SiAnswerValue(reinterpret_cast<cl_context>(mem->m_pContext), size, value, ret);
    case CL_MEM_ASSOCIATED_MEMOBJECT: return SiAnswerValue(reinterpret_cast<cl_mem>(mem->m_pParent), size, value, ret);
    case CL_MEM_REFERENCE_COUNT: return SiAnswerValue(cl_uint(mem->m_userRefs.load()), size, value, ret);
    default: break;
    }
    if (mem->m_isPipe) {
        switch (name) {
        case CL_MEM_TYPE: return SiAnswerValue(cl_mem_object_type(CL_MEM_OBJECT_PIPE), size, value, ret);
        case CL_MEM_FLAGS: return SiAnswerValue(mem->m_flags, size, value, ret);
        case CL_MEM_SIZE: return SiAnswerValue(mem->m_pipeSize, size, value, ret);
        case CL_MEM_HOST_PTR: return SiAnswerValue(static_cast<void*>(nullptr), size, value, ret);
        case CL_MEM_OFFSET: return SiAnswerValue(size_t(0), size, value, ret);
        case CL_MEM_MAP_COUNT: return SiAnswerValue(cl_uint(0), size, value, ret);
        default: break;
        }
    }
    return SiEngineInfo(&cl_icd_dispatch::clGetMemObjectInfo, SiEngineMem(mem), name, size, value, ret);
}

cl_int CL_API_CALL SiGetImageInfo(cl_mem handle, cl_image_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetImageInfo, handle);
    SiRef<SiMem> mem(handle, SiKind::Mem);
    if (!mem || mem->m_isPipe) return CL_INVALID_MEM_OBJECT;
    if (name == CL_IMAGE_BUFFER) return SiAnswerValue(reinterpret_cast<cl_mem>(mem->m_pParent), size, value, ret);
    return SiEngineInfo(&cl_icd_dispatch::clGetImageInfo, SiEngineMem(mem), name, size, value, ret);
}

cl_int CL_API_CALL SiSetMemObjectDestructorCallback(cl_mem handle, DestructorNotify notify, void* userData)
{
    SI_ENTER(clSetMemObjectDestructorCallback, handle);
    SiRef<SiMem> mem(handle, SiKind::Mem);
    if (!mem) return CL_INVALID_MEM_OBJECT;
    if (!notify) return CL_INVALID_VALUE;
    if (SiCfg().m_syncDestructors) {
        std::lock_guard<std::mutex> guard(mem->m_lock);
        try {
            mem->m_destructors.push_back({notify, userData});
        } catch (...) {
            return CL_OUT_OF_HOST_MEMORY;
        }
        return CL_SUCCESS;
    }
    SI_ENGINE_OR_FAIL(set, mem->m_pEngine, clSetMemObjectDestructorCallback);
    auto* callback = new (std::nothrow) DestructorCallback{handle, notify, userData};
    if (!callback) return CL_OUT_OF_HOST_MEMORY;
    cl_int status = set(SiEngineMem(mem), &DestructorTrampoline, callback);
    if (status != CL_SUCCESS) delete callback;
    return status;
}

size_t SiPipeStoreSize(cl_uint packetSize, cl_uint maxPackets)
{
    const long long configured = SiCfg().m_pipeStoreSize;
    if (configured >= 0) return static_cast<size_t>(configured);
    // The packets plus a header of read and write positions, one cache line.
    return static_cast<size_t>(packetSize) * maxPackets + 128;
}

cl_int SiCheckPipe(cl_context context, cl_mem_flags flags, cl_uint packetSize, cl_uint maxPackets)
{
    if (!SiIsLive(context, SiKind::Context)) return CL_INVALID_CONTEXT;
    if (flags & ~static_cast<cl_mem_flags>(CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS)) return CL_INVALID_VALUE;
    if (packetSize == 0 || maxPackets == 0 || packetSize > kSiMaxPipePacketSize) return CL_INVALID_PIPE_SIZE;
    return CL_SUCCESS;
}

cl_mem SiCreatePipeOver(cl_context handle,
                        cl_mem_flags flags,
                        cl_uint packetSize,
                        cl_uint maxPackets,
                        void* store,
                        size_t storeSize,
                        cl_int* errcodeRet)
{
    const cl_int check = SiCheckPipe(handle, flags, packetSize, maxPackets);
    if (check != CL_SUCCESS) return Fail<_cl_mem>(errcodeRet, check);
    SiRef<SiContext> context(handle, SiKind::Context);
    if (!context) return Fail<_cl_mem>(errcodeRet, CL_INVALID_CONTEXT);
    const size_t needed = SiPipeStoreSize(packetSize, maxPackets);
    // A caller's store smaller than this pipe needs would be written past its end.
    if (store && storeSize < needed) return Fail<_cl_mem>(errcodeRet, CL_INVALID_PIPE_SIZE);
    const unsigned long long limit = SiCfg().m_refusePipeAbove;
    if (limit && needed > limit) return Fail<_cl_mem>(errcodeRet, CL_INVALID_PIPE_SIZE);
    auto create = SI_ENGINE_FN(context->m_pEngine, clCreateBuffer);
    if (!create) return Fail<_cl_mem>(errcodeRet, CL_INVALID_OPERATION);
    cl_int status = CL_SUCCESS;
    cl_mem_flags engineFlags = CL_MEM_READ_WRITE | (store ? CL_MEM_USE_HOST_PTR : 0);
    cl_mem engine = create(static_cast<cl_context>(context->m_pEngine), engineFlags, needed, store, &status);
    if (!engine) return Fail<_cl_mem>(errcodeRet, status != CL_SUCCESS ? status : CL_OUT_OF_RESOURCES);
    cl_mem pipe = SiWrapMem(engine, context.Get(), nullptr, errcodeRet);
    if (pipe) {
        auto* mem = reinterpret_cast<SiMem*>(pipe);
        mem->m_isPipe = true;
        mem->m_flags = flags ? flags : CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS;
        mem->m_packetSize = packetSize;
        mem->m_maxPackets = maxPackets;
        mem->m_pipeSize = needed;
        mem->m_pPipeHostPtr = store;
    }
    return pipe;
}

cl_mem CL_API_CALL SiCreatePipe(cl_context context,
                                cl_mem_flags flags,
                                cl_uint packetSize,
                                cl_uint maxPackets,
                                const cl_pipe_properties* properties,
                                cl_int* errcodeRet)
{
    SI_ENTER_HANDLE(clCreatePipe, errcodeRet, context);
    if (properties && *properties) return Fail<_cl_mem>(errcodeRet, CL_INVALID_VALUE);
    return SiCreatePipeOver(context, flags, packetSize, maxPackets, nullptr, 0, errcodeRet);
}

cl_int CL_API_CALL SiGetPipeInfo(cl_mem handle, cl_pipe_info name, size_t size, void* value, size_t* ret)
{
    SI_ENTER(clGetPipeInfo, handle);
    SiRef<SiMem> mem(handle, SiKind::Mem);
    if (!mem || !mem->m_isPipe) return CL_INVALID_MEM_OBJECT;
    switch (name) {
    case CL_PIPE_PACKET_SIZE: return SiAnswerValue(mem->m_packetSize, size, value, ret);
    case CL_PIPE_MAX_PACKETS: return SiAnswerValue(mem->m_maxPackets, size, value, ret);
    case CL_PIPE_PROPERTIES: return SiAnswer(nullptr, 0, size, value, ret);
    default: return CL_INVALID_VALUE;
    }
}
