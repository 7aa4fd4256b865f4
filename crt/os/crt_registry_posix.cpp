// ReadCpuPath on POSIX. The registry stand-in is a text file, /etc/valmo/opencl.reg by
// default, or the file named by VALMO_REGISTRY_FILE:
//
//     [SOFTWARE\Valmo\OpenCL]
//     cpu_path=/opt/valmo/cpu
//
// A line "[name]" opens the key of that name; "value=text" lines below it are its values,
// the text running to the end of the line (a trailing '\r' is dropped, nothing is
// trimmed). Empty lines and lines starting with '#' are ignored. As with the registry, the
// key and the value must both exist, the first "cpu_path" of the key counts, the value must
// fit a 260-byte buffer with its NUL (at most 259 bytes), and its text ends at its first NUL.
#include "crt/os/crt_os.h"

#include <stdlib.h>

#include <fstream>

namespace {

constexpr const char* kDefaultRegistryFile = "/etc/valmo/opencl.reg";
constexpr const char* kCpuPathKey = "[SOFTWARE\\Valmo\\OpenCL]";
constexpr const char* kCpuPathValue = "cpu_path=";
constexpr size_t kValueBufferSize = 260;

const char* RegistryFileName()
{
    const char* name = getenv("VALMO_REGISTRY_FILE");
    return (name != nullptr && name[0] != '\0') ? name : kDefaultRegistryFile;
}

}  // namespace

bool ReadCpuPath(std::string& path)
{
    std::ifstream file(RegistryFileName(), std::ios::in | std::ios::binary);
    if (!file) return false;
    const std::string valuePrefix(kCpuPathValue);
    bool inKey = false;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inKey = (line == kCpuPathKey);
            continue;
        }
        if (!inKey || line.compare(0, valuePrefix.size(), valuePrefix) != 0) continue;
        const std::string value = line.substr(valuePrefix.size());
        if (value.size() + 1 > kValueBufferSize) return false;
        path.assign(value.c_str());  // text up to the first NUL
        path += "/bin/x64";
        return true;
    }
    return false;
}
