// Programs and build callbacks for the stand-in build suites: a callback that counts its calls
// and records the handle and thread it came with.
#pragma once

#include "standin_fixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace build_test {

const char* const kSource = "__kernel void twice(__global int* a) { a[get_global_id(0)] *= 2; }\n";
const char* const kBroken = "__kernel void broken(__global int* a) { a[0] = undeclared; }\n";

// What a build callback saw.
struct BuildRecord {
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_calls = 0;
    cl_program m_program = nullptr;
    std::thread::id m_thread;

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
    std::lock_guard<std::mutex> guard(record->m_lock);
    ++record->m_calls;
    record->m_program = program;
    record->m_thread = std::this_thread::get_id();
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

}  // namespace build_test
