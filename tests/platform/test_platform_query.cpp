// clGetPlatformInfo: fixed answers, size rules, merged version and extension lists, and
// the compiler unload calls.
#include <thread>

#include "platform_test_support.h"

using namespace platform_test;

namespace {

TEST(PlatformQuery, FixedAnswers)
{
    cl_platform_id platform = RuntimePlatform();
    const struct {
        cl_platform_info m_name;
        const char* m_answer;
    } cases[] = {
        {CL_PLATFORM_PROFILE, "FULL_PROFILE"}, {CL_PLATFORM_VERSION, "OpenCL 2.1 "},
        {CL_PLATFORM_NAME, "Valmo(R) OpenCL"}, {CL_PLATFORM_VENDOR, "Valmo(R) Corporation"},
        {CL_PLATFORM_ICD_SUFFIX_KHR, "VALMO"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlatformString(platform, c.m_name), c.m_answer);
        EXPECT_EQ(PlatformString(nullptr, c.m_name), c.m_answer);  // NULL is the runtime's platform
    }
}

TEST(PlatformQuery, SizeRules)
{
    cl_platform_id platform = RuntimePlatform();
    char buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    size_t size = 99;
    // The name has 15 characters, so 15 bytes lack room for the terminating NUL. The call is
    // refused as a whole instead of cutting the text.
    EXPECT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_NAME, 15, buffer, &size), CL_INVALID_VALUE);
    EXPECT_EQ(size, 99u);  // nothing written
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_NAME, 16, buffer, &size), CL_SUCCESS);
    EXPECT_EQ(size, 16u);
    EXPECT_STREQ(buffer, "Valmo(R) OpenCL");
    size = 0;
    // Without a buffer the given size of 3 is not checked, and the full size is still reported.
    EXPECT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_NAME, 3, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_NAME, 0, nullptr, nullptr), CL_SUCCESS);
}

TEST(PlatformQuery, InvalidArguments)
{
    cl_platform_id platform = RuntimePlatform();
    size_t size = 0;
    EXPECT_EQ(clGetPlatformInfo(platform, 0x0906, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetPlatformInfo(platform, 0x1000, 0, nullptr, &size), CL_INVALID_VALUE);
    int notAPlatform = 0;
    EXPECT_EQ(clGetPlatformInfo(reinterpret_cast<cl_platform_id>(&notAPlatform), CL_PLATFORM_NAME, 0, nullptr, &size),
              CL_INVALID_PLATFORM);
    // A backend's own platform is not the runtime's.
    EXPECT_EQ(clGetPlatformInfo(BackendPlatformOf("tarnix"), CL_PLATFORM_NAME, 0, nullptr, &size), CL_INVALID_PLATFORM);
}

TEST(PlatformQuery, VersionIsTheLargestAndGatesHostTimerResolution)
{
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.2 cpu");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 2.0 gpu");
    cl_platform_id platform = RuntimePlatform();
    EXPECT_EQ(PlatformString(platform, CL_PLATFORM_VERSION), "OpenCL 2.0 ");
    cl_ulong resolution = 0;
    EXPECT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_HOST_TIMER_RESOLUTION, sizeof(resolution), &resolution, nullptr),
              CL_INVALID_DEVICE);
    EXPECT_EQ(clUnloadPlatformCompiler(platform), CL_SUCCESS);
}

// Both backends report 1.1, so the largest version is still older than 1.2, where
// clUnloadPlatformCompiler first appeared.
TEST(PlatformQuery, OldestVersionRefusesPlatformCompilerUnload)
{
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.1 cpu");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 1.1 gpu");
    cl_platform_id platform = RuntimePlatform();
    EXPECT_EQ(PlatformString(platform, CL_PLATFORM_VERSION), "OpenCL 1.1 ");
    EXPECT_EQ(clUnloadPlatformCompiler(platform), CL_INVALID_DEVICE);
}

TEST(PlatformQuery, HostTimerResolutionGoesToBackendOfFirstDevice)
{
    const std::string log = EnableCallLog();
    cl_platform_id platform = RuntimePlatform();
    // The backend of the smallest device handle answers.
    cl_platform_id quellor = BackendPlatformOf("quellor");
    cl_platform_id tarnix = BackendPlatformOf("tarnix");
    const cl_device_id cpu = BackendDevicesOf(quellor).at(0);
    const cl_device_id gpu = BackendDevicesOf(tarnix).at(0);
    const char* expected = reinterpret_cast<uintptr_t>(cpu) < reinterpret_cast<uintptr_t>(gpu) ? "quellor" : "tarnix";
    cl_platform_id owner = std::string(expected) == "quellor" ? quellor : tarnix;

    cl_ulong fromRuntime = 0, fromBackend = 0;
    size_t runtimeSize = 0, backendSize = 0;
    const int before = CountCalls(log, std::string(expected) + " clGetPlatformInfo", owner);
    const cl_int status =
        clGetPlatformInfo(platform, CL_PLATFORM_HOST_TIMER_RESOLUTION, sizeof(fromRuntime), &fromRuntime, &runtimeSize);
    EXPECT_EQ(CountCalls(log, std::string(expected) + " clGetPlatformInfo", owner), before + 1);
    EXPECT_EQ(status, IcdOf(owner)->clGetPlatformInfo(owner, CL_PLATFORM_HOST_TIMER_RESOLUTION, sizeof(fromBackend),
                                                      &fromBackend, &backendSize));
    EXPECT_EQ(fromRuntime, fromBackend);
    EXPECT_EQ(runtimeSize, backendSize);
}

TEST(PlatformQuery, MergedExtensionsOfTwoBackendsInSortedOrder)
{
    SetEnv("QUELLOR_EXTENSIONS", "b a c");
    SetEnv("TARNIX_EXTENSIONS", "c b d");
    // Only b and c are in both lists; a is known to the CPU backend alone and d to the GPU backend
    // alone.
    EXPECT_EQ(PlatformString(RuntimePlatform(), CL_PLATFORM_EXTENSIONS), "b c");
}

TEST(PlatformQuery, SingleBackendKeepsItsOrderWithNormalizedSpaces)
{
    // Hiding the GPU backend's entry makes the runtime skip it, so there is no second list to
    // intersect with and no sorting.
    SetEnv("TARNIX_HIDE_ICD_ENTRY", "1");
    KeepStandinsLoadedUnderAsan();
    SetEnv("QUELLOR_EXTENSIONS", "x  y\tz");
    EXPECT_EQ(PlatformString(RuntimePlatform(), CL_PLATFORM_EXTENSIONS), "x y z");
}

TEST(PlatformQuery, LongExtensionAnswerIsCutAt1024Characters)
{
    SetEnv("TARNIX_HIDE_ICD_ENTRY", "1");
    KeepStandinsLoadedUnderAsan();
    // 150 words of 9 characters and a space: 1499 characters joined.
    std::string list;
    for (int i = 0; i < 150; ++i) {
        char word[16];
        // The longest piece is a space, nine characters and the NUL, 11 bytes in all, which fits
        // the 16.
        std::snprintf(word, sizeof(word), "%sext_%05d", i == 0 ? "" : " ", i);
        list += word;
    }
    ASSERT_EQ(list.size(), 1499u);
    list += "x";  // 1500
    SetEnv("QUELLOR_EXTENSIONS", list);
    cl_platform_id platform = RuntimePlatform();
    size_t size = 0;
    ASSERT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_EXTENSIONS, 0, nullptr, &size), CL_SUCCESS);
    // 1024 characters kept plus the NUL.
    EXPECT_EQ(size, 1025u);
    std::vector<char> text(1100, 'z');
    ASSERT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_EXTENSIONS, text.size(), text.data(), &size), CL_SUCCESS);
    // The cut ignores word limits: each word and its space take 10 characters, so 1024 characters
    // hold 102 whole words and then just "ext_".
    EXPECT_EQ(std::string(text.data()), list.substr(0, 1024));
    // The NUL sits at index 1024, so an untouched 'z' right after it shows that nothing was
    // written past the reported size.
    EXPECT_EQ(text[1025], 'z');
    // The size rule applies to the cut text as well: 1024 bytes are one short of the 1025 needed.
    EXPECT_EQ(clGetPlatformInfo(platform, CL_PLATFORM_EXTENSIONS, 1024, text.data(), nullptr), CL_INVALID_VALUE);
}

TEST(PlatformQuery, ConcurrentFirstExtensionQueriesAgree)
{
    SetEnv("QUELLOR_EXTENSIONS", "b a c");
    SetEnv("TARNIX_EXTENSIONS", "c b d");
    // The platform is initialized before the threads start, so they compete only for the first
    // extension query.
    cl_platform_id platform = RuntimePlatform();
    constexpr int kThreads = 8;
    std::string answers[kThreads];
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while threads run. Each
        // thread writes its own string, and the strings are read only after the joins, so no lock
        // is needed.
        threads.emplace_back([&, i] { answers[i] = PlatformString(platform, CL_PLATFORM_EXTENSIONS); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& answer : answers) EXPECT_EQ(answer, "b c");
}

TEST(PlatformQuery, ExtensionQueryBeforeInitializationIsNotKept)
{
    SetEnv("QUELLOR_EXTENSIONS", "b a c");
    SetEnv("TARNIX_EXTENSIONS", "c b d");
    // A NULL platform is answered even before initialization, with an empty list as no backend is
    // known yet. If that answer were kept, the query after initialization would return it instead
    // of "b c".
    EXPECT_EQ(PlatformString(nullptr, CL_PLATFORM_EXTENSIONS), "");
    EXPECT_EQ(PlatformString(RuntimePlatform(), CL_PLATFORM_EXTENSIONS), "b c");
}

TEST(PlatformQuery, UnloadCompilerReachesEveryBackend)
{
    const std::string log = EnableCallLog();
    cl_platform_id platform = RuntimePlatform();
    EXPECT_EQ(clUnloadCompiler(), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clUnloadCompiler"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clUnloadCompiler"), 1);
    EXPECT_EQ(clUnloadPlatformCompiler(platform), CL_SUCCESS);
    EXPECT_EQ(clUnloadPlatformCompiler(nullptr), CL_SUCCESS);
    EXPECT_EQ(clUnloadPlatformCompiler(BackendPlatformOf("quellor")), CL_INVALID_PLATFORM);
}

}  // namespace
