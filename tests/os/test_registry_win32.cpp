// ReadCpuPath on Windows. The test process maps HKEY_LOCAL_MACHINE onto a key of its own
// (RegOverridePredefKey), so it needs no administrator rights and never changes the
// machine's registry or what other test processes read from it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "crt/os/crt_os.h"

namespace {

// Checks which directory ReadCpuPath builds from the cpu_path value, and when it reports no path.
// SetUp creates an empty key and maps HKEY_LOCAL_MACHINE onto it, SetValue then writes through
// that mapping, and TearDown lifts the mapping and removes the key. SetValue and ReadCpuPath
// therefore meet at the same private key, and they must run between SetUp and TearDown.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's keys.
        m_root = "Software\\ValmoTest\\" + std::to_string(GetCurrentProcessId());
        // Clears what an earlier process with the same id may have left. The result is ignored
        // because the key is normally absent.
        RegDeleteTreeA(HKEY_CURRENT_USER, m_root.c_str());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, m_root.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &m_override, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_override), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        // Still null when SetUp failed to create the key.
        if (m_override != nullptr) RegCloseKey(m_override);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_root.c_str());
    }
    // Creates the key (under the mapped HKEY_LOCAL_MACHINE) and, when data is given, the value.
    void SetValue(DWORD type, const std::string* data)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Valmo\\OpenCL", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // ValueRules reuses the key for each case, so the old value goes first; with null data the
        // key then really has no value.
        RegDeleteValueA(key, "cpu_path");
        if (data != nullptr) {
            // Stores exactly data->size() bytes, so the caller decides whether a terminator is
            // among them.
            ASSERT_EQ(RegSetValueExA(key, "cpu_path", 0, type, reinterpret_cast<const BYTE*>(data->data()),
                                     static_cast<DWORD>(data->size())),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    std::string m_root;
    HKEY m_override = nullptr;
};

struct RegistryCase {
    const char* name;
    DWORD type;
    std::string data;  // stored bytes, terminator included when there is one
    bool expected;
    std::string path;
};

std::string Terminated(const std::string& text)
{
    // Built from a count and a character, since a "\0" literal would convert to an empty string.
    return text + std::string(1, '\0');
}

}  // namespace

TEST_F(RegistryTest, NoKeyGivesNoPath)
{
    std::string path;
    EXPECT_FALSE(ReadCpuPath(path));
}

TEST_F(RegistryTest, KeyWithoutValueGivesNoPath)
{
    SetValue(REG_SZ, nullptr);
    std::string path;
    EXPECT_FALSE(ReadCpuPath(path));
}

TEST_F(RegistryTest, ValueRules)
{
    // The limit is 260 bytes with any terminator included: 259 + 1 = 260 fits, 260 + 1 = 261 does
    // not.
    const std::string chars259(259, 'a');
    const std::string chars260(260, 'a');
    const RegistryCase cases[] = {
        {"directory", REG_SZ, Terminated("D:\\Runtime"), true, "D:\\Runtime\\bin\\x64"},
        {"empty", REG_SZ, Terminated(""), true, "\\bin\\x64"},
        {"259 characters and NUL fit", REG_SZ, Terminated(chars259), true, chars259 + "\\bin\\x64"},
        {"260 characters and NUL do not fit", REG_SZ, Terminated(chars260), false, ""},
        {"type is not checked", REG_EXPAND_SZ, Terminated("C:\\q"), true, "C:\\q\\bin\\x64"},
        {"text ends at the first NUL", REG_BINARY, std::string("C:\\ab\0cd", 8), true, "C:\\ab\\bin\\x64"},
        {"260 bytes without NUL stay within the buffer", REG_BINARY, chars260, true, chars260 + "\\bin\\x64"},
        {"261 bytes do not fit", REG_BINARY, chars260 + "b", false, ""},
    };
    for (const RegistryCase& c : cases) {
        SetValue(c.type, &c.data);
        std::string path;
        const bool result = ReadCpuPath(path);
        EXPECT_EQ(result, c.expected) << c.name;
        if (result && c.expected) {
            EXPECT_EQ(path, c.path) << c.name;
        }
    }
}
