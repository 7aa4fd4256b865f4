// Kernels of programs of shared contexts: one backend kernel per backend context on which the
// program was built.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "crt/context/crt_context.h"
#include "crt/crt_cl.h"
#include "crt/platform/crt_object.h"
#include "crt/program/crt_program.h"

class CrtKernel : public CrtObject {
public:
    // Holds the program for the kernel's whole life.
    explicit CrtKernel(CrtProgram* program);

    cl_kernel Handle() const { return HandleAs<cl_kernel>(); }

    // The backend kernel of a backend context, or NULL. Never inserts.
    cl_kernel BackendKernelFor(cl_context backendContext) const;
    // Releases every backend kernel in map order; the map is kept. Returns the last failure.
    cl_int ReleaseBackendKernels();

    // What each argument is (memory object, sampler, ...) never changes, so the type-name
    // query that tells it is made once per argument. Sized from the first backend kernel's
    // argument count when the kernel is published; 0 means not known yet.
    void PrepareArgClasses();
    uint8_t ArgTypeClass(cl_uint index) const;
    void SetArgTypeClass(cl_uint index, uint8_t typeClass);

    // Written only while the kernel is created, read afterwards.
    std::map<cl_context, cl_kernel, CrtPointerLess> m_backendKernels;
    CrtRef<CrtProgram> m_program;

private:
    std::unique_ptr<std::atomic<uint8_t>[]> m_argClasses;
    cl_uint m_numArgs = 0;
};

// The CrtKernel behind a runtime kernel handle, or NULL (CL_INVALID_KERNEL).
CrtKernel* KernelOf(cl_kernel kernel);

// Entry-point bodies.
cl_kernel CreateKernel(CrtProgram& program, const char* name, cl_int* errcodeRet);
cl_int CreateKernelsInProgram(CrtProgram& program, cl_uint numKernels, cl_kernel* kernels, cl_uint* numKernelsRet);
cl_kernel CloneKernel(CrtKernel& source, cl_int* errcodeRet);
cl_int RetainKernel(CrtKernel& kernel);
cl_int ReleaseKernel(CrtKernel& kernel);
cl_int GetKernelInfo(CrtKernel& kernel, cl_kernel_info name, size_t size, void* value, size_t* sizeRet);
cl_int GetKernelArgInfo(CrtKernel& kernel,
                        cl_uint index,
                        cl_kernel_arg_info name,
                        size_t size,
                        void* value,
                        size_t* sizeRet);
cl_int GetKernelWorkGroupInfo(CrtKernel& kernel,
                              cl_device_id device,
                              cl_kernel_work_group_info name,
                              size_t size,
                              void* value,
                              size_t* sizeRet);
cl_int GetKernelSubGroupInfo(cl_kernel kernel,
                             cl_device_id device,
                             cl_kernel_sub_group_info name,
                             size_t inputSize,
                             const void* input,
                             size_t size,
                             void* value,
                             size_t* sizeRet);
cl_int GetKernelSubGroupInfoKHR(CrtKernel& kernel,
                                cl_device_id device,
                                cl_kernel_sub_group_info name,
                                size_t inputSize,
                                const void* input,
                                size_t size,
                                void* value,
                                size_t* sizeRet);
cl_int SetKernelArg(CrtKernel& kernel, cl_uint index, size_t size, const void* value);
cl_int SetKernelArgSVMPointer(CrtKernel& kernel, cl_uint index, const void* value);
cl_int SetKernelExecInfo(cl_kernel kernel, cl_kernel_exec_info name, size_t size, const void* value);
