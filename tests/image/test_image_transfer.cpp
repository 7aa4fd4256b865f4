// Image transfer commands on shared queues: fills of every merged format on both backends,
// copies between images and buffers across the backends, images absent on the queue's
// backend, objects of the wrong kind, host access, the flush before blocking commands and
// the ranges the backends judge.
#include <algorithm>
#include <cstring>
#include <functional>

#include "image_test_support.h"

using namespace image_test;

namespace {

// Positions of the colour's r, g, b, a channels among a pixel's channels (-1: not stored).
bool ChannelPlaces(cl_channel_order order, int* place, size_t* count)
{
    struct Layout {
        cl_channel_order m_order;
        int m_place[4];
        size_t m_count;
    };
    // Each entry is indexed by colour channel and gives a position in the pixel. For CL_BGRA {2,
    // 1, 0, 3} puts red third and blue first; intensity and luminance store the red value alone.
    static const Layout kLayouts[] = {
        {CL_R, {0, -1, -1, -1}, 1}, {CL_A, {-1, -1, -1, 0}, 1},         {CL_RG, {0, 1, -1, -1}, 2},
        {CL_RA, {0, -1, -1, 1}, 2}, {CL_RGBA, {0, 1, 2, 3}, 4},         {CL_BGRA, {2, 1, 0, 3}, 4},
        {CL_ARGB, {1, 2, 3, 0}, 4}, {CL_INTENSITY, {0, -1, -1, -1}, 1}, {CL_LUMINANCE, {0, -1, -1, -1}, 1},
    };
    for (const Layout& layout : kLayouts) {
        if (layout.m_order != order) continue;
        std::copy(layout.m_place, layout.m_place + 4, place);
        *count = layout.m_count;
        return true;
    }
    // An unknown order leaves place and count unwritten, so the caller must not use them after
    // false.
    return false;
}

// The fill colour of a data type (float, int or uint, as clEnqueueFillImage takes it) and the
// bytes of each of its r, g, b, a channels once stored.
struct FillColour {
    // Four channels of 4 bytes, whatever the image's own data type: clEnqueueFillImage converts
    // from this form to the stored one.
    unsigned char m_colour[16];
    // Within one colour all four have the same length, the channel size of the data type; PixelOf
    // relies on this when it measures the first.
    std::vector<unsigned char> m_channels[4];
};

// Copies the value's memory as it stands, so the bytes are in host byte order, the order in which
// image data is read back.
template <typename T>
std::vector<unsigned char> BytesOf(T value)
{
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Taking the arrays by reference keeps their length, so sizeof(given) is the full 16 bytes and not
// the size of a pointer. S is deduced from the braced list, which works only if its elements share
// one type; hence the cast on each value in the callers.
template <typename C, typename S>
void SetColour(FillColour& colour, const C (&given)[4], const S (&stored)[4])
{
    std::memcpy(colour.m_colour, given, sizeof(given));
    for (int i = 0; i < 4; ++i) colour.m_channels[i] = BytesOf(stored[i]);
}

// Gives one of two colours for a data type together with the bytes expected in the image. The
// colours differ in red for all types handled, so most layouts can tell the two fills apart; a
// type not handled returns false and leaves colour untouched.
bool ColourOf(cl_channel_type type, bool second, FillColour& colour)
{
    // Values that a conversion rounding either way stores alike: 0.2 is a whole 51 of 255 and
    // lies far from a halfway case elsewhere.
    const float f[4] = {second ? 0.0f : 1.0f, 0.2f, second ? 1.0f : 0.0f, -1.0f};
    // All values fit in a signed 8-bit channel, so the narrower types store them unchanged and
    // saturation plays no part in the expected bytes.
    const cl_int i[4] = {second ? 5 : -3, 7, -100, second ? -1 : 100};
    // None exceeds 200, so they fit in an unsigned 8-bit channel too.
    const cl_uint u[4] = {second ? 9u : 3u, 7u, 200u, second ? 0u : 100u};
    switch (type) {
    case CL_UNORM_INT8:
        // Unsigned normalised channels clamp to the range 0 to 1, so the alpha of -1 is stored as
        // 0.
        SetColour(colour, f, {uint8_t(second ? 0 : 255), uint8_t(51), uint8_t(second ? 255 : 0), uint8_t(0)});
        return true;
    case CL_UNORM_INT16:
        // 0.2 * 65535 is exactly 13107, again with nothing to round.
        SetColour(colour, f,
                  {uint16_t(second ? 0 : 65535), uint16_t(13107), uint16_t(second ? 65535 : 0), uint16_t(0)});
        return true;
    case CL_SNORM_INT8:
        // 0.2 * 127 = 25.4, which gives 25, and -1 maps to -127 rather than -128 because the scale
        // is symmetric.
        SetColour(colour, f, {int8_t(second ? 0 : 127), int8_t(25), int8_t(second ? 127 : 0), int8_t(-127)});
        return true;
    case CL_SNORM_INT16:
        // 0.2 * 32767 = 6553.4, which gives 6553.
        SetColour(colour, f,
                  {int16_t(second ? 0 : 32767), int16_t(6553), int16_t(second ? 32767 : 0), int16_t(-32767)});
        return true;
    case CL_HALF_FLOAT:
        // These are the bit patterns of half floats: 0x3C00 is 1, 0xBC00 is -1, and 0x3266 is the
        // half nearest to 0.2.
        SetColour(colour, f,
                  {uint16_t(second ? 0 : 0x3C00), uint16_t(0x3266), uint16_t(second ? 0x3C00 : 0), uint16_t(0xBC00)});
        return true;
    case CL_FLOAT: SetColour(colour, f, f); return true;
    case CL_SIGNED_INT8: SetColour(colour, i, {int8_t(i[0]), int8_t(i[1]), int8_t(i[2]), int8_t(i[3])}); return true;
    case CL_SIGNED_INT16:
        SetColour(colour, i, {int16_t(i[0]), int16_t(i[1]), int16_t(i[2]), int16_t(i[3])});
        return true;
    case CL_SIGNED_INT32: SetColour(colour, i, i); return true;
    case CL_UNSIGNED_INT8:
        SetColour(colour, u, {uint8_t(u[0]), uint8_t(u[1]), uint8_t(u[2]), uint8_t(u[3])});
        return true;
    case CL_UNSIGNED_INT16:
        SetColour(colour, u, {uint16_t(u[0]), uint16_t(u[1]), uint16_t(u[2]), uint16_t(u[3])});
        return true;
    case CL_UNSIGNED_INT32: SetColour(colour, u, u); return true;
    // A data type without a case makes the caller's assertion fail, so a newly listed format
    // cannot go by unchecked.
    default: return false;
    }
}

// The bytes of one pixel of the format filled with the colour.
std::vector<unsigned char> PixelOf(const cl_image_format& format, const FillColour& colour)
{
    int place[4];
    size_t count = 0;
    // An empty pixel tells the caller that the channel order has no layout in the table.
    if (!ChannelPlaces(format.image_channel_order, place, &count)) return {};
    const size_t channel = colour.m_channels[0].size();
    std::vector<unsigned char> pixel(count * channel, 0);
    // Places each stored channel at its position times the channel size. For CL_BGRA with
    // CL_UNORM_INT8 the first colour has r 255, g 51, b 0 and a 0, so the pixel becomes 0, 51,
    // 255, 0.
    for (int c = 0; c < 4; ++c) {
        if (place[c] >= 0)
            std::copy(colour.m_channels[c].begin(), colour.m_channels[c].end(),
                      pixel.begin() + place[c] * static_cast<std::ptrdiff_t>(channel));
    }
    return pixel;
}

// For each listed format, the GPU fills rows 0 to 2 and the CPU rows 3 and 4 of the same image,
// and the whole is read back on the GPU. Both parts must survive, so the second fill may not lose
// what the first backend wrote.
TEST(FillImage, EveryMergedFormatFilledOnBothBackendsReadsBackExactly)
{
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_uint count = 0;
    ASSERT_EQ(clGetSupportedImageFormats(s.m_context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &count),
              CL_SUCCESS);
    std::vector<cl_image_format> formats(count);
    ASSERT_EQ(clGetSupportedImageFormats(s.m_context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, count, formats.data(),
                                         nullptr),
              CL_SUCCESS);
    ASSERT_GT(count, 0u);
    std::vector<cl_channel_type> typesSeen;
    const size_t width = 37, height = 5;
    for (const cl_image_format& format : formats) {
        // Adds the format to any failure message raised in this pass of the loop, which would
        // otherwise not say which format was at fault.
        SCOPED_TRACE(::testing::Message() << std::hex << "order 0x" << format.image_channel_order << " type 0x"
                                          << format.image_channel_data_type);
        FillColour first, second;
        ASSERT_TRUE(ColourOf(format.image_channel_data_type, false, first));
        ASSERT_TRUE(ColourOf(format.image_channel_data_type, true, second));
        const std::vector<unsigned char> upper = PixelOf(format, first);
        const std::vector<unsigned char> lower = PixelOf(format, second);
        // Stops at a channel order that ChannelPlaces does not know; comparing against an empty
        // pixel would pass for any contents.
        ASSERT_FALSE(upper.empty());
        typesSeen.push_back(format.image_channel_data_type);
        cl_mem image = s.Image(CL_MEM_READ_WRITE, format, Desc(CL_MEM_OBJECT_IMAGE2D, width, height));
        ASSERT_NE(image, nullptr);
        // The upper rows on the GPU, the lower ones on the CPU.
        const size_t upperOrigin[3] = {0, 0, 0};
        const size_t upperRegion[3] = {width, 3, 1};
        const size_t lowerOrigin[3] = {0, 3, 0};
        const size_t lowerRegion[3] = {width, height - 3, 1};
        // The events form a chain: the CPU fill waits for the GPU fill, and the read waits for the
        // CPU fill. The commands sit on two queues, which have no order of their own.
        cl_event filled[2] = {};
        ASSERT_EQ(
            clEnqueueFillImage(s.m_gpuQueue, image, first.m_colour, upperOrigin, upperRegion, 0, nullptr, &filled[0]),
            CL_SUCCESS);
        ASSERT_EQ(clEnqueueFillImage(s.m_cpuQueue, image, second.m_colour, lowerOrigin, lowerRegion, 1, &filled[0],
                                     &filled[1]),
                  CL_SUCCESS);
        const size_t pixel = upper.size();
        // Filled with a non-zero byte, so that bytes the read never delivers are not mistaken for
        // channels whose expected value is 0.
        std::vector<unsigned char> back(width * height * pixel, 0xCD);
        const size_t whole[3] = {width, height, 1};
        ASSERT_EQ(clEnqueueReadImage(s.m_gpuQueue, image, CL_TRUE, upperOrigin, whole, 0, 0, back.data(), 1, &filled[1],
                                     nullptr),
                  CL_SUCCESS);
        for (size_t y = 0; y < height; ++y) {
            const std::vector<unsigned char>& expected = y < 3 ? upper : lower;
            for (size_t x = 0; x < width; ++x) {
                // The read is packed, so pixel x of row y begins at (y * 37 + x) * pixel. With
                // 4-byte pixels, row 3 pixel 2 is at (111 + 2) * 4 = 452.
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                                       back.begin() + static_cast<std::ptrdiff_t>((y * width + x) * pixel)))
                    << "row " << y << " pixel " << x;
            }
        }
        for (cl_event e : filled) EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
        EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
    }
    // Every data type the engine offers was among them.
    for (cl_channel_type type :
         {CL_SNORM_INT8, CL_SNORM_INT16, CL_UNORM_INT8, CL_UNORM_INT16, CL_SIGNED_INT8, CL_SIGNED_INT16,
          CL_SIGNED_INT32, CL_UNSIGNED_INT8, CL_UNSIGNED_INT16, CL_UNSIGNED_INT32, CL_HALF_FLOAT, CL_FLOAT}) {
        // Guards the loop above: had the merged list lacked a data type, all the comparisons could
        // pass without that type being tested.
        EXPECT_NE(std::find(typesSeen.begin(), typesSeen.end(), static_cast<cl_channel_type>(type)), typesSeen.end())
            << std::hex << type;
    }
    ExpectNoBackendMem();
}

// Runs the three copy commands in turn, each on one backend with its result read on the other, so
// the data has to move between the backends before the copy and again after it.
TEST(CopyImage, BetweenImagesAndBuffersAcrossTheBackends)
{
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    const size_t width = 100, height = 10;
    // CL_MEM_READ_ONLY restricts kernels, not transfer commands, so this image can be written here
    // and be the destination of a copy further down.
    cl_mem source = s.Image(CL_MEM_READ_ONLY, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, width, height));
    cl_mem layers = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D_ARRAY, 40, 8, 0, 3));
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 8192);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(layers, nullptr);
    ASSERT_NE(buffer, nullptr);
    const std::vector<unsigned char> data = Pattern(width * height * 4, 31);
    const size_t zero[3] = {0, 0, 0};
    const size_t whole[3] = {width, height, 1};
    cl_event written = nullptr;
    ASSERT_EQ(clEnqueueWriteImage(s.m_cpuQueue, source, CL_FALSE, zero, whole, 0, 0, data.data(), 0, nullptr, &written),
              CL_SUCCESS);

    // Image to image on the GPU: a 30 x 4 rectangle into slice 1 of the array.
    const size_t from[3] = {5, 2, 0};
    const size_t to[3] = {1, 3, 1};
    const size_t region[3] = {30, 4, 1};
    cl_event copied = nullptr;
    // Waits for the CPU queue's write; otherwise the copy could run on the GPU before the source
    // has its data.
    ASSERT_EQ(clEnqueueCopyImage(s.m_gpuQueue, source, layers, from, to, region, 1, &written, &copied), CL_SUCCESS);
    std::vector<unsigned char> slice(40 * 8 * 4, 0);
    const size_t sliceOrigin[3] = {0, 0, 1};
    const size_t sliceRegion[3] = {40, 8, 1};
    ASSERT_EQ(clEnqueueReadImage(s.m_cpuQueue, layers, CL_TRUE, sliceOrigin, sliceRegion, 0, 0, slice.data(), 1,
                                 &copied, nullptr),
              CL_SUCCESS);
    for (size_t y = 0; y < region[1]; ++y) {
        // The two images have different widths, so each offset uses its own. For y = 0 the source
        // is at (2 * 100 + 5) * 4 = 820 and the layer at (3 * 40 + 1) * 4 = 484.
        const unsigned char* expected = data.data() + ((from[1] + y) * width + from[0]) * 4;
        const unsigned char* actual = slice.data() + ((to[1] + y) * 40 + to[0]) * 4;
        EXPECT_TRUE(std::equal(expected, expected + region[0] * 4, actual)) << "row " << y;
    }

    // Image to buffer on the CPU, read on the GPU: the rows packed one after the other.
    cl_event packed = nullptr;
    // The 16 is a byte offset into the buffer. Rows of 30 pixels follow without gaps, 120 bytes
    // each, so row 1 starts at 16 + 120 = 136 and the last byte written is 495.
    ASSERT_EQ(clEnqueueCopyImageToBuffer(s.m_cpuQueue, source, buffer, from, region, 16, 1, &written, &packed),
              CL_SUCCESS);
    std::vector<unsigned char> bytes(8192, 0);
    ASSERT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, buffer, CL_TRUE, 0, 8192, bytes.data(), 1, &packed, nullptr),
              CL_SUCCESS);
    for (size_t y = 0; y < region[1]; ++y) {
        const unsigned char* expected = data.data() + ((from[1] + y) * width + from[0]) * 4;
        EXPECT_TRUE(std::equal(expected, expected + region[0] * 4, bytes.data() + 16 + y * region[0] * 4)) << y;
    }

    // Buffer to image on the GPU, read on the CPU.
    const std::vector<unsigned char> fresh = Pattern(8192, 32);
    ASSERT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 8192, fresh.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    cl_event unpacked = nullptr;
    // No wait list is needed: the write to the buffer was blocking, and the earlier copy out of
    // source had finished before the blocking buffer read returned.
    ASSERT_EQ(clEnqueueCopyBufferToImage(s.m_gpuQueue, buffer, source, 64, from, region, 0, nullptr, &unpacked),
              CL_SUCCESS);
    std::vector<unsigned char> image(width * height * 4, 0);
    ASSERT_EQ(clEnqueueReadImage(s.m_cpuQueue, source, CL_TRUE, zero, whole, 0, 0, image.data(), 1, &unpacked, nullptr),
              CL_SUCCESS);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            // Columns 5 to 34 of rows 2 to 5 come from the buffer and the rest must still hold the
            // first data. Pixel (6, 3) is one row and one column in, so its bytes are at 64 + (1 *
            // 30 + 1) * 4 = 188.
            const bool inside = y >= from[1] && y < from[1] + region[1] && x >= from[0] && x < from[0] + region[0];
            const unsigned char* expected = inside ? fresh.data() + 64 + ((y - from[1]) * region[0] + (x - from[0])) * 4
                                                   : data.data() + (y * width + x) * 4;
            ASSERT_TRUE(std::equal(expected, expected + 4, image.data() + (y * width + x) * 4)) << y << "," << x;
        }
    }
    for (cl_event e : {written, copied, packed, unpacked}) EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
    for (cl_mem m : {source, layers, buffer}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Builds objects the CPU backend has refused, for size or for format, and checks which error each
// copy command gives on the CPU queue. The same objects are then used on the GPU queue, where they
// exist.
TEST(CopyImage, ObjectsAbsentOnTheQueuesBackendNeverReachIt)
{
    const std::string log = EnableCallLog();
    SetEnv("QUELLOR_REFUSE_BUFFER_ABOVE", "2048");
    SetEnv("QUELLOR_REFUSE_IMAGE_FORMAT", "0x10B5:0x10D2");  // CL_RGBA, CL_UNORM_INT8
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem big = s.Buffer(CL_MEM_READ_WRITE, 4096);  // absent on the CPU backend
    // Absent there for its size (its buffer is), and for its format.
    cl_mem bySize = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE1D_BUFFER, 256, 0, 0, 0, 0, 0, big));
    const cl_image_format unorm = {CL_RGBA, CL_UNORM_INT8};
    cl_mem byFormat = s.Image(CL_MEM_READ_WRITE, unorm, Desc(CL_MEM_OBJECT_IMAGE1D, 256));
    // Present on both backends, so in a copy that fails the cause must be the other object.
    cl_mem both = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE1D, 256));
    // 1024 bytes lies under the limit of 2048, so this buffer exists on the CPU backend too.
    cl_mem small = s.Buffer(CL_MEM_READ_WRITE, 1024);
    ASSERT_NE(bySize, nullptr);
    ASSERT_NE(byFormat, nullptr);
    ASSERT_NE(both, nullptr);
    const size_t zero[3] = {0, 0, 0};
    const size_t region[3] = {64, 1, 1};
    // The refused creations have been logged by now; clearing them lets the emptiness check below
    // speak for the copy commands alone.
    ResetCallLog();
    const cl_command_queue q = s.m_cpuQueue;
    // With both images absent the format error is reported, and the swapped call after it shows
    // that this does not depend on which is source and which is destination.
    EXPECT_EQ(clEnqueueCopyImage(q, bySize, byFormat, zero, zero, region, 0, nullptr, nullptr),
              CL_IMAGE_FORMAT_NOT_SUPPORTED);
    EXPECT_EQ(clEnqueueCopyImage(q, byFormat, bySize, zero, zero, region, 0, nullptr, nullptr),
              CL_IMAGE_FORMAT_NOT_SUPPORTED);
    // The image is absent because of its buffer's size, and the error speaks of the image; where
    // the buffer itself is the argument, as in the next two calls, it speaks of the buffer.
    EXPECT_EQ(clEnqueueCopyImage(q, bySize, both, zero, zero, region, 0, nullptr, nullptr), CL_INVALID_IMAGE_SIZE);
    EXPECT_EQ(clEnqueueCopyImageToBuffer(q, both, big, zero, region, 0, 0, nullptr, nullptr), CL_INVALID_BUFFER_SIZE);
    EXPECT_EQ(clEnqueueCopyBufferToImage(q, big, both, 0, zero, region, 0, nullptr, nullptr), CL_INVALID_BUFFER_SIZE);
    EXPECT_EQ(clEnqueueCopyImageToBuffer(q, bySize, small, zero, region, 0, 0, nullptr, nullptr),
              CL_INVALID_IMAGE_SIZE);
    EXPECT_TRUE(CallsOf(log, "quellor").empty());
    // The GPU backend holds them all.
    cl_event done = nullptr;
    // A copy within one image must not overlap: pixels 0 to 63 go to 128 to 191.
    const size_t further[3] = {128, 0, 0};
    EXPECT_EQ(clEnqueueCopyImage(s.m_gpuQueue, byFormat, byFormat, zero, further, region, 0, nullptr, &done),
              CL_SUCCESS);
    EXPECT_EQ(clEnqueueCopyImageToBuffer(s.m_gpuQueue, both, big, zero, region, 0, 1, &done, nullptr), CL_SUCCESS);
    std::vector<unsigned char> bytes(256, 0);
    // Reading 64 pixels takes 64 * 4 = 256 bytes, the size of the vector. The contents are not
    // compared, just that the command is accepted.
    EXPECT_EQ(clEnqueueReadImage(s.m_gpuQueue, bySize, CL_TRUE, zero, region, 0, 0, bytes.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(done), CL_SUCCESS);
    // The image made from big is released before big itself.
    for (cl_mem m : {bySize, byFormat, both, small, big}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    ExpectNoBackendMem();
}

// A command given objects of the wrong kind, of another context or none: refused before any
// backend call, no event.
struct KindCase {
    const char* m_name;
    // Each case gets all the objects and uses those it needs; the last argument is where the
    // command would put its event.
    std::function<cl_int(cl_command_queue queue, cl_mem image, cl_mem buffer, cl_mem pipe, cl_mem foreign, cl_event*)>
        m_run;
    cl_int m_status;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.m_name;
}

// Host memory for the transfer cases, far larger than the 4 * 4 * 4 = 64 bytes the region needs,
// so its size cannot be the reason for a refusal.
unsigned char g_host[1 << 16];
const size_t kZero[3] = {0, 0, 0};
// Lies within the 8 by 8 images of the test, so the object's kind or context is what gets refused
// and not the range.
const size_t kRegion[3] = {4, 4, 1};
const cl_uint kColour[4] = {1, 2, 3, 4};

const KindCase kKindCases[] = {
    {"ReadImageOfBuffer",
     [](cl_command_queue q, cl_mem, cl_mem b, cl_mem, cl_mem, cl_event* e) {
         return clEnqueueReadImage(q, b, CL_TRUE, kZero, kRegion, 0, 0, g_host, 0, nullptr, e);
     },
     CL_INVALID_MEM_OBJECT},
    {"WriteImageOfPipe",
     [](cl_command_queue q, cl_mem, cl_mem, cl_mem p, cl_mem, cl_event* e) {
         return clEnqueueWriteImage(q, p, CL_TRUE, kZero, kRegion, 0, 0, g_host, 0, nullptr, e);
     },
     CL_INVALID_MEM_OBJECT},
    {"FillImageOfBuffer",
     [](cl_command_queue q, cl_mem, cl_mem b, cl_mem, cl_mem, cl_event* e) {
         return clEnqueueFillImage(q, b, kColour, kZero, kRegion, 0, nullptr, e);
     },
     CL_INVALID_MEM_OBJECT},
    {"CopyImageToAnImageThatIsABuffer",
     [](cl_command_queue q, cl_mem i, cl_mem b, cl_mem, cl_mem, cl_event* e) {
         // The source is a proper image, so the error must come from checking the destination.
         return clEnqueueCopyImage(q, i, b, kZero, kZero, kRegion, 0, nullptr, e);
     },
     CL_INVALID_MEM_OBJECT},
    {"CopyImageToBufferThatIsAnImage",
     [](cl_command_queue q, cl_mem i, cl_mem, cl_mem, cl_mem, cl_event* e) {
         // The same image is passed twice: right as the source, wrong as the destination, which
         // has to be a buffer.
         return clEnqueueCopyImageToBuffer(q, i, i, kZero, kRegion, 0, 0, nullptr, e);
     },
     CL_INVALID_MEM_OBJECT},
    {"CopyBufferToImageFromAnImage",
     [](cl_command_queue q, cl_mem i, cl_mem, cl_mem, cl_mem, cl_event* e) {
         // The mirror case: the image is a valid destination but cannot stand as the source
         // buffer.
         return clEnqueueCopyBufferToImage(q, i, i, 0, kZero, kRegion, 0, nullptr, e);
     },
     CL_INVALID_MEM_OBJECT},
    {"NullImage",
     [](cl_command_queue q, cl_mem, cl_mem, cl_mem, cl_mem, cl_event* e) {
         return clEnqueueReadImage(q, nullptr, CL_TRUE, kZero, kRegion, 0, 0, g_host, 0, nullptr, e);
     },
     CL_INVALID_MEM_OBJECT},
    {"NullQueue",
     [](cl_command_queue, cl_mem i, cl_mem, cl_mem, cl_mem, cl_event* e) {
         // Ignores the queue it is given, so the loop over both queues runs the same call twice.
         return clEnqueueFillImage(nullptr, i, kColour, kZero, kRegion, 0, nullptr, e);
     },
     CL_INVALID_COMMAND_QUEUE},
    {"ImageOfAnotherContext",
     [](cl_command_queue q, cl_mem i, cl_mem, cl_mem, cl_mem f, cl_event* e) {
         // The foreign image has the right kind, format and size; belonging to another context is
         // its one difference.
         return clEnqueueCopyImage(q, i, f, kZero, kZero, kRegion, 0, nullptr, e);
     },
     CL_INVALID_CONTEXT},
};

class ImageCommandKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ImageCommandKinds, AreRefusedBeforeAnyBackendCall)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    // A second setup whose sole use is to own the foreign image.
    ImageSetup other;
    ASSERT_TRUE(other.Ready());
    cl_mem image = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8));
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    cl_int status = 1;
    // A pipe of 8 packets of 16 bytes: a memory object that is neither an image nor a buffer.
    cl_mem pipe = clCreatePipe(s.m_context, 0, 16, 8, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem foreign = other.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8));
    // Must follow the creations, which may call the backends themselves, since the log is expected
    // to be empty at the end.
    ResetCallLog();
    for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
        // A marker that is compared and never used as an event. Finding it unchanged shows that
        // the refused command wrote no event.
        cl_event event = reinterpret_cast<cl_event>(0x1);
        EXPECT_EQ(GetParam().m_run(queue, image, buffer, pipe, foreign, &event), GetParam().m_status);
        EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));
    }
    EXPECT_TRUE(ReadLines(log).empty());
    for (cl_mem m : {image, buffer, pipe, foreign}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Arguments,
                         ImageCommandKinds,
                         ::testing::ValuesIn(kKindCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.m_name; });

TEST(ImageHostAccess, ForbiddenTransfersFailWithoutABackendCallOrEvent)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    const cl_image_desc desc = Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8);
    cl_mem writeOnly = s.Image(CL_MEM_HOST_WRITE_ONLY, kRgba8, desc);
    cl_mem readOnly = s.Image(CL_MEM_HOST_READ_ONLY, kRgba8, desc);
    cl_mem noAccess = s.Image(CL_MEM_HOST_NO_ACCESS, kRgba8, desc);
    const size_t region[3] = {8, 8, 1};
    std::vector<unsigned char> bytes(256, 0);
    ResetCallLog();
    // m_read chooses the direction. Reads go to the CPU queue and writes to the GPU queue, which
    // is why the counts below look for reads on one backend and writes on the other.
    struct {
        cl_mem m_image;
        bool m_read;
    } const forbidden[] = {{writeOnly, true}, {readOnly, false}, {noAccess, true}, {noAccess, false}};
    for (const auto& c : forbidden) {
        cl_event event = reinterpret_cast<cl_event>(0x1);
        const cl_int status = c.m_read ? clEnqueueReadImage(s.m_cpuQueue, c.m_image, CL_TRUE, kZero, region, 0, 0,
                                                            bytes.data(), 0, nullptr, &event)
                                       : clEnqueueWriteImage(s.m_gpuQueue, c.m_image, CL_TRUE, kZero, region, 0, 0,
                                                             bytes.data(), 0, nullptr, &event);
        EXPECT_EQ(status, CL_INVALID_OPERATION);
        EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));
    }
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueReadImage"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueWriteImage"), 0);
    // A permitted blocking transfer flushes the queues first, so a refusal has to come before that
    // step as well.
    EXPECT_EQ(CountCalls(log, "quellor clFlush"), 0);
    // What the flags allow, and commands that touch no host memory.
    EXPECT_EQ(
        clEnqueueWriteImage(s.m_cpuQueue, writeOnly, CL_TRUE, kZero, region, 0, 0, bytes.data(), 0, nullptr, nullptr),
        CL_SUCCESS);
    EXPECT_EQ(
        clEnqueueReadImage(s.m_gpuQueue, readOnly, CL_TRUE, kZero, region, 0, 0, bytes.data(), 0, nullptr, nullptr),
        CL_SUCCESS);
    // Host flags govern host access alone: the image closed to the host can still be filled, and
    // copied from, by the devices.
    cl_event filled = nullptr;
    EXPECT_EQ(clEnqueueFillImage(s.m_cpuQueue, noAccess, kColour, kZero, region, 0, nullptr, &filled), CL_SUCCESS);
    // The fill is on the CPU queue and the copy on the GPU queue, so the event is needed to order
    // them.
    EXPECT_EQ(clEnqueueCopyImage(s.m_gpuQueue, noAccess, writeOnly, kZero, kZero, region, 1, &filled, nullptr),
              CL_SUCCESS);
    // The copy returned no event, so finishing its queue is what completes it before the images
    // are released.
    EXPECT_EQ(clFinish(s.m_gpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(filled), CL_SUCCESS);
    for (cl_mem m : {writeOnly, readOnly, noAccess}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Puts an unflushed fill on the GPU queue and then reads an unrelated image on the CPU queue, once
// non-blocking and once blocking. The order of lines in the call log shows whether both backends
// were flushed in between.
TEST(ImageBlocking, BlockingTransfersFlushEveryHostQueueFirst)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem image = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8));
    cl_mem scratch = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8));
    const size_t region[3] = {8, 8, 1};
    std::vector<unsigned char> bytes(256, 0);
    for (const cl_bool blocking : {CL_FALSE, CL_TRUE}) {
        // Work on the GPU queue, not yet flushed, then a read of the CPU queue.
        ASSERT_EQ(clFinish(s.m_gpuQueue), CL_SUCCESS);
        // Comes after the finish, so that any flush it causes is not counted in this round.
        ResetCallLog();
        const size_t other[3] = {0, 0, 0};
        ASSERT_EQ(clEnqueueFillImage(s.m_gpuQueue, scratch, kColour, other, region, 0, nullptr, nullptr), CL_SUCCESS);
        ASSERT_EQ(
            clEnqueueReadImage(s.m_cpuQueue, image, blocking, kZero, region, 0, 0, bytes.data(), 0, nullptr, nullptr),
            CL_SUCCESS);
        const std::vector<std::string> lines = ReadLines(log);
        // Gives the index of the first log line at or after from that matches the prefix, or -1.
        // Passing a result of -1 on as from converts it to the largest size_t, the loop does not
        // run and the answer is -1 again, so a missing fill fails the checks below.
        const auto position = [&](const std::string& prefix, size_t from = 0) {
            for (size_t i = from; i < lines.size(); ++i) {
                if (LineIs(lines[i], prefix)) return static_cast<int>(i);
            }
            return -1;
        };
        const int read = position("quellor clEnqueueReadImage");
        ASSERT_GE(read, 0);
        // OpenCL does not promise that an unflushed command ever starts, so a host thread that
        // blocks while work sits in another queue could wait forever. The flushes therefore belong
        // after the fill and before the read.
        if (blocking) {
            const int fill = position("tarnix clEnqueueFillImage");
            EXPECT_GE(position("quellor clFlush", fill), 0);
            EXPECT_LT(position("quellor clFlush", fill), read);
            EXPECT_GE(position("tarnix clFlush", fill), 0);
            EXPECT_LT(position("tarnix clFlush", fill), read);
        } else {
            // A non-blocking read does not hold up the host, so no flush is expected on either
            // backend.
            EXPECT_EQ(CountCalls(log, "quellor clFlush") + CountCalls(log, "tarnix clFlush"), 0);
        }
        // In the non-blocking round the read may still be writing into bytes; it has to end before
        // the next round or the end of the test.
        EXPECT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
    }
    EXPECT_EQ(clFinish(s.m_gpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(scratch), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(image), CL_SUCCESS);
}

// Regions outside the image, or an array index beyond the array, would make a backend read or
// write outside the store (the engine here does not check the index): refused first.
TEST(ImageRanges, OutsideTheImageOrItsArrayAreRefusedBeforeAnyBackendCall)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem plane = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8));
    cl_mem layers = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D_ARRAY, 8, 8, 0, 2));
    cl_mem rows = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, 8, 0, 0, 3));
    cl_mem volume = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE3D, 8, 8, 2));
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    // Larger than the biggest region asked for, 8 * 8 * 2 * 4 = 512 bytes, so the host memory is
    // not what is at fault in the refused transfers.
    std::vector<unsigned char> bytes(8192, 0);
    const size_t wider[3] = {9, 8, 1};
    const size_t plane1[3] = {8, 8, 1};
    // Layers count from 0, so index 2 is the first one past the array's two.
    const size_t thirdLayer[3] = {0, 0, 2};
    // In a 1D array the second coordinate selects the row of the array, so 3 is one past its three
    // rows.
    const size_t fourthRow[3] = {0, 3, 0};
    const size_t row1[3] = {8, 1, 1};
    const size_t thirdSlice[3] = {0, 0, 2};
    // Together with secondLayer this tests the sum: origin 1 and size 2 are each valid alone, but
    // 1 + 2 = 3 exceeds the two layers.
    const size_t twoLayers[3] = {8, 8, 2};
    const size_t secondLayer[3] = {0, 0, 1};
    ResetCallLog();
    for (cl_command_queue q : {s.m_cpuQueue, s.m_gpuQueue}) {
        EXPECT_EQ(clEnqueueReadImage(q, plane, CL_TRUE, kZero, wider, 0, 0, bytes.data(), 0, nullptr, nullptr),
                  CL_INVALID_VALUE);
        EXPECT_EQ(clEnqueueWriteImage(q, layers, CL_TRUE, thirdLayer, plane1, 0, 0, bytes.data(), 0, nullptr, nullptr),
                  CL_INVALID_VALUE);
        EXPECT_EQ(
            clEnqueueReadImage(q, layers, CL_TRUE, secondLayer, twoLayers, 0, 0, bytes.data(), 0, nullptr, nullptr),
            CL_INVALID_VALUE);
        EXPECT_EQ(clEnqueueWriteImage(q, rows, CL_TRUE, fourthRow, row1, 0, 0, bytes.data(), 0, nullptr, nullptr),
                  CL_INVALID_VALUE);
        EXPECT_EQ(clEnqueueFillImage(q, volume, kColour, thirdSlice, plane1, 0, nullptr, nullptr), CL_INVALID_VALUE);
        // The source range is valid here and the destination's is not, so both ends of a copy have
        // to be checked.
        EXPECT_EQ(clEnqueueCopyImage(q, plane, layers, kZero, thirdLayer, plane1, 0, nullptr, nullptr),
                  CL_INVALID_VALUE);
        EXPECT_EQ(clEnqueueCopyImageToBuffer(q, layers, buffer, thirdLayer, plane1, 0, 0, nullptr, nullptr),
                  CL_INVALID_VALUE);
        EXPECT_EQ(clEnqueueCopyBufferToImage(q, buffer, rows, 0, fourthRow, row1, 0, nullptr, nullptr),
                  CL_INVALID_VALUE);
        // A null origin, and a null region in the next call, count as invalid values and must be
        // caught before they are read.
        EXPECT_EQ(clEnqueueReadImage(q, plane, CL_TRUE, nullptr, plane1, 0, 0, bytes.data(), 0, nullptr, nullptr),
                  CL_INVALID_VALUE);
        EXPECT_EQ(clEnqueueFillImage(q, plane, kColour, kZero, nullptr, 0, nullptr, nullptr), CL_INVALID_VALUE);
    }
    EXPECT_TRUE(ReadLines(log).empty());
    // The last layer and row themselves are fine.
    const size_t lastRow[3] = {0, 2, 0};
    // Index 2 of three rows, and layer 1 of two in the next call, are the highest valid ones; they
    // guard against a bound that is one too strict.
    EXPECT_EQ(clEnqueueWriteImage(s.m_cpuQueue, rows, CL_TRUE, lastRow, row1, 0, 0, bytes.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(
        clEnqueueReadImage(s.m_gpuQueue, layers, CL_TRUE, secondLayer, plane1, 0, 0, bytes.data(), 0, nullptr, nullptr),
        CL_SUCCESS);
    for (cl_mem m : {plane, layers, rows, volume, buffer}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    ExpectNoBackendMem();
}

}  // namespace
