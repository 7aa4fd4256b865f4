// Small OS services on POSIX: version code, process id and file names.
#include "crt/os/crt_os.h"

#include <unistd.h>

uint32_t OsVersionCode()
{
    return 0;  // no Windows version: the GPU backend is loaded by the plain rule
}

uint32_t CurrentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

std::string BackendFileName(const char* baseName)
{
    return std::string("lib") + (baseName != nullptr ? baseName : "") + "64.so";
}

std::string JoinPath(const std::string& directory, const std::string& file)
{
    return directory + "/" + file;
}
