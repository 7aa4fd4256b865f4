// Transfer commands on shared buffers: data moved through one backend's queue and seen
// through the other's, ordered by events across the backends; argument and host-access
// checks; the flush before blocking commands.
#include <algorithm>

#include "memory_test_support.h"

using namespace memory_test;

namespace {

constexpr int kSlotFillBuffer = 102;

// The parameter is the buffer size in bytes.
class CrossBackendTransfer : public ::testing::TestWithParam<size_t> {};

// Sends data across in both directions, then overwrites the middle third from the GPU and reads it
// on the CPU. Each step across backends is ordered by the writer's event in the reader's wait
// list; no queue is finished in between.
TEST_P(CrossBackendTransfer, WrittenOnOneBackendReadOnTheOtherAfterItsEvent)
{
    const size_t size = GetParam();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, size);
    ASSERT_NE(buffer, nullptr);

    // Each pair is the writing queue followed by the reading queue.
    const cl_command_queue directions[2][2] = {{s.m_cpuQueue, s.m_gpuQueue}, {s.m_gpuQueue, s.m_cpuQueue}};
    // The seed advances with each write, so data left over from an earlier step does not match.
    // The two directions use 10 and 11, the middle part below 12 and 13.
    unsigned seed = 10;
    for (const auto& direction : directions) {
        // Non-blocking write; the reading backend waits on the writer's event (a bridge).
        const std::vector<unsigned char> data = Pattern(size, seed++);
        cl_event written = nullptr;
        // The runtime may read data after this call returns. The vector outlives the write because
        // the blocking read below waits on written within the same iteration.
        ASSERT_EQ(clEnqueueWriteBuffer(direction[0], buffer, CL_FALSE, 0, size, data.data(), 0, nullptr, &written),
                  CL_SUCCESS);
        ASSERT_NE(written, nullptr);
        std::vector<unsigned char> back(size, 0);
        cl_event read = nullptr;
        // The read is blocking, so back is complete on return, yet an event is still requested and
        // must be valid for the wait and release that follow.
        ASSERT_EQ(clEnqueueReadBuffer(direction[1], buffer, CL_TRUE, 0, size, back.data(), 1, &written, &read),
                  CL_SUCCESS);
        EXPECT_TRUE(back == data) << "size " << size;
        EXPECT_EQ(clWaitForEvents(1, &read), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(read), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(written), CL_SUCCESS);
    }

    // A part in the middle, written on the GPU over what the CPU wrote.
    if (size >= 3) {
        const std::vector<unsigned char> whole = Pattern(size, seed++);
        // Blocking, so the CPU's bytes are in the buffer before the GPU write is enqueued and that
        // write needs no wait list.
        ASSERT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, size, whole.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        // Integer division keeps the part inside the buffer: size 7 gives offset 2 and length 2,
        // so bytes 2 and 3 change. Below size 3 the part would be empty, hence the condition
        // above.
        const size_t offset = size / 3;
        const size_t length = size / 3;
        const std::vector<unsigned char> part = Pattern(length, seed++);
        cl_event written = nullptr;
        ASSERT_EQ(
            clEnqueueWriteBuffer(s.m_gpuQueue, buffer, CL_FALSE, offset, length, part.data(), 0, nullptr, &written),
            CL_SUCCESS);
        // Starts from the CPU's data and replaces the middle, so the comparison also catches a GPU
        // write that disturbs the bytes around its part.
        std::vector<unsigned char> expected = whole;
        std::copy(part.begin(), part.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
        std::vector<unsigned char> back(size, 0);
        ASSERT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, size, back.data(), 1, &written, nullptr),
                  CL_SUCCESS);
        EXPECT_TRUE(back == expected);
        EXPECT_EQ(clReleaseEvent(written), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Sizes cover a single byte, an odd few, both sides of 4096, 1 MiB plus 3 and 64 MiB. The
// generator puts the byte count in the name, such as Bytes1048579, so two equal sizes would clash.
INSTANTIATE_TEST_SUITE_P(
    Sizes,
    CrossBackendTransfer,
    ::testing::Values(size_t(1), size_t(7), size_t(4096), size_t(4097), size_t(1 << 20) + 3, size_t(64) << 20),
    [](const ::testing::TestParamInfo<size_t>& info) { return "Bytes" + std::to_string(info.param); });

// Offsets of a rectangle inside a pitched layout.
size_t RectOffset(const size_t* origin, size_t rowPitch, size_t slicePitch)
{
    // Origin is x in bytes, y in rows and z in slices. With origin {5, 2, 1}, row pitch 80 and
    // slice pitch 800 this is 5 + 160 + 800 = 965.
    return origin[0] + origin[1] * rowPitch + origin[2] * slicePitch;
}

// Writes a rectangle from a host layout into a buffer with different pitches, checks the whole
// buffer against a copy computed by hand, then reads the rectangle into a third layout. Different
// pitches on each side expose a row or slice pitch that gets swapped or ignored.
TEST(CrossBackendRect, RectWrittenOnCpuReadOnGpuWithOtherPitches)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    // Four slices of ten rows of 80 bytes: 800 bytes a slice, 3200 in all.
    const size_t bufferRow = 80, bufferSlice = 80 * 10, bufferSize = bufferSlice * 4;
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, bufferSize);
    ASSERT_NE(buffer, nullptr);
    // Filling the buffer with known bytes first makes it visible if the rectangle write touches
    // anything outside its region.
    const std::vector<unsigned char> background = Pattern(bufferSize, 20);
    ASSERT_EQ(
        clEnqueueWriteBuffer(s.m_gpuQueue, buffer, CL_TRUE, 0, bufferSize, background.data(), 0, nullptr, nullptr),
        CL_SUCCESS);

    // 30 bytes by 6 rows by 3 slices. At the buffer origin below it covers columns 5 to 34, rows 2
    // to 7 and slices 1 to 3, and ends at byte 2995 of 3200.
    const size_t region[3] = {30, 6, 3};
    const size_t bufferOrigin[3] = {5, 2, 1};
    const size_t hostOrigin[3] = {3, 1, 0};
    // The host layout has 8 rows of 64 bytes per slice, so the rectangle starts at 3 + 64 = 67
    // there and the six rows from row 1 fit.
    const size_t hostRow = 64, hostSlice = 64 * 8;
    const std::vector<unsigned char> host = Pattern(hostSlice * 3, 21);
    cl_event written = nullptr;
    ASSERT_EQ(clEnqueueWriteBufferRect(s.m_cpuQueue, buffer, CL_FALSE, bufferOrigin, hostOrigin, region, bufferRow,
                                       bufferSlice, hostRow, hostSlice, host.data(), 0, nullptr, &written),
              CL_SUCCESS);

    // What the store must hold afterwards.
    std::vector<unsigned char> expected = background;
    // Rows are contiguous in both layouts, so one copy per row is enough. The first takes host
    // bytes 67 to 96 to buffer bytes 965 to 994.
    for (size_t z = 0; z < region[2]; ++z) {
        for (size_t y = 0; y < region[1]; ++y) {
            const size_t b[3] = {bufferOrigin[0], bufferOrigin[1] + y, bufferOrigin[2] + z};
            const size_t h[3] = {hostOrigin[0], hostOrigin[1] + y, hostOrigin[2] + z};
            std::copy_n(host.begin() + static_cast<std::ptrdiff_t>(RectOffset(h, hostRow, hostSlice)), region[0],
                        expected.begin() + static_cast<std::ptrdiff_t>(RectOffset(b, bufferRow, bufferSlice)));
        }
    }
    std::vector<unsigned char> whole(bufferSize, 0);
    // Reads the entire buffer rather than the rectangle, so the untouched background is compared
    // as well.
    ASSERT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, buffer, CL_TRUE, 0, bufferSize, whole.data(), 1, &written, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(whole == expected);

    // The same rectangle read back on the GPU into a third layout.
    const size_t readRow = 40, readSlice = 40 * 7;
    const size_t readOrigin[3] = {0, 0, 0};
    // Three slices of 7 rows of 40 bytes. The fill value marks what the read leaves alone: a row
    // of the region is 30 bytes, so bytes 30 to 39 of a row are padding.
    std::vector<unsigned char> out(readSlice * 3, 0xAB);
    ASSERT_EQ(clEnqueueReadBufferRect(s.m_gpuQueue, buffer, CL_TRUE, bufferOrigin, readOrigin, region, bufferRow,
                                      bufferSlice, readRow, readSlice, out.data(), 1, &written, nullptr),
              CL_SUCCESS);
    for (size_t z = 0; z < region[2]; ++z) {
        for (size_t y = 0; y < region[1]; ++y) {
            const size_t h[3] = {hostOrigin[0], hostOrigin[1] + y, hostOrigin[2] + z};
            const size_t r[3] = {0, y, z};
            // Compares each row with the original host data, not with the buffer's copy, so the
            // check spans both conversions of the layout.
            EXPECT_TRUE(
                std::equal(out.begin() + static_cast<std::ptrdiff_t>(RectOffset(r, readRow, readSlice)),
                           out.begin() + static_cast<std::ptrdiff_t>(RectOffset(r, readRow, readSlice) + region[0]),
                           host.begin() + static_cast<std::ptrdiff_t>(RectOffset(h, hostRow, hostSlice))))
                << "row " << y << " slice " << z;
        }
    }
    // Index 39 is the last padding byte of the first row.
    EXPECT_EQ(out[readRow - 1], 0xAB);  // bytes between rows are untouched
    EXPECT_EQ(clReleaseEvent(written), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Data written on the CPU is copied on the GPU and read back on the CPU, then a rectangle goes the
// other way. expected carries over from the first half, since the rectangle lands on top of the
// bytes copied there.
TEST(CrossBackendCopy, CopyAndCopyRectOnGpuOfDataWrittenOnCpu)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    const size_t size = 64 * 1024 + 13;
    // CL_MEM_READ_ONLY restricts kernels, not the host, so the write from the CPU queue below is
    // allowed.
    cl_mem source = s.Buffer(CL_MEM_READ_ONLY, size);
    cl_mem target = s.Buffer(CL_MEM_READ_WRITE, size);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    const std::vector<unsigned char> data = Pattern(size, 30);
    const std::vector<unsigned char> zeros(size, 0);
    // Slots 0 and 1 are the two writes and form the copy's wait list; slot 2 is the copy's own
    // event, which the read waits on.
    cl_event events[3] = {};
    ASSERT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, source, CL_FALSE, 0, size, data.data(), 0, nullptr, &events[0]),
              CL_SUCCESS);
    ASSERT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, target, CL_FALSE, 0, size, zeros.data(), 0, nullptr, &events[1]),
              CL_SUCCESS);
    // Different offsets on the two sides make a mix-up visible. The copy takes size - 200 = 65349
    // bytes from 100 and puts them at 7, which leaves 7 zero bytes before and 193 after.
    ASSERT_EQ(clEnqueueCopyBuffer(s.m_gpuQueue, source, target, 100, 7, size - 200, 2, events, &events[2]), CL_SUCCESS);
    std::vector<unsigned char> expected = zeros;
    std::copy(data.begin() + 100, data.begin() + static_cast<std::ptrdiff_t>(size - 100), expected.begin() + 7);
    // Filled with 1 while the target holds zeros around the copy, so bytes the read fails to
    // deliver show up there.
    std::vector<unsigned char> back(size, 1);
    ASSERT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, target, CL_TRUE, 0, size, back.data(), 1, &events[2], nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == expected);
    for (cl_event e : events) EXPECT_EQ(clReleaseEvent(e), CL_SUCCESS);

    // A rectangle copied on the CPU, read on the GPU.
    const size_t region[3] = {16, 4, 2};
    // With source pitches 32 and 256 the rectangle starts at 1 + 64 + 256 = 321; with target
    // pitches 20 and 120 it starts at 20.
    const size_t srcOrigin[3] = {1, 2, 1};
    const size_t dstOrigin[3] = {0, 1, 0};
    const size_t srcRow = 32, srcSlice = 32 * 8, dstRow = 20, dstSlice = 20 * 6;
    cl_event copied = nullptr;
    // No wait list is needed: the blocking read above waited on the GPU copy, so source and target
    // are settled by now.
    ASSERT_EQ(clEnqueueCopyBufferRect(s.m_cpuQueue, source, target, srcOrigin, dstOrigin, region, srcRow, srcSlice,
                                      dstRow, dstSlice, 0, nullptr, &copied),
              CL_SUCCESS);
    for (size_t z = 0; z < region[2]; ++z) {
        for (size_t y = 0; y < region[1]; ++y) {
            const size_t a[3] = {srcOrigin[0], srcOrigin[1] + y, srcOrigin[2] + z};
            const size_t b[3] = {dstOrigin[0], dstOrigin[1] + y, dstOrigin[2] + z};
            // data still mirrors source, which serves as a copy source from its first write on, so
            // it can stand for the buffer here.
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(RectOffset(a, srcRow, srcSlice)), region[0],
                        expected.begin() + static_cast<std::ptrdiff_t>(RectOffset(b, dstRow, dstSlice)));
        }
    }
    // back still holds the previous result, so the comparison depends on this read bringing in the
    // rectangle.
    ASSERT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, target, CL_TRUE, 0, size, back.data(), 1, &copied, nullptr),
              CL_SUCCESS);
    EXPECT_TRUE(back == expected);
    EXPECT_EQ(clReleaseEvent(copied), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(source), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(target), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(CrossBackendFill, FilledOnOneBackendReadOnTheOther)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    const size_t size = 4096;
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, size);
    ASSERT_NE(buffer, nullptr);
    const std::vector<unsigned char> zeros(size, 0);
    ASSERT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, size, zeros.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    // Four different bytes reveal a pattern that starts at the wrong phase. OpenCL requires offset
    // and size to be multiples of the pattern size, which 64, 1088 and 256 are for 4.
    const unsigned char pattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    // fillers and readers are matched by index: the GPU fills for the CPU first, then the roles
    // swap.
    const cl_command_queue fillers[2] = {s.m_gpuQueue, s.m_cpuQueue};
    const cl_command_queue readers[2] = {s.m_cpuQueue, s.m_gpuQueue};
    // Kept across both rounds, so the second read also confirms that the first fill survived.
    std::vector<unsigned char> expected = zeros;
    for (int i = 0; i < 2; ++i) {
        // The rounds fill bytes 64 to 319 and 1088 to 1343, so neither can hide the other.
        const size_t offset = 64 + 1024 * static_cast<size_t>(i);
        cl_event filled = nullptr;
        ASSERT_EQ(clEnqueueFillBuffer(fillers[i], buffer, pattern, sizeof(pattern), offset, 256, 0, nullptr, &filled),
                  CL_SUCCESS);
        // The pattern starts over at the offset, not at the start of the buffer.
        for (size_t k = 0; k < 256; ++k) expected[offset + k] = pattern[k % 4];
        std::vector<unsigned char> back(size, 1);
        ASSERT_EQ(clEnqueueReadBuffer(readers[i], buffer, CL_TRUE, 0, size, back.data(), 1, &filled, nullptr),
                  CL_SUCCESS);
        EXPECT_TRUE(back == expected);
        EXPECT_EQ(clReleaseEvent(filled), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Host-access flags stay in the runtime object and decide the host transfers.
struct AccessCase {
    // Creation flags of the buffer; the two booleans below give the expected answer for reads and
    // writes from the host.
    cl_mem_flags m_flags;
    bool m_readAllowed;
    bool m_writeAllowed;
};

// Runs the plain and rectangular host transfers for each access mode on both queues, then a fill
// and a copy that must succeed whatever the mode.
TEST(TransferChecks, HostAccessFlagsDecideReadsAndWrites)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    const AccessCase cases[] = {
        {CL_MEM_READ_WRITE, true, true},
        {CL_MEM_HOST_WRITE_ONLY, false, true},
        {CL_MEM_HOST_READ_ONLY, true, false},
        {CL_MEM_HOST_NO_ACCESS, false, false},
    };
    std::vector<unsigned char> bytes(256, 0);
    const size_t origin[3] = {0, 0, 0};
    // 16 bytes by 2 rows in one slice; with the row pitch 16 and slice pitch 32 used below, the
    // rectangle is 32 contiguous bytes.
    const size_t region[3] = {16, 2, 1};
    for (const AccessCase& c : cases) {
        cl_mem buffer = s.Buffer(c.m_flags, bytes.size());
        ASSERT_NE(buffer, nullptr);
        for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
            const cl_int read = c.m_readAllowed ? CL_SUCCESS : CL_INVALID_OPERATION;
            const cl_int write = c.m_writeAllowed ? CL_SUCCESS : CL_INVALID_OPERATION;
            cl_event event = reinterpret_cast<cl_event>(0x1);
            // Cleared right before the read, so the flush and read counts below cannot include
            // commands of the previous queue.
            ResetCallLog();
            EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, 64, bytes.data(), 0, nullptr, &event), read);
            if (read != CL_SUCCESS) {
                // Refused before the flush of blocking commands and before any backend call.
                EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));
                EXPECT_EQ(CountCalls(log, "quellor clFlush") + CountCalls(log, "tarnix clFlush"), 0);
                EXPECT_EQ(
                    CountCalls(log, "quellor clEnqueueReadBuffer") + CountCalls(log, "tarnix clEnqueueReadBuffer"), 0);
            } else {
                // A permitted read replaced the marker with a real event, which the test now owns.
                EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
            }
            EXPECT_EQ(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, 64, bytes.data(), 0, nullptr, nullptr), write);
            EXPECT_EQ(clEnqueueReadBufferRect(queue, buffer, CL_TRUE, origin, origin, region, 16, 32, 16, 32,
                                              bytes.data(), 0, nullptr, nullptr),
                      read);
            // This write is non-blocking, unlike the others; the clFinish below keeps bytes and
            // the buffer in place until it has run.
            EXPECT_EQ(clEnqueueWriteBufferRect(queue, buffer, CL_FALSE, origin, origin, region, 16, 32, 16, 32,
                                               bytes.data(), 0, nullptr, nullptr),
                      write);
            EXPECT_EQ(clFinish(queue), CL_SUCCESS);
        }
        // Copies and fills are device-side and not concerned.
        const unsigned char zero = 0;
        cl_event filled = nullptr;
        EXPECT_EQ(clEnqueueFillBuffer(s.m_gpuQueue, buffer, &zero, 1, 0, 16, 0, nullptr, &filled), CL_SUCCESS);
        // Source and target are the same buffer, so the ranges must not overlap: bytes 0 to 15 go
        // to 128 to 143. The copy on the CPU waits on the GPU's fill.
        EXPECT_EQ(clEnqueueCopyBuffer(s.m_cpuQueue, buffer, buffer, 0, 128, 16, 1, &filled, nullptr), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(filled), CL_SUCCESS);
        // Both queues are finished because the copy has no event to wait on and the buffer is
        // released next.
        EXPECT_EQ(clFinish(s.m_gpuQueue), CL_SUCCESS);
        EXPECT_EQ(clFinish(s.m_cpuQueue), CL_SUCCESS);
        EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    }
    ExpectNoBackendMem();
}

// Every buffer command on the queue of a backend where its buffer (or sub-buffer) is absent
// fails before anything reaches that backend, with the refusal of the buffer's kind, and
// leaves the event argument alone; the same command on the other backend's queue works.
TEST(TransferChecks, BufferAbsentOnTheQueuesBackend)
{
    const std::string log = EnableCallLog();
    // Only the CPU side is limited: the 8192-byte buffer exceeds 1024 and is refused there, while
    // the 1024-byte one sits exactly on the limit and exists on both.
    SetEnv("QUELLOR_REFUSE_BUFFER_ABOVE", "1024");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem absent = s.Buffer(CL_MEM_READ_WRITE, 8192);  // on the GPU backend only
    cl_mem present = s.Buffer(CL_MEM_READ_WRITE, 1024);
    ASSERT_NE(absent, nullptr);
    ASSERT_NE(present, nullptr);
    // The part itself is 1024 bytes and so within the limit; it is missing on the CPU because its
    // parent is.
    cl_buffer_region region = {4096, 1024};
    cl_int status = 1;
    cl_mem absentSub = clCreateSubBuffer(absent, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
    ASSERT_EQ(status, CL_SUCCESS);

    using Command = cl_int (*)(cl_command_queue, cl_mem, cl_mem, cl_event*);
    // The lambdas below must capture nothing to convert to plain function pointers. Static storage
    // lets them use these values without a capture.
    static unsigned char host[1024];
    static const size_t origin[3] = {0, 0, 0};
    static const size_t rect[3] = {16, 2, 1};
    static const unsigned char pattern = 7;
    struct Case {
        const char* m_name;
        // Takes the queue, the buffer under test, a partner for copies and the event argument.
        // Commands that work on one buffer leave the partner unnamed.
        Command m_command;
        bool m_rectCopy;  // the engine (PoCL 3.1) crashes on rectangle copies of sub-buffers
    };
    const Case cases[] = {
        {"read",
         [](cl_command_queue q, cl_mem m, cl_mem, cl_event* e) {
             return clEnqueueReadBuffer(q, m, CL_TRUE, 0, 64, host, 0, nullptr, e);
         },
         false},
        {"write",
         [](cl_command_queue q, cl_mem m, cl_mem, cl_event* e) {
             return clEnqueueWriteBuffer(q, m, CL_TRUE, 0, 64, host, 0, nullptr, e);
         },
         false},
        {"read rect",
         [](cl_command_queue q, cl_mem m, cl_mem, cl_event* e) {
             // Pitches of 0 mean tightly packed rows and slices, here 16 bytes a row and 32 a
             // slice.
             return clEnqueueReadBufferRect(q, m, CL_TRUE, origin, origin, rect, 0, 0, 0, 0, host, 0, nullptr, e);
         },
         false},
        {"write rect",
         [](cl_command_queue q, cl_mem m, cl_mem, cl_event* e) {
             return clEnqueueWriteBufferRect(q, m, CL_TRUE, origin, origin, rect, 0, 0, 0, 0, host, 0, nullptr, e);
         },
         false},
        {"fill",
         [](cl_command_queue q, cl_mem m, cl_mem, cl_event* e) {
             return clEnqueueFillBuffer(q, m, &pattern, 1, 0, 64, 0, nullptr, e);
         },
         false},
        {"copy from",
         [](cl_command_queue q, cl_mem m, cl_mem o, cl_event* e) {
             // The buffer under test is the source here and the destination in the next row, so a
             // lookup that checks just one side of a copy fails the test.
             return clEnqueueCopyBuffer(q, m, o, 0, 0, 64, 0, nullptr, e);
         },
         false},
        {"copy to",
         [](cl_command_queue q, cl_mem m, cl_mem o, cl_event* e) {
             return clEnqueueCopyBuffer(q, o, m, 0, 0, 64, 0, nullptr, e);
         },
         false},
        {"copy rect from",
         [](cl_command_queue q, cl_mem m, cl_mem o, cl_event* e) {
             return clEnqueueCopyBufferRect(q, m, o, origin, origin, rect, 0, 0, 0, 0, 0, nullptr, e);
         },
         true},
        {"copy rect to",
         [](cl_command_queue q, cl_mem m, cl_mem o, cl_event* e) {
             return clEnqueueCopyBufferRect(q, o, m, origin, origin, rect, 0, 0, 0, 0, 0, nullptr, e);
         },
         true},
    };
    // The expected code depends on the kind of buffer and not on the command, so nine commands and
    // two targets need no table of their own.
    const struct {
        cl_mem m_buffer;
        cl_int m_expected;
    } targets[] = {{absent, CL_INVALID_BUFFER_SIZE}, {absentSub, CL_MISALIGNED_SUB_BUFFER_OFFSET}};
    for (const Case& c : cases) {
        for (const auto& target : targets) {
            ResetCallLog();
            cl_event event = reinterpret_cast<cl_event>(0x1);
            EXPECT_EQ(c.m_command(s.m_cpuQueue, target.m_buffer, present, &event), target.m_expected) << c.m_name;
            EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1)) << c.m_name;
            int quellorCalls = 0;
            // rfind with position 0 matches at the start of the line alone, which makes this a
            // prefix test for calls of the CPU backend.
            for (const std::string& line : ReadLines(log)) quellorCalls += line.rfind("quellor ", 0) == 0 ? 1 : 0;
            EXPECT_EQ(quellorCalls, 0) << c.m_name;

            // Skips just the GPU half; the refusal on the CPU queue was already checked for this
            // pair. Of the 18 pairs, 16 go on to run.
            if (c.m_rectCopy && target.m_buffer == absentSub) continue;
            event = nullptr;
            EXPECT_EQ(c.m_command(s.m_gpuQueue, target.m_buffer, present, &event), CL_SUCCESS) << c.m_name;
            ASSERT_NE(event, nullptr);
            // The copies and the fill are non-blocking, so waiting here completes each command
            // before the next pair starts and before the buffers are released.
            EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
            EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
        }
    }
    EXPECT_EQ(clReleaseMemObject(absentSub), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(absent), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(present), CL_SUCCESS);
    ExpectNoBackendMem();
}

// A blocking read on the GPU queue must flush the CPU backend as well, since work it depends on
// may still sit unsubmitted there. A non-blocking read must not flush.
TEST(TransferChecks, BlockingReadsFlushEveryHostQueueFirst)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 64);
    ASSERT_NE(buffer, nullptr);
    std::vector<unsigned char> bytes(64, 0);

    ResetCallLog();
    ASSERT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, buffer, CL_TRUE, 0, 64, bytes.data(), 0, nullptr, nullptr), CL_SUCCESS);
    const std::vector<std::string> lines = ReadLines(log);
    // FindCall gives a position in the log, so comparing positions compares the order of the
    // calls.
    const int read = FindCall(lines, "tarnix clEnqueueReadBuffer");
    ASSERT_GE(read, 0);
    const int cpuFlush = FindCall(lines, "quellor clFlush");
    const int gpuFlush = FindCall(lines, "tarnix clFlush");
    // Presence is checked before order: a negative result for a missing flush would otherwise
    // count as earlier than the read.
    EXPECT_GE(cpuFlush, 0);
    EXPECT_GE(gpuFlush, 0);
    EXPECT_LT(cpuFlush, read);
    EXPECT_LT(gpuFlush, read);

    ResetCallLog();
    ASSERT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, buffer, CL_FALSE, 0, 64, bytes.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clFlush") + CountCalls(log, "tarnix clFlush"), 0);
    // The read may still be writing into bytes, so the queue is finished before the buffer and the
    // vector go away.
    EXPECT_EQ(clFinish(s.m_gpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

TEST(TransferChecks, HandleContextAndWaitListErrors)
{
    SharedSetup s;
    SharedSetup other;
    ASSERT_TRUE(s.Ready());
    ASSERT_TRUE(other.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 256);
    cl_mem foreign = other.Buffer(CL_MEM_READ_WRITE, 256);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(foreign, nullptr);
    std::vector<unsigned char> bytes(256, 0);
    // Real objects of the wrong kind behind a cast, so the runtime's kind check answers and not an
    // unreadable address.
    const cl_command_queue notQueue = reinterpret_cast<cl_command_queue>(buffer);
    const cl_mem notBuffer = reinterpret_cast<cl_mem>(s.m_cpuQueue);
    const unsigned char zero = 0;

    // Queue first, then the memory object, then the context.
    EXPECT_EQ(clEnqueueReadBuffer(nullptr, nullptr, CL_TRUE, 0, 1, bytes.data(), 0, nullptr, nullptr),
              CL_INVALID_COMMAND_QUEUE);
    // Both arguments are wrong and the memory object is reported. With a good buffer, the next
    // call reports the queue. A null queue is thus caught first, but one of the wrong kind after
    // the memory object.
    EXPECT_EQ(clEnqueueWriteBuffer(notQueue, nullptr, CL_TRUE, 0, 1, bytes.data(), 0, nullptr, nullptr),
              CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clEnqueueWriteBuffer(notQueue, buffer, CL_TRUE, 0, 1, bytes.data(), 0, nullptr, nullptr),
              CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, notBuffer, CL_TRUE, 0, 1, bytes.data(), 0, nullptr, nullptr),
              CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clEnqueueFillBuffer(s.m_cpuQueue, nullptr, &zero, 1, 0, 1, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clEnqueueCopyBuffer(s.m_cpuQueue, buffer, nullptr, 0, 0, 1, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
    // Here the target is null too, and the null queue takes precedence over it.
    EXPECT_EQ(clEnqueueCopyBuffer(nullptr, buffer, nullptr, 0, 0, 1, 0, nullptr, nullptr), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, foreign, CL_TRUE, 0, 1, bytes.data(), 0, nullptr, nullptr),
              CL_INVALID_CONTEXT);
    // This call and the next put the foreign buffer on either side of the copy, as both sides need
    // the context check.
    EXPECT_EQ(clEnqueueCopyBuffer(s.m_gpuQueue, buffer, foreign, 0, 0, 1, 0, nullptr, nullptr), CL_INVALID_CONTEXT);
    EXPECT_EQ(clEnqueueCopyBuffer(s.m_gpuQueue, foreign, buffer, 0, 0, 1, 0, nullptr, nullptr), CL_INVALID_CONTEXT);
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {1, 1, 1};
    EXPECT_EQ(
        clEnqueueCopyBufferRect(s.m_gpuQueue, buffer, foreign, origin, origin, region, 0, 0, 0, 0, 0, nullptr, nullptr),
        CL_INVALID_CONTEXT);
    // Every buffer command, with a buffer or sub-buffer of the other shared context.
    const cl_buffer_region subRegion = {0, 128};
    cl_int status = 1;
    cl_mem foreignSub =
        clCreateSubBuffer(foreign, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &subRegion, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // Inside this loop other is the foreign memory object and hides the setup of the same name.
    for (cl_mem other : {foreign, foreignSub}) {
        for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
            EXPECT_EQ(clEnqueueWriteBuffer(queue, other, CL_TRUE, 0, 1, bytes.data(), 0, nullptr, nullptr),
                      CL_INVALID_CONTEXT);
            EXPECT_EQ(clEnqueueReadBuffer(queue, other, CL_FALSE, 0, 1, bytes.data(), 0, nullptr, nullptr),
                      CL_INVALID_CONTEXT);
            EXPECT_EQ(clEnqueueReadBufferRect(queue, other, CL_TRUE, origin, origin, region, 0, 0, 0, 0, bytes.data(),
                                              0, nullptr, nullptr),
                      CL_INVALID_CONTEXT);
            EXPECT_EQ(clEnqueueWriteBufferRect(queue, other, CL_TRUE, origin, origin, region, 0, 0, 0, 0, bytes.data(),
                                               0, nullptr, nullptr),
                      CL_INVALID_CONTEXT);
            EXPECT_EQ(clEnqueueFillBuffer(queue, other, &zero, 1, 0, 1, 0, nullptr, nullptr), CL_INVALID_CONTEXT);
            // Copies byte 0 to byte 8 of the same object, so the ranges do not overlap and the
            // context is the one error to report.
            EXPECT_EQ(clEnqueueCopyBuffer(queue, other, other, 0, 8, 1, 0, nullptr, nullptr), CL_INVALID_CONTEXT);
        }
    }
    EXPECT_EQ(clReleaseMemObject(foreignSub), CL_SUCCESS);

    // Wait-list errors come from the enqueue frame.
    cl_event bogus = nullptr;
    // Count and list must agree: zero events with a list is refused here, two events without a
    // list in the next call.
    EXPECT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 1, bytes.data(), 0, &bogus, nullptr),
              CL_INVALID_EVENT_WAIT_LIST);
    EXPECT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 1, bytes.data(), 2, nullptr, nullptr),
              CL_INVALID_EVENT_WAIT_LIST);

    // The backend's range check, passed on unchanged, leaves no event.
    cl_event event = reinterpret_cast<cl_event>(0x1);
    // 200 + 100 = 300 exceeds the 256 bytes of the buffer.
    EXPECT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, buffer, CL_TRUE, 200, 100, bytes.data(), 0, nullptr, &event),
              CL_INVALID_VALUE);
    EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));
    // 3 is no valid pattern size, as OpenCL wants a power of two. Offset 0 and size 6 are
    // multiples of 3, so the pattern size is the sole error.
    EXPECT_EQ(clEnqueueFillBuffer(s.m_cpuQueue, buffer, &zero, 3, 0, 6, 0, nullptr, nullptr), CL_INVALID_VALUE);

    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(foreign), CL_SUCCESS);
}

TEST(TransferChecks, FillNeedsOpenCl12)
{
    // Both backends are lowered, since the platform's version follows the newer one, as the next
    // test relies on.
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.1 Quellor stand-in");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 1.1 Tarnix stand-in");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 64);
    ASSERT_NE(buffer, nullptr);
    const unsigned char zero = 0;
    // Refused before anything else, even a NULL queue.
    EXPECT_EQ(clEnqueueFillBuffer(nullptr, nullptr, &zero, 1, 0, 1, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clEnqueueFillBuffer(s.m_cpuQueue, buffer, &zero, 1, 0, 64, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    std::vector<unsigned char> bytes(64, 0);
    // A plain write shows that the same queue and buffer still work, so the refusal concerns the
    // fill and not the setup.
    EXPECT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 64, bytes.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

TEST(TransferChecks, FillOnABackendWithoutFillIsRefused)
{
    // The CPU backend is an OpenCL 1.1 runtime without a fill; the platform is 2.1 through
    // the GPU backend, so the version test lets the fill through to the CPU queue.
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.1 Quellor stand-in");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 64);
    ASSERT_NE(buffer, nullptr);
    // Every handle of the CPU stand-in points to its one dispatch table.
    void** table = *reinterpret_cast<void***>(s.m_cpu);
    void* const fill = table[kSlotFillBuffer];
    table[kSlotFillBuffer] = nullptr;
    const unsigned char pattern = 0x11;
    cl_event event = reinterpret_cast<cl_event>(0x1);
    // EXPECT rather than ASSERT matters here: a failed ASSERT would return before the entry is put
    // back and leave later users of the table without a fill.
    EXPECT_EQ(clEnqueueFillBuffer(s.m_cpuQueue, buffer, &pattern, 1, 0, 64, 0, nullptr, &event), CL_INVALID_OPERATION);
    EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));
    table[kSlotFillBuffer] = fill;
    // The GPU backend fills, and the CPU backend sees the result.
    cl_event filled = nullptr;
    ASSERT_EQ(clEnqueueFillBuffer(s.m_gpuQueue, buffer, &pattern, 1, 0, 64, 0, nullptr, &filled), CL_SUCCESS);
    std::vector<unsigned char> back(64, 0);
    ASSERT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 64, back.data(), 1, &filled, nullptr), CL_SUCCESS);
    // All 64 bytes were filled with a one-byte pattern, so the expected content is 64 times 0x11,
    // while back started as zeros.
    EXPECT_EQ(back, std::vector<unsigned char>(64, pattern));
    EXPECT_EQ(clReleaseEvent(filled), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

}  // namespace
