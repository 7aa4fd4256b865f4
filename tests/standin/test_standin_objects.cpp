// Real OpenCL work through a stand-in's own dispatch table: kernels over the caller's memory,
// events and callbacks with the stand-in's handles, mixed wait lists, handle answers.
#include "standin_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const char* kSource = "__kernel void axpy(__global const int* a, __global const int* b, __global int* c, int k)\n"
                      "{ size_t i = get_global_id(0); c[i] = a[i] + k * b[i]; }\n";

}  // namespace

TEST(StandinObjects, KernelComputesOverCallerMemory)
{
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    {
        StandinSession session(lib);
        ASSERT_NE(session.m_queue, nullptr);
        const size_t n = 1024;
        std::vector<int> a(n), b(n), c(n, -1);
        for (size_t i = 0; i < n; ++i) {
            a[i] = static_cast<int>(i);
            b[i] = static_cast<int>(3 * i + 1);
        }
        cl_int status = CL_SUCCESS;
        cl_mem bufA = lib->clCreateBuffer(session.m_context, CL_MEM_USE_HOST_PTR, n * sizeof(int), a.data(), &status);
        cl_mem bufB = lib->clCreateBuffer(session.m_context, CL_MEM_COPY_HOST_PTR, n * sizeof(int), b.data(), &status);
        cl_mem bufC = lib->clCreateBuffer(session.m_context, CL_MEM_USE_HOST_PTR, n * sizeof(int), c.data(), &status);
        ASSERT_EQ(status, CL_SUCCESS);
        cl_program program = lib->clCreateProgramWithSource(session.m_context, 1, &kSource, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        ASSERT_EQ(lib->clBuildProgram(program, 1, &session.m_device, "", nullptr, nullptr), CL_SUCCESS);
        cl_kernel kernel = lib->clCreateKernel(program, "axpy", &status);
        ASSERT_EQ(status, CL_SUCCESS);
        const int k = 5;
        ASSERT_EQ(lib->clSetKernelArg(kernel, 0, sizeof(cl_mem), &bufA), CL_SUCCESS);
        ASSERT_EQ(lib->clSetKernelArg(kernel, 1, sizeof(cl_mem), &bufB), CL_SUCCESS);
        ASSERT_EQ(lib->clSetKernelArg(kernel, 2, sizeof(cl_mem), &bufC), CL_SUCCESS);
        ASSERT_EQ(lib->clSetKernelArg(kernel, 3, sizeof(int), &k), CL_SUCCESS);
        cl_event done = nullptr;
        ASSERT_EQ(lib->clEnqueueNDRangeKernel(session.m_queue, kernel, 1, nullptr, &n, nullptr, 0, nullptr, &done),
                  CL_SUCCESS);
        void* mapped = lib->clEnqueueMapBuffer(session.m_queue, bufC, CL_TRUE, CL_MAP_READ, 0, n * sizeof(int), 1,
                                               &done, nullptr, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        EXPECT_EQ(mapped, static_cast<void*>(c.data()));  // the caller's memory backs the buffer
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(c[i], a[i] + k * b[i]) << i;
        ASSERT_EQ(lib->clEnqueueUnmapMemObject(session.m_queue, bufC, mapped, 0, nullptr, nullptr), CL_SUCCESS);

        // Handle answers are the stand-in's own.
        cl_program kernelProgram = nullptr;
        cl_context kernelContext = nullptr;
        cl_command_queue eventQueue = nullptr;
        cl_context memContext = nullptr;
        cl_device_id programDevice = nullptr;
        EXPECT_EQ(lib->clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof(kernelProgram), &kernelProgram, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(lib->clGetKernelInfo(kernel, CL_KERNEL_CONTEXT, sizeof(kernelContext), &kernelContext, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(lib->clGetEventInfo(done, CL_EVENT_COMMAND_QUEUE, sizeof(eventQueue), &eventQueue, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(lib->clGetMemObjectInfo(bufA, CL_MEM_CONTEXT, sizeof(memContext), &memContext, nullptr), CL_SUCCESS);
        EXPECT_EQ(lib->clGetProgramInfo(program, CL_PROGRAM_DEVICES, sizeof(programDevice), &programDevice, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(kernelProgram, program);
        EXPECT_EQ(kernelContext, session.m_context);
        EXPECT_EQ(eventQueue, session.m_queue);
        EXPECT_EQ(memContext, session.m_context);
        EXPECT_EQ(programDevice, session.m_device);
        size_t binarySize = 0;
        EXPECT_EQ(lib->clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof(binarySize), &binarySize, nullptr),
                  CL_SUCCESS);
        EXPECT_GT(binarySize, 0u);

        EXPECT_EQ(lib->clReleaseEvent(done), CL_SUCCESS);
        EXPECT_EQ(lib->clReleaseKernel(kernel), CL_SUCCESS);
        EXPECT_EQ(lib->clReleaseProgram(program), CL_SUCCESS);
        for (cl_mem mem : {bufA, bufB, bufC}) EXPECT_EQ(lib->clReleaseMemObject(mem), CL_SUCCESS);
    }
    EXPECT_EQ(lib.Live("all"), 0);
}

namespace {

// Callbacks may run on another thread, so the fields are atomic. The initial status 1 is neither
// CL_COMPLETE, which is 0, nor a negative error, so an untouched record fails the checks.
struct CallbackRecord {
    std::atomic<int> m_calls{0};
    std::atomic<cl_event> m_event{nullptr};
    std::atomic<cl_int> m_status{1};
};

void CL_CALLBACK RecordEvent(cl_event event, cl_int status, void* data)
{
    auto* record = static_cast<CallbackRecord*>(data);
    record->m_event = event;
    record->m_status = status;
    // Counted last on purpose: a thread that sees the new count also sees the event and status
    // stored before it.
    record->m_calls.fetch_add(1);
}

bool WaitFor(const std::atomic<int>& counter, int value)
{
    for (int i = 0; i < 2000 && counter.load() < value; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return counter.load() >= value;
}

}  // namespace

TEST(StandinObjects, EventCallbackReceivesTheStandinHandle)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    {
        StandinSession session(lib);
        ASSERT_NE(session.m_queue, nullptr);
        cl_int status = CL_SUCCESS;
        cl_event gate = lib->clCreateUserEvent(session.m_context, &status);
        ASSERT_EQ(status, CL_SUCCESS);
        cl_event marker = nullptr;
        ASSERT_EQ(lib->clEnqueueMarkerWithWaitList(session.m_queue, 1, &gate, &marker), CL_SUCCESS);
        CallbackRecord onMarker, onGate;
        ASSERT_EQ(lib->clSetEventCallback(marker, CL_COMPLETE, &RecordEvent, &onMarker), CL_SUCCESS);
        ASSERT_EQ(lib->clSetEventCallback(gate, CL_COMPLETE, &RecordEvent, &onGate), CL_SUCCESS);
        // The application may drop its reference before the callback comes.
        ASSERT_EQ(lib->clReleaseEvent(marker), CL_SUCCESS);
        ASSERT_EQ(lib->clFlush(session.m_queue), CL_SUCCESS);
        EXPECT_EQ(onMarker.m_calls.load(), 0);
        ASSERT_EQ(lib->clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
        ASSERT_EQ(lib->clFinish(session.m_queue), CL_SUCCESS);
        ASSERT_TRUE(WaitFor(onMarker.m_calls, 1));
        ASSERT_TRUE(WaitFor(onGate.m_calls, 1));
        EXPECT_EQ(onMarker.m_event.load(), marker);
        EXPECT_EQ(onMarker.m_status.load(), CL_COMPLETE);
        EXPECT_EQ(onGate.m_event.load(), gate);
        cl_command_queue gateQueue = reinterpret_cast<cl_command_queue>(1);
        EXPECT_EQ(lib->clGetEventInfo(gate, CL_EVENT_COMMAND_QUEUE, sizeof(gateQueue), &gateQueue, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(gateQueue, nullptr);
        EXPECT_EQ(lib->clReleaseEvent(gate), CL_SUCCESS);
    }
    EXPECT_EQ(lib.Live("all"), 0);
}

TEST(StandinObjects, CallbacksRunForEventsThatEndWithAnError)
{
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    {
        StandinSession session(lib);
        ASSERT_NE(session.m_queue, nullptr);
        cl_int status = CL_SUCCESS;
        cl_event gate = lib->clCreateUserEvent(session.m_context, &status);
        cl_event marker = nullptr;
        ASSERT_EQ(lib->clEnqueueMarkerWithWaitList(session.m_queue, 1, &gate, &marker), CL_SUCCESS);
        CallbackRecord onGate, onMarker, late;
        ASSERT_EQ(lib->clSetEventCallback(gate, CL_COMPLETE, &RecordEvent, &onGate), CL_SUCCESS);
        ASSERT_EQ(lib->clSetEventCallback(marker, CL_COMPLETE, &RecordEvent, &onMarker), CL_SUCCESS);
        ASSERT_EQ(lib->clSetUserEventStatus(gate, -14), CL_SUCCESS);
        ASSERT_TRUE(WaitFor(onGate.m_calls, 1));
        ASSERT_TRUE(WaitFor(onMarker.m_calls, 1));
        EXPECT_EQ(onGate.m_status.load(), -14);
        EXPECT_LT(onMarker.m_status.load(), 0);
        EXPECT_EQ(onMarker.m_event.load(), marker);
        // Registered after the failure: runs too, once.
        ASSERT_EQ(lib->clSetEventCallback(marker, CL_COMPLETE, &RecordEvent, &late), CL_SUCCESS);
        ASSERT_TRUE(WaitFor(late.m_calls, 1));
        lib->clFinish(session.m_queue);
        EXPECT_EQ(onMarker.m_calls.load(), 1);
        EXPECT_EQ(late.m_calls.load(), 1);
        lib->clReleaseEvent(marker);
        lib->clReleaseEvent(gate);
    }
    EXPECT_EQ(lib.Live("all"), 0);
}

TEST(StandinObjects, WaitListMixesUserTransferAndMarkerEvents)
{
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    cl_int status = CL_SUCCESS;
    const cl_queue_properties outOfOrder[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0};
    cl_command_queue second =
        lib->clCreateCommandQueueWithProperties(session.m_context, session.m_device, outOfOrder, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    std::vector<int> source(256, 7), result(256, 0);
    cl_mem buffer = lib->clCreateBuffer(session.m_context, CL_MEM_READ_WRITE, 1024, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_event gate = lib->clCreateUserEvent(session.m_context, &status);
    cl_event write = nullptr, marker = nullptr, read = nullptr;
    ASSERT_EQ(lib->clEnqueueWriteBuffer(session.m_queue, buffer, CL_FALSE, 0, 1024, source.data(), 1, &gate, &write),
              CL_SUCCESS);
    ASSERT_EQ(lib->clEnqueueMarkerWithWaitList(second, 0, nullptr, &marker), CL_SUCCESS);
    const cl_event waits[] = {gate, write, marker};
    ASSERT_EQ(lib->clEnqueueReadBuffer(second, buffer, CL_FALSE, 0, 1024, result.data(), 3, waits, &read), CL_SUCCESS);
    cl_int state = 0;
    ASSERT_EQ(lib->clGetEventInfo(read, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(state), &state, nullptr), CL_SUCCESS);
    EXPECT_NE(state, CL_COMPLETE);
    ASSERT_EQ(lib->clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
    ASSERT_EQ(lib->clWaitForEvents(1, &read), CL_SUCCESS);
    EXPECT_EQ(result, source);

    // Anything that is not a live event of this stand-in makes the wait list invalid.
    int notAnEvent = 0;
    const cl_event bad[] = {write, reinterpret_cast<cl_event>(&notAnEvent)};
    EXPECT_EQ(lib->clEnqueueMarkerWithWaitList(second, 2, bad, nullptr), CL_INVALID_EVENT_WAIT_LIST);
    EXPECT_EQ(lib->clEnqueueMarkerWithWaitList(second, 1, nullptr, nullptr), CL_INVALID_EVENT_WAIT_LIST);
    for (cl_event event : {gate, write, marker, read}) EXPECT_EQ(lib->clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(lib->clReleaseEvent(read), CL_INVALID_EVENT);
    EXPECT_EQ(lib->clReleaseMemObject(buffer), CL_SUCCESS);
    EXPECT_EQ(lib->clReleaseCommandQueue(second), CL_SUCCESS);
}

TEST(StandinObjects, UnknownHandlesGetTheKindsStatus)
{
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    long fake[8] = {};
    void* bad = fake;
    char buffer[64];
    EXPECT_EQ(lib->clGetContextInfo(static_cast<cl_context>(bad), CL_CONTEXT_NUM_DEVICES, 64, buffer, nullptr),
              CL_INVALID_CONTEXT);
    EXPECT_EQ(lib->clFinish(static_cast<cl_command_queue>(bad)), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(lib->clRetainMemObject(static_cast<cl_mem>(bad)), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(lib->clReleaseSampler(static_cast<cl_sampler>(bad)), CL_INVALID_SAMPLER);
    EXPECT_EQ(lib->clBuildProgram(static_cast<cl_program>(bad), 0, nullptr, "", nullptr, nullptr), CL_INVALID_PROGRAM);
    EXPECT_EQ(lib->clSetKernelArg(static_cast<cl_kernel>(bad), 0, 4, buffer), CL_INVALID_KERNEL);
    EXPECT_EQ(lib->clGetEventInfo(static_cast<cl_event>(bad), CL_EVENT_REFERENCE_COUNT, 64, buffer, nullptr),
              CL_INVALID_EVENT);
    EXPECT_EQ(lib->clGetDeviceInfo(static_cast<cl_device_id>(bad), CL_DEVICE_TYPE, 64, buffer, nullptr),
              CL_INVALID_DEVICE);
    EXPECT_EQ(lib->clGetPlatformInfo(static_cast<cl_platform_id>(bad), CL_PLATFORM_NAME, 64, buffer, nullptr),
              CL_INVALID_PLATFORM);
    // A handle of the wrong kind is unknown too.
    EXPECT_EQ(lib->clReleaseMemObject(reinterpret_cast<cl_mem>(session.m_queue)), CL_INVALID_MEM_OBJECT);
    cl_int status = CL_SUCCESS;
    EXPECT_EQ(lib->clCreateBuffer(static_cast<cl_context>(bad), 0, 64, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_CONTEXT);
    // Release at zero changes nothing.
    cl_mem buffer2 = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status);
    EXPECT_EQ(lib->clReleaseMemObject(buffer2), CL_SUCCESS);
    EXPECT_EQ(lib->clReleaseMemObject(buffer2), CL_INVALID_MEM_OBJECT);
}

TEST(StandinObjects, SamplersAndImagesKeepTheirHandles)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    cl_int status = CL_SUCCESS;
    cl_sampler sampler =
        lib->clCreateSampler(session.m_context, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_context samplerContext = nullptr;
    EXPECT_EQ(lib->clGetSamplerInfo(sampler, CL_SAMPLER_CONTEXT, sizeof(samplerContext), &samplerContext, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(samplerContext, session.m_context);

    cl_mem buffer = lib->clCreateBuffer(session.m_context, CL_MEM_READ_WRITE, 64 * 4, nullptr, &status);
    cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE1D_BUFFER;
    desc.image_width = 64;
    desc.mem_object = buffer;
    cl_mem image = lib->clCreateImage(session.m_context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem imageBuffer = nullptr;
    EXPECT_EQ(lib->clGetImageInfo(image, CL_IMAGE_BUFFER, sizeof(imageBuffer), &imageBuffer, nullptr), CL_SUCCESS);
    EXPECT_EQ(imageBuffer, buffer);
    cl_mem associated = nullptr;
    EXPECT_EQ(lib->clGetMemObjectInfo(image, CL_MEM_ASSOCIATED_MEMOBJECT, sizeof(associated), &associated, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(associated, buffer);
    const unsigned char color[4] = {1, 2, 3, 4};
    const size_t origin[3] = {0, 0, 0}, region[3] = {64, 1, 1};
    ASSERT_EQ(lib->clEnqueueWriteImage(session.m_queue, image, CL_TRUE, origin, region, 0, 0,
                                       std::vector<unsigned char>(256, 9).data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    std::vector<unsigned char> back(256);
    ASSERT_EQ(lib->clEnqueueReadBuffer(session.m_queue, buffer, CL_TRUE, 0, 256, back.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(back[255], 9);
    (void)color;
    EXPECT_EQ(lib->clReleaseMemObject(buffer), CL_SUCCESS);  // the image keeps it
    EXPECT_EQ(lib->clGetImageInfo(image, CL_IMAGE_BUFFER, sizeof(imageBuffer), &imageBuffer, nullptr), CL_SUCCESS);
    EXPECT_EQ(imageBuffer, buffer);
    EXPECT_EQ(lib->clReleaseMemObject(image), CL_SUCCESS);
    EXPECT_EQ(lib->clReleaseSampler(sampler), CL_SUCCESS);
    EXPECT_EQ(lib.Live("mem"), 0);
    EXPECT_EQ(lib.Live("sampler"), 0);
}

TEST(StandinObjects, SvmFreeCallbackReceivesTheStandinQueue)
{
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    void* pointer = lib->clSVMAlloc(session.m_context, CL_MEM_READ_WRITE, 4096, 0);
    ASSERT_NE(pointer, nullptr);
    const int pattern = 0x5a5a5a5a;
    ASSERT_EQ(lib->clEnqueueSVMMemFill(session.m_queue, pointer, &pattern, sizeof(pattern), 4096, 0, nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(lib->clEnqueueSVMMap(session.m_queue, CL_TRUE, CL_MAP_READ, pointer, 4096, 0, nullptr, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(static_cast<int*>(pointer)[1023], pattern);
    ASSERT_EQ(lib->clEnqueueSVMUnmap(session.m_queue, pointer, 0, nullptr, nullptr), CL_SUCCESS);
    struct Seen {
        std::atomic<int> m_calls{0};
        cl_command_queue m_queue = nullptr;
    } seen;
    auto onFree = [](cl_command_queue queue, cl_uint, void** pointers, void* data) {
        auto* record = static_cast<Seen*>(data);
        record->m_queue = queue;
        (void)pointers;
        record->m_calls.fetch_add(1);
    };
    void* pointers[] = {pointer};
    ASSERT_EQ(lib->clEnqueueSVMFree(session.m_queue, 1, pointers, onFree, &seen, 0, nullptr, nullptr), CL_SUCCESS);
    ASSERT_EQ(lib->clFinish(session.m_queue), CL_SUCCESS);
    ASSERT_TRUE(WaitFor(seen.m_calls, 1));
    EXPECT_EQ(seen.m_queue, session.m_queue);
    lib->clSVMFree(session.m_context, pointer);  // the callback does not free; the application does
}

TEST(StandinObjects, ContextCountsTheReferencesOfItsObjects)
{
    // As in real runtimes, a context's reference count holds the references of its queues,
    // memory objects, samplers, programs and events, and the context lives until they are gone.
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    cl_device_id device = lib.Devices().at(0);
    cl_int status = CL_SUCCESS;
    cl_context context = lib->clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    auto count = [&] {
        cl_uint value = 0;
        EXPECT_EQ(lib->clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof(value), &value, nullptr),
                  CL_SUCCESS);
        return value;
    };
    EXPECT_EQ(count(), 1u);
    cl_command_queue queue = lib->clCreateCommandQueueWithProperties(context, device, nullptr, &status);
    cl_mem buffer = lib->clCreateBuffer(context, CL_MEM_READ_WRITE, 64, nullptr, &status);
    cl_sampler sampler = lib->clCreateSampler(context, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &status);
    cl_program program = lib->clCreateProgramWithSource(context, 1, &kSource, nullptr, &status);
    cl_event user = lib->clCreateUserEvent(context, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(count(), 6u);
    cl_event marker = nullptr;
    ASSERT_EQ(lib->clEnqueueMarkerWithWaitList(queue, 0, nullptr, &marker), CL_SUCCESS);
    ASSERT_EQ(lib->clFinish(queue), CL_SUCCESS);
    EXPECT_EQ(count(), 7u);
    EXPECT_EQ(lib->clRetainContext(context), CL_SUCCESS);
    EXPECT_EQ(count(), 8u);
    for (cl_int result : {lib->clReleaseMemObject(buffer), lib->clReleaseSampler(sampler), lib->clReleaseEvent(user),
                          lib->clReleaseEvent(marker), lib->clReleaseContext(context)})
        EXPECT_EQ(result, CL_SUCCESS);
    EXPECT_EQ(count(), 3u);

    // The application's last reference: the context lives on through its queue and program.
    EXPECT_EQ(lib->clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(count(), 2u);
    cl_context named = nullptr;
    EXPECT_EQ(lib->clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(named), &named, nullptr), CL_SUCCESS);
    EXPECT_EQ(context, named);
    EXPECT_EQ(lib->clReleaseProgram(program), CL_SUCCESS);
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(lib.Live("context"), 1);
    EXPECT_EQ(lib->clReleaseCommandQueue(queue), CL_SUCCESS);
    EXPECT_EQ(lib.Live("context"), 0);
    EXPECT_EQ(lib.Live("all"), 0);
}

TEST(StandinObjects, LookupsWhileObjectsComeAndGo)
{
    // Handles are looked up without the registry's lock while other threads register and
    // destroy thousands of objects (the registry's table grows meanwhile and fills with freed
    // places): every lookup of a live object succeeds, a destroyed one is refused, and
    // nothing is left behind.
    Standin lib("quellor");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    cl_int status = CL_SUCCESS;
    cl_mem kept = lib->clCreateBuffer(session.m_context, CL_MEM_READ_WRITE, 64, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!done.load()) {
                cl_uint devices = 0;
                size_t size = 0;
                cl_context context = nullptr;
                if (lib->clGetContextInfo(session.m_context, CL_CONTEXT_NUM_DEVICES, sizeof(devices), &devices,
                                          nullptr) != CL_SUCCESS ||
                    devices != 1 ||
                    lib->clGetMemObjectInfo(kept, CL_MEM_SIZE, sizeof(size), &size, nullptr) != CL_SUCCESS ||
                    size != 64 ||
                    lib->clGetCommandQueueInfo(session.m_queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr) !=
                        CL_SUCCESS ||
                    context != session.m_context) {
                    ++failures;
                }
            }
        });
    }
    std::vector<std::thread> writers;
    for (int i = 0; i < 2; ++i) {
        writers.emplace_back([&] {
            std::vector<cl_mem> made;
            for (int round = 0; round < 3; ++round) {
                for (int k = 0; k < 1500; ++k) {
                    cl_int error = CL_SUCCESS;
                    cl_mem buffer = lib->clCreateBuffer(session.m_context, CL_MEM_READ_WRITE, 16, nullptr, &error);
                    if (buffer == nullptr || error != CL_SUCCESS) {
                        ++failures;
                        continue;
                    }
                    made.push_back(buffer);
                }
                for (cl_mem buffer : made) {
                    size_t size = 0;
                    if (lib->clGetMemObjectInfo(buffer, CL_MEM_SIZE, sizeof(size), &size, nullptr) != CL_SUCCESS ||
                        size != 16 || lib->clReleaseMemObject(buffer) != CL_SUCCESS) {
                        ++failures;
                    }
                }
                made.clear();
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    done.store(true);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(lib.Live("mem"), 1);
    EXPECT_EQ(lib->clReleaseMemObject(kept), CL_SUCCESS);
    EXPECT_EQ(lib->clReleaseMemObject(kept), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(lib.Live("mem"), 0);
}
