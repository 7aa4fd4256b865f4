// The report as text: one section per step, then the problems with their fixes.
#include <sstream>

#include "diagnose_os.h"
#include "diagnose_report.h"

namespace diagnose {

namespace {

// Renders a filled Report as text, following the order in which the platform comes up:
// registration, debugger pipe, registry, backends, platform. TextReport calls one function per
// section, all writing to the same stream, and then adds the problems and the result line. The
// sections judge little themselves; they mark and word facts already stored in the report. Collect
// has to run first, and Explain too if the problems are to show up.
const char kOk[] = "  ok    ";
const char kFail[] = "  FAIL  ";
// The three marks are eight characters wide, so the text after them lines up; this one is for
// facts that are neither good nor bad.
const char kInfo[] = "        ";

const char* Mark(bool ok)
{
    return ok ? kOk : kFail;
}

// Quotes make an empty value or stray blanks visible. The content is not escaped, as the text is
// meant for people.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

void Registration(std::ostringstream& out, const Report& report)
{
    const IcdRegistration& icd = report.m_icd;
    out << "ICD loader registration (" << icd.m_loader << ")\n";
    out << kInfo << "reads " << icd.m_source << " (" << icd.m_from << ")";
    // Shown only if the source is missing and a reason was recorded.
    if (!icd.m_sourceFound && !icd.m_sourceError.empty()) out << ": " << icd.m_sourceError;
    out << "\n";
    for (const IcdFile& file : icd.m_files) {
        // The order of these tests matters: loading is checked just for files that name the
        // runtime, so m_loads says nothing until m_namesRuntime is known to be true.
        if (!file.m_read) {
            out << kFail << file.m_file << " is not read: " << file.m_notRead << "\n";
        } else if (!file.m_namesRuntime) {
            out << kInfo << file.m_file << " -> " << file.m_library << " (another platform)\n";
        } else if (!file.m_loads) {
            // The name is quoted as the loader gets it, which helps when a carriage return or
            // blank at its end is what stops the load.
            out << kFail << file.m_file << " -> " << Quoted(file.m_library) << ": does not load: " << file.m_loadError
                << "\n";
        } else {
            // Prints the file that was really loaded, which can differ from the name asked for. A
            // library that loads but is not the runtime still gets FAIL.
            out << Mark(file.m_isRuntime) << file.m_file << " -> " << file.m_loadedFile
                << (file.m_isRuntime ? " (the runtime)" : " (not the Valmo(R) OpenCL runtime)") << "\n";
        }
    }
    for (const std::string& unread : icd.m_unread) out << kFail << unread << " is not read (OCL_ICD_VENDORS)\n";
    // One good record is enough, so this line can say ok below FAIL lines for other files.
    if (icd.Registered()) {
        out << kOk << "the loader loads the runtime " << icd.RuntimeFile() << "\n";
    } else {
        out << kFail << "the runtime is not registered\n";
    }
}

void Debugger(std::ostringstream& out, const Report& report)
{
    const DebuggerFact& debugger = report.m_debugger;
    out << "Debugger pipe\n";
    // m_received starts at -1, so a negative value means nothing was received, while 0 is an
    // answer with an empty message.
    if (debugger.m_received < 0) {
        out << kOk << "no debugger serves " << debugger.m_pipe << ": the platform is not hidden\n";
    } else {
        // The mark is inverted: hiding the platform is the failure, not the presence of a
        // debugger.
        out << Mark(!debugger.m_hides) << debugger.m_pipe << " gave " << debugger.m_received << " bytes "
            << Quoted(debugger.m_message) << ": the platform is " << (debugger.m_hides ? "hidden" : "not hidden")
            << "\n";
    }
    // Pipes of other processes do not concern this one, so they carry no mark.
    for (const std::string& pipe : debugger.m_otherPipes)
        out << kInfo << "served for another process: " << pipe << "\n";
}

void Registry(std::ostringstream& out, const Report& report)
{
    out << "Registry (CPU backend location)\n";
    if (!report.m_registryReported) {
        out << kInfo << "not read\n";
        return;
    }
    const CrtRegistryRead& read = report.m_registry;
    out << kInfo << "source " << read.m_source << " (" << report.m_registryFrom << ")\n";
    // A missing source, key or value is no failure, because the backend is then looked for by
    // name. An overlong path gets FAIL since somebody set it and it is ignored.
    switch (read.m_result) {
    case CrtRegistryResult::kRead: out << kOk << "cpu_path = " << Quoted(read.m_value) << "\n"; break;
    case CrtRegistryResult::kNoSource:
        out << kInfo << "no registry (" << read.m_detail << "): the CPU backend is looked for by name\n";
        break;
    case CrtRegistryResult::kNoKey:
        out << kInfo << "no key SOFTWARE\\Valmo\\OpenCL: the CPU backend is looked for by name\n";
        break;
    case CrtRegistryResult::kNoValue: out << kInfo << "no cpu_path: the CPU backend is looked for by name\n"; break;
    case CrtRegistryResult::kTooLong:
        // The ignored value is still printed so the reader can recognize the setting.
        out << kFail << "cpu_path longer than 259 bytes, ignored: " << Quoted(read.m_value) << "\n";
        break;
    }
}

void Backend(std::ostringstream& out, const BackendFact& backend, size_t index)
{
    // index counts from 0 and the heading from 1, so the first backend is "Backend 1".
    out << "Backend " << index + 1 << ": " << backend.m_role << " (" << backend.m_base << "), entry " << backend.m_entry
        << "\n";
    // Nothing was recorded for such a backend, so the rest of the section would be empty or show
    // defaults.
    if (!backend.m_reached) {
        out << kInfo << "not tried: initialization had already failed\n";
        return;
    }
    if (backend.m_loadReported) {
        const char* rule = backend.m_besideRuntime ? "beside the runtime" : "plain load";
        if (backend.m_loaded) {
            out << kOk << "loaded " << backend.m_load.m_file << " (" << rule << ")\n";
        } else {
            // A failed load shows the path that was asked for, as there is no loaded file; the
            // searched directories follow when they were filled in for a bare name.
            out << kFail << "load " << backend.m_load.m_path << " (" << rule << "): " << backend.m_load.m_error << "\n";
            for (const std::string& directory : backend.m_searched) out << kInfo << "searched " << directory << "\n";
        }
    }
    // Step gives null for a step that was not recorded, and each block below then prints nothing,
    // so a backend that stopped early has a short section.
    if (const StepFact* lookup = backend.Step(CrtBackendStep::kLookupExport)) {
        out << Mark(lookup->m_status == 0) << "clGetExtensionFunctionAddress "
            << (lookup->m_status == 0 ? "exported" : "not exported") << "\n";
    }
    if (const StepFact* entry = backend.Step(CrtBackendStep::kIcdEntry)) {
        out << Mark(entry->m_status == 0) << "clIcdGetPlatformIDsKHR " << (entry->m_status == 0 ? "found" : "not found")
            << "\n";
    }
    if (const StepFact* platform = backend.Step(CrtBackendStep::kPlatform)) {
        out << Mark(platform->m_status == CL_SUCCESS) << "platform: " << StatusName(platform->m_status) << "\n";
    }
    // These two steps differ only in their label, so one loop prints both.
    const std::pair<CrtBackendStep, const char*> strings[] = {{CrtBackendStep::kExtensions, "extensions"},
                                                              {CrtBackendStep::kIcdSuffix, "ICD suffix"}};
    for (const auto& row : strings) {
        const StepFact* fact = backend.Step(row.first);
        if (fact == nullptr) continue;
        if (fact->m_status == CL_SUCCESS) {
            out << kOk << row.second << ": " << fact->m_text << "\n";
        } else {
            out << kFail << row.second << ": " << StatusName(fact->m_status) << "\n";
        }
    }
    if (const StepFact* version = backend.Step(CrtBackendStep::kVersion)) {
        // Three results are possible: the query failed, the text was read and accepted, or it was
        // read and refused. m_value carries the verdict on the text, so it is looked at only after
        // a successful query.
        if (version->m_status != CL_SUCCESS) {
            out << kFail << "version: " << StatusName(version->m_status) << "\n";
        } else {
            out << Mark(version->m_value != 0) << "version " << Quoted(version->m_text) << ": "
                << (version->m_value != 0 ? "accepted" : "refused (only 1.1, 1.2, 2.0 and 2.1)") << "\n";
        }
    }
    if (const StepFact* count = backend.Step(CrtBackendStep::kDeviceCount)) {
        // The mark follows the count, not the status: 0 devices with CL_DEVICE_NOT_FOUND prints
        // FAIL and "0 device(s) (clGetDeviceIDs: CL_DEVICE_NOT_FOUND (-1))".
        out << Mark(count->m_value != 0) << count->m_value
            << " device(s) (clGetDeviceIDs: " << StatusName(count->m_status) << ")\n";
    }
    if (const StepFact* list = backend.Step(CrtBackendStep::kDeviceList)) {
        // Success prints nothing here because the devices themselves follow.
        if (list->m_status != CL_SUCCESS) out << kFail << "device list: " << StatusName(list->m_status) << "\n";
    }
    for (const DeviceFact& device : backend.m_devices) {
        // Type and capabilities are shown only after a successful query; otherwise they may still
        // hold their initial 0. Capabilities are printed as the raw bit mask.
        if (device.m_status == CL_SUCCESS) {
            out << kOk << "device " << device.m_position << ": " << DeviceTypeName(device.m_type)
                << ", execution capabilities " << device.m_execCaps << "\n";
        } else {
            out << kFail << "device " << device.m_position << ": query failed with " << StatusName(device.m_status)
                << "\n";
        }
    }
    // Printed without a mark, because the lines above already show what went right or wrong.
    out << kInfo << "outcome: " << backend.OutcomeName() << "\n";
}

void Platform(std::ostringstream& out, const Report& report)
{
    const PlatformFact& platform = report.m_platform;
    out << "Platform as applications see it\n";
    // m_initResult starts at 1, so a report whose initialization was not run also reads as failed.
    // The return skips names and devices, which have no meaning then.
    if (platform.m_initResult != 0) {
        out << kFail << "initialization failed: clGetPlatformIDs answers CL_OUT_OF_HOST_MEMORY (-6)\n";
        return;
    }
    // An OpenCL version string has a space before its vendor part, so an empty part leaves one at
    // the end: "OpenCL 2.1 " prints as "OpenCL 2.1".
    std::string version = platform.m_version;
    while (!version.empty() && version.back() == ' ') version.pop_back();
    out << kOk << platform.m_name << ", " << version << "\n";
    // The extension matters here only to a loader that drops platforms without it, so for others
    // the line is left out.
    if (report.m_icd.m_requiresKhrIcd) {
        out << Mark(platform.m_hasKhrIcd) << "cl_khr_icd " << (platform.m_hasKhrIcd ? "announced" : "missing") << "\n";
    }
    for (size_t i = 0; i < platform.m_devices.size(); ++i) {
        const PlatformDevice& device = platform.m_devices[i];
        // Devices count from 0, unlike the backend headings. An unavailable device is still
        // listed, with FAIL.
        out << Mark(device.m_available) << "device " << i << ": " << device.m_type << "  " << device.m_name << " ("
            << device.m_backend << (device.m_available ? "" : ", not available") << ")\n";
    }
}

}  // namespace

// Returns the whole text and writes nothing itself; the caller does the output.
std::string TextReport(const Report& report)
{
    std::ostringstream out;
    out << "valmo-diagnose " << report.m_toolVersion << ": what the Valmo(R) OpenCL platform sees\n";
    out << "Runtime code: the discovery and initialization of this build (" << report.m_tool << ")\n\n";
    Registration(out, report);
    out << "\n";
    Debugger(out, report);
    out << "\n";
    Registry(out, report);
    out << "\n";
    for (size_t i = 0; i < report.m_backends.size(); ++i) {
        Backend(out, report.m_backends[i], i);
        out << "\n";
    }
    Platform(out, report);
    out << "\n";
    if (!report.m_problems.empty()) {
        out << "Problems\n";
        for (const Problem& problem : report.m_problems) {
            // Any severity other than "error" is shown as WARN.
            out << (problem.m_severity == "error" ? "  ERROR " : "  WARN  ") << "[" << problem.m_code << "] "
                << problem.m_step << ": " << problem.m_cause << "\n";
            out << "        fix: " << problem.m_fix << "\n";
        }
        out << "\n";
    }
    // The result rests on m_appears, not on the list above: a platform can appear while problems
    // are reported, for example when one backend is missing.
    if (report.m_platform.m_appears) {
        out << "Result: the platform appears with " << report.m_platform.m_devices.size() << " device(s)\n";
    } else {
        out << "Result: the platform does not appear\n";
    }
    return out.str();
}

}  // namespace diagnose
