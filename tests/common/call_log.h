// The stand-ins' call log as the tests read it: one line per call, "<library> <function>"
// followed by the handles the call named (e.g. "tarnix clRetainEvent 0x5581..."), and after an
// enqueue with a wait list "<library> waits <count> <events...>". Also the environment and
// temporary files the log lives in.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_common {

inline void SetEnv(const char* name, const std::string& value)
{
    setenv(name, value.c_str(), 1);
}

// A file name of this process in the test's temporary directory: "<suite>_<stem>_<pid>".
inline std::string SuiteTempPath(const std::string& suite, const std::string& stem)
{
    return ::testing::TempDir() + suite + "_" + stem + "_" + std::to_string(getpid());
}

// Both stand-ins append their calls to the fresh file `path`.
inline std::string StartCallLog(const std::string& path)
{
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

// A handle as the stand-ins write it in their call log.
inline std::string HandleText(const void* handle)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%p", handle);
    return buffer;
}

// True when the line's words start with those of `prefix` (e.g. "tarnix clCreateUserEvent").
inline bool LineIs(const std::string& line, const std::string& prefix)
{
    return (line + " ").compare(0, prefix.size() + 1, prefix + " ") == 0;
}

// Call-log lines that start with `prefix`.
inline std::vector<std::string> CallsOf(const std::string& path, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : ReadLines(path)) {
        if (LineIs(line, prefix)) found.push_back(line);
    }
    return found;
}

// Number of call-log lines that start with `prefix` (e.g. "quellor clReleaseDevice") and, when a
// handle is given, name it as their first handle.
inline int CountCalls(const std::string& path, const std::string& prefix, const void* handle = nullptr)
{
    const std::string wanted = handle == nullptr ? prefix : prefix + " " + HandleText(handle);
    return static_cast<int>(CallsOf(path, wanted).size());
}

// The handles a call-log line names, in order: the words after library and function (after
// the count on a `waits` line).
inline std::vector<void*> HandlesOf(const std::string& line)
{
    std::istringstream words(line);
    std::string library, call, word;
    words >> library >> call;
    if (call == "waits") words >> word;
    std::vector<void*> handles;
    while (words >> word) handles.push_back(reinterpret_cast<void*>(std::stoull(word, nullptr, 16)));
    return handles;
}

}  // namespace test_common
