// Kernel queries: answered by the runtime, by the first backend kernel, or by the backend of
// the device asked about.

#include <cstring>

#include "crt/platform/crt_platform.h"
#include "crt/program/crt_kernel.h"

namespace {

cl_kernel FirstBackendKernel(const CrtKernel& kernel)
{
    return kernel.m_backendKernels.empty() ? nullptr : kernel.m_backendKernels.begin()->second;
}

// The backend context that answers a query about a device: the device's own, or with no
// device the only backend the program was built on. CL_INVALID_DEVICE when there is none or
// the kernel has no backend kernel there.
cl_int DeviceBackend(const CrtKernel& kernel, cl_device_id device, cl_context& backendContext, cl_kernel& backendKernel)
{
    if (device != nullptr) {
        backendContext = kernel.m_program->m_context->FindBackendContext(device);
    } else {
        const std::vector<cl_context> built = kernel.m_program->BuiltContexts();
        if (built.size() != 1) return CL_INVALID_DEVICE;
        backendContext = built.front();
    }
    backendKernel = backendContext == nullptr ? nullptr : kernel.BackendKernelFor(backendContext);
    return backendKernel == nullptr ? CL_INVALID_DEVICE : CL_SUCCESS;
}

}  // namespace

cl_int GetKernelInfo(CrtKernel& kernel, cl_kernel_info name, size_t size, void* value, size_t* sizeRet)
{
    switch (name) {
    case CL_KERNEL_REFERENCE_COUNT: return AnswerOf(static_cast<cl_uint>(kernel.UserRefs()), size, value, sizeRet);
    case CL_KERNEL_CONTEXT: return AnswerOf(kernel.m_program->m_context->Handle(), size, value, sizeRet);
    case CL_KERNEL_PROGRAM: return AnswerOf(kernel.m_program->Handle(), size, value, sizeRet);
    default: break;
    }
    const cl_kernel target = FirstBackendKernel(kernel);
    return IcdOf(target)->clGetKernelInfo(target, name, size, value, sizeRet);
}

cl_int GetKernelArgInfo(CrtKernel& kernel,
                        cl_uint index,
                        cl_kernel_arg_info name,
                        size_t size,
                        void* value,
                        size_t* sizeRet)
{
    const cl_kernel target = FirstBackendKernel(kernel);
    return IcdOf(target)->clGetKernelArgInfo(target, index, name, size, value, sizeRet);
}

cl_int GetKernelWorkGroupInfo(CrtKernel& kernel,
                              cl_device_id device,
                              cl_kernel_work_group_info name,
                              size_t size,
                              void* value,
                              size_t* sizeRet)
{
    cl_context backendContext = nullptr;
    cl_kernel backendKernel = nullptr;
    const cl_int status = DeviceBackend(kernel, device, backendContext, backendKernel);
    if (status != CL_SUCCESS) return status;
    return IcdOf(backendContext)->clGetKernelWorkGroupInfo(backendKernel, device, name, size, value, sizeRet);
}

cl_int GetKernelSubGroupInfo(cl_kernel handle,
                             cl_device_id device,
                             cl_kernel_sub_group_info name,
                             size_t inputSize,
                             const void* input,
                             size_t size,
                             void* value,
                             size_t* sizeRet)
{
    if (Globals().m_version.load(std::memory_order_acquire) < 21) return CL_INVALID_DEVICE;
    CrtKernel* kernel = KernelOf(handle);
    if (kernel == nullptr) return CL_INVALID_KERNEL;
    cl_context backendContext = nullptr;
    cl_kernel backendKernel = nullptr;
    const cl_int status = DeviceBackend(*kernel, device, backendContext, backendKernel);
    if (status != CL_SUCCESS) return status;
    const cl_icd_dispatch* table = IcdOf(backendContext);
    if (table->clGetKernelSubGroupInfo == nullptr) return CL_INVALID_DEVICE;
    return table->clGetKernelSubGroupInfo(backendKernel, device, name, inputSize, input, size, value, sizeRet);
}

cl_int GetKernelSubGroupInfoKHR(CrtKernel& kernel,
                                cl_device_id device,
                                cl_kernel_sub_group_info name,
                                size_t inputSize,
                                const void* input,
                                size_t size,
                                void* value,
                                size_t* sizeRet)
{
    cl_context backendContext = nullptr;
    cl_kernel backendKernel = nullptr;
    const cl_int status = DeviceBackend(kernel, device, backendContext, backendKernel);
    if (status != CL_SUCCESS) return status;
    const cl_icd_dispatch* table = IcdOf(backendContext);
    if (table->clGetKernelSubGroupInfoKHR == nullptr) return CL_INVALID_DEVICE;
    return table->clGetKernelSubGroupInfoKHR(backendKernel, device, name, inputSize, input, size, value, sizeRet);
}
