// SVM of a shared context is allocated by the GPU backend once and used as it is by the kernels
// and SVM commands of both backends' queues.
#include <ostream>

#include "svm_test_support.h"

using namespace svm_test;

namespace {

constexpr size_t kCount = 4096;
constexpr size_t kBytes = kCount * sizeof(uint32_t);

struct Grain {
    const char* m_name;
    cl_svm_mem_flags m_flags;
    cl_device_svm_capabilities m_needs;
};

const Grain kGrains[] = {
    {"Coarse", CL_MEM_READ_WRITE, CL_DEVICE_SVM_COARSE_GRAIN_BUFFER},
    {"Fine", CL_MEM_READ_WRITE | CL_MEM_SVM_FINE_GRAIN_BUFFER, CL_DEVICE_SVM_FINE_GRAIN_BUFFER},
};

void PrintTo(const Grain& grain, std::ostream* out)
{
    *out << grain.m_name;
}

class CrossBackendKernels : public ::testing::TestWithParam<Grain> {};

// A kernel on the GPU queue writes one allocation, a kernel on the CPU queue reads it and
// writes a second one, and the host reads both after mapping them.
TEST_P(CrossBackendKernels, GpuWritesCpuReadsAndWritesHostReadsAfterMap)
{
    const std::string log = EnableCallLog();
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    if ((SvmCapabilities(setup.m_gpu) & GetParam().m_needs) == 0) GTEST_SKIP() << "the engine lacks this grain";
    ResetCallLog();

    uint32_t* produced = setup.Alloc(kBytes, GetParam().m_flags);
    uint32_t* consumed = setup.Alloc(kBytes, GetParam().m_flags);
    ASSERT_NE(produced, nullptr);
    ASSERT_NE(consumed, nullptr);
    // Allocated by the GPU backend only.
    EXPECT_EQ(CountCalls(log, "tarnix clSVMAlloc"), 2);
    EXPECT_EQ(CountCalls(log, "quellor clSVMAlloc"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "svm"), 2);

    cl_kernel produce = setup.Kernel("Produce");
    cl_kernel consume = setup.Kernel("Consume");
    const uint32_t seed = 0x1234567u;
    cl_event wrote = RunProduce(setup.m_gpuQueue, produce, produced, seed, kCount);
    clFlush(setup.m_gpuQueue);
    cl_event read = RunConsume(setup.m_cpuQueue, consume, produced, consumed, kCount, {wrote});
    // Every backend kernel was given the pointer as the application gave it.
    EXPECT_EQ(CountCalls(log, "quellor clSetKernelArgSVMPointer"), 3);
    EXPECT_EQ(CountCalls(log, "tarnix clSetKernelArgSVMPointer"), 3);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueNDRangeKernel"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clEnqueueNDRangeKernel"), 1);

    EXPECT_EQ(MapAndRead(setup.m_cpuQueue, consumed, kCount, {read}), ExpectedConsumed(kCount, seed));
    EXPECT_EQ(MapAndRead(setup.m_gpuQueue, produced, kCount), ExpectedProduced(kCount, seed));
    EXPECT_EQ(StatusOf(wrote), CL_COMPLETE);
    EXPECT_EQ(StatusOf(read), CL_COMPLETE);

    for (cl_event event : {wrote, read}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(produce), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(consume), CL_SUCCESS);
    clSVMFree(setup.m_context, produced);
    clSVMFree(setup.m_context, consumed);
    EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 2);
    EXPECT_EQ(LiveSvm(), 0);
}

INSTANTIATE_TEST_SUITE_P(Grains,
                         CrossBackendKernels,
                         ::testing::ValuesIn(kGrains),
                         [](const ::testing::TestParamInfo<Grain>& info) { return std::string(info.param.m_name); });

// Which queue runs the commands: the GPU one (whose backend allocated the memory) or the CPU
// one.
struct QueueKind {
    const char* m_name;
    bool m_gpu;
    const char* m_backend;
};

const QueueKind kQueues[] = {{"Gpu", true, "tarnix"}, {"Cpu", false, "quellor"}};

void PrintTo(const QueueKind& kind, std::ostream* out)
{
    *out << kind.m_name;
}

class SvmCommands : public ::testing::TestWithParam<QueueKind> {};

// Fill, copy, migrate, map, unmap and free on one queue, each the queue's backend's own command
// (migration on a CPU queue a barrier), with effects the host and a kernel of the other backend
// see.
TEST_P(SvmCommands, EveryCommandRunsOnTheQueueBackend)
{
    const std::string log = EnableCallLog();
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    const QueueKind& kind = GetParam();
    cl_command_queue queue = setup.Queue(kind.m_gpu);
    cl_command_queue other = setup.Queue(!kind.m_gpu);
    uint32_t* source = setup.Alloc(kBytes);
    uint32_t* target = setup.Alloc(kBytes);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    ResetCallLog();
    const std::string backend = kind.m_backend;

    const uint32_t pattern = 0xA5C30F01u;
    cl_event filled = nullptr;
    ASSERT_EQ(clEnqueueSVMMemFill(queue, source, &pattern, sizeof(pattern), kBytes, 0, nullptr, &filled), CL_SUCCESS);
    cl_event copied = nullptr;
    ASSERT_EQ(clEnqueueSVMMemcpy(queue, CL_FALSE, target, source, kBytes, 1, &filled, &copied), CL_SUCCESS);
    const void* ranges[] = {source, target + 4};
    const size_t sizes[] = {0, 16};
    cl_event migrated = nullptr;
    ASSERT_EQ(clEnqueueSVMMigrateMem(queue, 2, ranges, sizes, 0, 1, &copied, &migrated), CL_SUCCESS);
    EXPECT_EQ(MapAndRead(queue, target, kCount, {migrated}), std::vector<uint32_t>(kCount, pattern));

    EXPECT_EQ(CountCalls(log, backend + " clEnqueueSVMMemFill"), 1);
    EXPECT_EQ(CountCalls(log, backend + " clEnqueueSVMMemcpy"), 1);
    EXPECT_EQ(CountCalls(log, backend + " clEnqueueSVMMap"), 1);
    EXPECT_EQ(CountCalls(log, backend + " clEnqueueSVMUnmap"), 1);
    EXPECT_EQ(CountCalls(log, backend + " clEnqueueSVMMigrateMem"), kind.m_gpu ? 1 : 0);
    EXPECT_EQ(CountCalls(log, backend + " clEnqueueBarrierWithWaitList"), kind.m_gpu ? 0 : 1);
    EXPECT_EQ(CommandTypeOf(filled), static_cast<cl_command_type>(CL_COMMAND_SVM_MEMFILL));
    EXPECT_EQ(CommandTypeOf(copied), static_cast<cl_command_type>(CL_COMMAND_SVM_MEMCPY));
    EXPECT_EQ(CommandTypeOf(migrated),
              static_cast<cl_command_type>(kind.m_gpu ? CL_COMMAND_SVM_MIGRATE_MEM : CL_COMMAND_BARRIER));

    // The other backend's kernel reads what this queue's commands wrote.
    cl_kernel produce = setup.Kernel("Produce");
    cl_kernel consume = setup.Kernel("Consume");
    cl_event rewrote = RunProduce(queue, produce, source, 7, kCount);
    clFlush(queue);
    cl_event read = RunConsume(other, consume, source, target, kCount, {rewrote});
    EXPECT_EQ(MapAndRead(queue, target, kCount, {read}), ExpectedConsumed(kCount, 7));

    // Freed by the runtime through the allocating backend once the queue's free command ran.
    void* both[] = {source, target};
    cl_event freed = nullptr;
    ASSERT_EQ(clEnqueueSVMFree(queue, 2, both, nullptr, nullptr, 0, nullptr, &freed), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &freed), CL_SUCCESS);
    EXPECT_EQ(CommandTypeOf(freed), static_cast<cl_command_type>(CL_COMMAND_SVM_FREE));
    EXPECT_EQ(CountCalls(log, backend + " clEnqueueSVMFree"), 1);
    EXPECT_TRUE(Eventually([] { return LiveSvm() == 0; }));
    EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 2);
    // Freed already: a second clSVMFree reaches no backend.
    clSVMFree(setup.m_context, source);
    EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), 2);

    for (cl_event event : {filled, copied, migrated, rewrote, read, freed})
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(produce), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(consume), CL_SUCCESS);
}

// A blocking copy and a blocking map on one queue wait for a command of the other backend's
// queue they name.
TEST_P(SvmCommands, BlockingCommandsWaitForTheOtherBackend)
{
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    cl_command_queue queue = setup.Queue(GetParam().m_gpu);
    cl_command_queue other = setup.Queue(!GetParam().m_gpu);
    uint32_t* source = setup.Alloc(kBytes);
    uint32_t* target = setup.Alloc(kBytes);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    cl_kernel produce = setup.Kernel("Produce");
    cl_event wrote = RunProduce(other, produce, source, 99, kCount);
    clFlush(other);
    ASSERT_EQ(clEnqueueSVMMemcpy(queue, CL_TRUE, target, source, kBytes, 1, &wrote, nullptr), CL_SUCCESS);
    EXPECT_EQ(StatusOf(wrote), CL_COMPLETE);
    EXPECT_EQ(MapAndRead(queue, target, kCount), ExpectedProduced(kCount, 99));
    EXPECT_EQ(clReleaseEvent(wrote), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(produce), CL_SUCCESS);
    clSVMFree(setup.m_context, source);
    clSVMFree(setup.m_context, target);
    EXPECT_EQ(LiveSvm(), 0);
}

INSTANTIATE_TEST_SUITE_P(Queues,
                         SvmCommands,
                         ::testing::ValuesIn(kQueues),
                         [](const ::testing::TestParamInfo<QueueKind>& info) {
                             return std::string(info.param.m_name);
                         });

// Run first, alone (a CTest fixture): PoCL 3.1 reads a cached program that another process is
// still writing, so the suites' source is built into the cache by one process before the rest.
TEST(SvmEngineCache, BuildsTheSuiteSource)
{
    SvmSetup setup;
    EXPECT_TRUE(setup.Built());
}

// A context over the GPU device alone is the backend's own: its SVM calls go to that backend
// unchanged, and nothing is registered by the runtime.
TEST(SvmPassThrough, CallsReachTheBackendUnchanged)
{
    const std::string log = EnableCallLog();
    cl_device_id gpu = FirstDevice(CL_DEVICE_TYPE_GPU);
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 1, &gpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue queue = clCreateCommandQueue(context, gpu, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    auto* pointer = static_cast<uint32_t*>(clSVMAlloc(context, CL_MEM_READ_WRITE, kBytes, 0));
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(CountCalls(log, "tarnix clSVMAlloc", context), 1);
    const uint32_t pattern = 3;
    ASSERT_EQ(clEnqueueSVMMemFill(queue, pointer, &pattern, sizeof(pattern), kBytes, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(MapAndRead(queue, pointer, kCount), std::vector<uint32_t>(kCount, pattern));
    void* pointers[] = {pointer};
    ASSERT_EQ(clEnqueueSVMFree(queue, 1, pointers, nullptr, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(clFinish(queue), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "tarnix clEnqueueSVMFree", queue), 1);
    EXPECT_EQ(LiveSvm(), 0);
    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

}  // namespace
