// Many threads using one shared context at once: each creates its own kernels and samplers,
// sets their arguments and runs them on both queues, and checks what they computed.
#include <thread>

#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

// Runs the same round-based work on several threads that share a context, its two queues and one
// built program, while each thread has its own buffer. A round refills the buffer, gets a kernel
// in one of three ways, scales the buffer on the GPU queue and then on the CPU queue, and compares
// the read-back with a result computed in plain C++. The test takes the live kernel and sampler
// counts before the threads start and compares them after the joins, so an object left behind by a
// round shows up.
constexpr int kThreads = 8;
constexpr int kRounds = 12;
constexpr size_t kCount = 256;

// One thread's work: per round a fresh kernel (created, or all kernels of the program, or a
// clone), a GPU run and a CPU run after it, and a read on the GPU queue.
void Work(const KernelSetup& s, cl_program program, int thread)
{
    cl_mem buffer = s.Buffer(kCount * sizeof(cl_int));
    ASSERT_NE(buffer, nullptr);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<cl_int> values(kCount);
        // Thread 2 in round 5 fills in 2005, 2006 and so on, so data from another thread or an
        // earlier round cannot pass for its own.
        for (size_t i = 0; i < kCount; ++i) values[i] = static_cast<cl_int>(i) + thread * 1000 + round;
        WriteAll(s.m_cpuQueue, buffer, values);

        cl_kernel kernel = nullptr;
        std::vector<cl_kernel> others;
        if (round % 3 == 0) {
            kernel = CreateKernel(program, "Scale");
        } else if (round % 3 == 1) {
            others.resize(kArgsKernelCount);
            ASSERT_EQ(clCreateKernelsInProgram(program, kArgsKernelCount, others.data(), nullptr), CL_SUCCESS);
            for (cl_kernel candidate : others) {
                char name[32] = {};
                EXPECT_EQ(clGetKernelInfo(candidate, CL_KERNEL_FUNCTION_NAME, sizeof(name), name, nullptr), CL_SUCCESS);
                if (std::string(name) == "Scale") kernel = candidate;
            }
            ASSERT_NE(kernel, nullptr);
            // The kernel now has two references: one is given back through `kernel`, the other
            // when all of `others` are released.
            ASSERT_EQ(clRetainKernel(kernel), CL_SUCCESS);
        } else {
            cl_kernel source = CreateKernel(program, "Scale");
            ASSERT_NE(source, nullptr);
            ASSERT_EQ(SetArg(source, 1, cl_int(thread + 2)), CL_SUCCESS);
            cl_int status = 1;
            kernel = clCloneKernel(source, &status);
            EXPECT_EQ(status, CL_SUCCESS);
            // The clone must outlive its source, which is gone before the first launch.
            EXPECT_EQ(clReleaseKernel(source), CL_SUCCESS);
        }
        ASSERT_NE(kernel, nullptr);
        ASSERT_EQ(SetArg(kernel, 0, buffer), CL_SUCCESS);
        ASSERT_EQ(SetArg(kernel, 1, cl_int(thread + 2)), CL_SUCCESS);
        cl_sampler sampler = s.Sampler();
        EXPECT_NE(sampler, nullptr);

        cl_event first = Launch(s.m_gpuQueue, kernel, kCount);
        // Both runs scale the same buffer in place, so the CPU run has to wait for the GPU run's
        // event.
        cl_event second = Launch(s.m_cpuQueue, kernel, kCount, nullptr, {first});
        const std::vector<cl_int> result = ReadAll<cl_int>(s.m_gpuQueue, buffer, kCount, {second});
        // Two runs apply the factor twice: for thread 3 it is 5, so 3000 ends as 75000.
        for (cl_int& value : values) value *= (thread + 2) * (thread + 2);
        EXPECT_EQ(result, values) << "thread " << thread << " round " << round;

        EXPECT_EQ(clReleaseEvent(first), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(second), CL_SUCCESS);
        if (sampler != nullptr) {
            EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
        }
        EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
        for (cl_kernel other : others) EXPECT_EQ(clReleaseKernel(other), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

TEST(KernelThreads, EightThreadsOnOneSharedContext)
{
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    ASSERT_NE(program, nullptr);
    const LiveCounts kernels("kernel");
    const LiveCounts samplers("sampler");
    std::vector<std::thread> threads;
    // `thread` is copied because the loop goes on changing it; the references stay valid until the
    // joins below.
    for (int thread = 0; thread < kThreads; ++thread) threads.emplace_back([&, thread] { Work(s, program, thread); });
    for (std::thread& thread : threads) thread.join();
    ExpectLiveBackTo(kernels);
    ExpectLiveBackTo(samplers);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

}  // namespace
