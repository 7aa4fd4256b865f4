// What valmo-diagnose found: the facts of each step and the problems they show.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "crt/crt_cl.h"
#include "crt/os/crt_os.h"
#include "crt/platform/crt_observer.h"

namespace diagnose {

// One .icd file (or, on Windows, one registry value) the ICD loader considers.
struct IcdFile {
    std::string m_file;     // the .icd file, or the registry value's name
    bool m_read = true;     // the loader reads it
    std::string m_notRead;  // why it does not
    std::string m_library;  // the library it names
    bool m_namesRuntime = false;
    bool m_loads = false;  // checked only for files naming the runtime
    std::string m_loadError;
    std::string m_loadedFile;
    bool m_isRuntime = false;  // the library answers GetCRTInfo as the common runtime
    bool m_hasIcdEntry = false;
};

struct IcdRegistration {
    std::string m_loader;  // "ocl-icd" or "Khronos ICD loader"
    std::string m_mode;    // "directory", "icd-file", "library" or "registry"
    std::string m_source;  // the directory, file, library or key the loader reads
    std::string m_from;    // the variable that chose it, or "default"
    bool m_sourceFound = false;
    std::string m_sourceError;
    std::vector<IcdFile> m_files;
    std::vector<std::string> m_unread;  // Valmo .icd files elsewhere that this loader does not read
    bool m_requiresKhrIcd = false;      // the loader drops platforms without cl_khr_icd
    bool Registered() const;
    // The runtime file the loader loads, or "".
    std::string RuntimeFile() const;
};

struct StepFact {
    cl_int m_status = CL_SUCCESS;
    std::string m_text;
    bool m_hasText = false;
    uint64_t m_value = 0;
};

struct DeviceFact {
    uint32_t m_position = 0;
    cl_int m_status = CL_SUCCESS;
    cl_device_type m_type = 0;
    cl_device_exec_capabilities m_execCaps = 0;
};

struct BackendFact {
    std::string m_entry;
    std::string m_role;  // "CPU" or "GPU"
    std::string m_base;  // "quellor" or "tarnix"
    bool m_reached = false;
    bool m_loadReported = false;
    bool m_besideRuntime = false;
    bool m_loaded = false;
    CrtLoadReport m_load;
    std::map<CrtBackendStep, StepFact> m_steps;
    std::vector<DeviceFact> m_devices;
    bool m_hasOutcome = false;
    CrtBackendOutcome m_outcome = CrtBackendOutcome::kSkipped;
    std::vector<std::string> m_searched;  // directories of the library search, for a bare name

    const StepFact* Step(CrtBackendStep step) const;
    std::string OutcomeName() const;
};

struct DebuggerFact {
    bool m_asked = false;
    std::string m_pipe;
    int m_received = -1;
    std::string m_message;
    bool m_hides = false;
    std::vector<std::string> m_otherPipes;  // pipes served for other processes
};

struct PlatformDevice {
    std::string m_type;
    std::string m_name;
    std::string m_backend;
    bool m_available = true;
};

struct PlatformFact {
    int m_initResult = 1;
    uint32_t m_versionCode = 0;
    std::string m_name;
    std::string m_version;
    std::string m_extensions;
    bool m_hasKhrIcd = false;
    std::vector<PlatformDevice> m_devices;
    bool m_appears = false;
};

struct Problem {
    std::string m_code;      // stable name for scripts
    std::string m_severity;  // "error" (the platform or a backend is missing) or "warning"
    std::string m_step;      // where it shows: "registration", "registry", "backend CPU", ...
    std::string m_cause;
    std::string m_fix;
};

struct Report {
    std::string m_tool;  // this program's file
    std::string m_toolVersion;
    IcdRegistration m_icd;
    bool m_registryReported = false;
    CrtRegistryRead m_registry;
    std::string m_registryFrom;  // how the registry source was chosen
    std::vector<BackendFact> m_backends;
    DebuggerFact m_debugger;
    PlatformFact m_platform;
    std::vector<Problem> m_problems;
    int m_exitStatus = 1;
};

// Text of an OpenCL status code ("CL_OUT_OF_HOST_MEMORY (-6)").
std::string StatusName(cl_int status);
// Names of the type bits ("GPU", "CPU|ACCELERATOR").
std::string DeviceTypeName(cl_device_type type);

// Runs the platform's discovery and initialization with the observer installed and fills
// everything but the problems.
void Collect(Report& report);
// Derives the problems, each with its cause and fix, and the exit status.
void Explain(Report& report);

std::string TextReport(const Report& report);
std::string JsonReport(const Report& report);

}  // namespace diagnose
