// Pure helpers of the platform core: version codes, sharing flags, extension merging, the
// debugger message, the loading rule and the backend library list.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "crt/platform/crt_object.h"
#include "crt/platform/crt_platform.h"

namespace {

// Checks the platform core's helper functions directly, mostly by running tables of inputs and
// expected results through them, without making an OpenCL call. The library list cases share a
// fixture that points VALMO_REGISTRY_FILE at a temporary file, which a case writes before it
// builds the list. The last cases drive the two reference counts of a runtime object and use a
// destructor that increments a counter to see exactly when the object dies.
TEST(ParseVersionCode, RecognizesSecondWord)
{
    const struct {
        const char* m_text;
        uint32_t m_code;
    } cases[] = {
        {"OpenCL 1.1 vendor", 11},
        {"OpenCL 1.2", 12},
        {"OpenCL 2.0 x y z", 20},
        {"OpenCL 2.1 Tarnix stand-in", 21},
        {"  OpenCL\t2.1\n", 21},
        {"Anything 2.1", 21},  // the first word is not examined
        {"OpenCL 2.2 vendor", 0},
        {"OpenCL 3.0 PoCL 3.1", 0},
        {"OpenCL 2.10", 0},
        {"OpenCL 2.1.0", 0},
        {"OpenCL", 0},
        {"", 0},
        {"2.1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseVersionCode(c.m_text), c.m_code) << "'" << c.m_text << "'";
    EXPECT_EQ(ParseVersionCode(nullptr), 0u);
}

TEST(SharingFlagsOf, ExactWordsOnly)
{
    EXPECT_EQ(SharingFlagsOf(""), 0u);
    EXPECT_EQ(SharingFlagsOf("cl_khr_icd cl_khr_gl_sharing"), 1u);
    // Five different words set five different bits: 1 + 2 + 4 + 8 + 16 = 31. The tab separates
    // words just as a space does.
    EXPECT_EQ(SharingFlagsOf("cl_khr_gl_sharing cl_valmo_dx9_media_sharing cl_khr_dx9_media_sharing "
                             "cl_khr_d3d10_sharing\tcl_khr_d3d11_sharing"),
              31u);
    // A known name with a suffix, one with an extra first letter and one cut short set no bit, so
    // a substring search would not do.
    EXPECT_EQ(SharingFlagsOf("cl_khr_gl_sharing_ext xcl_khr_d3d11_sharing cl_khr_d3d10"), 0u);
    // A repeated word sets its bit once: the answer is 16, not 16 + 16 = 32.
    EXPECT_EQ(SharingFlagsOf("cl_khr_d3d11_sharing\ncl_khr_d3d11_sharing"), 16u);
}

// With two lists, a word appears as often as in the list that has fewer of it: "a a b" and "a a a"
// share two a's and give "a a", while "a a b" and "a b b" give "a b". An empty list leaves nothing
// in common.
TEST(MergeExtensionLists, FirstListKeptThenSortedIntersection)
{
    const struct {
        std::vector<std::string> m_lists;
        const char* m_merged;
    } cases[] = {
        {{}, ""},
        {{"x  y\tz"}, "x y z"},
        {{"c a a b"}, "c a a b"},  // one backend: its own order, duplicates kept
        {{"b a c", "c b d"}, "b c"},
        {{"a a b", "a b b"}, "a b"},
        {{"a a b", "a a a"}, "a a"},
        {{"ab a abc", "abc ab a"}, "a ab abc"},  // prefixes sort first
        {{"a b", ""}, ""},
        {{"\n a \r", " a\v\f"}, "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(MergeExtensionLists(c.m_lists), c.m_merged);
}

TEST(ParseDebuggerMessage, FlagBeforeSemicolon)
{
    const struct {
        const char* m_message;
        int m_length;
        bool m_hidden;
    } cases[] = {
        {"1;00000", 7, true},   {"0;00000", 7, false}, {"2;00000", 7, false}, {"1000000", 7, false},  // no ';'
        {"1;000", 5, false},                                                                          // short read
        {" 1;0000", 7, true},  // leading white space skipped
        {"+1;0000", 7, true},   {"-1;0000", 7, false}, {"01;0000", 7, true},  {"11;0000", 7, false},
        {"x;00000", 7, false},  {";000000", 7, false}, {"1x;0000", 7, true},  // digits up to the first non-digit
        {"1\0;0000", 7, false},                                               // the text ends at the first NUL
        {"1;", 7, true},
    };
    for (const auto& c : cases) {
        char buffer[8] = {};
        for (int i = 0; i < 7 && c.m_message[i] != '\0'; ++i) buffer[i] = c.m_message[i];
        EXPECT_EQ(ParseDebuggerMessage(buffer, c.m_length), c.m_hidden) << "'" << c.m_message << "'";
    }
    EXPECT_FALSE(ParseDebuggerMessage(nullptr, 7));
    EXPECT_FALSE(ParseDebuggerMessage("1;00000", -1));
}

// The GPU library's name may stand anywhere in the entry, after a "lib" prefix or a directory. The
// version bound is inclusive: 10014310 passes and 10014309 does not.
TEST(UseLoadBesideRuntime, GpuEntryOnRecentWindowsOnly)
{
    EXPECT_TRUE(UseLoadBesideRuntime("tarnix64.dll", 10014310));
    EXPECT_TRUE(UseLoadBesideRuntime("libtarnix64.so", 10022000));
    EXPECT_TRUE(UseLoadBesideRuntime("C:\\x\\tarnix64.dll", 10014310));
    EXPECT_FALSE(UseLoadBesideRuntime("tarnix64.dll", 10014309));
    EXPECT_FALSE(UseLoadBesideRuntime("tarnix64.dll", 6309600));  // Windows 8.1
    EXPECT_FALSE(UseLoadBesideRuntime("tarnix64.dll", 0));
    EXPECT_FALSE(UseLoadBesideRuntime("Tarnix64.dll", 10014310));  // case-sensitive
    EXPECT_FALSE(UseLoadBesideRuntime("quellor64.dll", 10014310));
}

// The library list reads the registry file named by VALMO_REGISTRY_FILE.
class LibraryList : public ::testing::Test {
protected:
    // Only names the file and does not create it, so a case that writes nothing runs without a
    // registry. The process id keeps parallel test processes apart.
    void SetUp() override
    {
        m_file = ::testing::TempDir() + "platform_registry_" + std::to_string(getpid());
        setenv("VALMO_REGISTRY_FILE", m_file.c_str(), 1);
    }
    void TearDown() override { unlink(m_file.c_str()); }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before BuildLibraryList reads it.
    void WriteRegistry(const std::string& text) { std::ofstream(m_file) << text; }

    std::string m_file;
};

TEST_F(LibraryList, NoRegistryGivesBareNames)
{
    // The old entry must vanish: the list is replaced, not appended to.
    std::vector<std::string> list = {"stale"};
    BuildLibraryList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"libquellor64.so", "libtarnix64.so"}));
}

TEST_F(LibraryList, RegistryPathPrefixesCpuEntry)
{
    WriteRegistry("[SOFTWARE\\Valmo\\OpenCL]\ncpu_path=/opt/runtime\n");
    std::vector<std::string> list;
    BuildLibraryList(list);
    // The runtime adds "/bin/x64/" between the registry value and the library name. The GPU entry
    // is unaffected.
    EXPECT_EQ(list, (std::vector<std::string>{"/opt/runtime/bin/x64/libquellor64.so", "libtarnix64.so"}));
}

TEST_F(LibraryList, ValueTooLongFallsBack)
{
    // The value is 301 characters long, the slash and 300 letters. It is dropped whole rather than
    // cut, leaving the bare CPU name.
    WriteRegistry("[SOFTWARE\\Valmo\\OpenCL]\ncpu_path=/" + std::string(300, 'a') + "\n");
    std::vector<std::string> list;
    BuildLibraryList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"libquellor64.so", "libtarnix64.so"}));
}

}  // namespace

namespace {

// Counts destructions of a runtime object.
class CountedObject : public CrtObject {
public:
    explicit CountedObject(int* destroyed) : m_pDestroyed(destroyed) {}
    ~CountedObject() override { ++*m_pDestroyed; }

private:
    // Not owned; the counter must outlive the object, whose destructor writes to it.
    int* m_pDestroyed;
};

TEST(CrtObjectCounts, ReleaseBelowZeroChangesNothing)
{
    int destroyed = 0;
    CountedObject* object = new CountedObject(&destroyed);
    EXPECT_FALSE(object->HasKind(kCrtKindContext));  // a plain object is of no kind
    EXPECT_EQ(object->Retain(), 2u);
    EXPECT_EQ(object->RetainInternal(), 2u);  // a dependent object's reference
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(object->Release(), 0);  // the application's last reference
    EXPECT_EQ(destroyed, 0);          // still held internally
    EXPECT_EQ(object->Release(), -1);
    EXPECT_EQ(object->UserRefs(), 0);
    EXPECT_EQ(object->InternalRefs(), 1);
    EXPECT_EQ(object->ReleaseInternal(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(CrtObjectCounts, LastUserReleaseDestroysUnheldObject)
{
    int destroyed = 0;
    CountedObject* object = new CountedObject(&destroyed);
    // Gives up the only internal reference too, so the object destroys itself here and the pointer
    // must not be used afterwards.
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
