// Small helpers of the report: names of status codes and device types, and lookups.
#include "diagnose_report.h"

namespace diagnose {

// Turns collected facts into answers and wording for the report. The registration lookups take the
// first record that is both read and recognized as the runtime, so Registered and RuntimeFile
// agree on which one counts. The name functions are pure and have a fallback text for values
// outside their tables.
bool IcdRegistration::Registered() const
{
    for (const IcdFile& file : m_files) {
        if (file.m_read && file.m_isRuntime) return true;
    }
    return false;
}

std::string IcdRegistration::RuntimeFile() const
{
    for (const IcdFile& file : m_files) {
        if (file.m_read && file.m_isRuntime) return file.m_loadedFile;
    }
    return std::string();
}

// Null means the step was not recorded. The pointer refers into m_steps, so it must not outlive
// the BackendFact.
const StepFact* BackendFact::Step(CrtBackendStep step) const
{
    const auto found = m_steps.find(step);
    return found == m_steps.end() ? nullptr : &found->second;
}

std::string BackendFact::OutcomeName() const
{
    if (!m_reached) return "not-reached";
    // m_outcome starts as kSkipped, so without this test a backend with no reported outcome would
    // read as "skipped".
    if (!m_hasOutcome) return "unknown";
    switch (m_outcome) {
    case CrtBackendOutcome::kAdded: return "added";
    case CrtBackendOutcome::kSkipped: return "skipped";
    case CrtBackendOutcome::kFatal: return "failed-initialization";
    case CrtBackendOutcome::kDeviceFailed: return "device-failed";
    }
    return "unknown";
}

std::string StatusName(cl_int status)
{
    static const struct {
        cl_int m_code;
        const char* m_name;
    } kNames[] = {
        {CL_SUCCESS, "CL_SUCCESS"},
        {CL_DEVICE_NOT_FOUND, "CL_DEVICE_NOT_FOUND"},
        {CL_DEVICE_NOT_AVAILABLE, "CL_DEVICE_NOT_AVAILABLE"},
        {CL_OUT_OF_RESOURCES, "CL_OUT_OF_RESOURCES"},
        {CL_OUT_OF_HOST_MEMORY, "CL_OUT_OF_HOST_MEMORY"},
        {CL_INVALID_VALUE, "CL_INVALID_VALUE"},
        {CL_INVALID_DEVICE_TYPE, "CL_INVALID_DEVICE_TYPE"},
        {CL_INVALID_PLATFORM, "CL_INVALID_PLATFORM"},
        {CL_INVALID_DEVICE, "CL_INVALID_DEVICE"},
        {CL_INVALID_OPERATION, "CL_INVALID_OPERATION"},
        {CL_PLATFORM_NOT_FOUND_KHR, "CL_PLATFORM_NOT_FOUND_KHR"},
    };
    // Tested before the table because it is the runtime's own marker and gets a sentence instead
    // of a code.
    if (status == kCrtNoFunction) return "no function in the backend's dispatch table";
    for (const auto& row : kNames) {
        // -5 gives "CL_OUT_OF_RESOURCES (-5)"; a code outside the table, such as -44, gives
        // "status -44".
        if (row.m_code == status) return std::string(row.m_name) + " (" + std::to_string(status) + ")";
    }
    return "status " + std::to_string(status);
}

std::string DeviceTypeName(cl_device_type type)
{
    static const struct {
        cl_device_type m_bit;
        const char* m_name;
    } kBits[] = {{CL_DEVICE_TYPE_DEFAULT, "DEFAULT"},
                 {CL_DEVICE_TYPE_CPU, "CPU"},
                 {CL_DEVICE_TYPE_GPU, "GPU"},
                 {CL_DEVICE_TYPE_ACCELERATOR, "ACCELERATOR"},
                 {CL_DEVICE_TYPE_CUSTOM, "CUSTOM"}};
    std::string name;
    for (const auto& row : kBits) {
        // Bits are joined in table order: CPU (2) and GPU (4) together, 6, give "CPU|GPU". Bits
        // without a row add nothing, so a type made of those alone reads "none".
        if ((type & row.m_bit) == 0) continue;
        if (!name.empty()) name += "|";
        name += row.m_name;
    }
    return name.empty() ? "none" : name;
}

}  // namespace diagnose
