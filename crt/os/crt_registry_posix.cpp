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

#include <errno.h>
#include <stdlib.h>
#include <string.h>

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

bool ReadCpuPath(std::string& path, CrtRegistryRead* read)
{
    const char* name = RegistryFileName();
    if (read != nullptr) read->m_source = name;
    std::ifstream file(name, std::ios::in | std::ios::binary);
    if (!file) {
        if (read != nullptr) {
            read->m_result = CrtRegistryResult::kNoSource;
            read->m_detail = strerror(errno);
        }
        return false;
    }
    const std::string valuePrefix(kCpuPathValue);
    bool keyFound = false;
    bool inKey = false;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inKey = (line == kCpuPathKey);
            keyFound = keyFound || inKey;
            continue;
        }
        if (!inKey || line.compare(0, valuePrefix.size(), valuePrefix) != 0) continue;
        const std::string value = line.substr(valuePrefix.size());
        if (read != nullptr) read->m_value.assign(value.c_str());
        if (value.size() + 1 > kValueBufferSize) {
            if (read != nullptr) read->m_result = CrtRegistryResult::kTooLong;
            return false;
        }
        path.assign(value.c_str());  // text up to the first NUL
        path += "/bin/x64";
        if (read != nullptr) read->m_result = CrtRegistryResult::kRead;
        return true;
    }
    if (read != nullptr) read->m_result = keyFound ? CrtRegistryResult::kNoValue : CrtRegistryResult::kNoKey;
    return false;
}
