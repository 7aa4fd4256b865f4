// Devices: enumeration order, queries answered by the runtime, sub-device reference counts
// and the device timers.
#include <atomic>
#include <map>
#include <thread>

#include "platform_test_support.h"

using namespace platform_test;

namespace {

bool Less(cl_device_id a, cl_device_id b)
{
    // Relational comparison of unrelated pointers has no guaranteed result, so the handles are
    // compared as integers.
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// Every root device of both stand-ins with its type, in ascending handle order.
std::vector<std::pair<cl_device_id, cl_device_type>> BackendDevicesByHandle()
{
    std::vector<std::pair<cl_device_id, cl_device_type>> devices;
    for (const char* base : {"quellor", "tarnix"}) {
        cl_platform_id platform = BackendPlatformOf(base);
        if (platform == nullptr) continue;
        for (cl_device_id device : BackendDevicesOf(platform)) devices.emplace_back(device, TypeOf(device));
    }
    // The sort makes the order in which the two backends were asked irrelevant.
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return Less(a.first, b.first); });
    return devices;
}

// The enumeration rule: ascending handles, each GPU device moved to the front when it is
// reached (the front device going to the end); a full array still takes GPU devices at the front.
std::vector<cl_device_id> ExpectedOrder(cl_device_type wanted, size_t capacity)
{
    // Example with ascending handles C, G1, G2, where C is a CPU and the others are GPUs. With
    // room for three the result grows as [C], [G1, C], [G2, C, G1]. With room for two, G2 finds
    // the array full and overwrites the front, giving [G2, C], so G1 is lost.
    const auto all = BackendDevicesByHandle();
    std::vector<cl_device_id> result;
    for (const auto& item : all) {
        // An exact comparison: a device that reports a further type bit besides GPU is not moved
        // to the front.
        const bool gpu = item.second == CL_DEVICE_TYPE_GPU;
        // The default type selects GPU devices, or the sole device whatever its type. Several
        // devices without a GPU among them therefore give no default at all. Other requests are
        // matched bit by bit.
        const bool taken = wanted == CL_DEVICE_TYPE_DEFAULT ? (gpu || all.size() == 1) : (wanted & item.second) != 0;
        if (!taken) continue;
        if (result.size() < capacity) {
            if (gpu && !result.empty()) {
                // The old front is copied to the end before it is overwritten, so no device is
                // lost while there is room.
                result.push_back(result[0]);
                result[0] = item.first;
            } else {
                result.push_back(item.first);
            }
        } else if (gpu && capacity > 0) {
            result[0] = item.first;
        }
    }
    return result;
}

// One setup of the two backends: comma-separated device lists passed on as TARNIX_DEVICES and
// QUELLOR_DEVICES.
struct DeviceConfig {
    const char* m_tarnix;
    const char* m_quellor;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of DeviceConfig.
void PrintTo(const DeviceConfig& config, std::ostream* out)
{
    *out << "tarnix " << config.m_tarnix << ", quellor " << config.m_quellor;
}

class DeviceOrder : public ::testing::TestWithParam<DeviceConfig> {};

TEST_P(DeviceOrder, FollowsTheRotationRule)
{
    SetEnv("TARNIX_DEVICES", GetParam().m_tarnix);
    SetEnv("QUELLOR_DEVICES", GetParam().m_quellor);
    RuntimePlatform();
    // Taken from the backends directly, so the expectation does not depend on the enumeration
    // under test.
    const size_t total = BackendDevicesByHandle().size();
    for (cl_device_type type :
         std::initializer_list<cl_device_type>{CL_DEVICE_TYPE_ALL, CL_DEVICE_TYPE_GPU, CL_DEVICE_TYPE_CPU,
                                               CL_DEVICE_TYPE_DEFAULT, CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU}) {
        // Runs from a truncated array through an exact fit to one with a spare entry. With three
        // devices the capacities are 1 to 4.
        for (size_t capacity = 1; capacity <= total + 1; ++capacity) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " capacity " << capacity);
            const std::vector<cl_device_id> expected = ExpectedOrder(type, capacity);
            std::vector<cl_device_id> devices(capacity, nullptr);
            // 99 is a marker that shows the count is written, even when no device is found.
            cl_uint count = 99;
            const cl_int status = clGetDeviceIDs(nullptr, type, static_cast<cl_uint>(capacity), devices.data(), &count);
            // Computed with room for everything, because the reported count includes matching
            // devices that a short array could not take.
            const size_t taken = ExpectedOrder(type, total + 1).size();
            if (taken == 0) {
                EXPECT_EQ(status, CL_DEVICE_NOT_FOUND);
                EXPECT_EQ(count, 0u);
                continue;
            }
            EXPECT_EQ(status, CL_SUCCESS);
            // The default query reports one device however many GPU devices it stored.
            EXPECT_EQ(count, type == CL_DEVICE_TYPE_DEFAULT ? 1u : taken);
            // Drops the entries beyond the expected ones, so that only filled slots are compared.
            devices.resize(expected.size());
            EXPECT_EQ(devices, expected);
        }
    }
}

// The configurations vary the number of GPU and CPU devices, and the last adds a device that is
// neither. Names are built from the index because test names cannot contain the commas of the
// device lists.
INSTANTIATE_TEST_SUITE_P(Configs,
                         DeviceOrder,
                         ::testing::Values(DeviceConfig{"gpu", "cpu"},
                                           DeviceConfig{"gpu,gpu", "cpu"},
                                           DeviceConfig{"gpu,gpu", "cpu,cpu"},
                                           DeviceConfig{"gpu,accelerator", "cpu"}),
                         [](const auto& info) { return "Config" + std::to_string(info.index); });

TEST(Devices, GpuComesFirstAndTruncatedArrayKeepsIt)
{
    RuntimePlatform();
    cl_device_id devices[2] = {};
    cl_uint count = 0;
    ASSERT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_ALL, 2, devices, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(TypeOf(devices[0]), static_cast<cl_device_type>(CL_DEVICE_TYPE_GPU));
    EXPECT_EQ(TypeOf(devices[1]), static_cast<cl_device_type>(CL_DEVICE_TYPE_CPU));
    // With a single slot the GPU device must win whichever handle is smaller: it either comes
    // first and stays, or replaces the CPU device. The count still reports both.
    cl_device_id first = nullptr;
    ASSERT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_ALL, 1, &first, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(first, devices[0]);
}

TEST(Devices, DefaultStoresEveryGpuButCountsOne)
{
    SetEnv("TARNIX_DEVICES", "gpu,gpu");
    RuntimePlatform();
    cl_device_id devices[3] = {};
    cl_uint count = 0;
    ASSERT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_DEFAULT, 3, devices, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(TypeOf(devices[0]), static_cast<cl_device_type>(CL_DEVICE_TYPE_GPU));
    EXPECT_EQ(TypeOf(devices[1]), static_cast<cl_device_type>(CL_DEVICE_TYPE_GPU));
    // The CPU device is not a default device here, so the third slot keeps its initial null.
    EXPECT_EQ(devices[2], nullptr);
}

TEST(Devices, ArgumentChecks)
{
    cl_platform_id platform = RuntimePlatform();
    cl_device_id device = nullptr;
    cl_uint count = 7;
    // A valid type that no device has gives "not found" and a count of 0, whereas the two calls
    // after it pass types that are refused as such.
    EXPECT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ACCELERATOR, 1, &device, &count), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(clGetDeviceIDs(platform, 0x20, 1, &device, &count), CL_INVALID_DEVICE_TYPE);
    EXPECT_EQ(clGetDeviceIDs(platform, 0, 1, &device, &count), CL_INVALID_DEVICE_TYPE);
    // An array with zero entries is refused, and so is a call that provides neither an array nor a
    // count.
    EXPECT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, &device, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, nullptr, nullptr), CL_INVALID_VALUE);
    // The backend's own platform handle is not the runtime's, so it is refused even though the
    // backend is loaded.
    EXPECT_EQ(clGetDeviceIDs(BackendPlatformOf("quellor"), CL_DEVICE_TYPE_ALL, 1, &device, &count),
              CL_INVALID_PLATFORM);

    // Handles the runtime does not know.
    int bogus = 0;
    // A non-null address that is no device. The runtime has to refuse it by looking it up, because
    // there is no dispatch table behind it to read.
    cl_device_id unknown = reinterpret_cast<cl_device_id>(&bogus);
    cl_device_type type = 0;
    cl_ulong stamp = 0;
    EXPECT_EQ(clGetDeviceInfo(unknown, CL_DEVICE_TYPE, sizeof(type), &type, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clGetDeviceInfo(nullptr, CL_DEVICE_TYPE, sizeof(type), &type, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clRetainDevice(unknown), CL_INVALID_DEVICE);
    EXPECT_EQ(clReleaseDevice(nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clCreateSubDevices(unknown, nullptr, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clGetHostTimer(unknown, &stamp), CL_INVALID_DEVICE);
    EXPECT_EQ(clGetDeviceAndHostTimer(unknown, &stamp, &stamp), CL_INVALID_DEVICE);
}

TEST(Devices, EveryDeviceReportsTheRuntimePlatform)
{
    cl_platform_id platform = RuntimePlatform();
    for (cl_device_id device : RuntimeDevices()) {
        cl_platform_id reported = nullptr;
        size_t size = 0;
        ASSERT_EQ(clGetDeviceInfo(device, CL_DEVICE_PLATFORM, sizeof(reported), &reported, &size), CL_SUCCESS);
        EXPECT_EQ(reported, platform);
        EXPECT_EQ(size, sizeof(cl_platform_id));
        // A size query without a buffer must give the same size as the full query.
        EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_PLATFORM, 0, nullptr, &size), CL_SUCCESS);
        EXPECT_EQ(size, sizeof(cl_platform_id));
    }
}

TEST(Devices, SvmCapabilitiesComeFromTheGpuDevice)
{
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    cl_device_svm_capabilities fromCpu = 0, fromGpu = 0;
    // The counts are taken right before the query and compared as differences, since earlier calls
    // may already have logged clGetDeviceInfo for these devices.
    const int gpuCalls = CountCalls(log, "tarnix clGetDeviceInfo", gpu);
    const int cpuCalls = CountCalls(log, "quellor clGetDeviceInfo", cpu);
    const cl_int cpuStatus = clGetDeviceInfo(cpu, CL_DEVICE_SVM_CAPABILITIES, sizeof(fromCpu), &fromCpu, nullptr);
    // A question about the CPU device becomes exactly one call to the GPU backend and none to the
    // CPU backend.
    EXPECT_EQ(CountCalls(log, "tarnix clGetDeviceInfo", gpu), gpuCalls + 1);
    EXPECT_EQ(CountCalls(log, "quellor clGetDeviceInfo", cpu), cpuCalls);
    const cl_int gpuStatus = clGetDeviceInfo(gpu, CL_DEVICE_SVM_CAPABILITIES, sizeof(fromGpu), &fromGpu, nullptr);
    EXPECT_EQ(cpuStatus, gpuStatus);
    EXPECT_EQ(fromCpu, fromGpu);
}

TEST(Devices, SvmCapabilitiesOfCpuOnlyPlatform)
{
    SetEnv("TARNIX_HIDE_ICD_ENTRY", "1");
    KeepStandinsLoadedUnderAsan();
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    cl_device_svm_capabilities caps = 0;
    const int before = CountCalls(log, "quellor clGetDeviceInfo", cpu);
    clGetDeviceInfo(cpu, CL_DEVICE_SVM_CAPABILITIES, sizeof(caps), &caps, nullptr);
    // With no GPU device to ask, the CPU device's own backend answers.
    EXPECT_EQ(CountCalls(log, "quellor clGetDeviceInfo", cpu), before + 1);
}

TEST(Devices, SvmCapabilitiesWithoutDeviceOfExactType)
{
    // The GPU device reports a further type bit, so no device has exactly the GPU type:
    // the device asked answers for itself instead of leaving the value unwritten.
    SetEnv("TARNIX_DEVICES", "gpu+accelerator");
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    size_t size = 0;
    const int before = CountCalls(log, "tarnix clGetDeviceInfo", gpu);
    clGetDeviceInfo(gpu, CL_DEVICE_SVM_CAPABILITIES, 0, nullptr, &size);
    EXPECT_EQ(CountCalls(log, "tarnix clGetDeviceInfo", gpu), before + 1);
    EXPECT_EQ(size, sizeof(cl_device_svm_capabilities));
    // A success always comes with a written answer, for the CPU device too.
    const cl_device_svm_capabilities unwritten = 0xA5A5A5A5u;
    for (cl_device_id device : RuntimeDevices()) {
        cl_device_svm_capabilities caps = unwritten;
        // Only a success is checked: the marker must then be gone. An error status is accepted
        // here.
        if (clGetDeviceInfo(device, CL_DEVICE_SVM_CAPABILITIES, sizeof(caps), &caps, nullptr) == CL_SUCCESS) {
            EXPECT_NE(caps, unwritten);
        }
    }
}

// One sub-device of the CPU device.
cl_device_id CreateOneSubDevice(cl_device_id parent)
{
    // Asks for a single sub-device with one compute unit. The list-end marker closes the counts
    // and the 0 closes the property list.
    const cl_device_partition_property properties[] = {CL_DEVICE_PARTITION_BY_COUNTS, 1,
                                                       CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
    cl_device_id sub = nullptr;
    cl_uint count = 0;
    EXPECT_EQ(clCreateSubDevices(parent, properties, 1, &sub, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    return sub;
}

TEST(SubDevices, BackendReleasesEachSubDeviceOnce)
{
    const std::string log = EnableCallLog();
    cl_platform_id platform = RuntimePlatform();
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    const cl_device_id sub = CreateOneSubDevice(cpu);
    ASSERT_NE(sub, nullptr);

    // The sub-device is known, patched, reports the runtime's platform, and is not listed.
    cl_platform_id reported = nullptr;
    ASSERT_EQ(clGetDeviceInfo(sub, CL_DEVICE_PLATFORM, sizeof(reported), &reported, nullptr), CL_SUCCESS);
    EXPECT_EQ(reported, platform);
    // The sub-device's table leads to the runtime's exported function, so a call dispatched
    // through the handle is counted as well.
    EXPECT_EQ(IcdOf(sub)->clReleaseDevice, RuntimeExport("clReleaseDevice"));
    EXPECT_EQ(TypeOf(sub), static_cast<cl_device_type>(CL_DEVICE_TYPE_CPU));
    const std::vector<cl_device_id> listed = RuntimeDevices();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), sub), listed.end());

    // The sub-device starts with one reference. Two retains make three, and two releases bring it
    // back to one, so the backend has seen no release yet. The third release drops it to zero and
    // is the only one passed on.
    EXPECT_EQ(clRetainDevice(sub), CL_SUCCESS);
    EXPECT_EQ(IcdOf(sub)->clRetainDevice(sub), CL_SUCCESS);  // as the ICD loader calls it
    EXPECT_EQ(clReleaseDevice(sub), CL_SUCCESS);
    EXPECT_EQ(IcdOf(sub)->clReleaseDevice(sub), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseDevice"), 0);
    EXPECT_EQ(clReleaseDevice(sub), CL_SUCCESS);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseDevice", sub), 1);
    EXPECT_EQ(CountCalls(log, "quellor clRetainDevice"), 0);
    // The handle is forgotten by now. The second log check shows that this refused release did not
    // reach the backend.
    EXPECT_EQ(clReleaseDevice(sub), CL_INVALID_DEVICE);
    EXPECT_EQ(CountCalls(log, "quellor clReleaseDevice"), 1);
}

TEST(SubDevices, RootDevicesAreNotCounted)
{
    const std::string log = EnableCallLog();
    RuntimePlatform();
    for (cl_device_id device : RuntimeDevices()) {
        EXPECT_EQ(clRetainDevice(device), CL_SUCCESS);
        // One retain against three releases would use up any real count, yet the device must stay
        // usable.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(clReleaseDevice(device), CL_SUCCESS);
        cl_device_type type = 0;
        EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr), CL_SUCCESS);
    }
    EXPECT_EQ(CountCalls(log, "quellor clRetainDevice") + CountCalls(log, "quellor clReleaseDevice"), 0);
    EXPECT_EQ(CountCalls(log, "tarnix clRetainDevice") + CountCalls(log, "tarnix clReleaseDevice"), 0);
}

TEST(SubDevices, CountOnlyQueryRegistersNothing)
{
    RuntimePlatform();
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    const cl_device_partition_property properties[] = {CL_DEVICE_PARTITION_BY_COUNTS, 1,
                                                       CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
    cl_uint count = 0;
    EXPECT_EQ(clCreateSubDevices(cpu, properties, 0, nullptr, &count), CL_SUCCESS);
    // The count query passes no array, so it returns no handle that would need a release.
    EXPECT_EQ(count, 1u);
}

TEST(SubDevices, SubDeviceEntriesCountForTheSingleDeviceRule)
{
    SetEnv("TARNIX_HIDE_ICD_ENTRY", "1");
    KeepStandinsLoadedUnderAsan();
    RuntimePlatform();
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    cl_device_id found = nullptr;
    cl_uint count = 0;
    // The only device is the default one ...
    ASSERT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_DEFAULT, 1, &found, &count), CL_SUCCESS);
    EXPECT_EQ(found, cpu);
    // ... until a sub-device entry makes the map hold two.
    const cl_device_id sub = CreateOneSubDevice(cpu);
    ASSERT_NE(sub, nullptr);
    // With two entries the single-device rule no longer applies, and neither entry is a GPU, so no
    // default device remains. Releasing the sub-device restores the rule.
    EXPECT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_DEFAULT, 1, &found, &count), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(clReleaseDevice(sub), CL_SUCCESS);
    EXPECT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_DEFAULT, 1, &found, &count), CL_SUCCESS);
}

int LiveStandinSubDevices(const char* library)
{
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so the check never loads a
    // fresh copy with empty counters. The handle adds a reference, which dlclose returns. A
    // missing library or function yields -1, which cannot pass for a count of 0.
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return -1;
    auto live = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "StandinLiveObjects"));
    const int count = live != nullptr ? live("device") : -1;
    dlclose(handle);
    return count;
}

// Sub-devices of the GPU device often get smaller handles than the GPU device itself, so
// the platform's SVM device is then a sub-device; releasing it while another thread asks a
// device for its SVM capabilities must neither free the entry in use nor query a device
// the backend already gave back.
TEST(SubDevices, SvmQueryRacingWithSubDeviceReleases)
{
    RuntimePlatform();
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    cl_device_svm_capabilities expected = 0;
    // The reference answer is read before any sub-device exists. This and the other fatal
    // assertions come before the thread starts, because returning with a joinable thread would end
    // the process.
    ASSERT_EQ(clGetDeviceInfo(gpu, CL_DEVICE_SVM_CAPABILITIES, sizeof(expected), &expected, nullptr), CL_SUCCESS);
    const cl_device_partition_property properties[] = {CL_DEVICE_PARTITION_EQUALLY, 1, 0};
    cl_uint count = 0;
    ASSERT_EQ(clCreateSubDevices(gpu, properties, 0, nullptr, &count), CL_SUCCESS);
    ASSERT_GT(count, 0u);

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    // Asks the CPU device on purpose: its answer is fetched from a device of GPU type, which may
    // be one of the sub-devices being released.
    std::thread query([&] {
        while (!done.load()) {
            cl_device_svm_capabilities caps = 0;
            if (clGetDeviceInfo(cpu, CL_DEVICE_SVM_CAPABILITIES, sizeof(caps), &caps, nullptr) != CL_SUCCESS ||
                caps != expected) {
                ++failures;
            }
        }
    });
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<cl_device_id> subs(count);
        if (clCreateSubDevices(gpu, properties, count, subs.data(), nullptr) != CL_SUCCESS) {
            ADD_FAILURE() << "round " << round;
            // Leaves the loop rather than the test, so that the query thread is still stopped and
            // joined.
            break;
        }
        // Each sub-device holds one reference from its creation, so a single release gives it
        // back.
        for (cl_device_id sub : subs) EXPECT_EQ(clReleaseDevice(sub), CL_SUCCESS);
    }
    done.store(true);
    query.join();
    EXPECT_EQ(failures.load(), 0);
    // Every sub-device was given back to the backend, none twice.
    EXPECT_EQ(LiveStandinSubDevices("libtarnix64.so"), 0);
}

// Registering a sub-device patches the backend's dispatch table, which every handle of that
// backend shares, while other threads dispatch through it as the ICD loader does (reading
// the slot, then calling it). Under ThreadSanitizer a plain store into the table races with
// those reads even when it writes the value already there.
TEST(SubDevices, RegistrationWhileOtherThreadsDispatchThroughTheTable)
{
    RuntimePlatform();
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    const cl_device_partition_property properties[] = {CL_DEVICE_PARTITION_BY_COUNTS, 1,
                                                       CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    // Two threads read through the CPU backend's table and one through the GPU backend's.
    for (cl_device_id device : {cpu, gpu, cpu}) {
        // The device is captured by value, since the loop variable ends with each iteration while
        // the thread runs on.
        readers.emplace_back([&, device] {
            const cl_device_type expected = device == gpu ? CL_DEVICE_TYPE_GPU : CL_DEVICE_TYPE_CPU;
            while (!done.load()) {
                cl_device_type type = 0;
                if (IcdOf(device)->clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) !=
                        CL_SUCCESS ||
                    type != expected) {
                    ++failures;
                }
            }
        });
    }
    std::vector<std::thread> creators;
    for (cl_device_id parent : {cpu, gpu}) {
        creators.emplace_back([&, parent] {
            for (int round = 0; round < 50; ++round) {
                cl_device_id sub = nullptr;
                // If the creation fails, the short-circuit skips the release, which would
                // otherwise read a table through a null handle.
                if (IcdOf(parent)->clCreateSubDevices(parent, properties, 1, &sub, nullptr) != CL_SUCCESS ||
                    IcdOf(sub)->clReleaseDevice(sub) != CL_SUCCESS) {
                    ++failures;
                }
            }
        });
    }
    // The creators are joined while the readers still run, so that registrations overlap with
    // dispatching to the end. Only then does the flag stop the readers.
    for (std::thread& creator : creators) creator.join();
    done.store(true);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(LiveStandinSubDevices("libquellor64.so"), 0);
    EXPECT_EQ(LiveStandinSubDevices("libtarnix64.so"), 0);
}

// Root devices are looked up and listed without the device-map lock, while sub-devices come
// and go in the map: enumeration keeps listing the root devices alone, in the same order,
// root retains and releases stay no-ops, and a released sub-device is refused at once.
TEST(SubDevices, RootLookupsAndEnumerationWhileSubDevicesComeAndGo)
{
    RuntimePlatform();
    const std::vector<cl_device_id> all = RuntimeDevices(CL_DEVICE_TYPE_ALL);
    ASSERT_GE(all.size(), 2u);
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            // Four spare entries leave room for sub-devices that were listed by mistake; they
            // would show up as a count above all.size().
            std::vector<cl_device_id> listed(all.size() + 4);
            while (!done.load()) {
                cl_uint count = 0;
                if (clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_ALL, static_cast<cl_uint>(listed.size()), listed.data(),
                                   &count) != CL_SUCCESS ||
                    count != all.size() || !std::equal(all.begin(), all.end(), listed.begin())) {
                    ++failures;
                }
                for (cl_device_id device : all) {
                    cl_device_type type = 0;
                    // The retain and the release are paired but must not matter, as root devices
                    // are not counted.
                    if (clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS ||
                        type != TypeOf(device) || clRetainDevice(device) != CL_SUCCESS ||
                        clReleaseDevice(device) != CL_SUCCESS) {
                        ++failures;
                    }
                }
            }
        });
    }
    const cl_device_partition_property properties[] = {CL_DEVICE_PARTITION_BY_COUNTS, 1,
                                                       CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
    std::vector<std::thread> creators;
    for (cl_device_id parent : {cpu, gpu}) {
        creators.emplace_back([&, parent] {
            // A sub-device must report its parent's type, so the type is read once before the
            // rounds.
            const cl_device_type expected = TypeOf(parent);
            for (int round = 0; round < 50; ++round) {
                cl_device_id sub = nullptr;
                // Without a sub-device the remaining checks have nothing to work on, so the round
                // ends here.
                if (clCreateSubDevices(parent, properties, 1, &sub, nullptr) != CL_SUCCESS) {
                    ++failures;
                    continue;
                }
                cl_device_type type = 0;
                cl_device_id reportedParent = nullptr;
                // The checks run left to right while the handle is alive. The retain raises the
                // count to 2, and the two releases take it to 1 and then 0, so the handle must not
                // be used for dispatching afterwards.
                if (clGetDeviceInfo(sub, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) != CL_SUCCESS ||
                    type != expected ||
                    clGetDeviceInfo(sub, CL_DEVICE_PARENT_DEVICE, sizeof(reportedParent), &reportedParent, nullptr) !=
                        CL_SUCCESS ||
                    reportedParent != parent || clRetainDevice(sub) != CL_SUCCESS ||
                    clReleaseDevice(sub) != CL_SUCCESS || clReleaseDevice(sub) != CL_SUCCESS) {
                    ++failures;
                }
                // The runtime forgot it with its last release (the exported function looks the
                // handle up; it never reads the freed device).
                if (clReleaseDevice(sub) != CL_INVALID_DEVICE) ++failures;
            }
        });
    }
    for (std::thread& creator : creators) creator.join();
    done.store(true);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(failures.load(), 0);
    // Zero live objects in both backends shows that each sub-device's last release was passed on.
    EXPECT_EQ(LiveStandinSubDevices("libquellor64.so"), 0);
    EXPECT_EQ(LiveStandinSubDevices("libtarnix64.so"), 0);
}

TEST(DeviceTimers, ForwardedOnOpenCl21)
{
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    cl_ulong device = 0, host = 0;
    // Null outputs are refused by the runtime itself: the log check below finds no timer call in
    // the backend.
    EXPECT_EQ(clGetHostTimer(gpu, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceAndHostTimer(gpu, &device, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceAndHostTimer(gpu, nullptr, &host), CL_INVALID_VALUE);
    EXPECT_EQ(CountCalls(log, "tarnix clGetHostTimer") + CountCalls(log, "tarnix clGetDeviceAndHostTimer"), 0);
    // Only the forwarding is checked, so the status of the backend's timer is left aside.
    clGetHostTimer(gpu, &host);
    EXPECT_EQ(CountCalls(log, "tarnix clGetHostTimer", gpu), 1);
    clGetDeviceAndHostTimer(gpu, &device, &host);
    EXPECT_EQ(CountCalls(log, "tarnix clGetDeviceAndHostTimer", gpu), 1);
}

TEST(DeviceTimers, EmptyBackendSlotsAreRefused)
{
    // Has to happen before RuntimePlatform, because the runtime works with its copy of the table
    // and would not notice slots emptied later.
    EmptyStandinSlots("quellor", {93, 140, 141});
    const std::string log = EnableCallLog();
    RuntimePlatform();
    const cl_device_id cpu = RuntimeDevices(CL_DEVICE_TYPE_CPU).at(0);
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    cl_ulong device = 0, host = 0;
    EXPECT_EQ(clGetHostTimer(cpu, &host), CL_INVALID_OPERATION);
    EXPECT_EQ(clGetDeviceAndHostTimer(cpu, &device, &host), CL_INVALID_OPERATION);
    const cl_device_partition_property properties[] = {CL_DEVICE_PARTITION_EQUALLY, 1, 0};
    cl_uint count = 7;
    EXPECT_EQ(clCreateSubDevices(cpu, properties, 0, nullptr, &count), CL_INVALID_OPERATION);
    // The marker 7 survives, so a refused call leaves the count unwritten.
    EXPECT_EQ(count, 7u);
    // The other backend's slots are its own.
    clGetHostTimer(gpu, &host);
    EXPECT_EQ(CountCalls(log, "tarnix clGetHostTimer", gpu), 1);
}

TEST(DeviceTimers, RefusedBelowOpenCl21)
{
    // Both backends are lowered, so no platform at version 2.1 is left.
    SetEnv("QUELLOR_PLATFORM_VERSION", "OpenCL 2.0 cpu");
    SetEnv("TARNIX_PLATFORM_VERSION", "OpenCL 2.0 gpu");
    RuntimePlatform();
    const cl_device_id gpu = RuntimeDevices(CL_DEVICE_TYPE_GPU).at(0);
    cl_ulong device = 0, host = 0;
    // The version rule gives CL_INVALID_DEVICE even for a known device, unlike an empty slot,
    // which gives CL_INVALID_OPERATION.
    EXPECT_EQ(clGetHostTimer(gpu, &host), CL_INVALID_DEVICE);
    EXPECT_EQ(clGetDeviceAndHostTimer(gpu, &device, &host), CL_INVALID_DEVICE);
}

}  // namespace
