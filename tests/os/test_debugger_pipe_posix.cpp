// ReadDebuggerPipe against a debugger stand-in: a thread serving the process's socket.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "crt/os/crt_os.h"
#include "debugger_pipe_cases.h"
#include "tests/common/debugger_server.h"

using test_common::DebuggerServer;

// The three parts cover TMPDIR set, unset and empty; only the first puts a directory other than
// /tmp into the name.
TEST(DebuggerPipe, NameIsTheTemporaryDirectoryAndTheProcessId)
{
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(DebuggerPipeName(4321), "/var/tmp/VALMO_API_DBG_PIPE_4321");
    unsetenv("TMPDIR");
    EXPECT_EQ(DebuggerPipeName(7), "/tmp/VALMO_API_DBG_PIPE_7");
    // An empty TMPDIR counts as unset: the name falls back to /tmp instead of starting at the root
    // directory.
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
        DebuggerServer server({c.message});
        EXPECT_TRUE(server.Ready()) << c.name;
        ExpectPipeRead(c);
    }
}

TEST(DebuggerPipe, NoSocketIsNoPipe)
{
    setenv("TMPDIR", testing::TempDir().c_str(), 1);
    // A socket file left under this process's name is removed first, so that the read meets a path
    // that does not exist.
    unlink(DebuggerPipeName(CurrentProcessId()).c_str());
    char buffer[8] = {};
    EXPECT_EQ(ReadDebuggerPipe(buffer, 7), -1);
}

TEST(DebuggerPipe, PathTooLongForASocketIsNoPipe)
{
    // With /tmp/ in front the directory alone has 205 characters, more than the path field of a
    // Unix socket address can hold (108 bytes on Linux).
    const std::string longDirectory = "/tmp/" + std::string(200, 'd');
    setenv("TMPDIR", longDirectory.c_str(), 1);
    char buffer[8] = {};
    EXPECT_EQ(ReadDebuggerPipe(buffer, 7), -1);
}
