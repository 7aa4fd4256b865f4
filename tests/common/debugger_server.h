// A test debugger serving the POSIX debugger socket of this process: each accepted
// connection receives the next message of a list and is closed.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace test_common {

// The socket the runtime connects to: the temporary directory + "/VALMO_API_DBG_PIPE_" + pid.
inline std::string DebuggerSocketPath(pid_t processId = getpid())
{
    const char* directory = getenv("TMPDIR");
    if (directory == nullptr || directory[0] == '\0') directory = "/tmp";
    return std::string(directory) + "/VALMO_API_DBG_PIPE_" + std::to_string(processId);
}

class DebuggerServer {
public:
    // Serves the socket of the process `processId` (this one unless another is given).
    explicit DebuggerServer(std::vector<std::string> messages, pid_t processId = getpid())
        : m_messages(std::move(messages))
    {
        m_path = DebuggerSocketPath(processId);
        unlink(m_path.c_str());
        m_socket = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
        m_ready = m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                  listen(m_socket, 4) == 0;
        if (m_ready) m_thread = std::thread([this] { Serve(); });
    }
    ~DebuggerServer()
    {
        if (m_thread.joinable()) m_thread.join();
        if (m_socket >= 0) close(m_socket);
        unlink(m_path.c_str());
    }
    DebuggerServer(const DebuggerServer&) = delete;
    DebuggerServer& operator=(const DebuggerServer&) = delete;

    bool Ready() const { return m_ready; }

private:
    static constexpr int kAcceptTimeoutMs = 20000;

    void Serve()
    {
        for (const std::string& message : m_messages) {
            // A runtime that never connects must not hang the test.
            pollfd waiting{m_socket, POLLIN, 0};
            if (poll(&waiting, 1, kAcceptTimeoutMs) != 1) return;
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0) return;
            size_t sent = 0;
            while (sent < message.size()) {
                const ssize_t n = write(client, message.data() + sent, message.size() - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            close(client);
        }
    }

    std::vector<std::string> m_messages;
    std::string m_path;
    int m_socket = -1;
    bool m_ready = false;
    std::thread m_thread;
};

}  // namespace test_common
