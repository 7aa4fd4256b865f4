// Samplers of shared contexts: one backend sampler per backend context, queries, release,
// a backend's refusal and the version gate of the properties form.
#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

// T must be the exact type of the queried value, since its size is passed as the buffer size. A
// failed query is recorded as a test failure and normally yields a zero value, and the test goes
// on.
template <typename T>
T SamplerValue(cl_sampler sampler, cl_sampler_info name)
{
    T value{};
    EXPECT_EQ(clGetSamplerInfo(sampler, name, sizeof(value), &value, nullptr), CL_SUCCESS);
    return value;
}

// How a sampler is made: clCreateSampler or clCreateSamplerWithProperties.
class SamplerCreation : public ::testing::TestWithParam<bool> {};

// Both forms ask for the same three settings, normalized coordinates, repeat addressing and linear
// filtering, so one set of expectations serves either. The property list is name and value pairs
// closed by a 0. The status pointer may be null, as in OpenCL itself.
cl_sampler MakeSampler(bool withProperties, cl_context context, cl_int* status)
{
    if (!withProperties) return clCreateSampler(context, CL_TRUE, CL_ADDRESS_REPEAT, CL_FILTER_LINEAR, status);
    const cl_sampler_properties properties[] = {CL_SAMPLER_NORMALIZED_COORDS,
                                                CL_TRUE,
                                                CL_SAMPLER_ADDRESSING_MODE,
                                                CL_ADDRESS_REPEAT,
                                                CL_SAMPLER_FILTER_MODE,
                                                CL_FILTER_LINEAR,
                                                0};
    return clCreateSamplerWithProperties(context, properties, status);
}

// Follows one sampler from creation to its last release and checks each phase through the call log
// and the live object counts. The log is reset before each phase; handles needed later must be
// read from it before that.
TEST_P(SamplerCreation, OneBackendSamplerPerBackendAndQueries)
{
    const bool withProperties = GetParam();
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    const std::vector<std::string> order = MapOrder(log);
    ASSERT_EQ(order.size(), 2u);
    // The baseline is taken after the setup and before the sampler, so the differences below come
    // from the sampler alone.
    const LiveCounts start("sampler");
    ResetCallLog();
    // OpenCL statuses are zero or negative, so a start value of 1 shows whether the call wrote the
    // status at all.
    cl_int status = 1;
    cl_sampler sampler = MakeSampler(withProperties, s.m_context, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_NE(sampler, nullptr);
    // Made in map order.
    const char* call = withProperties ? "clCreateSamplerWithProperties" : "clCreateSampler";
    // Collects the backend name of every creation line in log order. Comparing the list with the
    // map order checks sequence and number together: a second creation on one backend would make
    // three entries instead of two and fail.
    std::vector<std::string> made;
    for (const std::string& line : ReadLines(log)) {
        for (const std::string& base : order) {
            if (LineIs(line, base + " " + call)) made.push_back(base);
        }
    }
    EXPECT_EQ(made, order);
    EXPECT_EQ(LiveObjects("quellor", "sampler"), start.m_quellor + 1);
    EXPECT_EQ(LiveObjects("tarnix", "sampler"), start.m_tarnix + 1);

    // Reference count and context by the runtime.
    ResetCallLog();
    EXPECT_EQ(SamplerValue<cl_uint>(sampler, CL_SAMPLER_REFERENCE_COUNT), 1u);
    EXPECT_EQ(clRetainSampler(sampler), CL_SUCCESS);
    // The count of 2 is what the release phase builds on: the sampler needs two releases from
    // here.
    EXPECT_EQ(SamplerValue<cl_uint>(sampler, CL_SAMPLER_REFERENCE_COUNT), 2u);
    EXPECT_EQ(SamplerValue<cl_context>(sampler, CL_SAMPLER_CONTEXT), s.m_context);
    char small[2] = {};
    size_t size = 0;
    EXPECT_EQ(clGetSamplerInfo(sampler, CL_SAMPLER_CONTEXT, sizeof(small), small, &size), CL_INVALID_VALUE);
    // The needed size is reported even though the two-byte buffer was refused, so a caller can
    // retry with enough room.
    EXPECT_EQ(size, sizeof(cl_context));
    EXPECT_EQ(CountCalls(log, "quellor clGetSamplerInfo"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clGetSamplerInfo"), 0);
    // The modes by the lowest backend context's sampler.
    EXPECT_EQ(SamplerValue<cl_bool>(sampler, CL_SAMPLER_NORMALIZED_COORDS), static_cast<cl_bool>(CL_TRUE));
    EXPECT_EQ(SamplerValue<cl_addressing_mode>(sampler, CL_SAMPLER_ADDRESSING_MODE),
              static_cast<cl_addressing_mode>(CL_ADDRESS_REPEAT));
    EXPECT_EQ(SamplerValue<cl_filter_mode>(sampler, CL_SAMPLER_FILTER_MODE),
              static_cast<cl_filter_mode>(CL_FILTER_LINEAR));
    const auto asked = CallsOf(log, order[0] + " clGetSamplerInfo");
    // One line for each of the three modes read above; each answer is fetched from the backend
    // sampler anew.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(CountCalls(log, order[1] + " clGetSamplerInfo"), 0);
    // The check above does not stop the test when it fails, so an empty list must be handled
    // before its first line is used. The handle is kept to recognise the same backend sampler at
    // release, after the log has been reset.
    void* const lowest = asked.empty() ? nullptr : HandlesOf(asked[0])[0];

    // Only the last release gives the backend samplers back, each once.
    ResetCallLog();
    // Takes the count from 2 to 1, which must stay inside the runtime.
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseSampler"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clReleaseSampler"), 0);
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
    // The handle is known only for the backend that answered the queries, so the other one is
    // checked by count alone.
    EXPECT_EQ(CountCalls(log, order[0] + " clReleaseSampler", lowest), 1);
    EXPECT_EQ(CountCalls(log, order[1] + " clReleaseSampler"), 1);
    ExpectLiveBackTo(start);
}

INSTANTIATE_TEST_SUITE_P(Entry, SamplerCreation, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "WithProperties" : "Plain";
});

// A backend that refuses the sampler: its status, and the other backend's sampler is given
// back.
struct SamplerRefusal {
    const char* m_name;
    // Environment variable that tells one backend to fail; the other backend keeps working.
    const char* m_variable;
    // The function to fail and the status it returns, as name=number. The function must be the one
    // m_withProperties selects, or the failure would not be met.
    const char* m_failure;
    bool m_withProperties;
    // The same status as the number in m_failure, by its OpenCL name: -6 is CL_OUT_OF_HOST_MEMORY,
    // -30 is CL_INVALID_VALUE and -5 is CL_OUT_OF_RESOURCES. The runtime passes it on unchanged.
    cl_int m_expected;
};

// Each form is refused once by each backend, so the failure is met both on the first backend asked
// and on the second, where a sampler already made has to be released. The extra row with -30 shows
// that the status is not a fixed one.
const SamplerRefusal kSamplerRefusals[] = {
    {"QuellorPlain", "QUELLOR_FAIL", "clCreateSampler=-6", false, CL_OUT_OF_HOST_MEMORY},
    {"TarnixPlain", "TARNIX_FAIL", "clCreateSampler=-6", false, CL_OUT_OF_HOST_MEMORY},
    {"TarnixPlainInvalidValue", "TARNIX_FAIL", "clCreateSampler=-30", false, CL_INVALID_VALUE},
    {"QuellorWithProperties", "QUELLOR_FAIL", "clCreateSamplerWithProperties=-5", true, CL_OUT_OF_RESOURCES},
    {"TarnixWithProperties", "TARNIX_FAIL", "clCreateSamplerWithProperties=-5", true, CL_OUT_OF_RESOURCES},
};

// Lets googletest print the case name in failure messages instead of the raw bytes of the struct.
void PrintTo(const SamplerRefusal& c, std::ostream* out)
{
    *out << c.m_name;
}

class SamplerRefused : public ::testing::TestWithParam<SamplerRefusal> {};

TEST_P(SamplerRefused, StatusAndNothingLeft)
{
    const SamplerRefusal& c = GetParam();
    // Set before the setup, so the failure is in place when the backends are first used; only
    // sampler creation is named, so the setup itself still succeeds.
    SetEnv(c.m_variable, c.m_failure);
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    const LiveCounts start("sampler");
    cl_int status = 1;
    EXPECT_EQ(MakeSampler(c.m_withProperties, s.m_context, &status), nullptr);
    EXPECT_EQ(status, c.m_expected);
    // The refused creation must leave neither backend with a sampler more than before.
    ExpectLiveBackTo(start);
    // The next sampler is refused alike (the failure fires on every call).
    EXPECT_EQ(MakeSampler(c.m_withProperties, s.m_context, nullptr), nullptr);
    // Repeated with a null status pointer, so cleaning up must not depend on the caller wanting
    // the status.
    ExpectLiveBackTo(start);
}

INSTANTIATE_TEST_SUITE_P(Injected,
                         SamplerRefused,
                         ::testing::ValuesIn(kSamplerRefusals),
                         [](const ::testing::TestParamInfo<SamplerRefusal>& info) { return info.param.m_name; });

TEST(SamplerVersion, PropertiesFormNeedsVersion20)
{
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 1.2 Quellor stand-in");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 1.2 Tarnix stand-in");
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    ResetCallLog();
    // A well-formed list, so the refusal below can only be due to the version.
    const cl_sampler_properties properties[] = {CL_SAMPLER_FILTER_MODE, CL_FILTER_NEAREST, 0};
    // The version comes before the context.
    for (cl_context context : {s.m_context, static_cast<cl_context>(nullptr)}) {
        cl_int status = 1;
        EXPECT_EQ(clCreateSamplerWithProperties(context, properties, &status), nullptr);
        // A null context alone would give CL_INVALID_CONTEXT, as the version 2.0 test below shows;
        // getting CL_INVALID_DEVICE for it proves which check comes first.
        EXPECT_EQ(status, CL_INVALID_DEVICE);
    }
    EXPECT_EQ(CountCalls(log, "quellor clCreateSamplerWithProperties"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clCreateSamplerWithProperties"), 0);
    // The plain form still works.
    cl_sampler sampler = s.Sampler();
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
}

// The counterpart at the lowest version that accepts the form: creation works, and a null context
// is now reported as such.
TEST(SamplerVersion, PropertiesFormAtVersion20)
{
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 2.0 Quellor stand-in");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 2.0 Tarnix stand-in");
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_int status = 1;
    cl_sampler sampler = MakeSampler(true, s.m_context, &status);
    EXPECT_EQ(status, CL_SUCCESS);
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(SamplerValue<cl_filter_mode>(sampler, CL_SAMPLER_FILTER_MODE),
              static_cast<cl_filter_mode>(CL_FILTER_LINEAR));
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
    // Set back to 1 because it holds the result of the creation above, which would hide a call
    // that writes nothing.
    status = 1;
    EXPECT_EQ(clCreateSamplerWithProperties(nullptr, nullptr, &status), nullptr);
    EXPECT_EQ(status, CL_INVALID_CONTEXT);
}

TEST(SamplerLifetime, ContextStaysTheApplicationsHandle)
{
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_sampler sampler = s.Sampler();
    ASSERT_NE(sampler, nullptr);
    // Copied before the release and from then on only compared with the sampler's answer, never
    // passed to a call.
    const cl_context context = s.m_context;
    // The queues and the context go; the sampler still names its context.
    for (cl_int status : s.Release()) EXPECT_EQ(status, CL_SUCCESS);
    EXPECT_EQ(SamplerValue<cl_context>(sampler, CL_SAMPLER_CONTEXT), context);
    // This answer comes from a backend sampler, so that one must also have outlived the
    // application's release of the context.
    EXPECT_EQ(SamplerValue<cl_filter_mode>(sampler, CL_SAMPLER_FILTER_MODE),
              static_cast<cl_filter_mode>(CL_FILTER_NEAREST));
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
    // With the sampler released as well, no backend context may remain. The counts are allowed
    // some time to reach zero.
    EXPECT_TRUE(
        Eventually([] { return LiveObjects("quellor", "context") == 0 && LiveObjects("tarnix", "context") == 0; }));
}

TEST(SamplerChecks, NotASampler)
{
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(16);
    // Null, and two live objects of other kinds: a handle has to be recognised by its kind, not
    // just by being non-null.
    const cl_sampler notSamplers[] = {nullptr, reinterpret_cast<cl_sampler>(buffer),
                                      reinterpret_cast<cl_sampler>(s.m_context)};
    for (cl_sampler bad : notSamplers) {
        EXPECT_EQ(clRetainSampler(bad), CL_INVALID_SAMPLER);
        EXPECT_EQ(clReleaseSampler(bad), CL_INVALID_SAMPLER);
        cl_uint value = 0;
        EXPECT_EQ(clGetSamplerInfo(bad, CL_SAMPLER_REFERENCE_COUNT, sizeof(value), &value, nullptr),
                  CL_INVALID_SAMPLER);
    }
    const cl_context notContexts[] = {nullptr, reinterpret_cast<cl_context>(buffer)};
    for (cl_context bad : notContexts) {
        cl_int status = 1;
        EXPECT_EQ(clCreateSampler(bad, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, &status), nullptr);
        EXPECT_EQ(status, CL_INVALID_CONTEXT);
    }
    // No sampler is ever made in this test, so the counts are compared with zero and need no
    // baseline.
    EXPECT_EQ(LiveObjects("quellor", "sampler"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "sampler"), 0);
    // Success here also shows that the refused clReleaseSampler call on this handle did not use up
    // the buffer's reference.
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

}  // namespace
