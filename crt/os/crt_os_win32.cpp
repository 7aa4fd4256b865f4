// Small OS services on Windows: version code, process id and file names.
#include "crt/os/crt_os.h"

#include <windows.h>

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
static_assert(sizeof(RTL_OSVERSIONINFOW) == 276, "RTL_OSVERSIONINFOW has the size RtlGetVersion expects");

}  // namespace

uint32_t OsVersionCode()
{
    // ntdll is mapped into every Windows process, so the handle is borrowed and must not be freed.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return 0;
    // RtlGetVersion reports the running system, while GetVersionEx depends on the application's
    // manifest.
    FARPROC address = GetProcAddress(ntdll, "RtlGetVersion");
    if (address == nullptr) return 0;
    RtlGetVersionFunction rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(address));
    RTL_OSVERSIONINFOW info = {};
    // The size must be set before the call, as it tells the function which structure it fills.
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtlGetVersion(&info) != 0) return 0;
    // Windows 10.0 build 19045 gives (10 * 10 + 0) * 100000 + 19045 = 10019045.
    return (static_cast<uint32_t>(info.dwMajorVersion) * 10u + static_cast<uint32_t>(info.dwMinorVersion)) * 100000u +
           static_cast<uint32_t>(info.dwBuildNumber);
}

uint32_t CurrentProcessId()
{
    return static_cast<uint32_t>(GetCurrentProcessId());
}

std::string BackendFileName(const char* baseName)
{
    return std::string(baseName != nullptr ? baseName : "") + "64.dll";
}

std::string JoinPath(const std::string& directory, const std::string& file)
{
    return directory + "\\" + file;
}
