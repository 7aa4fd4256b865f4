// Kernel arguments and exec info: set on every backend kernel, with memory objects, samplers
// and device queues replaced by each backend's own object.

#include <cstring>
#include <initializer_list>

#include "crt/context/crt_queue.h"
#include "crt/memory/crt_mem_object.h"
#include "crt/program/crt_kernel.h"
#include "crt/program/crt_sampler.h"

namespace {

using ArgInfoQuery = cl_int(CL_API_CALL*)(cl_kernel, cl_uint, cl_kernel_arg_info, size_t, void*, size_t*);

// What an argument names, once its value is seen.
enum class ArgKind { kPlain, kMemObject, kSampler, kQueue };

// What an argument's type name says (kept per argument by the kernel; 0 is unknown).
enum : uint8_t { kTypeUnknown = 0, kTypeImage, kTypePointer, kTypeSampler, kTypeQueue, kTypeOther };

bool OneOf(const char* name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (std::strcmp(name, candidate) == 0) return true;
    }
    return false;
}

// Only OpenCL's own type names make an object argument: a structure of the program named
// like one ("samplerSettings", "imageInfo") is data, and a pointer is a buffer (or local
// memory) whatever it points to.
uint8_t TypeClassOf(const char* typeName)
{
    const size_t length = std::strlen(typeName);
    if (length > 0 && typeName[length - 1] == '*') return kTypePointer;
    const char* name = std::strncmp(typeName, "__", 2) == 0 ? typeName + 2 : typeName;
    if (OneOf(name, {"image1d_t", "image1d_array_t", "image1d_buffer_t", "image2d_t", "image2d_array_t", "image3d_t",
                     "image2d_depth_t", "image2d_array_depth_t", "image2d_msaa_t", "image2d_array_msaa_t",
                     "image2d_msaa_depth_t", "image2d_array_msaa_depth_t"})) {
        return kTypeImage;
    }
    if (std::strcmp(name, "sampler_t") == 0) return kTypeSampler;
    if (std::strcmp(name, "queue_t") == 0) return kTypeQueue;
    return kTypeOther;
}

// The argument's type class, from the kernel's record or from the type name, which the
// backend kernel of the lowest backend context reports (every build keeps argument
// information for this).
cl_int ArgTypeClass(CrtKernel& kernel, cl_uint index, uint8_t& typeClass)
{
    typeClass = kernel.ArgTypeClass(index);
    if (typeClass != kTypeUnknown) return CL_SUCCESS;
    const cl_kernel backendKernel = kernel.m_backendKernels.begin()->second;
    auto query = reinterpret_cast<ArgInfoQuery>(BackendExtensionEntry(backendKernel, 0));
    if (query == nullptr) query = IcdOf(backendKernel)->clGetKernelArgInfo;
    char name[1024];
    const cl_int status = query(backendKernel, index, CL_KERNEL_ARG_TYPE_NAME, sizeof(name), name, nullptr);
    if (status == CL_KERNEL_ARG_INFO_NOT_AVAILABLE || status == CL_INVALID_VALUE) return CL_OUT_OF_RESOURCES;
    if (status != CL_SUCCESS) return status;
    name[sizeof(name) - 1] = '\0';
    typeClass = TypeClassOf(name);
    kernel.SetArgTypeClass(index, typeClass);
    return CL_SUCCESS;
}

// The handle an object argument's value holds; the value must be exactly one handle.
template <typename Handle>
cl_int HandleArg(size_t size, const void* value, Handle& handle)
{
    if (value == nullptr) return CL_INVALID_ARG_VALUE;
    if (size != sizeof(Handle)) return CL_INVALID_ARG_SIZE;
    std::memcpy(&handle, value, sizeof(Handle));
    return handle == nullptr ? CL_INVALID_ARG_VALUE : CL_SUCCESS;
}

// The objects an argument names, checked before any backend kernel changes.
struct ArgObjects {
    ArgKind m_kind = ArgKind::kPlain;
    CrtMemObject* m_pMem = nullptr;
    CrtSampler* m_pSampler = nullptr;
    CrtQueue* m_pQueue = nullptr;
};

cl_int ClassifyKernelArg(const CrtContext* context, uint8_t typeClass, size_t size, const void* value, ArgObjects& out)
{
    if (typeClass == kTypeImage) {
        cl_mem handle = nullptr;
        const cl_int status = HandleArg(size, value, handle);
        if (status != CL_SUCCESS) return status;
        out.m_kind = ArgKind::kMemObject;
        out.m_pMem = MemObjectOf(handle);
    } else if (typeClass == kTypePointer && value != nullptr) {
        // A global or constant buffer; a NULL handle is passed on as it is. Anything but one
        // handle is left to the backends to judge (they refuse it), never read as a handle.
        cl_mem handle = nullptr;
        if (size != sizeof(cl_mem)) return CL_SUCCESS;
        std::memcpy(&handle, value, sizeof(handle));
        if (handle == nullptr) return CL_SUCCESS;
        out.m_kind = ArgKind::kMemObject;
        out.m_pMem = MemObjectOf(handle);
    } else if (typeClass == kTypeSampler) {
        cl_sampler handle = nullptr;
        const cl_int status = HandleArg(size, value, handle);
        if (status != CL_SUCCESS) return status;
        out.m_kind = ArgKind::kSampler;
        out.m_pSampler = SamplerOf(handle);
        if (out.m_pSampler == nullptr || out.m_pSampler->m_context.Get() != context) return CL_INVALID_SAMPLER;
        return CL_SUCCESS;
    } else if (typeClass == kTypeQueue) {
        cl_command_queue handle = nullptr;
        const cl_int status = HandleArg(size, value, handle);
        if (status != CL_SUCCESS) return status;
        out.m_kind = ArgKind::kQueue;
        out.m_pQueue = QueueOf(handle);
        if (out.m_pQueue == nullptr || !out.m_pQueue->m_onDevice || out.m_pQueue->m_context.Get() != context) {
            return CL_INVALID_DEVICE_QUEUE;
        }
        return CL_SUCCESS;
    } else {
        return CL_SUCCESS;  // scalars, structures, local memory (no value)
    }
    // A memory object of another context has no object on this context's backends.
    if (out.m_pMem == nullptr || out.m_pMem->m_context.Get() != context) return CL_INVALID_MEM_OBJECT;
    return CL_SUCCESS;
}

// Calls `setOne(backendContext, backendKernel)` on every backend kernel in map order; a
// backend that refuses makes the call fail (its argument would differ from the others'),
// the last refusal being reported. `setOne` returns 1 for a backend it skips.
template <typename SetOne>
cl_int SetOnEveryBackend(const CrtKernel& kernel, SetOne&& setOne)
{
    constexpr cl_int kSkipped = 1;
    cl_int result = CL_SUCCESS;
    for (const auto& item : kernel.m_backendKernels) {
        const cl_int status = setOne(item.first, item.second);
        if (status != CL_SUCCESS && status != kSkipped) result = status;
    }
    return result;
}

}  // namespace

cl_int SetKernelArg(CrtKernel& kernel, cl_uint index, size_t size, const void* value)
{
    uint8_t typeClass = kTypeUnknown;
    const cl_int typeStatus = ArgTypeClass(kernel, index, typeClass);
    if (typeStatus != CL_SUCCESS) return typeStatus;
    const CrtContext* context = kernel.m_program->m_context.Get();
    ArgObjects objects;
    const cl_int classified = ClassifyKernelArg(context, typeClass, size, value, objects);
    if (classified != CL_SUCCESS) return classified;
    return SetOnEveryBackend(kernel, [&](cl_context backendContext, cl_kernel backendKernel) -> cl_int {
        const void* arg = value;
        cl_mem mem = nullptr;
        cl_sampler sampler = nullptr;
        switch (objects.m_kind) {
        case ArgKind::kMemObject:
            mem = objects.m_pMem->BackendObjectFor(backendContext);
            // A backend that refused the object never runs a kernel with it.
            if (mem != nullptr && !IsLiveMem(mem)) return 1;
            arg = &mem;
            break;
        case ArgKind::kSampler:
            sampler = objects.m_pSampler->BackendSamplerFor(backendContext);
            arg = &sampler;
            break;
        case ArgKind::kQueue:
            // A device queue is one backend's: the others cannot enqueue on it.
            if (objects.m_pQueue->m_backendContext != backendContext) return 1;
            arg = &objects.m_pQueue->m_backendQueue;
            break;
        case ArgKind::kPlain: break;
        }
        return IcdOf(backendKernel)->clSetKernelArg(backendKernel, index, size, arg);
    });
}

cl_int SetKernelArgSVMPointer(CrtKernel& kernel, cl_uint index, const void* value)
{
    // The context's SVM is usable by every backend as it is.
    return SetOnEveryBackend(kernel, [&](cl_context, cl_kernel backendKernel) -> cl_int {
        const cl_icd_dispatch* table = IcdOf(backendKernel);
        if (table->clSetKernelArgSVMPointer == nullptr) return CL_INVALID_OPERATION;
        return table->clSetKernelArgSVMPointer(backendKernel, index, value);
    });
}

cl_int SetKernelExecInfo(cl_kernel handle, cl_kernel_exec_info name, size_t size, const void* value)
{
    if (handle == nullptr) return CL_INVALID_KERNEL;
    if (value == nullptr) return CL_INVALID_VALUE;
    CrtKernel* kernel = KernelOf(handle);
    if (kernel == nullptr) return CL_INVALID_KERNEL;
    // Exec info is about SVM, which the backend of the platform's first GPU device allocates:
    // only its kernel is told. Without that backend in the kernel there is nothing to tell.
    const cl_device_id gpu = FirstDeviceOfType(CL_DEVICE_TYPE_GPU);
    const cl_context backendContext = gpu == nullptr ? nullptr : kernel->m_program->m_context->FindBackendContext(gpu);
    const cl_kernel target = backendContext == nullptr ? nullptr : kernel->BackendKernelFor(backendContext);
    if (target == nullptr) return CL_INVALID_OPERATION;
    const cl_icd_dispatch* table = IcdOf(target);
    if (table->clSetKernelExecInfo == nullptr) return CL_INVALID_OPERATION;
    return table->clSetKernelExecInfo(target, name, size, value);
}
