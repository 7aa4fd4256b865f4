// The vendor extension functions as the tests call them, and the pass-through and shared
// contexts they are called on.
#pragma once

#include "interop_test_support.h"

namespace interop_test {

using Accelerator = void*;
using CreateAcceleratorFn = Accelerator (*)(cl_context, cl_uint, size_t, const void*, cl_int*);
using GetAcceleratorInfoFn = cl_int (*)(Accelerator, cl_uint, size_t, void*, size_t*);
using SetAcceleratorInfoFn = cl_int (*)(Accelerator, cl_uint, size_t, const void*);
using AcceleratorFn = cl_int (*)(Accelerator);
using PerfQueueFn = cl_command_queue (*)(cl_context, cl_device_id, cl_command_queue_properties, cl_uint, cl_int*);
using PerfConfigFn = cl_int (*)(cl_device_id, cl_uint, const cl_uint*, const cl_uint*);
using ProfiledProgramFn = cl_program (*)(cl_context, cl_uint, const char**, const size_t*, void*, cl_uint, cl_int*);
using JournalFn = cl_int (*)(cl_context, void*);
using MediaPakFn = cl_int (*)(cl_command_queue,
                              Accelerator,
                              void*,
                              cl_uint,
                              void*,
                              void*,
                              void*,
                              void*,
                              void*,
                              void*,
                              void*,
                              void*,
                              cl_uint,
                              void*,
                              void*,
                              void*,
                              void*,
                              void*,
                              cl_uint,
                              const cl_event*,
                              cl_event*);
using SurfaceFn = cl_mem (*)(cl_context, cl_mem_flags, void*, void*, cl_uint, cl_int*);
using Dx9ObjectsFn = cl_int (*)(cl_command_queue, cl_uint, const cl_mem*, cl_uint, const cl_event*, cl_event*);

// The vendor functions of the platform, found by name.
struct VendorFunctions {
    // Each lookup is a default member initialiser, so it runs again whenever a VendorFunctions is
    // constructed. The template argument sets the signature the function is called through, and
    // the compiler cannot compare that with the function behind the name, so the name and the
    // alias have to change together.
    CreateAcceleratorFn m_createAccelerator = Extension<CreateAcceleratorFn>("clCreateAcceleratorVALMO");
    GetAcceleratorInfoFn m_getAcceleratorInfo = Extension<GetAcceleratorInfoFn>("clGetAcceleratorInfoVALMO");
    SetAcceleratorInfoFn m_setAcceleratorInfo = Extension<SetAcceleratorInfoFn>("clSetAcceleratorInfoVALMO");
    AcceleratorFn m_retainAccelerator = Extension<AcceleratorFn>("clRetainAcceleratorVALMO");
    AcceleratorFn m_releaseAccelerator = Extension<AcceleratorFn>("clReleaseAcceleratorVALMO");
    PerfQueueFn m_perfQueue = Extension<PerfQueueFn>("clCreatePerfCountersCommandQueueVALMO");
    PerfConfigFn m_perfConfig = Extension<PerfConfigFn>("clSetPerformanceConfigurationVALMO");
    ProfiledProgramFn m_profiledProgram = Extension<ProfiledProgramFn>("clCreateProfiledProgramWithSourceVALMO");
    JournalFn m_journal = Extension<JournalFn>("clCreateKernelProfilingJournalVALMO");
    MediaPakFn m_mediaPak = Extension<MediaPakFn>("clEnqueueMediaPakVALMO");
    SurfaceFn m_surface = Extension<SurfaceFn>("clCreateFromDX9MediaSurfaceVALMO");
    // Acquire and release share one signature, so swapping these two names would still compile;
    // only the strings tell them apart.
    Dx9ObjectsFn m_acquire = Extension<Dx9ObjectsFn>("clEnqueueAcquireDX9ObjectsVALMO");
    Dx9ObjectsFn m_release = Extension<Dx9ObjectsFn>("clEnqueueReleaseDX9ObjectsVALMO");
};

// A pass-through context over the GPU device (with a queue), one over the CPU device, and a
// shared context over both (with a queue on the GPU device).
struct Contexts {
    // The devices come from the platform's device lists and are not released by the destructor.
    // The contexts and queues below are owned, and start null so that the destructor can tell
    // which were created.
    cl_device_id m_cpu = nullptr;
    cl_device_id m_gpu = nullptr;
    cl_context m_gpuContext = nullptr;
    cl_command_queue m_gpuQueue = nullptr;
    cl_context m_cpuContext = nullptr;
    cl_command_queue m_cpuQueue = nullptr;
    cl_context m_shared = nullptr;
    cl_command_queue m_sharedQueue = nullptr;

    // A failed EXPECT records the failure and lets the constructor run on, so a Contexts can exist
    // with null handles. Both device lookups come before the first creation: at(0) throws on an
    // empty list, and a throwing constructor gets no destructor call, so nothing must be owned by
    // then.
    Contexts()
    {
        RuntimePlatform();
        m_cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
        m_gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
        // 1 is no OpenCL status (success is 0, errors are negative), so the first check also fails
        // if the call leaves the status unwritten.
        cl_int status = 1;
        m_gpuContext = clCreateContext(nullptr, 1, &m_gpu, nullptr, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        m_gpuQueue = clCreateCommandQueue(m_gpuContext, m_gpu, 0, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        m_cpuContext = clCreateContext(nullptr, 1, &m_cpu, nullptr, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        m_cpuQueue = clCreateCommandQueue(m_cpuContext, m_cpu, 0, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        const cl_device_id both[] = {m_cpu, m_gpu};
        m_shared = clCreateContext(nullptr, 2, both, nullptr, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        // The shared context covers both devices but has a queue on the GPU only; a test that
        // needs a CPU queue on it must create and release its own.
        m_sharedQueue = clCreateCommandQueue(m_shared, m_gpu, 0, &status);
        EXPECT_EQ(status, CL_SUCCESS);
    }
    // Queues are released before the contexts they were created on. Null handles are skipped, so a
    // creation that failed is not reported a second time as a failed release.
    ~Contexts()
    {
        for (cl_command_queue queue : {m_gpuQueue, m_cpuQueue, m_sharedQueue}) {
            if (queue != nullptr) {
                EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
            }
        }
        for (cl_context context : {m_gpuContext, m_cpuContext, m_shared}) {
            if (context != nullptr) {
                EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
            }
        }
    }
    // A copy would release the same handles again in its own destructor.
    Contexts(const Contexts&) = delete;
    Contexts& operator=(const Contexts&) = delete;
};

// Entry `index` of the BackendExtensionTable of a stand-in handle, called directly.
template <typename Fn>
Fn StandinEntry(const void* handle, int index)
{
    // The handle is read as an array of pointers whose slot 1 holds the table's address. With
    // 8-byte pointers that is byte 8 of the object, and index 3 then reads byte 24 of the table.
    // The handle must be live, and the index is not checked against the table's length.
    void* const* table = static_cast<void* const*>(static_cast<void* const*>(handle)[1]);
    // The entry is an untyped pointer, so the caller's Fn alone decides how it is called and must
    // match the entry at that index.
    return reinterpret_cast<Fn>(table[index]);
}

}  // namespace interop_test
