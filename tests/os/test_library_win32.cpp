// CrtLibrary on Windows: the loading rules, one free per load, and the runtime's own directory.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "crt/os/crt_library.h"
#include "crt/os/crt_os.h"

namespace {

using ProbeFunction = int (*)();

// A path of the build tree with backslashes; under Wine, a Unix path is on drive Z:.
std::string WindowsPath(std::string path)
{
    // An absolute Unix path such as /build/x.dll becomes Z:\build\x.dll. The drive goes on before
    // the loop, so the leading slash is turned along with the others; an empty path stays empty.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// The reverse of the loop in WindowsPath, but it keeps the drive: Z:\build\x.dll becomes
// Z:/build/x.dll. The tests use it to show that forward slashes work as well.
std::string ForwardPath(std::string path)
{
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// The build gives these with forward slashes.
const std::string kProbePath = WindowsPath(OS_PROBE_PATH);  // value 1, own directory
const std::string kProbeForwardPath = ForwardPath(kProbePath);
const std::string kDependentPath = WindowsPath(OS_DEPENDENT_PATH);  // imports a DLL of its directory
const std::string kDependentForwardPath = ForwardPath(kDependentPath);
const std::string kBesideName = OS_BESIDE_NAME;  // value 2, beside the program
const std::string kBesidePath = WindowsPath(OS_BESIDE_PATH);
const std::string kRuntimeProbePath = WindowsPath(OS_RUNTIME_PROBE_PATH);

// Goes through the library under test, so the number tells which copy it holds: 1 for the probe, 2
// for the copy beside the program, 31 for the dependent DLL. A missing export or an empty library
// gives -1.
int ProbeValue(const CrtLibrary& library)
{
    ProbeFunction probe = reinterpret_cast<ProbeFunction>(library.GetSymbol("OsProbeValue"));
    return probe != nullptr ? probe() : -1;
}

// GetModuleHandleA takes no reference, so asking does not change how many frees the module needs
// before it leaves memory.
bool IsResident(const std::string& path)
{
    return GetModuleHandleA(path.c_str()) != nullptr;
}

// Gives null when the module has no such export. The step through void* avoids a direct cast
// between unrelated function pointer types.
template <typename Function>
Function Export(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

TEST(CrtLibrary, LoadsAPathWithEitherSeparator)
{
    for (const std::string& path : {kProbePath, kProbeForwardPath}) {
        // Declared inside the loop, so the destructor frees the module before the next spelling of
        // the path is tried on an empty object.
        CrtLibrary library;
        ASSERT_EQ(library.Load(path), 0) << path;
        EXPECT_EQ(ProbeValue(library), 1);
        EXPECT_EQ(library.GetSymbol("NoSuchExport"), nullptr);
    }
}

TEST(CrtLibrary, PathEntriesFindTheirDependenciesInTheirOwnDirectory)
{
    // The dependency sits only beside the dependent DLL: not beside the program, not in the
    // working directory, not on PATH. A slash or a backslash makes the entry a path.
    HMODULE plain = LoadLibraryExA(kDependentPath.c_str(), nullptr, 0);
    EXPECT_EQ(plain, nullptr) << "the standard search order must not find the dependency";
    // If the load did succeed, its reference is dropped here; otherwise the dependency would stay
    // in memory and the loads below would prove nothing about the search.
    if (plain != nullptr) FreeLibrary(plain);
    for (const std::string& path : {kDependentPath, kDependentForwardPath}) {
        CrtLibrary library;
        ASSERT_EQ(library.Load(path), 0) << path;
        EXPECT_EQ(ProbeValue(library), 31) << path;  // 30 from the dependency, plus one
    }
}

TEST(CrtLibrary, BareNamesUseTheSystemSearchOrder)
{
    CrtLibrary library;
    // Each failed load must leave the object empty and usable, because the same object takes the
    // successful load at the end.
    EXPECT_EQ(library.Load("valmo_no_such_backend64.dll"), 1);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.GetSymbol("OsProbeValue"), nullptr);
    EXPECT_EQ(library.Load(""), 1);
    // The program's directory comes first in the standard search order.
    ASSERT_EQ(library.Load(kBesideName), 0);
    EXPECT_EQ(ProbeValue(library), 2);
}

TEST(CrtLibrary, RefusesASecondLoadAndKeepsTheHeldModule)
{
    CrtLibrary library;
    ASSERT_EQ(library.Load(kProbePath), 0);
    EXPECT_EQ(library.Load(kBesidePath), 1);
    EXPECT_EQ(library.LoadBesideRuntime(kBesideName), 1);
    EXPECT_EQ(ProbeValue(library), 1);
    EXPECT_FALSE(IsResident(kBesidePath)) << "the refused load opened the library anyway";
    EXPECT_EQ(library.Load(kProbePath), 1);
    // The first Load holds the only reference, so this one Unload must be enough to take the
    // module out of memory.
    library.Unload();
    EXPECT_FALSE(IsResident(kProbePath)) << "a refused load of the same path took a reference";
}

TEST(CrtLibrary, EachLoadIsFreedExactlyOnce)
{
    {
        CrtLibrary library;
        ASSERT_EQ(library.Load(kProbePath), 0);
        EXPECT_TRUE(IsResident(kProbePath));
        library.Unload();
        EXPECT_FALSE(IsResident(kProbePath));
        // Nothing is held any more, so a repeated Unload must do nothing, and the object can still
        // load again.
        library.Unload();
        ASSERT_EQ(library.Load(kProbePath), 0);
    }
    EXPECT_FALSE(IsResident(kProbePath)) << "the destructor did not free the held module";

    // This reference is taken outside CrtLibrary. The object's own load makes two, its Unload
    // leaves one, and only the FreeLibrary below removes the module.
    HMODULE other = LoadLibraryA(kProbePath.c_str());
    ASSERT_NE(other, nullptr);
    {
        CrtLibrary library;
        ASSERT_EQ(library.Load(kProbePath), 0);
        library.Unload();
    }
    EXPECT_TRUE(IsResident(kProbePath)) << "Unload freed a reference it did not own";
    FreeLibrary(other);
    EXPECT_FALSE(IsResident(kProbePath));
}

TEST(CrtLibrary, RuntimeModulePathNamesTheModuleHoldingTheCode)
{
    char self[MAX_PATH] = {};
    // A null module names the program's own file. The runtime code is linked into this program, so
    // both paths must agree.
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    EXPECT_EQ(RuntimeModulePath(), std::string(self));

    // The same code built into a DLL must name that DLL, not the program that loaded it.
    HMODULE runtime = LoadLibraryA(kRuntimeProbePath.c_str());
    ASSERT_NE(runtime, nullptr);
    auto path = Export<const char* (*)()>(runtime, "OsProbeRuntimePath");
    ASSERT_NE(path, nullptr);
    // Compared without regard to case, because Windows file names ignore it and the reported
    // spelling may differ. The function lives in the DLL, so it is called before FreeLibrary.
    EXPECT_EQ(_stricmp(path(), kRuntimeProbePath.c_str()), 0) << path();
    FreeLibrary(runtime);
}

TEST(CrtLibrary, LoadBesideRuntimeUsesTheRuntimeDirectory)
{
    CrtLibrary library;
    ASSERT_EQ(library.LoadBesideRuntime(kBesideName), 0);
    EXPECT_EQ(ProbeValue(library), 2);
    library.Unload();
    EXPECT_EQ(library.LoadBesideRuntime("valmo_no_such_backend64.dll"), 1);

    HMODULE runtime = LoadLibraryA(kRuntimeProbePath.c_str());
    ASSERT_NE(runtime, nullptr);
    auto load = Export<int (*)(const char*)>(runtime, "OsProbeLoadBesideRuntime");
    ASSERT_NE(load, nullptr);
    // Called inside the runtime DLL, the bare name is looked up in that DLL's directory. The probe
    // of value 1 is there, while the copy beside the program is not and gives -1.
    const std::string probeName = kProbePath.substr(kProbePath.find_last_of('\\') + 1);
    EXPECT_EQ(load(probeName.c_str()), 1);
    EXPECT_EQ(load(kBesideName.c_str()), -1);
    FreeLibrary(runtime);
}

TEST(CrtLibrary, LoadBesideRuntimeKeepsTheFullPathWithin260Characters)
{
    const std::string self = RuntimeModulePath();
    const std::string directory = self.substr(0, self.find_last_of('\\') + 1);
    const std::string prefix = "p" + std::to_string(GetCurrentProcessId()) + "_";
    // Keeps the subtraction below from wrapping around, since size_t has no negative values. With
    // a directory of 40 characters and a prefix of 6, a total of 259 needs 259 - 40 - 6 - 4 = 209
    // padding characters; the 4 is for ".dll".
    ASSERT_LT(directory.size() + prefix.size() + 4, 250u);
    auto copyOfLength = [&](size_t total) {
        const std::string name = prefix + std::string(total - directory.size() - prefix.size() - 4, 'x') + ".dll";
        EXPECT_TRUE(CopyFileA(kBesidePath.c_str(), (directory + name).c_str(), FALSE)) << name;
        return name;
    };
    // A path of 259 characters and its NUL fill 260 bytes exactly; one character more needs 261.
    const std::string fits = copyOfLength(259);
    const std::string tooLong = copyOfLength(260);
    {
        // The inner scope unloads the copy before the files are deleted, because Windows does not
        // delete a DLL that is still mapped. The refused name comes first and must leave the
        // object free for the second load.
        CrtLibrary library;
        EXPECT_EQ(library.LoadBesideRuntime(tooLong), 1);
        EXPECT_EQ(library.LoadBesideRuntime(fits), 0);
        EXPECT_EQ(ProbeValue(library), 2);
    }
    DeleteFileA((directory + fits).c_str());
    DeleteFileA((directory + tooLong).c_str());
}

TEST(OsVersionCode, ComesFromRtlGetVersion)
{
    using RtlGetVersionFunction = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    auto rtlGetVersion = Export<RtlGetVersionFunction>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    ASSERT_NE(rtlGetVersion, nullptr);
    RTL_OSVERSIONINFOW info = {};
    // RtlGetVersion reads this field to learn which structure it was given, so it has to be set
    // before the call.
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_EQ(rtlGetVersion(&info), 0);
    // Version 10.0 with build 19045 gives (10 * 10 + 0) * 100000 + 19045 = 10019045. The build
    // number fills the last five digits.
    const uint32_t expected = (info.dwMajorVersion * 10 + info.dwMinorVersion) * 100000 + info.dwBuildNumber;
    EXPECT_EQ(OsVersionCode(), expected);
    EXPECT_GT(OsVersionCode(), 0u);
}
