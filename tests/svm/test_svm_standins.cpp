// The two stand-ins on their own, loaded side by side over the one PoCL of the process, each
// with its own engine context: memory allocated through the GPU stand-in is used as it is by
// the CPU stand-in's kernels and SVM commands (PoCL's SVM is host memory), while freeing stays
// with the context that allocated it.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "standin_fixture.h"

namespace {

constexpr size_t kCount = 1024;
constexpr size_t kBytes = kCount * sizeof(cl_uint);
const char* kSource = "kernel void Produce(global uint* out, uint seed) {\n"
                      "  size_t i = get_global_id(0); out[i] = (uint)i * 2654435761u + seed; }\n";

cl_uint ContextReferences(const Standin& lib, cl_context context)
{
    cl_uint count = 0;
    EXPECT_EQ(lib->clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof(count), &count, nullptr), CL_SUCCESS);
    return count;
}

TEST(SvmStandins, GpuStandinMemoryInCpuStandinKernelsAndCommands)
{
    Standin tarnix("tarnix");
    Standin quellor("quellor");
    ASSERT_TRUE(tarnix.Ready());
    ASSERT_TRUE(quellor.Ready());
    StandinSession gpu(tarnix);
    StandinSession cpu(quellor);
    ASSERT_NE(gpu.m_queue, nullptr);
    ASSERT_NE(cpu.m_queue, nullptr);

    // Each allocation counts in its context's references until it is freed.
    const cl_uint references = ContextReferences(tarnix, gpu.m_context);
    auto* produced = static_cast<cl_uint*>(tarnix->clSVMAlloc(gpu.m_context, CL_MEM_READ_WRITE, kBytes, 0));
    auto* copied = static_cast<cl_uint*>(tarnix->clSVMAlloc(gpu.m_context, CL_MEM_READ_WRITE, kBytes, 0));
    ASSERT_NE(produced, nullptr);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(tarnix.Live("svm"), 2);
    EXPECT_EQ(quellor.Live("svm"), 0);
    EXPECT_EQ(ContextReferences(tarnix, gpu.m_context), references + 2);

    cl_int status = 1;
    cl_program program = quellor->clCreateProgramWithSource(cpu.m_context, 1, &kSource, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_EQ(quellor->clBuildProgram(program, 1, &cpu.m_device, "", nullptr, nullptr), CL_SUCCESS);
    cl_kernel kernel = quellor->clCreateKernel(program, "Produce", &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const cl_uint seed = 77;
    ASSERT_EQ(quellor->clSetKernelArgSVMPointer(kernel, 0, produced), CL_SUCCESS);
    ASSERT_EQ(quellor->clSetKernelArg(kernel, 1, sizeof(seed), &seed), CL_SUCCESS);
    const size_t global = kCount;
    ASSERT_EQ(quellor->clEnqueueNDRangeKernel(cpu.m_queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(quellor->clEnqueueSVMMemcpy(cpu.m_queue, CL_TRUE, copied, produced, kBytes, 0, nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(quellor->clEnqueueSVMMap(cpu.m_queue, CL_TRUE, CL_MAP_READ, copied, kBytes, 0, nullptr, nullptr),
              CL_SUCCESS);
    for (cl_uint i = 0; i < kCount; ++i) ASSERT_EQ(copied[i], i * 2654435761u + seed) << i;
    ASSERT_EQ(quellor->clEnqueueSVMUnmap(cpu.m_queue, copied, 0, nullptr, nullptr), CL_SUCCESS);
    const void* ranges[] = {produced};
    ASSERT_EQ(quellor->clEnqueueSVMMigrateMem(cpu.m_queue, 1, ranges, nullptr, 0, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(quellor->clFinish(cpu.m_queue), CL_SUCCESS);

    // The CPU stand-in frees none of it: its free command refuses memory of another context
    // (PoCL would end the process over it), and its clSVMFree leaves it alone.
    void* both[] = {produced, copied};
    EXPECT_EQ(quellor->clEnqueueSVMFree(cpu.m_queue, 2, both, nullptr, nullptr, 0, nullptr, nullptr), CL_INVALID_VALUE);
    quellor->clSVMFree(cpu.m_context, produced);
    EXPECT_EQ(tarnix.Live("svm"), 2);
    // The GPU stand-in's free command frees both when it runs.
    ASSERT_EQ(tarnix->clEnqueueSVMFree(gpu.m_queue, 2, both, nullptr, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(tarnix->clFinish(gpu.m_queue), CL_SUCCESS);
    EXPECT_EQ(tarnix.Live("svm"), 0);
    // The command's record lets the context go in its completion callback, which may come
    // just after clFinish returned.
    for (int i = 0; i < 2000 && ContextReferences(tarnix, gpu.m_context) != references; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ContextReferences(tarnix, gpu.m_context), references);

    EXPECT_EQ(quellor->clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(quellor->clReleaseProgram(program), CL_SUCCESS);
}

// A free command that ends with an error never ran: it frees nothing, and it keeps nothing of
// the stand-in alive once the application has let go.
TEST(SvmStandins, TerminatedFreeFreesNothingAndKeepsNothing)
{
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    {
        StandinSession session(lib);
        ASSERT_NE(session.m_queue, nullptr);
        void* pointer = lib->clSVMAlloc(session.m_context, CL_MEM_READ_WRITE, kBytes, 0);
        ASSERT_NE(pointer, nullptr);
        cl_int status = 1;
        cl_event gate = lib->clCreateUserEvent(session.m_context, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        std::atomic<int> calls{0};
        auto onFree = [](cl_command_queue, cl_uint, void**, void* data) {
            static_cast<std::atomic<int>*>(data)->fetch_add(1);
        };
        void* pointers[] = {pointer};
        cl_event freed = nullptr;
        ASSERT_EQ(lib->clEnqueueSVMFree(session.m_queue, 1, pointers, nullptr, nullptr, 1, &gate, &freed), CL_SUCCESS);
        ASSERT_EQ(lib->clEnqueueSVMFree(session.m_queue, 1, pointers, onFree, &calls, 1, &gate, nullptr), CL_SUCCESS);
        ASSERT_EQ(lib->clSetUserEventStatus(gate, -14), CL_SUCCESS);
        cl_int state = 0;
        ASSERT_EQ(lib->clGetEventInfo(freed, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(state), &state, nullptr),
                  CL_SUCCESS);
        EXPECT_LT(state, 0);
        EXPECT_EQ(lib->clFinish(session.m_queue), CL_SUCCESS);
        EXPECT_EQ(lib.Live("svm"), 1);
        EXPECT_EQ(calls.load(), 0);
        lib->clSVMFree(session.m_context, pointer);
        EXPECT_EQ(lib.Live("svm"), 0);
        EXPECT_EQ(lib->clReleaseEvent(freed), CL_SUCCESS);
        EXPECT_EQ(lib->clReleaseEvent(gate), CL_SUCCESS);
    }
    EXPECT_EQ(lib.Live("all"), 0);
}

}  // namespace
