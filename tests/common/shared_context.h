// A shared context over one CPU and one GPU device of the runtime, with one host queue on each.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "crt/crt_cl.h"

namespace test_common {

struct SharedContext {
    cl_device_id m_cpu = nullptr;
    cl_device_id m_gpu = nullptr;
    cl_context m_context = nullptr;
    cl_command_queue m_cpuQueue = nullptr;
    cl_command_queue m_gpuQueue = nullptr;

    SharedContext() = default;
    SharedContext(const SharedContext&) = delete;
    SharedContext& operator=(const SharedContext&) = delete;
    ~SharedContext() { Release(); }

    // Creates the context over both devices and then the two queues, expecting each creation
    // to succeed; no queue is asked for when the context failed.
    void Create(cl_device_id cpu, cl_device_id gpu, cl_command_queue_properties properties = 0)
    {
        m_cpu = cpu;
        m_gpu = gpu;
        const cl_device_id both[] = {m_cpu, m_gpu};
        cl_int status = 1;
        m_context = clCreateContext(nullptr, 2, both, nullptr, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        if (m_context == nullptr) return;
        m_cpuQueue = clCreateCommandQueue(m_context, m_cpu, properties, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        m_gpuQueue = clCreateCommandQueue(m_context, m_gpu, properties, &status);
        EXPECT_EQ(status, CL_SUCCESS);
    }

    // Releases the CPU queue, the GPU queue and the context, those that exist; the statuses of
    // the releases made, in that order.
    std::vector<cl_int> Release()
    {
        std::vector<cl_int> statuses;
        if (m_cpuQueue != nullptr) statuses.push_back(clReleaseCommandQueue(m_cpuQueue));
        if (m_gpuQueue != nullptr) statuses.push_back(clReleaseCommandQueue(m_gpuQueue));
        if (m_context != nullptr) statuses.push_back(clReleaseContext(m_context));
        m_cpuQueue = nullptr;
        m_gpuQueue = nullptr;
        m_context = nullptr;
        return statuses;
    }

    bool Ready() const { return m_context != nullptr && m_cpuQueue != nullptr && m_gpuQueue != nullptr; }
};

}  // namespace test_common
