// valmo-diagnose on the ICD loader's registration: each way the loader can miss the runtime
// is named, and the tool's verdict agrees with what the system's ICD loader then offers.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>

#include "crt/crt_cl.h"
#include "diagnose_test_support.h"

using namespace diagnose_test;

namespace {

// Runs the diagnose program against broken and working registrations of the runtime and compares
// its report with what the ICD loader offers. Each table row names a registration, which is put
// into the environment and temporary files before anything reads it. The program then runs twice,
// once for its text and once for JSON, and the loader is opened in the test process and asked for
// the platform. The expected exit status ties these together: 0 means registered and offered by
// the loader, 1 means neither. A separate test checks the wording for a carriage return.
enum class Setup {
    kEmptyDirectory,
    kWrongSuffix,
    kMissingLibrary,
    kCarriageReturn,
    kNotTheRuntime,
    kIcdFile,
    kLibrary,
    kVendorPath,
    kVendorPathUnread
};

struct Row {
    const char* m_name;
    Setup m_setup;
    int m_exit;
    const char* m_code;  // NULL: no problem
    // Compared only when m_code is set, so rows without a problem leave it null.
    const char* m_severity;
    // Paths into the JSON report with the expected value as text. A number picks an array element
    // and "#" stands for the element count, so "registration.files.#" is "0" for an empty
    // directory.
    Env m_facts;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.m_name;
}

const std::string kRuntime = std::string(DIAGNOSE_LIB_DIR) + "/libvalmo_opencl.so";

// Points the ICD loader of this process and of the program at the row's registration.
void SetUpRegistration(Setup setup)
{
    const std::string vendors = FreshDirectory("vendors");
    // A value inherited from the caller's environment must not take part in the rows that do not
    // set it.
    unsetenv("OPENCL_VENDOR_PATH");
    // The default for every row is this fresh directory; the cases below fill it, replace the
    // variable or unset it.
    test_common::SetEnv("OCL_ICD_VENDORS", vendors);
    switch (setup) {
    case Setup::kEmptyDirectory: break;
    // The content is a correct library path; the file name alone keeps it from being read.
    case Setup::kWrongSuffix: WriteFile(vendors + "/valmo.icd.disabled", kRuntime + "\n"); break;
    case Setup::kMissingLibrary: WriteFile(vendors + "/valmo.icd", TempPath("gone") + "/libvalmo_opencl.so\n"); break;
    // Only the line feed ends the line, so the carriage return stays in the library name and the
    // load fails.
    case Setup::kCarriageReturn: WriteFile(vendors + "/valmo.icd", kRuntime + "\r\n"); break;
    case Setup::kNotTheRuntime: {
        const std::string impostor = FreshDirectory("impostor") + "/libvalmo_impostor.so";
        // The link has a runtime-like name but leads to another library, so it loads and must
        // still be reported as not being the runtime.
        ASSERT_EQ(symlink((std::string(DIAGNOSE_LIB_DIR) + "/libtarnix64.so").c_str(), impostor.c_str()), 0);
        WriteFile(vendors + "/valmo.icd", impostor + "\n");
        break;
    }
    case Setup::kIcdFile:
        test_common::SetEnv("OCL_ICD_VENDORS", std::string(DIAGNOSE_VENDORS_DIR) + "/valmo.icd");
        break;
    case Setup::kLibrary: test_common::SetEnv("OCL_ICD_VENDORS", kRuntime); break;
    case Setup::kVendorPath:
        // OCL_ICD_VENDORS has to go, because while it is set the directory in OPENCL_VENDOR_PATH
        // is not read, as the next case shows.
        unsetenv("OCL_ICD_VENDORS");
        test_common::SetEnv("OPENCL_VENDOR_PATH", DIAGNOSE_VENDORS_DIR);
        break;
    // OCL_ICD_VENDORS still names the empty directory, so the good registration in the other
    // variable goes unread.
    case Setup::kVendorPathUnread: test_common::SetEnv("OPENCL_VENDOR_PATH", DIAGNOSE_VENDORS_DIR); break;
    }
}

// Whether the system's ICD loader, in this process, offers the platform.
bool LoaderOffersPlatform()
{
    void* loader = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(loader, nullptr);
    // EXPECT_NE records the failure but carries on, and the fatal ASSERT form cannot be used in a
    // function that returns a value.
    if (loader == nullptr) return false;
    using GetPlatformIds = cl_int (*)(cl_uint, cl_platform_id*, cl_uint*);
    using GetPlatformInfo = cl_int (*)(cl_platform_id, cl_platform_info, size_t, void*, size_t*);
    auto getPlatforms = reinterpret_cast<GetPlatformIds>(dlsym(loader, "clGetPlatformIDs"));
    auto getInfo = reinterpret_cast<GetPlatformInfo>(dlsym(loader, "clGetPlatformInfo"));
    cl_platform_id platforms[8] = {};
    cl_uint count = 0;
    // A loader that finds no platform may answer with an error instead of a zero count; both end
    // as not offered.
    if (getPlatforms(8, platforms, &count) != CL_SUCCESS) return false;
    // The count is the number of platforms available, which can exceed the 8 entries of the array.
    for (cl_uint i = 0; i < count && i < 8; ++i) {
        char name[256] = {};
        if (getInfo(platforms[i], CL_PLATFORM_NAME, sizeof(name), name, nullptr) == CL_SUCCESS &&
            std::strcmp(name, "Valmo(R) OpenCL") == 0) {
            return true;
        }
    }
    return false;
}

// Each test runs with a temporary directory of its own, so that no debugger pipe of another
// test shows in its report.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { test_common::SetEnv("TMPDIR", FreshDirectory("tmp")); }
};

// Adds the row parameter to the fixture, so the rows get their own temporary directory just as the
// plain test below does.
class Registration : public RegistrationTest, public ::testing::WithParamInterface<Row> {};

TEST_P(Registration, NamedAndAgreesWithTheLoader)
{
    const Row& row = GetParam();
    SetUpRegistration(row.m_setup);
    const Outcome text = RunDiagnose({}, {});
    EXPECT_EQ(text.m_status, row.m_exit) << text.m_out;
    const auto facts = JsonFacts(RunDiagnose({"--json"}, {}).m_out);
    EXPECT_EQ(Fact(facts, "exit_status"), std::to_string(row.m_exit));
    EXPECT_EQ(Fact(facts, "registration.registered"), row.m_exit == 0 ? "true" : "false");
    if (row.m_code == nullptr) {
        EXPECT_EQ(Fact(facts, "problems.#"), "0") << text.m_out;
    } else {
        const int index = ProblemIndex(facts, row.m_code);
        // Stops here when the code is absent, since a negative index would build a meaningless
        // path below.
        ASSERT_GE(index, 0) << "no " << row.m_code << " in\n" << text.m_out;
        EXPECT_EQ(Fact(facts, "problems." + std::to_string(index) + ".severity"), row.m_severity);
        // The text report must carry the same code, for example "[icd-not-read] registration: ".
        EXPECT_NE(text.m_out.find("[" + std::string(row.m_code) + "] registration: "), std::string::npos) << text.m_out;
    }
    for (const auto& fact : row.m_facts) EXPECT_EQ(Fact(facts, fact.first), fact.second) << fact.first;
    // The loader is asked last, with the same environment the program saw, and must offer the
    // platform exactly when the expected exit status is 0.
    EXPECT_EQ(LoaderOffersPlatform(), row.m_exit == 0);
}

// The lambda at the end turns m_name into the test name suffix, so names must be unique and made
// of letters and digits. Severity and exit status are separate: FileWithoutIcdSuffix is only a
// warning, yet the exit status is 1 because nothing is registered.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    Registration,
    ::testing::Values(
        Row{"EmptyVendorsDirectory",
            Setup::kEmptyDirectory,
            1,
            "not-registered",
            "error",
            {{"registration.mode", "directory"}, {"registration.files.#", "0"}, {"platform.initialized", "true"}}},
        Row{"FileWithoutIcdSuffix",
            Setup::kWrongSuffix,
            1,
            "icd-not-read",
            "warning",
            {{"registration.files.0.read", "false"}, {"registration.files.0.library", ""}}},
        Row{"MissingLibrary",
            Setup::kMissingLibrary,
            1,
            "icd-library-fails",
            "error",
            {{"registration.files.0.loads", "false"}}},
        Row{"LineEndingInCarriageReturn",
            Setup::kCarriageReturn,
            1,
            "icd-library-fails",
            "error",
            {{"registration.files.0.library", kRuntime + "\r"}, {"registration.files.0.loads", "false"}}},
        Row{"LibraryThatIsNotTheRuntime",
            Setup::kNotTheRuntime,
            1,
            "icd-not-runtime",
            "error",
            {{"registration.files.0.loads", "true"}, {"registration.files.0.is_runtime", "false"}}},
        Row{"VendorsNamesOneIcdFile",
            Setup::kIcdFile,
            0,
            nullptr,
            nullptr,
            {{"registration.mode", "icd-file"}, {"registration.files.0.is_runtime", "true"}}},
        Row{"VendorsNamesTheLibrary",
            Setup::kLibrary,
            0,
            nullptr,
            nullptr,
            {{"registration.mode", "library"}, {"registration.files.0.loaded_file", kRuntime}}},
        Row{"VendorPathDirectory",
            Setup::kVendorPath,
            0,
            nullptr,
            nullptr,
            {{"registration.from", "OPENCL_VENDOR_PATH"}, {"registration.source", DIAGNOSE_VENDORS_DIR}}},
        Row{"VendorPathLeftUnread",
            Setup::kVendorPathUnread,
            1,
            "icd-unread-elsewhere",
            "error",
            {{"registration.unread.0", std::string(DIAGNOSE_VENDORS_DIR) + "/valmo.icd"}}}),
    [](const auto& info) { return std::string(info.param.m_name); });

TEST_F(RegistrationTest, CarriageReturnIsNamedWithItsFix)
{
    SetUpRegistration(Setup::kCarriageReturn);
    const auto facts = JsonFacts(RunDiagnose({"--json"}, {}).m_out);
    const int index = ProblemIndex(facts, "icd-library-fails");
    ASSERT_GE(index, 0);
    // Prefix of the problem's fields, for example "problems.0." for the first one.
    const std::string problem = "problems." + std::to_string(index) + ".";
    EXPECT_NE(Fact(facts, problem + "cause").find("carriage return"), std::string::npos);
    EXPECT_NE(Fact(facts, problem + "fix").find("line feed"), std::string::npos);
}

}  // namespace
