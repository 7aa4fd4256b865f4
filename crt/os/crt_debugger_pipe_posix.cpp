// Debugger pipe client on POSIX: a Unix-domain stream socket in the temporary directory.
#include "crt/os/crt_os.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// Connects to a Unix-domain socket named after this process's id and reads up to the wanted number
// of bytes from it. Each call opens and closes its own connection.
std::string DebuggerPipeName(uint32_t processId)
{
    const char* directory = getenv("TMPDIR");
    if (directory == nullptr || directory[0] == '\0') directory = "/tmp";
    return std::string(directory) + "/VALMO_API_DBG_PIPE_" + std::to_string(processId);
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
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof(address.sun_path)) return -1;  // cannot name a socket
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);

    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    if (connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(sock);
        return -1;
    }
    int received = 0;
    while (received < wanted) {
        const ssize_t n = read(sock, buffer + received, static_cast<size_t>(wanted - received));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received += static_cast<int>(n);
    }
    close(sock);
    return received;
}
