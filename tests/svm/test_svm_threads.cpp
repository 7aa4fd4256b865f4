// Eight threads allocate SVM in one shared context, run kernels of both backends on it through
// the two shared queues, and free it through both queues' free commands and clSVMFree, all at
// once: every result is right and every allocation is freed exactly once (TSan and ASan
// configurations look at the rest).
#include <atomic>
#include <thread>

#include "svm_test_support.h"

using namespace svm_test;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 25;
constexpr size_t kCount = 1024;
constexpr size_t kBytes = kCount * sizeof(uint32_t);

struct FreeThrough {
    cl_context m_context;
    std::atomic<int>* m_pCalls;
};

// A free function that hands the allocations back through clSVMFree.
void CL_CALLBACK FreeThroughRuntime(cl_command_queue, cl_uint count, void** pointers, void* data)
{
    auto* through = static_cast<FreeThrough*>(data);
    for (cl_uint i = 0; i < count; ++i) clSVMFree(through->m_context, pointers[i]);
    through->m_pCalls->fetch_add(1);
}

// One thread's rounds; false at the first wrong result or failed call.
bool RunRounds(const SvmSetup& setup, int thread, std::atomic<int>& freeCalls)
{
    cl_kernel produce = setup.Kernel("Produce");
    cl_kernel consume = setup.Kernel("Consume");
    bool good = produce != nullptr && consume != nullptr;
    const bool fine = (SvmCapabilities(setup.m_gpu) & CL_DEVICE_SVM_FINE_GRAIN_BUFFER) != 0;
    FreeThrough through{setup.m_context, &freeCalls};
    for (int round = 0; good && round < kRounds; ++round) {
        const cl_svm_mem_flags flags = CL_MEM_READ_WRITE | (fine && round % 2 == 1 ? CL_MEM_SVM_FINE_GRAIN_BUFFER : 0);
        uint32_t* produced = setup.Alloc(kBytes, flags);
        uint32_t* consumed = setup.Alloc(kBytes, flags);
        if (produced == nullptr || consumed == nullptr) return false;
        const uint32_t seed = static_cast<uint32_t>(thread * 1000 + round);
        cl_event wrote = RunProduce(setup.m_gpuQueue, produce, produced, seed, kCount);
        clFlush(setup.m_gpuQueue);
        cl_event read = RunConsume(setup.m_cpuQueue, consume, produced, consumed, kCount, {wrote});
        good = MapAndRead(setup.m_cpuQueue, consumed, kCount, {read}) == ExpectedConsumed(kCount, seed);
        void* both[] = {produced, consumed};
        cl_event freed = nullptr;
        switch ((thread + round) % 3) {
        case 0:
            good =
                good && clEnqueueSVMFree(setup.m_cpuQueue, 2, both, nullptr, nullptr, 1, &read, &freed) == CL_SUCCESS;
            break;
        case 1:
            good = good && clEnqueueSVMFree(setup.m_gpuQueue, 2, both, FreeThroughRuntime, &through, 1, &read,
                                            &freed) == CL_SUCCESS;
            break;
        default:
            clSVMFree(setup.m_context, produced);
            clSVMFree(setup.m_context, consumed);
            break;
        }
        if (freed != nullptr) {
            good = good && clWaitForEvents(1, &freed) == CL_SUCCESS;
            clReleaseEvent(freed);
        }
        clReleaseEvent(wrote);
        clReleaseEvent(read);
    }
    if (produce != nullptr) clReleaseKernel(produce);
    if (consume != nullptr) clReleaseKernel(consume);
    return good;
}

TEST(SvmThreads, AllocateUseAndFreeThroughBothQueues)
{
    const std::string log = EnableCallLog();
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    ResetCallLog();
    std::atomic<int> freeCalls{0};
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            if (RunRounds(setup, thread, freeCalls)) good.fetch_add(1);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kThreads);
    EXPECT_EQ(clFinish(setup.m_cpuQueue), CL_SUCCESS);
    EXPECT_EQ(clFinish(setup.m_gpuQueue), CL_SUCCESS);
    EXPECT_TRUE(Eventually([] { return LiveSvm() == 0; }));
    EXPECT_EQ(LiveSvm(), 0);
    // Every allocation went to the GPU backend once and came back once.
    const int allocations = CountCalls(log, "tarnix clSVMAlloc");
    EXPECT_EQ(allocations, kThreads * kRounds * 2);
    EXPECT_EQ(CountCalls(log, "tarnix clSVMFree"), allocations);
    int viaFunction = 0;
    for (int thread = 0; thread < kThreads; ++thread) {
        for (int round = 0; round < kRounds; ++round) viaFunction += (thread + round) % 3 == 1 ? 1 : 0;
    }
    EXPECT_EQ(freeCalls.load(), viaFunction);
}

}  // namespace
