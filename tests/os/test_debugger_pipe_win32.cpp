// ReadDebuggerPipe against a debugger stand-in: a thread serving this process's named pipe.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "crt/os/crt_os.h"
#include "debugger_pipe_cases.h"

namespace {

// Creates the pipe at once (so the client finds it), then serves one client on a thread:
// writes the message, waits until it was read, and closes.
class DebuggerServer {
public:
    explicit DebuggerServer(std::string message) : m_message(std::move(message))
    {
        const std::string name = DebuggerPipeName(GetCurrentProcessId());
        m_pipe =
            CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
        if (m_pipe == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot create " << name;
            return;
        }
        m_thread = std::thread([this] {
            if (!ConnectNamedPipe(m_pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
            DWORD written = 0;
            if (!m_message.empty())
                WriteFile(m_pipe, m_message.data(), static_cast<DWORD>(m_message.size()), &written, nullptr);
            FlushFileBuffers(m_pipe);
            DisconnectNamedPipe(m_pipe);
        });
    }
    ~DebuggerServer()
    {
        if (m_thread.joinable()) m_thread.join();
        if (m_pipe != INVALID_HANDLE_VALUE) CloseHandle(m_pipe);
    }

private:
    std::string m_message;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    std::thread m_thread;
};

}  // namespace

TEST(DebuggerPipe, ReadsWhatTheDebuggerWrites)
{
    const PipeCase cases[] = {
        {"hide", "1;00000", 7},
        {"show", "0;00000", 7},
        {"short message then close", "1;000", 5},
        {"longer message is cut", "1;00000EXTRA", 7},
    };
    for (const PipeCase& c : cases) {
        DebuggerServer server(c.message);
        ExpectPipeRead(c);
    }
}

TEST(DebuggerPipe, NoPipeIsNoPipe)
{
    char buffer[8] = {};
    EXPECT_EQ(ReadDebuggerPipe(buffer, 7), -1);
}
