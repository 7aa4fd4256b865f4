// Turns the facts into problems, each naming its cause and its fix, and the exit status.
#include <cstdlib>

#include "diagnose_os.h"
#include "diagnose_report.h"

namespace diagnose {

namespace {

// Appends to the report's own list, so problems appear in the order they are added. Explain relies
// on that order to pick out the ones that came from backends.
class Problems {
public:
    explicit Problems(Report& report) : m_report(report) {}
    void Add(const char* code,
             const char* severity,
             const std::string& step,
             const std::string& cause,
             const std::string& fix)
    {
        m_report.m_problems.push_back(Problem{code, severity, step, cause, fix});
    }

private:
    Report& m_report;
};

// Only adds the quotes and does not escape quotes inside the text; the JSON report does its own
// escaping afterwards.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The separator is written only once there is text before it, so an empty list gives "" and {"a",
// "b"} gives "a, b".
std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The stand-ins' own variables in the environment, which change what they report.
std::string StandinVariables()
{
    std::string found;
    for (const char* prefix : {"QUELLOR_", "TARNIX_"}) {
        for (const char* name : {"PLATFORM_VERSION", "EXTENSIONS", "DEVICES", "HIDE_ICD_ENTRY", "FAIL", "ENGINE",
                                 "ICD_SUFFIX", "LATER_DEVICE_COUNT"}) {
            const std::string variable = std::string(prefix) + name;
            const char* value = getenv(variable.c_str());
            // The test is for null, so a variable that is set but empty is listed as well.
            if (value != nullptr) found += (found.empty() ? "" : ", ") + variable + "=" + value;
        }
    }
    return found.empty() ? std::string() : " (the stand-in backends read " + found + " from the environment)";
}

// Where a backend loaded by bare name belongs: beside the runtime the ICD loader loads.
std::string RuntimeDirectory(const Report& report)
{
    for (const IcdFile& file : report.m_icd.m_files) {
        // Takes the first file whose library answered as the runtime. An empty result means no
        // registered file did, and ExplainLoad then puts general words in its place.
        if (file.m_isRuntime && !file.m_loadedFile.empty()) return DirectoryOf(file.m_loadedFile);
    }
    return std::string();
}

// Gives a readable subject for messages even when no source was recorded.
std::string RegistryName(const Report& report)
{
    return report.m_registry.m_source.empty() ? std::string("the registry") : report.m_registry.m_source;
}

void ExplainRegistration(const Report& report, Problems& problems)
{
    const IcdRegistration& icd = report.m_icd;
    const bool windows = icd.m_mode == "registry";
    const std::string runtime = RuntimeFileName();
    // This condition is the exact opposite of the second half of the "not-registered" test below,
    // so a report never holds both problems.
    if (!icd.m_sourceFound && icd.m_files.empty()) {
        problems.Add("vendors-missing", "error", "registration",
                     "the ICD loader (" + icd.m_loader + ") reads " + icd.m_source + " (" + icd.m_from +
                         "), which cannot be read: " + icd.m_sourceError +
                         "; the loader never loads the runtime, so no application sees the platform",
                     windows ? "add a REG_DWORD value 0 named by the full path of " + runtime + " under " + icd.m_source
                             : "create " + icd.m_source + " with a file valmo.icd holding the full path of " + runtime +
                                   ", or install the valmo-opencl package");
    }
    // Becomes true only for a file that was read, names the runtime, loads and answers as the
    // runtime. It decides whether "not-registered" is added and how severe the unread files are.
    bool anyRuntime = false;
    for (const IcdFile& file : icd.m_files) {
        if (!file.m_read) {
            // An unread file matters if it names the runtime or if no library is known for it. One
            // that names some other library is passed over in silence.
            if (file.m_namesRuntime || file.m_library.empty()) {
                problems.Add("icd-not-read", "warning", "registration",
                             file.m_file + " is not read by the ICD loader: " + file.m_notRead,
                             windows ? "set the value's type to REG_DWORD and its data to 0"
                                     : "name the file valmo.icd and make it readable, holding the runtime's path");
            }
            continue;
        }
        // Registrations of other vendors were never loaded by Collect, so their load facts say
        // nothing and must not be judged.
        if (!file.m_namesRuntime) continue;
        if (!file.m_loads) {
            // The loader keeps a carriage return as part of the name, so "/opt/libvalmo.so\r" asks
            // for a different file than the one meant. Since the character is hard to see in a
            // message, it gets its own explanation and fix. The empty test must come first,
            // because back() needs at least one character.
            const bool carriageReturn = !file.m_library.empty() && file.m_library.back() == '\r';
            problems.Add("icd-library-fails", "error", "registration",
                         file.m_file + " names " + Quoted(file.m_library) +
                             ", which does not load: " + file.m_loadError +
                             (carriageReturn ? "; the line ends with a carriage return, which the loader keeps" : ""),
                         carriageReturn ? "save " + file.m_file + " with a plain line feed at the end of the line"
                                        : "write the full path of the installed " + runtime + " into " + file.m_file);
        } else if (!file.m_isRuntime) {
            problems.Add("icd-not-runtime", "error", "registration",
                         file.m_file + " names " + file.m_loadedFile +
                             ", which loads but is not the Valmo(R) OpenCL runtime (it does not answer GetCRTInfo)",
                         "write the full path of " + runtime + " into " + file.m_file);
        } else {
            anyRuntime = true;
        }
    }
    // Added on top of the problems of single files: those say what is wrong with a file, this one
    // says what follows for applications.
    if (!anyRuntime && (icd.m_sourceFound || !icd.m_files.empty())) {
        problems.Add("not-registered", "error", "registration",
                     "nothing the ICD loader reads (" + icd.m_source + ", " + icd.m_from + ") registers a working " +
                         runtime + ": the loader never loads the runtime, so no application sees the platform",
                     windows ? "add a REG_DWORD value 0 named by the full path of " + runtime + " under " + icd.m_source
                             : "write " + icd.m_source + (icd.m_mode == "directory" ? "/valmo.icd" : "") +
                                   " holding the full path of " + runtime + ", or install the valmo-opencl package");
    }
    for (const std::string& unread : icd.m_unread) {
        // With a working runtime registered elsewhere the unread file does no harm, so it is a
        // warning; without one it may be the very reason the platform is missing, so it is an
        // error.
        problems.Add("icd-unread-elsewhere", anyRuntime ? "warning" : "error", "registration",
                     unread + " registers the runtime but is not read while OCL_ICD_VENDORS is set (to " +
                         icd.m_source + ")",
                     "unset OCL_ICD_VENDORS, or register the runtime in " + icd.m_source);
    }
}

void ExplainDebugger(const Report& report, Problems& problems)
{
    const DebuggerFact& debugger = report.m_debugger;
    // Hiding in this process is an error and also makes Explain decide that the platform does not
    // appear. Pipes for other processes are warnings, because they do not affect what was measured
    // here.
    if (debugger.m_hides) {
        problems.Add("debugger-hides", "error", "debugger",
                     "an API debugger serves " + debugger.m_pipe + " and answered " + Quoted(debugger.m_message) +
                         ": the runtime then withholds its platform entry from the ICD loader, so the platform is "
                         "hidden from this process",
                     "stop the API debugger or let it show the platform; a pipe left behind by a debugger that has "
                     "ended can be removed");
    }
    for (const std::string& pipe : debugger.m_otherPipes) {
        problems.Add("debugger-other-process", "warning", "debugger",
                     "an API debugger serves " + pipe +
                         " for another process; it may hide the platform from that "
                         "process only",
                     "if that application misses the platform, stop the debugger or let it show the platform");
    }
}

void ExplainRegistry(const Report& report, Problems& problems)
{
    // Only the value that is too long is reported here. A value that was read but leads nowhere
    // comes up in ExplainLoad, where the failed path is known.
    if (report.m_registryReported && report.m_registry.m_result == CrtRegistryResult::kTooLong) {
        problems.Add("cpu-path-too-long", "warning", "registry",
                     "cpu_path in " + RegistryName(report) +
                         " is longer than 259 bytes: the runtime ignores it and looks for the CPU backend by name",
                     "install the CPU runtime under a shorter folder and set cpu_path to it");
    }
}

// A backend that did not load: what was tried, why it failed, and where the library belongs.
void ExplainLoad(const Report& report, const BackendFact& backend, Problems& problems)
{
    // Adds exactly one problem, chosen by how the library was looked for: through cpu_path from
    // the registry, beside the runtime, or by the system's search. The three ways are tested in
    // that order, and each one returns.
    const std::string step = "backend " + backend.m_role;
    const std::string file = FileOf(backend.m_entry);
    const std::string& path = backend.m_load.m_path;
    // The system's text, as the end of a sentence.
    std::string error = backend.m_load.m_error;
    while (!error.empty() && (error.back() == '.' || error.back() == ' ')) error.pop_back();
    // Begins with a space because it follows the full stop that each cause puts after the system's
    // error text. That is also why trailing stops and blanks are stripped from the error above.
    const std::string consequence =
        " The " + backend.m_role + " backend is skipped: the platform shows only the " + "other backend's devices.";
    const bool cpu = backend.m_base == "quellor";
    // Only the CPU backend can be redirected by the registry, and only when a value was actually
    // read; a missing or too long value falls through to the other cases.
    const bool fromRegistry =
        cpu && report.m_registryReported && report.m_registry.m_result == CrtRegistryResult::kRead;
    std::string runtimeDir = RuntimeDirectory(report);
    if (runtimeDir.empty()) runtimeDir = "the runtime's directory";
    if (fromRegistry) {
        const std::string& value = report.m_registry.m_value;
        const std::string directory = DirectoryOf(path);
        // Checks from the outside in, so the message names the first thing that is wrong: the
        // folder in cpu_path, then the library file below it, then the load itself. Testing the
        // file first would blame a missing library when the whole folder is absent.
        if (!IsDirectory(value)) {
            problems.Add("cpu-path-missing", "error", step,
                         "cpu_path in " + RegistryName(report) + " is " + Quoted(value) +
                             ", a folder that does not exist, so " + path + " cannot load: " + error + "." +
                             consequence,
                         "install the CPU runtime so that " + path + " exists, or correct cpu_path in " +
                             RegistryName(report) + " (remove it to load " + file + " beside the runtime)");
        } else if (!IsFile(path)) {
            problems.Add("cpu-library-missing", "error", step,
                         path + " does not exist (cpu_path " + Quoted(value) + " from " + RegistryName(report) +
                             ", then the backend folder " + directory + "): " + error + "." + consequence,
                         "install " + file + " in " + directory + ", or correct cpu_path in " + RegistryName(report));
        } else {
            // The file is there, so its path is not the cause; what remains is the system's error,
            // such as a dependency that cannot be found.
            problems.Add(
                "library-load-failed", "error", step, path + " exists but does not load: " + error + "." + consequence,
                "install what the error names (a library it depends on), or a " + file + " built for this system");
        }
        return;
    }
    // The path beside the runtime is already settled here, so no search directories need to be
    // looked through.
    if (backend.m_besideRuntime) {
        problems.Add(cpu ? "cpu-library-missing" : "gpu-library-missing", "error", step,
                     path + " (beside the runtime) does not load: " + error + "." + consequence,
                     "install " + file + " in " + DirectoryOf(path));
        return;
    }
    std::string foundIn;
    for (const std::string& directory : backend.m_searched) {
        // The first hit is kept, and the empty test also stops further file checks. A file that is
        // found turns the problem from "missing" into "exists but does not load", which needs
        // another fix.
        if (foundIn.empty() && IsFile(directory + "/" + file)) foundIn = directory + "/" + file;
    }
    if (!foundIn.empty()) {
        problems.Add("library-load-failed", "error", step,
                     foundIn + " exists but does not load: " + error + "." + consequence,
                     "install what the error names (a library it depends on), or a " + file + " built for this system");
        return;
    }
    // The directories are listed when they are known; otherwise the sentence speaks of the
    // system's search in general.
    const std::string where = backend.m_searched.empty()
                                  ? std::string("the system's library search")
                                  : "any directory searched (" + Joined(backend.m_searched) + ")";
    std::string fix = "install " + file + " beside the runtime (" + runtimeDir + ")";
    // Only the CPU backend has a second way out through cpu_path. The folder below it is written
    // in the style of the system, judged by whether the runtime's file name contains ".dll".
    if (cpu) {
        fix += ", or set cpu_path in " + RegistryName(report) +
               " to the CPU runtime's installation folder (the runtime then loads <cpu_path>" +
               (RuntimeFileName().find(".dll") != std::string::npos ? "\\bin\\x64\\" : "/bin/x64/") + file + ")";
    }
    problems.Add(cpu ? "cpu-library-missing" : "gpu-library-missing", "error", step,
                 file + " is not in " + where + ": " + error + "." + consequence, fix);
}

// Goes through the steps in a fixed order and returns at the first failure, so a backend adds at
// most one problem, and later steps are not blamed for an earlier cause. A step without a recorded
// fact is a null pointer and is passed over: it was not reported, which is not a failure.
void ExplainBackend(const Report& report, const BackendFact& backend, Problems& problems)
{
    const std::string step = "backend " + backend.m_role;
    // Prefers the file that was really loaded; the entry from the library list stands in when no
    // file is known.
    const std::string file = backend.m_load.m_file.empty() ? backend.m_entry : backend.m_load.m_file;
    const std::string variables = StandinVariables();
    // Comes first because an entry without events has no facts to judge. The backend itself may be
    // fine; an earlier failure ended the initialization.
    if (!backend.m_reached) {
        problems.Add("backend-not-reached", "warning", step,
                     "initialization stopped before the " + backend.m_role + " backend (" + backend.m_entry +
                         ") was tried",
                     "fix the failure named above; this backend is then tried too");
        return;
    }
    // Both flags are needed: without a load event, m_loaded says nothing about the library.
    if (backend.m_loadReported && !backend.m_loaded) {
        ExplainLoad(report, backend, problems);
        return;
    }
    const StepFact* lookup = backend.Step(CrtBackendStep::kLookupExport);
    if (lookup != nullptr && lookup->m_status != 0) {
        problems.Add("no-lookup-export", "error", step,
                     file + " does not export clGetExtensionFunctionAddress, so it is no OpenCL runtime; the "
                            "runtime then fails initialization as a whole",
                     "replace " + file + " with the " + backend.m_role + " runtime (" + backend.m_base +
                         "), or remove it so that the other backend alone makes the platform");
        return;
    }
    const StepFact* entry = backend.Step(CrtBackendStep::kIcdEntry);
    if (entry != nullptr && entry->m_status != 0) {
        problems.Add("no-icd-entry", "error", step,
                     "clGetExtensionFunctionAddress of " + file +
                         " gives no clIcdGetPlatformIDsKHR: the library is no ICD runtime, and the " + backend.m_role +
                         " backend is skipped" + variables,
                     "install a build of the " + backend.m_role + " runtime that provides its ICD entry (cl_khr_icd)");
        return;
    }
    const StepFact* platform = backend.Step(CrtBackendStep::kPlatform);
    if (platform != nullptr && platform->m_status != CL_SUCCESS) {
        problems.Add("platform-query-failed", "error", step,
                     "clIcdGetPlatformIDsKHR of " + file + " failed with " + StatusName(platform->m_status) +
                         ": the backend has no platform, and it is skipped" + variables,
                     "repair the " + backend.m_role +
                         " runtime's own installation (its driver; for the stand-ins "
                         "their engine library, PoCL)");
        return;
    }
    for (const auto& query : {std::make_pair(CrtBackendStep::kExtensions, "CL_PLATFORM_EXTENSIONS"),
                              std::make_pair(CrtBackendStep::kIcdSuffix, "CL_PLATFORM_ICD_SUFFIX_KHR")}) {
        // Extensions are looked at before the suffix, and the first failure ends the function, so
        // the message names one query even if both failed.
        const StepFact* fact = backend.Step(query.first);
        if (fact != nullptr && fact->m_status != CL_SUCCESS) {
            problems.Add("platform-info-failed", "error", step,
                         "the backend's clGetPlatformInfo(" + std::string(query.second) + ") failed with " +
                             StatusName(fact->m_status) + "; this fails initialization as a whole" + variables,
                         "repair or remove " + file);
            return;
        }
    }
    const StepFact* version = backend.Step(CrtBackendStep::kVersion);
    if (version != nullptr && version->m_status != CL_SUCCESS) {
        problems.Add("platform-info-failed", "error", step,
                     "the backend's clGetPlatformInfo(CL_PLATFORM_VERSION) failed with " +
                         StatusName(version->m_status) + "; this fails initialization as a whole" + variables,
                     "repair or remove " + file);
        return;
    }
    // Reached only when the version query itself succeeded, so a value of 0 here means that the
    // text was obtained but not accepted. The text is quoted to show what the backend reported.
    if (version != nullptr && version->m_value == 0) {
        problems.Add("version-refused", "error", step,
                     backend.m_base + " reports " + Quoted(version->m_text) +
                         ": the runtime accepts only backends of OpenCL 1.1, 1.2, 2.0 or 2.1, and one refused backend "
                         "fails initialization as a whole" +
                         variables,
                     "install a " + backend.m_role + " runtime that reports OpenCL 2.1 or older, or remove " + file +
                         " so that the other backend alone makes the platform");
        return;
    }
    const StepFact* count = backend.Step(CrtBackendStep::kDeviceCount);
    // Tests the count, not the status, so a query that failed with a count of 0 is covered as
    // well; its status is named in the message.
    if (count != nullptr && count->m_value == 0) {
        problems.Add("no-devices", "error", step,
                     backend.m_base + " reports no device (clGetDeviceIDs: " + StatusName(count->m_status) +
                         "); a backend without devices fails initialization as a whole" + variables,
                     "let the " + backend.m_role + " runtime find its device (driver, configuration), or remove " +
                         file + " so that the other backend alone makes the platform");
        return;
    }
    const StepFact* list = backend.Step(CrtBackendStep::kDeviceList);
    if (list != nullptr && list->m_status != CL_SUCCESS) {
        problems.Add("device-list-failed", "error", step,
                     "the backend's device list (clGetDeviceIDs) failed with " + StatusName(list->m_status) +
                         "; this fails initialization as a whole" + variables,
                     "repair or remove " + file);
        return;
    }
    for (const DeviceFact& device : backend.m_devices) {
        // Devices that answered are skipped, and the first one that failed is reported with its
        // position. Further failed devices of the same backend are not listed.
        if (device.m_status == CL_SUCCESS) continue;
        problems.Add("device-query-failed", "error", step,
                     "device " + std::to_string(device.m_position) + " of " + backend.m_base +
                         ": clGetDeviceInfo (CL_DEVICE_EXECUTION_CAPABILITIES, then CL_DEVICE_TYPE) failed with " +
                         StatusName(device.m_status) +
                         "; initialization goes on with the other backends, then fails as a whole" + variables,
                     "repair or remove " + file);
        return;
    }
}

void ExplainPlatform(Report& report, Problems& problems, bool backendErrors)
{
    PlatformFact& platform = report.m_platform;
    if (platform.m_initResult != 0) {
        // The general problem is added only when no backend already explains the failure. Either
        // way the function ends here, since without initialization there are no platform facts to
        // check.
        if (!backendErrors) {
            problems.Add("no-device", "error", "initialization",
                         "no backend gave a device, so the runtime has no platform to offer",
                         "install at least one backend (" + Joined({"libquellor64.so", "libtarnix64.so"}) +
                             " on Linux) beside the runtime");
        }
        return;
    }
    // Matters only for a loader that insists on the extension; with other loaders the platform may
    // lack it without a problem.
    if (report.m_icd.m_requiresKhrIcd && !platform.m_hasKhrIcd) {
        problems.Add("no-khr-icd", "error", "platform",
                     "the platform's extensions lack cl_khr_icd (it announces only what every backend announces): "
                     "ocl-icd drops platforms without it",
                     "use backends that both announce cl_khr_icd, or set OCL_ICD_ASSUME_ICD_EXTENSION=1 for the "
                     "applications");
    }
    // An unavailable device is only a warning and has no part in deciding whether the platform
    // appears. Each such device is listed.
    for (const PlatformDevice& device : platform.m_devices) {
        if (device.m_available) continue;
        problems.Add("device-unavailable", "warning", "platform",
                     "device " + Quoted(device.m_name) + " (" + device.m_backend +
                         ") reports it is not available: contexts on it fail",
                     "check the " + device.m_backend + " runtime's device (for the stand-ins, their engine library)");
    }
}

}  // namespace

// Expects the facts from Collect and fills in the problems, m_appears and the exit status, so it
// must run before the report is written out.
void Explain(Report& report)
{
    Problems problems(report);
    ExplainRegistration(report, problems);
    ExplainDebugger(report, problems);
    ExplainRegistry(report, problems);
    // The list sizes before and after the loop mark the problems that came from backends. If
    // registration added two and the backends one, before is 2 and after is 3, and only index 2
    // can be downgraded.
    const size_t before = report.m_problems.size();
    for (const BackendFact& backend : report.m_backends) ExplainBackend(report, backend, problems);
    const size_t after = report.m_problems.size();
    // A skipped backend leaves the platform incomplete; it stops it only when nothing else works.
    if (report.m_platform.m_initResult == 0) {
        for (size_t i = before; i < after; ++i) report.m_problems[i].m_severity = "warning";
    }
    // The last argument is true if the backends added any problem at all, whatever its severity.
    ExplainPlatform(report, problems, after > before);

    PlatformFact& platform = report.m_platform;
    // Each condition can hide the platform by itself: failed initialization, no devices, a
    // debugger that hides it, no registration, or a loader that requires cl_khr_icd when the
    // platform lacks it. The problem list is not consulted, so warnings alone leave the exit
    // status at 0.
    platform.m_appears = platform.m_initResult == 0 && !platform.m_devices.empty() && !report.m_debugger.m_hides &&
                         report.m_icd.Registered() && (platform.m_hasKhrIcd || !report.m_icd.m_requiresKhrIcd);
    report.m_exitStatus = platform.m_appears ? 0 : 1;
}

}  // namespace diagnose
