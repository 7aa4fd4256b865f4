// SVM of a shared context as an application sees it through the system ICD loader: the GPU
// backend's allocation is written by a GPU kernel, read by a CPU kernel that writes a second
// one, read by the host after a map, and freed by a CPU queue's free command whose function
// gets the application's queue handle.
#include <atomic>

#include "svm_test_support.h"

using namespace svm_test;

namespace {

std::atomic<cl_command_queue> g_freedOn{nullptr};
std::atomic<int> g_freed{0};

void CL_CALLBACK NoteFree(cl_command_queue queue, cl_uint count, void**, void*)
{
    g_freedOn = queue;
    g_freed = static_cast<int>(count);
}

TEST(SvmThroughLoader, KernelsOfBothBackendsShareOneAllocation)
{
    constexpr size_t kCount = 2048;
    SvmSetup setup;
    ASSERT_TRUE(setup.Built());
    uint32_t* produced = setup.Alloc(kCount * sizeof(uint32_t));
    uint32_t* consumed = setup.Alloc(kCount * sizeof(uint32_t));
    ASSERT_NE(produced, nullptr);
    ASSERT_NE(consumed, nullptr);
    cl_kernel produce = setup.Kernel("Produce");
    cl_kernel consume = setup.Kernel("Consume");
    cl_event wrote = RunProduce(setup.m_gpuQueue, produce, produced, 42, kCount);
    clFlush(setup.m_gpuQueue);
    cl_event read = RunConsume(setup.m_cpuQueue, consume, produced, consumed, kCount, {wrote});
    EXPECT_EQ(MapAndRead(setup.m_cpuQueue, consumed, kCount, {read}), ExpectedConsumed(kCount, 42));

    void* both[] = {produced, consumed};
    cl_event freed = nullptr;
    ASSERT_EQ(clEnqueueSVMFree(setup.m_cpuQueue, 2, both, NoteFree, nullptr, 0, nullptr, &freed), CL_SUCCESS);
    ASSERT_EQ(clWaitForEvents(1, &freed), CL_SUCCESS);
    EXPECT_TRUE(Eventually([] { return g_freed.load() == 2; }));
    EXPECT_EQ(g_freedOn.load(), setup.m_cpuQueue);
    EXPECT_TRUE(Eventually([] { return LiveSvm() == 0; }));
    for (cl_event event : {wrote, read, freed}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(produce), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(consume), CL_SUCCESS);
}

}  // namespace
