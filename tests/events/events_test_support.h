// Helpers of the event tests: stand-in environment, call log, the stand-ins' live-object
// counts, and a shared context over the CPU and the GPU backend with one queue on each.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crt/crt_cl.h"

namespace events_test {

inline void SetEnv(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

// Both stand-ins append their calls to one fresh file.
inline std::string EnableCallLog()
{
    const std::string path = ::testing::TempDir() + "events_calls_" + std::to_string(getpid());
    unlink(path.c_str());
    SetEnv("QUELLOR_CALL_LOG", path);
    SetEnv("TARNIX_CALL_LOG", path);
    return path;
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}

inline std::string HandleText(const void* handle)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%p", handle);
    return buffer;
}

inline bool LineIs(const std::string& line, const std::string& prefix)
{
    return (line + " ").compare(0, prefix.size() + 1, prefix + " ") == 0;
}

// Call-log lines that start with `prefix` (e.g. "tarnix slot 84").
inline std::vector<std::string> CallsOf(const std::string& path, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : ReadLines(path)) {
        if (LineIs(line, prefix)) found.push_back(line);
    }
    return found;
}

inline int CountCalls(const std::string& path, const std::string& prefix)
{
    return static_cast<int>(CallsOf(path, prefix).size());
}

// The handles a call-log line names, in order.
inline std::vector<void*> HandlesOf(const std::string& line)
{
    std::istringstream words(line);
    std::string library, kind, number, word;
    words >> library >> kind >> number;
    std::vector<void*> handles;
    while (words >> word) handles.push_back(reinterpret_cast<void*>(std::stoull(word, nullptr, 16)));
    return handles;
}

inline int CountCallsOn(const std::string& path, const std::string& prefix, const void* handle)
{
    int count = 0;
    for (const std::string& line : CallsOf(path, prefix)) {
        const std::vector<void*> handles = HandlesOf(line);
        if (!handles.empty() && handles[0] == handle) ++count;
    }
    return count;
}

inline void* StandinSymbol(const char* base, const char* name)
{
    const std::string file = std::string("lib") + base + "64.so";
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    void* symbol = dlsym(library, name);
    dlclose(library);
    return symbol;
}

inline int LiveObjects(const char* base, const char* kind)
{
    using Fn = int (*)(const char*);
    auto fn = reinterpret_cast<Fn>(StandinSymbol(base, "StandinLiveObjects"));
    return fn == nullptr ? -1 : fn(kind);
}

inline int LiveEvents()
{
    return LiveObjects("quellor", "event") + LiveObjects("tarnix", "event");
}

inline void ResetCallLog()
{
    using Fn = void (*)();
    for (const char* base : {"quellor", "tarnix"}) {
        auto fn = reinterpret_cast<Fn>(StandinSymbol(base, "StandinResetCallLog"));
        if (fn != nullptr) fn();
    }
}

// Polls `done` until it holds or `seconds` pass; true when it held.
inline bool Eventually(const std::function<bool()>& done, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline cl_int StatusOf(cl_event event)
{
    cl_int status = 1000;
    EXPECT_EQ(clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr), CL_SUCCESS);
    return status;
}

// Holds for a while that the event is not complete (it waits on something still pending).
inline bool StaysPending(cl_event event)
{
    for (int i = 0; i < 25; ++i) {
        if (StatusOf(event) <= CL_COMPLETE) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return true;
}

inline bool Completes(cl_event event)
{
    return Eventually([&] { return StatusOf(event) == CL_COMPLETE; });
}

inline std::vector<cl_device_id> Devices(cl_device_type type)
{
    cl_platform_id platform = nullptr;
    clGetPlatformIDs(1, &platform, nullptr);
    cl_uint count = 0;
    if (clGetDeviceIDs(nullptr, type, 0, nullptr, &count) != CL_SUCCESS) return {};
    std::vector<cl_device_id> devices(count);
    EXPECT_EQ(clGetDeviceIDs(nullptr, type, count, devices.data(), nullptr), CL_SUCCESS);
    return devices;
}

// A shared context over the first CPU and the first GPU device, with one host queue each.
struct SharedSetup {
    cl_device_id m_cpu = nullptr;
    cl_device_id m_gpu = nullptr;
    cl_context m_context = nullptr;
    cl_command_queue m_cpuQueue = nullptr;
    cl_command_queue m_gpuQueue = nullptr;

    explicit SharedSetup(cl_command_queue_properties properties = 0)
    {
        const auto cpus = Devices(CL_DEVICE_TYPE_CPU);
        const auto gpus = Devices(CL_DEVICE_TYPE_GPU);
        if (cpus.empty() || gpus.empty()) return;
        m_cpu = cpus[0];
        m_gpu = gpus[0];
        const cl_device_id both[] = {m_cpu, m_gpu};
        cl_int status = 1;
        m_context = clCreateContext(nullptr, 2, both, nullptr, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        m_cpuQueue = clCreateCommandQueue(m_context, m_cpu, properties, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        m_gpuQueue = clCreateCommandQueue(m_context, m_gpu, properties, &status);
        EXPECT_EQ(status, CL_SUCCESS);
    }
    ~SharedSetup()
    {
        if (m_cpuQueue != nullptr) clReleaseCommandQueue(m_cpuQueue);
        if (m_gpuQueue != nullptr) clReleaseCommandQueue(m_gpuQueue);
        if (m_context != nullptr) clReleaseContext(m_context);
    }
    bool Ready() const { return m_cpuQueue != nullptr && m_gpuQueue != nullptr; }

    cl_event UserEvent()
    {
        cl_int status = 1;
        cl_event event = clCreateUserEvent(m_context, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        return event;
    }
    // A marker on `queue` waiting on `waits`; flushed so the backend runs it.
    cl_event Marker(cl_command_queue queue, std::vector<cl_event> waits)
    {
        cl_event event = nullptr;
        EXPECT_EQ(clEnqueueMarkerWithWaitList(queue, static_cast<cl_uint>(waits.size()),
                                              waits.empty() ? nullptr : waits.data(), &event),
                  CL_SUCCESS);
        clFlush(queue);
        return event;
    }
};

}  // namespace events_test
