// ReadCpuPath over the registry stand-in file named by VALMO_REGISTRY_FILE.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "crt/os/crt_os.h"

namespace {

// Checks how ReadCpuPath reads a text file that stands in for the registry. For each case
// ReadWithFile writes the content to a temporary file, points VALMO_REGISTRY_FILE at it and
// returns the result. A value counts only below this exact key line and under its exact name, and
// /bin/x64 is appended to it. The cases share one file name, so the file is removed before and
// after each read.
const std::string kKey = "[SOFTWARE\\Valmo\\OpenCL]\n";

struct RegistryCase {
    const char* name;
    std::string content;  // file content; empty: no file at all
    bool expected;
    std::string path;  // expected path when true
};

// The process id keeps test processes that run at the same time from overwriting each other's
// file.
std::string RegistryFile()
{
    return std::string(testing::TempDir()) + "valmo_os_registry_" + std::to_string(getpid()) + ".reg";
}

bool ReadWithFile(const std::string& content, std::string& path)
{
    const std::string file = RegistryFile();
    unlink(file.c_str());
    if (!content.empty()) {
        // The inner scope closes the stream, so the content has been written out before
        // ReadCpuPath opens the file.
        std::ofstream out(file, std::ios::binary);
        out << content;
    }
    setenv("VALMO_REGISTRY_FILE", file.c_str(), 1);
    const bool result = ReadCpuPath(path);
    unlink(file.c_str());
    return result;
}

}  // namespace

TEST(ReadCpuPath, FollowsTheRegistryRules)
{
    const std::string value259(259, 'a');
    const std::string value260(260, 'a');
    // The limit applies to the value, not to the result: 259 bytes and a NUL fill 260, though the
    // finished path has 267. The NUL case passes its length of 16, because a string made from the
    // bare literal would end at the NUL.
    const RegistryCase cases[] = {
        {"plain value", kKey + "cpu_path=/opt/valmo/cpu\n", true, "/opt/valmo/cpu/bin/x64"},
        {"no final newline", kKey + "cpu_path=/opt/q", true, "/opt/q/bin/x64"},
        {"CRLF lines", "[SOFTWARE\\Valmo\\OpenCL]\r\ncpu_path=/opt/q\r\n", true, "/opt/q/bin/x64"},
        {"comments and other values", "# note\n\n" + kKey + "other=1\ncpu_path=/x y\n", true, "/x y/bin/x64"},
        {"first value counts", kKey + "cpu_path=/one\ncpu_path=/two\n", true, "/one/bin/x64"},
        {"empty value", kKey + "cpu_path=\n", true, "/bin/x64"},
        {"text ends at NUL", kKey + std::string("cpu_path=/ab\0cd\n", 16), true, "/ab/bin/x64"},
        {"259 bytes fit", kKey + "cpu_path=" + value259 + "\n", true, value259 + "/bin/x64"},
        {"260 bytes do not fit", kKey + "cpu_path=" + value260 + "\n", false, ""},
        {"no file", "", false, ""},
        {"no key", "[SOFTWARE\\Valmo\\Other]\ncpu_path=/opt/q\n", false, ""},
        {"value outside the key", "cpu_path=/opt/q\n" + kKey, false, ""},
        {"value under a later key", kKey + "[SOFTWARE\\Other]\ncpu_path=/opt/q\n", false, ""},
        {"no value", kKey + "gpu_path=/opt/q\n", false, ""},
        {"value name is exact", kKey + "cpu_path_x=/opt/q\nCPU_PATH=/opt/q\n", false, ""},
    };
    for (const RegistryCase& c : cases) {
        std::string path = "unchanged";
        const bool result = ReadWithFile(c.content, path);
        EXPECT_EQ(result, c.expected) << c.name;
        if (c.expected && result) {
            EXPECT_EQ(path, c.path) << c.name;
        }
    }
}

TEST(ReadCpuPath, MissingRegistryFileGivesNoPath)
{
    setenv("VALMO_REGISTRY_FILE", "/nonexistent/valmo/opencl.reg", 1);
    std::string path;
    EXPECT_FALSE(ReadCpuPath(path));
}
