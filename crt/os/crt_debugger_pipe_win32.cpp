// Debugger pipe client on Windows: the named pipe \\.\pipe\VALMO_API_DBG_PIPE_<pid>.
#include "crt/os/crt_os.h"

#include <windows.h>

// Reads up to the wanted number of bytes from a named pipe whose name carries this process's id,
// opening and closing it on each call.
std::string DebuggerPipeName(uint32_t processId)
{
    return "\\\\.\\pipe\\VALMO_API_DBG_PIPE_" + std::to_string(processId);
}

int ReadDebuggerPipe(char* buffer, int wanted)
{
    if (buffer == nullptr || wanted < 0) return -1;
    std::string name;
    try {
        name = DebuggerPipeName(CurrentProcessId());
    } catch (...) {
        return -1;  // no name, no pipe: nothing hides the platform
    }
    if (!WaitNamedPipeA(name.c_str(), NMPWAIT_WAIT_FOREVER)) return -1;
    HANDLE pipe = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return -1;
    int received = 0;
    while (received < wanted) {
        DWORD count = 0;
        if (!ReadFile(pipe, buffer + received, static_cast<DWORD>(wanted - received), &count, nullptr)) break;
        if (count == 0) break;
        received += static_cast<int>(count);
    }
    CloseHandle(pipe);
    return received;
}
