// The stand-in backends ("quellor", "tarnix") as the runtime loaded them: their exported test
// queries and their own platforms, reached without loading them a second time.
#pragma once

#include <dlfcn.h>

#include <string>

#include "crt/crt_cl.h"

namespace test_common {

// An export of a stand-in already loaded by the runtime; NULL when it is not loaded.
inline void* StandinSymbol(const char* base, const char* name)
{
    const std::string file = std::string("lib") + base + "64.so";
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    void* symbol = dlsym(library, name);
    dlclose(library);
    return symbol;
}

// Live stand-in objects of a kind ("mem", "event", ...); -1 when the query is missing.
inline int LiveObjects(const char* base, const char* kind)
{
    using Fn = int (*)(const char*);
    auto fn = reinterpret_cast<Fn>(StandinSymbol(base, "StandinLiveObjects"));
    return fn == nullptr ? -1 : fn(kind);
}

// Empties the call logs of both stand-ins.
inline void ResetCallLog()
{
    using Fn = void (*)();
    for (const char* base : {"quellor", "tarnix"}) {
        auto fn = reinterpret_cast<Fn>(StandinSymbol(base, "StandinResetCallLog"));
        if (fn != nullptr) fn();
    }
}

// The platform of a loaded stand-in, asked through its own entry.
inline cl_platform_id BackendPlatformOf(const char* base)
{
    const std::string file = std::string("lib") + base + "64.so";
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    using Lookup = void* (*)(const char*);
    using GetPlatforms = cl_int (*)(cl_uint, cl_platform_id*, cl_uint*);
    auto lookup = reinterpret_cast<Lookup>(dlsym(library, "clGetExtensionFunctionAddress"));
    cl_platform_id platform = nullptr;
    if (lookup != nullptr) {
        auto get = reinterpret_cast<GetPlatforms>(lookup("clIcdGetPlatformIDsKHR"));
        if (get != nullptr) get(1, &platform, nullptr);
    }
    dlclose(library);
    return platform;
}

}  // namespace test_common
