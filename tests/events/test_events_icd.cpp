// Cross-backend events as an application sees them through the system ICD loader: a GPU
// marker waits on a CPU command and a user event, and callbacks get the runtime's handles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "crt/crt_cl.h"

namespace {

// Holds the event handle the callback received, null until it has run. It is atomic because the
// runtime may call back on a thread of its own while the test polls.
std::atomic<cl_event> g_calledWith{nullptr};

void CL_CALLBACK Remember(cl_event event, cl_int, void*)
{
    g_calledWith = event;
}

cl_int StatusOf(cl_event event)
{
    // Execution statuses run from CL_QUEUED (3) down to CL_COMPLETE (0), with errors negative, so
    // 1000 left by a failed query can't pass for completion.
    cl_int status = 1000;
    clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr);
    return status;
}

}  // namespace

TEST(EventsThroughLoader, GpuMarkerWaitsOnCpuCommandAndUserEvent)
{
    cl_platform_id platform = nullptr;
    ASSERT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    cl_device_id cpu = nullptr, gpu = nullptr;
    ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_CPU, 1, &cpu, nullptr), CL_SUCCESS);
    ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &gpu, nullptr), CL_SUCCESS);
    const cl_device_id devices[] = {cpu, gpu};
    // OpenCL codes are zero or negative, so a 1 that survives shows that the call never wrote its
    // status.
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 2, devices, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue cpuQueue = clCreateCommandQueue(context, cpu, 0, &status);
    cl_command_queue gpuQueue = clCreateCommandQueue(context, gpu, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);

    cl_event user = clCreateUserEvent(context, &status);
    cl_event gate = clCreateUserEvent(context, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_event cpuCommand = nullptr, marker = nullptr;
    // The gate keeps this CPU marker pending, so the GPU marker below is certain to be enqueued
    // against an unfinished event of the other device.
    ASSERT_EQ(clEnqueueMarkerWithWaitList(cpuQueue, 1, &gate, &cpuCommand), CL_SUCCESS);
    const cl_event waits[] = {user, cpuCommand};
    ASSERT_EQ(clEnqueueMarkerWithWaitList(gpuQueue, 2, waits, &marker), CL_SUCCESS);
    ASSERT_EQ(clSetEventCallback(marker, CL_COMPLETE, Remember, nullptr), CL_SUCCESS);
    // OpenCL asks for a flush of a queue whose events another queue waits on; without it the CPU
    // marker might never be submitted and the GPU one would hang.
    clFlush(cpuQueue);
    clFlush(gpuQueue);

    cl_context eventContext = nullptr;
    EXPECT_EQ(clGetEventInfo(marker, CL_EVENT_CONTEXT, sizeof(eventContext), &eventContext, nullptr), CL_SUCCESS);
    EXPECT_EQ(eventContext, context);
    // Both user events are still unset here, so the marker can't have run yet.
    EXPECT_NE(StatusOf(marker), CL_COMPLETE);
    EXPECT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_SUCCESS);
    EXPECT_EQ(clWaitForEvents(1, &marker), CL_SUCCESS);
    EXPECT_EQ(StatusOf(marker), CL_COMPLETE);
    // clWaitForEvents may return before the callback has run, so poll for it: 5000 rounds of 2 ms
    // give it at least 10 seconds.
    for (int i = 0; i < 5000 && g_calledWith.load() == nullptr; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The callback must get the very handle the application holds, not one of a backend; a
    // callback that never came leaves null and fails here too.
    EXPECT_EQ(g_calledWith.load(), marker);

    for (cl_event event : {user, gate, cpuCommand, marker}) EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(cpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(gpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

// The loader calls any slot of the runtime's table for a shared queue or context without
// checking it: the deprecated and the graphics-sharing calls answer instead of crashing.
TEST(EventsThroughLoader, UnexportedSlotsAnswerOnSharedObjects)
{
    cl_platform_id platform = nullptr;
    ASSERT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    cl_device_id devices[2] = {};
    ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_CPU, 1, &devices[0], nullptr), CL_SUCCESS);
    ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &devices[1], nullptr), CL_SUCCESS);
    cl_int status = 1;
    cl_context context = clCreateContext(nullptr, 2, devices, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue queue = clCreateCommandQueue(context, devices[1], 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);

    cl_command_queue_properties old = 0;
    EXPECT_EQ(clSetCommandQueueProperty(queue, CL_QUEUE_PROFILING_ENABLE, CL_TRUE, &old), CL_INVALID_OPERATION);
    // The queue creation left CL_SUCCESS here, so reset it to show that the next call writes its
    // own error.
    status = 1;
    EXPECT_EQ(clCreateFromGLBuffer(context, CL_MEM_READ_WRITE, 1, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_OPERATION);
    // With no objects and a null list this call would normally succeed as a no-op, so the error
    // comes from the slot and not from bad arguments.
    EXPECT_EQ(clEnqueueAcquireGLObjects(queue, 0, nullptr, 0, nullptr, nullptr), CL_INVALID_OPERATION);

    EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}
