// The runtime's platform and its first GPU and CPU device as an application sees them through
// the system ICD loader (ocl-icd), pointed at a vendors directory of the build.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "crt/crt_cl.h"

namespace test_common {

struct LoaderSetup {
    cl_platform_id m_platform = nullptr;
    cl_device_id m_gpu = nullptr;
    cl_device_id m_cpu = nullptr;

    explicit LoaderSetup(const char* vendorsDir)
    {
        // The loader reads OCL_ICD_VENDORS at its first call.
        setenv("OCL_ICD_VENDORS", vendorsDir, 1);
        cl_uint count = 0;
        EXPECT_EQ(clGetPlatformIDs(1, &m_platform, &count), CL_SUCCESS);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(clGetDeviceIDs(m_platform, CL_DEVICE_TYPE_GPU, 1, &m_gpu, nullptr), CL_SUCCESS);
        EXPECT_EQ(clGetDeviceIDs(m_platform, CL_DEVICE_TYPE_CPU, 1, &m_cpu, nullptr), CL_SUCCESS);
    }
};

}  // namespace test_common
