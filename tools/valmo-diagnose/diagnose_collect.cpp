// Runs the runtime's own discovery and initialization with an observer that records every
// step, then asks the platform what applications would see.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "crt/platform/crt_observer.h"
#include "crt/platform/crt_platform.h"
#include "diagnose_os.h"
#include "diagnose_report.h"

namespace diagnose {

namespace {

// GetCRTInfo question "is this the common runtime".
constexpr cl_uint kCrtInfoIsCommonRuntime = 0x1000;

using GetExtensionFunctionAddressFn = void*(CL_API_CALL*)(const char*);
using CrtInfoFn = cl_uint(CL_API_CALL*)(cl_uint, size_t, void*, size_t*);

// Case is folded on a copy, so "libVALMO.so" and "libvalmo.so" both match. The cast to unsigned
// char is needed because tolower is undefined for a negative char other than EOF.
bool MentionsValmo(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return lower.find("valmo") != std::string::npos;
}

// Loads a library a registration names, as the loader would, and asks it whether it is the
// common runtime. The debugger pipe is not asked: only the lookup of the loader's own entry
// does that, and it is checked through the runtime's code below.
void CheckRegisteredLibrary(IcdFile& file)
{
    CrtLibrary library;
    CrtLoadReport load;
    // Load returns 0 on success. The error text and the file are copied before the early return,
    // so a failed load still leaves its reason for ExplainRegistration.
    file.m_loads = library.Load(file.m_library, &load) == 0;
    file.m_loadError = load.m_error;
    file.m_loadedFile = load.m_file;
    if (!file.m_loads) return;
    auto lookup = reinterpret_cast<GetExtensionFunctionAddressFn>(library.GetSymbol("clGetExtensionFunctionAddress"));
    file.m_hasIcdEntry = lookup != nullptr;
    if (lookup == nullptr) return;
    auto crtInfo = reinterpret_cast<CrtInfoFn>(lookup("GetCRTInfo"));
    // Starts at 0, so a library that returns success without writing an answer does not count as
    // the runtime.
    unsigned char answer = 0;
    size_t size = 0;
    // All four conditions must hold: the function is there, it returns 0, the answer is 1 and its
    // size is one byte. A library that loads but fails any of them is later reported as
    // "icd-not-runtime".
    file.m_isRuntime =
        crtInfo != nullptr && crtInfo(kCrtInfoIsCommonRuntime, 1, &answer, &size) == 0 && answer == 1 && size == 1;
}

// Grows the list on demand, so events may name a backend before Collect has gone through the
// library list. Index 1 on an empty list creates entries 0 and 1. Growing can move the entries, so
// a returned reference must not be kept across a call with a higher index.
BackendFact& BackendAt(Report& report, size_t index)
{
    if (report.m_backends.size() <= index) report.m_backends.resize(index + 1);
    return report.m_backends[index];
}

// The context is the Report that Collect put into the observer. The flag separates "no read was
// reported" from a read that found nothing.
void OnRegistryRead(void* context, const CrtRegistryRead& read)
{
    Report& report = *static_cast<Report*>(context);
    report.m_registryReported = true;
    report.m_registry = read;
}

// Sorts each event into the entry of its backend. Load, device and outcome events have fields of
// their own; the other steps share a container keyed by the step, where a repeated step overwrites
// the earlier fact. Devices are appended instead, in the order they are reported.
void OnBackendStep(void* context, const CrtBackendEvent& event)
{
    Report& report = *static_cast<Report*>(context);
    BackendFact& backend = BackendAt(report, event.m_backend);
    backend.m_reached = true;
    switch (event.m_step) {
    case CrtBackendStep::kLoad:
        backend.m_loadReported = true;
        backend.m_besideRuntime = event.m_besideRuntime;
        backend.m_loaded = event.m_status == 0;
        if (event.m_pLoad != nullptr) backend.m_load = *event.m_pLoad;
        // A backend the runtime unloads after a failed initialization stays in memory until
        // this program ends: a leak checker would otherwise report the state a backend keeps
        // for its process's lifetime as lost once it is unloaded in the middle of the run.
        if (backend.m_loaded) KeepLoaded(backend.m_load.m_file);
        break;
    case CrtBackendStep::kDevice: {
        DeviceFact device;
        // The meaning of m_value depends on the step: here it is the device's position, for
        // kOutcome the outcome as a number.
        device.m_position = static_cast<uint32_t>(event.m_value);
        device.m_status = event.m_status;
        device.m_type = event.m_type;
        device.m_execCaps = event.m_execCaps;
        backend.m_devices.push_back(device);
        break;
    }
    case CrtBackendStep::kOutcome:
        backend.m_hasOutcome = true;
        backend.m_outcome = static_cast<CrtBackendOutcome>(event.m_value);
        break;
    default: {
        StepFact& step = backend.m_steps[event.m_step];
        step.m_status = event.m_status;
        // Keeps a missing text apart from an empty one: m_text is "" in both cases, and the JSON
        // report writes null only for the missing one.
        step.m_hasText = event.m_pText != nullptr;
        step.m_text = event.m_pText != nullptr ? event.m_pText : "";
        step.m_value = event.m_value;
        break;
    }
    }
}

// Null strings are stored as empty ones. The message is taken only when something was received. A
// negative m_received is later read as "not connected", and 0 as connected without a message.
void OnDebuggerPipe(void* context, const CrtDebuggerEvent& event)
{
    Report& report = *static_cast<Report*>(context);
    DebuggerFact& debugger = report.m_debugger;
    debugger.m_asked = true;
    debugger.m_pipe = event.m_pPipe != nullptr ? event.m_pPipe : "";
    debugger.m_received = event.m_received;
    debugger.m_message = event.m_pMessage != nullptr && event.m_received > 0 ? event.m_pMessage : "";
    debugger.m_hides = event.m_hides;
}

// Asks for the size first, then for the text. The size counts the terminating zero, so "GPU" gives
// 4, a buffer of 4 characters, and a string cut back to 3. A failed query or a size of 0 gives an
// empty string.
std::string DeviceString(cl_device_id device, cl_device_info name)
{
    size_t size = 0;
    if (GetDeviceInfo(device, name, 0, nullptr, &size) != CL_SUCCESS || size == 0) return std::string();
    std::string text(size, '\0');
    if (GetDeviceInfo(device, name, size, &text[0], nullptr) != CL_SUCCESS) return std::string();
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Works as DeviceString does, with a null platform handle. A failed query looks the same as an
// empty text to the caller.
std::string PlatformString(cl_platform_info name)
{
    size_t size = 0;
    if (GetPlatformInfo(nullptr, name, 0, nullptr, &size) != CL_SUCCESS || size == 0) return std::string();
    std::string text(size, '\0');
    if (GetPlatformInfo(nullptr, name, size, &text[0], nullptr) != CL_SUCCESS) return std::string();
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Compares whole words separated by white space, because a plain substring search would find
// "cl_khr_icd" inside a longer extension name such as "cl_khr_icd_more".
bool HasWord(const std::string& list, const std::string& word)
{
    size_t start = 0;
    while (start < list.size()) {
        while (start < list.size() && std::isspace(static_cast<unsigned char>(list[start])) != 0) ++start;
        size_t end = start;
        while (end < list.size() && std::isspace(static_cast<unsigned char>(list[end])) == 0) ++end;
        // Trailing white space leaves start and end equal at the end of the list; the end > start
        // test keeps that empty piece from matching an empty word.
        if (list.compare(start, end - start, word) == 0 && end > start) return true;
        start = end;
    }
    return false;
}

// The platform as applications see it, from the runtime's own queries.
void CollectPlatform(Report& report, const std::vector<size_t>& addedEntries)
{
    PlatformFact& platform = report.m_platform;
    platform.m_name = PlatformString(CL_PLATFORM_NAME);
    platform.m_version = PlatformString(CL_PLATFORM_VERSION);
    platform.m_extensions = PlatformString(CL_PLATFORM_EXTENSIONS);
    platform.m_hasKhrIcd = HasWord(platform.m_extensions, "cl_khr_icd");
    cl_uint count = 0;
    // Leaving here keeps the device list empty, which is enough for Explain to decide that the
    // platform does not appear.
    if (GetDeviceIDs(nullptr, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || count == 0) return;
    std::vector<cl_device_id> devices(count);
    if (GetDeviceIDs(nullptr, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr) != CL_SUCCESS) return;
    const CrtGlobals& globals = Globals();
    for (cl_device_id device : devices) {
        PlatformDevice fact;
        cl_device_type type = 0;
        GetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
        fact.m_type = DeviceTypeName(type);
        fact.m_name = DeviceString(device, CL_DEVICE_NAME);
        cl_bool available = CL_TRUE;
        if (GetDeviceInfo(device, CL_DEVICE_AVAILABLE, sizeof(available), &available, nullptr) == CL_SUCCESS) {
            fact.m_available = available != CL_FALSE;
        }
        const DeviceEntry* entry = FindDevice(device);
        // The runtime's backend list is matched to the report through addedEntries, which holds
        // library list positions in ascending order. If library 0 was skipped and library 1 added,
        // addedEntries is {1}, and runtime backend 0 is report entry 1. This relies on the runtime
        // adding backends in library list order.
        for (size_t i = 0; entry != nullptr && i < globals.m_backends.size(); ++i) {
            if (globals.m_backends[i] == entry->m_backend && i < addedEntries.size()) {
                fact.m_backend = report.m_backends[addedEntries[i]].m_base;
            }
        }
        platform.m_devices.push_back(fact);
    }
}

}  // namespace

// The order matters: the registration is checked first, the observer is set before the lookup and
// the initialization that raise its events, and everything needed from the globals is copied
// before they are destroyed.
void Collect(Report& report)
{
    report.m_tool = ThisProgramPath();
    report.m_toolVersion = VALMO_DIAGNOSE_VERSION;
    report.m_icd = ReadIcdRegistration();
    for (IcdFile& file : report.m_icd.m_files) {
        file.m_namesRuntime = MentionsValmo(FileOf(file.m_library));
        // Only files that name the runtime are loaded into this process; libraries of other
        // vendors are left alone.
        if (file.m_read && file.m_namesRuntime) CheckRegisteredLibrary(file);
    }
    report.m_registryFrom = RegistrySourceFrom();

    CreateGlobals();
    if (!GlobalsAvailable()) return;
    CrtObserver observer;
    observer.m_pContext = &report;
    observer.m_pRegistryRead = OnRegistryRead;
    observer.m_pBackendStep = OnBackendStep;
    observer.m_pDebuggerPipe = OnDebuggerPipe;
    SetObserver(observer);

    // The ICD loader first asks for the platform's entry, which is where a debugger hides it.
    LookupExtensionFunction("clIcdGetPlatformIDsKHR");
    report.m_debugger.m_otherPipes = OtherDebuggerPipes(CurrentProcessId());

    report.m_platform.m_initResult = InitializePlatform();
    CrtGlobals& globals = Globals();
    const std::vector<std::string> searched = LibrarySearchDirectories();
    std::vector<size_t> addedEntries;
    // Runs over the whole library list, not just the reported backends, so a library without a
    // single event gets an entry too. ExplainBackend recognizes it by m_reached.
    for (size_t i = 0; i < globals.m_libraryList.size(); ++i) {
        BackendFact& backend = BackendAt(report, i);
        backend.m_entry = globals.m_libraryList[i];
        const bool gpu = backend.m_entry.find("tarnix") != std::string::npos;
        const bool cpu = backend.m_entry.find("quellor") != std::string::npos;
        // A name with neither known part gets a number counted from 1: the entry at index 2
        // becomes "backend 3".
        backend.m_role = gpu ? "GPU" : cpu ? "CPU" : "backend " + std::to_string(i + 1);
        backend.m_base = gpu ? "tarnix" : cpu ? "quellor" : FileOf(backend.m_entry);
        // The searched directories matter only for a name without a slash or backslash that was
        // not taken from beside the runtime. In other cases the list stays empty and ExplainLoad
        // words its message without it.
        const bool bareName = backend.m_entry.find_first_of("\\/") == std::string::npos;
        if (bareName && !backend.m_besideRuntime) backend.m_searched = searched;
        if (backend.m_hasOutcome && backend.m_outcome == CrtBackendOutcome::kAdded) addedEntries.push_back(i);
    }
    report.m_platform.m_versionCode = globals.m_version.load();
    if (report.m_platform.m_initResult == 0) CollectPlatform(report, addedEntries);

    // The observer holds a pointer to the caller's report, so it is replaced by an empty one
    // before teardown.
    SetObserver(CrtObserver());
    DestroyGlobals();
}

}  // namespace diagnose
