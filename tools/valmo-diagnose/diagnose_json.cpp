// The report as one JSON document, for scripts.
#include <sstream>

#include "diagnose_report.h"

namespace diagnose {

namespace {

// Returns the text with its surrounding quotes, so it serves for keys and values alike. Bytes from
// 0x80 up are copied unchanged, so the output keeps the encoding of the input.
std::string Escaped(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass for a control
        // character in the test below; the unsigned copy prevents that.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                static const char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Writes members and elements with the commas between them.
class Json {
public:
    // Counts as an element of its parent, so Key writes the comma if one is due. After the bracket
    // the flag is set again, because the first child needs no comma.
    Json& Open(const char* key, char bracket)
    {
        Key(key);
        m_out << bracket;
        m_first = true;
        return *this;
    }
    // Clearing the flag makes the next sibling start with a comma, even after an empty container.
    // One flag is enough for any depth, because a closed container is always an element already
    // written in its parent. The bracket is not checked against the one that was opened, so
    // callers must pair them.
    Json& Close(char bracket)
    {
        m_out << bracket;
        m_first = false;
        return *this;
    }
    Json& String(const char* key, const std::string& value)
    {
        Key(key);
        m_out << Escaped(value);
        return *this;
    }
    Json& Number(const char* key, long long value)
    {
        Key(key);
        m_out << value;
        return *this;
    }
    Json& Bool(const char* key, bool value)
    {
        Key(key);
        m_out << (value ? "true" : "false");
        return *this;
    }
    // Used where a fact was not observed, so the key stays in the document and scripts can tell
    // "unknown" from false or 0.
    Json& Null(const char* key)
    {
        Key(key);
        m_out << "null";
        return *this;
    }
    std::string Text() const { return m_out.str(); }

private:
    // A NULL key writes an array element.
    void Key(const char* key)
    {
        // The comma is written before an element, not after it, so no writer needs to know whether
        // another follows. Opening an object and writing a=1 and b=2 gives {"a":1,"b":2}.
        if (!m_first) m_out << ",";
        m_first = false;
        if (key != nullptr) m_out << Escaped(key) << ":";
    }

    std::ostringstream m_out;
    bool m_first = true;
};

const char* RegistryResultName(CrtRegistryResult result)
{
    switch (result) {
    case CrtRegistryResult::kRead: return "read";
    case CrtRegistryResult::kNoSource: return "no-source";
    case CrtRegistryResult::kNoKey: return "no-key";
    case CrtRegistryResult::kNoValue: return "no-value";
    case CrtRegistryResult::kTooLong: return "too-long";
    }
    // Reached only for a value outside the named ones, so the report still gets a valid string.
    return "unknown";
}

// Writes null for a step without an event, otherwise an object with status and value. With
// withText the "text" member is present too, and it is null when the backend gave no text, as
// opposed to an empty one.
void Step(Json& json, const char* key, const StepFact* step, bool withText)
{
    if (step == nullptr) {
        json.Null(key);
        return;
    }
    json.Open(key, '{').Number("status", step->m_status);
    if (withText) {
        if (step->m_hasText) {
            json.String("text", step->m_text);
        } else {
            json.Null("text");
        }
    }
    json.Number("value", static_cast<long long>(step->m_value)).Close('}');
}

// Writes one element of the "backends" array, hence the null key. The keys are the same however
// far the backend got; steps that were not reached show as null.
void Backend(Json& json, const BackendFact& backend)
{
    json.Open(nullptr, '{')
        .String("entry", backend.m_entry)
        .String("role", backend.m_role)
        .String("base_name", backend.m_base)
        .String("outcome", backend.OutcomeName());
    if (backend.m_loadReported) {
        json.Open("load", '{')
            .String("rule", backend.m_besideRuntime ? "beside-runtime" : "plain")
            .String("path", backend.m_load.m_path)
            .Bool("loaded", backend.m_loaded)
            .String("error", backend.m_load.m_error)
            .String("file", backend.m_load.m_file)
            .Open("searched", '[');
        // These strings go into the "searched" array opened just above, inside "load"; the two
        // Close calls that follow end the array and then the object.
        for (const std::string& directory : backend.m_searched) json.String(nullptr, directory);
        json.Close(']').Close('}');
    } else {
        json.Null("load");
    }
    const StepFact* lookup = backend.Step(CrtBackendStep::kLookupExport);
    const StepFact* entry = backend.Step(CrtBackendStep::kIcdEntry);
    if (lookup != nullptr) {
        // For this step and the next one status 0 means that the function was found, so it is
        // turned into true; null means the lookup was not reported.
        json.Bool("lookup_export", lookup->m_status == 0);
    } else {
        json.Null("lookup_export");
    }
    if (entry != nullptr) {
        json.Bool("icd_entry", entry->m_status == 0);
    } else {
        json.Null("icd_entry");
    }
    Step(json, "platform", backend.Step(CrtBackendStep::kPlatform), false);
    Step(json, "extensions", backend.Step(CrtBackendStep::kExtensions), true);
    Step(json, "icd_suffix", backend.Step(CrtBackendStep::kIcdSuffix), true);
    const StepFact* version = backend.Step(CrtBackendStep::kVersion);
    Step(json, "version", version, true);
    if (version != nullptr) {
        // A value of 0 marks a version that was refused, so a successful query alone is not
        // enough. ExplainBackend draws the same line.
        json.Bool("version_accepted", version->m_status == CL_SUCCESS && version->m_value != 0);
    } else {
        json.Null("version_accepted");
    }
    Step(json, "device_count", backend.Step(CrtBackendStep::kDeviceCount), false);
    Step(json, "device_list", backend.Step(CrtBackendStep::kDeviceList), false);
    json.Open("devices", '[');
    for (const DeviceFact& device : backend.m_devices) {
        json.Open(nullptr, '{')
            .Number("position", device.m_position)
            .Number("status", device.m_status)
            .String("type", DeviceTypeName(device.m_type))
            .Number("execution_capabilities", static_cast<long long>(device.m_execCaps))
            .Close('}');
    }
    json.Close(']').Close('}');
}

}  // namespace

// Must be called after Explain, which supplies "appears", the problems and the exit status. One
// outer object is opened here and closed at the end, and each section closes what it opens; a
// missing Close would nest the following sections inside it.
std::string JsonReport(const Report& report)
{
    Json json;
    json.Open(nullptr, '{').String("tool", report.m_tool).String("version", report.m_toolVersion);

    const IcdRegistration& icd = report.m_icd;
    json.Open("registration", '{')
        .String("loader", icd.m_loader)
        .String("mode", icd.m_mode)
        .String("source", icd.m_source)
        .String("from", icd.m_from)
        .Bool("source_found", icd.m_sourceFound)
        .String("source_error", icd.m_sourceError)
        .Bool("requires_cl_khr_icd", icd.m_requiresKhrIcd)
        .Bool("registered", icd.Registered())
        .String("runtime_file", icd.RuntimeFile())
        .Open("files", '[');
    for (const IcdFile& file : icd.m_files) {
        json.Open(nullptr, '{')
            .String("file", file.m_file)
            .Bool("read", file.m_read)
            .String("not_read", file.m_notRead)
            .String("library", file.m_library)
            .Bool("names_runtime", file.m_namesRuntime)
            .Bool("loads", file.m_loads)
            .String("load_error", file.m_loadError)
            .String("loaded_file", file.m_loadedFile)
            .Bool("is_runtime", file.m_isRuntime)
            .Close('}');
    }
    json.Close(']').Open("unread", '[');
    for (const std::string& file : icd.m_unread) json.String(nullptr, file);
    json.Close(']').Close('}');

    const DebuggerFact& debugger = report.m_debugger;
    json.Open("debugger", '{')
        .Bool("asked", debugger.m_asked)
        .String("pipe", debugger.m_pipe)
        .Bool("connected", debugger.m_received >= 0)
        .Number("received", debugger.m_received)
        .String("message", debugger.m_message)
        .Bool("hides", debugger.m_hides)
        .Open("other_pipes", '[');
    for (const std::string& pipe : debugger.m_otherPipes) json.String(nullptr, pipe);
    json.Close(']').Close('}');

    if (report.m_registryReported) {
        json.Open("registry", '{')
            .String("source", report.m_registry.m_source)
            .String("from", report.m_registryFrom)
            .String("result", RegistryResultName(report.m_registry.m_result))
            .String("cpu_path", report.m_registry.m_value)
            .String("detail", report.m_registry.m_detail)
            .Close('}');
    } else {
        // Null says that no registry read was reported; a read that found no key or value is an
        // object with that result instead.
        json.Null("registry");
    }

    json.Open("backends", '[');
    for (const BackendFact& backend : report.m_backends) Backend(json, backend);
    json.Close(']');

    const PlatformFact& platform = report.m_platform;
    json.Open("platform", '{')
        .Bool("initialized", platform.m_initResult == 0)
        .Number("version_code", platform.m_versionCode)
        .String("name", platform.m_name)
        .String("version", platform.m_version)
        .String("extensions", platform.m_extensions)
        .Bool("has_cl_khr_icd", platform.m_hasKhrIcd)
        .Bool("appears", platform.m_appears)
        .Open("devices", '[');
    for (const PlatformDevice& device : platform.m_devices) {
        json.Open(nullptr, '{')
            .String("type", device.m_type)
            .String("name", device.m_name)
            .String("backend", device.m_backend)
            .Bool("available", device.m_available)
            .Close('}');
    }
    json.Close(']').Close('}');

    json.Open("problems", '[');
    // Keeps the order in which Explain added the problems: registration, debugger, registry,
    // backends, then platform.
    for (const Problem& problem : report.m_problems) {
        json.Open(nullptr, '{')
            .String("code", problem.m_code)
            .String("severity", problem.m_severity)
            .String("step", problem.m_step)
            .String("cause", problem.m_cause)
            .String("fix", problem.m_fix)
            .Close('}');
    }
    json.Close(']').Number("exit_status", report.m_exitStatus).Close('}');
    return json.Text() + "\n";
}

}  // namespace diagnose
