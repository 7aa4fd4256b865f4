// The point of shared images: an image whose rows the GPU backend pads (its width is no
// multiple of the GPU's row alignment) is written through one backend's queue, processed by
// a kernel on the other backend's queue and read back through the first, byte for byte, row
// by row; the store holds the rows at the GPU's pitch. For every image type a kernel takes.
#include <algorithm>

#include "image_test_support.h"

using namespace image_test;

namespace {

constexpr const char* kInvertSource =
    "#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable\n"
    "kernel void Invert1D(read_only image1d_t src, write_only image1d_t dst) {\n"
    "  int x = get_global_id(0); write_imageui(dst, x, (uint4)(255u) - read_imageui(src, x)); }\n"
    "kernel void Invert1DArray(read_only image1d_array_t src, write_only image1d_array_t dst) {\n"
    "  int2 c = (int2)(get_global_id(0), get_global_id(1));\n"
    "  write_imageui(dst, c, (uint4)(255u) - read_imageui(src, c)); }\n"
    "kernel void Invert2D(read_only image2d_t src, write_only image2d_t dst) {\n"
    "  int2 c = (int2)(get_global_id(0), get_global_id(1));\n"
    "  write_imageui(dst, c, (uint4)(255u) - read_imageui(src, c)); }\n"
    "kernel void Invert2DArray(read_only image2d_array_t src, write_only image2d_array_t dst) {\n"
    "  int4 c = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);\n"
    "  write_imageui(dst, c, (uint4)(255u) - read_imageui(src, c)); }\n"
    "kernel void Invert3D(read_only image3d_t src, write_only image3d_t dst) {\n"
    "  int4 c = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);\n"
    "  write_imageui(dst, c, (uint4)(255u) - read_imageui(src, c)); }\n";

struct DataCase {
    const char* m_name;
    Geometry m_geometry;
    const char* m_kernel;
    bool m_cpuFirst;  // written and read on the CPU queue, processed on the GPU queue
};

// 100 RGBA8 pixels are 400 bytes a row: the GPU backend pads every row to 512.
const DataCase kDataCases[] = {
    {"Image2DCpuGpuCpu", {CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0}, "Invert2D", true},
    {"Image2DGpuCpuGpu", {CL_MEM_OBJECT_IMAGE2D, 100, 10, 0, 0}, "Invert2D", false},
    {"Image3DCpuGpuCpu", {CL_MEM_OBJECT_IMAGE3D, 100, 7, 3, 0}, "Invert3D", true},
    {"Image3DGpuCpuGpu", {CL_MEM_OBJECT_IMAGE3D, 100, 7, 3, 0}, "Invert3D", false},
    {"Image2DArrayCpuGpuCpu", {CL_MEM_OBJECT_IMAGE2D_ARRAY, 100, 6, 0, 4}, "Invert2DArray", true},
    {"Image1DArrayCpuGpuCpu", {CL_MEM_OBJECT_IMAGE1D_ARRAY, 100, 0, 0, 5}, "Invert1DArray", true},
    {"Image1DArrayGpuCpuGpu", {CL_MEM_OBJECT_IMAGE1D_ARRAY, 100, 0, 0, 5}, "Invert1DArray", false},
    {"Image1DCpuGpuCpu", {CL_MEM_OBJECT_IMAGE1D, 100, 0, 0, 0}, "Invert1D", true},
};

void PrintTo(const DataCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class ImageData : public ::testing::TestWithParam<DataCase> {};

TEST_P(ImageData, WrittenProcessedOnTheOtherBackendAndReadBackByteExact)
{
    const DataCase& c = GetParam();
    const Geometry& g = c.m_geometry;
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kInvertSource);
    ASSERT_NE(program, nullptr);
    cl_int status = 1;
    cl_kernel kernel = clCreateKernel(program, c.m_kernel, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const cl_command_queue outer = c.m_cpuFirst ? s.m_cpuQueue : s.m_gpuQueue;
    const cl_command_queue inner = c.m_cpuFirst ? s.m_gpuQueue : s.m_cpuQueue;

    const cl_image_desc desc = g.Descriptor();
    cl_mem source = s.Image(CL_MEM_READ_ONLY, kRgba8, desc);
    ASSERT_NE(source, nullptr);
    // The store's layout: the GPU backend's pitches, wider than the pixels of a row.
    const size_t rowPitch = ImageInfo<size_t>(source, CL_IMAGE_ROW_PITCH);
    const size_t slicePitch = ImageInfo<size_t>(source, CL_IMAGE_SLICE_PITCH);
    const size_t rowBytes = g.m_width * 4;
    EXPECT_EQ(rowPitch, 512u);
    const size_t storeRows = g.StoreRowsPerSlice();
    EXPECT_EQ(slicePitch, storeRows * rowPitch);

    // The destination uses application memory laid out as the store, so the store itself can
    // be inspected.
    HostBlock block(slicePitch * g.StoreSlices());
    std::fill_n(block.Data(), slicePitch * g.StoreSlices(), 0xEE);
    const bool layered = g.m_type != CL_MEM_OBJECT_IMAGE2D && g.m_type != CL_MEM_OBJECT_IMAGE1D;
    cl_mem target = s.Image(CL_MEM_WRITE_ONLY | CL_MEM_USE_HOST_PTR, kRgba8,
                            g.Descriptor(rowPitch, layered ? slicePitch : 0), block.Data());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(MemInfo<void*>(target, CL_MEM_HOST_PTR), block.Data());

    size_t region[3];
    g.Region(region);
    const size_t origin[3] = {0, 0, 0};
    const size_t pixels = g.m_width * g.Rows() * g.Slices();
    const std::vector<unsigned char> data = Pattern(pixels * 4, 7);
    cl_event written = nullptr;
    ASSERT_EQ(clEnqueueWriteImage(outer, source, CL_FALSE, origin, region, 0, 0, data.data(), 0, nullptr, &written),
              CL_SUCCESS);

    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof(cl_mem), &source), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 1, sizeof(cl_mem), &target), CL_SUCCESS);
    const cl_uint dims = g.m_type == CL_MEM_OBJECT_IMAGE1D ? 1 : (g.Slices() > 1 ? 3 : 2);
    const size_t global[3] = {region[0], region[1], region[2]};
    cl_event processed = nullptr;
    ASSERT_EQ(clEnqueueNDRangeKernel(inner, kernel, dims, nullptr, global, nullptr, 1, &written, &processed),
              CL_SUCCESS);

    // Read back into a layout of its own, with bytes between the rows that must stay.
    const size_t hostRow = rowBytes + 36;
    const size_t hostSlice = hostRow * g.Rows();
    std::vector<unsigned char> back(hostSlice * g.Slices(), 0xAB);
    ASSERT_EQ(clEnqueueReadImage(outer, target, CL_TRUE, origin, region, hostRow, g.Slices() > 1 ? hostSlice : 0,
                                 back.data(), 1, &processed, nullptr),
              CL_SUCCESS);
    for (size_t z = 0; z < g.Slices(); ++z) {
        for (size_t y = 0; y < g.Rows(); ++y) {
            const size_t pixel = (z * g.Rows() + y) * g.m_width;
            const unsigned char* row = back.data() + z * hostSlice + y * hostRow;
            for (size_t x = 0; x < rowBytes; ++x) {
                ASSERT_EQ(row[x], 255 - data[pixel * 4 + x]) << "slice " << z << " row " << y << " byte " << x;
            }
            for (size_t x = rowBytes; x < hostRow; ++x) ASSERT_EQ(row[x], 0xAB) << "row " << y;
        }
    }
    // The store: each row at the GPU's pitch, the padding after it untouched.
    for (size_t z = 0; z < g.StoreSlices(); ++z) {
        for (size_t y = 0; y < storeRows; ++y) {
            const size_t pixel = (z * storeRows + y) * g.m_width;
            const unsigned char* row = block.Data() + z * slicePitch + y * rowPitch;
            for (size_t x = 0; x < rowBytes; ++x) ASSERT_EQ(row[x], 255 - data[pixel * 4 + x]) << "store row " << y;
            for (size_t x = rowBytes; x < rowPitch; ++x) ASSERT_EQ(row[x], 0xEE) << "store row " << y;
        }
    }
    EXPECT_EQ(clReleaseEvent(processed), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(written), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(target), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(source), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Types,
                         ImageData,
                         ::testing::ValuesIn(kDataCases),
                         [](const ::testing::TestParamInfo<DataCase>& info) { return info.param.m_name; });

// Run first and alone (the suite's CTest fixture): the source the other tests of this file
// build in parallel is then in the engine's cache.
TEST(EngineCache, BuildsTheImageKernels)
{
    ImageSetup s;
    cl_program program = s.Build(kInvertSource);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

}  // namespace
