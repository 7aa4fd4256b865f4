// Reading of the stand-in configuration from the environment.
#include "standin_config.h"

#include "standin_names.h"

#include <cstdlib>
#include <cstring>

namespace {

bool ReadVariable(const char* name, std::string& value)
{
    std::string full = std::string(g_siIdentity.m_prefix) + name;
    const char* text = std::getenv(full.c_str());
    if (!text) return false;
    value = text;
    return true;
}

std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        parts.push_back(Trim(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// Parses a whole number (decimal, 0x hexadecimal, optional sign); false when text remains.
bool ParseNumber(const std::string& text, long long& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 0);
    return end && *end == '\0';
}

bool ParseType(const std::string& name, cl_device_type& type)
{
    static const struct {
        const char* m_name;
        cl_device_type m_type;
    } kTypes[] = {{"cpu", CL_DEVICE_TYPE_CPU},
                  {"gpu", CL_DEVICE_TYPE_GPU},
                  {"accelerator", CL_DEVICE_TYPE_ACCELERATOR},
                  {"custom", CL_DEVICE_TYPE_CUSTOM},
                  {"default", CL_DEVICE_TYPE_DEFAULT}};
    for (const auto& entry : kTypes) {
        if (name == entry.m_name) {
            type |= entry.m_type;
            return true;
        }
    }
    return false;
}

bool ParseDevice(const std::string& text, SiDeviceConfig& device)
{
    std::string rest = text;
    size_t at = rest.find('@');
    if (at != std::string::npos) {
        std::string engine = rest.substr(at + 1);
        rest = rest.substr(0, at);
        size_t dot = engine.find('.');
        long long number = 0;
        if (!ParseNumber(engine.substr(0, dot), number) || number < 0) return false;
        device.m_engineDevice = static_cast<int>(number);
        if (dot != std::string::npos) {
            if (!ParseNumber(engine.substr(dot + 1), number) || number < 0) return false;
            device.m_subDevice = static_cast<int>(number);
        }
    }
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        long long caps = 0;
        if (!ParseNumber(rest.substr(colon + 1), caps) || caps < 0) return false;
        device.m_execCaps = static_cast<cl_device_exec_capabilities>(caps);
        rest = rest.substr(0, colon);
    }
    device.m_type = 0;
    for (const std::string& name : Split(rest, '+')) {
        if (!ParseType(name, device.m_type)) return false;
    }
    return device.m_type != 0;
}

// The call a failure names: `slot:N`, `ext:N` or a call name (standin_names.h).
bool ParseCall(const std::string& text, SiFailure& failure)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos) return SiFindCall(text, failure.m_extension, failure.m_number);
    const std::string kind = text.substr(0, colon);
    if (kind != "slot" && kind != "ext") return false;
    long long number = 0;
    if (!ParseNumber(Trim(text.substr(colon + 1)), number) || number < 0) return false;
    failure.m_extension = kind == "ext";
    failure.m_number = static_cast<int>(number);
    return true;
}

// Unset, malformed, zero and negative values all come back as 0, which callers take as "no
// setting".
unsigned long long ReadSize(const char* name)
{
    std::string text;
    long long value = 0;
    if (ReadVariable(name, text) && ParseNumber(Trim(text), value) && value > 0)
        return static_cast<unsigned long long>(value);
    return 0;
}

// Appends the sharing extension names of a comma- or space-separated list ("none": no name).
void AppendSharing(std::string& extensions, const std::string& list)
{
    if (Trim(list) == "none") return;
    std::string words = list;
    for (char& c : words) {
        if (c == ',') c = ' ';
    }
    for (const std::string& word : Split(words, ' ')) {
        if (!word.empty()) extensions += " " + word;
    }
}

}  // namespace

void SiParseSharingDevices(const std::string& text, size_t deviceCount, std::vector<size_t>& indices)
{
    indices.clear();
    const std::string list = Trim(text);
    if (list == "none") return;
    if (list.empty()) {
        for (size_t i = 0; i < deviceCount; ++i) indices.push_back(i);
        return;
    }
    for (const std::string& part : Split(list, ',')) {
        long long index = 0;
        if (ParseNumber(part, index) && index >= 0 && static_cast<unsigned long long>(index) < deviceCount)
            indices.push_back(static_cast<size_t>(index));
    }
}

bool SiParseDeviceList(const std::string& text, std::vector<SiDeviceConfig>& devices)
{
    devices.clear();
    if (Trim(text) == "none") return true;
    for (const std::string& part : Split(text, ',')) {
        SiDeviceConfig device;
        if (!ParseDevice(part, device)) {
            devices.clear();
            return false;
        }
        devices.push_back(device);
    }
    return true;
}

void SiParseFailures(const std::string& text, std::vector<SiFailure>& failures)
{
    for (const std::string& part : Split(text, ',')) {
        SiFailure failure;
        size_t equals = part.find('=');
        if (equals == std::string::npos || !ParseCall(Trim(part.substr(0, equals)), failure)) continue;
        std::string status = part.substr(equals + 1);
        size_t at = status.find('@');
        long long onCall = 0;
        if (at != std::string::npos) {
            if (!ParseNumber(Trim(status.substr(at + 1)), onCall) || onCall < 1) continue;
            status = status.substr(0, at);
        }
        long long code = 0;
        if (!ParseNumber(Trim(status), code)) continue;
        failure.m_status = static_cast<cl_int>(code);
        failure.m_onCall = static_cast<long>(onCall);
        failures.push_back(failure);
    }
}

void SiReadConfig(SiConfig& config)
{
    const bool gpu = g_siIdentity.m_isGpu;
    std::string text;
    config.m_engine = ReadVariable("ENGINE", text) ? Trim(text) : std::string("libpocl.so.2");
    config.m_platformVersion =
        ReadVariable("PLATFORM_VERSION", text) ? text : std::string("OpenCL 2.1 ") + g_siIdentity.m_title + " stand-in";
    const bool ownExtensions = ReadVariable("EXTENSIONS", text);
    config.m_extensions = ownExtensions
                              ? text
                              : std::string("cl_khr_icd cl_khr_il_program cl_khr_fp64 cl_khr_byte_addressable_store "
                                            "cl_khr_global_int32_base_atomics cl_khr_local_int32_base_atomics");
    if (ReadVariable("SHARING", text)) {
        AppendSharing(config.m_extensions, text);
    } else if (!ownExtensions && gpu) {
        config.m_extensions += " cl_khr_gl_sharing";
    }
    config.m_icdSuffix = ReadVariable("ICD_SUFFIX", text) ? text : std::string(gpu ? "TARNIX" : "QUELLOR");
    config.m_platformName =
        ReadVariable("PLATFORM_NAME", text) ? text : std::string(g_siIdentity.m_title) + " stand-in";
    if (!ReadVariable("DEVICES", text)) text = gpu ? "gpu" : "cpu";
    config.m_deviceListValid = SiParseDeviceList(text, config.m_devices);
    if (!ReadVariable("SHARING_DEVICES", text)) text.clear();
    SiParseSharingDevices(text, config.m_devices.size(), config.m_sharingDevices);
    config.m_hideIcdEntry = ReadVariable("HIDE_ICD_ENTRY", text) && Trim(text) == "1";
    if (ReadVariable("CALL_BACK_PLATFORM_IDS", text)) config.m_callBackLibrary = Trim(text);
    long long laterCount = 0;
    if (ReadVariable("LATER_DEVICE_COUNT", text) && ParseNumber(Trim(text), laterCount) && laterCount >= 0)
        config.m_laterDeviceCount = static_cast<long>(laterCount);
    if (ReadVariable("FAIL", text)) SiParseFailures(text, config.m_failures);
    config.m_refuseBufferAbove = ReadSize("REFUSE_BUFFER_ABOVE");
    config.m_refuseSubBufferAlign = ReadSize("REFUSE_SUBBUFFER_ALIGN");
    if (ReadVariable("REFUSE_IMAGE_FORMAT", text)) {
        std::vector<std::string> pair = Split(text, ':');
        long long order = 0, type = 0;
        if (pair.size() == 2 && ParseNumber(pair[0], order) && ParseNumber(pair[1], type)) {
            config.m_refuseImageFormat = true;
            config.m_refusedFormat.image_channel_order = static_cast<cl_channel_order>(order);
            config.m_refusedFormat.image_channel_data_type = static_cast<cl_channel_type>(type);
        }
    }
    config.m_refusePipeAbove = ReadSize("REFUSE_PIPE_ABOVE");
    long long pipeStore = 0;
    if (ReadVariable("PIPE_STORE_SIZE", text) && ParseNumber(Trim(text), pipeStore) && pipeStore >= 0)
        config.m_pipeStoreSize = pipeStore;
    unsigned long long align = ReadSize("IMAGE_ROW_ALIGN");
    config.m_imageRowAlign = align ? static_cast<size_t>(align) : 256;
    config.m_syncDestructors = ReadVariable("SYNC_DESTRUCTORS", text) && Trim(text) == "1";
    config.m_engineHostSync = ReadVariable("ENGINE_HOST_SYNC", text) && Trim(text) == "1";
    long long asyncMs = 0;
    if (ReadVariable("ASYNC_BUILD", text) && ParseNumber(Trim(text), asyncMs) && asyncMs >= 0)
        config.m_asyncBuildMs = static_cast<long>(asyncMs);
    if (ReadVariable("CALL_LOG", text)) config.m_callLog = text;
}
