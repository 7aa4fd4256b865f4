// Benchmark set-up: the runtime and private copies of the stand-ins behind one ICD loader.
//
// The loader would load a stand-in registered under its own file name into the same library
// instance that the runtime uses, whose device and context dispatch slots the runtime has
// patched; "direct" calls would then come back through the runtime. So the direct path uses
// copies of the stand-in libraries under other file names: separate instances with their
// own, unpatched tables. The runtime is initialized before the loader loads the copies, so
// its bare-name loads of the stand-ins bind the original files and never a copy (the copies
// carry the same SONAME).
#include "bench/bench_env.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#ifndef VALMO_BENCH_LIB_DIR
#error "VALMO_BENCH_LIB_DIR must name the build's library directory"
#endif

namespace bench {
namespace {

// Prepares the process for benchmarking and runs it, with RunMain driving the sequence. Setup
// writes library copies and vendor files into a temporary directory, loads the runtime, makes the
// first loader call, and stores the platforms and devices it finds in g_platforms. Errors take two
// routes: set-up helpers throw through Check and the wrapper made by Register catches them, while
// Failed reports errors from inside measuring loops. Both routes set g_errors, which decides the
// exit code.
Platforms g_platforms;
// Stays empty until Setup succeeds.
std::string g_note;
// Set on a failure and never cleared, so one failed benchmark is enough to change the exit code.
// Atomic because benchmark bodies may run on several threads.
std::atomic<bool> g_errors{false};

bool CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    // Inserting no characters sets the stream's fail bit, so an empty source file also counts as a
    // failed copy.
    out << in.rdbuf();
    return static_cast<bool>(out);
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text << "\n";
    return static_cast<bool>(out);
}

std::string PlatformName(cl_platform_id platform)
{
    char name[256] = {};
    // Passing one byte less than the array leaves the last zero in place. A failed query gives an
    // empty name, which matches none of the platforms Setup looks for.
    if (clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof(name) - 1, name, nullptr) != CL_SUCCESS) {
        return std::string();
    }
    return name;
}

// Accepts a null platform and returns null, so Setup can look up every device first and test all
// the results together.
cl_device_id FirstDevice(cl_platform_id platform, cl_device_type type)
{
    cl_device_id device = nullptr;
    cl_uint count = 0;
    if (platform == nullptr || clGetDeviceIDs(platform, type, 1, &device, &count) != CL_SUCCESS) {
        return nullptr;
    }
    return device;
}

// File of the library that slot `slot` of the handle's dispatch table points into.
std::string SlotOwner(const void* handle, int slot)
{
    if (handle == nullptr) return "?";
    // An ICD handle points to an object whose first member is the dispatch table pointer, so
    // reading through the handle yields the table.
    void* const* table = *static_cast<void* const* const*>(handle);
    Dl_info info{};
    // dladdr maps a function address to the library that contains it. A path such as
    // /tmp/x/libtarnix64-direct.so is then cut to libtarnix64-direct.so; a failed lookup gives
    // "?".
    if (table == nullptr || dladdr(table[slot], &info) == 0 || info.dli_fname == nullptr) return "?";
    const char* base = strrchr(info.dli_fname, '/');
    return base != nullptr ? base + 1 : info.dli_fname;
}

}  // namespace

// The handles are null until Setup has filled them.
const Platforms& P()
{
    return g_platforms;
}

bool Smoke()
{
    const char* value = getenv("VALMO_BENCH_SMOKE");
    // Unset, empty and "0" mean off; other values, even "no", mean on.
    return value != nullptr && value[0] != '\0' && strcmp(value, "0") != 0;
}

std::string DirectPathNote()
{
    return g_note;
}

bool Setup(std::string* error)
{
    const std::string libDir = VALMO_BENCH_LIB_DIR;
    // The final 0 keeps a value the caller has already set; this and the next line are only
    // defaults.
    setenv("VALMO_REGISTRY_FILE", (libDir + "/../bench-no-registry").c_str(), 0);
    setenv("POCL_CACHE_DIR", (libDir + "/../pocl-cache").c_str(), 0);

    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/valmo-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
    // the pattern.
    std::vector<char> dirBuffer(pattern.begin(), pattern.end());
    dirBuffer.push_back('\0');
    if (mkdtemp(dirBuffer.data()) == nullptr) {
        *error = "cannot create a temporary vendors directory";
        return false;
    }
    const std::string dir = dirBuffer.data();
    const std::string runtimeLib = libDir + "/libvalmo_opencl.so";
    const std::string tarnixCopy = dir + "/libtarnix64-direct.so";
    const std::string quellorCopy = dir + "/libquellor64-direct.so";
    // The order matters, as indices 2 to 4 are used below for the vendor files. Anything else
    // written to the directory must be listed too, because rmdir removes only an empty directory.
    const std::vector<std::string> files = {tarnixCopy, quellorCopy, dir + "/valmo.icd", dir + "/tarnix-direct.icd",
                                            dir + "/quellor-direct.icd"};
    // Ignores the results of unlink, so it also works when only some of the files were created.
    auto cleanUp = [&]() {
        for (const std::string& file : files) unlink(file.c_str());
        rmdir(dir.c_str());
    };
    if (!CopyFile(libDir + "/libtarnix64.so", tarnixCopy) || !CopyFile(libDir + "/libquellor64.so", quellorCopy) ||
        !WriteText(files[2], runtimeLib) || !WriteText(files[3], tarnixCopy) || !WriteText(files[4], quellorCopy)) {
        cleanUp();
        *error = "cannot copy the stand-in libraries from " + libDir;
        return false;
    }
    // Overwrites any existing value, unlike the defaults above, and must come before the first
    // call into the loader.
    setenv("OCL_ICD_VENDORS", dir.c_str(), 1);

    // Initialize the runtime before the loader sees the copies.
    void* runtime = dlopen(runtimeLib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (runtime == nullptr) {
        cleanUp();
        *error = std::string("cannot load the runtime: ") + dlerror();
        return false;
    }
    using GetPlatformIds = cl_int (*)(cl_uint, cl_platform_id*, cl_uint*);
    // Looks the function up through the library handle to get the runtime's own entry point, not
    // the loader's function of the same name that this program calls below.
    auto getIds = reinterpret_cast<GetPlatformIds>(dlsym(runtime, "clGetPlatformIDs"));
    cl_uint own = 0;
    // Asking only for the count is enough to make the runtime answer; exactly one platform is
    // expected.
    if (getIds == nullptr || getIds(0, nullptr, &own) != CL_SUCCESS || own != 1) {
        cleanUp();
        *error = "the runtime does not initialize (clGetPlatformIDs)";
        return false;
    }

    cl_uint count = 0;
    cl_platform_id platforms[16] = {};
    // First call through the loader, which now reads the vendor files and loads the copies.
    const cl_int status = clGetPlatformIDs(16, platforms, &count);
    // The loader holds the libraries now. VALMO_BENCH_KEEP_DIR keeps the copies on disk so a
    // profiler can resolve their symbols.
    if (getenv("VALMO_BENCH_KEEP_DIR") == nullptr)
        cleanUp();
    else
        fprintf(stderr, "stand-in copies kept in %s\n", dir.c_str());
    // Tested after the clean-up so that a failure here leaves no temporary files either, unless
    // they are being kept.
    if (status != CL_SUCCESS) {
        *error = "the ICD loader finds no platform (" + std::to_string(status) + ")";
        return false;
    }
    // count is the number of platforms available and can exceed the array, hence the second bound.
    // Platforms with other names are ignored.
    for (cl_uint i = 0; i < count && i < 16; ++i) {
        const std::string name = PlatformName(platforms[i]);
        if (name == "Valmo(R) OpenCL")
            g_platforms.runtime = platforms[i];
        else if (name.find("Tarnix") != std::string::npos)
            g_platforms.tarnix = platforms[i];
        else if (name.find("Quellor") != std::string::npos)
            g_platforms.quellor = platforms[i];
    }
    Platforms& p = g_platforms;
    // The runtime exposes both devices, so they are picked by type; for each copy the first device
    // of whatever type is taken.
    p.runtimeGpu = FirstDevice(p.runtime, CL_DEVICE_TYPE_GPU);
    p.runtimeCpu = FirstDevice(p.runtime, CL_DEVICE_TYPE_CPU);
    p.tarnixGpu = FirstDevice(p.tarnix, CL_DEVICE_TYPE_ALL);
    p.quellorCpu = FirstDevice(p.quellor, CL_DEVICE_TYPE_ALL);
    if (p.runtime == nullptr || p.tarnix == nullptr || p.quellor == nullptr || p.runtimeGpu == nullptr ||
        p.runtimeCpu == nullptr || p.tarnixGpu == nullptr || p.quellorCpu == nullptr) {
        *error = "missing platform or device (runtime, GPU stand-in copy, CPU stand-in copy)";
        return false;
    }
    // Comparing handles is not enough: different handles could still dispatch into the same
    // library. If neither owner can be found, both are "?" and compare equal, so set-up stops
    // instead of reporting an unproven direct path.
    if (p.tarnixGpu == p.runtimeGpu || SlotOwner(p.tarnixGpu, 3) == SlotOwner(p.runtimeGpu, 3)) {
        *error = "the direct stand-in is the runtime's own instance";
        return false;
    }
    g_note = "direct path = loader -> copy of the stand-in library under another file name (" +
             SlotOwner(p.tarnixGpu, 3) + ", " + SlotOwner(p.quellorCpu, 3) +
             "), a separate instance; runtime path = loader -> " + SlotOwner(p.runtimeGpu, 3) +
             " -> libtarnix64.so / libquellor64.so; one process, same PoCL engine";
    return true;
}

// The return value tells the caller to leave its loop, since SkipWithError does not end a
// range-based loop by itself. A status of -5 from clFinish gives "clFinish failed: -5".
bool Failed(benchmark::State& state, cl_int status, const char* what)
{
    if (status == CL_SUCCESS) return false;
    const std::string message = std::string(what) + " failed: " + std::to_string(status);
    state.SkipWithError(message.c_str());
    g_errors = true;
    return true;
}

// For set-up code: throwing leaves nested helpers such as K() at once, up to the wrapper in
// Register.
void Check(cl_int status, const char* what)
{
    if (status == CL_SUCCESS) return;
    throw std::runtime_error(std::string("set-up: ") + what + " failed: " + std::to_string(status));
}

void FinishUntimed(benchmark::State& state, cl_command_queue queue)
{
    state.PauseTiming();
    // The status is kept until the timer runs again, because the library does not expect
    // ResumeTiming on a state already marked as skipped.
    const cl_int status = clFinish(queue);
    state.ResumeTiming();
    Failed(state, status, "clFinish");
}

// The wrapper holds copies of name and body because it runs long after this call returns. The
// returned pointer lets callers add arguments, as in Register(...)->Arg(n).
benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> body)
{
    return benchmark::RegisterBenchmark(name.c_str(), [name, body](benchmark::State& state) {
        try {
            body(state);
        } catch (const std::exception& error) {
            fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
            state.SkipWithError(error.what());
            // Check throws without touching the flag, so it is set here.
            g_errors = true;
        }
    });
}

cl_context MakeContext(std::vector<cl_device_id> devices)
{
    cl_int status = CL_SUCCESS;
    cl_context context =
        clCreateContext(nullptr, static_cast<cl_uint>(devices.size()), devices.data(), nullptr, nullptr, &status);
    Check(status, "clCreateContext");
    return context;
}

// Properties of 0 give an in-order queue without profiling.
cl_command_queue MakeQueue(cl_context context, cl_device_id device)
{
    cl_int status = CL_SUCCESS;
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
    Check(status, "clCreateCommandQueue");
    return queue;
}

cl_event CompletedMarker(cl_command_queue queue)
{
    cl_event event = nullptr;
    Check(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &event), "clEnqueueMarkerWithWaitList");
    // Waiting here means that later wait lists hold finished events, so benchmarks measure the
    // handling of the list and not a wait for work. The caller owns the returned event.
    Check(clWaitForEvents(1, &event), "clWaitForEvents");
    return event;
}

cl_mem MakeBuffer(cl_context context, size_t size)
{
    cl_int status = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, size, nullptr, &status);
    Check(status, "clCreateBuffer");
    return buffer;
}

int RunMain(int argc, char** argv, void (*registerBenchmarks)())
{
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so anything left is a mistake and ends
    // the run before files are copied.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::string error;
    if (!Setup(&error)) {
        fprintf(stderr, "benchmark set-up failed: %s\n", error.c_str());
        return 1;
    }
    benchmark::AddCustomContext("direct_path", DirectPathNote());
    // Must follow Setup, since registration functions may copy handles out of P().
    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A failed benchmark does not stop the others, so the exit code is what tells a calling script
    // about it.
    return g_errors ? 1 : 0;
}

}  // namespace bench
