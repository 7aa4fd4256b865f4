// valmo_opencl64.dll under Windows (Wine), in front of the stand-in DLLs without an engine:
// the backends found by the Windows loading rules, the registry path of the CPU runtime,
// platform and device queries, and initialization failures.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "crt/crt_cl.h"

namespace {

// Drives the runtime DLL through its OpenCL entry points and checks which backend DLLs it loads,
// what it reports for them and how initialization fails. A test first prepares the environment or
// a RegistryOverride, then triggers initialization with its first clGetPlatformIDs, mostly through
// CountDevices or ExpectInitializationFails, and then inspects devices or loaded modules.
// Environment changes are not undone and the tests expect different sets of loaded backends, so
// each one relies on a process of its own.
void SetEnv(const char* name, const char* value)
{
    _putenv_s(name, value);
}

std::string ModulePath(HMODULE module)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

std::string DirectoryOf(const std::string& path)
{
    // Keeps the trailing backslash, so a file name can be appended directly. Without any backslash
    // npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of('\\') + 1);
}

std::string RuntimeDirectory()
{
    return DirectoryOf(ModulePath(GetModuleHandleA("valmo_opencl64.dll")));
}

// Initializes the platform (its first clGetPlatformIDs) and counts its devices of a type.
cl_uint CountDevices(cl_device_type type)
{
    cl_platform_id platform = nullptr;
    // The handle itself is not needed: the call is made to initialize, and the device query below
    // passes a null platform. A failure of either call counts as 0 devices.
    if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS) return 0;
    cl_uint count = 0;
    if (clGetDeviceIDs(nullptr, type, 0, nullptr, &count) != CL_SUCCESS) return 0;
    return count;
}

std::string PlatformString(cl_platform_id platform, cl_platform_info name)
{
    char text[1024] = {};
    if (clGetPlatformInfo(platform, name, sizeof(text), text, nullptr) != CL_SUCCESS) return "<error>";
    return text;
}

// Maps HKEY_LOCAL_MACHINE of this process onto a key of its own and sets cpu_path there.
class RegistryOverride {
public:
    explicit RegistryOverride(const std::string& cpuPath)
    {
        // The "dll" prefix keeps this key apart from the one RegistryTest makes from a bare
        // process id.
        m_root = "Software\\ValmoTest\\dll" + std::to_string(GetCurrentProcessId());
        RegCreateKeyExA(HKEY_CURRENT_USER, m_root.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_override,
                        nullptr);
        // The mapping must stand before the next key is created, or that key would go to the
        // machine's real registry.
        EXPECT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_override), ERROR_SUCCESS);
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Valmo\\OpenCL", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        // The extra byte stores the terminator that c_str() supplies.
        RegSetValueExA(key, "cpu_path", 0, REG_SZ, reinterpret_cast<const BYTE*>(cpuPath.c_str()),
                       static_cast<DWORD>(cpuPath.size() + 1));
        RegCloseKey(key);
    }
    ~RegistryOverride()
    {
        // The mapping is lifted before its target key is closed and deleted.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(m_override);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_root.c_str());
    }

private:
    std::string m_root;
    HKEY m_override = nullptr;
};

void ExpectInitializationFails()
{
    cl_platform_id platform = nullptr;
    // 5 is a marker: a failed initialization must leave both outputs as they were.
    cl_uint count = 5;
    EXPECT_EQ(clGetPlatformIDs(1, &platform, &count), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(platform, nullptr);
    EXPECT_EQ(count, 5u);
}

}  // namespace

TEST(WindowsDll, BothStandInsGiveOnePlatformGpuFirst)
{
    cl_uint platforms = 0;
    ASSERT_EQ(clGetPlatformIDs(0, nullptr, &platforms), CL_SUCCESS);
    EXPECT_EQ(platforms, 1u);
    cl_platform_id platform = nullptr;
    ASSERT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    EXPECT_EQ(PlatformString(platform, CL_PLATFORM_NAME), "Valmo(R) OpenCL");
    EXPECT_EQ(PlatformString(platform, CL_PLATFORM_VENDOR), "Valmo(R) Corporation");
    EXPECT_EQ(PlatformString(platform, CL_PLATFORM_ICD_SUFFIX_KHR), "VALMO");
    EXPECT_EQ(PlatformString(platform, CL_PLATFORM_PROFILE), "FULL_PROFILE");

    cl_device_id devices[2] = {};
    cl_uint count = 0;
    ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 2, devices, &count), CL_SUCCESS);
    ASSERT_EQ(count, 2u);
    cl_device_type first = 0;
    cl_device_type second = 0;
    clGetDeviceInfo(devices[0], CL_DEVICE_TYPE, sizeof(first), &first, nullptr);
    clGetDeviceInfo(devices[1], CL_DEVICE_TYPE, sizeof(second), &second, nullptr);
    EXPECT_EQ(first, static_cast<cl_device_type>(CL_DEVICE_TYPE_GPU));
    EXPECT_EQ(second, static_cast<cl_device_type>(CL_DEVICE_TYPE_CPU));
    // The CPU device must name the runtime's platform, the same handle that clGetPlatformIDs
    // returned, although another library implements the device.
    cl_platform_id owner = nullptr;
    ASSERT_EQ(clGetDeviceInfo(devices[1], CL_DEVICE_PLATFORM, sizeof(owner), &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, platform);
}

TEST(WindowsDll, BackendsComeFromTheRuntimeDirectory)
{
    // Initialization loads the backends, so this has to come before the module lookups.
    ASSERT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 2u);
    HMODULE gpu = GetModuleHandleA("tarnix64.dll");
    HMODULE cpu = GetModuleHandleA("quellor64.dll");
    ASSERT_NE(gpu, nullptr);
    ASSERT_NE(cpu, nullptr);
    // Windows paths ignore case, hence the comparison without case.
    EXPECT_EQ(_stricmp(DirectoryOf(ModulePath(gpu)).c_str(), RuntimeDirectory().c_str()), 0);
    EXPECT_EQ(_stricmp(DirectoryOf(ModulePath(cpu)).c_str(), RuntimeDirectory().c_str()), 0);
}

TEST(WindowsDll, RegistryPathNamesTheCpuRuntime)
{
    // <temp>\valmo_cpu_<pid>\bin\x64\quellor64.dll: a copy of the CPU stand-in.
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "valmo_cpu_" + std::to_string(GetCurrentProcessId());
    // CreateDirectoryA makes one level at a time, so parents come first. Results are ignored
    // because the directories may exist already; the copy below is what gets asserted.
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA((root + "\\bin").c_str(), nullptr);
    CreateDirectoryA((root + "\\bin\\x64").c_str(), nullptr);
    const std::string copy = root + "\\bin\\x64\\quellor64.dll";
    ASSERT_TRUE(CopyFileA((RuntimeDirectory() + "quellor64.dll").c_str(), copy.c_str(), FALSE));
    {
        // The registry holds only the root; the runtime adds \bin\x64 itself. The override must
        // outlive the initialization inside CountDevices.
        RegistryOverride registry(root);
        EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_CPU), 1u);
        HMODULE cpu = GetModuleHandleA("quellor64.dll");
        ASSERT_NE(cpu, nullptr);
        // Another quellor64.dll lies beside the runtime, so only the full path shows that the copy
        // was loaded.
        EXPECT_EQ(_stricmp(ModulePath(cpu).c_str(), copy.c_str()), 0) << ModulePath(cpu);
    }
}

TEST(WindowsDll, MissingCpuLibraryLeavesTheGpuPlatform)
{
    RegistryOverride registry("C:\\valmo-no-such-directory");
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 1u);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_GPU), 1u);
    // The CPU DLL in the runtime's own directory is not used as a fallback when the registry names
    // a directory.
    EXPECT_EQ(GetModuleHandleA("quellor64.dll"), nullptr);
}

TEST(WindowsDll, BackendWithoutDevicesFailsInitialization)
{
    SetEnv("TARNIX_DEVICES", "none");
    ExpectInitializationFails();
}

TEST(WindowsDll, FailingDeviceQueryFailsInitialization)
{
    // The injected error code does not reach the caller; initialization reports
    // CL_OUT_OF_HOST_MEMORY instead.
    SetEnv("QUELLOR_FAIL", "clGetDeviceInfo=-5");
    ExpectInitializationFails();
}

TEST(WindowsDll, BackendWithoutIcdEntryIsSkipped)
{
    // Unlike a backend without devices, which fails the whole initialization, one without the ICD
    // entry is left out and the other still serves.
    SetEnv("TARNIX_HIDE_ICD_ENTRY", "1");
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_ALL), 1u);
    EXPECT_EQ(CountDevices(CL_DEVICE_TYPE_CPU), 1u);
}

TEST(WindowsDll, ExtensionLookupAndDebuggerPipe)
{
    EXPECT_EQ(clGetExtensionFunctionAddress(nullptr), nullptr);
    // An ordinary API function is not an extension, so the lookup returns null even though the DLL
    // exports it.
    EXPECT_EQ(clGetExtensionFunctionAddress("clGetPlatformIDs"), nullptr);
    // No debugger pipe: the platform is not hidden from the ICD loader.
    void* exported =
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("valmo_opencl64.dll"), "clGetPlatformIDs"));
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"), exported);

    // A debugger asking to hide it.
    const std::string name = "\\\\.\\pipe\\VALMO_API_DBG_PIPE_" + std::to_string(GetCurrentProcessId());
    // The pipe must exist before the lookup below, which acts as its client.
    HANDLE pipe =
        CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // ConnectNamedPipe blocks until a client opens the pipe, so the server side needs a thread of
    // its own while this one does the lookup.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            HANDLE server = static_cast<HANDLE>(parameter);
            ConnectNamedPipe(server, nullptr);
            DWORD written = 0;
            WriteFile(server, "1;00000", 7, &written, nullptr);
            // Waits until the client has read everything, since disconnecting discards unread
            // bytes.
            FlushFileBuffers(server);
            DisconnectNamedPipe(server);
            return 0;
        },
        pipe, 0, nullptr);
    // The same name gave an address above, so the pipe is consulted again on this lookup.
    EXPECT_EQ(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"), nullptr);
    // The thread uses the pipe handle, so it must end before the handle is closed.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(pipe);
}
