// What ReadDebuggerPipe reads from a debugger that writes one message and closes; the test
// serves the message on its own system's pipe while the case is checked.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "crt/os/crt_os.h"

struct PipeCase {
    const char* name;
    std::string message;
    int expected;
};

// Reads 7 bytes at the most: the message's first ones, the byte after them untouched.
inline void ExpectPipeRead(const PipeCase& c)
{
    char buffer[8] = {};
    const int read = ReadDebuggerPipe(buffer, 7);
    EXPECT_EQ(read, c.expected) << c.name;
    if (read > 0) {
        EXPECT_EQ(std::string(buffer, read), c.message.substr(0, read)) << c.name;
    }
    EXPECT_EQ(buffer[7], 0) << c.name;
}
