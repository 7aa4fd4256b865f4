// Kernel arguments of every kind on both backends: each backend kernel receives the backend's
// own memory object or sampler (never the runtime's handle), other values unchanged, and the
// kernels run with them on both queues.
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>

#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

// The buffers of 2 * kInts elements take 8192 bytes. Each half is 4096 bytes, which serves as the
// sub-buffer's origin and size, and the whole lies above the 4096-byte limit that AbsentBuffer
// sets. Changing this value affects both uses.
constexpr size_t kInts = 1024;

// Counts up from `start`: Iota(4) is 1, 2, 3, 4. With the default start no element is zero, so
// multiplying by 3, 2 or -1 changes every one and a skipped element shows.
std::vector<cl_int> Iota(size_t count, cl_int start = 1)
{
    std::vector<cl_int> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = start + static_cast<cl_int>(i);
    return values;
}

// The one "arg" line of a backend since the last reset, split in words after "arg".
struct ArgLine {
    // The index stays text because it is compared with literals such as "0". The handle stays null
    // for an argument whose line names none.
    std::string m_index;
    std::string m_kind;
    void* m_handle = nullptr;
};

// Turns "arg 0 mem 0x10" into index "0", kind "mem" and handle 0x10. It covers what the backend
// logged since the last reset, in log order.
std::vector<ArgLine> ParsedArgLines(const std::string& log, const char* base)
{
    std::vector<ArgLine> parsed;
    for (const std::string& line : ArgLines(log, base)) {
        std::istringstream words(line);
        std::string arg, handle;
        ArgLine item;
        words >> arg >> item.m_index >> item.m_kind >> handle;
        // A line of three words leaves `handle` empty, and std::stoull would throw on an empty
        // string. Base 16 accepts the digits with or without a 0x prefix.
        if (!handle.empty()) item.m_handle = reinterpret_cast<void*>(std::stoull(handle, nullptr, 16));
        parsed.push_back(item);
    }
    return parsed;
}

// Expects each backend to have logged exactly one argument line of `kind` for `index`, and
// returns the handles they named (quellor's, tarnix's).
std::pair<void*, void*> ExpectOneArgEach(const std::string& log, const char* index, const char* kind)
{
    // A backend with the wrong number of lines keeps its null here, so a caller comparing the
    // handle with a real object fails as well.
    void* handles[2] = {nullptr, nullptr};
    int i = 0;
    // The loop order fixes the order of the returned pair: quellor first, tarnix second.
    for (const char* base : {"quellor", "tarnix"}) {
        const std::vector<ArgLine> lines = ParsedArgLines(log, base);
        // Earlier argument lines count too, so the caller must reset the log just before the one
        // clSetKernelArg call it wants to check.
        EXPECT_EQ(lines.size(), 1u) << base;
        // EXPECT does not stop the function, so this guard keeps lines[0] from being read on an
        // empty list.
        if (lines.size() == 1) {
            EXPECT_EQ(lines[0].m_index, index) << base;
            EXPECT_EQ(lines[0].m_kind, kind) << base;
            handles[i] = lines[0].m_handle;
        }
        ++i;
    }
    return {handles[0], handles[1]};
}

// Learns each backend's own objects by reading through its queue, then checks that setting the
// runtime's handle hands exactly those objects on. The launches afterwards alternate between the
// queues, so the results are right only if each backend sees what the other wrote.
TEST(KernelArgs, BuffersAndSubBuffersAreEachBackendsOwnObject)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    cl_kernel scale = CreateKernel(program, "Scale");
    ASSERT_NE(scale, nullptr);
    cl_mem buffer = s.Buffer(2 * kInts * sizeof(cl_int));
    // Written through the CPU queue although the first kernel runs on the GPU, so the data has to
    // reach the other backend.
    WriteAll(s.m_cpuQueue, buffer, Iota(2 * kInts));
    // Origin and size in bytes: 4096 and 4096, the second half of the buffer, elements 1024 to
    // 2047.
    const cl_buffer_region region = {kInts * sizeof(cl_int), kInts * sizeof(cl_int)};
    cl_int status = 1;
    cl_mem sub = clCreateSubBuffer(buffer, CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // Each name must go with its own backend's queue, since the handle is taken from that
    // backend's last logged read. Slot 0 is quellor's and slot 1 tarnix's, matching the pair from
    // ExpectOneArgEach.
    void* const ownBuffer[2] = {BackendMemOf(log, "quellor", s.m_cpuQueue, buffer),
                                BackendMemOf(log, "tarnix", s.m_gpuQueue, buffer)};
    void* const ownSub[2] = {BackendMemOf(log, "quellor", s.m_cpuQueue, sub),
                             BackendMemOf(log, "tarnix", s.m_gpuQueue, sub)};
    // A set drops duplicates, so a size of 6 proves that the four backend objects and the two
    // runtime handles all differ.
    const std::set<void*> distinct = {ownBuffer[0], ownBuffer[1], ownSub[0], ownSub[1], buffer, sub};
    EXPECT_EQ(distinct.size(), 6u);

    ResetCallLog();
    ASSERT_EQ(SetArg(scale, 0, buffer), CL_SUCCESS);
    const auto named = ExpectOneArgEach(log, "0", "mem");
    EXPECT_EQ(named.first, ownBuffer[0]);
    EXPECT_EQ(named.second, ownBuffer[1]);
    // Without this reset the lines for index 0 would still be in the log and each backend would
    // show two.
    ResetCallLog();
    // SetArg passes sizeof(T), so the value needs the exact type of the kernel's parameter, here a
    // 4-byte int.
    ASSERT_EQ(SetArg(scale, 1, cl_int(3)), CL_SUCCESS);
    ExpectOneArgEach(log, "1", "value");
    // The whole buffer times 3 on the GPU, then times 3 again on the CPU.
    cl_event first = Launch(s.m_gpuQueue, scale, 2 * kInts);
    // Separate queues have no order between them, so the event is what puts this run after the
    // first. Element 0 goes 1, 3, 9 and the last one 2048, 6144, 18432.
    cl_event second = Launch(s.m_cpuQueue, scale, 2 * kInts, nullptr, {first});
    std::vector<cl_int> expected = Iota(2 * kInts);
    for (cl_int& value : expected) value *= 9;
    EXPECT_EQ(ReadAll<cl_int>(s.m_gpuQueue, buffer, 2 * kInts, {second}), expected);

    // The sub-buffer: only its half changes, on each backend through its own sub-buffer.
    ResetCallLog();
    ASSERT_EQ(SetArg(scale, 0, sub), CL_SUCCESS);
    const auto namedSub = ExpectOneArgEach(log, "0", "mem");
    EXPECT_EQ(namedSub.first, ownSub[0]);
    EXPECT_EQ(namedSub.second, ownSub[1]);
    ASSERT_EQ(SetArg(scale, 1, cl_int(-1)), CL_SUCCESS);
    // Work-item 0 now writes element 1024 of the parent, and only kInts items fit the sub-buffer.
    // Three negations, an odd number, leave the sign flipped: element 1024 goes 9225, -9225, 9225,
    // -9225, so losing a single run would leave it positive.
    cl_event third = Launch(s.m_cpuQueue, scale, kInts, nullptr, {second});
    cl_event fourth = Launch(s.m_gpuQueue, scale, kInts, nullptr, {third});
    cl_event fifth = Launch(s.m_cpuQueue, scale, kInts, nullptr, {fourth});
    // The first half keeps its times-9 values, which catches a backend that runs on the whole
    // buffer instead of the sub-buffer.
    for (size_t i = kInts; i < 2 * kInts; ++i) expected[i] = -expected[i];
    EXPECT_EQ(ReadAll<cl_int>(s.m_gpuQueue, buffer, 2 * kInts, {fifth}), expected);

    for (cl_event event : {first, second, third, fourth, fifth}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(sub), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(scale), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// The kernel reports what it received: 1 for a null pointer, 2 for a real buffer.
TEST(KernelArgs, NullBufferIsPassedOnUnchanged)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    cl_kernel isNull = CreateKernel(program, "IsNull");
    ASSERT_NE(isNull, nullptr);
    cl_mem out = s.Buffer(sizeof(cl_int));
    cl_mem other = s.Buffer(sizeof(cl_int));
    // The output argument is set before the reset, so that the log holds only the line for index
    // 0.
    ASSERT_EQ(SetArg(isNull, 1, out), CL_SUCCESS);
    ResetCallLog();
    // SetArg passes the address of a null cl_mem. That differs from a null value pointer, which is
    // how local memory is requested.
    ASSERT_EQ(SetArg(isNull, 0, cl_mem(nullptr)), CL_SUCCESS);
    ExpectOneArgEach(log, "0", "null");
    for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
        // Clearing the output first means the 1 read back was written by this queue's run and not
        // left over from the other's.
        WriteAll(queue, out, std::vector<cl_int>{0});
        // No event is requested and the read below has no wait list, so the test relies on the
        // queue running its commands in order.
        Launch(queue, isNull, 1, nullptr, {}, false);
        EXPECT_EQ(ReadAll<cl_int>(queue, out, 1), std::vector<cl_int>{1});
    }
    // Setting a real buffer afterwards shows that the null can be replaced on both backends.
    ASSERT_EQ(SetArg(isNull, 0, other), CL_SUCCESS);
    for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
        Launch(queue, isNull, 1, nullptr, {}, false);
        EXPECT_EQ(ReadAll<cl_int>(queue, out, 1), std::vector<cl_int>{2});
    }
    EXPECT_EQ(clReleaseMemObject(other), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(isNull), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// Each work-group fills its scratch memory and copies it out reversed, so the result depends on
// the local memory having the requested size and being shared within the group.
TEST(KernelArgs, LocalMemoryIsPassedOnUnchanged)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    cl_kernel local = CreateKernel(program, "Local");
    ASSERT_NE(local, nullptr);
    constexpr size_t kGroup = 8;
    constexpr size_t kGlobal = 32;
    cl_mem out = s.Buffer(kGlobal * sizeof(cl_int));
    ResetCallLog();
    // A null value with a size of 32 bytes reserves room for 8 ints per work-group.
    ASSERT_EQ(clSetKernelArg(local, 0, kGroup * sizeof(cl_int), nullptr), CL_SUCCESS);
    ExpectOneArgEach(log, "0", "local");
    ASSERT_EQ(SetArg(local, 1, out), CL_SUCCESS);
    ASSERT_EQ(SetArg(local, 2, cl_int(100)), CL_SUCCESS);
    std::vector<cl_int> expected(kGlobal);
    // Items 0 to 7 expect 107 down to 100, and item 8 starts the next group at 107 again.
    for (size_t i = 0; i < kGlobal; ++i) expected[i] = 100 + static_cast<cl_int>(kGroup - 1 - i % kGroup);
    for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
        WriteAll(queue, out, std::vector<cl_int>(kGlobal, 0));
        // The local size is given explicitly because the scratch memory holds only kGroup ints; a
        // larger group chosen by the backend would overrun it. 32 items make 4 whole groups.
        Launch(queue, local, kGlobal, &kGroup, {}, false);
        EXPECT_EQ(ReadAll<cl_int>(queue, out, kGlobal), expected);
    }
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(local), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// The kernel never samples anything, so the log shows which sampler each backend was given, and
// the output shows only that the kernel runs with it.
TEST(KernelArgs, SamplerIsEachBackendsOwnSampler)
{
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    cl_kernel sampled = CreateKernel(program, "Sampled");
    ASSERT_NE(sampled, nullptr);
    cl_sampler sampler = s.Sampler();
    ASSERT_NE(sampler, nullptr);
    cl_mem out = s.Buffer(sizeof(cl_int));
    ResetCallLog();
    ASSERT_EQ(SetArg(sampled, 0, sampler), CL_SUCCESS);
    // The two handles are kept for the end of the test, where they are matched against the
    // backends' release calls.
    const auto named = ExpectOneArgEach(log, "0", "sampler");
    EXPECT_NE(named.first, nullptr);
    EXPECT_NE(named.second, nullptr);
    EXPECT_NE(named.first, named.second);
    EXPECT_NE(named.first, static_cast<void*>(sampler));
    EXPECT_NE(named.second, static_cast<void*>(sampler));
    ASSERT_EQ(SetArg(sampled, 1, out), CL_SUCCESS);
    // The value goes up before each run, so the CPU run must give 41 and the GPU run 42; a result
    // left from the first run cannot pass for the second.
    cl_int value = 40;
    for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
        ASSERT_EQ(SetArg(sampled, 2, ++value), CL_SUCCESS);
        Launch(queue, sampled, 1, nullptr, {}, false);
        EXPECT_EQ(ReadAll<cl_int>(queue, out, 1), std::vector<cl_int>{value});
    }
    // The samplers the backends were given are the ones released with the runtime's sampler.
    ResetCallLog();
    // The kernel still has the sampler set as its argument, so the counts below also require that
    // this does not put off the backends' release.
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseSampler", named.first), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clReleaseSampler", named.second), 1);
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(sampled), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// Checks the bytes by their effect instead of the log: the kernel adds the two members, which
// comes out right only if both arrive in place.
TEST(KernelArgs, ScalarsAndStructsArePassedOnUnchanged)
{
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    cl_kernel structured = CreateKernel(program, "Structured");
    ASSERT_NE(structured, nullptr);
    cl_mem out = s.Buffer(sizeof(cl_int));
    // Must match the kernel source's Pair member for member: an int and a float, 8 bytes without
    // padding.
    struct Pair {
        cl_int m_a;
        cl_float m_b;
    };
    ASSERT_EQ(SetArg(structured, 1, out), CL_SUCCESS);
    cl_int a = 1000;
    for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
        // The first member differs per queue, giving 1001 + 25 = 1026 on the CPU and 1002 + 25 =
        // 1027 on the GPU.
        ASSERT_EQ(SetArg(structured, 0, Pair{++a, 25.0f}), CL_SUCCESS);
        Launch(queue, structured, 1, nullptr, {}, false);
        EXPECT_EQ(ReadAll<cl_int>(queue, out, 1), std::vector<cl_int>{a + 25});
    }
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(structured), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// The kernel adds 5 to what it finds, so the result shows that both runs took place and that the
// second saw the first: 1, 6, 11.
TEST(KernelArgs, TaskRunsOnBothQueues)
{
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    cl_kernel task = CreateKernel(program, "Task");
    ASSERT_NE(task, nullptr);
    cl_mem out = s.Buffer(sizeof(cl_int));
    WriteAll(s.m_gpuQueue, out, std::vector<cl_int>{1});
    ASSERT_EQ(SetArg(task, 0, out), CL_SUCCESS);
    cl_event first = nullptr;
    cl_event second = nullptr;
    ASSERT_EQ(clEnqueueTask(s.m_cpuQueue, task, 0, nullptr, &first), CL_SUCCESS);
    // Waits on the CPU queue's event; without it the two tasks could both start from the same
    // value.
    ASSERT_EQ(clEnqueueTask(s.m_gpuQueue, task, 1, &first, &second), CL_SUCCESS);
    EXPECT_EQ(ReadAll<cl_int>(s.m_cpuQueue, out, 1, {second}), std::vector<cl_int>{11});
    EXPECT_EQ(clReleaseEvent(first), CL_SUCCESS);
    EXPECT_EQ(clReleaseEvent(second), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(task), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// Arguments whose type names only start like those of objects: a structure is a structure and
// a pointer is a buffer or local memory, whatever its type is called.
constexpr const char* kLookAlikeSource =
    "typedef struct { int a; int b; int c; } samplerSettings;\n"
    "typedef struct { int a; int b; int c; } imageSettings;\n"
    "kernel void LooksLikeSampler(samplerSettings s, global int* out) { out[0] = s.a + s.b + s.c; }\n"
    "kernel void LooksLikeImage(imageSettings s, global int* out) { out[0] = s.a * s.b * s.c; }\n"
    "kernel void ImagePointer(global imageSettings* p, global int* out) { out[0] = p == 0 ? -1 : p->b; }\n"
    "kernel void LocalImagePointer(local imageSettings* p, global int* out) {\n"
    "  p[0].a = 4; barrier(CLK_LOCAL_MEM_FENCE); out[0] = p[0].a; }\n"
    "kernel void SamplerPointer(global samplerSettings* p, global int* out) { out[0] = p == 0 ? -2 : p->c; }\n";

// One row: which kernel to create, how to set its argument 0, and what the log and the output must
// then show.
struct LookAlike {
    const char* m_name;
    const char* m_kernel;
    // Selects the form of the clSetKernelArg call: struct bytes, a null cl_mem, or a size without
    // a value.
    enum { kStruct, kNullPointer, kLocal } m_value;
    const char* m_logged;  // the argument's kind in the stand-ins' log
    cl_int m_result;
};

// The struct rows compute from the settings 2, 3, 4 that the test passes: sum 9, product 24. The
// null rows use a different negative number per kernel, and the local row reads back the 4 that
// the kernel itself stored.
const LookAlike kLookAlikes[] = {
    {"StructNamedSampler", "LooksLikeSampler", LookAlike::kStruct, "value", 2 + 3 + 4},
    {"StructNamedImage", "LooksLikeImage", LookAlike::kStruct, "value", 2 * 3 * 4},
    {"NullPointerToStructNamedImage", "ImagePointer", LookAlike::kNullPointer, "null", -1},
    {"LocalPointerToStructNamedImage", "LocalImagePointer", LookAlike::kLocal, "local", 4},
    {"NullPointerToStructNamedSampler", "SamplerPointer", LookAlike::kNullPointer, "null", -2},
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name in failure
// messages instead of its raw bytes.
void PrintTo(const LookAlike& c, std::ostream* out)
{
    *out << c.m_name;
}

class LookAlikeArg : public ::testing::TestWithParam<LookAlike> {};

// Argument 1 is set before the log reset, so that only argument 0, the one under test, is counted.
TEST_P(LookAlikeArg, PassedOnUnchanged)
{
    const LookAlike& c = GetParam();
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kLookAlikeSource);
    ASSERT_NE(program, nullptr);
    cl_kernel kernel = CreateKernel(program, c.m_kernel);
    ASSERT_NE(kernel, nullptr);
    cl_mem out = s.Buffer(sizeof(cl_int));
    ASSERT_EQ(SetArg(kernel, 1, out), CL_SUCCESS);
    // Three ints, 12 bytes, the layout of both structs in the source. The local case uses only the
    // size, which makes room for one struct.
    const cl_int settings[3] = {2, 3, 4};
    ResetCallLog();
    cl_int status = 1;
    switch (c.m_value) {
    case LookAlike::kStruct: status = clSetKernelArg(kernel, 0, sizeof(settings), settings); break;
    case LookAlike::kNullPointer: status = SetArg(kernel, 0, cl_mem(nullptr)); break;
    case LookAlike::kLocal: status = clSetKernelArg(kernel, 0, sizeof(settings), nullptr); break;
    }
    EXPECT_EQ(status, CL_SUCCESS);
    // After a refused argument the kernel must not be launched, since argument 0 would be unset.
    // The EXPECT above does not return, so the releases below still run.
    if (status == CL_SUCCESS) {
        ExpectOneArgEach(log, "0", c.m_logged);
        for (cl_command_queue queue : {s.m_cpuQueue, s.m_gpuQueue}) {
            WriteAll(queue, out, std::vector<cl_int>{0});
            Launch(queue, kernel, 1, nullptr, {}, false);
            EXPECT_EQ(ReadAll<cl_int>(queue, out, 1), std::vector<cl_int>{c.m_result});
        }
    }
    EXPECT_EQ(clReleaseMemObject(out), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// The row's name becomes the test's suffix, so it has to be unique and made of characters that
// GoogleTest allows in test names.
INSTANTIATE_TEST_SUITE_P(Rows,
                         LookAlikeArg,
                         ::testing::ValuesIn(kLookAlikes),
                         [](const ::testing::TestParamInfo<LookAlike>& info) { return info.param.m_name; });

// A buffer one backend refused (too large for it) is set only on the other backend, which
// runs the kernel with it.
class AbsentBuffer : public ::testing::TestWithParam<bool> {};

// Creating the buffer and setting it must both succeed for the caller even though one backend has
// no object for it.
TEST_P(AbsentBuffer, SetOnlyOnTheBackendThatHasIt)
{
    const bool tarnixRefuses = GetParam();
    // Set before the contexts and the buffer are created, so that the limit is in place when the
    // backends are asked for 8192 bytes.
    SetEnv(tarnixRefuses ? "TARNIX_REFUSE_BUFFER_ABOVE" : "QUELLOR_REFUSE_BUFFER_ABOVE", "4096");
    const char* keeper = tarnixRefuses ? "quellor" : "tarnix";
    const char* refuser = tarnixRefuses ? "tarnix" : "quellor";
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    // All work goes through the keeper's queue, CPU for quellor and GPU for tarnix, as only that
    // backend holds the buffer.
    const cl_command_queue queue = tarnixRefuses ? s.m_cpuQueue : s.m_gpuQueue;
    cl_program program = s.Build(kArgsSource);
    cl_kernel scale = CreateKernel(program, "Scale");
    ASSERT_NE(scale, nullptr);
    cl_mem large = s.Buffer(2 * kInts * sizeof(cl_int));
    ASSERT_NE(large, nullptr);
    WriteAll(queue, large, Iota(2 * kInts));
    void* own = BackendMemOf(log, keeper, queue, large);
    ResetCallLog();
    EXPECT_EQ(SetArg(scale, 0, large), CL_SUCCESS);
    // ExpectOneArgEach does not fit here because it demands a line from both backends.
    const std::vector<ArgLine> kept = ParsedArgLines(log, keeper);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].m_kind, "mem");
    EXPECT_EQ(kept[0].m_handle, own);
    // The refuser must not be called at all for this argument, not even with a null. The check
    // stands before the factor is set, so that call is not counted.
    EXPECT_EQ(CountCalls(log, std::string(refuser) + " clSetKernelArg"), 0);
    ASSERT_EQ(SetArg(scale, 1, cl_int(2)), CL_SUCCESS);
    Launch(queue, scale, 2 * kInts, nullptr, {}, false);
    std::vector<cl_int> expected = Iota(2 * kInts);
    // Doubling turns 1 to 2048 into 2 to 4096.
    for (cl_int& value : expected) value *= 2;
    EXPECT_EQ(ReadAll<cl_int>(queue, large, 2 * kInts), expected);
    EXPECT_EQ(clReleaseMemObject(large), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(scale), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// Bool() yields false and then true; true makes tarnix the refuser, and the suffix names it.
INSTANTIATE_TEST_SUITE_P(Refuser, AbsentBuffer, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "TarnixRefuses" : "QuellorRefuses";
});

// Run first and alone (the suite's CTest fixture): the sources the other tests of this file
// build in parallel are then in the engine's cache.
TEST(EngineCache, BuildsTheLookAlikeKernels)
{
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    for (const char* source : {kLookAlikeSource}) {
        // Build without a device list compiles for both devices, so a single call covers both
        // backends. No kernel is created, since only the build matters here.
        cl_program program = s.Build(source);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }
}

}  // namespace
