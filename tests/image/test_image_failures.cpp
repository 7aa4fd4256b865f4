// Backend calls of image creation, maps and unmaps that fail: the backend's status comes
// back, nothing is left behind, and a failed map or unmap leaves the outstanding maps as they
// were (an unmap that failed may be made again).
#include <algorithm>
#include <cstring>

#include "image_test_support.h"

using namespace image_test;

namespace {

// The tables below inject -4, the value of this code in the OpenCL headers, so an expected
// kInjected means the backend's own status came through unchanged. Changing one without the other
// breaks the cases.
constexpr cl_int kInjected = CL_MEM_OBJECT_ALLOCATION_FAILURE;  // a code no other path gives

// One failure to inject while an image is created. The test puts m_failure, written as call=code,
// in the environment variable m_variable, and m_status is what the creation must then answer.
struct CreationFailure {
    const char* m_name;
    const char* m_variable;
    const char* m_failure;
    cl_mem_object_type m_type;
    cl_int m_status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failed case would print as raw bytes.
void PrintTo(const CreationFailure& c, std::ostream* os)
{
    *os << c.m_name;
}

const CreationFailure kCreationFailures[] = {
    {"GpuImageParams", "TARNIX_FAIL", "clGetImageParamsVALMO=-4", CL_MEM_OBJECT_IMAGE2D, kInjected},
    {"CpuCreateImage", "QUELLOR_FAIL", "clCreateImage=-4", CL_MEM_OBJECT_IMAGE2D, kInjected},
    {"GpuCreateImage", "TARNIX_FAIL", "clCreateImage=-4", CL_MEM_OBJECT_IMAGE3D, kInjected},
    {"CpuDestructorCallback", "QUELLOR_FAIL", "clSetMemObjectDestructorCallback=-4", CL_MEM_OBJECT_IMAGE2D, kInjected},
    {"GpuDestructorCallback", "TARNIX_FAIL", "clSetMemObjectDestructorCallback=-4", CL_MEM_OBJECT_IMAGE1D_ARRAY,
     kInjected},
    {"CpuCreateImageOfBuffer", "QUELLOR_FAIL", "clCreateImage=-4", CL_MEM_OBJECT_IMAGE1D_BUFFER, kInjected},
};

class ImageCreationFailure : public ::testing::TestWithParam<CreationFailure> {};

TEST_P(ImageCreationFailure, AnswersTheBackendsStatusAndLeavesNothing)
{
    const CreationFailure& c = GetParam();
    const std::string log = EnableCallLog();
    // Set before the ImageSetup exists, so the failure is already in place when the setup and its
    // objects are made.
    SetEnv(c.m_variable, c.m_failure);
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    const bool ofBuffer = c.m_type == CL_MEM_OBJECT_IMAGE1D_BUFFER;
    cl_mem buffer = ofBuffer ? s.Buffer(CL_MEM_READ_WRITE, 8192) : nullptr;
    // Counted after the buffer is made: the buffer legitimately stays alive through the loop, and
    // only what a failed creation adds to this number is a leftover.
    const int buffers = LiveMem("quellor") + LiveMem("tarnix");
    const std::vector<unsigned char> data = Pattern(8192, 60);
    for (const bool copy : {false, true}) {
        // An image of a buffer takes its pixels from that buffer, so OpenCL allows no host data to
        // copy and only the plain round applies.
        if (copy && ofBuffer) continue;
        ResetCallLog();
        // The buffer case needs 1000 * 4 = 4000 of the buffer's 8192 bytes. The largest other
        // case, the 3D image, copies 100 * 4 * 2 * 4 = 3200 bytes, also within the 8192 of the
        // pattern. Each image type ignores the dimensions it doesn't have.
        const cl_image_desc desc =
            ofBuffer ? Desc(c.m_type, 1000, 0, 0, 0, 0, 0, buffer) : Desc(c.m_type, 100, 4, 2, 3);
        // OpenCL statuses are zero or negative, so a 1 that survives the call shows that no status
        // was written.
        cl_int status = 1;
        cl_mem image = s.Image(CL_MEM_READ_WRITE | (copy ? CL_MEM_COPY_HOST_PTR : 0), kRgba8, desc,
                               copy ? const_cast<unsigned char*>(data.data()) : nullptr, &status);
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(status, c.m_status);
        // Polls for up to 500 * 10 ms = 5 s, so that backend objects released a little after the
        // call returns don't count as left behind.
        for (int i = 0; i < 500 && LiveMem("quellor") + LiveMem("tarnix") != buffers; ++i) usleep(10000);
        EXPECT_EQ(LiveMem("quellor") + LiveMem("tarnix"), buffers) << (copy ? "copied" : "plain");
    }
    if (buffer != nullptr) {
        EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    }
    ExpectNoBackendMem();
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Calls,
                         ImageCreationFailure,
                         ::testing::ValuesIn(kCreationFailures),
                         [](const ::testing::TestParamInfo<CreationFailure>& info) { return info.param.m_name; });

// Unlike the codes in the table, this one doesn't fail the creation: the image exists on the GPU
// backend alone, and the CPU backend's refusal shows up only when a command on the CPU queue uses
// the image.
TEST(ImageCreationFailure, ARefusalCodeLeavesTheImageOnTheOtherBackend)
{
    SetEnv("QUELLOR_FAIL", "clCreateImage=-40");  // CL_INVALID_IMAGE_SIZE
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem image = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 16, 16));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 1);
    const size_t zero[3] = {0, 0, 0};
    const size_t region[3] = {16, 16, 1};
    // 16 * 16 pixels of 4 bytes are exactly 1024 bytes.
    std::vector<unsigned char> bytes(1024, 0);
    EXPECT_EQ(clEnqueueReadImage(s.m_cpuQueue, image, CL_TRUE, zero, region, 0, 0, bytes.data(), 0, nullptr, nullptr),
              CL_INVALID_IMAGE_SIZE);
    EXPECT_EQ(clEnqueueReadImage(s.m_gpuQueue, image, CL_TRUE, zero, region, 0, 0, bytes.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(ImageCreationFailure, RowsTheGpuCannotLayOutFailWithItsStatusBeforeAnyStore)
{
    // The pixels of a row fit in a size, their row rounded to the GPU's alignment does not:
    // the GPU backend refuses to lay the image out, and nothing is allocated or created.
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_int status = 1;
    EXPECT_EQ(s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, SIZE_MAX / 8, 1), nullptr, &status),
              nullptr);
    EXPECT_EQ(status, CL_INVALID_IMAGE_SIZE);
    // One layout query and no creation on the CPU backend place the refusal at the layout step.
    EXPECT_EQ(CountCalls(log, "tarnix clGetImageParamsVALMO"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clCreateImage"), 0);
    ExpectNoBackendMem();
}

// The separate kinds are created over the test's own block with CL_MEM_USE_HOST_PTR, the others
// without a host pointer.
enum class Object { kBuffer, kSeparateBuffer, kImage, kSeparateImage };

struct MapFailure {
    const char* m_name;
    const char* m_variable;  // the failing backend's control: its queue makes the call
    const char* m_failure;
    Object m_object;
    bool m_unmap;     // the unmap fails (the map before it is made on the other queue)
    // Read only when the map is the failing command; the map that precedes a failing unmap is
    // never blocking.
    bool m_blocking;  // of the map
    bool m_event;     // asked for
    bool m_bridged;   // the command waits on an event of the other backend
    // Not always the injected code: failing reads and writes hand it on, while a failing finish,
    // flush or user event is expected as CL_OUT_OF_RESOURCES.
    cl_int m_status;
};

void PrintTo(const MapFailure& c, std::ostream* os)
{
    *os << c.m_name;
}

const MapFailure kMapFailures[] = {
    {"BufferSyncRead", "TARNIX_FAIL", "clEnqueueReadBuffer=-4", Object::kBuffer, false, true, true, false, kInjected},
    {"BufferFinish", "QUELLOR_FAIL", "clFinish=-4", Object::kBuffer, false, true, false, false, CL_OUT_OF_RESOURCES},
    {"BufferFlushOfTheOtherQueue", "TARNIX_FAIL", "clFlush=-4", Object::kBuffer, false, true, false, false,
     CL_OUT_OF_RESOURCES},
    {"BufferBridge", "QUELLOR_FAIL", "clCreateUserEvent=-4", Object::kBuffer, false, false, false, true,
     CL_OUT_OF_RESOURCES},
    {"SeparateBufferRead", "TARNIX_FAIL", "clEnqueueReadBuffer=-4", Object::kSeparateBuffer, false, false, false, false,
     kInjected},
    {"ImageSyncRead", "QUELLOR_FAIL", "clEnqueueReadImage=-4", Object::kImage, false, false, true, false, kInjected},
    {"SeparateImageRead", "TARNIX_FAIL", "clEnqueueReadImage=-4", Object::kSeparateImage, false, true, false, false,
     kInjected},
    {"UnmapSyncRead", "TARNIX_FAIL", "clEnqueueReadBuffer=-4", Object::kBuffer, true, false, true, false, kInjected},
    {"UnmapSeparateBufferWriteBack", "QUELLOR_FAIL", "clEnqueueWriteBuffer=-4", Object::kSeparateBuffer, true, false,
     false, false, kInjected},
    {"UnmapSeparateImageWriteBack", "TARNIX_FAIL", "clEnqueueWriteImage=-4", Object::kSeparateImage, true, false, false,
     false, kInjected},
    {"UnmapImageBridge", "TARNIX_FAIL", "clCreateUserEvent=-4", Object::kImage, true, false, false, true,
     CL_OUT_OF_RESOURCES},
};

class MapCallFailure : public ::testing::TestWithParam<MapFailure> {};

TEST_P(MapCallFailure, KeepsTheOutstandingMapsAsTheyWere)
{
    const MapFailure& c = GetParam();
    SetEnv(c.m_variable, c.m_failure);
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    // The queue whose backend fails, and the other one.
    const bool gpuFails = std::string(c.m_variable).rfind("TARNIX", 0) == 0;
    const bool flushFails = std::string(c.m_failure).rfind("clFlush", 0) == 0;
    // The queue that gets the failing command. It is normally that of the backend with the
    // injected failure, but a failing flush is met from the opposite queue. With TARNIX_FAIL,
    // clEnqueueReadBuffer gives true != false, the GPU queue; clFlush gives true != true, the CPU
    // queue.
    cl_command_queue failing = gpuFails != flushFails ? s.m_gpuQueue : s.m_cpuQueue;
    cl_command_queue other = failing == s.m_gpuQueue ? s.m_cpuQueue : s.m_gpuQueue;
    HostBlock block(8192, 8);
    const bool image = c.m_object == Object::kImage || c.m_object == Object::kSeparateImage;
    const bool separate = c.m_object == Object::kSeparateBuffer || c.m_object == Object::kSeparateImage;
    cl_mem object = nullptr;
    const cl_mem_flags flags = CL_MEM_READ_WRITE | (separate ? CL_MEM_USE_HOST_PTR : 0);
    if (image) {
        object = s.Image(flags, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 32, 8), separate ? block.Data() : nullptr);
    } else {
        object = s.Buffer(flags, 4096, separate ? block.Data() : nullptr);
    }
    ASSERT_NE(object, nullptr);
    // Taken with the object already made, so the final comparison covers just what the maps and
    // unmaps created.
    const int live = LiveMem("quellor") + LiveMem("tarnix");
    // Both mapped ranges lie inside their object: columns 2 to 9 and rows 1 to 4 of a 32 by 8
    // image, or bytes 64 to 319 of a 4096 byte buffer.
    const size_t origin[3] = {2, 1, 0};
    const size_t region[3] = {8, 4, 1};
    const auto map = [&](cl_command_queue queue, cl_bool blocking, cl_uint waits, const cl_event* list, cl_event* event,
                         cl_int* status) {
        return image ? clEnqueueMapImage(queue, object, blocking, CL_MAP_READ | CL_MAP_WRITE, origin, region, nullptr,
                                         nullptr, waits, list, event, status)
                     : clEnqueueMapBuffer(queue, object, blocking, CL_MAP_READ | CL_MAP_WRITE, 64, 256, waits, list,
                                          event, status);
    };
    // An event of the other backend, for the bridged cases.
    cl_event foreign = nullptr;
    // Made in every case, bridged or not, so the release at the end needs no condition.
    ASSERT_EQ(clEnqueueMarkerWithWaitList(other, 0, nullptr, &foreign), CL_SUCCESS);
    const cl_uint waits = c.m_bridged ? 1 : 0;
    // OpenCL rejects a list with a count of zero, so the two change together.
    const cl_event* list = c.m_bridged ? &foreign : nullptr;
    // A marker value that is no real event. It must still be here at the end, which shows that a
    // failed command writes no event.
    cl_event event = reinterpret_cast<cl_event>(0x1);
    cl_int status = 1;
    void* mapped = nullptr;
    if (!c.m_unmap) {
        EXPECT_EQ(map(failing, c.m_blocking, waits, list, c.m_event ? &event : nullptr, &status), nullptr);
        EXPECT_EQ(status, c.m_status);
        EXPECT_EQ(MapCount(object), 0u);
        // The object maps normally on the other queue, as if the failed map never was (not
        // blocking, which would flush the failing queue again).
        mapped = map(other, CL_FALSE, 0, nullptr, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        EXPECT_EQ(MapCount(object), 1u);
        EXPECT_EQ(clEnqueueUnmapMemObject(other, object, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    } else {
        // Mapped on the other queue, without blocking, so that the injected failure strikes at the
        // unmap and not here.
        mapped = map(other, CL_FALSE, 0, nullptr, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        EXPECT_EQ(clEnqueueUnmapMemObject(failing, object, mapped, waits, list, c.m_event ? &event : nullptr),
                  c.m_status);
        // Still mapped: the unmap may be made again.
        EXPECT_EQ(MapCount(object), 1u);
        // The same pointer is accepted again, this time on the queue that works, and the count
        // then drops to zero.
        EXPECT_EQ(clEnqueueUnmapMemObject(other, object, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    }
    EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));
    EXPECT_EQ(MapCount(object), 0u);
    // The unmap was only enqueued, so it is completed before backend objects are counted. The
    // failing queue is left alone: in BufferFinish its clFinish is the very call that fails.
    EXPECT_EQ(clFinish(other), CL_SUCCESS);
    EXPECT_EQ(LiveMem("quellor") + LiveMem("tarnix"), live);
    EXPECT_EQ(clReleaseEvent(foreign), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(object), CL_SUCCESS);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Calls,
                         MapCallFailure,
                         ::testing::ValuesIn(kMapFailures),
                         [](const ::testing::TestParamInfo<MapFailure>& info) { return info.param.m_name; });

}  // namespace
