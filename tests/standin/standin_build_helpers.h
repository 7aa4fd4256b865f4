// Programs and build callbacks for the stand-in build suites: a callback that counts its calls
// and records the handle and thread it came with, optionally held at a gate the test opens.
#pragma once

#include "standin_fixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace build_test {

const char* const kSource = "__kernel void twice(__global int* a) { a[get_global_id(0)] *= 2; }\n";
const char* const kBroken = "__kernel void broken(__global int* a) { a[0] = undeclared; }\n";

// A gate a callback waits at until the test opens it (for at most a minute, so that a callback
// that runs before the test could open it fails the test instead of hanging it).
class Gate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool WaitOpen()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// What a build callback saw. With a gate, the callback first waits for it to open.
struct BuildRecord {
    explicit BuildRecord(Gate* gate = nullptr) : m_pGate(gate) {}
    Gate* m_pGate;
    const cl_icd_dispatch* m_pIcd = nullptr;  // set: the callback asks for the build status of m_device
    cl_device_id m_device = nullptr;

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_calls = 0;
    bool m_gateWasOpen = false;
    cl_program m_program = nullptr;
    std::thread::id m_thread;
    cl_build_status m_status = CL_BUILD_NONE;

    int Calls()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    // Waits (at most a minute) until the callback came `calls` times.
    bool WaitCalls(int calls)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_calls >= calls; });
    }
};

inline void CL_CALLBACK RecordBuild(cl_program program, void* data)
{
    auto* record = static_cast<BuildRecord*>(data);
    const bool open = record->m_pGate ? record->m_pGate->WaitOpen() : true;
    cl_build_status status = CL_BUILD_NONE;
    if (record->m_pIcd)
        record->m_pIcd->clGetProgramBuildInfo(program, record->m_device, CL_PROGRAM_BUILD_STATUS, sizeof(status),
                                              &status, nullptr);
    std::lock_guard<std::mutex> guard(record->m_lock);
    ++record->m_calls;
    record->m_gateWasOpen = open;
    record->m_program = program;
    record->m_thread = std::this_thread::get_id();
    record->m_status = status;
    record->m_changed.notify_all();
}

inline cl_program FromSource(const Standin& lib, cl_context context, const char* source)
{
    cl_int status = CL_SUCCESS;
    cl_program program = lib->clCreateProgramWithSource(context, 1, &source, nullptr, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    return program;
}

inline cl_build_status BuildStatus(const Standin& lib, cl_program program, cl_device_id device)
{
    cl_build_status status = CL_BUILD_NONE;
    EXPECT_EQ(lib->clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof(status), &status, nullptr),
              CL_SUCCESS);
    return status;
}

// Waits (at most ten seconds) until the stand-in has `count` live objects of `kind`: the holds of
// a build end just after its callback returns.
inline bool WaitLive(const Standin& lib, const char* kind, int count)
{
    for (int i = 0; i < 2000 && lib.Live(kind) != count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return lib.Live(kind) == count;
}

}  // namespace build_test
