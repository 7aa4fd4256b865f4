// ReadDebuggerPipe against a debugger stand-in: a thread serving the process's socket.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "crt/os/crt_os.h"

namespace {

// Listens on the debugger socket of this process; one connection gets `message`, then close.
class DebuggerServer {
public:
    explicit DebuggerServer(std::string message) : m_message(std::move(message))
    {
        m_name = DebuggerPipeName(CurrentProcessId());
        unlink(m_name.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_name.c_str(), sizeof(address.sun_path) - 1);
        m_socket = socket(AF_UNIX, SOCK_STREAM, 0);
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_socket, 1) != 0) {
            ADD_FAILURE() << "cannot serve " << m_name;
            return;
        }
        m_thread = std::thread([this] {
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0) return;
            size_t sent = 0;
            while (sent < m_message.size()) {
                const ssize_t n = write(client, m_message.data() + sent, m_message.size() - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            close(client);
        });
    }
    ~DebuggerServer()
    {
        if (m_thread.joinable()) m_thread.join();
        if (m_socket >= 0) close(m_socket);
        unlink(m_name.c_str());
    }

private:
    std::string m_message;
    std::string m_name;
    int m_socket = -1;
    std::thread m_thread;
};

struct PipeCase {
    const char* name;
    std::string message;
    int expected;
};

}  // namespace

TEST(DebuggerPipe, NameIsTheTemporaryDirectoryAndTheProcessId)
{
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(DebuggerPipeName(4321), "/var/tmp/VALMO_API_DBG_PIPE_4321");
    unsetenv("TMPDIR");
    EXPECT_EQ(DebuggerPipeName(7), "/tmp/VALMO_API_DBG_PIPE_7");
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(DebuggerPipeName(0), "/tmp/VALMO_API_DBG_PIPE_0");
}

TEST(DebuggerPipe, ReadsWhatTheDebuggerWrites)
{
    setenv("TMPDIR", testing::TempDir().c_str(), 1);
    const PipeCase cases[] = {
        {"hide", "1;00000", 7},
        {"show", "0;00000", 7},
        {"short message then close", "1;000", 5},
        {"nothing then close", "", 0},
        {"longer message is cut", "1;00000EXTRA", 7},
    };
    for (const PipeCase& c : cases) {
        DebuggerServer server(c.message);
        char buffer[8] = {};
        const int read = ReadDebuggerPipe(buffer, 7);
        EXPECT_EQ(read, c.expected) << c.name;
        if (read > 0) {
            EXPECT_EQ(std::string(buffer, read), c.message.substr(0, read)) << c.name;
        }
        EXPECT_EQ(buffer[7], 0) << c.name;
    }
}

TEST(DebuggerPipe, NoSocketIsNoPipe)
{
    setenv("TMPDIR", testing::TempDir().c_str(), 1);
    unlink(DebuggerPipeName(CurrentProcessId()).c_str());
    char buffer[8] = {};
    EXPECT_EQ(ReadDebuggerPipe(buffer, 7), -1);
}

TEST(DebuggerPipe, PathTooLongForASocketIsNoPipe)
{
    const std::string longDirectory = "/tmp/" + std::string(200, 'd');
    setenv("TMPDIR", longDirectory.c_str(), 1);
    char buffer[8] = {};
    EXPECT_EQ(ReadDebuggerPipe(buffer, 7), -1);
}
