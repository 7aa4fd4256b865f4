// The image formats of a shared context: the union of the backends' formats, each once,
// ordered by data type and then channel order; a format only one backend takes makes images
// that live on that backend only.
#include <algorithm>
#include <set>
#include <utility>

#include "image_test_support.h"

using namespace image_test;

namespace {

using FormatKey = std::pair<cl_channel_type, cl_channel_order>;

// Uses the two-call form of the query: the first call passes no room and learns the count, the
// second fills a vector of that size. The checks are non-fatal and count starts at 0, so a first
// call that fails without writing it gives the caller an empty list; tests that need formats check
// for that themselves.
std::vector<cl_image_format> Formats(cl_context context,
                                     cl_mem_object_type type,
                                     cl_mem_flags flags = CL_MEM_READ_WRITE)
{
    cl_uint count = 0;
    EXPECT_EQ(clGetSupportedImageFormats(context, flags, type, 0, nullptr, &count), CL_SUCCESS);
    std::vector<cl_image_format> formats(count);
    // With no formats the second query must be skipped, because OpenCL rejects a list pointer that
    // comes with zero entries.
    if (count != 0) {
        EXPECT_EQ(clGetSupportedImageFormats(context, flags, type, count, formats.data(), nullptr), CL_SUCCESS);
    }
    return formats;
}

// What a context of the device alone (passed through to its backend) lists.
std::vector<cl_image_format> BackendFormats(cl_device_id device, cl_mem_object_type type, cl_mem_flags flags)
{
    // OpenCL status codes are zero or negative, so starting at 1 makes a call that never writes
    // the status fail the check below.
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    // The list is copied out by value, so it stays usable after the context is released.
    std::vector<cl_image_format> formats = Formats(context, type, flags);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    return formats;
}

// cl_image_format has no comparison operators, so formats are turned into pairs. Putting the data
// type first makes the pair's own ordering the one expected of the list: {0x10D2, 0x10B5} sorts
// before {0x10DE, 0x10B0} although its channel order is the larger.
std::vector<FormatKey> Keys(const std::vector<cl_image_format>& formats)
{
    std::vector<FormatKey> keys;
    for (const cl_image_format& f : formats) keys.emplace_back(f.image_channel_data_type, f.image_channel_order);
    return keys;
}

struct FormatListCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of letters
    // and digits.
    const char* m_name;
    cl_mem_object_type m_type;
    cl_mem_flags m_flags;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FormatListCase& c, std::ostream* os)
{
    *os << c.m_name;
}

const FormatListCase kListCases[] = {
    {"Image2DReadWrite", CL_MEM_OBJECT_IMAGE2D, CL_MEM_READ_WRITE},
    {"Image3DReadOnly", CL_MEM_OBJECT_IMAGE3D, CL_MEM_READ_ONLY},
    {"Image1DBufferWriteOnly", CL_MEM_OBJECT_IMAGE1D_BUFFER, CL_MEM_WRITE_ONLY},
    {"Image2DArrayReadWrite", CL_MEM_OBJECT_IMAGE2D_ARRAY, CL_MEM_READ_WRITE},
};

class MergedFormats : public ::testing::TestWithParam<FormatListCase> {};

// Builds the expected list from two single-device contexts and compares it with the shared
// context's. The std::set drops duplicates and sorts, so the one vector comparison at the end
// checks membership, single occurrence and order together.
TEST_P(MergedFormats, AreTheUnionOfTheBackendsOnceEachInOrder)
{
    const FormatListCase& c = GetParam();
    // The CPU backend lacks one format, the GPU backend another: both are in the union.
    SetEnv("QUELLOR_REFUSE_IMAGE_FORMAT", "0x10B5:0x10D2");  // CL_RGBA, CL_UNORM_INT8
    // The value names the channel order first and the data type second, the reverse of a
    // FormatKey.
    SetEnv("TARNIX_REFUSE_IMAGE_FORMAT", "0x10B0:0x10DE");   // CL_R, CL_FLOAT
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    const std::vector<cl_image_format> cpu = BackendFormats(s.m_cpu, c.m_type, c.m_flags);
    const std::vector<cl_image_format> gpu = BackendFormats(s.m_gpu, c.m_type, c.m_flags);
    ASSERT_FALSE(cpu.empty());
    std::set<FormatKey> expected;
    for (const FormatKey& key : Keys(cpu)) expected.insert(key);
    for (const FormatKey& key : Keys(gpu)) expected.insert(key);
    // Checks the premise of the test: a format refused by one backend has still entered the set
    // through the other. Without these two lines the test could pass with the formats missing from
    // both lists.
    EXPECT_TRUE(expected.count({CL_UNORM_INT8, CL_RGBA}) == 1);
    EXPECT_TRUE(expected.count({CL_FLOAT, CL_R}) == 1);
    const std::vector<FormatKey> merged = Keys(Formats(s.m_context, c.m_type, c.m_flags));
    EXPECT_EQ(merged, std::vector<FormatKey>(expected.begin(), expected.end()));
}

INSTANTIATE_TEST_SUITE_P(Types,
                         MergedFormats,
                         ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<FormatListCase>& info) { return info.param.m_name; });

TEST(MergedFormats, TooFewEntriesIsRefusedWithTheCountWritten)
{
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    const std::vector<cl_image_format> all = Formats(s.m_context, CL_MEM_OBJECT_IMAGE2D);
    // More than two formats guarantees that the single entry offered below is too few.
    ASSERT_GT(all.size(), 2u);
    // The vector has room for the whole list although the first call is told of one entry. The
    // zeros serve as a marker, since no OpenCL channel order has the value 0.
    std::vector<cl_image_format> some(all.size(), cl_image_format{0, 0});
    cl_uint count = 0;
    EXPECT_EQ(clGetSupportedImageFormats(s.m_context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 1, some.data(), &count),
              CL_INVALID_VALUE);
    // The count has to arrive even though the call fails, so that a caller can size its list and
    // try again.
    EXPECT_EQ(count, all.size());
    EXPECT_EQ(some[0].image_channel_order, 0u);
    // Exactly enough entries, and no count pointer.
    EXPECT_EQ(clGetSupportedImageFormats(s.m_context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D,
                                         static_cast<cl_uint>(all.size()), some.data(), nullptr),
              CL_SUCCESS);
    // Comparing vectors rather than sets also requires both calls to give the same order.
    EXPECT_EQ(Keys(some), Keys(all));
}

TEST(MergedFormats, ABackendsFailureIsTheAnswer)
{
    // The second call of the second backend asked fails: no list is given.
    SetEnv("QUELLOR_FAIL", "clGetSupportedImageFormats=-5");
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    // An arbitrary value that shows whether the failed call touched the count; it must come back
    // unchanged, not as a partial total.
    cl_uint count = 99;
    EXPECT_EQ(clGetSupportedImageFormats(s.m_context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &count),
              CL_OUT_OF_RESOURCES);
    EXPECT_EQ(count, 99u);
}

TEST(FormatOfOneBackend, ImageLivesOnTheBackendThatTakesItOnly)
{
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_REFUSE_IMAGE_FORMAT", "0x10B5:0x10D2");  // CL_RGBA, CL_UNORM_INT8
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    const std::vector<FormatKey> merged = Keys(Formats(s.m_context, CL_MEM_OBJECT_IMAGE2D));
    EXPECT_EQ(std::count(merged.begin(), merged.end(), FormatKey{CL_UNORM_INT8, CL_RGBA}), 1);

    // Clears what setup and the format query logged, so the counts below cover the image creation
    // alone.
    ResetCallLog();
    const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    cl_mem image = s.Image(CL_MEM_READ_WRITE, format, Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10));
    ASSERT_NE(image, nullptr);
    // The refusing backend is asked once and its refusal does not fail the shared image; the live
    // counts then show one object, on the other backend.
    EXPECT_EQ(CountCalls(log, "quellor clCreateImage"), 1);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 1);
    // A packed row takes 100 * 4 = 400 bytes, so the expected 512 includes padding and cannot be
    // derived from the width alone.
    EXPECT_EQ(ImageInfo<size_t>(image, CL_IMAGE_ROW_PITCH), 512u);

    const std::vector<unsigned char> data = Pattern(4000, 21);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {100, 10, 1};
    ASSERT_EQ(clEnqueueWriteImage(s.m_gpuQueue, image, CL_TRUE, origin, region, 0, 0, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    ResetCallLog();
    std::vector<unsigned char> back(4000, 0);
    EXPECT_EQ(clEnqueueReadImage(s.m_cpuQueue, image, CL_TRUE, origin, region, 0, 0, back.data(), 0, nullptr, nullptr),
              CL_IMAGE_FORMAT_NOT_SUPPORTED);
    const cl_uint color[4] = {1, 2, 3, 4};
    EXPECT_EQ(clEnqueueFillImage(s.m_cpuQueue, image, color, origin, region, 0, nullptr, nullptr),
              CL_IMAGE_FORMAT_NOT_SUPPORTED);
    // Mapping returns a pointer, so its error comes through status and the null result is checked
    // separately.
    cl_int status = 1;
    EXPECT_EQ(clEnqueueMapImage(s.m_cpuQueue, image, CL_FALSE, CL_MAP_READ, origin, region, nullptr, nullptr, 0,
                                nullptr, nullptr, &status),
              nullptr);
    EXPECT_EQ(status, CL_IMAGE_FORMAT_NOT_SUPPORTED);
    // None of the three refused commands may leave a trace on the CPU backend, not even a failed
    // call.
    EXPECT_TRUE(CallsOf(log, "quellor").empty());
    // Reading on the GPU queue afterwards shows that the refused fill and read left the contents
    // as written.
    ASSERT_EQ(clEnqueueReadImage(s.m_gpuQueue, image, CL_TRUE, origin, region, 0, 0, back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == data);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(FormatOfNoBackend, IsNotListedAndItsImageFails)
{
    SetEnv("QUELLOR_REFUSE_IMAGE_FORMAT", "0x10B5:0x10D2");
    SetEnv("TARNIX_REFUSE_IMAGE_FORMAT", "0x10B5:0x10D2");
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    const std::vector<FormatKey> merged = Keys(Formats(s.m_context, CL_MEM_OBJECT_IMAGE2D));
    EXPECT_EQ(std::count(merged.begin(), merged.end(), FormatKey{CL_UNORM_INT8, CL_RGBA}), 0);
    cl_int status = 1;
    const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    // The creation must report its error through status and return null, and the check after it
    // confirms that no backend object was left behind.
    EXPECT_EQ(s.Image(CL_MEM_READ_WRITE, format, Desc(CL_MEM_OBJECT_IMAGE2D, 100, 10), nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_IMAGE_FORMAT_NOT_SUPPORTED);
    ExpectNoBackendMem();
}

}  // namespace
