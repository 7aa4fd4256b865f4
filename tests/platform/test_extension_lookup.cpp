// Extension functions by name, the debugger hook on the ICD entry, GetCRTInfo and
// clSetDebugVariableVALMO.
#include "platform_test_support.h"
#include "tests/common/debugger_server.h"

using namespace platform_test;

namespace {

using GetCrtInfoFn = cl_uint (*)(cl_uint, size_t, void*, size_t*);
using SetDebugVariableFn = cl_int (*)(cl_device_id, void*, cl_uint);

TEST(ExtensionLookup, NameTable)
{
    EXPECT_EQ(clGetExtensionFunctionAddress(nullptr), nullptr);
    EXPECT_EQ(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"), RuntimeExport("clGetPlatformIDs"));
    // The clone extension is the runtime's clCloneKernel.
    EXPECT_EQ(clGetExtensionFunctionAddress("clCloneKernelVALMO"), RuntimeExport("clCloneKernel"));
    // The vendor rows give their functions, none of them exported by name.
    for (const char* name :
         {"clGetDeviceIDsFromDX9VALMO", "clCreateAcceleratorVALMO", "clCreateKernelProfilingJournalVALMO"}) {
        EXPECT_NE(clGetExtensionFunctionAddress(name), nullptr) << name;
        EXPECT_EQ(RuntimeExport(name), nullptr) << name;
    }
    EXPECT_NE(clGetExtensionFunctionAddress("clSetDebugVariableVALMO"), nullptr);
    EXPECT_NE(clGetExtensionFunctionAddress("GetCRTInfo"), nullptr);
    for (const char* name : {"clGetPlatformIDs", "clGetGLContextInfoKHR", "clicdgetplatformidskhr",
                             "clIcdGetPlatformIDsKHR ", "GetCRTInfo2", "", "clCreateSubDevicesEXT"}) {
        EXPECT_EQ(clGetExtensionFunctionAddress(name), nullptr) << name;
    }
    // Neither is exported by name.
    EXPECT_EQ(RuntimeExport("GetCRTInfo"), nullptr);
    EXPECT_EQ(RuntimeExport("clSetDebugVariableVALMO"), nullptr);
}

TEST(ExtensionLookup, ForPlatformNeedsInitializedPlatform)
{
    // Before initialization the version code is 0.
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(nullptr, "GetCRTInfo"), nullptr);
    // From here on the platform is initialized, and null is accepted in its place as well as the
    // handle itself.
    cl_platform_id platform = RuntimePlatform();
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(platform, "GetCRTInfo"),
              clGetExtensionFunctionAddress("GetCRTInfo"));
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(nullptr, "clIcdGetPlatformIDsKHR"),
              RuntimeExport("clGetPlatformIDs"));
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(platform, "clGetPlatformIDs"), nullptr);
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(BackendPlatformOf("tarnix"), "GetCRTInfo"), nullptr);
}

TEST(ExtensionLookup, ForPlatformOnOpenCl11GivesNothing)
{
    // Both backends report 1.1, below the 1.2 that introduced the lookup by platform. The same
    // names are still found by the older call, which does not look at the version.
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.1 cpu");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 1.1 gpu");
    cl_platform_id platform = RuntimePlatform();
    for (const char* name : {"clIcdGetPlatformIDsKHR", "GetCRTInfo", "clSetDebugVariableVALMO"}) {
        EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(platform, name), nullptr) << name;
        EXPECT_NE(clGetExtensionFunctionAddress(name), nullptr) << name;
    }
}

TEST(ExtensionLookup, GetCrtInfo)
{
    // The function is reachable only through the lookup, so the signature comes from the alias
    // above and must match the runtime's definition.
    auto getCrtInfo = reinterpret_cast<GetCrtInfoFn>(clGetExtensionFunctionAddress("GetCRTInfo"));
    ASSERT_NE(getCrtInfo, nullptr);
    unsigned char value = 0;
    size_t size = 0;
    // The arguments are the item, the buffer size, the buffer and the size written. Success is 0
    // and failure is 1; item 0x1000 answers with one byte of value 1.
    EXPECT_EQ(getCrtInfo(0x1000, 1, &value, &size), 0u);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(size, 1u);
    size = 0;
    // A null buffer with size 0 asks for the size alone.
    EXPECT_EQ(getCrtInfo(0x1000, 0, nullptr, &size), 0u);
    EXPECT_EQ(size, 1u);
    // A size above the needed one byte is accepted, and so is a null pointer for the size written.
    EXPECT_EQ(getCrtInfo(0x1000, 8, &value, nullptr), 0u);
    value = 7;
    // An unknown item fails and leaves the buffer as it was, which the 7 shows.
    EXPECT_EQ(getCrtInfo(0x1001, 1, &value, nullptr), 1u);
    EXPECT_EQ(value, 7);
    // Buffer and size must agree: a buffer of size 0 fails, and so does a size without a buffer.
    EXPECT_EQ(getCrtInfo(0x1000, 0, &value, &size), 1u);
    EXPECT_EQ(getCrtInfo(0x1000, 1, nullptr, &size), 1u);
}

TEST(ExtensionLookup, SetDebugVariableGoesToGpuBackendEntry18)
{
    const std::string log = EnableCallLog();
    RuntimePlatform();
    auto setDebugVariable =
        reinterpret_cast<SetDebugVariableFn>(clGetExtensionFunctionAddress("clSetDebugVariableVALMO"));
    ASSERT_NE(setDebugVariable, nullptr);
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    int variable = 0;
    EXPECT_EQ(setDebugVariable(cpu, &variable, 3), CL_INVALID_DEVICE_TYPE);
    EXPECT_EQ(setDebugVariable(reinterpret_cast<cl_device_id>(&variable), &variable, 3), CL_INVALID_DEVICE);
    EXPECT_EQ(CountCalls(log, "quellor clSetDebugVariableVALMO") + CountCalls(log, "tarnix clSetDebugVariableVALMO"),
              0);
    setDebugVariable(gpu, &variable, 3);
    EXPECT_EQ(CountCalls(log, "tarnix clSetDebugVariableVALMO", gpu), 1);
}

TEST(ExtensionLookup, SetDebugVariablePassesBackendStatus)
{
    SetEnv("TARNIX_FAIL", "clSetDebugVariableVALMO=-5");
    RuntimePlatform();
    auto setDebugVariable =
        reinterpret_cast<SetDebugVariableFn>(clGetExtensionFunctionAddress("clSetDebugVariableVALMO"));
    int variable = 0;
    EXPECT_EQ(setDebugVariable(RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0), &variable, 3), -5);
}

// The runtime asks the debugger at every lookup of the ICD entry.
TEST(DebuggerPipe, MessagesDecideWhetherThePlatformIsHidden)
{
    SetEnv("TMPDIR", ::testing::TempDir());
    const struct {
        std::string m_message;
        bool m_hidden;
    } cases[] = {
        {"1;00000", true},  {"0;00000", false}, {"2;00000", false},
        {"1000000", false}, {"1;000", false},   {std::string("1;\0\0\0\0\0", 7), true},
    };
    void* entry = RuntimeExport("clGetPlatformIDs");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_message);
        DebuggerServer server({c.m_message});
        ASSERT_TRUE(server.Ready());
        EXPECT_EQ(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"), c.m_hidden ? nullptr : entry);
    }
    // No debugger: not hidden.
    EXPECT_EQ(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"), entry);
}

TEST(DebuggerPipe, EveryLookupAsksAgain)
{
    SetEnv("TMPDIR", ::testing::TempDir());
    // Three messages for three lookups, answered in order: hidden, visible, hidden. A runtime that
    // remembered the first answer would fail at the second lookup.
    DebuggerServer server({"1;00000", "0;00000", "1;00000"});
    ASSERT_TRUE(server.Ready());
    EXPECT_EQ(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"), nullptr);
    EXPECT_NE(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"), nullptr);
    // The lookup by platform asks the debugger too and gets the third message.
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(RuntimePlatform(), "clIcdGetPlatformIDsKHR"), nullptr);
    // Other names never ask the debugger.
    EXPECT_NE(clGetExtensionFunctionAddress("GetCRTInfo"), nullptr);
}

}  // namespace
