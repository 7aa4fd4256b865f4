// Buffers a backend refuses, release through the backends' destructor callbacks, and
// sub-buffers.
#include <algorithm>
#include <thread>

#include "memory_test_support.h"

using namespace memory_test;

namespace {

// Follows the backend objects behind shared buffers and sub-buffers from creation to release, with
// two backends whose refusals, failures and destructor timing are set through environment
// variables. Tests set these variables before they build the SharedSetup. They then judge the
// runtime by the calls in the log, by the number of live memory objects in each backend, and by
// data written and read through the two queues. Backend objects may go after a release has
// returned, so tests end with a bounded wait; with synchronous destructors the counts can be read
// at once.
TEST(BufferRefusal, CpuRefusalLeavesTheBufferOnTheGpuOnly)
{
    const std::string log = EnableCallLog();
    // The CPU backend refuses sizes above 1024, so the 4096 bytes asked for below exist on the GPU
    // backend only.
    SetEnv("QUELLOR_REFUSE_BUFFER_ABOVE", "1024");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    // Drops the calls made by the setup, so the counts below cover the creation alone.
    ResetCallLog();

    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(CountCalls(log, "quellor clCreateBuffer"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateBuffer"), 1);
    // A destructor callback is registered only where a backend object exists; the refused creation
    // gets none.
    EXPECT_EQ(CountCalls(log, "quellor clSetMemObjectDestructorCallback"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clSetMemObjectDestructorCallback"), 1);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 1);

    // The GPU queue uses it; the CPU queue cannot, and no CPU backend call is made.
    const std::vector<unsigned char> data = Pattern(4096, 4);
    EXPECT_EQ(clEnqueueWriteBuffer(s.m_gpuQueue, buffer, CL_TRUE, 0, 4096, data.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(ReadAll(s.m_gpuQueue, buffer, 4096), data);
    std::vector<unsigned char> bytes(4096);
    // A made-up value that a failed enqueue must leave as it is. It is only compared, never used
    // as an event.
    cl_event event = reinterpret_cast<cl_event>(0x1);
    // The status is the one the CPU backend gave when it refused the creation, although that
    // creation succeeded as a whole.
    EXPECT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 4096, bytes.data(), 0, nullptr, &event),
              CL_INVALID_BUFFER_SIZE);
    EXPECT_EQ(event, reinterpret_cast<cl_event>(0x1));

    ResetCallLog();
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clRetainMemObject"), 0);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseMemObject"), 0);
    // The last release takes one extra reference on the GPU object and gives back two: the extra
    // one and the one from the creation.
    EXPECT_EQ(CountCalls(log, "tarnix clRetainMemObject"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clReleaseMemObject"), 2);
    ExpectNoBackendMem();
}

TEST(BufferRefusal, BothRefusingFailsAndLeavesNothing)
{
    const std::string log = EnableCallLog();
    // 4096 is above both limits, 1024 and 2048, so no backend is left to hold the buffer and the
    // creation as a whole has to fail.
    SetEnv("QUELLOR_REFUSE_BUFFER_ABOVE", "1024");
    SetEnv("TARNIX_REFUSE_BUFFER_ABOVE", "2048");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    cl_int status = 1;
    EXPECT_EQ(s.Buffer(CL_MEM_READ_WRITE, 4096, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_BUFFER_SIZE);
    EXPECT_EQ(CountCalls(log, "quellor clSetMemObjectDestructorCallback"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clSetMemObjectDestructorCallback"), 0);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 0);

    // A size both accept still works.
    cl_mem small = s.Buffer(CL_MEM_READ_WRITE, 1024);
    // 1024 is not above either limit. The context must still be usable after the failed creation.
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(clReleaseMemObject(small), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(BufferRelease, SynchronousDestructorsEndTheObjectInsideTheLastBackendRelease)
{
    // The runtime object dies inside the last backend release; anything it touched later
    // would be a use after free (ASan).
    const std::string log = EnableCallLog();
    // With these set, a backend runs the destructor callback within the release call instead of
    // later on a thread of its own.
    SetEnv("QUELLOR_SYNC_DESTRUCTORS", "1");
    SetEnv("TARNIX_SYNC_DESTRUCTORS", "1");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());

    // 16 spare bytes leave room for the start at 8: the buffer covers bytes 8 to 4103 of 4112.
    char unaligned[4096 + 16];
    for (int round = 0; round < 20; ++round) {
        // Even rounds use a plain buffer, odd rounds one over caller memory. Both hold at least
        // the 4096 bytes written and read below.
        cl_mem buffer =
            round % 2 == 0 ? s.Buffer(CL_MEM_READ_WRITE, 8192) : s.Buffer(CL_MEM_USE_HOST_PTR, 4096, unaligned + 8);
        ASSERT_NE(buffer, nullptr);
        // The round is the seed, so bytes left from an earlier round would not match.
        const std::vector<unsigned char> data = Pattern(4096, static_cast<unsigned>(round));
        EXPECT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, buffer, CL_TRUE, 0, 4096, data.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(ReadAll(s.m_gpuQueue, buffer, 4096), data);
        ResetCallLog();
        EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
        // Both backend objects are gone when the release returns, and the extra reference
        // of the first backend object was given back last.
        EXPECT_EQ(LiveMem("quellor"), 0);
        EXPECT_EQ(LiveMem("tarnix"), 0);
        const std::vector<std::string> lines = ReadLines(log);
        // Guards the call of back() below, which is undefined on an empty vector.
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(" clReleaseMemObject "), std::string::npos) << lines.back();
    }
}

// The backend refuses the extra retain the last release takes: nothing is touched after the
// object could go, and no reference is dropped that was never taken.
class RefusedExtraRetain : public ::testing::TestWithParam<const char*> {};

// Releases two buffers when the first extra retain is refused, once with each destructor timing.
// The first release has to do without the extra reference; the second shows that the usual path
// still works afterwards.
TEST_P(RefusedExtraRetain, ReleaseStillGivesEveryBackendObjectBack)
{
    // The first clRetainMemObject of the CPU backend returns -5, CL_OUT_OF_RESOURCES. Later ones
    // succeed, so only the first release meets the refusal.
    SetEnv("QUELLOR_FAIL", "clRetainMemObject=-5@1");
    // The parameter is itself the variable's value, so both backends have the same destructor
    // timing.
    SetEnv("QUELLOR_SYNC_DESTRUCTORS", GetParam());
    SetEnv("TARNIX_SYNC_DESTRUCTORS", GetParam());
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(buffer, nullptr);
    cl_mem other = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    // The second buffer's release retains normally.
    EXPECT_EQ(clReleaseMemObject(other), CL_SUCCESS);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Destructors,
                         RefusedExtraRetain,
                         ::testing::Values("0", "1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Turns the parameter "0" or "1" into a readable end of the test's
                             // name.
                             return std::string(info.param[0] == '1' ? "Synchronous" : "Asynchronous");
                         });

// The refusal is on the GPU side this time, so the CPU object is the only one. Its release is then
// also the last backend release, inside which the runtime object ends.
TEST(BufferRelease, SynchronousDestructorsWithOneBackendRefusing)
{
    SetEnv("QUELLOR_SYNC_DESTRUCTORS", "1");
    SetEnv("TARNIX_SYNC_DESTRUCTORS", "1");
    SetEnv("TARNIX_REFUSE_BUFFER_ABOVE", "100");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(LiveMem("quellor"), 1);
    EXPECT_EQ(LiveMem("tarnix"), 0);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    // Can be checked without waiting, because the destructor ran inside the release.
    EXPECT_EQ(LiveMem("quellor"), 0);
}

// A failed registration of the runtime's destructor callback, on either backend (so once
// before and once after a registration that succeeded): the creation fails with the
// backend's code, the object is destroyed exactly once and its counter freed exactly once
// (ASan), and no backend object is left.
class CallbackRegistrationFailure : public ::testing::TestWithParam<const char*> {};

// The parameter names the backend that fails. Destructors are synchronous here, so the counts are
// exact as soon as the failed creation returns.
TEST_P(CallbackRegistrationFailure, FailsCleanly)
{
    // No call number follows the status, so every registration on this backend fails, in each of
    // the rounds.
    SetEnv(GetParam(), "clSetMemObjectDestructorCallback=-5");
    SetEnv("QUELLOR_SYNC_DESTRUCTORS", "1");
    SetEnv("TARNIX_SYNC_DESTRUCTORS", "1");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    // Repeated to show that a failed creation leaves the context able to try again with the same
    // outcome.
    for (int round = 0; round < 3; ++round) {
        cl_int status = 1;
        EXPECT_EQ(s.Buffer(CL_MEM_READ_WRITE, 4096, nullptr, &status), nullptr);
        // CL_OUT_OF_RESOURCES is -5, the status the backend was told to return.
        EXPECT_EQ(status, CL_OUT_OF_RESOURCES);
        EXPECT_EQ(LiveMem("quellor"), 0);
        EXPECT_EQ(LiveMem("tarnix"), 0);
    }
}

// The same failure while destructors may run later, on other threads. The creation may then return
// before the backend object is gone, so the final check waits.
TEST_P(CallbackRegistrationFailure, FailsCleanlyWithAsynchronousDestructors)
{
    SetEnv(GetParam(), "clSetMemObjectDestructorCallback=-5");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_int status = 1;
    EXPECT_EQ(s.Buffer(CL_MEM_READ_WRITE, 4096, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_OUT_OF_RESOURCES);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         CallbackRegistrationFailure,
                         ::testing::Values("QUELLOR_FAIL", "TARNIX_FAIL"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Keeps the part before the underscore: "QUELLOR_FAIL" gives the name
                             // QUELLOR.
                             return std::string(info.param).substr(0, std::string(info.param).find('_'));
                         });

// Makes a sub-buffer of `size` bytes from byte `origin` of the parent. A caller that passes
// `error` gets the status and judges it itself; without it, anything but success fails the test.
// The caller owns the returned reference.
cl_mem SubBuffer(cl_mem parent, cl_mem_flags flags, size_t origin, size_t size, cl_int* error = nullptr)
{
    cl_buffer_region region = {origin, size};
    // Starts as a value that is no success, so a call that never wrote its status would be
    // noticed.
    cl_int status = 1;
    cl_mem sub = clCreateSubBuffer(parent, flags, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
    if (error != nullptr) {
        *error = status;
    } else {
        EXPECT_EQ(status, CL_SUCCESS);
    }
    return sub;
}

// With and without synchronous destructor callbacks.
class SubBufferLifetime : public ::testing::TestWithParam<bool> {};

// The parent is released before the sub-buffer is first used, so the sub-buffer's own hold on the
// parent is all that keeps the memory there.
TEST_P(SubBufferLifetime, SubBufferKeepsTheParentStoreAlive)
{
    if (GetParam()) {
        SetEnv("QUELLOR_SYNC_DESTRUCTORS", "1");
        SetEnv("TARNIX_SYNC_DESTRUCTORS", "1");
    }
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    const std::vector<unsigned char> data = Pattern(8192, 5);
    // The const_cast is harmless: CL_MEM_COPY_HOST_PTR only reads the data, and only during the
    // creation.
    cl_mem parent = s.Buffer(CL_MEM_COPY_HOST_PTR, data.size(), const_cast<unsigned char*>(data.data()));
    ASSERT_NE(parent, nullptr);
    cl_mem sub = SubBuffer(parent, 0, 4096, 4096);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);

    // The sub-buffer starts at 4096, so it must show bytes 4096 to 8191 of the parent's data.
    const std::vector<unsigned char> tail(data.begin() + 4096, data.end());
    EXPECT_EQ(ReadAll(s.m_cpuQueue, sub, 4096), tail);
    EXPECT_EQ(ReadAll(s.m_gpuQueue, sub, 4096), tail);
    const std::vector<unsigned char> fresh = Pattern(4096, 6);
    // Written through one backend and read through the other, so new contents must still travel
    // between them after the parent's release.
    EXPECT_EQ(clEnqueueWriteBuffer(s.m_gpuQueue, sub, CL_TRUE, 0, 4096, fresh.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(ReadAll(s.m_cpuQueue, sub, 4096), fresh);
    // Ends the sub-buffer and, with it, the last hold on the parent, so both backends must come
    // down to zero.
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Destructors,
                         SubBufferLifetime,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Synchronous") : std::string("Asynchronous");
                         });

// A sub-buffer creation that fails on one backend, after the other backend may already
// have made its sub-buffer: the error is the backend's, the half-made sub-buffer is undone
// (its backend objects released, its reference on the parent dropped, exactly once), and
// the parent is unharmed.
struct SubBufferFailureCase {
    const char* m_name;
    // Chooses the failing backend: QUELLOR_FAIL for the CPU, TARNIX_FAIL for the GPU.
    const char* m_variable;
    // Reads as call, status and call number: "clCreateSubBuffer=-5@1" makes the first
    // clCreateSubBuffer return CL_OUT_OF_RESOURCES.
    const char* m_failure;
    bool m_syncDestructors;
};

// Two kinds of failure, on each backend, with each destructor timing: eight cases. A GPU failure
// can come after the CPU side has been made and the reverse, so both need undoing whichever
// backend is served first.
const SubBufferFailureCase kSubBufferFailureCases[] = {
    // The parent's registration is each backend's first call of the slot, the sub-buffer's the second.
    {"CpuRegistration", "QUELLOR_FAIL", "clSetMemObjectDestructorCallback=-5@2", false},
    {"GpuRegistration", "TARNIX_FAIL", "clSetMemObjectDestructorCallback=-5@2", false},
    {"CpuRegistrationSync", "QUELLOR_FAIL", "clSetMemObjectDestructorCallback=-5@2", true},
    {"GpuRegistrationSync", "TARNIX_FAIL", "clSetMemObjectDestructorCallback=-5@2", true},
    {"CpuCreation", "QUELLOR_FAIL", "clCreateSubBuffer=-5@1", false},
    {"GpuCreation", "TARNIX_FAIL", "clCreateSubBuffer=-5@1", false},
    {"CpuCreationSync", "QUELLOR_FAIL", "clCreateSubBuffer=-5@1", true},
    {"GpuCreationSync", "TARNIX_FAIL", "clCreateSubBuffer=-5@1", true},
};

// GoogleTest finds this through the argument's namespace and prints the name; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const SubBufferFailureCase& c, std::ostream* out)
{
    *out << c.m_name;
}

class SubBufferFailure : public ::testing::TestWithParam<SubBufferFailureCase> {};

// Makes the parent, lets one sub-buffer creation fail, then uses the parent and makes the same
// sub-buffer again.
TEST_P(SubBufferFailure, UndoesTheSubBufferAndKeepsTheParent)
{
    const SubBufferFailureCase& c = GetParam();
    SetEnv(c.m_variable, c.m_failure);
    if (c.m_syncDestructors) {
        SetEnv("QUELLOR_SYNC_DESTRUCTORS", "1");
        SetEnv("TARNIX_SYNC_DESTRUCTORS", "1");
    }
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    const std::vector<unsigned char> data = Pattern(8192, 9);
    cl_mem parent = s.Buffer(CL_MEM_COPY_HOST_PTR, data.size(), const_cast<unsigned char*>(data.data()));
    ASSERT_NE(parent, nullptr);

    cl_int status = 1;
    EXPECT_EQ(SubBuffer(parent, 0, 4096, 4096, &status), nullptr);
    EXPECT_EQ(status, CL_OUT_OF_RESOURCES);
    // Exactly one object per backend, the parent's, must be left. Without synchronous destructors
    // the undone sub-buffer may still be counted for a moment, so the numbers are not checked
    // then.
    if (c.m_syncDestructors) {
        EXPECT_EQ(LiveMem("quellor"), 1);
        EXPECT_EQ(LiveMem("tarnix"), 1);
    }

    // The parent still serves both backends, and a later sub-buffer works.
    EXPECT_EQ(ReadAll(s.m_cpuQueue, parent, data.size()), data);
    EXPECT_EQ(ReadAll(s.m_gpuQueue, parent, data.size()), data);
    // The planned failure is used up. In the registration cases the parent made call 1 and the
    // failed sub-buffer call 2, so this one is past it.
    cl_mem sub = SubBuffer(parent, 0, 4096, 4096);
    ASSERT_NE(sub, nullptr);
    const std::vector<unsigned char> tail(data.begin() + 4096, data.end());
    EXPECT_EQ(ReadAll(s.m_cpuQueue, sub, 4096), tail);
    EXPECT_EQ(ReadAll(s.m_gpuQueue, sub, 4096), tail);
    // Releasing the parent first also checks its reference count: had the failed creation dropped
    // one reference too many, the parent would have ended too early.
    EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         SubBufferFailure,
                         ::testing::ValuesIn(kSubBufferFailureCases),
                         [](const ::testing::TestParamInfo<SubBufferFailureCase>& info) {
                             return std::string(info.param.m_name);
                         });

TEST(SubBuffer, AliasesTheParentOnBothBackends)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem parent = s.Buffer(CL_MEM_READ_WRITE, 8192);
    ASSERT_NE(parent, nullptr);
    // Gives the bytes outside the sub-buffer a known value, so a write that lands outside its
    // range is seen.
    const std::vector<unsigned char> zeros(8192, 0);
    ASSERT_EQ(clEnqueueWriteBuffer(s.m_gpuQueue, parent, CL_TRUE, 0, 8192, zeros.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    cl_mem sub = SubBuffer(parent, CL_MEM_READ_WRITE, 4096, 1000);
    ASSERT_NE(sub, nullptr);
    const std::vector<unsigned char> data = Pattern(1000, 7);
    // Goes in through the sub-buffer on the CPU queue and is looked for in the parent on the GPU
    // queue, so it must cross both the alias and the backends.
    ASSERT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, sub, CL_TRUE, 0, 1000, data.data(), 0, nullptr, nullptr), CL_SUCCESS);
    std::vector<unsigned char> expected = zeros;
    // Only bytes 4096 to 5095 may have changed.
    std::copy(data.begin(), data.end(), expected.begin() + 4096);
    EXPECT_EQ(ReadAll(s.m_gpuQueue, parent, 8192), expected);
    // A range beyond the sub-buffer is the backend's error, passed on unchanged.
    std::vector<unsigned char> bytes(2000);
    // 2000 bytes from 4096 would still fit in the parent's 8192, so it is the sub-buffer's own
    // size of 1000 that refuses them.
    EXPECT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, sub, CL_TRUE, 0, 2000, bytes.data(), 0, nullptr, nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
    ExpectNoBackendMem();
}

// Wrong arguments the runtime must answer itself, each with its status and a null result, followed
// by one mistake that is left to the backends.
TEST(SubBuffer, ArgumentErrors)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem parent = s.Buffer(CL_MEM_READ_WRITE, 8192);
    ASSERT_NE(parent, nullptr);
    // Serves as the parent in one of the cases: a sub-buffer cannot be made from a sub-buffer.
    cl_mem sub = SubBuffer(parent, 0, 0, 4096);
    ASSERT_NE(sub, nullptr);
    // Takes the creation of `sub` out of the log, so the counts below can be exactly 0.
    ResetCallLog();

    // A valid region, so each case that passes it has just one thing wrong.
    cl_buffer_region region = {0, 1024};
    struct Case {
        cl_mem m_buffer;
        cl_mem_flags m_flags;
        cl_buffer_create_type m_type;
        const void* m_info;
        cl_int m_expected;
    };
    // The handles cover null, a live object of another kind (a queue) and a sub-buffer. The flags
    // cover the three host-pointer flags, which a sub-buffer may not be given.
    const Case cases[] = {
        {parent, 0, CL_BUFFER_CREATE_TYPE_REGION, nullptr, CL_INVALID_VALUE},
        {nullptr, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_MEM_OBJECT},
        {reinterpret_cast<cl_mem>(s.m_gpuQueue), 0, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_MEM_OBJECT},
        {sub, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_MEM_OBJECT},
        {parent, CL_MEM_COPY_HOST_PTR, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_VALUE},
        {parent, CL_MEM_USE_HOST_PTR, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_VALUE},
        {parent, CL_MEM_ALLOC_HOST_PTR, CL_BUFFER_CREATE_TYPE_REGION, &region, CL_INVALID_VALUE},
        {parent, 0, 0x7777, &region, CL_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so a status left over from the case before cannot pass.
        cl_int status = 1;
        EXPECT_EQ(clCreateSubBuffer(c.m_buffer, c.m_flags, c.m_type, c.m_info, &status), nullptr);
        EXPECT_EQ(status, c.m_expected);
    }
    // None of them reached a backend.
    EXPECT_EQ(CountCalls(log, "quellor clCreateSubBuffer"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateSubBuffer"), 0);

    // A region outside the parent is refused by the backends.
    cl_int status = 1;
    // The region would end at 12288, beyond the parent's 8192 bytes.
    EXPECT_EQ(SubBuffer(parent, 0, 4096, 8192, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_VALUE);

    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(SubBuffer, AbsentWhereTheParentIsAbsent)
{
    const std::string log = EnableCallLog();
    // The parent's 8192 bytes are above the limit, so the CPU backend has no parent from which to
    // make a sub-buffer.
    SetEnv("QUELLOR_REFUSE_BUFFER_ABOVE", "1024");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem parent = s.Buffer(CL_MEM_READ_WRITE, 8192);
    ASSERT_NE(parent, nullptr);
    ResetCallLog();
    cl_mem sub = SubBuffer(parent, 0, 0, 4096);
    ASSERT_NE(sub, nullptr);
    // The CPU backend is not even asked, while the creation succeeds with the GPU sub-buffer
    // alone.
    EXPECT_EQ(CountCalls(log, "quellor clCreateSubBuffer"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateSubBuffer"), 1);

    std::vector<unsigned char> bytes(4096);
    // For a sub-buffer missing on the queue's backend the status is this one, whereas a missing
    // plain buffer gives CL_INVALID_BUFFER_SIZE.
    EXPECT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, sub, CL_TRUE, 0, 4096, bytes.data(), 0, nullptr, nullptr),
              CL_MISALIGNED_SUB_BUFFER_OFFSET);
    EXPECT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, sub, CL_TRUE, 0, 4096, bytes.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(SubBuffer, OffsetRefusedByOneBackendOnly)
{
    // Makes the CPU backend refuse offsets that are not multiples of 8192, while the GPU backend
    // keeps to its own alignment.
    SetEnv("QUELLOR_REFUSE_SUBBUFFER_ALIGN", "8192");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_uint alignBits = 0;
    ASSERT_EQ(clGetDeviceInfo(s.m_gpu, CL_DEVICE_MEM_BASE_ADDR_ALIGN, sizeof(alignBits), &alignBits, nullptr),
              CL_SUCCESS);
    // The device reports the alignment in bits. 1024 bits are 128 bytes, so the origin is 4096; a
    // stricter device raises it to its own alignment.
    const size_t origin = alignBits / 8 < 4096 ? 4096 : alignBits / 8;
    // The test needs an origin the CPU backend refuses. An alignment of 65536 bits would give 8192
    // and stop here.
    ASSERT_NE(origin % 8192, 0u);
    const std::vector<unsigned char> data = Pattern(16384, 8);
    cl_mem parent = s.Buffer(CL_MEM_COPY_HOST_PTR, data.size(), const_cast<unsigned char*>(data.data()));
    ASSERT_NE(parent, nullptr);
    cl_mem sub = SubBuffer(parent, 0, origin, 512);
    ASSERT_NE(sub, nullptr);
    const std::vector<unsigned char> part(data.begin() + origin, data.begin() + origin + 512);
    EXPECT_EQ(ReadAll(s.m_gpuQueue, sub, 512), part);
    std::vector<unsigned char> bytes(512);
    // The creation succeeded because one backend accepted the offset; the refusal comes up only
    // when the other backend's queue is used.
    EXPECT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, sub, CL_TRUE, 0, 512, bytes.data(), 0, nullptr, nullptr),
              CL_MISALIGNED_SUB_BUFFER_OFFSET);

    // Every backend refusing the offset fails the creation with the refusal.
    cl_int status = 1;
    // Offset 1 suits neither backend, so no sub-buffer is left to return.
    EXPECT_EQ(SubBuffer(parent, 0, 1, 512, &status), nullptr);
    EXPECT_EQ(status, CL_MISALIGNED_SUB_BUFFER_OFFSET);

    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(SubBuffer, HostAccessFlagsComeFromTheParentUnlessGiven)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem parent = s.Buffer(CL_MEM_READ_WRITE | CL_MEM_HOST_WRITE_ONLY, 8192);
    cl_mem open = s.Buffer(CL_MEM_READ_WRITE, 8192);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(open, nullptr);
    // Flags of 0 take over the parent's CL_MEM_HOST_WRITE_ONLY, so below a read is refused and a
    // write accepted.
    cl_mem inherits = SubBuffer(parent, 0, 0, 4096);
    // Its own host access, narrower than its parent's (a wider one is refused).
    cl_mem own = SubBuffer(open, CL_MEM_HOST_READ_ONLY, 4096, 4096);
    ASSERT_NE(inherits, nullptr);
    ASSERT_NE(own, nullptr);
    // Only the statuses matter in this test, so the contents are never compared.
    std::vector<unsigned char> bytes(4096);
    EXPECT_EQ(clEnqueueReadBuffer(s.m_cpuQueue, inherits, CL_TRUE, 0, 4096, bytes.data(), 0, nullptr, nullptr),
              CL_INVALID_OPERATION);
    EXPECT_EQ(clEnqueueWriteBuffer(s.m_cpuQueue, inherits, CL_TRUE, 0, 4096, bytes.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(clEnqueueReadBuffer(s.m_gpuQueue, own, CL_TRUE, 0, 4096, bytes.data(), 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clEnqueueWriteBuffer(s.m_gpuQueue, own, CL_TRUE, 0, 4096, bytes.data(), 0, nullptr, nullptr),
              CL_INVALID_OPERATION);
    EXPECT_EQ(clReleaseMemObject(inherits), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(own), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(open), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(BufferRelease, ThreadsShareAndReleaseBuffers)
{
    // Retains and releases of one buffer race with creations and releases of others, while
    // the backends destroy their objects on their own threads.
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem shared = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(shared, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&s, shared, t] {
            // Even threads use the CPU queue and odd ones the GPU queue, three of each.
            const cl_command_queue queue = t % 2 == 0 ? s.m_cpuQueue : s.m_gpuQueue;
            for (int round = 0; round < 20; ++round) {
                // The main thread holds its own reference until after the joins, so these pairs of
                // retain and release never bring the count to zero.
                EXPECT_EQ(clRetainMemObject(shared), CL_SUCCESS);
                cl_mem own = s.Buffer(CL_MEM_READ_WRITE, 1024);
                ASSERT_NE(own, nullptr);
                cl_buffer_region region = {0, 512};
                cl_int status = 1;
                cl_mem sub = clCreateSubBuffer(own, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
                EXPECT_EQ(status, CL_SUCCESS);
                // Rounds stay below 100, so every thread and round has a seed of its own: thread 2
                // in round 7 uses 207.
                const std::vector<unsigned char> data = Pattern(512, static_cast<unsigned>(t * 100 + round));
                EXPECT_EQ(clEnqueueWriteBuffer(queue, sub, CL_TRUE, 0, 512, data.data(), 0, nullptr, nullptr),
                          CL_SUCCESS);
                // The sub-buffer is read after its parent's release, so this thread's data must
                // survive it while other threads release theirs.
                EXPECT_EQ(clReleaseMemObject(own), CL_SUCCESS);
                EXPECT_EQ(ReadAll(queue, sub, 512), data);
                EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
                EXPECT_EQ(clReleaseMemObject(shared), CL_SUCCESS);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The last reference, given back only when no thread can use the buffer any more.
    EXPECT_EQ(clReleaseMemObject(shared), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(BufferRelease, LastReleasesWhileCommandsAreInFlight)
{
    // Every buffer and sub-buffer is released while a non-blocking command on it still runs,
    // so the engine destroys the backend objects, and the runtime objects die, on the
    // engine's threads while the application threads go on creating and releasing.
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&s, t] {
            const cl_command_queue queues[2] = {s.m_cpuQueue, s.m_gpuQueue};
            for (int round = 0; round < 15; ++round) {
                // Declared in the round and read by a non-blocking write, so it must live until
                // that write is done; the wait below sees to that.
                const std::vector<unsigned char> data = Pattern(8192, static_cast<unsigned>(t * 1000 + round));
                cl_mem parent = s.Buffer(CL_MEM_READ_WRITE, 8192);
                ASSERT_NE(parent, nullptr);
                cl_buffer_region region = {4096, 4096};
                cl_int status = 1;
                cl_mem sub = clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
                ASSERT_EQ(status, CL_SUCCESS);
                cl_event written = nullptr;
                // The write goes to the CPU queue on even rounds and to the GPU queue on odd ones,
                // with the read on the other. The event `written` therefore orders commands across
                // the backends.
                ASSERT_EQ(clEnqueueWriteBuffer(queues[round % 2], parent, CL_FALSE, 0, 8192, data.data(), 0, nullptr,
                                               &written),
                          CL_SUCCESS);
                std::vector<unsigned char> back(4096, 0);
                cl_event read = nullptr;
                ASSERT_EQ(clEnqueueReadBuffer(queues[(round + 1) % 2], sub, CL_FALSE, 0, 4096, back.data(), 1, &written,
                                              &read),
                          CL_SUCCESS);
                // Parent first on even rounds, sub-buffer first on odd ones.
                EXPECT_EQ(clReleaseMemObject(round % 2 == 0 ? parent : sub), CL_SUCCESS);
                // With the line above, each object is released once in either order. From here on
                // only the enqueued commands keep the memory in use.
                EXPECT_EQ(clReleaseMemObject(round % 2 == 0 ? sub : parent), CL_SUCCESS);
                // Waiting for the read is enough: it waited for the write, so `data` and `back`
                // are no longer in use when the round ends.
                EXPECT_EQ(clWaitForEvents(1, &read), CL_SUCCESS);
                // The sub-buffer covers the second half of the parent, so `back` must equal bytes
                // 4096 to 8191 of `data`.
                EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 4096));
                EXPECT_EQ(clReleaseEvent(read), CL_SUCCESS);
                EXPECT_EQ(clReleaseEvent(written), CL_SUCCESS);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    ExpectNoBackendMem();
}

}  // namespace
