// CrtLibrary on POSIX: the loading rules, one free per load, and the runtime's own directory.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "crt/os/crt_library.h"

namespace {

using ProbeFunction = int (*)();

// Path of the probe library (value 1) in its own directory, and the name of the probe
// copy (value 2) built beside the test program.
const std::string kProbePath = OS_PROBE_PATH;
const std::string kBesideName = OS_BESIDE_NAME;
const std::string kBesidePath = OS_BESIDE_PATH;

int ProbeValue(const CrtLibrary& library)
{
    ProbeFunction probe = reinterpret_cast<ProbeFunction>(library.GetSymbol("OsProbeValue"));
    return probe != nullptr ? probe() : -1;
}

bool IsResident(const std::string& path)
{
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    dlclose(module);
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    return path.substr(0, path.find_last_of('/') + 1);
}

}  // namespace

TEST(CrtLibrary, LoadsAPathAndFindsItsExports)
{
    CrtLibrary library;
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.GetSymbol("OsProbeValue"), nullptr);
    ASSERT_EQ(library.Load(kProbePath), 0);
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_EQ(ProbeValue(library), 1);
    EXPECT_EQ(library.GetSymbol("NoSuchExport"), nullptr);
    EXPECT_EQ(library.GetSymbol(nullptr), nullptr);
}

TEST(CrtLibrary, RefusesASecondLoadAndKeepsTheHeldModule)
{
    CrtLibrary library;
    ASSERT_EQ(library.Load(kProbePath), 0);
    EXPECT_EQ(library.Load(kBesidePath), 1);
    EXPECT_EQ(library.LoadBesideRuntime(kBesideName), 1);
    EXPECT_EQ(ProbeValue(library), 1) << "the held module was replaced";
    EXPECT_FALSE(IsResident(kBesidePath)) << "the refused load opened the library anyway";
    EXPECT_EQ(library.Load(kProbePath), 1);
    library.Unload();
    EXPECT_FALSE(IsResident(kProbePath)) << "a refused load of the same path took a reference";
}

TEST(CrtLibrary, BareNameOfAMissingLibraryFails)
{
    CrtLibrary library;
    EXPECT_EQ(library.Load("libvalmo_no_such_backend64.so"), 1);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.GetSymbol("OsProbeValue"), nullptr);
    EXPECT_EQ(library.Load("/nonexistent/dir/libquellor64.so"), 1);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Load(""), 1) << "an empty entry names the host program, not a backend";
}

TEST(CrtLibrary, BareNameIsNotLookedUpBesideTheProgram)
{
    // The beside copy is not on the search path: only LoadBesideRuntime finds it.
    CrtLibrary library;
    EXPECT_EQ(library.Load(kBesideName), 1);
}

TEST(CrtLibrary, EachLoadIsFreedExactlyOnce)
{
    {
        CrtLibrary library;
        ASSERT_EQ(library.Load(kProbePath), 0);
        EXPECT_TRUE(IsResident(kProbePath));
        library.Unload();
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_FALSE(IsResident(kProbePath));
        library.Unload();  // nothing held: nothing freed
        ASSERT_EQ(library.Load(kProbePath), 0) << "a library can be loaded again after Unload";
        EXPECT_EQ(ProbeValue(library), 1);
    }  // the destructor frees the module still held
    EXPECT_FALSE(IsResident(kProbePath));

    // A module held elsewhere keeps its own reference: Unload drops only ours.
    void* other = dlopen(kProbePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(other, nullptr);
    {
        CrtLibrary library;
        ASSERT_EQ(library.Load(kProbePath), 0);
        library.Unload();
    }
    EXPECT_TRUE(IsResident(kProbePath));
    dlclose(other);
    EXPECT_FALSE(IsResident(kProbePath));
}

TEST(CrtLibrary, RuntimeModulePathNamesTheModuleHoldingTheCode)
{
    // Linked statically, the code sits in the test program itself.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    EXPECT_EQ(RuntimeModulePath(), std::string(self, static_cast<size_t>(length)));

    // Built into a shared library, the code names that library, not the program.
    void* runtime = dlopen(OS_RUNTIME_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(runtime, nullptr) << dlerror();
    using PathFunction = const char* (*)();
    PathFunction path = reinterpret_cast<PathFunction>(dlsym(runtime, "OsProbeRuntimePath"));
    ASSERT_NE(path, nullptr);
    char resolved[4096];
    ASSERT_NE(realpath(OS_RUNTIME_PROBE_PATH, resolved), nullptr);
    EXPECT_EQ(std::string(path()), std::string(resolved));
    dlclose(runtime);
}

TEST(CrtLibrary, LoadBesideRuntimeUsesTheRuntimeDirectory)
{
    CrtLibrary library;
    ASSERT_EQ(library.LoadBesideRuntime(kBesideName), 0);
    EXPECT_EQ(ProbeValue(library), 2);
    library.Unload();
    EXPECT_EQ(library.LoadBesideRuntime("libvalmo_no_such_backend64.so"), 1);

    // The runtime as a shared library elsewhere loads from its own directory: there the
    // probe library of value 1 sits, not the copy beside the program.
    void* runtime = dlopen(OS_RUNTIME_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(runtime, nullptr) << dlerror();
    using LoadFunction = int (*)(const char*);
    LoadFunction load = reinterpret_cast<LoadFunction>(dlsym(runtime, "OsProbeLoadBesideRuntime"));
    ASSERT_NE(load, nullptr);
    const std::string probeName = kProbePath.substr(kProbePath.find_last_of('/') + 1);
    EXPECT_EQ(load(probeName.c_str()), 1);
    EXPECT_EQ(load(kBesideName.c_str()), -1);
    EXPECT_EQ(load(""), -1);
    dlclose(runtime);
}

TEST(CrtLibrary, LoadBesideRuntimeKeepsTheFullPathWithin260Characters)
{
    // Links beside the program to the value-2 copy, with names that make the full path
    // 259 characters (fits a 260-character buffer with its NUL) and 260 (does not).
    const std::string directory = DirectoryOf(RuntimeModulePath());
    const std::string prefix = "p" + std::to_string(getpid()) + "_";
    ASSERT_LT(directory.size() + prefix.size() + 3, 250u);
    auto linkOfLength = [&](size_t total) {
        const std::string name = prefix + std::string(total - directory.size() - prefix.size() - 3, 'x') + ".so";
        unlink((directory + name).c_str());
        EXPECT_EQ(symlink(kBesidePath.c_str(), (directory + name).c_str()), 0);
        return name;
    };
    const std::string fits = linkOfLength(259);
    const std::string tooLong = linkOfLength(260);
    CrtLibrary library;
    EXPECT_EQ(library.LoadBesideRuntime(tooLong), 1);
    EXPECT_EQ(library.LoadBesideRuntime(fits), 0);
    EXPECT_EQ(ProbeValue(library), 2);
    library.Unload();
    unlink((directory + fits).c_str());
    unlink((directory + tooLong).c_str());
}
