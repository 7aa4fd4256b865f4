// The one shape of every exported entry point: a prologue (the process-wide state exists,
// the handle is an object of the expected kind, nothing thrown escapes), then one call into
// the subsystem that owns the object kind.
//
//   clFlush(queue)               -> return CrtCallOn(&cl_icd_dispatch::clFlush, queue, FlushQueue);
//   clCreateBuffer(ctx, ..., e)  -> return CrtCreateOn(&cl_icd_dispatch::clCreateBuffer, ctx, CreateBuffer, ..., e);
//   clWaitForEvents(n, list)     -> return CrtCall(WaitForEvents, n, list);
//   clCreateContext(..., e)      -> return CrtCreate(CreateContext, ..., e);
//
// CrtCallOn / CrtCreateOn look the first handle up as the kind the body's first parameter
// names and answer that kind's invalid-object code when it is not one. Entry points whose
// checks must come in another order (a version test first, several handles, arguments
// before handles) use CrtCall / CrtCreate, and the subsystem checks in that order.
//
// Given the entry point's dispatch slot first (&cl_icd_dispatch::clFlush), a form also
// serves a backend's own handle in the first handle argument (an object of a pass-through
// context, which the ICD loader would have sent to its backend): the call goes unchanged
// through that handle's own dispatch table, as the loader would make it. CrtCallOn and
// CrtCreateOn always take the slot.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "crt/context/crt_context.h"
#include "crt/context/crt_queue.h"
#include "crt/crt_cl.h"
#include "crt/events/crt_event.h"
#include "crt/memory/crt_mem_object.h"
#include "crt/platform/crt_globals.h"
#include "crt/program/crt_kernel.h"
#include "crt/program/crt_program.h"
#include "crt/program/crt_sampler.h"

// How a handle is looked up as an object of a kind, and the code for a handle that is not one.
template <typename T>
struct CrtHandleKind;

template <>
struct CrtHandleKind<CrtContext> {
    static constexpr cl_int kInvalid = CL_INVALID_CONTEXT;
    static CrtContext* Of(cl_context handle) { return SharedContextOf(handle); }
};
template <>
struct CrtHandleKind<CrtQueue> {
    static constexpr cl_int kInvalid = CL_INVALID_COMMAND_QUEUE;
    static CrtQueue* Of(cl_command_queue handle) { return QueueOf(handle); }
};
template <>
struct CrtHandleKind<CrtEvent> {
    static constexpr cl_int kInvalid = CL_INVALID_EVENT;
    static CrtEvent* Of(cl_event handle) { return EventOf(handle); }
};
template <>
struct CrtHandleKind<CrtUserEvent> {
    static constexpr cl_int kInvalid = CL_INVALID_EVENT;
    static CrtUserEvent* Of(cl_event handle) { return UserEventOf(handle); }
};
template <>
struct CrtHandleKind<CrtMemObject> {
    static constexpr cl_int kInvalid = CL_INVALID_MEM_OBJECT;
    static CrtMemObject* Of(cl_mem handle) { return MemObjectOf(handle); }
};
template <>
struct CrtHandleKind<CrtImage> {
    static constexpr cl_int kInvalid = CL_INVALID_MEM_OBJECT;
    static CrtImage* Of(cl_mem handle) { return ImageOf(handle); }
};
template <>
struct CrtHandleKind<CrtPipe> {
    static constexpr cl_int kInvalid = CL_INVALID_MEM_OBJECT;
    static CrtPipe* Of(cl_mem handle) { return PipeOf(handle); }
};
template <>
struct CrtHandleKind<CrtProgram> {
    static constexpr cl_int kInvalid = CL_INVALID_PROGRAM;
    static CrtProgram* Of(cl_program handle) { return ProgramOf(handle); }
};
template <>
struct CrtHandleKind<CrtKernel> {
    static constexpr cl_int kInvalid = CL_INVALID_KERNEL;
    static CrtKernel* Of(cl_kernel handle) { return KernelOf(handle); }
};
template <>
struct CrtHandleKind<CrtSampler> {
    static constexpr cl_int kInvalid = CL_INVALID_SAMPLER;
    static CrtSampler* Of(cl_sampler handle) { return SamplerOf(handle); }
};

namespace crt_api_detail {

// Runs `body` when the process-wide state exists; `failed` otherwise and when an exception
// (an allocation failure) would leave the entry point.
template <typename Result, typename Body>
Result Guard(Result failed, Body&& body) noexcept
{
    if (!GlobalsAvailable()) return failed;
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

// A creating entry point's refusal: the status through errcode_ret, no handle.
template <typename Result>
Result Refuse(cl_int* errcodeRet, cl_int status)
{
    if (errcodeRet != nullptr) *errcodeRet = status;
    return Result{};
}

// Guard for entry points that return a handle: the refusal goes through errcode_ret.
template <typename Result, typename Body>
Result GuardCreate(cl_int* errcodeRet, Body&& body) noexcept
{
    if (!GlobalsAvailable()) return Refuse<Result>(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    try {
        return body();
    } catch (...) {
        return Refuse<Result>(errcodeRet, CL_OUT_OF_HOST_MEMORY);
    }
}

// The errcode_ret argument: by convention the last argument of a creating entry point.
template <typename... Args>
cl_int* ErrcodeOf(Args&... args)
{
    auto&& last = std::get<sizeof...(Args) - 1>(std::forward_as_tuple(args...));
    static_assert(std::is_same<std::decay_t<decltype(last)>, cl_int*>::value, "errcode_ret must come last");
    return last;
}

// True when `handle` is a backend's own object rather than one of the runtime's.
inline bool ForeignBackendHandle(const void* handle)
{
    return IsBackendHandle(handle);
}

// Contexts are known by the context map alone: a context handle is never read before it is
// found there.
inline bool ForeignBackendHandle(cl_context context)
{
    return IsPassThroughContext(context);
}

}  // namespace crt_api_detail

// Entry points that return a status.
template <typename... Params, typename... Args>
cl_int CrtCall(cl_int (*body)(Params...), Args... args) noexcept
{
    return crt_api_detail::Guard(cl_int{CL_OUT_OF_HOST_MEMORY}, [&] { return body(args...); });
}

// The same, with a backend's own handle as first argument forwarded through its table.
template <typename Slot, typename... Params, typename Handle, typename... Args>
cl_int CrtCall(Slot cl_icd_dispatch::*slot, cl_int (*body)(Params...), Handle handle, Args... args) noexcept
{
    return crt_api_detail::Guard(cl_int{CL_OUT_OF_HOST_MEMORY}, [&] {
        if (crt_api_detail::ForeignBackendHandle(handle)) return (IcdOf(handle)->*slot)(handle, args...);
        return body(handle, args...);
    });
}

// The same on an object of the kind the body takes first; a backend's own handle is
// forwarded through its table.
template <typename Slot, typename T, typename Handle, typename... Params, typename... Args>
cl_int CrtCallOn(Slot cl_icd_dispatch::*slot, Handle handle, cl_int (*body)(T&, Params...), Args... args) noexcept
{
    return crt_api_detail::Guard(cl_int{CL_OUT_OF_HOST_MEMORY}, [&] {
        T* object = CrtHandleKind<T>::Of(handle);
        if (object != nullptr) return body(*object, args...);
        if (crt_api_detail::ForeignBackendHandle(handle)) return (IcdOf(handle)->*slot)(handle, args...);
        return CrtHandleKind<T>::kInvalid;
    });
}

// Entry points that return a handle and store their status through errcode_ret (the last
// argument, passed on to the body, which stores the status on every path it returns by).
template <typename Result, typename... Params, typename... Args>
Result CrtCreate(Result (*body)(Params...), Args... args) noexcept
{
    return crt_api_detail::GuardCreate<Result>(crt_api_detail::ErrcodeOf(args...), [&] { return body(args...); });
}

// The same, with a backend's own handle as first argument forwarded through its table.
template <typename Slot, typename Result, typename... Params, typename Handle, typename... Args>
Result CrtCreate(Slot cl_icd_dispatch::*slot, Result (*body)(Params...), Handle handle, Args... args) noexcept
{
    return crt_api_detail::GuardCreate<Result>(crt_api_detail::ErrcodeOf(args...), [&] {
        if (crt_api_detail::ForeignBackendHandle(handle)) return (IcdOf(handle)->*slot)(handle, args...);
        return body(handle, args...);
    });
}

// The same on an object of the kind the body takes first; a backend's own handle is
// forwarded through its table.
template <typename Slot, typename T, typename Handle, typename Result, typename... Params, typename... Args>
Result CrtCreateOn(Slot cl_icd_dispatch::*slot, Handle handle, Result (*body)(T&, Params...), Args... args) noexcept
{
    cl_int* errcodeRet = crt_api_detail::ErrcodeOf(args...);
    return crt_api_detail::GuardCreate<Result>(errcodeRet, [&]() -> Result {
        T* object = CrtHandleKind<T>::Of(handle);
        if (object != nullptr) return body(*object, args...);
        if (crt_api_detail::ForeignBackendHandle(handle)) return (IcdOf(handle)->*slot)(handle, args...);
        return crt_api_detail::Refuse<Result>(errcodeRet, CrtHandleKind<T>::kInvalid);
    });
}

// Entry points of kinds the runtime does not serve on its own objects: a backend's own
// handle in the first argument is forwarded through its table, anything else is refused
// with CL_INVALID_OPERATION (NULL with that code through errcode_ret for handle-returning
// ones, NULL or nothing for those without a status).
template <typename Slot, typename Handle, typename... Args>
auto CrtForwardOrRefuse(Slot cl_icd_dispatch::*slot, Handle handle, Args... args) noexcept
    -> decltype((IcdOf(handle)->*slot)(handle, args...))
{
    using Result = decltype((IcdOf(handle)->*slot)(handle, args...));
    if constexpr (std::is_same<Result, void>::value) {
        if (GlobalsAvailable() && crt_api_detail::ForeignBackendHandle(handle)) (IcdOf(handle)->*slot)(handle, args...);
    } else if constexpr (std::is_same<Result, cl_int>::value) {
        if (!GlobalsAvailable()) return CL_OUT_OF_HOST_MEMORY;
        if (crt_api_detail::ForeignBackendHandle(handle)) return (IcdOf(handle)->*slot)(handle, args...);
        return CL_INVALID_OPERATION;
    } else {
        cl_int* errcodeRet = nullptr;
        if constexpr (sizeof...(Args) > 0) {
            using Last = std::decay_t<decltype(std::get<sizeof...(Args) - 1>(std::forward_as_tuple(args...)))>;
            if constexpr (std::is_same<Last, cl_int*>::value) errcodeRet = crt_api_detail::ErrcodeOf(args...);
        }
        if (!GlobalsAvailable()) return crt_api_detail::Refuse<Result>(errcodeRet, CL_OUT_OF_HOST_MEMORY);
        if (crt_api_detail::ForeignBackendHandle(handle)) return (IcdOf(handle)->*slot)(handle, args...);
        return crt_api_detail::Refuse<Result>(errcodeRet, CL_INVALID_OPERATION);
    }
}

// Entry points that return an address and no status (NULL when they cannot answer).
template <typename Result, typename... Params, typename... Args>
Result CrtLookup(Result (*body)(Params...), Args... args) noexcept
{
    return crt_api_detail::Guard(Result{}, [&] { return body(args...); });
}

// Entry points that give no status (an address, or nothing at all) on an object of the kind
// the body takes first: a backend's own handle is forwarded through its table, anything else
// gets NULL (or nothing happens).
template <typename Slot, typename T, typename Handle, typename Result, typename... Params, typename... Args>
Result CrtLookupOn(Slot cl_icd_dispatch::*slot, Handle handle, Result (*body)(T&, Params...), Args... args) noexcept
{
    if (!GlobalsAvailable()) return Result();
    try {
        T* object = CrtHandleKind<T>::Of(handle);
        if (object != nullptr) return body(*object, args...);
        if (crt_api_detail::ForeignBackendHandle(handle)) return (IcdOf(handle)->*slot)(handle, args...);
    } catch (...) {
    }
    return Result();
}

// Bodies of entry points that refuse every call with CL_INVALID_OPERATION (kinds not built
// yet, facilities the runtime does not offer on its own objects).
inline cl_int CrtInvalidOperation()
{
    return CL_INVALID_OPERATION;
}
template <typename Result>
Result CrtInvalidOperationHandle(cl_int* errcodeRet)
{
    return crt_api_detail::Refuse<Result>(errcodeRet, CL_INVALID_OPERATION);
}

// The Direct3D resources of the sharing entry points: the SDK's interfaces on Windows, where
// the headers declare these functions, opaque elsewhere.
#if defined(_WIN32)
using CrtD3D10Buffer = ID3D10Buffer;
using CrtD3D10Texture2D = ID3D10Texture2D;
using CrtD3D10Texture3D = ID3D10Texture3D;
using CrtD3D11Buffer = ID3D11Buffer;
using CrtD3D11Texture2D = ID3D11Texture2D;
using CrtD3D11Texture3D = ID3D11Texture3D;
#else
using CrtD3D10Buffer = void;
using CrtD3D10Texture2D = void;
using CrtD3D10Texture3D = void;
using CrtD3D11Buffer = void;
using CrtD3D11Texture2D = void;
using CrtD3D11Texture3D = void;
extern "C" {
CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D10BufferKHR(cl_context context,
                                                           cl_mem_flags flags,
                                                           CrtD3D10Buffer* resource,
                                                           cl_int* errcode_ret);
CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D10Texture2DKHR(cl_context context,
                                                              cl_mem_flags flags,
                                                              CrtD3D10Texture2D* resource,
                                                              cl_uint subresource,
                                                              cl_int* errcode_ret);
CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D10Texture3DKHR(cl_context context,
                                                              cl_mem_flags flags,
                                                              CrtD3D10Texture3D* resource,
                                                              cl_uint subresource,
                                                              cl_int* errcode_ret);
CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D11BufferKHR(cl_context context,
                                                           cl_mem_flags flags,
                                                           CrtD3D11Buffer* resource,
                                                           cl_int* errcode_ret);
CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D11Texture2DKHR(cl_context context,
                                                              cl_mem_flags flags,
                                                              CrtD3D11Texture2D* resource,
                                                              cl_uint subresource,
                                                              cl_int* errcode_ret);
CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D11Texture3DKHR(cl_context context,
                                                              cl_mem_flags flags,
                                                              CrtD3D11Texture3D* resource,
                                                              cl_uint subresource,
                                                              cl_int* errcode_ret);
}  // extern "C"
#endif

extern "C" {

// Graphics-interop entry points whose Khronos headers need Windows SDK types; the
// Direct3D objects are opaque pointers and the enumerations 32-bit values here.
// clSetCommandQueueProperty is declared by the headers.
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D10KHR(cl_platform_id platform,
                                                           cl_uint d3d_device_source,
                                                           void* d3d_object,
                                                           cl_uint d3d_device_set,
                                                           cl_uint num_entries,
                                                           cl_device_id* devices,
                                                           cl_uint* num_devices);
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D11KHR(cl_platform_id platform,
                                                           cl_uint d3d_device_source,
                                                           void* d3d_object,
                                                           cl_uint d3d_device_set,
                                                           cl_uint num_entries,
                                                           cl_device_id* devices,
                                                           cl_uint* num_devices);
CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromDX9MediaAdapterKHR(cl_platform_id platform,
                                                                     cl_uint num_media_adapters,
                                                                     cl_uint* media_adapter_type,
                                                                     void* media_adapters,
                                                                     cl_uint media_adapter_set,
                                                                     cl_uint num_entries,
                                                                     cl_device_id* devices,
                                                                     cl_uint* num_devices);
CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireD3D10ObjectsKHR(cl_command_queue command_queue,
                                                                cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list,
                                                                cl_event* event);
CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseD3D10ObjectsKHR(cl_command_queue command_queue,
                                                                cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list,
                                                                cl_event* event);
CL_API_ENTRY cl_mem CL_API_CALL clCreateFromDX9MediaSurfaceKHR(cl_context context,
                                                               cl_mem_flags flags,
                                                               cl_uint adapter_type,
                                                               void* surface_info,
                                                               cl_uint plane,
                                                               cl_int* errcode_ret);
CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireD3D11ObjectsKHR(cl_command_queue command_queue,
                                                                cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list,
                                                                cl_event* event);
CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseD3D11ObjectsKHR(cl_command_queue command_queue,
                                                                cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list,
                                                                cl_event* event);
CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireDX9MediaSurfacesKHR(cl_command_queue command_queue,
                                                                    cl_uint num_objects,
                                                                    const cl_mem* mem_objects,
                                                                    cl_uint num_events_in_wait_list,
                                                                    const cl_event* event_wait_list,
                                                                    cl_event* event);
CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseDX9MediaSurfacesKHR(cl_command_queue command_queue,
                                                                    cl_uint num_objects,
                                                                    const cl_mem* mem_objects,
                                                                    cl_uint num_events_in_wait_list,
                                                                    const cl_event* event_wait_list,
                                                                    cl_event* event);

}  // extern "C"
