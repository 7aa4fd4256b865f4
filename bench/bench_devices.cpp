// Device enumeration and device lookup for one device count. The stand-in reads its device
// list once per process, so the report script runs this program once per count with
// TARNIX_DEVICES=gpu,gpu,... (the GPU stand-in copy reads the same variable).
#include "bench/bench_env.h"

#include <string>
#include <vector>

namespace {

using bench::Failed;
using bench::P;

constexpr cl_uint kCapacity = 256;

std::vector<cl_device_id> AllDevices(cl_platform_id platform)
{
    std::vector<cl_device_id> devices(kCapacity);
    cl_uint count = 0;
    bench::Check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, kCapacity, devices.data(), &count), "clGetDeviceIDs");
    devices.resize(count < kCapacity ? count : kCapacity);
    return devices;
}

void DeviceIds(benchmark::State& state, cl_platform_id platform)
{
    std::vector<cl_device_id> devices(kCapacity);
    cl_uint count = 0;
    for (auto _ : state) {
        if (Failed(state, clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, kCapacity, devices.data(), &count),
                   "clGetDeviceIDs")) {
            break;
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["devices"] = static_cast<double>(AllDevices(P().tarnix).size());
}

// CL_DEVICE_TYPE of each device in turn, so the lookups cover the whole device map.
void DeviceInfoCycle(benchmark::State& state, cl_platform_id platform)
{
    const std::vector<cl_device_id> devices = AllDevices(platform);
    size_t next = 0;
    cl_device_type type = 0;
    for (auto _ : state) {
        if (Failed(state, clGetDeviceInfo(devices[next], CL_DEVICE_TYPE, sizeof(type), &type, nullptr),
                   "clGetDeviceInfo")) {
            break;
        }
        if (++next == devices.size()) next = 0;
    }
    state.counters["devices"] = static_cast<double>(AllDevices(P().tarnix).size());
}

void Register()
{
    bench::Register("Devices/GetDeviceIDs/runtime", [](benchmark::State& s) { DeviceIds(s, P().runtime); });
    bench::Register("Devices/GetDeviceIDs/direct", [](benchmark::State& s) { DeviceIds(s, P().tarnix); });
    bench::Register("Devices/DeviceInfo/runtime", [](benchmark::State& s) { DeviceInfoCycle(s, P().runtime); });
    bench::Register("Devices/DeviceInfo/direct", [](benchmark::State& s) { DeviceInfoCycle(s, P().tarnix); });
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunMain(argc, argv, Register);
}
