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
    // Row pitches are rounded up to a multiple of this many bytes.
    setenv("TARNIX_IMAGE_ROW_ALIGN", "128", 1);
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(nullptr, session.m_context);
    using Params = cl_int (*)(cl_context, const cl_image_format*, const cl_image_desc*, size_t*, size_t*);
    Params params = Standin::Entry<Params>(session.m_device, 5);
    // An image and the row and slice pitches expected for it, in bytes.
    struct Case {
        cl_image_format m_format;
        cl_mem_object_type m_type;
        size_t m_width, m_height;
        size_t m_row, m_slice;
    };
    // The row is width times pixel size, rounded up to 128, and the slice is row times height.
    // Worked through: 100 * 4 = 400 gives 512, and 10 rows give 5120; 32 * 4 = 128 is already a
    // multiple and stays; 9 * 16 = 144 gives 256, and the 1D image with height 0 counts as one
    // row; 33 * 4 = 132 gives 256, and 2 rows give 512.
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
        // Set for each case, though it matters just to the 3D image. The slice pitch covers a
        // single slice, so that case expects 512 and not 1024.
        desc.image_depth = 2;
        size_t row = 0, slice = 0;
        ASSERT_EQ(CL_SUCCESS, params(session.m_context, &c.m_format, &desc, &row, &slice));
        // The width is different in each case, so printing it identifies the one that failed.
        EXPECT_EQ(c.m_row, row) << c.m_width;
        EXPECT_EQ(c.m_slice, slice) << c.m_width;
    }
    cl_image_desc desc = {};
    desc.image_type = CL_MEM_OBJECT_IMAGE2D;
    desc.image_width = 4;
    desc.image_height = 4;
    // The channel order is not an OpenCL value while the channel type is valid, so the order alone
    // must cause the rejection.
    cl_image_format bogus = {0x1234, CL_FLOAT};
    size_t row = 0, slice = 0;
    EXPECT_EQ(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, params(session.m_context, &bogus, &desc, &row, &slice));
}

TEST(StandinExtensions, PipesOverACallersStoreAnswerAsPipes)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(nullptr, session.m_context);
    using Pipe = cl_mem (*)(cl_context, cl_mem_flags, cl_uint, cl_uint, const cl_pipe_properties*, void*, size_t*, cl_int*);
    Pipe create = Standin::Entry<Pipe>(session.m_context, 17);
    size_t storeSize = 0;
    cl_int status = 1;
    // With no store the entry reports the size it needs and creates nothing. Status starts at 1,
    // so the CL_SUCCESS checked next must have been written by this call.
    EXPECT_EQ(nullptr, create(session.m_context, 0, 16, 8, nullptr, nullptr, &storeSize, &status));
    ASSERT_EQ(CL_SUCCESS, status);
    // The store has to hold at least the packets, 16 * 8 = 128 bytes. The check is a lower bound,
    // so the implementation may ask for more.
    ASSERT_GE(storeSize, 16u * 8u);
    // Declared before the pipe is made and still in scope when the pipe is released, so the memory
    // outlasts its user.
    std::vector<unsigned char> store(storeSize);
    cl_mem pipe = create(session.m_context, 0, 16, 8, nullptr, store.data(), &storeSize, &status);
    ASSERT_EQ(CL_SUCCESS, status);
    cl_mem_object_type type = 0;
    size_t size = 0;
    cl_uint packet = 0, packets = 0;
    EXPECT_EQ(CL_SUCCESS, lib->clGetMemObjectInfo(pipe, CL_MEM_TYPE, sizeof(type), &type, nullptr));
    EXPECT_EQ(CL_SUCCESS, lib->clGetMemObjectInfo(pipe, CL_MEM_SIZE, sizeof(size), &size, nullptr));
    EXPECT_EQ(CL_SUCCESS, lib->clGetPipeInfo(pipe, CL_PIPE_PACKET_SIZE, sizeof(packet), &packet, nullptr));
    EXPECT_EQ(CL_SUCCESS, lib->clGetPipeInfo(pipe, CL_PIPE_MAX_PACKETS, sizeof(packets), &packets, nullptr));
    EXPECT_EQ(cl_mem_object_type(CL_MEM_OBJECT_PIPE), type);
    // The reported size is that of the whole store and not just the 128 bytes of packets.
    EXPECT_EQ(storeSize, size);
    EXPECT_EQ(16u, packet);
    EXPECT_EQ(8u, packets);
    EXPECT_EQ(CL_SUCCESS, lib->clReleaseMemObject(pipe));

    // The standard entry point makes pipes too; a buffer is not a pipe.
    cl_mem own = lib->clCreatePipe(session.m_context, 0, 4, 4, nullptr, &status);
    ASSERT_EQ(CL_SUCCESS, status);
    cl_mem buffer = lib->clCreateBuffer(session.m_context, 0, 64, nullptr, &status);
    EXPECT_EQ(CL_INVALID_MEM_OBJECT, lib->clGetPipeInfo(buffer, CL_PIPE_PACKET_SIZE, sizeof(packet), &packet, nullptr));
    // A packet size of 0 is refused with a null handle and a status, so there is nothing to
    // release for this call.
    EXPECT_EQ(nullptr, lib->clCreatePipe(session.m_context, 0, 0, 4, nullptr, &status));
    EXPECT_EQ(CL_INVALID_PIPE_SIZE, status);
    lib->clReleaseMemObject(own);
    lib->clReleaseMemObject(buffer);
    // Two pipes and a buffer were created and released, and the refused pipe must not have left an
    // object counted.
    EXPECT_EQ(0, lib.Live("mem"));
}

TEST(StandinExtensions, AcceleratorsAreReferenceCountedObjects)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(nullptr, session.m_queue);
    using Create = void* (*)(cl_context, cl_uint, size_t, const void*, cl_int*);
    using Info = cl_int (*)(void*, cl_uint, size_t, void*, size_t*);
    using Retain = cl_int (*)(void*);
    using Set = cl_int (*)(void*, cl_uint, size_t, const void*);
    const int descriptor[4] = {1, 2, 3, 4};
    cl_int status = 1;
    // The first 7 is the index of the create entry and the second is the accelerator type passed
    // to it. They are equal by chance and do not depend on each other.
    void* accelerator = Standin::Entry<Create>(session.m_context, 7)(session.m_context, 7, sizeof(descriptor), descriptor, &status);
    ASSERT_EQ(CL_SUCCESS, status);
    EXPECT_EQ(1, lib.Live("accelerator"));
    int back[4] = {};
    // The accelerator handle carries the extension table too, so its entries can be fetched from
    // the object itself. Query 0x4090 returns the descriptor, and its last element shows that all
    // 16 bytes were copied.
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Info>(accelerator, 8)(accelerator, 0x4090, sizeof(back), back, nullptr));
    EXPECT_EQ(4, back[3]);
    const int update[4] = {5, 6, 7, 8};
    // Entry 19 replaces the descriptor under the same query number, so the next query must return
    // 8 where it returned 4 before.
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Set>(accelerator, 19)(accelerator, 0x4090, sizeof(update), update));
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Info>(accelerator, 8)(accelerator, 0x4090, sizeof(back), back, nullptr));
    EXPECT_EQ(8, back[3]);
    cl_context context = nullptr;
    // The answer has to be the session's own context handle, which a caller can use in further
    // calls.
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Info>(accelerator, 8)(accelerator, 0x4092, sizeof(context), &context, nullptr));
    EXPECT_EQ(session.m_context, context);

    using Media = cl_int (*)(cl_command_queue, void*, void*, cl_uint, void*, void*, void*, void*, void*, void*, void*,
                             void*, cl_uint, void*, void*, void*, void*, void*, cl_uint, const cl_event*, cl_event*);
    cl_event done = nullptr;
    // Counts are zero and the optional pointers null, so just the queue, the accelerator and the
    // returned event matter here. The event must be a real one that can be waited on and released.
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Media>(accelerator, 20)(session.m_queue, accelerator, nullptr, 0, nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                                                 &done));
    ASSERT_NE(nullptr, done);
    EXPECT_EQ(CL_SUCCESS, lib->clWaitForEvents(1, &done));
    lib->clReleaseEvent(done);

    // Entry 9 retains and entry 10 releases, and both fit the same signature. The count goes 1, 2,
    // 1, 0, so the second release destroys the object.
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Retain>(accelerator, 9)(accelerator));
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Retain>(accelerator, 10)(accelerator));
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Retain>(accelerator, 10)(accelerator));
    EXPECT_EQ(0, lib.Live("accelerator"));
    // The entry comes from the context because the accelerator is gone, and Entry would have to
    // read its table out of a dead handle. The stale handle is passed on as an argument and must
    // be rejected.
    EXPECT_EQ(kInvalidAccelerator, Standin::Entry<Retain>(session.m_context, 10)(accelerator));
}

TEST(StandinExtensions, VendorEntriesAnswerWithExpectedStatuses)
{
    Standin lib("tarnix");
    ASSERT_TRUE(lib.Ready());
    StandinSession session(lib);
    ASSERT_NE(nullptr, session.m_queue);
    // Entry takes a const void pointer, so this one variable serves the lookups below.
    const void* context = session.m_context;

    // Kernel argument query forwards to the engine.
    const char* source = "__kernel void k(__global float* values, int count) { values[0] = count; }";
    cl_int status = CL_SUCCESS;
    cl_program program = lib->clCreateProgramWithSource(session.m_context, 1, &source, nullptr, &status);
    // Without this option OpenCL need not keep argument names and types for programs built from
    // source, and the query below could fail.
    ASSERT_EQ(CL_SUCCESS, lib->clBuildProgram(program, 0, nullptr, "-cl-kernel-arg-info", nullptr, nullptr));
    cl_kernel kernel = lib->clCreateKernel(program, "k", &status);
    using ArgInfo = cl_int (*)(cl_kernel, cl_uint, cl_kernel_arg_info, size_t, void*, size_t*);
    char typeName[64] = {};
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<ArgInfo>(kernel, 0)(kernel, 1, CL_KERNEL_ARG_TYPE_NAME, sizeof(typeName), typeName, nullptr));
    EXPECT_STREQ("int", typeName);
    // The kernel has two arguments, so index 5 is out of range, and the engine's own status must
    // come through unchanged.
    EXPECT_EQ(CL_INVALID_ARG_INDEX, Standin::Entry<ArgInfo>(kernel, 0)(kernel, 5, CL_KERNEL_ARG_TYPE_NAME, sizeof(typeName), typeName, nullptr));

    // Direct3D 9: devices of this library, no surfaces.
    using Dx9Devices = cl_int (*)(cl_platform_id, cl_uint, void*, cl_uint, cl_uint, cl_device_id*, cl_uint*);
    cl_uint count = 0;
    cl_device_id device = nullptr;
    // With zero entries and no array this asks for the count alone. The next call has room for one
    // device and must return the handle that the session uses.
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Dx9Devices>(lib.Platform(), 1)(lib.Platform(), 0, nullptr, 0x4025, 0, nullptr, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Dx9Devices>(lib.Platform(), 1)(lib.Platform(), 0, nullptr, 0x4024, 1, &device, &count));
    EXPECT_EQ(session.m_device, device);
    // The device-set value differs from the two accepted above, and an unknown one is an error and
    // not an empty result.
    EXPECT_EQ(CL_INVALID_VALUE, Standin::Entry<Dx9Devices>(lib.Platform(), 1)(lib.Platform(), 0, nullptr, 0x4026, 0, nullptr, &count));
    using Dx9Surface = cl_mem (*)(cl_context, cl_mem_flags, void*, void*, cl_uint, cl_int*);
    int surface = 0;
    // The address of a local int stands for a surface here, just to have a pointer that is not
    // null. The call must refuse it with a null result and a status.
    EXPECT_EQ(nullptr, Standin::Entry<Dx9Surface>(context, 2)(session.m_context, 0, &surface, nullptr, 0, &status));
    EXPECT_EQ(-1011, status);
    using Dx9Objects = cl_int (*)(cl_command_queue, cl_uint, const cl_mem*, cl_uint, const cl_event*, cl_event*);
    // The table is read from the context, since the queue under test is null and has no table to
    // read.
    EXPECT_EQ(CL_INVALID_COMMAND_QUEUE, Standin::Entry<Dx9Objects>(context, 3)(nullptr, 0, nullptr, 0, nullptr, nullptr));

    // Performance-counter queue: a real queue with profiling.
    using PerfQueue = cl_command_queue (*)(cl_context, cl_device_id, cl_command_queue_properties, cl_uint, cl_int*);
    cl_command_queue queue = Standin::Entry<PerfQueue>(context, 6)(session.m_context, session.m_device, 0, 3, &status);
    ASSERT_EQ(CL_SUCCESS, status);
    cl_command_queue_properties properties = 0;
    lib->clGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof(properties), &properties, nullptr);
    // No properties were requested, so the profiling flag must have been added by the entry
    // itself.
    EXPECT_TRUE(properties & CL_QUEUE_PROFILING_ENABLE);
    lib->clReleaseCommandQueue(queue);

    // Profiled program: an ordinary program of the context.
    using Profiled = cl_program (*)(cl_context, cl_uint, const char**, const size_t*, void*, cl_uint, cl_int*);
    cl_program profiled = Standin::Entry<Profiled>(context, 11)(session.m_context, 1, &source, nullptr, nullptr, 0, &status);
    ASSERT_EQ(CL_SUCCESS, status);
    lib->clReleaseProgram(profiled);

    using Debug = cl_int (*)(const void*, void*, cl_uint);
    // The first parameter is an untyped pointer because this entry accepts a device as well as a
    // platform, as the next call shows.
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Debug>(lib.Platform(), 18)(session.m_device, nullptr, 1));
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<Debug>(lib.Platform(), 18)(lib.Platform(), nullptr, 1));
    using PerfConfig = cl_int (*)(cl_device_id, cl_uint, const cl_uint*, const cl_uint*);
    const cl_uint offsets[1] = {0}, values[1] = {1};
    EXPECT_EQ(CL_SUCCESS, Standin::Entry<PerfConfig>(session.m_device, 21)(session.m_device, 1, offsets, values));
    // A count of 0 is refused even though both arrays are valid.
    EXPECT_EQ(CL_INVALID_VALUE, Standin::Entry<PerfConfig>(session.m_device, 21)(session.m_device, 0, offsets, values));
    using Unused = cl_int (*)(const void*);
    // The four entries from 13 to 16 are present and can be called, but they do nothing except
    // answer CL_INVALID_OPERATION.
    for (int entry = 13; entry <= 16; ++entry)
        EXPECT_EQ(CL_INVALID_OPERATION, Standin::Entry<Unused>(context, entry)(context)) << entry;

    lib->clReleaseKernel(kernel);
    lib->clReleaseProgram(program);
}
