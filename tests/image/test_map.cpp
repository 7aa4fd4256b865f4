// Maps of shared buffers and images: every kind of store mapped for reading, writing and
// write-invalidation on either queue sees what the other backend wrote before and hands what
// it writes to the other backend after the unmap; nested maps and the map count; unmaps of
// pointers never mapped; maps waiting on user events; maps that are refused.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <tuple>

#include "image_test_support.h"

using namespace image_test;

namespace {

// Doubles as an axis of the parameter tables and as the switch in the helpers below, so one test
// body can drive both clEnqueueMapBuffer and clEnqueueMapImage.
enum class Kind { kBuffer, kImage };
// kOwn creates the object without application memory. The other two use the same
// CL_MEM_USE_HOST_PTR flag and differ only in layout: images get rows of 512 bytes in place
// against 400 for a separate copy, while for buffers the test passes 8 instead of 0 as the second
// argument of its HostBlock.
enum class Store { kOwn, kInPlace, kSeparateCopy };
enum class Side { kCpu, kGpu };

// GoogleTest finds these overloads by argument-dependent lookup, so they have to stay in the
// namespace of the enums; without them a failing case prints its parameter as a bare value.
void PrintTo(Kind kind, std::ostream* os)
{
    *os << (kind == Kind::kBuffer ? "buffer" : "image");
}
void PrintTo(Store store, std::ostream* os)
{
    *os << (store == Store::kOwn ? "own store" : store == Store::kInPlace ? "in place" : "separate host copy");
}
void PrintTo(Side side, std::ostream* os)
{
    *os << (side == Side::kCpu ? "cpu" : "gpu");
}

// A buffer of 4196 bytes mapped at [100, 1100); a 100 x 10 RGBA8 image (store rows of 512
// bytes) mapped at (5, 2) for 30 x 4 pixels.
constexpr size_t kBufferSize = 4196;
// The range [100, 1100) leaves unmapped bytes on both sides, so the comparison of the whole object
// after the unmap also catches a write-back that spills outside the mapped range.
constexpr size_t kMapOffset = 100;
constexpr size_t kMapSize = 1000;
constexpr size_t kWidth = 100;
constexpr size_t kHeight = 10;
// Size of the tightly packed pixels, 100 * 10 * 4 = 4000 bytes. Test data uses this layout
// whatever row pitch the store or the mapping has.
constexpr size_t kImageBytes = kWidth * kHeight * 4;
// In the packed data this origin is byte (2 * 100 + 5) * 4 = 820. Both coordinates are nonzero, so
// a mix-up of row pitch and pixel size moves the pointer and shows.
const size_t kOrigin[3] = {5, 2, 0};
// Covers pixels 5 to 34 of rows 2 to 5, inside the 100 x 10 image. The depth must be 1 for a 2D
// image.
const size_t kRegion[3] = {30, 4, 1};

// Plain handles without a destructor: the test that asked for the object releases m_object itself.
// m_host points into the caller's HostBlock, which has to outlive the object because the object is
// created over that memory.
struct MappedObject {
    cl_mem m_object = nullptr;
    unsigned char* m_host = nullptr;  // the application's memory, when it gave some
    size_t m_hostRow = 0;             // its row pitch (images)
};

// The object, of the kind and store asked for; the application's memory holds `initial`.
MappedObject MakeObject(const ImageSetup& s,
                        Kind kind,
                        Store store,
                        HostBlock& block,
                        const std::vector<unsigned char>& initial)
{
    MappedObject made;
    // With kOwn the host pointer stays null, and OpenCL refuses CL_MEM_USE_HOST_PTR together with
    // a null pointer, so flag and pointer have to be chosen by the same condition.
    const cl_mem_flags flags = CL_MEM_READ_WRITE | (store == Store::kOwn ? 0 : CL_MEM_USE_HOST_PTR);
    if (store != Store::kOwn) {
        made.m_host = block.Data();
        // Copies the data tightly packed, which is the final layout for a buffer. It has to be
        // there before the object is created, since creation is given this memory as the object's
        // contents.
        std::copy(initial.begin(), initial.end(), made.m_host);
    }
    if (kind == Kind::kBuffer) {
        made.m_object = s.Buffer(flags, kBufferSize, made.m_host);
        return made;
    }
    // In place the application's rows are the store's; a separate copy has rows of its own.
    made.m_hostRow = store == Store::kInPlace ? 512 : kWidth * 4;
    // OpenCL wants a row pitch of 0 when no host pointer is given, hence the 0 for kOwn even
    // though m_hostRow has been set to 400 by then.
    made.m_object = s.Image(
        flags, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, kWidth, kHeight, 0, 0, store == Store::kOwn ? 0 : made.m_hostRow),
        made.m_host);
    if (store != Store::kOwn) {
        // The application's data in its own rows.
        for (size_t y = 0; y < kHeight; ++y) {
            // Source rows are 400 bytes apart and target rows m_hostRow apart: with a pitch of
            // 512, row 1 goes from byte 400 to byte 512. With a pitch of 400 this puts the same
            // bytes where the copy above already placed them.
            std::memcpy(made.m_host + y * made.m_hostRow, initial.data() + y * kWidth * 4, kWidth * 4);
        }
    }
    return made;
}

// The length to give Pattern for a whole object: 4196 bytes for the buffer, 4000 for the image.
// WriteWhole reads this many bytes from its data without checking the vector's size.
size_t ObjectBytes(Kind kind)
{
    return kind == Kind::kBuffer ? kBufferSize : kImageBytes;
}

// Non-blocking, so `data` must stay alive and unchanged until `event` completes. The caller owns
// the event and uses it to order commands of the other queue after this write.
cl_int WriteWhole(cl_command_queue queue,
                  Kind kind,
                  cl_mem object,
                  const std::vector<unsigned char>& data,
                  cl_event* event)
{
    if (kind == Kind::kBuffer) {
        return clEnqueueWriteBuffer(queue, object, CL_FALSE, 0, kBufferSize, data.data(), 0, nullptr, event);
    }
    // The row and slice pitch of 0 in the call below mean tightly packed host data, the layout
    // ForEachRun assumes for its object offsets.
    const size_t zero[3] = {0, 0, 0};
    const size_t whole[3] = {kWidth, kHeight, 1};
    return clEnqueueWriteImage(queue, object, CL_FALSE, zero, whole, 0, 0, data.data(), 0, nullptr, event);
}

// Blocks until the read is done, so the returned bytes are final. `wait` must be a real event, as
// the wait list length is fixed at 1. A failed read is recorded with EXPECT, because GoogleTest's
// fatal assertions cannot be used in a function that returns a value; the zero-filled vector is
// returned then.
std::vector<unsigned char> ReadWhole(cl_command_queue queue, Kind kind, cl_mem object, cl_event wait)
{
    std::vector<unsigned char> bytes(ObjectBytes(kind), 0);
    if (kind == Kind::kBuffer) {
        EXPECT_EQ(clEnqueueReadBuffer(queue, object, CL_TRUE, 0, kBufferSize, bytes.data(), 1, &wait, nullptr),
                  CL_SUCCESS);
    } else {
        const size_t zero[3] = {0, 0, 0};
        const size_t whole[3] = {kWidth, kHeight, 1};
        EXPECT_EQ(clEnqueueReadImage(queue, object, CL_TRUE, zero, whole, 0, 0, bytes.data(), 1, &wait, nullptr),
                  CL_SUCCESS);
    }
    return bytes;
}

// Calls `visit(objectOffset, mappedOffset, length)` for each contiguous run of the mapped
// region: its place in the tightly packed object and in the mapping.
void ForEachRun(Kind kind, size_t mappedRow, const std::function<void(size_t, size_t, size_t)>& visit)
{
    // A buffer range is one run, visited as (100, 0, 1000); mappedRow plays no part, so callers
    // may pass the 0 they started with.
    if (kind == Kind::kBuffer) {
        visit(kMapOffset, 0, kMapSize);
        return;
    }
    for (size_t y = 0; y < kRegion[1]; ++y) {
        // The mapped pointer already stands at the origin, so mapping offsets start at 0 while
        // object offsets include the origin. With a mapped pitch of 512 the first two visits are
        // (820, 0, 120) and (1220, 512, 120). Bytes between the runs are never visited, neither
        // compared nor written.
        visit(((kOrigin[1] + y) * kWidth + kOrigin[0]) * 4, y * mappedRow, kRegion[0] * 4);
    }
}

using MapParam = std::tuple<Kind, cl_map_flags, Side, Store>;

// GoogleTest requires parameter names that are unique within the suite and free of spaces, so the
// texts of PrintTo cannot serve here. Each field adds its own piece, as in ImageWriteOnGpuInPlace.
// Flags other than read and write fall through to WriteInvalidate, so a further flag value in the
// table would need a branch of its own.
std::string MapName(const ::testing::TestParamInfo<MapParam>& info)
{
    const Kind kind = std::get<0>(info.param);
    const cl_map_flags flags = std::get<1>(info.param);
    const Side side = std::get<2>(info.param);
    const Store store = std::get<3>(info.param);
    std::string name = kind == Kind::kBuffer ? "Buffer" : "Image";
    name += flags == CL_MAP_READ ? "Read" : flags == CL_MAP_WRITE ? "Write" : "WriteInvalidate";
    name += side == Side::kCpu ? "OnCpu" : "OnGpu";
    name += store == Store::kOwn ? "OwnStore" : store == Store::kInPlace ? "InPlace" : "SeparateHostCopy";
    return name;
}

// No shared fixture state: each case builds its own setup, host block and object from the
// parameter tuple.
class MapTable : public ::testing::TestWithParam<MapParam> {};

// Data goes from the other queue's write through the mapped pointer and back to a read on the
// other queue, with events as the link at both crossings. Pattern gets 1 for the initial contents,
// 2 for the other backend's write and 3 for what is stored through the map, to tell stale data
// from each stage apart.
TEST_P(MapTable, SeesTheOtherBackendsDataAndHandsItsWritesOn)
{
    const Kind kind = std::get<0>(GetParam());
    const cl_map_flags flags = std::get<1>(GetParam());
    const Store store = std::get<3>(GetParam());
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    const bool onCpu = std::get<2>(GetParam()) == Side::kCpu;
    const cl_command_queue queue = onCpu ? s.m_cpuQueue : s.m_gpuQueue;
    const cl_command_queue other = onCpu ? s.m_gpuQueue : s.m_cpuQueue;
    // Only a buffer needs the 8 to get a separate copy. An image gets one from its row pitch of
    // 400, set in MakeObject, so its block keeps 0.
    HostBlock block(8192, store == Store::kSeparateCopy && kind == Kind::kBuffer ? 8 : 0);
    const std::vector<unsigned char> initial = Pattern(ObjectBytes(kind), 1);
    MappedObject made = MakeObject(s, kind, store, block, initial);
    ASSERT_NE(made.m_object, nullptr);

    // The other backend writes the whole object; the map waits for it.
    const std::vector<unsigned char> before = Pattern(ObjectBytes(kind), 2);
    // Commands on two different queues have no order of their own; this event in the map's wait
    // list is what makes the map see the write.
    cl_event written = nullptr;
    ASSERT_EQ(WriteWhole(other, kind, made.m_object, before, &written), CL_SUCCESS);
    cl_event mapEvent = nullptr;
    // 1 is neither CL_SUCCESS nor an OpenCL error code, as those are negative, so a call that
    // leaves the status unset fails the check below.
    cl_int status = 1;
    // Stays 0 for a buffer. For an image the map call fills in the pitch of the mapping, which
    // ForEachRun needs to step from row to row.
    size_t row = 0;
    unsigned char* mapped = nullptr;
    if (kind == Kind::kBuffer) {
        mapped = static_cast<unsigned char*>(clEnqueueMapBuffer(queue, made.m_object, CL_TRUE, flags, kMapOffset,
                                                                kMapSize, 1, &written, &mapEvent, &status));
    } else {
        mapped = static_cast<unsigned char*>(clEnqueueMapImage(queue, made.m_object, CL_TRUE, flags, kOrigin, kRegion,
                                                               &row, nullptr, 1, &written, &mapEvent, &status));
    }
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(MapCount(made.m_object), 1u);
    EXPECT_EQ(clWaitForEvents(1, &mapEvent), CL_SUCCESS);
    if (store != Store::kOwn) {
        // Inside the application's memory, at the place of the origin in its own layout.
        const size_t at = kind == Kind::kBuffer ? kMapOffset : kOrigin[1] * made.m_hostRow + kOrigin[0] * 4;
        EXPECT_EQ(mapped, made.m_host + at);
        if (kind == Kind::kImage) {
            EXPECT_EQ(row, made.m_hostRow);
        }
    }
    // After a write-invalidate map the contents of the region are undefined, so there is nothing
    // to compare for that flag.
    if (flags != CL_MAP_WRITE_INVALIDATE_REGION) {
        ForEachRun(kind, row, [&](size_t object, size_t map, size_t length) {
            EXPECT_TRUE(
                std::equal(mapped + map, mapped + map + length, before.begin() + static_cast<std::ptrdiff_t>(object)))
                << "at " << object;
        });
    }
    // The bytes outside the region must keep what the other backend wrote, so the expectation
    // starts from `before` and only the runs written below are replaced in it.
    std::vector<unsigned char> expected = before;
    // A region mapped for reading must not be written through the pointer. The other two flags
    // overwrite each byte of the region, which for write-invalidate is required: bytes left alone
    // would be undefined after the unmap.
    if (flags != CL_MAP_READ) {
        const std::vector<unsigned char> news = Pattern(ObjectBytes(kind), 3);
        ForEachRun(kind, row, [&](size_t object, size_t map, size_t length) {
            std::memcpy(mapped + map, news.data() + object, length);
            std::memcpy(expected.data() + object, news.data() + object, length);
        });
    }
    cl_event unmapped = nullptr;
    ASSERT_EQ(clEnqueueUnmapMemObject(queue, made.m_object, mapped, 0, nullptr, &unmapped), CL_SUCCESS);
    // Checked without waiting for `unmapped`: the count has to drop when the unmap call returns,
    // not when its command has run.
    EXPECT_EQ(MapCount(made.m_object), 0u);
    // The read runs on the other queue, so it has to wait on the unmap's event to see the written
    // data. Comparing inside EXPECT_TRUE keeps a failure from listing thousands of bytes.
    EXPECT_TRUE(ReadWhole(other, kind, made.m_object, unmapped) == expected);
    for (cl_event e : {written, mapEvent, unmapped}) EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(made.m_object), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Full product of the axes: 2 kinds * 3 flags * 2 queues * 3 stores = 36 cases.
INSTANTIATE_TEST_SUITE_P(Maps,
                         MapTable,
                         ::testing::Combine(::testing::Values(Kind::kBuffer, Kind::kImage),
                                            ::testing::Values(cl_map_flags(CL_MAP_READ),
                                                              cl_map_flags(CL_MAP_WRITE),
                                                              cl_map_flags(CL_MAP_WRITE_INVALIDATE_REGION)),
                                            ::testing::Values(Side::kCpu, Side::kGpu),
                                            ::testing::Values(Store::kOwn, Store::kInPlace, Store::kSeparateCopy)),
                         MapName);

class NestedMaps : public ::testing::TestWithParam<Store> {};

// Maps one object three times and takes the maps down in another order and on other queues than
// they were made. It checks that each map keeps a record of its own even when two share a pointer,
// and that one unmap removes exactly one of them.
TEST_P(NestedMaps, AreCountedAndEveryUnmapOfAMappedPointerSucceeds)
{
    const Store store = GetParam();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    // Buffer and image each need a block of their own, as both objects exist at the same time over
    // application memory.
    HostBlock bufferBlock(8192, store == Store::kSeparateCopy ? 8 : 0);
    HostBlock imageBlock(8192);
    const std::vector<unsigned char> initial = Pattern(8192, 4);
    MappedObject buffer = MakeObject(s, Kind::kBuffer, store, bufferBlock, initial);
    MappedObject image = MakeObject(s, Kind::kImage, store, imageBlock, initial);
    ASSERT_NE(buffer.m_object, nullptr);
    ASSERT_NE(image.m_object, nullptr);
    cl_int status = 1;
    // Each unmap finishes before the next: with a separate host copy they write back through
    // different backends.

    // Three maps of the buffer, two of them of the same range, on both queues.
    void* first =
        clEnqueueMapBuffer(s.m_cpuQueue, buffer.m_object, CL_TRUE, CL_MAP_READ, 0, 100, 0, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // Made on the GPU queue while the first map came from the CPU queue; the distance of 200
    // checked below shows that both queues hand out pointers into the same memory.
    void* second = clEnqueueMapBuffer(s.m_gpuQueue, buffer.m_object, CL_TRUE, CL_MAP_WRITE, 200, 100, 0, nullptr,
                                      nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // Same range as `first`, so the same pointer must come back but the count still grows. Being
    // non-blocking, it shows that the pointer is known when the call returns.
    void* again =
        clEnqueueMapBuffer(s.m_gpuQueue, buffer.m_object, CL_FALSE, CL_MAP_READ, 0, 100, 0, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(again, first);
    EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(first), 200);
    EXPECT_EQ(MapCount(buffer.m_object), 3u);
    // Mapped on the GPU queue and unmapped on the CPU queue: an unmap is matched by object and
    // pointer, not by the queue that made the map.
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, buffer.m_object, second, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
    EXPECT_EQ(MapCount(buffer.m_object), 2u);
    // `first` stands for two maps, so this unmap and the next one on the CPU queue must both
    // succeed. A record keyed by pointer alone, without a count, would fail the second.
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, buffer.m_object, first, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(s.m_gpuQueue), CL_SUCCESS);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, buffer.m_object, first, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
    EXPECT_EQ(MapCount(buffer.m_object), 0u);
    // The third unmap of a pointer mapped twice finds no record left and is refused like any
    // pointer that was never mapped.
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, buffer.m_object, first, 0, nullptr, nullptr), CL_INVALID_VALUE);

    // The same image region twice: the same pointer, and both unmaps succeed; another region
    // in between.
    size_t row = 0;
    void* image1 = clEnqueueMapImage(s.m_gpuQueue, image.m_object, CL_TRUE, CL_MAP_READ, kOrigin, kRegion, &row,
                                     nullptr, 0, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // Row 6 plus the region's 4 rows ends exactly at the image height of 10, so this is the lowest
    // place where kRegion still fits.
    const size_t elsewhere[3] = {0, 6, 0};
    void* image2 = clEnqueueMapImage(s.m_cpuQueue, image.m_object, CL_TRUE, CL_MAP_READ, elsewhere, kRegion, &row,
                                     nullptr, 0, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    void* image3 = clEnqueueMapImage(s.m_cpuQueue, image.m_object, CL_FALSE, CL_MAP_READ, kOrigin, kRegion, &row,
                                     nullptr, 0, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(image3, image1);
    // From (5, 2) to (0, 6) is four rows down and five pixels back: with a pitch of 512 that is
    // 2048 - 20 = 2028 bytes, with 400 it is 1580. The signed casts keep the subtraction out of
    // unsigned arithmetic. `row` may come from the last of the three maps, as they share one
    // layout.
    EXPECT_EQ(static_cast<char*>(image2) - static_cast<char*>(image1),
              static_cast<std::ptrdiff_t>(4 * row) - static_cast<std::ptrdiff_t>(kOrigin[0] * 4));
    EXPECT_EQ(MapCount(image.m_object), 3u);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, image.m_object, image1, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
    // The middle map goes away between the two unmaps of image1, so removing a different pointer
    // must not disturb the record that remains for the shared one.
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, image.m_object, image2, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(s.m_gpuQueue), CL_SUCCESS);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, image.m_object, image1, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clFinish(s.m_gpuQueue), CL_SUCCESS);
    EXPECT_EQ(MapCount(image.m_object), 0u);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, image.m_object, image1, 0, nullptr, nullptr), CL_INVALID_VALUE);
    for (cl_command_queue q : {s.m_cpuQueue, s.m_gpuQueue}) EXPECT_EQ(clFinish(q), CL_SUCCESS);
    for (cl_mem m : {buffer.m_object, image.m_object}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Stores,
                         NestedMaps,
                         ::testing::Values(Store::kOwn, Store::kInPlace, Store::kSeparateCopy),
                         [](const ::testing::TestParamInfo<Store>& info) {
                             return std::string(info.param == Store::kOwn       ? "OwnStore"
                                                : info.param == Store::kInPlace ? "InPlace"
                                                                                : "SeparateHostCopy");
                         });

// An unmap is judged by the recorded pointer alone, before a backend gets involved: the call log
// has to stay empty and the output event untouched.
TEST(Unmap, OfAPointerNeverMappedIsRefusedWithoutABackendCall)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    cl_mem image = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8));
    cl_int status = 1;
    void* mapped = clEnqueueMapBuffer(s.m_cpuQueue, buffer, CL_TRUE, CL_MAP_READ, 0, 64, 0, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // Drops what the setup and the successful map logged, so that the empty-log check below speaks
    // for the refused unmaps alone.
    ResetCallLog();
    unsigned char stranger = 0;
    for (cl_command_queue q : {s.m_cpuQueue, s.m_gpuQueue}) {
        // A marker that is not a real event handle, used only for comparison: a refused call must
        // leave the caller's variable as it was. It must never be waited on or released.
        cl_event event = reinterpret_cast<cl_event>(0x1);
        EXPECT_EQ(clEnqueueUnmapMemObject(q, buffer, &stranger, 0, nullptr, &event), CL_INVALID_VALUE);
        EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));
        // Inside the mapped range but not the pointer the map returned. The match is exact, so an
        // address one byte further on is refused.
        EXPECT_EQ(clEnqueueUnmapMemObject(q, buffer, static_cast<char*>(mapped) + 1, 0, nullptr, nullptr),
                  CL_INVALID_VALUE);
        // A pointer mapped from another object.
        EXPECT_EQ(clEnqueueUnmapMemObject(q, image, mapped, 0, nullptr, nullptr), CL_INVALID_VALUE);
    }
    EXPECT_TRUE(ReadLines(log).empty());
    // Six refused unmaps, three on each queue, must not have consumed the one valid record.
    EXPECT_EQ(MapCount(buffer), 1u);
    // The record is still usable after the refusals, and from the GPU queue although the map was
    // made on the CPU queue. The repeat right after it is refused because the record is gone.
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, buffer, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, buffer, mapped, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(MapCount(buffer), 0u);
    for (cl_mem m : {buffer, image}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
}

class MapsWaitingOnAUserEvent : public ::testing::TestWithParam<Kind> {};

// Holds back the other backend's write with a user event and makes the map wait on that write, so
// a map that does not honour its wait list shows old data or returns too early. Six rounds run on
// one object: each queue as the mapper, with three ways of learning that the map is done.
TEST_P(MapsWaitingOnAUserEvent, SeeWhatTheCommandsBehindItWrote)
{
    const Kind kind = GetParam();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    HostBlock block(8192);
    // The empty initial data is fine for kOwn only, as MakeObject reads neither it nor the block
    // for that store.
    MappedObject made = MakeObject(s, kind, Store::kOwn, block, {});
    ASSERT_NE(made.m_object, nullptr);
    // Returns the pointer of a read map that waits on exactly one event. `event` may be null when
    // the caller does not want one, and `row` is filled only for an image. Failures are recorded
    // with EXPECT because the lambda returns a value.
    const auto map = [&](cl_command_queue queue, cl_bool blocking, cl_event wait, cl_event* event, size_t* row) {
        cl_int status = 1;
        void* mapped = kind == Kind::kBuffer ? clEnqueueMapBuffer(queue, made.m_object, blocking, CL_MAP_READ,
                                                                  kMapOffset, kMapSize, 1, &wait, event, &status)
                                             : clEnqueueMapImage(queue, made.m_object, blocking, CL_MAP_READ, kOrigin,
                                                                 kRegion, row, nullptr, 1, &wait, event, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        return static_cast<unsigned char*>(mapped);
    };
    // Compares the mapped region alone, so it may be called only once the map command has
    // completed.
    const auto expectData = [&](const unsigned char* mapped, size_t row, const std::vector<unsigned char>& data) {
        ForEachRun(kind, row, [&](size_t object, size_t at, size_t length) {
            EXPECT_TRUE(
                std::equal(mapped + at, mapped + at + length, data.begin() + static_cast<std::ptrdiff_t>(object)));
        });
    };
    // Each round hands Pattern its own number, 40 to 42 when the CPU queue maps and 50 to 52 when
    // the GPU queue does, so that data left by an earlier round does not match.
    for (const bool cpuMaps : {true, false}) {
        const cl_command_queue queue = cpuMaps ? s.m_cpuQueue : s.m_gpuQueue;
        const cl_command_queue other = cpuMaps ? s.m_gpuQueue : s.m_cpuQueue;
        for (const int mode : {0, 1, 2}) {  // non-blocking with event, non-blocking without, blocking
            SCOPED_TRACE(::testing::Message() << (cpuMaps ? "cpu" : "gpu") << " mode " << mode);
            cl_int status = 1;
            // The gate starts out not complete, and everything enqueued behind it stays pending
            // until clSetUserEventStatus is called on it.
            cl_event gate = clCreateUserEvent(s.m_context, &status);
            ASSERT_EQ(status, CL_SUCCESS);
            // The other backend's write waits on the user event; the map waits on the write.
            const std::vector<unsigned char> data = Pattern(ObjectBytes(kind), 40 + mode + (cpuMaps ? 0 : 10));
            cl_event written = nullptr;
            if (kind == Kind::kBuffer) {
                // The write cannot run until the gate opens, so `data` has to live past that
                // point; it is a local of the round and the map's completion is awaited before the
                // round ends.
                ASSERT_EQ(clEnqueueWriteBuffer(other, made.m_object, CL_FALSE, 0, kBufferSize, data.data(), 1, &gate,
                                               &written),
                          CL_SUCCESS);
            } else {
                const size_t zero[3] = {0, 0, 0};
                const size_t whole[3] = {kWidth, kHeight, 1};
                ASSERT_EQ(clEnqueueWriteImage(other, made.m_object, CL_FALSE, zero, whole, 0, 0, data.data(), 1, &gate,
                                              &written),
                          CL_SUCCESS);
            }
            // OpenCL requires a flush of the queue that produces an event before a command on
            // another queue waits on it; without it the write might never be submitted and the map
            // would wait forever.
            ASSERT_EQ(clFlush(other), CL_SUCCESS);
            size_t row = 0;
            unsigned char* mapped = nullptr;
            // A blocking map does not return while the gate is shut, so the gate has to be opened
            // from a second thread; opening it from this thread after the call would deadlock.
            if (mode == 2) {
                std::atomic<bool> opened{false};
                std::thread opener([&] {
                    // Leaves the map 50 ms in which it must stay blocked. A map that ignores its
                    // wait list would normally return within that time and find `opened` still
                    // false.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    // Set before the gate opens. In the opposite order the map could return
                    // correctly in between and the check would fail without cause.
                    opened = true;
                    EXPECT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
                });
                mapped = map(queue, CL_TRUE, written, nullptr, &row);
                // A blocking map returns once what it waits for has run.
                EXPECT_TRUE(opened.load());
                // Reached even when the check above fails, since that is an EXPECT: leaving the
                // scope with a thread not yet joined would end the program.
                opener.join();
            } else {
                cl_event event = nullptr;
                // The pointer comes back at once although the write has not run. It may be read
                // only after the map has completed, which the branches below await in two ways.
                mapped = map(queue, CL_FALSE, written, mode == 0 ? &event : nullptr, &row);
                if (mode == 0) {
                    cl_int state = 0;
                    ASSERT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(state), &state, nullptr),
                              CL_SUCCESS);
                    // CL_COMPLETE is 0, the queued, submitted and running states are 3, 2 and 1,
                    // and errors are negative. Greater than CL_COMPLETE therefore rules out both a
                    // finished and a failed map.
                    EXPECT_GT(state, CL_COMPLETE);  // still waiting behind the user event
                }
                ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
                if (mode == 0) {
                    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
                    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
                } else {
                    // The map is a command of its queue: the queue's end is after it.
                    EXPECT_EQ(clFinish(queue), CL_SUCCESS);
                }
            }
            ASSERT_NE(mapped, nullptr);
            expectData(mapped, row, data);
            EXPECT_EQ(clEnqueueUnmapMemObject(queue, made.m_object, mapped, 0, nullptr, nullptr), CL_SUCCESS);
            // Lets the unmap finish before the next round writes to the same object, perhaps from
            // the other backend.
            EXPECT_EQ(clFinish(queue), CL_SUCCESS);
            EXPECT_EQ(clReleaseEvent(written), CL_SUCCESS);
            EXPECT_EQ(clReleaseEvent(gate), CL_SUCCESS);
        }
    }
    EXPECT_EQ(clReleaseMemObject(made.m_object), CL_SUCCESS);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Kinds,
                         MapsWaitingOnAUserEvent,
                         ::testing::Values(Kind::kBuffer, Kind::kImage),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param == Kind::kBuffer ? "Buffer" : "Image");
                         });

// Pins down which backend calls a map costs. With no event, no wait list and no blocking there
// must be none; asking for an event or for blocking brings in a read on the queue's own backend,
// and the log shows the order.
TEST(MapCommands, MovesNoDataWithoutEventOrWaitAndSynchronisesWithOne)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    cl_mem image = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8));
    const size_t zero[3] = {0, 0, 0};
    const size_t region[3] = {8, 8, 1};
    // Creating the objects may have logged calls; from here on the log holds map and unmap traffic
    // only.
    ResetCallLog();
    cl_int status = 1;
    void* a = clEnqueueMapBuffer(s.m_gpuQueue, buffer, CL_FALSE, CL_MAP_READ, 64, 64, 0, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    void* b = clEnqueueMapImage(s.m_cpuQueue, image, CL_FALSE, CL_MAP_WRITE, zero, region, nullptr, nullptr, 0, nullptr,
                                nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, buffer, a, 0, nullptr, nullptr), CL_SUCCESS);
    // The image was mapped through the CPU queue and is unmapped through the GPU queue; even with
    // the queues mixed, no backend call is expected.
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, image, b, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_TRUE(ReadLines(log).empty());

    // Blocking with an event: a one-byte read on the queue's backend gives the event, then the
    // queue is finished.
    cl_event event = nullptr;
    a = clEnqueueMapBuffer(s.m_gpuQueue, buffer, CL_TRUE, CL_MAP_READ, 64, 64, 0, nullptr, &event, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const std::vector<std::string> lines = ReadLines(log);
    // Index of the first log line that fits the prefix, or -1 when there is none. It searches the
    // copy taken in `lines`, so calls logged later do not change its answers.
    const auto at = [&](const std::string& prefix) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (LineIs(lines[i], prefix)) return static_cast<int>(i);
        }
        return -1;
    };
    // Has to hold before the order is compared: with the read missing, at() gives -1 and any
    // clFinish line would pass the next check. A missing clFinish gives -1 and fails there.
    ASSERT_GE(at("tarnix clEnqueueReadBuffer"), 0);
    EXPECT_GT(at("tarnix clFinish"), at("tarnix clEnqueueReadBuffer"));
    // The map was asked of the GPU queue, whose calls are logged as tarnix, so the other backend
    // must not have been read from.
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueReadBuffer"), 0);
    // Released here because the unmap below stores its own event in the same variable.
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    // An unmap with an event is ordered the same way.
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, buffer, a, 0, nullptr, &event), CL_SUCCESS);
    // The log was not reset since the blocking map, so the 2 is one read for the map and one for
    // the unmap.
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueReadBuffer"), 2);
    EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    for (cl_mem m : {buffer, image}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
}

// Maps that must be refused before anything is recorded or any backend is called.
struct RefusedCase {
    // Becomes part of the test's name in the instantiation below, so it must be unique in the
    // table and made of letters, digits or underscores.
    const char* m_name;
    // Makes the map call under test with whichever of the objects it needs, stores the status
    // through the last argument and returns what the call returned, which must be null.
    std::function<void*(const ImageSetup& s, cl_mem buffer, cl_mem image, cl_mem pipe, cl_int* status)> m_map;
    cl_int m_status;
};

// Without this overload GoogleTest would dump the struct's raw bytes in failure messages.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.m_name;
}

const size_t kZero[3] = {0, 0, 0};
// The whole of the 8 x 8 images the refusal tests create, so any origin other than kZero reaches
// past an edge.
const size_t kPlane[3] = {8, 8, 1};

// A blocking image map on the GPU queue without events and without asking for the pitches, which
// leaves flags, origin and region as the arguments a case can vary.
void* MapImage(const ImageSetup& s,
               cl_mem image,
               cl_map_flags flags,
               const size_t* origin,
               const size_t* region,
               cl_int* status)
{
    return clEnqueueMapImage(s.m_gpuQueue, image, CL_TRUE, flags, origin, region, nullptr, nullptr, 0, nullptr, nullptr,
                             status);
}

// Each entry spoils one thing about an otherwise valid call, so the status can be traced to a
// single cause. The sizes rely on the objects made in the test below: a buffer of 4096 bytes and
// an 8 x 8 image.
const RefusedCase kRefusedCases[] = {
    {"PipeAsBuffer",
     [](const ImageSetup& s, cl_mem, cl_mem, cl_mem pipe, cl_int* st) {
         return clEnqueueMapBuffer(s.m_cpuQueue, pipe, CL_TRUE, CL_MAP_READ, 0, 16, 0, nullptr, nullptr, st);
     },
     CL_INVALID_MEM_OBJECT},
    {"PipeAsImage",
     [](const ImageSetup& s, cl_mem, cl_mem, cl_mem pipe, cl_int* st) {
         return MapImage(s, pipe, CL_MAP_READ, kZero, kPlane, st);
     },
     CL_INVALID_MEM_OBJECT},
    {"BufferAsImage",
     [](const ImageSetup& s, cl_mem buffer, cl_mem, cl_mem, cl_int* st) {
         return MapImage(s, buffer, CL_MAP_READ, kZero, kPlane, st);
     },
     CL_INVALID_MEM_OBJECT},
    {"ImageAsBuffer",
     [](const ImageSetup& s, cl_mem, cl_mem image, cl_mem, cl_int* st) {
         return clEnqueueMapBuffer(s.m_cpuQueue, image, CL_TRUE, CL_MAP_READ, 0, 16, 0, nullptr, nullptr, st);
     },
     CL_INVALID_MEM_OBJECT},
    {"ReadWithWriteInvalidate",
     [](const ImageSetup& s, cl_mem buffer, cl_mem, cl_mem, cl_int* st) {
         // Each flag is valid alone, but OpenCL does not allow reading or writing to be combined
         // with write-invalidate in one map.
         return clEnqueueMapBuffer(s.m_cpuQueue, buffer, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE_INVALIDATE_REGION, 0, 16,
                                   0, nullptr, nullptr, st);
     },
     CL_INVALID_VALUE},
    {"UnknownFlag",
     [](const ImageSetup& s, cl_mem, cl_mem image, cl_mem, cl_int* st) {
         // The valid map flags are 1, 2 and 4, so 8 is a bit with no meaning, here added to a flag
         // that would be accepted.
         return MapImage(s, image, CL_MAP_READ | 8, kZero, kPlane, st);
     },
     CL_INVALID_VALUE},
    {"BeyondTheBuffer",
     [](const ImageSetup& s, cl_mem buffer, cl_mem, cl_mem, cl_int* st) {
         // 4000 + 97 = 4097, one byte beyond the 4096 of the buffer, although offset and size each
         // lie within it.
         return clEnqueueMapBuffer(s.m_gpuQueue, buffer, CL_TRUE, CL_MAP_READ, 4000, 97, 0, nullptr, nullptr, st);
     },
     CL_INVALID_VALUE},
    {"BeyondTheImage",
     [](const ImageSetup& s, cl_mem, cl_mem image, cl_mem, cl_int* st) {
         // 1 + 8 = 9 columns against a width of 8: the origin itself is valid and the sum is not.
         const size_t origin[3] = {1, 0, 0};
         return MapImage(s, image, CL_MAP_READ, origin, kPlane, st);
     },
     CL_INVALID_VALUE},
    {"NoOrigin",
     [](const ImageSetup& s, cl_mem, cl_mem image, cl_mem, cl_int* st) {
         return MapImage(s, image, CL_MAP_READ, nullptr, kPlane, st);
     },
     CL_INVALID_VALUE},
    {"NullQueue",
     [](const ImageSetup&, cl_mem buffer, cl_mem, cl_mem, cl_int* st) {
         return clEnqueueMapBuffer(nullptr, buffer, CL_TRUE, CL_MAP_READ, 0, 16, 0, nullptr, nullptr, st);
     },
     CL_INVALID_COMMAND_QUEUE},
    {"NullBuffer",
     [](const ImageSetup& s, cl_mem, cl_mem, cl_mem, cl_int* st) {
         return clEnqueueMapBuffer(s.m_cpuQueue, nullptr, CL_TRUE, CL_MAP_READ, 0, 16, 0, nullptr, nullptr, st);
     },
     CL_INVALID_MEM_OBJECT},
};

class RefusedMap : public ::testing::TestWithParam<RefusedCase> {};

// One body for the whole table: run the case's call, then check the null pointer, the exact
// status, an empty call log and unchanged map counts.
TEST_P(RefusedMap, RecordsNothingAndCallsNoBackend)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    cl_mem image = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8));
    cl_int status = 1;
    // Room for 8 packets of 16 bytes. It gives the cases a valid memory object that is neither a
    // buffer nor an image.
    cl_mem pipe = clCreatePipe(s.m_context, 0, 16, 8, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ResetCallLog();
    // clCreatePipe has just set this to CL_SUCCESS, so it goes back to a value no OpenCL call
    // returns, to prove that the refused map writes it.
    status = 1;
    EXPECT_EQ(GetParam().m_map(s, buffer, image, pipe, &status), nullptr);
    EXPECT_EQ(status, GetParam().m_status);
    EXPECT_TRUE(ReadLines(log).empty());
    for (cl_mem m : {buffer, image}) EXPECT_EQ(MapCount(m), 0u);
    for (cl_mem m : {buffer, image, pipe}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Arguments,
                         RefusedMap,
                         ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.m_name; });

// Refusals that need objects a RefusedCase is not handed: host access flags, image arrays and a
// second context. It shares the suite name with the TEST_P above without a clash, as the cases
// from the table run under Arguments/RefusedMap.
TEST(RefusedMap, HostAccessArrayIndicesAndOtherContexts)
{
    const std::string log = EnableCallLog();
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    // A second, independent setup whose context owns `foreign`; mixing that buffer with a queue of
    // `s` is the fault being tested.
    ImageSetup other;
    ASSERT_TRUE(other.Ready());
    cl_mem readOnly = s.Buffer(CL_MEM_HOST_READ_ONLY, 4096);
    cl_mem writeOnly = s.Image(CL_MEM_HOST_WRITE_ONLY, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 8, 8));
    cl_mem rows = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE1D_ARRAY, 8, 0, 0, 3));
    cl_mem layers = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D_ARRAY, 8, 8, 0, 2));
    cl_mem foreign = other.Buffer(CL_MEM_READ_WRITE, 4096);
    cl_int status = 1;
    cl_mem pipe = clCreatePipe(s.m_context, 0, 16, 8, nullptr, &status);
    ResetCallLog();
    // The lambdas capture the objects above by reference, so the table is valid only inside this
    // test.
    struct {
        const char* m_name;
        std::function<void*(cl_int*)> m_map;
        cl_int m_status;
    } const cases[] = {
        {"write of a host-read-only buffer",
         [&](cl_int* st) {
             return clEnqueueMapBuffer(s.m_cpuQueue, readOnly, CL_TRUE, CL_MAP_WRITE, 0, 16, 0, nullptr, nullptr, st);
         },
         CL_INVALID_MEM_OBJECT},
        {"write-invalidate of a host-read-only buffer",
         [&](cl_int* st) {
             return clEnqueueMapBuffer(s.m_cpuQueue, readOnly, CL_TRUE, CL_MAP_WRITE_INVALIDATE_REGION, 0, 16, 0,
                                       nullptr, nullptr, st);
         },
         CL_INVALID_MEM_OBJECT},
        {"read of a host-write-only image",
         [&](cl_int* st) { return MapImage(s, writeOnly, CL_MAP_READ, kZero, kPlane, st); }, CL_INVALID_MEM_OBJECT},
        {"1D array index beyond the array",
         [&](cl_int* st) {
             // The array has 3 elements, indices 0 to 2. For a 1D array the index travels in
             // origin[1] and the element count in region[1].
             const size_t origin[3] = {0, 3, 0};
             const size_t region[3] = {8, 1, 1};
             return MapImage(s, rows, CL_MAP_READ, origin, region, st);
         },
         CL_INVALID_VALUE},
        {"1D array elements beyond the array",
         [&](cl_int* st) {
             // Starts at a valid index, but 1 + 3 = 4 elements exceed the 3 of the array.
             const size_t origin[3] = {0, 1, 0};
             const size_t region[3] = {8, 3, 1};
             return MapImage(s, rows, CL_MAP_READ, origin, region, st);
         },
         CL_INVALID_VALUE},
        {"2D array index beyond the array",
         [&](cl_int* st) {
             // For a 2D array the index is origin[2]; with 2 layers the last valid one is 1.
             const size_t origin[3] = {0, 0, 2};
             return MapImage(s, layers, CL_MAP_READ, origin, kPlane, st);
         },
         CL_INVALID_VALUE},
        {"buffer of another context",
         [&](cl_int* st) {
             return clEnqueueMapBuffer(s.m_cpuQueue, foreign, CL_TRUE, CL_MAP_READ, 0, 16, 0, nullptr, nullptr, st);
         },
         CL_INVALID_CONTEXT},
    };
    for (const auto& c : cases) {
        status = 1;
        EXPECT_EQ(c.m_map(&status), nullptr) << c.m_name;
        EXPECT_EQ(status, c.m_status) << c.m_name;
    }
    // The pointer argument is just some address that was never mapped. The object and its context
    // have to be judged before the pointer, or both calls would give CL_INVALID_VALUE.
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, pipe, readOnly, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, foreign, readOnly, 0, nullptr, nullptr), CL_INVALID_CONTEXT);
    EXPECT_TRUE(ReadLines(log).empty());
    for (cl_mem m : {readOnly, writeOnly, rows, layers}) EXPECT_EQ(MapCount(m), 0u);
    // What the flags allow.
    void* mapped =
        clEnqueueMapBuffer(s.m_cpuQueue, readOnly, CL_TRUE, CL_MAP_READ, 0, 16, 0, nullptr, nullptr, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, readOnly, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    // Index 2 is the last of the three elements, the accepted neighbour of the refused index 3
    // above.
    const size_t lastRow[3] = {0, 2, 0};
    const size_t oneRow[3] = {8, 1, 1};
    mapped = MapImage(s, rows, CL_MAP_WRITE, lastRow, oneRow, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, rows, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    for (cl_mem m : {readOnly, writeOnly, rows, layers, foreign, pipe}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
}

// A buffer can exist on one backend only. Maps and unmaps through the queue of the backend that
// lacks it must fail with that backend's error, while the other queue goes on working.
TEST(AbsentBuffer, IsNotMappedOnTheBackendThatRefusedIt)
{
    const std::string log = EnableCallLog();
    // Set ahead of the setup and the buffer: 4096 bytes exceed the limit of 1024, so the CPU
    // backend refuses the buffer, yet its creation succeeds because the GPU backend has it.
    SetEnv("QUELLOR_REFUSE_BUFFER_ABOVE", "1024");
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    // At 512 bytes the sub-buffer is under the limit itself; it is missing on the CPU backend
    // because its parent is, and that is reported with a different status.
    const cl_buffer_region part = {0, 512};
    cl_int status = 1;
    cl_mem sub = clCreateSubBuffer(buffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &part, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ResetCallLog();
    cl_event event = nullptr;
    for (const cl_bool blocking : {CL_FALSE, CL_TRUE}) {
        EXPECT_EQ(clEnqueueMapBuffer(s.m_cpuQueue, buffer, blocking, CL_MAP_READ, 0, 64, 0, nullptr, &event, &status),
                  nullptr);
        EXPECT_EQ(status, CL_INVALID_BUFFER_SIZE);
        EXPECT_EQ(clEnqueueMapBuffer(s.m_cpuQueue, sub, blocking, CL_MAP_READ, 0, 64, 0, nullptr, nullptr, &status),
                  nullptr);
        EXPECT_EQ(status, CL_MISALIGNED_SUB_BUFFER_OFFSET);
    }
    // Still null after two refused maps that were given its address: a failed map must not produce
    // an event.
    EXPECT_EQ(event, nullptr);
    EXPECT_TRUE(CallsOf(log, "quellor").empty());
    EXPECT_EQ(MapCount(buffer), 0u);
    // The GPU backend holds it; its unmap cannot go through the CPU queue.
    void* mapped = clEnqueueMapBuffer(s.m_gpuQueue, buffer, CL_TRUE, CL_MAP_READ, 0, 64, 0, nullptr, &event, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_cpuQueue, buffer, mapped, 0, nullptr, nullptr), CL_INVALID_BUFFER_SIZE);
    // The refused unmap must leave the record in place, otherwise the following unmap on the GPU
    // queue would fail with CL_INVALID_VALUE.
    EXPECT_EQ(MapCount(buffer), 1u);
    EXPECT_EQ(clEnqueueUnmapMemObject(s.m_gpuQueue, buffer, mapped, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    // The blocking map flushed the CPU queue, and that was all the CPU backend saw.
    for (const std::string& line : CallsOf(log, "quellor")) EXPECT_TRUE(LineIs(line, "quellor clFlush")) << line;
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Eight threads make and undo maps of the same two objects, 200 rounds each, so records are added
// and removed concurrently: 3200 maps in all. A lost or doubled record shows as a failed unmap or
// as a count other than 0 at the end.
TEST(ConcurrentMaps, OfOneObjectFromManyThreadsKeepTheirRecords)
{
    ImageSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 1 << 16);
    cl_mem image = s.Image(CL_MEM_READ_WRITE, kRgba8, Desc(CL_MEM_OBJECT_IMAGE2D, 64, 64));
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    // Worker threads only count what went wrong; the assertion follows on the main thread after
    // the joins.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs; the
        // rest is shared by reference and outlives the threads thanks to the joins below.
        threads.emplace_back([&, t] {
            // Even threads use the CPU queue and odd ones the GPU queue, so both queues work on
            // the same map records at once.
            const cl_command_queue queue = t % 2 == 0 ? s.m_cpuQueue : s.m_gpuQueue;
            for (int round = 0; round < kRounds; ++round) {
                cl_int status = 1;
                // Thread t owns bytes t * 1024 to t * 1024 + 1023, 8192 of the 65536 in all.
                // OpenCL leaves overlapping maps for writing undefined, so the ranges must stay
                // apart.
                void* a = clEnqueueMapBuffer(queue, buffer, CL_FALSE, CL_MAP_WRITE, size_t(t) * 1024, 1024, 0, nullptr,
                                             nullptr, &status);
                if (status != CL_SUCCESS) ++failures;
                // Thread 7 starts at column 56 and its 8 pixels end at the width of 64. The row
                // runs from 0 to 63 and then starts again, so it stays inside the image for all
                // 200 rounds.
                const size_t origin[3] = {size_t(t) * 8, size_t(round % 64), 0};
                const size_t region[3] = {8, 1, 1};
                void* b = clEnqueueMapImage(queue, image, CL_FALSE, CL_MAP_READ, origin, region, nullptr, nullptr, 0,
                                            nullptr, nullptr, &status);
                if (status != CL_SUCCESS) ++failures;
                if (clEnqueueUnmapMemObject(queue, buffer, a, 0, nullptr, nullptr) != CL_SUCCESS) ++failures;
                if (clEnqueueUnmapMemObject(queue, image, b, 0, nullptr, nullptr) != CL_SUCCESS) ++failures;
            }
        });
    }
    // The counts below are final only after all threads have ended, and a thread not joined would
    // end the program when the vector is destroyed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(MapCount(buffer), 0u);
    EXPECT_EQ(MapCount(image), 0u);
    for (cl_mem m : {buffer, image}) EXPECT_EQ(clReleaseMemObject(m), CL_SUCCESS);
    ExpectNoBackendMem();
}

}  // namespace
