// Helpers of the image and map tests: the shared stand-in helpers, a shared context with one
// queue per backend, image descriptors and their geometry as the application sees it, byte
// patterns, and the stand-ins' live memory objects.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/call_log.h"
#include "tests/common/runtime_queries.h"
#include "tests/common/shared_context.h"
#include "tests/common/standin_queries.h"

namespace image_test {

using namespace test_common;

// Both stand-ins append their calls to one fresh file, removed when the process ends.
inline std::string EnableCallLog()
{
    static std::string s_path;
    const std::string path = StartCallLog(SuiteTempPath("image", "calls"));
    if (s_path.empty()) atexit([] { unlink(s_path.c_str()); });
    s_path = path;
    return path;
}

inline int LiveMem(const char* base)
{
    return LiveObjects(base, "mem");
}

// Waits (bounded) until both stand-ins hold no memory object, then checks it.
inline void ExpectNoBackendMem()
{
    for (int i = 0; i < 500 && (LiveMem("quellor") != 0 || LiveMem("tarnix") != 0); ++i) usleep(10000);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 0);
}

inline cl_device_id FirstDevice(cl_device_type type)
{
    cl_device_id device = nullptr;
    EXPECT_EQ(clGetDeviceIDs(RuntimePlatform(), type, 1, &device, nullptr), CL_SUCCESS);
    return device;
}

// Bytes that differ from position to position and from seed to seed.
inline std::vector<unsigned char> Pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    uint32_t state = 2166136261u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 16777619u + 0x9E3779B9u;
        bytes[i] = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

inline cl_image_desc Desc(cl_mem_object_type type,
                          size_t width,
                          size_t height = 0,
                          size_t depth = 0,
                          size_t arraySize = 0,
                          size_t rowPitch = 0,
                          size_t slicePitch = 0,
                          cl_mem buffer = nullptr)
{
    cl_image_desc desc = {};
    desc.image_type = type;
    desc.image_width = width;
    desc.image_height = height;
    desc.image_depth = depth;
    desc.image_array_size = arraySize;
    desc.image_row_pitch = rowPitch;
    desc.image_slice_pitch = slicePitch;
    desc.mem_object = buffer;
    return desc;
}

// The extent of an image as the OpenCL API addresses it: pixels per row, rows (a 1D array's
// elements), slices (a 2D array's elements).
struct Geometry {
    cl_mem_object_type m_type;
    size_t m_width;
    size_t m_height;  // 2D, 3D, 2D array
    size_t m_depth;   // 3D
    size_t m_array;   // arrays

    size_t Rows() const
    {
        if (m_type == CL_MEM_OBJECT_IMAGE1D_ARRAY) return m_array;
        return m_type == CL_MEM_OBJECT_IMAGE2D || m_type == CL_MEM_OBJECT_IMAGE3D ||
                       m_type == CL_MEM_OBJECT_IMAGE2D_ARRAY
                   ? m_height
                   : 1;
    }
    size_t Slices() const
    {
        if (m_type == CL_MEM_OBJECT_IMAGE3D) return m_depth;
        return m_type == CL_MEM_OBJECT_IMAGE2D_ARRAY ? m_array : 1;
    }
    cl_image_desc Descriptor(size_t rowPitch = 0, size_t slicePitch = 0) const
    {
        return Desc(m_type, m_width, m_height, m_depth, m_array, rowPitch, slicePitch);
    }
    void Region(size_t* region) const
    {
        region[0] = m_width;
        region[1] = Rows();
        region[2] = Slices();
    }
    // Rows of the store per slice (a 1D array's elements are slices of one row there).
    size_t StoreRowsPerSlice() const { return m_type == CL_MEM_OBJECT_IMAGE1D_ARRAY ? 1 : Rows(); }
    size_t StoreSlices() const { return m_type == CL_MEM_OBJECT_IMAGE1D_ARRAY ? m_array : Slices(); }
};

inline const char* TypeName(cl_mem_object_type type)
{
    switch (type) {
    case CL_MEM_OBJECT_IMAGE1D: return "Image1D";
    case CL_MEM_OBJECT_IMAGE1D_ARRAY: return "Image1DArray";
    case CL_MEM_OBJECT_IMAGE1D_BUFFER: return "Image1DBuffer";
    case CL_MEM_OBJECT_IMAGE2D: return "Image2D";
    case CL_MEM_OBJECT_IMAGE2D_ARRAY: return "Image2DArray";
    case CL_MEM_OBJECT_IMAGE3D: return "Image3D";
    default: return "Other";
    }
}

template <typename T>
T ImageInfo(cl_mem image, cl_image_info name)
{
    T value{};
    EXPECT_EQ(clGetImageInfo(image, name, sizeof(value), &value, nullptr), CL_SUCCESS) << std::hex << name;
    return value;
}

template <typename T>
T MemInfo(cl_mem object, cl_mem_info name)
{
    T value{};
    EXPECT_EQ(clGetMemObjectInfo(object, name, sizeof(value), &value, nullptr), CL_SUCCESS) << std::hex << name;
    return value;
}

inline cl_uint MapCount(cl_mem object)
{
    return MemInfo<cl_uint>(object, CL_MEM_MAP_COUNT);
}

// A block of host memory aligned to 4096 bytes, with `offset` added (an offset that is not a
// multiple of 4096 makes the pointer unusable in place).
struct HostBlock {
    HostBlock(size_t size, size_t offset = 0) : m_offset(offset)
    {
        m_pBase = static_cast<unsigned char*>(aligned_alloc(4096, (size + offset + 4095) / 4096 * 4096));
    }
    ~HostBlock() { free(m_pBase); }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;
    unsigned char* Data() const { return m_pBase + m_offset; }

    unsigned char* m_pBase;
    size_t m_offset;
};

constexpr cl_image_format kRgba8 = {CL_RGBA, CL_UNSIGNED_INT8};

// A shared context over the first CPU and the first GPU device with one queue on each; every
// release at the end is expected to succeed.
struct ImageSetup : SharedContext {
    ImageSetup() { Create(FirstDevice(CL_DEVICE_TYPE_CPU), FirstDevice(CL_DEVICE_TYPE_GPU)); }
    ~ImageSetup()
    {
        for (cl_int status : Release()) EXPECT_EQ(status, CL_SUCCESS);
    }

    // An image; its creation status through `error`, or expected to succeed without it.
    cl_mem Image(cl_mem_flags flags,
                 const cl_image_format& format,
                 const cl_image_desc& desc,
                 void* host = nullptr,
                 cl_int* error = nullptr) const
    {
        cl_int status = 1;
        cl_mem image = clCreateImage(m_context, flags, &format, &desc, host, &status);
        if (error != nullptr) {
            *error = status;
        } else {
            EXPECT_EQ(status, CL_SUCCESS);
        }
        return image;
    }

    cl_mem Buffer(cl_mem_flags flags, size_t size, void* host = nullptr) const
    {
        cl_int status = 1;
        cl_mem buffer = clCreateBuffer(m_context, flags, size, host, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        return buffer;
    }

    // A program of the source built for both devices.
    cl_program Build(const char* source) const
    {
        cl_int status = 1;
        cl_program program = clCreateProgramWithSource(m_context, 1, &source, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        if (program == nullptr) return nullptr;
        const cl_device_id devices[] = {m_cpu, m_gpu};
        EXPECT_EQ(clBuildProgram(program, 2, devices, "", nullptr, nullptr), CL_SUCCESS);
        return program;
    }
};

}  // namespace image_test
