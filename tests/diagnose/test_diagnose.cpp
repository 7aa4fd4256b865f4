// valmo-diagnose in front of the stand-ins: every reason initialization fails or leaves a
// backend out gives its explanation and exit status, in a process of its own; a healthy setup
// lists the devices as the ICD loader gives them; the JSON holds the same facts as the text.
#include <dlfcn.h>

#include "crt/crt_cl.h"
#include "diagnose_test_support.h"

using namespace diagnose_test;

namespace {

// Where a row points the registry's cpu_path.
enum class CpuPath { kNone, kMissingFolder, kEmptyFolder, kNoLookupBackend };

// One row describes a setup and what both the text report and the JSON report must say about it.
// When m_code is NULL the report must list no problems at all, and m_severity is not read.
// Otherwise the named problem must be present, though others may stand beside it.
struct Row {
    // This also becomes the last part of the test's name, so it must be unique among the rows and
    // hold only letters, digits and underscores.
    const char* m_name;
    // These changes are laid over the environment of the test process, so whatever the fixture set
    // still reaches the program.
    Env m_env;
    CpuPath m_cpuPath;
    const char* m_debugger;  // message a debugger gives, or NULL for no debugger
    // Zero also means that the platform must appear to applications; the test ties the two
    // together.
    int m_exit;
    const char* m_code;  // the problem that explains the row, or NULL for none
    // "error" selects the ERROR mark in the text, and other values select WARN.
    const char* m_severity;
    Env m_facts;  // JSON facts the row must show
};

// GoogleTest finds this function through the namespace of Row and uses it to print a parameter by
// name instead of dumping its bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.m_name;
}

// The text with the process id in debugger pipe names replaced: the text and the JSON come
// from two runs.
std::string WithoutPipeIds(std::string text)
{
    const std::string name = "VALMO_API_DBG_PIPE_";
    // For example, a name ending in PIPE_4711 becomes one ending in PIPE_<pid>. The next search
    // starts one character after the current match, so the loop moves on even though the name
    // itself stays in the text.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        size_t end = at + name.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // If no digits follow the name, the replaced range is empty and the mark is simply
        // inserted.
        text.replace(at + name.size(), end - at - name.size(), "<pid>");
    }
    return text;
}

// Each test runs with a temporary directory of its own, so that no debugger pipe of another
// test shows in its report.
class Diagnose : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable is set in this process. The programs started later inherit it, and so does
        // a runtime loaded into the test itself.
        m_tmp = FreshDirectory("tmp");
        test_common::SetEnv("TMPDIR", m_tmp);
    }
    std::string m_tmp;
};

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DiagnoseRow : public Diagnose, public ::testing::WithParamInterface<Row> {};

// Prepares the folder for the given case, writes a registry file that points to it, and returns
// the cpu_path value so that the test can look for it in the report. It must run before the
// program starts, because the child's environment is copied at launch.
std::string SetUpCpuPath(CpuPath kind)
{
    std::string value;
    switch (kind) {
    // This case returns before any registry file is written, so the caller gets an empty string
    // and the registry setting is left alone.
    case CpuPath::kNone: return std::string();
    // The path is only named and never created.
    case CpuPath::kMissingFolder: value = TempPath("no-such-folder"); break;
    case CpuPath::kEmptyFolder:
        value = FreshDirectory("empty-cpu");
        // The subfolder exists but stays empty, so the folder check passes and it is the library
        // that is missing.
        MakeDirectories(value + "/bin/x64");
        break;
    case CpuPath::kNoLookupBackend:
        value = NO_LOOKUP_BACKEND_DIR;
        // The runtime appends /bin/x64 to cpu_path itself, so that ending is cut off here:
        // /build/x/bin/x64 gives /build/x. The directory passed in by the build must end in
        // exactly that text.
        value = value.substr(0, value.size() - std::string("/bin/x64").size());
        break;
    }
    const std::string file = TempPath("registry");
    // The doubled backslashes are C++ escapes; the section name in the file has single ones.
    WriteFile(file, "[SOFTWARE\\Valmo\\OpenCL]\ncpu_path=" + value + "\n");
    test_common::SetEnv("VALMO_REGISTRY_FILE", file);
    return value;
}

TEST_P(DiagnoseRow, ExplainsAndExits)
{
    const Row& row = GetParam();
    const std::string cpuPath = SetUpCpuPath(row.m_cpuPath);

    // The program runs twice on the same setup, once for each output format. Both runs must exit
    // alike, and the facts of the JSON then serve to build the line expected in the text.
    const Outcome text = RunDiagnose({}, row.m_env, row.m_debugger);
    EXPECT_EQ(text.m_status, row.m_exit) << text.m_out;
    const Outcome json = RunDiagnose({"--json"}, row.m_env, row.m_debugger);
    EXPECT_EQ(json.m_status, row.m_exit);
    const auto facts = JsonFacts(json.m_out);
    EXPECT_EQ(Fact(facts, "exit_status"), std::to_string(row.m_exit));
    EXPECT_EQ(Fact(facts, "platform.appears"), row.m_exit == 0 ? "true" : "false");

    if (row.m_code == nullptr) {
        EXPECT_EQ(Fact(facts, "problems.#"), "0") << text.m_out;
        EXPECT_EQ(text.m_out.find("Problems\n"), std::string::npos) << text.m_out;
    } else {
        // The problem is looked up by its code, because its position depends on what else the
        // report found. A result of -1 has to stop the test here, or the paths below would name no
        // entry.
        const int index = ProblemIndex(facts, row.m_code);
        ASSERT_GE(index, 0) << "no " << row.m_code << " in\n" << text.m_out;
        const std::string problem = "problems." + std::to_string(index) + ".";
        EXPECT_EQ(Fact(facts, problem + "severity"), row.m_severity);
        // The text names the same problem, with its cause and then its fix on the next line.
        const std::string cause = Fact(facts, problem + "cause");
        const std::string fix = Fact(facts, problem + "fix");
        // Both marks are eight characters wide. A warning line starts like "  WARN  [no-icd-entry]
        // ", followed by the step, the cause and, on the next line, the fix.
        const std::string mark = std::string(row.m_severity) == "error" ? "  ERROR " : "  WARN  ";
        const std::string line = mark + "[" + row.m_code + "] " + Fact(facts, problem + "step") + ": " + cause + "\n" +
                                 "        fix: " + fix + "\n";
        // Both sides pass through WithoutPipeIds, since the two runs had different process ids and
        // a cause may quote a pipe name.
        EXPECT_NE(WithoutPipeIds(text.m_out).find(WithoutPipeIds(line)), std::string::npos) << line << "\nnot in\n"
                                                                                            << text.m_out;
        // An empty cause or fix would still match the line built from it, so both are checked
        // separately.
        EXPECT_FALSE(cause.empty());
        EXPECT_FALSE(fix.empty());
    }
    for (const auto& fact : row.m_facts) EXPECT_EQ(Fact(facts, fact.first), fact.second) << fact.first;

    if (row.m_cpuPath != CpuPath::kNone) {
        // The registry value read, and the path the runtime made of it.
        EXPECT_EQ(Fact(facts, "registry.result"), "read");
        EXPECT_EQ(Fact(facts, "registry.cpu_path"), cpuPath);
        // The entry and the path handed to the loader must both be cpu_path followed by /bin/x64
        // and the library name.
        EXPECT_EQ(Fact(facts, "backends.0.entry"), cpuPath + "/bin/x64/libquellor64.so");
        EXPECT_EQ(Fact(facts, "backends.0.load.path"), cpuPath + "/bin/x64/libquellor64.so");
        EXPECT_NE(text.m_out.find("cpu_path = \"" + cpuPath + "\""), std::string::npos) << text.m_out;
    }
}

// The dynamic loader's own wording, which follows the library path and a colon in its error text.
const char kNoFile[] = "cannot open shared object file: No such file or directory";

// A backend whose library, ICD entry or platform query is missing or failing is skipped, and the
// other one still gives exit 0. With both entries hidden, the same code turns from a warning into
// an error. A backend that gets further and then fails stops initialization. Two rows initialize
// and still exit 1: the one without cl_khr_icd and the one with a hiding debugger. In a failure
// setting, @2 strikes the second call: the device count succeeds with 1 and the list then fails.
// The debugger message 1;00000 is 7 bytes, hence the received count.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    DiagnoseRow,
    ::testing::Values(
        Row{"MissingCpuLibrary",
            {},
            CpuPath::kEmptyFolder,
            nullptr,
            0,
            "cpu-library-missing",
            "warning",
            {{"backends.0.load.loaded", "false"},
             {"backends.0.outcome", "skipped"},
             {"backends.1.outcome", "added"},
             {"platform.devices.#", "1"},
             {"platform.devices.0.type", "GPU"}}},
        Row{"RegistryPathToMissingFolder",
            {},
            CpuPath::kMissingFolder,
            nullptr,
            0,
            "cpu-path-missing",
            "warning",
            {{"backends.0.outcome", "skipped"}, {"platform.devices.#", "1"}, {"platform.devices.0.backend", "tarnix"}}},
        Row{"LibraryWithoutLookupExport",
            {},
            CpuPath::kNoLookupBackend,
            nullptr,
            1,
            "no-lookup-export",
            "error",
            {{"backends.0.load.loaded", "true"},
             {"backends.0.lookup_export", "false"},
             {"backends.0.outcome", "failed-initialization"},
             {"backends.1.outcome", "not-reached"},
             {"platform.initialized", "false"}}},
        Row{"HiddenIcdEntry",
            {{"QUELLOR_HIDE_ICD_ENTRY", "1"}},
            CpuPath::kNone,
            nullptr,
            0,
            "no-icd-entry",
            "warning",
            {{"backends.0.lookup_export", "true"},
             {"backends.0.icd_entry", "false"},
             {"backends.0.outcome", "skipped"},
             {"platform.devices.#", "1"}}},
        Row{"NoBackendPlatformAtAll",
            {{"QUELLOR_HIDE_ICD_ENTRY", "1"}, {"TARNIX_HIDE_ICD_ENTRY", "1"}},
            CpuPath::kNone,
            nullptr,
            1,
            "no-icd-entry",
            "error",
            {{"backends.1.icd_entry", "false"}, {"platform.initialized", "false"}}},
        Row{"OpenCl30Backend",
            {{"QUELLOR_PLATFORM_VERSION", "OpenCL 3.0 Quellor stand-in"}},
            CpuPath::kNone,
            nullptr,
            1,
            "version-refused",
            "error",
            {{"backends.0.version.text", "OpenCL 3.0 Quellor stand-in"},
             {"backends.0.version.value", "0"},
             {"backends.0.version_accepted", "false"},
             {"backends.1.outcome", "not-reached"},
             {"platform.initialized", "false"}}},
        Row{"OpenCl22GpuBackend",
            {{"TARNIX_PLATFORM_VERSION", "OpenCL 2.2 gpu"}},
            CpuPath::kNone,
            nullptr,
            1,
            "version-refused",
            "error",
            {{"backends.0.version_accepted", "true"}, {"backends.1.version_accepted", "false"}}},
        Row{"BackendWithoutDevices",
            {{"TARNIX_DEVICES", "none"}},
            CpuPath::kNone,
            nullptr,
            1,
            "no-devices",
            "error",
            {{"backends.1.device_count.value", "0"},
             {"backends.1.outcome", "failed-initialization"},
             {"platform.initialized", "false"}}},
        Row{"FailingDeviceQuery",
            {{"QUELLOR_FAIL", "clGetDeviceInfo=-5"}},
            CpuPath::kNone,
            nullptr,
            1,
            "device-query-failed",
            "error",
            {{"backends.0.devices.0.status", "-5"},
             {"backends.0.outcome", "device-failed"},
             // The GPU backend is still brought up before initialization fails.
             {"backends.1.outcome", "added"},
             {"backends.1.devices.0.type", "GPU"},
             {"platform.initialized", "false"}}},
        Row{"FailingDeviceList",
            {{"QUELLOR_FAIL", "clGetDeviceIDs=-5@2"}},
            CpuPath::kNone,
            nullptr,
            1,
            "device-list-failed",
            "error",
            {{"backends.0.device_count.value", "1"}, {"backends.0.device_list.status", "-5"}}},
        Row{"FailingExtensionQuery",
            {{"QUELLOR_FAIL", "clGetPlatformInfo=-5@1"}},
            CpuPath::kNone,
            nullptr,
            1,
            "platform-info-failed",
            "error",
            {{"backends.0.extensions.status", "-5"}, {"backends.0.extensions.text", "null"}}},
        Row{"FailingPlatformQuery",
            {{"TARNIX_FAIL", "clGetPlatformIDs=-1001"}},
            CpuPath::kNone,
            nullptr,
            0,
            "platform-query-failed",
            "warning",
            {{"backends.1.platform.status", "-1001"},
             {"backends.1.outcome", "skipped"},
             {"platform.devices.#", "1"},
             {"platform.devices.0.type", "CPU"}}},
        Row{"ExtensionListWithoutKhrIcd",
            {{"QUELLOR_EXTENSIONS", "cl_khr_fp64"}},
            CpuPath::kNone,
            nullptr,
            1,
            "no-khr-icd",
            "error",
            {{"platform.initialized", "true"}, {"platform.has_cl_khr_icd", "false"}, {"platform.devices.#", "2"}}},
        Row{"DebuggerHidesPlatform",
            {},
            CpuPath::kNone,
            "1;00000",
            1,
            "debugger-hides",
            "error",
            {{"debugger.connected", "true"},
             {"debugger.received", "7"},
             {"debugger.message", "1;00000"},
             {"debugger.hides", "true"},
             {"platform.initialized", "true"},
             {"platform.devices.#", "2"}}},
        Row{"DebuggerShowsPlatform",
            {},
            CpuPath::kNone,
            "0;00000",
            0,
            nullptr,
            nullptr,
            {{"debugger.connected", "true"}, {"debugger.message", "0;00000"}, {"debugger.hides", "false"}}},
        Row{"Healthy",
            {},
            CpuPath::kNone,
            nullptr,
            0,
            nullptr,
            nullptr,
            {{"registration.registered", "true"},
             {"registration.runtime_file", DIAGNOSE_LIB_DIR "/libvalmo_opencl.so"},
             {"debugger.connected", "false"},
             {"debugger.hides", "false"},
             {"backends.#", "2"},
             {"backends.0.role", "CPU"},
             {"backends.0.load.loaded", "true"},
             {"backends.0.icd_suffix.text", "QUELLOR"},
             {"backends.0.version_accepted", "true"},
             {"backends.1.role", "GPU"},
             {"backends.1.icd_suffix.text", "TARNIX"},
             {"backends.1.devices.0.type", "GPU"},
             {"platform.name", "Valmo(R) OpenCL"},
             {"platform.version_code", "21"},
             {"platform.devices.#", "2"},
             {"platform.devices.0.type", "GPU"},
             {"platform.devices.0.backend", "tarnix"},
             {"platform.devices.1.type", "CPU"},
             {"platform.devices.1.backend", "quellor"}}}),
    [](const auto& info) { return std::string(info.param.m_name); });

// Compares the whole error string, so the report must pass on the system's message unchanged, with
// the full path that was tried.
TEST_F(Diagnose, LoadFailureGivesTheSystemsOwnText)
{
    const std::string cpuPath = SetUpCpuPath(CpuPath::kEmptyFolder);
    const auto facts = JsonFacts(RunDiagnose({"--json"}, {}).m_out);
    EXPECT_EQ(Fact(facts, "backends.0.load.error"), cpuPath + "/bin/x64/libquellor64.so: " + kNoFile);
    EXPECT_EQ(Fact(facts, "backends.0.load.rule"), "plain");
}

// Asks the same platform for its devices twice, through the program's report and through the ICD
// loader in this process, and compares them position by position. Both sides see the same
// environment, because the child inherits this one.
TEST_F(Diagnose, DevicesInTheOrderTheIcdLoaderGives)
{
    const Outcome text = RunDiagnose({}, {});
    ASSERT_EQ(text.m_status, 0) << text.m_out;
    const auto facts = JsonFacts(RunDiagnose({"--json"}, {}).m_out);

    // The same platform through the system's ICD loader, in this process.
    void* loader = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loader, nullptr);
    using GetPlatformIds = cl_int (*)(cl_uint, cl_platform_id*, cl_uint*);
    using GetDeviceIds = cl_int (*)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*);
    using GetDeviceInfo = cl_int (*)(cl_device_id, cl_device_info, size_t, void*, size_t*);
    // The functions are taken from the loader's own handle, so the calls go through it and not
    // through another library that exports the same names.
    auto getPlatforms = reinterpret_cast<GetPlatformIds>(dlsym(loader, "clGetPlatformIDs"));
    auto getDevices = reinterpret_cast<GetDeviceIds>(dlsym(loader, "clGetDeviceIDs"));
    auto getInfo = reinterpret_cast<GetDeviceInfo>(dlsym(loader, "clGetDeviceInfo"));
    // A missing function must end the test here, since it would otherwise be called through a null
    // pointer.
    ASSERT_TRUE(getPlatforms != nullptr && getDevices != nullptr && getInfo != nullptr);
    cl_platform_id platforms[8] = {};
    cl_uint count = 0;
    ASSERT_EQ(getPlatforms(8, platforms, &count), CL_SUCCESS);
    // With exactly one platform, platforms[0] can only be the one the program reports on.
    ASSERT_EQ(count, 1u);
    cl_device_id devices[8] = {};
    cl_uint deviceCount = 0;
    ASSERT_EQ(getDevices(platforms[0], CL_DEVICE_TYPE_ALL, 8, devices, &deviceCount), CL_SUCCESS);
    // The counts must agree before the lists are compared by index.
    ASSERT_EQ(Fact(facts, "platform.devices.#"), std::to_string(deviceCount));
    for (cl_uint i = 0; i < deviceCount; ++i) {
        char name[256] = {};
        ASSERT_EQ(getInfo(devices[i], CL_DEVICE_NAME, sizeof(name), name, nullptr), CL_SUCCESS);
        const std::string key = "platform.devices." + std::to_string(i) + ".name";
        EXPECT_EQ(Fact(facts, key), name);
        // The text puts two spaces between type and name, as in "device 0: GPU  " followed by the
        // name.
        EXPECT_NE(text.m_out.find("device " + std::to_string(i) + ": " +
                                  Fact(facts, "platform.devices." + std::to_string(i) + ".type") + "  " + name),
                  std::string::npos)
            << text.m_out;
    }
}

TEST_F(Diagnose, CpuLibraryMissingBesideTheRuntime)
{
    // A copy of the program whose library directory holds only the GPU backend: the CPU
    // backend's bare name is then found nowhere the search goes.
    const std::string root = FreshDirectory("install");
    MakeDirectories(root + "/bin");
    MakeDirectories(root + "/lib");
    const std::string program = root + "/bin/valmo-diagnose";
    {
        // The block closes both streams before the copy is run. That writes out the buffered end
        // of the file, and Linux refuses to execute a file that is still open for writing.
        std::ifstream in(DIAGNOSE_PROGRAM, std::ios::binary);
        std::ofstream out(program, std::ios::binary);
        out << in.rdbuf();
    }
    // A newly written file has no execute permission.
    chmod(program.c_str(), 0755);
    // Only the GPU backend is linked into the copy's library directory. The link can be created
    // because the directory was emptied at the start.
    ASSERT_EQ(
        symlink((std::string(DIAGNOSE_LIB_DIR) + "/libtarnix64.so").c_str(), (root + "/lib/libtarnix64.so").c_str()),
        0);
    // LD_LIBRARY_PATH, which the sanitizer configurations need, points at the copy's libraries.
    const Env env = {{"LD_LIBRARY_PATH", root + "/lib"}};
    const Outcome text = RunProgram(program, {}, env);
    // A missing CPU backend is only a warning as long as the GPU backend still supplies the
    // platform.
    EXPECT_EQ(text.m_status, 0) << text.m_out;
    const auto facts = JsonFacts(RunProgram(program, {"--json"}, env).m_out);
    const int index = ProblemIndex(facts, "cpu-library-missing");
    ASSERT_GE(index, 0) << text.m_out;
    const std::string problem = "problems." + std::to_string(index) + ".";
    // With no cpu_path in play, the library is requested by its bare name, and the system's error
    // repeats that name without a directory.
    EXPECT_EQ(Fact(facts, "backends.0.load.path"), "libquellor64.so");
    EXPECT_EQ(Fact(facts, "backends.0.load.error"), std::string("libquellor64.so: ") + kNoFile);
    // Every directory searched is named, the copy's own library directory among them.
    bool searchedOwn = false;
    // If the list is empty the loop does not run, and the check on searchedOwn after it fails.
    const int searched = std::stoi(Fact(facts, "backends.0.load.searched.#"));
    for (int i = 0; i < searched; ++i) {
        const std::string directory = Fact(facts, "backends.0.load.searched." + std::to_string(i));
        // The directory may be listed as given in LD_LIBRARY_PATH or as a path relative to the
        // program's folder. The comparison is by text, so both spellings are accepted.
        searchedOwn = searchedOwn || directory == root + "/lib" || directory == root + "/bin/../lib";
        EXPECT_NE(Fact(facts, problem + "cause").find(directory), std::string::npos) << directory;
    }
    EXPECT_TRUE(searchedOwn);
    // The fix: the library beside the registered runtime, or a cpu_path.
    EXPECT_NE(Fact(facts, problem + "fix").find("beside the runtime (" + std::string(DIAGNOSE_LIB_DIR) + ")"),
              std::string::npos)
        << Fact(facts, problem + "fix");
    EXPECT_NE(Fact(facts, problem + "fix").find("cpu_path"), std::string::npos);
    // The library was opened through the link in the copy's directory, but the reported file is
    // the one the link points to.
    EXPECT_EQ(Fact(facts, "backends.1.load.file"), std::string(DIAGNOSE_LIB_DIR) + "/libtarnix64.so");
}

TEST_F(Diagnose, DebuggerOfAnotherProcessIsNamed)
{
    // Process id 1 can never belong to the program started here, so this pipe is always another
    // process's.
    const std::string pipe = m_tmp + "/VALMO_API_DBG_PIPE_1";
    // An ordinary empty file is enough, because the report goes by the name in the temporary
    // directory. That directory was emptied in SetUp, so this is entry 0 of the list.
    WriteFile(pipe, "");
    const Outcome text = RunDiagnose({}, {});
    EXPECT_EQ(text.m_status, 0) << text.m_out;
    const auto facts = JsonFacts(RunDiagnose({"--json"}, {}).m_out);
    EXPECT_EQ(Fact(facts, "debugger.other_pipes.0"), pipe);
    const int index = ProblemIndex(facts, "debugger-other-process");
    ASSERT_GE(index, 0) << text.m_out;
    // Another process's debugger does not hide the platform from this one, hence a warning and
    // exit status 0.
    EXPECT_EQ(Fact(facts, "problems." + std::to_string(index) + ".severity"), "warning");
}

TEST_F(Diagnose, UnknownArgumentIsRefused)
{
    const Outcome run = RunDiagnose({"--no-such-option"}, {});
    // Status 2 keeps a wrong command line apart from 0 and 1, the results of a real diagnosis.
    // Only standard output is captured, so the empty text means that no report was begun; a
    // message on standard error would not show here.
    EXPECT_EQ(run.m_status, 2);
    EXPECT_TRUE(run.m_out.empty());
}

}  // namespace
