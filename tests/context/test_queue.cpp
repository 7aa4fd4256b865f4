// Command queues of shared contexts: creation, queries, the flush of every host queue on
// release, lifetimes across the context's last release, and default device queues.
#include "context_test_support.h"

using namespace context_test;

namespace {

// The member initializers run in declaration order, and m_context reads both device handles, so it
// must stay last. There is no destructor: each test releases the context itself, and asserts first
// that it is not null. Tests that change the environment or turn on the call log do so before they
// build one of these.
struct SharedFixture {
    cl_device_id m_cpu = Cpu();
    cl_device_id m_gpu = Gpu();
    cl_context m_context = MakeContext({m_cpu, m_gpu});
};

// OpenCL status codes are zero or negative, so starting the error at 1 makes the check fail if the
// call never writes it. The check does not stop the test, so a failed creation still returns its
// result to the caller.
cl_command_queue MakeQueue(cl_context context, cl_device_id device)
{
    cl_int error = 1;
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &error);
    EXPECT_EQ(error, CL_SUCCESS);
    return queue;
}

// A failed query is reported here and yields 0, which also fails the caller's comparison with 1 or
// 2.
cl_uint QueueRefs(cl_command_queue queue)
{
    cl_uint count = 0;
    EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_REFERENCE_COUNT, sizeof(count), &count, nullptr), CL_SUCCESS);
    return count;
}

TEST(Queue, QueriesAnswerWithRuntimeHandles)
{
    SharedFixture f;
    ASSERT_NE(f.m_context, nullptr);
    for (cl_device_id device : {f.m_cpu, f.m_gpu}) {
        cl_command_queue queue = MakeQueue(f.m_context, device);
        ASSERT_NE(queue, nullptr);
        EXPECT_TRUE(IsRuntimeHandle(queue));
        cl_context context = nullptr;
        size_t size = 0;
        EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, &size), CL_SUCCESS);
        EXPECT_EQ(context, f.m_context);
        EXPECT_EQ(size, sizeof(cl_context));
        cl_device_id reported = nullptr;
        EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(reported), &reported, nullptr), CL_SUCCESS);
        EXPECT_EQ(reported, device);
        // Four bytes cannot hold a handle on a 64-bit platform, so the query must be refused
        // without a partial write: small keeps its 0.
        uint32_t small = 0;
        EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(small), &small, &size), CL_INVALID_VALUE);
        EXPECT_EQ(small, 0u);
        EXPECT_EQ(size, sizeof(cl_context));

        // The count goes 1, 2, 1, so the first release is not the last one. The flush and finish
        // that follow show that the queue outlived it, and only then does the final release take
        // it away.
        EXPECT_EQ(QueueRefs(queue), 1u);
        EXPECT_EQ(clRetainCommandQueue(queue), CL_SUCCESS);
        EXPECT_EQ(QueueRefs(queue), 2u);
        EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
        EXPECT_EQ(QueueRefs(queue), 1u);
        EXPECT_EQ(clFlush(queue), CL_SUCCESS);
        EXPECT_EQ(clFinish(queue), CL_SUCCESS);
        EXPECT_EQ(clReleaseCommandQueue(queue), CL_SUCCESS);
    }
    EXPECT_EQ(clReleaseContext(f.m_context), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "queue"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "queue"), 0);
}

TEST(Queue, CreationRefusals)
{
    // Two CPU devices are needed so that one can be left out of the context. Both variables are
    // set before this test first asks for devices.
    SetEnv("POCL_DEVICES", "pthread pthread");
    SetEnv("QUELLOR_DEVICES", "cpu@0,cpu@1");
    const std::vector<cl_device_id> cpus = Devices(CL_DEVICE_TYPE_CPU);
    ASSERT_EQ(cpus.size(), 2u);
    // Only cpus[0] and the GPU belong to this context. cpus[1] is therefore a genuine device that
    // is still refused, with the same error as a null device.
    cl_context context = MakeContext({cpus[0], Gpu()});
    ASSERT_NE(context, nullptr);
    cl_int error = 1;
    EXPECT_EQ(clCreateCommandQueue(context, cpus[1], 0, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_DEVICE);
    EXPECT_EQ(clCreateCommandQueueWithProperties(context, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_DEVICE);
    // The address of a local integer is a non-null pointer that the runtime never handed out, so
    // this checks more than the null case after it.
    int other = 0;
    EXPECT_EQ(clCreateCommandQueue(reinterpret_cast<cl_context>(&other), cpus[0], 0, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    EXPECT_EQ(clCreateCommandQueue(nullptr, cpus[0], 0, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    // A backend refusal is passed on and leaves nothing behind.
    EXPECT_EQ(clCreateCommandQueue(context, cpus[0], 0x40000000, &error), nullptr);
    // Only the fact of failure is checked, because the exact code is the backend's choice.
    EXPECT_NE(error, CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "queue"), 0);

    // NULL, and a runtime handle of another kind, are no queues.
    for (auto queue : {static_cast<cl_command_queue>(nullptr), reinterpret_cast<cl_command_queue>(context)}) {
        EXPECT_EQ(clFlush(queue), CL_INVALID_COMMAND_QUEUE);
        EXPECT_EQ(clFinish(queue), CL_INVALID_COMMAND_QUEUE);
        EXPECT_EQ(clRetainCommandQueue(queue), CL_INVALID_COMMAND_QUEUE);
        EXPECT_EQ(clReleaseCommandQueue(queue), CL_INVALID_COMMAND_QUEUE);
        // The size and both pointers are empty here, yet the answer must still name the queue as
        // the thing at fault.
        EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, 0, nullptr, nullptr), CL_INVALID_COMMAND_QUEUE);
    }
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
}

TEST(Queue, BackendFailureOfCreationIsPassedOn)
{
    // Each entry pairs a function name with the status it returns; -35 is
    // CL_INVALID_QUEUE_PROPERTIES, the code expected below. Both creation functions are listed, so
    // the failure does not depend on which one the runtime uses to reach the backend.
    SetEnv("TARNIX_FAIL", "clCreateCommandQueue=-35,clCreateCommandQueueWithProperties=-35");
    SharedFixture f;
    ASSERT_NE(f.m_context, nullptr);
    cl_int error = 1;
    EXPECT_EQ(clCreateCommandQueue(f.m_context, f.m_gpu, 0, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_QUEUE_PROPERTIES);
    EXPECT_EQ(clCreateCommandQueueWithProperties(f.m_context, f.m_gpu, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_QUEUE_PROPERTIES);
    // The failures are set for the GPU backend alone. Creation on the CPU in the same context must
    // still succeed after them, with no property list.
    cl_command_queue cpuQueue = clCreateCommandQueueWithProperties(f.m_context, f.m_cpu, nullptr, &error);
    EXPECT_EQ(error, CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(cpuQueue), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(f.m_context), CL_SUCCESS);
}

// The flushes are counted per backend in the call log, which is reset before each step so that a
// count covers that step alone. The context starts with two CPU queues and one GPU queue, so a
// full flush shows as 2 quellor calls and 1 tarnix call. A third quellor call would mean that the
// other context's queue was flushed too.
TEST(Queue, ReleaseFlushesEveryHostQueueOfTheContext)
{
    const std::string log = EnableCallLog();
    SharedFixture f;
    ASSERT_NE(f.m_context, nullptr);
    cl_command_queue cpuA = MakeQueue(f.m_context, f.m_cpu);
    cl_command_queue cpuB = MakeQueue(f.m_context, f.m_cpu);
    cl_command_queue gpu = MakeQueue(f.m_context, f.m_gpu);
    // A queue of another context is not flushed.
    cl_context otherContext = MakeContext({f.m_cpu, f.m_gpu});
    cl_command_queue foreign = MakeQueue(otherContext, f.m_cpu);

    ResetCallLog();
    // The retain raises the count to 2, so the release below leaves 1. The runtime flushes but
    // sends the backend no release, hence the 0.
    EXPECT_EQ(clRetainCommandQueue(cpuA), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(cpuA), CL_SUCCESS);  // not the last release: still flushes
    EXPECT_EQ(CountCalls(log, "quellor clFlush"), 2);
    EXPECT_EQ(CountCalls(log, "tarnix clFlush"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseCommandQueue"), 0);

    ResetCallLog();
    // This is the last release. cpuA is still among the queues flushed, so quellor again sees 2
    // flushes, and then exactly one release.
    EXPECT_EQ(clReleaseCommandQueue(cpuA), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clFlush"), 2);
    EXPECT_EQ(CountCalls(log, "tarnix clFlush"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseCommandQueue"), 1);
    // The released queue left the list: the next release flushes the two that remain.
    ResetCallLog();
    EXPECT_EQ(clReleaseCommandQueue(gpu), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clFlush"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clFlush"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clReleaseCommandQueue"), 1);
    // With cpuA gone, the one quellor flush must belong to cpuB. Its first logged handle is the
    // backend's own queue, kept to be compared below.
    const auto flushes = CallsOf(log, "quellor clFlush");
    ASSERT_EQ(flushes.size(), 1u);
    const void* cpuBBackend = HandlesOf(flushes[0]).at(0);

    ResetCallLog();
    // Flushing cpuB directly must log that same backend handle, which proves which queue the
    // release above flushed. It also shows that a plain flush reaches one queue and not the whole
    // context.
    EXPECT_EQ(clFlush(cpuB), CL_SUCCESS);
    ASSERT_EQ(CountCalls(log, "quellor clFlush"), 1);
    EXPECT_EQ(HandlesOf(CallsOf(log, "quellor clFlush")[0]).at(0), cpuBBackend);

    EXPECT_EQ(clReleaseCommandQueue(cpuB), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(foreign), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(otherContext), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(f.m_context), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "queue"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "queue"), 0);
}

TEST(Queue, ContextLivesOnWhileAQueueHoldsIt)
{
    SharedFixture f;
    ASSERT_NE(f.m_context, nullptr);
    cl_command_queue cpu = MakeQueue(f.m_context, f.m_cpu);
    cl_command_queue gpu = MakeQueue(f.m_context, f.m_gpu);
    // This drops the application's only reference while two queues still hold the context. From
    // here the handle is refused as an argument, although the object behind it lives on.
    EXPECT_EQ(clReleaseContext(f.m_context), CL_SUCCESS);
    // The application's handle is gone ...
    EXPECT_EQ(clGetContextInfo(f.m_context, CL_CONTEXT_NUM_DEVICES, 0, nullptr, nullptr), CL_INVALID_CONTEXT);
    EXPECT_EQ(clRetainContext(f.m_context), CL_INVALID_CONTEXT);
    // ... the queues still work and still name their context.
    for (cl_command_queue queue : {cpu, gpu}) {
        EXPECT_EQ(clFlush(queue), CL_SUCCESS);
        EXPECT_EQ(clFinish(queue), CL_SUCCESS);
        cl_context context = nullptr;
        EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr), CL_SUCCESS);
        EXPECT_EQ(context, f.m_context);
    }
    // The first queue to go must not take the context along: the GPU queue still has to finish
    // afterwards.
    EXPECT_EQ(clReleaseCommandQueue(cpu), CL_SUCCESS);
    EXPECT_EQ(clFinish(gpu), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(gpu), CL_SUCCESS);  // destroys the CrtContext (ASan checks the rest)
    // Counting every kind of object, not just queues, shows that the backend contexts went with
    // the last queue as well.
    EXPECT_EQ(LiveObjects("quellor", "all"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "all"), 0);
}

// Device queues: the stand-ins need an engine that makes them. Returns NULL (and the
// backend's error) when it does not.
cl_command_queue MakeDeviceQueue(cl_context context, cl_device_id device, bool makeDefault, cl_int* error)
{
    // The list holds a key, its value and a closing zero. With makeDefault the value is 4 | 1 | 8
    // = 13, otherwise 4 | 1 = 5. The cast is required because makeDefault is known only at run
    // time, and braces do not allow an int to be narrowed to the unsigned property type.
    cl_queue_properties properties[] = {
        CL_QUEUE_PROPERTIES,
        static_cast<cl_queue_properties>(CL_QUEUE_ON_DEVICE | CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE |
                                         (makeDefault ? CL_QUEUE_ON_DEVICE_DEFAULT : 0)),
        0};
    return clCreateCommandQueueWithProperties(context, device, properties, error);
}

TEST(Queue, DeviceDefaultOfAHostQueue)
{
    // The engine (PoCL) makes no on-device queues, so the stand-in never reports a default
    // device queue: its NULL answer must come back as NULL. The stand-in refuses a request
    // for an on-device queue itself (PoCL would end the process).
    const std::string log = EnableCallLog();
    SharedFixture f;
    ASSERT_NE(f.m_context, nullptr);
    cl_command_queue host = MakeQueue(f.m_context, f.m_gpu);
    size_t size = 0;
    uint32_t small = 0;
    // The buffer is too small, yet the required size is still reported: it goes from 0 to the size
    // of a queue handle. Neither this query nor the size-only one below may reach the backend, as
    // the count of 0 confirms.
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_DEVICE_DEFAULT, sizeof(small), &small, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, sizeof(cl_command_queue));
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_DEVICE_DEFAULT, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "tarnix clGetCommandQueueInfo"), 0);
    // Starting from a non-null handle makes the NULL below proof that the query wrote its answer.
    cl_command_queue answer = host;
    EXPECT_EQ(clGetCommandQueueInfo(host, CL_QUEUE_DEVICE_DEFAULT, sizeof(answer), &answer, nullptr), CL_SUCCESS);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(CountCalls(log, "tarnix clGetCommandQueueInfo"), 1);

    // An on-device request goes to the backend; its refusal leaves nothing behind.
    cl_int error = 1;
    EXPECT_EQ(MakeDeviceQueue(f.m_context, f.m_gpu, true, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_QUEUE_PROPERTIES);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateCommandQueueWithProperties"), 1);
    // The one live queue is host itself, so the refused request added none.
    EXPECT_EQ(LiveObjects("tarnix", "queue"), 1);
    EXPECT_EQ(MakeDeviceQueue(f.m_context, f.m_cpu, false, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_QUEUE_PROPERTIES);
    EXPECT_EQ(LiveObjects("quellor", "queue"), 0);

    // Setting a default queue reaches the GPU backend with its own context and queue.
    ResetCallLog();
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(f.m_context, f.m_gpu, host), CL_INVALID_OPERATION);
    const auto calls = CallsOf(log, "tarnix clSetDefaultDeviceCommandQueue");
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<void*> handles = HandlesOf(calls[0]);
    ASSERT_EQ(handles.size(), 3u);
    // The context and the queue must arrive as the backend's own handles, so they differ from the
    // runtime's. The device handle is the same on both sides and passes through unchanged.
    EXPECT_NE(handles[0], static_cast<void*>(f.m_context));
    EXPECT_EQ(handles[1], static_cast<void*>(f.m_gpu));
    EXPECT_NE(handles[2], static_cast<void*>(host));

    EXPECT_EQ(clReleaseCommandQueue(host), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(f.m_context), CL_SUCCESS);
}

TEST(Queue, SetDefaultDeviceQueueRefusals)
{
    SharedFixture f;
    ASSERT_NE(f.m_context, nullptr);
    cl_command_queue cpu = MakeQueue(f.m_context, f.m_cpu);
    cl_context other = MakeContext({f.m_cpu, f.m_gpu});
    // This queue is on the GPU, so when it is offered for the GPU below, its context is the only
    // thing wrong with it.
    cl_command_queue foreign = MakeQueue(other, f.m_gpu);
    int bogus = 0;
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(nullptr, f.m_cpu, cpu), CL_INVALID_CONTEXT);
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(f.m_context, reinterpret_cast<cl_device_id>(&bogus), cpu),
              CL_INVALID_DEVICE);
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(f.m_context, f.m_cpu, nullptr), CL_INVALID_COMMAND_QUEUE);
    // The queue must be on that device, and of that context.
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(f.m_context, f.m_gpu, cpu), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(f.m_context, f.m_gpu, foreign), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clReleaseCommandQueue(foreign), CL_SUCCESS);
    EXPECT_EQ(clReleaseCommandQueue(cpu), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(other), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(f.m_context), CL_SUCCESS);
}

TEST(Queue, SetDefaultDeviceQueueOnABackendWithoutTheSlot)
{
    // A backend of an older OpenCL version may leave the slot empty while the other backend
    // raises the platform's version to 2.1: the call is refused instead of jumping to NULL.
    SharedFixture f;
    ASSERT_NE(f.m_context, nullptr);
    cl_command_queue gpu = MakeQueue(f.m_context, f.m_gpu);
    // A device handle points to an object whose first field is the address of its dispatch table.
    // The entry is cleared in the live table, not in a copy, so it must be put back before the
    // backend is used again. The check in between does not end the test on failure, so the restore
    // still runs.
    void** table = *reinterpret_cast<void***>(f.m_gpu);
    void* saved = table[143];
    table[143] = nullptr;
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(f.m_context, f.m_gpu, gpu), CL_INVALID_OPERATION);
    table[143] = saved;
    EXPECT_EQ(clReleaseCommandQueue(gpu), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(f.m_context), CL_SUCCESS);
}

TEST(Queue, SetDefaultDeviceQueueNeedsOpenCl21)
{
    // Both backends are lowered, since one left at a higher version could raise the version of the
    // whole platform.
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 2.0 Quellor stand-in");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 2.0 Tarnix stand-in");
    SharedFixture f;
    ASSERT_NE(f.m_context, nullptr);
    cl_command_queue cpu = MakeQueue(f.m_context, f.m_cpu);
    // The device and the queue match and are valid here; the version alone causes the refusal. The
    // code also differs from the CL_INVALID_OPERATION given for an empty slot.
    EXPECT_EQ(clSetDefaultDeviceCommandQueue(f.m_context, f.m_cpu, cpu), CL_INVALID_DEVICE);
    EXPECT_EQ(clReleaseCommandQueue(cpu), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(f.m_context), CL_SUCCESS);
}

}  // namespace
