// clGetMemObjectInfo on memory objects of shared contexts: what the runtime answers itself
// (flags, host pointer, map and reference counts, context, associated object) and what a
// backend object answers (type, size, offset), for every kind the runtime makes.
#include <cstdlib>

#include "memory_test_support.h"

using namespace memory_test;

namespace {

enum class Kind { kBuffer, kSubBuffer, kPipe };
enum class Host { kNone, kAligned, kUnaligned };

struct InfoCase {
    const char* m_name;
    Kind m_kind;
    cl_mem_flags m_flags;        // of the object (a sub-buffer: of its parent)
    Host m_host;                 // the application's memory given at creation
    cl_mem_flags m_subFlags;     // a sub-buffer's own flags
    cl_mem_flags m_expectFlags;  // CL_MEM_FLAGS
    bool m_expectHost;           // CL_MEM_HOST_PTR is the application's pointer (+ the origin)
};

constexpr size_t kSize = 3 * 4096;
constexpr size_t kOrigin = 4096;  // of the sub-buffers
constexpr size_t kSubSize = 4096;
constexpr cl_uint kPacket = 16;
constexpr cl_uint kPackets = 8;

const InfoCase kInfoCases[] = {
    {"Buffer", Kind::kBuffer, CL_MEM_READ_WRITE, Host::kNone, 0, CL_MEM_READ_WRITE, false},
    {"UseHostPtrAligned", Kind::kBuffer, CL_MEM_USE_HOST_PTR, Host::kAligned, 0, CL_MEM_USE_HOST_PTR, true},
    {"UseHostPtrUnaligned", Kind::kBuffer, CL_MEM_USE_HOST_PTR, Host::kUnaligned, 0, CL_MEM_USE_HOST_PTR, true},
    {"CopyHostPtr", Kind::kBuffer, CL_MEM_COPY_HOST_PTR | CL_MEM_READ_ONLY, Host::kAligned, 0,
     CL_MEM_COPY_HOST_PTR | CL_MEM_READ_ONLY, false},
    // Host-access flags stay in the runtime object although no backend sees them.
    {"AllocHostPtrHostReadOnly", Kind::kBuffer, CL_MEM_ALLOC_HOST_PTR | CL_MEM_HOST_READ_ONLY, Host::kNone, 0,
     CL_MEM_ALLOC_HOST_PTR | CL_MEM_HOST_READ_ONLY, false},
    {"SubBufferOfAlignedUseHostPtr", Kind::kSubBuffer, CL_MEM_USE_HOST_PTR | CL_MEM_READ_ONLY, Host::kAligned, 0,
     CL_MEM_USE_HOST_PTR | CL_MEM_READ_ONLY, true},
    {"SubBufferOfUnalignedUseHostPtr", Kind::kSubBuffer, CL_MEM_USE_HOST_PTR, Host::kUnaligned, CL_MEM_WRITE_ONLY,
     CL_MEM_USE_HOST_PTR | CL_MEM_WRITE_ONLY, true},
    {"SubBufferWithItsOwnAccess", Kind::kSubBuffer, CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS, Host::kNone,
     CL_MEM_READ_ONLY, CL_MEM_READ_ONLY | CL_MEM_HOST_NO_ACCESS, false},
    {"PipeDefaultFlags", Kind::kPipe, 0, Host::kNone, 0, 0, false},
    {"Pipe", Kind::kPipe, CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS, Host::kNone, 0,
     CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS, false},
};

void PrintTo(const InfoCase& c, std::ostream* out)
{
    *out << c.m_name;
}

template <typename T>
T Info(cl_mem object, cl_mem_info name)
{
    T value{};
    size_t size = 0;
    EXPECT_EQ(clGetMemObjectInfo(object, name, sizeof(value), &value, &size), CL_SUCCESS) << std::hex << name;
    EXPECT_EQ(size, sizeof(value)) << std::hex << name;
    return value;
}

class MemInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(MemInfo, AnswersForEveryKind)
{
    const InfoCase& c = GetParam();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    void* raw = nullptr;
    ASSERT_EQ(posix_memalign(&raw, 4096, kSize + 4096), 0);
    unsigned char* host = static_cast<unsigned char*>(raw) + (c.m_host == Host::kUnaligned ? 8 : 0);

    cl_mem parent = nullptr;
    cl_mem object = nullptr;
    cl_int status = 1;
    if (c.m_kind == Kind::kPipe) {
        object = clCreatePipe(s.m_context, c.m_flags, kPacket, kPackets, nullptr, &status);
    } else {
        parent = s.Buffer(c.m_flags, kSize, c.m_host == Host::kNone ? nullptr : host);
        ASSERT_NE(parent, nullptr);
        object = parent;
        if (c.m_kind == Kind::kSubBuffer) {
            const cl_buffer_region region = {kOrigin, kSubSize};
            object = clCreateSubBuffer(parent, c.m_subFlags, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
            // The parent's last release: the sub-buffer still names it.
            EXPECT_EQ(clReleaseMemObject(parent), CL_SUCCESS);
        }
    }
    ASSERT_NE(object, nullptr);

    const cl_mem_object_type expectType = c.m_kind == Kind::kPipe ? CL_MEM_OBJECT_PIPE : CL_MEM_OBJECT_BUFFER;
    const size_t expectSize = c.m_kind == Kind::kBuffer      ? kSize
                              : c.m_kind == Kind::kSubBuffer ? kSubSize
                                                             : size_t{kPacket} * kPackets + 128;
    void* expectHost = !c.m_expectHost ? nullptr : c.m_kind == Kind::kSubBuffer ? host + kOrigin : host;
    EXPECT_EQ(Info<cl_mem_object_type>(object, CL_MEM_TYPE), expectType);
    EXPECT_EQ(Info<cl_mem_flags>(object, CL_MEM_FLAGS), c.m_expectFlags);
    EXPECT_EQ(Info<size_t>(object, CL_MEM_SIZE), expectSize);
    EXPECT_EQ(Info<void*>(object, CL_MEM_HOST_PTR), expectHost);
    EXPECT_EQ(Info<cl_uint>(object, CL_MEM_MAP_COUNT), 0u);
    EXPECT_EQ(Info<cl_uint>(object, CL_MEM_REFERENCE_COUNT), 1u);
    EXPECT_EQ(Info<cl_context>(object, CL_MEM_CONTEXT), s.m_context);
    EXPECT_EQ(Info<cl_mem>(object, CL_MEM_ASSOCIATED_MEMOBJECT), c.m_kind == Kind::kSubBuffer ? parent : nullptr);
    EXPECT_EQ(Info<size_t>(object, CL_MEM_OFFSET), c.m_kind == Kind::kSubBuffer ? kOrigin : 0u);
    EXPECT_EQ(Info<cl_bool>(object, CL_MEM_USES_SVM_POINTER), cl_bool(CL_FALSE));

    // The reference count follows the application's retains.
    EXPECT_EQ(clRetainMemObject(object), CL_SUCCESS);
    EXPECT_EQ(Info<cl_uint>(object, CL_MEM_REFERENCE_COUNT), 2u);
    EXPECT_EQ(clReleaseMemObject(object), CL_SUCCESS);
    // A released parent is no longer a memory object of the application, though its handle
    // is still the sub-buffer's associated object.
    if (c.m_kind == Kind::kSubBuffer) {
        cl_uint count = 0;
        EXPECT_EQ(clGetMemObjectInfo(parent, CL_MEM_REFERENCE_COUNT, sizeof(count), &count, nullptr),
                  CL_INVALID_MEM_OBJECT);
    }

    EXPECT_EQ(clReleaseMemObject(object), CL_SUCCESS);
    ExpectNoBackendMem();
    free(raw);
}

INSTANTIATE_TEST_SUITE_P(Kinds,
                         MemInfo,
                         ::testing::ValuesIn(kInfoCases),
                         [](const ::testing::TestParamInfo<InfoCase>& info) { return info.param.m_name; });

// Sizes: the size is reported whether or not a value is asked for; a value too small for the
// answer is an error that writes nothing, for the runtime's answers and the backends' alike.
TEST(MemInfo, ValueSizesAreChecked)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(buffer, nullptr);
    struct Case {
        cl_mem_info m_name;
        size_t m_size;
    };
    const Case cases[] = {
        {CL_MEM_FLAGS, sizeof(cl_mem_flags)},      {CL_MEM_HOST_PTR, sizeof(void*)},
        {CL_MEM_MAP_COUNT, sizeof(cl_uint)},       {CL_MEM_REFERENCE_COUNT, sizeof(cl_uint)},
        {CL_MEM_CONTEXT, sizeof(cl_context)},      {CL_MEM_ASSOCIATED_MEMOBJECT, sizeof(cl_mem)},
        {CL_MEM_TYPE, sizeof(cl_mem_object_type)}, {CL_MEM_SIZE, sizeof(size_t)},
        {CL_MEM_OFFSET, sizeof(size_t)},           {CL_MEM_USES_SVM_POINTER, sizeof(cl_bool)},
    };
    for (const Case& c : cases) {
        size_t size = 0;
        EXPECT_EQ(clGetMemObjectInfo(buffer, c.m_name, 0, nullptr, &size), CL_SUCCESS) << std::hex << c.m_name;
        EXPECT_EQ(size, c.m_size) << std::hex << c.m_name;
        unsigned char bytes[16];
        std::fill(std::begin(bytes), std::end(bytes), 0xAB);
        EXPECT_EQ(clGetMemObjectInfo(buffer, c.m_name, c.m_size - 1, bytes, nullptr), CL_INVALID_VALUE)
            << std::hex << c.m_name;
        for (unsigned char byte : bytes) EXPECT_EQ(byte, 0xAB) << std::hex << c.m_name;
    }
    cl_uint value = 0;
    EXPECT_EQ(clGetMemObjectInfo(buffer, 0x7777, sizeof(value), &value, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
}

TEST(MemInfo, HandlesThatAreNoMemoryObjectsAreRefused)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    const cl_mem handles[] = {nullptr, reinterpret_cast<cl_mem>(s.m_context), reinterpret_cast<cl_mem>(s.m_gpuQueue)};
    for (cl_mem handle : handles) {
        cl_mem_object_type type = 0;
        EXPECT_EQ(clGetMemObjectInfo(handle, CL_MEM_TYPE, sizeof(type), &type, nullptr), CL_INVALID_MEM_OBJECT);
        cl_uint packets = 0;
        EXPECT_EQ(clGetPipeInfo(handle, CL_PIPE_MAX_PACKETS, sizeof(packets), &packets, nullptr),
                  CL_INVALID_MEM_OBJECT);
    }
    EXPECT_EQ(CountCalls(log, "quellor clGetMemObjectInfo"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clGetMemObjectInfo"), 0);
}

// A buffer one backend refused is answered by the other, the SVM question included (asked of
// the GPU backend, which allocates SVM, only where the buffer lives there).
class MemInfoAbsent : public ::testing::TestWithParam<const char*> {};

TEST_P(MemInfoAbsent, AnsweredByTheBackendThatHoldsIt)
{
    const std::string log = EnableCallLog();
    const std::string refusing = GetParam();
    const std::string holding = refusing == "quellor" ? "tarnix" : "quellor";
    SetEnv(refusing == "quellor" ? "QUELLOR_REFUSE_BUFFER_ABOVE" : "TARNIX_REFUSE_BUFFER_ABOVE", "1024");
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(buffer, nullptr);
    ResetCallLog();
    EXPECT_EQ(Info<cl_mem_object_type>(buffer, CL_MEM_TYPE), cl_mem_object_type(CL_MEM_OBJECT_BUFFER));
    EXPECT_EQ(Info<size_t>(buffer, CL_MEM_SIZE), 4096u);
    EXPECT_EQ(Info<cl_bool>(buffer, CL_MEM_USES_SVM_POINTER), cl_bool(CL_FALSE));
    EXPECT_EQ(Info<cl_context>(buffer, CL_MEM_CONTEXT), s.m_context);
    EXPECT_EQ(CountCalls(log, refusing + " clGetMemObjectInfo"), 0);
    EXPECT_EQ(CountCalls(log, holding + " clGetMemObjectInfo"), 3);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    ExpectNoBackendMem();
}

INSTANTIATE_TEST_SUITE_P(Refusing,
                         MemInfoAbsent,
                         ::testing::Values("quellor", "tarnix"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The SVM question goes to the GPU backend when the object lives there.
TEST(MemInfo, UsesSvmPointerIsTheGpuBackendsAnswer)
{
    const std::string log = EnableCallLog();
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(CL_MEM_READ_WRITE, 4096);
    ASSERT_NE(buffer, nullptr);
    ResetCallLog();
    EXPECT_EQ(Info<cl_bool>(buffer, CL_MEM_USES_SVM_POINTER), cl_bool(CL_FALSE));
    EXPECT_EQ(CountCalls(log, "tarnix clGetMemObjectInfo"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clGetMemObjectInfo"), 0);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

}  // namespace
