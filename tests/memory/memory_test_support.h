// Helpers of the memory tests: stand-in environment and test queries, a shared context
// with one queue per backend, and byte patterns.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crt/crt_cl.h"

namespace memory_test {

inline void SetEnv(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

// Both stand-ins append their calls to one fresh file, removed when the process ends.
inline std::string EnableCallLog()
{
    static std::string s_path;
    const std::string path = ::testing::TempDir() + "memory_calls_" + std::to_string(getpid());
    unlink(path.c_str());
    if (s_path.empty()) atexit([] { unlink(s_path.c_str()); });
    s_path = path;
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

// Number of call-log lines of one library and slot ("tarnix", 18).
inline int CountCalls(const std::string& path, const char* library, int slot)
{
    const std::string prefix = std::string(library) + " slot " + std::to_string(slot) + " ";
    int count = 0;
    for (const std::string& line : ReadLines(path)) {
        if ((line + " ").compare(0, prefix.size(), prefix) == 0) ++count;
    }
    return count;
}

// Index of the first call-log line of a library and slot at or after `from`; -1 if none.
inline int FindCall(const std::vector<std::string>& lines, const char* library, int slot, int from = 0)
{
    const std::string prefix = std::string(library) + " slot " + std::to_string(slot) + " ";
    for (int i = from; i < static_cast<int>(lines.size()); ++i) {
        if ((lines[i] + " ").compare(0, prefix.size(), prefix) == 0) return i;
    }
    return -1;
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

// Live stand-in objects of a kind in "quellor" or "tarnix"; -1 when the query is missing.
inline int LiveObjects(const char* base, const char* kind)
{
    using Fn = int (*)(const char*);
    auto fn = reinterpret_cast<Fn>(StandinSymbol(base, "StandinLiveObjects"));
    return fn == nullptr ? -1 : fn(kind);
}

inline int LiveMem(const char* base) { return LiveObjects(base, "mem"); }

// Waits (bounded) until both stand-ins hold no memory object, then checks it.
inline void ExpectNoBackendMem()
{
    for (int i = 0; i < 500 && (LiveMem("quellor") != 0 || LiveMem("tarnix") != 0); ++i) usleep(10000);
    EXPECT_EQ(LiveMem("quellor"), 0);
    EXPECT_EQ(LiveMem("tarnix"), 0);
}

inline void ResetCallLog()
{
    using Fn = void (*)();
    for (const char* base : {"quellor", "tarnix"}) {
        auto fn = reinterpret_cast<Fn>(StandinSymbol(base, "StandinResetCallLog"));
        if (fn != nullptr) fn();
    }
}

inline cl_device_id FirstDevice(cl_device_type type)
{
    cl_platform_id platform = nullptr;
    EXPECT_EQ(clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    cl_device_id device = nullptr;
    EXPECT_EQ(clGetDeviceIDs(platform, type, 1, &device, nullptr), CL_SUCCESS);
    return device;
}

// A shared context over the first CPU and the first GPU device, with one queue on each.
struct SharedSetup {
    cl_device_id m_cpu = nullptr;
    cl_device_id m_gpu = nullptr;
    cl_context m_context = nullptr;
    cl_command_queue m_cpuQueue = nullptr;
    cl_command_queue m_gpuQueue = nullptr;

    SharedSetup()
    {
        m_cpu = FirstDevice(CL_DEVICE_TYPE_CPU);
        m_gpu = FirstDevice(CL_DEVICE_TYPE_GPU);
        cl_device_id devices[] = {m_cpu, m_gpu};
        cl_int status = 1;
        m_context = clCreateContext(nullptr, 2, devices, nullptr, nullptr, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        if (m_context == nullptr) return;
        m_cpuQueue = clCreateCommandQueue(m_context, m_cpu, 0, &status);
        EXPECT_EQ(status, CL_SUCCESS);
        m_gpuQueue = clCreateCommandQueue(m_context, m_gpu, 0, &status);
        EXPECT_EQ(status, CL_SUCCESS);
    }
    ~SharedSetup()
    {
        if (m_cpuQueue != nullptr) {
            EXPECT_EQ(clReleaseCommandQueue(m_cpuQueue), CL_SUCCESS);
        }
        if (m_gpuQueue != nullptr) {
            EXPECT_EQ(clReleaseCommandQueue(m_gpuQueue), CL_SUCCESS);
        }
        if (m_context != nullptr) {
            EXPECT_EQ(clReleaseContext(m_context), CL_SUCCESS);
        }
    }
    bool Ready() const { return m_context != nullptr && m_cpuQueue != nullptr && m_gpuQueue != nullptr; }

    cl_mem Buffer(cl_mem_flags flags, size_t size, void* hostPtr = nullptr, cl_int* error = nullptr) const
    {
        cl_int status = 1;
        cl_mem buffer = clCreateBuffer(m_context, flags, size, hostPtr, &status);
        if (error != nullptr) {
            *error = status;
        } else {
            EXPECT_EQ(status, CL_SUCCESS);
        }
        return buffer;
    }
};

// Bytes that differ from position to position and from seed to seed.
inline std::vector<unsigned char> Pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    uint32_t state = 2166136261u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 16777619u + 0x9E3779B9u;
        bytes[i] = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

// Reads a whole buffer through a queue (blocking).
inline std::vector<unsigned char> ReadAll(cl_command_queue queue, cl_mem buffer, size_t size)
{
    std::vector<unsigned char> bytes(size);
    EXPECT_EQ(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, size, bytes.data(), 0, nullptr, nullptr), CL_SUCCESS);
    return bytes;
}

}  // namespace memory_test
