// Helpers of the program tests: the shared stand-in helpers, small kernel sources, a shared
// context over chosen devices, program and build queries, a recorder of build callbacks and
// the stand-ins' live program counts.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crt/crt_cl.h"
#include "tests/common/call_log.h"
#include "tests/common/runtime_queries.h"
#include "tests/common/standin_queries.h"

namespace program_test {

using namespace test_common;

using BuildNotify = void(CL_CALLBACK*)(cl_program, void*);

// Small sources: PoCL builds each in well under a second and caches it (POCL_CACHE_DIR).
constexpr const char* kFillSource = "kernel void Fill(global int* out) { out[get_global_id(0)] = 7; }\n";
constexpr const char* kBrokenSource = "kernel void Broken(global int* out) { out[0] = undeclared_value; }\n";
// Two headers (included as "helper.h" and "scale.h"), a function using both and a kernel
// calling it: compiled separately and linked into one program.
constexpr const char* kHelperHeader = "int Helper(int x);\n";
constexpr const char* kScaleHeader = "#define SCALE 3\n";
constexpr const char* kHelperSource =
    "#include \"helper.h\"\n#include \"scale.h\"\nint Helper(int x) { return x * SCALE; }\n";
constexpr const char* kCallerSource =
    "#include \"helper.h\"\nkernel void Caller(global int* out) { out[0] = Helper(2); }\n";
// Compiles, but calls a function no input defines: every link of it fails.
constexpr const char* kUndefinedSource =
    "int Missing(int x);\nkernel void Lost(global int* out) { out[0] = Missing(2); }\n";

// Which stand-ins build asynchronously (<P>ASYNC_BUILD: with a callback, build and compile
// return at once and call back from a thread of their own after that many milliseconds).
struct AsyncMode {
    const char* m_name;
    const char* m_quellorMs;  // NULL: builds inside the call
    const char* m_tarnixMs;

    void Apply() const
    {
        if (m_quellorMs != nullptr) SetEnv("QUELLOR_ASYNC_BUILD", m_quellorMs);
        if (m_tarnixMs != nullptr) SetEnv("TARNIX_ASYNC_BUILD", m_tarnixMs);
    }
    bool Both() const { return m_quellorMs != nullptr && m_tarnixMs != nullptr; }
};

inline void PrintTo(const AsyncMode& mode, std::ostream* out)
{
    *out << mode.m_name;
}

inline const AsyncMode kAsyncModes[] = {
    {"Synchronous", nullptr, nullptr},    {"QuellorAsync", "150", nullptr},      {"TarnixAsync", nullptr, "150"},
    {"BothAsyncTarnixLast", "40", "200"}, {"BothAsyncQuellorLast", "200", "40"},
};

inline std::string AsyncModeName(const ::testing::TestParamInfo<AsyncMode>& info)
{
    return info.param.m_name;
}

// Points the engine (PoCL, loaded by the stand-ins) at a fresh cache of this process, removed
// when the process ends. For tests that read binaries back: PoCL serializes a program from its
// cache entries and, while other processes fill the same cold cache, sometimes answers an
// empty binary or crashes reading a directory that is not there yet.
inline void UseOwnEngineCache()
{
    static std::string s_path;
    s_path = SuiteTempPath("program", "pocl-cache");
    std::filesystem::remove_all(s_path);
    SetEnv("POCL_CACHE_DIR", s_path);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(s_path, ignored);
    });
}

// Both stand-ins append their calls to one fresh file, removed when the process ends.
inline std::string EnableCallLog()
{
    static std::string s_path;
    const std::string path = StartCallLog(SuiteTempPath("program", "calls"));
    if (s_path.empty()) atexit([] { unlink(s_path.c_str()); });
    s_path = path;
    return path;
}

// Index of the first call-log line at or after `from` that starts with `prefix`; -1 if none.
inline int FindCall(const std::vector<std::string>& lines, const std::string& prefix, int from = 0)
{
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if (LineIs(lines[i], prefix)) return i;
    }
    return -1;
}

// Both stand-ins made the call `call` (e.g. "clBuildProgram"), quellor first: backends are
// called in load order.
inline void ExpectQuellorThenTarnix(const std::string& log, const std::string& call)
{
    SCOPED_TRACE(call);
    const std::vector<std::string> lines = ReadLines(log);
    const int quellor = FindCall(lines, "quellor " + call);
    const int tarnix = FindCall(lines, "tarnix " + call);
    EXPECT_GE(quellor, 0);
    EXPECT_GT(tarnix, quellor);
}

// Backend build, compile and link calls of both stand-ins in the call log.
inline int BackendBuildCalls(const std::string& log)
{
    int count = 0;
    for (const char* base : {"quellor", "tarnix"}) {
        for (const char* call : {"clBuildProgram", "clCompileProgram", "clLinkProgram"})
            count += CountCalls(log, std::string(base) + " " + call);
    }
    return count;
}

// The runtime's devices of a type, in platform order (GPU devices first).
inline std::vector<cl_device_id> Devices(cl_device_type type)
{
    cl_platform_id platform = RuntimePlatform();
    cl_uint count = 0;
    if (clGetDeviceIDs(platform, type, 0, nullptr, &count) != CL_SUCCESS) return {};
    std::vector<cl_device_id> devices(count);
    EXPECT_EQ(clGetDeviceIDs(platform, type, count, devices.data(), nullptr), CL_SUCCESS);
    return devices;
}

inline cl_device_id FirstDevice(cl_device_type type)
{
    const std::vector<cl_device_id> devices = Devices(type);
    return devices.empty() ? nullptr : devices[0];
}

// A shared context over the given devices (by default the first CPU and the first GPU
// device); its release at the end is expected to succeed.
struct ProgramContext {
    std::vector<cl_device_id> m_devices;
    cl_context m_context = nullptr;
    cl_device_id m_cpu = nullptr;
    cl_device_id m_gpu = nullptr;

    ProgramContext() : ProgramContext({FirstDevice(CL_DEVICE_TYPE_CPU), FirstDevice(CL_DEVICE_TYPE_GPU)}) {}
    explicit ProgramContext(std::vector<cl_device_id> devices) : m_devices(std::move(devices))
    {
        for (cl_device_id device : m_devices) {
            cl_device_type type = 0;
            EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
            if ((type & CL_DEVICE_TYPE_CPU) != 0 && m_cpu == nullptr) m_cpu = device;
            if ((type & CL_DEVICE_TYPE_GPU) != 0 && m_gpu == nullptr) m_gpu = device;
        }
        cl_int status = 1;
        m_context = clCreateContext(nullptr, static_cast<cl_uint>(m_devices.size()), m_devices.data(), nullptr, nullptr,
                                    &status);
        EXPECT_EQ(status, CL_SUCCESS);
    }
    ~ProgramContext() { Release(); }
    ProgramContext(const ProgramContext&) = delete;
    ProgramContext& operator=(const ProgramContext&) = delete;

    void Release()
    {
        if (m_context != nullptr) {
            EXPECT_EQ(clReleaseContext(m_context), CL_SUCCESS);
        }
        m_context = nullptr;
    }
    bool Ready() const { return m_context != nullptr && m_cpu != nullptr && m_gpu != nullptr; }

    cl_program Source(const char* text) const
    {
        cl_int status = 1;
        cl_program program = clCreateProgramWithSource(m_context, 1, &text, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        return program;
    }
};

inline cl_build_status BuildStatus(cl_program program, cl_device_id device)
{
    cl_build_status status = 100;
    EXPECT_EQ(clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof(status), &status, nullptr),
              CL_SUCCESS);
    return status;
}

inline cl_program_binary_type BinaryType(cl_program program, cl_device_id device)
{
    cl_program_binary_type type = 100;
    EXPECT_EQ(clGetProgramBuildInfo(program, device, CL_PROGRAM_BINARY_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
    return type;
}

// A string of clGetProgramBuildInfo (log, options), without its terminating NUL.
inline std::string BuildString(cl_program program, cl_device_id device, cl_program_build_info name)
{
    size_t size = 0;
    EXPECT_EQ(clGetProgramBuildInfo(program, device, name, 0, nullptr, &size), CL_SUCCESS);
    std::string text(size, '\0');
    if (size == 0) return text;
    EXPECT_EQ(clGetProgramBuildInfo(program, device, name, size, &text[0], nullptr), CL_SUCCESS);
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    return text;
}

// A string of clGetProgramInfo (source, kernel names), without its terminating NUL.
inline std::string ProgramString(cl_program program, cl_program_info name)
{
    size_t size = 0;
    EXPECT_EQ(clGetProgramInfo(program, name, 0, nullptr, &size), CL_SUCCESS);
    std::string text(size, '\0');
    if (size == 0) return text;
    EXPECT_EQ(clGetProgramInfo(program, name, size, &text[0], nullptr), CL_SUCCESS);
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    return text;
}

inline cl_uint ProgramCount(cl_program program, cl_program_info name)
{
    cl_uint value = 1000;
    EXPECT_EQ(clGetProgramInfo(program, name, sizeof(value), &value, nullptr), CL_SUCCESS);
    return value;
}

// CL_PROGRAM_DEVICES or CL_PROGRAM_BINARY_SIZES: the size asked first, then the elements.
template <typename T>
std::vector<T> ProgramArray(cl_program program, cl_program_info name)
{
    size_t size = 0;
    EXPECT_EQ(clGetProgramInfo(program, name, 0, nullptr, &size), CL_SUCCESS);
    std::vector<T> values(size / sizeof(T));
    if (!values.empty()) {
        EXPECT_EQ(clGetProgramInfo(program, name, size, values.data(), nullptr), CL_SUCCESS);
    }
    return values;
}

// The stand-in whose backend context comes first in map order (ascending backend-context
// handle), which links go by: the backend of the first device that a program over both
// devices lists.
inline std::string FirstInMapOrder(cl_program programOverBoth, cl_device_id cpu)
{
    const std::vector<cl_device_id> devices = ProgramArray<cl_device_id>(programOverBoth, CL_PROGRAM_DEVICES);
    return !devices.empty() && devices[0] == cpu ? "quellor" : "tarnix";
}

inline std::string OtherStandin(const std::string& base)
{
    return base == "quellor" ? "tarnix" : "quellor";
}

// The call reached `first` before the other stand-in.
inline void ExpectFirstThenOther(const std::string& log, const std::string& call, const std::string& first)
{
    SCOPED_TRACE(call);
    const std::vector<std::string> lines = ReadLines(log);
    const int early = FindCall(lines, first + " " + call);
    const int late = FindCall(lines, OtherStandin(first) + " " + call);
    EXPECT_GE(early, 0);
    EXPECT_GT(late, early);
}

// CL_PROGRAM_BINARIES, one per element of CL_PROGRAM_DEVICES.
inline std::vector<std::vector<unsigned char>> ProgramBinaries(cl_program program)
{
    const std::vector<size_t> sizes = ProgramArray<size_t>(program, CL_PROGRAM_BINARY_SIZES);
    std::vector<std::vector<unsigned char>> binaries(sizes.size());
    std::vector<unsigned char*> pointers;
    for (size_t i = 0; i < sizes.size(); ++i) {
        binaries[i].resize(sizes[i]);
        pointers.push_back(binaries[i].data());
    }
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARIES, pointers.size() * sizeof(unsigned char*), pointers.data(),
                               nullptr),
              CL_SUCCESS);
    return binaries;
}

// Waits (bounded) for `done`; true when it held.
template <typename Done>
bool Eventually(Done done, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The build callbacks one call delivered: the program and user data each received, whether
// the call had already returned, and the build status of the watched devices at that moment.
class BuildNotes {
public:
    struct Note {
        cl_program m_program = nullptr;
        bool m_afterReturn = false;
        std::vector<cl_build_status> m_statuses;
        // With ProbeHandle(): what clRetainProgram and clReleaseProgram answered on the handle.
        cl_int m_retainStatus = 1;
        cl_int m_releaseStatus = 1;
    };

    explicit BuildNotes(std::vector<cl_device_id> watched = {}) : m_watched(std::move(watched)) {}

    // The callback to give the runtime, with UserData() as its user data.
    static void CL_CALLBACK Record(cl_program program, void* userData)
    {
        auto* notes = static_cast<BuildNotes*>(userData);
        if (notes == nullptr || notes->m_marker != kMarker) {
            s_strays.fetch_add(1);
            return;
        }
        Note note;
        note.m_program = program;
        note.m_afterReturn = notes->m_returned.load();
        if (notes->m_probe) {
            // A callback after the call returned waits for the application's release, however
            // soon the backends finish; one inside the call (every backend already done) probes
            // a handle the application still holds.
            if (note.m_afterReturn) Eventually([&] { return notes->m_released.load(); });
            note.m_retainStatus = clRetainProgram(program);
            note.m_releaseStatus = clReleaseProgram(program);
        }
        for (cl_device_id device : notes->m_watched) {
            cl_build_status status = 100;
            clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof(status), &status, nullptr);
            note.m_statuses.push_back(status);
        }
        std::lock_guard<std::mutex> guard(notes->m_lock);
        notes->m_notes.push_back(note);
        notes->m_changed.notify_all();
    }

    void* UserData() { return this; }
    // The callback retains and releases the handle it receives (for a program the application
    // released before the callback came), once the test called MarkReleased().
    void ProbeHandle() { m_probe = true; }
    void MarkReleased() { m_released.store(true); }
    // The test calls this right after the build, compile or link call returned.
    void MarkReturned() { m_returned.store(true); }

    // Waits (bounded) until at least `count` callbacks came; true when they did.
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_notes.size() >= count; });
    }
    std::vector<Note> Notes() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_notes;
    }
    size_t Count() const { return Notes().size(); }
    // Callbacks that came with user data that was no BuildNotes.
    static int Strays() { return s_strays.load(); }

private:
    static constexpr unsigned kMarker = 0x6e6f7465;
    unsigned m_marker = kMarker;
    std::vector<cl_device_id> m_watched;
    bool m_probe = false;
    std::atomic<bool> m_returned{false};
    std::atomic<bool> m_released{false};
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Note> m_notes;
    static inline std::atomic<int> s_strays{0};
};

inline int LivePrograms(const char* base)
{
    return LiveObjects(base, "program");
}

// The stand-ins' live program counts at one moment.
struct LiveProgramCounts {
    int m_quellor = LivePrograms("quellor");
    int m_tarnix = LivePrograms("tarnix");
};

// Checks that both stand-ins hold the programs they held at `start` again; with `wait`, first
// waits (bounded) for it, as a build still running in a backend holds its program until it
// has called back.
inline void ExpectLiveProgramsBackTo(const LiveProgramCounts& start, bool wait = true)
{
    if (wait) {
        Eventually([&] {
            const LiveProgramCounts now;
            return now.m_quellor == start.m_quellor && now.m_tarnix == start.m_tarnix;
        });
    }
    EXPECT_EQ(LivePrograms("quellor"), start.m_quellor);
    EXPECT_EQ(LivePrograms("tarnix"), start.m_tarnix);
}

}  // namespace program_test
