// The BackendExtensionTable of the stand-ins.
#include "standin_fixture.h"

namespace {

// Calls the entries of the extension table directly and checks their results, statuses and
// reference counts. Each test declares the signatures it needs and fetches entries by index with
// Standin::Entry, so an index and its signature have to be kept in step by hand. The same table is
// reached through platform, device, context, kernel and accelerator handles. What the entries
// create is then examined through the ordinary dispatch table, which ties the two interfaces
// together. This constant is the status expected for an accelerator that is no longer alive.
constexpr cl_int kInvalidAccelerator = -1094;

}  // namespace

TEST(StandinExtensions, ImagePitchesUseTheConfiguredRowAlignment)
{
    setenv("TARNIX_IMAGE_ROW_ALIGN", "128", 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_context, nullptr);
    using Params = cl_int (*)(cl_context, const cl_image_format*, const cl_image_desc*, size_t*, size_t*);
    Params params = Standin::Entry<Params>(session.m_device, 5);
    struct Case {
        cl_image_format m_format;
        cl_mem_object_type m_type;
        size_t m_width, m_height;
        size_t m_row, m_slice;
    };
    const Case cases[] = {
        {{CL_RGBA, CL_UNORM_INT8}, CL_MEM_OBJECT_IMAGE2D, 100, 10, 512, 5120},
        {{CL_R, CL_FLOAT}, CL_MEM_OBJECT_IMAGE2D, 32, 4, 128, 512},
        {{CL_RGBA, CL_FLOAT}, CL_MEM_OBJECT_IMAGE1D, 9, 0, 256, 256},
        {{CL_RG, CL_UNSIGNED_INT16}, CL_MEM_OBJECT_IMAGE3D, 33, 2, 256, 512},
    };
    for (const Case& c : cases) {
        cl_image_desc desc = {};
        desc.image_type = c.m_type;
        desc.image_width = c.m_width;
        desc.image_height = c.m_height;
        desc.image_depth = 2;
        size_t row = 0, slice = 0;
        ASSERT_EQ(params(session.m_context, &c.m_format, &desc, &row, &slice), CL_SUCCESS);
        EXPECT_EQ(row, c.m_row) << c.m_width;
        EXPECT_EQ(slice, c.m_slice) << c.m_width;
    }
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 4;
    desc.image_height = 4;
    cl_image_format bogus = {0x1234, CL_FLOAT};
    size_t row = 0, slice = 0;
    EXPECT_EQ(params(session.m_context, &bogus, &desc, &row, &slice), CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
}

TEST(StandinExtensions, PipesOverACallersStoreAnswerAsPipes)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_context, nullptr);
    using Pipe =
        cl_mem (*)(cl_context, cl_mem_flags, cl_uint, cl_uint, const cl_pipe_properties*, void*, size_t*, cl_int*);
    Pipe create = Standin::Entry<Pipe>(session.m_context, 17);
    size_t storeSize = 0;
    cl_int status = 1;
    EXPECT_EQ(create(session.m_context, 0, 16, 8, nullptr, nullptr, &storeSize, &status), nullptr);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_GE(storeSize, 16u * 8u);
    std::vector<unsigned char> store(storeSize);
    cl_mem pipe = create(session.m_context, 0, 16, 8, nullptr, store.data(), &storeSize, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem_object_type type = 0;
    size_t size = 0;
    cl_uint packet = 0, packets = 0;
    EXPECT_EQ(lib->clGetMemObjectInfo(pipe, CL_MEM_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(lib->clGetMemObjectInfo(pipe, CL_MEM_SIZE, sizeof(size), &size, nullptr), CL_SUCCESS);
    EXPECT_EQ(lib->clGetPipeInfo(pipe, CL_PIPE_PACKET_SIZE, sizeof(packet), &packet, nullptr), CL_SUCCESS);
    EXPECT_EQ(lib->clGetPipeInfo(pipe, CL_PIPE_MAX_PACKETS, sizeof(packets), &packets, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, cl_mem_object_type(CL_MEM_OBJECT_PIPE));
    EXPECT_EQ(size, storeSize);
    EXPECT_EQ(packet, 16u);
    EXPECT_EQ(packets, 8u);
    EXPECT_EQ(lib->clReleaseMemObject(pipe), CL_SUCCESS);

    // A store smaller than the pipe needs is refused; without the size the store is unknown.
    size_t smaller = storeSize - 1;
    EXPECT_EQ(create(session.m_context, 0, 16, 8, nullptr, store.data(), &smaller, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_PIPE_SIZE);
    EXPECT_EQ(create(session.m_context, 0, 16, 8, nullptr, store.data(), nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_VALUE);
    // The size query checks the arguments a creation checks.
    struct QueryCase {
        cl_context m_context;
        cl_mem_flags m_flags;
        cl_uint m_packetSize;
        cl_uint m_maxPackets;
        cl_int m_expected;
    };
    const QueryCase queries[] = {
        {session.m_context, CL_MEM_READ_ONLY, 16, 8, CL_INVALID_VALUE},
        {session.m_context, CL_MEM_USE_HOST_PTR, 16, 8, CL_INVALID_VALUE},
        {session.m_context, 0, 2048, 8, CL_INVALID_PIPE_SIZE},
        {session.m_context, 0, 16, 0, CL_INVALID_PIPE_SIZE},
        {reinterpret_cast<cl_context>(session.m_queue), 0, 16, 8, CL_INVALID_CONTEXT},
        {session.m_context, CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS, 1024, 8, CL_SUCCESS},
    };
    for (const QueryCase& q : queries) {
        size_t reported = 0;
        status = 1;
        EXPECT_EQ(create(q.m_context, q.m_flags, q.m_packetSize, q.m_maxPackets, nullptr, nullptr, &reported, &status),
                  nullptr);
        EXPECT_EQ(status, q.m_expected) << q.m_flags << " " << q.m_packetSize << " " << q.m_maxPackets;
        EXPECT_EQ(reported != 0, q.m_expected == CL_SUCCESS);
    }
    cl_uint maxPacket = 0;
    EXPECT_EQ(
        lib->clGetDeviceInfo(session.m_device, CL_DEVICE_PIPE_MAX_PACKET_SIZE, sizeof(maxPacket), &maxPacket, nullptr),
        CL_SUCCESS);
    EXPECT_EQ(maxPacket, 1024u);

    // The standard entry point makes pipes too; a buffer is not a pipe.
    cl_mem own = lib->clCreatePipe(session.m_context, 0, 4, 4, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem buffer = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status);
    EXPECT_EQ(lib->clGetPipeInfo(buffer, CL_PIPE_PACKET_SIZE, sizeof(packet), &packet, nullptr), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(lib->clCreatePipe(session.m_context, 0, 0, 4, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_PIPE_SIZE);
    lib->clReleaseMemObject(own);
    lib->clReleaseMemObject(buffer);
    EXPECT_EQ(lib.Live("mem"), 0);
}

TEST(StandinExtensions, AcceleratorsAreReferenceCountedObjects)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    using Create = void* (*)(cl_context, cl_uint, size_t, const void*, cl_int*);
    using Info = cl_int (*)(void*, cl_uint, size_t, void*, size_t*);
    using Retain = cl_int (*)(void*);
    using Set = cl_int (*)(void*, cl_uint, size_t, const void*);
    const int descriptor[4] = {1, 2, 3, 4};
    cl_int status = 1;
    void* accelerator =
        Standin::Entry<Create>(session.m_context, 7)(session.m_context, 7, sizeof(descriptor), descriptor, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(lib.Live("accelerator"), 1);
    int back[4] = {};
    EXPECT_EQ(Standin::Entry<Info>(accelerator, 8)(accelerator, 0x4090, sizeof(back), back, nullptr), CL_SUCCESS);
    EXPECT_EQ(back[3], 4);
    const int update[4] = {5, 6, 7, 8};
    EXPECT_EQ(Standin::Entry<Set>(accelerator, 19)(accelerator, 0x4090, sizeof(update), update), CL_SUCCESS);
    EXPECT_EQ(Standin::Entry<Info>(accelerator, 8)(accelerator, 0x4090, sizeof(back), back, nullptr), CL_SUCCESS);
    EXPECT_EQ(back[3], 8);
    cl_context context = nullptr;
    EXPECT_EQ(Standin::Entry<Info>(accelerator, 8)(accelerator, 0x4092, sizeof(context), &context, nullptr),
              CL_SUCCESS);
    EXPECT_EQ(context, session.m_context);

    using Media = cl_int (*)(cl_command_queue, void*, void*, cl_uint, void*, void*, void*, void*, void*, void*, void*,
                             void*, cl_uint, void*, void*, void*, void*, void*, cl_uint, const cl_event*, cl_event*);
    cl_event done = nullptr;
    EXPECT_EQ(Standin::Entry<Media>(accelerator, 20)(session.m_queue, accelerator, nullptr, 0, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, 0, nullptr, &done),
              CL_SUCCESS);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(lib->clWaitForEvents(1, &done), CL_SUCCESS);
    lib->clReleaseEvent(done);

    EXPECT_EQ(Standin::Entry<Retain>(accelerator, 9)(accelerator), CL_SUCCESS);
    EXPECT_EQ(Standin::Entry<Retain>(accelerator, 10)(accelerator), CL_SUCCESS);
    EXPECT_EQ(Standin::Entry<Retain>(accelerator, 10)(accelerator), CL_SUCCESS);
    EXPECT_EQ(lib.Live("accelerator"), 0);
    EXPECT_EQ(Standin::Entry<Retain>(session.m_context, 10)(accelerator), kInvalidAccelerator);
}

TEST(StandinExtensions, VendorEntriesAnswerWithExpectedStatuses)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(session.m_queue, nullptr);
    const void* context = session.m_context;

    // Kernel argument query forwards to the engine.
    const char* source = "__kernel void k(__global float* values, int count) { values[0] = count; }";
    cl_int status = CL_SUCCESS;
    cl_program program = lib->clCreateProgramWithSource(session.m_context, 1, &source, nullptr, &status);
    ASSERT_EQ(lib->clBuildProgram(program, 0, nullptr, "-cl-kernel-arg-info", nullptr, nullptr), CL_SUCCESS);
    cl_kernel kernel = lib->clCreateKernel(program, "k", &status);
    using ArgInfo = cl_int (*)(cl_kernel, cl_uint, cl_kernel_arg_info, size_t, void*, size_t*);
    char typeName[64] = {};
    EXPECT_EQ(
        Standin::Entry<ArgInfo>(kernel, 0)(kernel, 1, CL_KERNEL_ARG_TYPE_NAME, sizeof(typeName), typeName, nullptr),
        CL_SUCCESS);
    EXPECT_STREQ(typeName, "int");
    EXPECT_EQ(
        Standin::Entry<ArgInfo>(kernel, 0)(kernel, 5, CL_KERNEL_ARG_TYPE_NAME, sizeof(typeName), typeName, nullptr),
        CL_INVALID_ARG_INDEX);

    // Direct3D 9: devices of this library, no surfaces.
    using Dx9Devices = cl_int (*)(cl_platform_id, cl_uint, void*, cl_uint, cl_uint, cl_device_id*, cl_uint*);
    cl_uint count = 0;
    cl_device_id device = nullptr;
    EXPECT_EQ(Standin::Entry<Dx9Devices>(lib.Platform(), 1)(lib.Platform(), 0, nullptr, 0x4025, 0, nullptr, &count),
              CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Standin::Entry<Dx9Devices>(lib.Platform(), 1)(lib.Platform(), 0, nullptr, 0x4024, 1, &device, &count),
              CL_SUCCESS);
    EXPECT_EQ(device, session.m_device);
    EXPECT_EQ(Standin::Entry<Dx9Devices>(lib.Platform(), 1)(lib.Platform(), 0, nullptr, 0x4026, 0, nullptr, &count),
              CL_INVALID_VALUE);
    using Dx9Surface = cl_mem (*)(cl_context, cl_mem_flags, void*, void*, cl_uint, cl_int*);
    int surface = 0;
    EXPECT_EQ(Standin::Entry<Dx9Surface>(context, 2)(session.m_context, 0, &surface, nullptr, 0, &status), nullptr);
    EXPECT_EQ(status, -1011);
    using Dx9Objects = cl_int (*)(cl_command_queue, cl_uint, const cl_mem*, cl_uint, const cl_event*, cl_event*);
    EXPECT_EQ(Standin::Entry<Dx9Objects>(context, 3)(nullptr, 0, nullptr, 0, nullptr, nullptr),
              CL_INVALID_COMMAND_QUEUE);

    // Performance-counter queue: a real queue with profiling.
    using PerfQueue = cl_command_queue (*)(cl_context, cl_device_id, cl_command_queue_properties, cl_uint, cl_int*);
    cl_command_queue queue = Standin::Entry<PerfQueue>(context, 6)(session.m_context, session.m_device, 0, 3, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_command_queue_properties properties = 0;
    lib->clGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof(properties), &properties, nullptr);
    EXPECT_TRUE(properties & CL_QUEUE_PROFILING_ENABLE);
    lib->clReleaseCommandQueue(queue);

    // Profiled program: an ordinary program of the context.
    using Profiled = cl_program (*)(cl_context, cl_uint, const char**, const size_t*, void*, cl_uint, cl_int*);
    cl_program profiled =
        Standin::Entry<Profiled>(context, 11)(session.m_context, 1, &source, nullptr, nullptr, 0, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    lib->clReleaseProgram(profiled);

    using Debug = cl_int (*)(const void*, void*, cl_uint);
    EXPECT_EQ(Standin::Entry<Debug>(lib.Platform(), 18)(session.m_device, nullptr, 1), CL_SUCCESS);
    EXPECT_EQ(Standin::Entry<Debug>(lib.Platform(), 18)(lib.Platform(), nullptr, 1), CL_SUCCESS);
    using PerfConfig = cl_int (*)(cl_device_id, cl_uint, const cl_uint*, const cl_uint*);
    const cl_uint offsets[1] = {0}, values[1] = {1};
    EXPECT_EQ(Standin::Entry<PerfConfig>(session.m_device, 21)(session.m_device, 1, offsets, values), CL_SUCCESS);
    EXPECT_EQ(Standin::Entry<PerfConfig>(session.m_device, 21)(session.m_device, 0, offsets, values), CL_INVALID_VALUE);
    using Unused = cl_int (*)(const void*);
    for (int entry = 13; entry <= 16; ++entry)
        EXPECT_EQ(Standin::Entry<Unused>(context, entry)(context), CL_INVALID_OPERATION) << entry;

    lib->clReleaseKernel(kernel);
    lib->clReleaseProgram(program);
}
