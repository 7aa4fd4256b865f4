// Runs valmo-diagnose in a process of its own, with its own environment and, when asked, a
// debugger serving that process's pipe; reads its JSON back through Python's json.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/call_log.h"
#include "tests/common/debugger_server.h"

extern char** environ;

namespace diagnose_test {

using Env = std::vector<std::pair<std::string, std::string>>;

// A value that removes the variable from the program's environment.
const char kUnset[] = "\x7f";

struct Outcome {
    int m_status = -1;
    std::string m_out;
};

inline std::string TempPath(const std::string& stem)
{
    return test_common::SuiteTempPath("diagnose", stem);
}

inline void MakeDirectories(const std::string& path)
{
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        partial += part + "/";
        mkdir(partial.c_str(), 0755);
    }
}

// An empty directory of this process: whatever an earlier process of the same id left goes.
inline std::string FreshDirectory(const std::string& stem)
{
    const std::string path = TempPath(stem);
    std::error_code error;
    std::filesystem::remove_all(path, error);
    MakeDirectories(path);
    return path;
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof(buffer))) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// This process's environment with the changes applied.
inline std::vector<std::string> ChildEnvironment(const Env& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& change : changes) replaced = replaced || change.first == name;
        if (!replaced) result.push_back(text);
    }
    for (const auto& change : changes) {
        if (change.second != kUnset) result.push_back(change.first + "=" + change.second);
    }
    return result;
}

// Runs `program` with `args`; stdout is captured, stderr passes through. The child waits until
// the debugger (if any) serves its pipe before it starts the program.
inline Outcome RunProgram(const std::string& program,
                          const std::vector<std::string>& args,
                          const Env& changes,
                          const char* debuggerMessage = nullptr)
{
    std::vector<std::string> environment = ChildEnvironment(changes);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = args;
    argStrings.insert(argStrings.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    int output[2];
    int start[2];
    Outcome run;
    if (pipe(output) != 0 || pipe(start) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        close(start[1]);
        char go = 0;
        while (read(start[0], &go, 1) < 0 && errno == EINTR) {
        }
        close(start[0]);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(output[1]);
    close(start[0]);
    std::unique_ptr<test_common::DebuggerServer> debugger;
    if (debuggerMessage != nullptr) {
        debugger.reset(new test_common::DebuggerServer({debuggerMessage}, child));
        EXPECT_TRUE(debugger->Ready());
    }
    const char go = 1;
    EXPECT_EQ(write(start[1], &go, 1), 1);
    close(start[1]);
    run.m_out = ReadAll(output[0]);
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

inline Outcome RunDiagnose(const std::vector<std::string>& args,
                           const Env& changes,
                           const char* debuggerMessage = nullptr)
{
    return RunProgram(DIAGNOSE_PROGRAM, args, changes, debuggerMessage);
}

// Every scalar of a JSON document as path=value (see json_facts.py); empty when it does not parse.
inline std::map<std::string, std::string> JsonFacts(const std::string& json)
{
    const std::string file = TempPath("report.json");
    WriteFile(file, json);
    const Outcome run = RunProgram(DIAGNOSE_PYTHON, {DIAGNOSE_JSON_FACTS, file}, {});
    EXPECT_EQ(run.m_status, 0) << "the report is not JSON:\n" << json;
    std::map<std::string, std::string> facts;
    std::stringstream lines(run.m_out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) facts[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return facts;
}

inline std::string Fact(const std::map<std::string, std::string>& facts, const std::string& path)
{
    const auto found = facts.find(path);
    return found == facts.end() ? "<absent>" : found->second;
}

// The codes of the report's problems, in order.
inline std::vector<std::string> ProblemCodes(const std::map<std::string, std::string>& facts)
{
    std::vector<std::string> codes;
    const int count = std::stoi(Fact(facts, "problems.#") == "<absent>" ? "0" : Fact(facts, "problems.#"));
    for (int i = 0; i < count; ++i) codes.push_back(Fact(facts, "problems." + std::to_string(i) + ".code"));
    return codes;
}

inline int ProblemIndex(const std::map<std::string, std::string>& facts, const std::string& code)
{
    const std::vector<std::string> codes = ProblemCodes(facts);
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == code) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace diagnose_test
