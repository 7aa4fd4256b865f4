// Configuration of a stand-in backend, read once from its environment variables.
#pragma once

#include "standin_cl.h"

#include <string>
#include <vector>

// The identity a library is built with (CPU quellor or GPU tarnix).
struct SiIdentity {
    bool m_isGpu;
    const char* m_library;  // "quellor" / "tarnix": call-log name
    const char* m_prefix;   // "QUELLOR_" / "TARNIX_"
    const char* m_title;    // "Quellor" / "Tarnix"
};
extern const SiIdentity g_siIdentity;

// One configured device.
struct SiDeviceConfig {
    cl_device_type m_type = CL_DEVICE_TYPE_CPU;
    cl_device_exec_capabilities m_execCaps = CL_EXEC_KERNEL;
    int m_engineDevice = 0;
    int m_subDevice = -1;  // -1: the engine device itself
};

// One injected failure.
struct SiFailure {
    bool m_extension = false;  // false: dispatch slot, true: extension entry
    int m_number = 0;
    cl_int m_status = 0;
    long m_onCall = 0;  // 0: every call, otherwise only the k-th call (1-based)
};

struct SiConfig {
    std::string m_engine;
    std::string m_platformVersion;
    std::string m_extensions;
    std::string m_icdSuffix;
    std::string m_platformName;
    std::vector<SiDeviceConfig> m_devices;
    std::vector<size_t> m_sharingDevices;  // indices into m_devices answered by the sharing device queries
    bool m_hideIcdEntry = false;
    std::string m_callBackLibrary;  // library whose clGetPlatformIDs the first platform query calls
    long m_laterDeviceCount = -1;   // -1: every clGetDeviceIDs lists all its devices
    std::vector<SiFailure> m_failures;
    unsigned long long m_refuseBufferAbove = 0;     // 0: no limit
    unsigned long long m_refuseSubBufferAlign = 0;  // 0: the engine's rule
    bool m_refuseImageFormat = false;
    cl_image_format m_refusedFormat = {0, 0};
    unsigned long long m_refusePipeAbove = 0;  // 0: no limit
    long long m_pipeStoreSize = -1;            // -1: the packets and a header
    size_t m_imageRowAlign = 256;
    bool m_syncDestructors = false;
    bool m_engineHostSync = false;  // the engine keeps its own copy of USE_HOST_PTR buffers
    long m_asyncBuildMs = -1;       // -1: builds and compiles with a callback run inside the call
    std::string m_callLog;
    bool m_deviceListValid = true;
};

// Parses the configuration from the environment (variables named with the identity's prefix).
void SiReadConfig(SiConfig& config);

// Parses a device list; false when a part is malformed (the list is then left empty).
bool SiParseDeviceList(const std::string& text, std::vector<SiDeviceConfig>& devices);
// Parses the devices the sharing device queries answer: comma-separated indices into the
// device list, in answer order (parts that are no index of it are skipped); "none" gives none,
// an empty text every device in list order.
void SiParseSharingDevices(const std::string& text, size_t deviceCount, std::vector<size_t>& indices);
// Parses a failure list; malformed parts and unknown call names are skipped.
void SiParseFailures(const std::string& text, std::vector<SiFailure>& failures);
