// Kernels of one program run on both backends of a shared context, one writing what the
// other reads, ordered by events across the backends.
#include <ostream>

#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

struct PipelineCase {
    const char* m_name;
    size_t m_count;      // elements
    size_t m_local;      // 0: no local size; else the global size is rounded up to it
    bool m_producerGpu;  // the producer runs on the GPU queue, the consumer on the CPU queue
};

const PipelineCase kPipelineCases[] = {
    {"OneElementGpuThenCpu", 1, 0, true},
    {"SevenElementsGpuThenCpu", 7, 0, true},
    {"SevenElementsCpuThenGpu", 7, 0, false},
    {"WholeGroupsGpuThenCpu", 1024, 64, true},
    {"WholeGroupsCpuThenGpu", 1024, 64, false},
    {"PartialLastGroupGpuThenCpu", 4099, 64, true},
    {"PartialLastGroupCpuThenGpu", 4099, 64, false},
    {"NoLocalSizeOddCountGpuThenCpu", 4099, 0, true},
    {"NoLocalSizeOddCountCpuThenGpu", 4099, 0, false},
};

void PrintTo(const PipelineCase& c, std::ostream* out)
{
    *out << c.m_name;
}

constexpr cl_uint kSeed = 0x1234567u;

cl_uint Produced(size_t i)
{
    return static_cast<cl_uint>(i) * 2654435761u + kSeed;
}

cl_uint Consumed(size_t i)
{
    return (Produced(i) ^ 0x5a5a5a5au) + static_cast<cl_uint>(i);
}

class Pipeline : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(Pipeline, SecondBackendReadsWhatTheFirstWrote)
{
    const PipelineCase& c = GetParam();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kPipelineSource);
    ASSERT_NE(program, nullptr);
    cl_kernel produce = CreateKernel(program, "Produce");
    cl_kernel consume = CreateKernel(program, "Consume");
    ASSERT_NE(produce, nullptr);
    ASSERT_NE(consume, nullptr);
    const size_t bytes = c.m_count * sizeof(cl_uint);
    cl_mem in = s.Buffer(bytes);
    cl_mem out = s.Buffer(bytes);
    const cl_command_queue first = c.m_producerGpu ? s.m_gpuQueue : s.m_cpuQueue;
    const cl_command_queue second = c.m_producerGpu ? s.m_cpuQueue : s.m_gpuQueue;
    // Values the kernels overwrite: a consumer that ran early would read these.
    WriteAll(first, in, std::vector<cl_uint>(c.m_count, 0xDEADBEEFu));
    WriteAll(second, out, std::vector<cl_uint>(c.m_count, 0xFEEDFACEu));

    const cl_uint n = static_cast<cl_uint>(c.m_count);
    ASSERT_EQ(SetArg(produce, 0, in), CL_SUCCESS);
    ASSERT_EQ(SetArg(produce, 1, n), CL_SUCCESS);
    ASSERT_EQ(SetArg(produce, 2, kSeed), CL_SUCCESS);
    ASSERT_EQ(SetArg(consume, 0, in), CL_SUCCESS);
    ASSERT_EQ(SetArg(consume, 1, out), CL_SUCCESS);
    ASSERT_EQ(SetArg(consume, 2, n), CL_SUCCESS);

    size_t global = c.m_count;
    const size_t* local = nullptr;
    if (c.m_local != 0) {
        global = (c.m_count + c.m_local - 1) / c.m_local * c.m_local;
        local = &c.m_local;
    }
    // The producer waits for a gate, so the consumer is enqueued while its input is not
    // written yet.
    cl_int status = 1;
    cl_event gate = clCreateUserEvent(s.m_context, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_event produced = Launch(first, produce, global, local, {gate});
    cl_event consumed = Launch(second, consume, global, local, {produced});
    ASSERT_NE(produced, nullptr);
    ASSERT_NE(consumed, nullptr);
    EXPECT_EQ(clFlush(second), CL_SUCCESS);
    EXPECT_GT(StatusOf(consumed), CL_COMPLETE);
    ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);

    const std::vector<cl_uint> result = ReadAll<cl_uint>(second, out, c.m_count, {consumed});
    std::vector<cl_uint> expected(c.m_count);
    for (size_t i = 0; i < c.m_count; ++i) expected[i] = Consumed(i);
    EXPECT_EQ(result, expected);
    std::vector<cl_uint> input(c.m_count);
    for (size_t i = 0; i < c.m_count; ++i) input[i] = Produced(i);
    EXPECT_EQ(ReadAll<cl_uint>(first, in, c.m_count), input);
    EXPECT_EQ(StatusOf(produced), CL_COMPLETE);
    EXPECT_EQ(StatusOf(consumed), CL_COMPLETE);

    for (cl_event event : {gate, produced, consumed}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    for (cl_mem buffer : {in, out}) EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    for (cl_kernel kernel : {produce, consume}) EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         Pipeline,
                         ::testing::ValuesIn(kPipelineCases),
                         [](const ::testing::TestParamInfo<PipelineCase>& info) { return info.param.m_name; });

// A hundred kernels alternating between the backends, each waiting on the one before: every
// one of them adds 1 to every element. Gated: the whole chain is enqueued before any of it
// may run.
class Chain : public ::testing::TestWithParam<bool> {};

TEST_P(Chain, HundredAlternatingKernelsAddUp)
{
    const bool gated = GetParam();
    constexpr size_t kCount = 64;
    constexpr int kLinks = 100;
    AddOneSetup s(kCount);
    ASSERT_TRUE(s.Ready());
    const cl_kernel add = s.m_add;

    cl_int status = 1;
    cl_event gate = gated ? clCreateUserEvent(s.m_context, &status) : nullptr;
    if (gated) {
        ASSERT_EQ(status, CL_SUCCESS);
    }
    cl_event previous = gate;
    for (int link = 0; link < kLinks; ++link) {
        const cl_command_queue queue = link % 2 == 0 ? s.m_gpuQueue : s.m_cpuQueue;
        std::vector<cl_event> waits;
        if (previous != nullptr) waits.push_back(previous);
        cl_event next = Launch(queue, add, kCount, nullptr, waits);
        ASSERT_NE(next, nullptr) << "link " << link;
        if (previous != nullptr && previous != gate) {
            EXPECT_EQ(clReleaseEvent(previous), CL_SUCCESS);
        }
        previous = next;
    }
    if (gated) {
        EXPECT_EQ(clFlush(s.m_cpuQueue), CL_SUCCESS);
        EXPECT_EQ(clFlush(s.m_gpuQueue), CL_SUCCESS);
        EXPECT_GT(StatusOf(previous), CL_COMPLETE);
        ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    }
    // The last link ran on the CPU queue; the GPU queue reads after it.
    EXPECT_EQ(ReadAll<cl_uint>(s.m_gpuQueue, s.m_values, kCount, {previous}), std::vector<cl_uint>(kCount, kLinks));
    EXPECT_EQ(clReleaseEvent(previous), CL_SUCCESS);
    if (gate != nullptr) {
        EXPECT_EQ(clReleaseEvent(gate), CL_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Start, Chain, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Gated" : "Immediate";
});

// The global offset reaches the backend: only the elements from the offset on change, on
// either queue.
TEST(Offset, OnlyElementsFromTheOffsetChange)
{
    constexpr size_t kCount = 64;
    AddOneSetup s(kCount);
    ASSERT_TRUE(s.Ready());
    const cl_kernel add = s.m_add;
    const size_t offsets[2] = {16, 40};
    const cl_command_queue queues[2] = {s.m_gpuQueue, s.m_cpuQueue};
    cl_event previous = nullptr;
    for (int i = 0; i < 2; ++i) {
        const size_t global = kCount - offsets[i];
        cl_event done = nullptr;
        ASSERT_EQ(clEnqueueNDRangeKernel(queues[i], add, 1, &offsets[i], &global, nullptr, previous ? 1 : 0,
                                         previous ? &previous : nullptr, &done),
                  CL_SUCCESS);
        if (previous != nullptr) {
            EXPECT_EQ(clReleaseEvent(previous), CL_SUCCESS);
        }
        previous = done;
    }
    std::vector<cl_uint> expected(kCount, 0);
    for (size_t i = 16; i < kCount; ++i) expected[i] = i < 40 ? 1 : 2;
    EXPECT_EQ(ReadAll<cl_uint>(s.m_gpuQueue, s.m_values, kCount, {previous}), expected);
    EXPECT_EQ(clReleaseEvent(previous), CL_SUCCESS);
}

}  // namespace
