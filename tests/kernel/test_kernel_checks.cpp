// Bad input to kernel arguments and kernel commands: what the runtime refuses itself (before
// any backend call) and what it leaves to the backends, whose answer passes through.
#include <cstring>
#include <ostream>
#include <tuple>

#include "kernel_test_support.h"

using namespace kernel_test;

namespace {

// What an argument's value holds.
enum class Value {
    kNullValue,  // arg_value NULL
    // The pointer is valid but the handle bytes it points to are zero, unlike kNullValue, which
    // passes no pointer.
    kNullHandle,
    kBuffer,
    kOtherContextBuffer,
    // The one-device context belongs to the same platform, but its buffer still must not be
    // accepted by a kernel of a shared context.
    kPassThroughBuffer,  // a buffer of a one-device context
    kSampler,
    kOtherContextSampler,
    kKernel,
    kInt,
};

// One call of clSetKernelArg and its outcome. The kernel is named by its function in kArgsSource,
// and m_backendsCalled decides whether the call log must show one clSetKernelArg on each backend
// or none.
struct ArgCheck {
    const char* m_name;
    const char* m_kernel;
    cl_uint m_index;
    Value m_value;
    // Zero is a marker and can therefore not be used to test a real size of 0; the test replaces
    // it by sizeof(void*).
    size_t m_size;  // 0: the size of a handle
    cl_int m_expected;
    bool m_backendsCalled;  // left to the backends, which refuse
};

// Scale takes a buffer at index 0 and an int at index 1, so index 2 is the first one out of range.
// A wrong size is judged in two places: for a buffer or scalar the backends answer, while for a
// sampler or image the runtime refuses before any backend call. Handles of the wrong type or
// context are refused by the runtime too, with CL_INVALID_MEM_OBJECT for memory arguments and
// CL_INVALID_SAMPLER for sampler arguments.
const ArgCheck kArgChecks[] = {
    {"IndexOutOfRange", "Scale", 2, Value::kInt, sizeof(cl_int), CL_INVALID_ARG_INDEX, false},
    {"IndexFarOutOfRange", "Scale", 1000, Value::kBuffer, 0, CL_INVALID_ARG_INDEX, false},
    {"BufferWrongSize", "Scale", 0, Value::kBuffer, sizeof(cl_int), CL_INVALID_ARG_SIZE, true},
    {"BufferOfOtherSharedContext", "Scale", 0, Value::kOtherContextBuffer, 0, CL_INVALID_MEM_OBJECT, false},
    {"BufferOfOneDeviceContext", "Scale", 0, Value::kPassThroughBuffer, 0, CL_INVALID_MEM_OBJECT, false},
    {"SamplerAsBuffer", "Scale", 0, Value::kSampler, 0, CL_INVALID_MEM_OBJECT, false},
    {"KernelAsBuffer", "Scale", 0, Value::kKernel, 0, CL_INVALID_MEM_OBJECT, false},
    {"ScalarWrongSize", "Scale", 1, Value::kInt, 2 * sizeof(cl_int), CL_INVALID_ARG_SIZE, true},
    {"SamplerNullValue", "Sampled", 0, Value::kNullValue, 0, CL_INVALID_ARG_VALUE, false},
    {"SamplerNullHandle", "Sampled", 0, Value::kNullHandle, 0, CL_INVALID_ARG_VALUE, false},
    {"SamplerWrongSize", "Sampled", 0, Value::kSampler, sizeof(cl_int), CL_INVALID_ARG_SIZE, false},
    {"BufferAsSampler", "Sampled", 0, Value::kBuffer, 0, CL_INVALID_SAMPLER, false},
    {"SamplerOfOtherSharedContext", "Sampled", 0, Value::kOtherContextSampler, 0, CL_INVALID_SAMPLER, false},
    {"ImageNullValue", "Imaged", 0, Value::kNullValue, 0, CL_INVALID_ARG_VALUE, false},
    {"ImageNullHandle", "Imaged", 0, Value::kNullHandle, 0, CL_INVALID_ARG_VALUE, false},
    {"ImageWrongSize", "Imaged", 0, Value::kBuffer, sizeof(cl_int), CL_INVALID_ARG_SIZE, false},
    {"SamplerAsImage", "Imaged", 0, Value::kSampler, 0, CL_INVALID_MEM_OBJECT, false},
    {"ImageOfOtherSharedContext", "Imaged", 0, Value::kOtherContextBuffer, 0, CL_INVALID_MEM_OBJECT, false},
};

// GoogleTest picks this up by argument-dependent lookup and shows the row's name in failure
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const ArgCheck& c, std::ostream* out)
{
    *out << c.m_name;
}

class BadArg : public ::testing::TestWithParam<ArgCheck> {};

// Creates each kind of object a row may name, whatever the row, then makes one clSetKernelArg call
// with the chosen value. The status alone would not tell who refused, so the call log is checked
// as well.
TEST_P(BadArg, RefusedWithTheDecidedStatus)
{
    const ArgCheck& c = GetParam();
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    // A second shared context with the same setup: its objects are valid handles, so a refusal of
    // them can only come from the context they belong to.
    KernelSetup other;
    ASSERT_TRUE(other.Ready());
    // OpenCL statuses are zero or negative, so 1 shows up as a failure if a call leaves the status
    // unwritten.
    cl_int status = 1;
    cl_context single = clCreateContext(nullptr, 1, &s.m_gpu, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_mem singleBuffer = clCreateBuffer(single, CL_MEM_READ_WRITE, 64, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    cl_program program = s.Build(kArgsSource);
    cl_kernel kernel = CreateKernel(program, c.m_kernel);
    ASSERT_NE(kernel, nullptr);
    cl_mem buffer = s.Buffer(64);
    cl_mem otherBuffer = other.Buffer(64);
    cl_sampler sampler = s.Sampler();
    cl_sampler otherSampler = other.Sampler();

    // Room for the largest size a row gives, the handle or value first.
    unsigned char value[16] = {};
    // The array starts zeroed, so the two null cases copy nothing: for kNullHandle the zero bytes
    // are the null handle itself.
    const cl_int number = 3;
    switch (c.m_value) {
    case Value::kNullValue:
    case Value::kNullHandle: break;
    case Value::kBuffer: std::memcpy(value, &buffer, sizeof(buffer)); break;
    case Value::kOtherContextBuffer: std::memcpy(value, &otherBuffer, sizeof(otherBuffer)); break;
    case Value::kPassThroughBuffer: std::memcpy(value, &singleBuffer, sizeof(singleBuffer)); break;
    case Value::kSampler: std::memcpy(value, &sampler, sizeof(sampler)); break;
    case Value::kOtherContextSampler: std::memcpy(value, &otherSampler, sizeof(otherSampler)); break;
    case Value::kKernel: std::memcpy(value, &kernel, sizeof(kernel)); break;
    case Value::kInt: std::memcpy(value, &number, sizeof(number)); break;
    }
    // A row's explicit size need not match the value copied in. BufferWrongSize passes 4 bytes of
    // a buffer handle, and ScalarWrongSize passes 2 * 4 = 8 bytes of which the first 4 hold the
    // number 3; both stay within the 16 bytes of the array.
    const size_t size = c.m_size != 0 ? c.m_size : sizeof(void*);
    // Setup has made backend calls of its own; the reset makes the counts below cover just the one
    // call under test.
    ResetCallLog();
    EXPECT_EQ(clSetKernelArg(kernel, c.m_index, size, c.m_value == Value::kNullValue ? nullptr : value), c.m_expected);
    // Where the backends decide, both must be asked exactly once, even though the first one asked
    // already refuses.
    for (const char* base : {"quellor", "tarnix"})
        EXPECT_EQ(CountCalls(log, std::string(base) + " clSetKernelArg"), c.m_backendsCalled ? 1 : 0) << base;

    EXPECT_EQ(clReleaseSampler(otherSampler), CL_SUCCESS);
    EXPECT_EQ(clReleaseSampler(sampler), CL_SUCCESS);
    // The one-device buffer goes before its context is released below, and each release is checked
    // so that a refused argument cannot hide a broken reference count.
    for (cl_mem mem : {otherBuffer, buffer, singleBuffer}) EXPECT_EQ(clReleaseMemObject(mem), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(single), CL_SUCCESS);
}

// The row name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows,
                         BadArg,
                         ::testing::ValuesIn(kArgChecks),
                         [](const ::testing::TestParamInfo<ArgCheck>& info) { return info.param.m_name; });

// A plain TEST, so it runs once and takes no row. It gives each kernel entry point a handle that
// is no kernel and expects CL_INVALID_KERNEL from all of them.
TEST(BadArg, NotAKernel)
{
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_mem buffer = s.Buffer(16);
    const cl_int number = 1;
    // The second handle is a live buffer cast to a kernel: it is not null and points to a real
    // object, so a null check is not enough and the runtime has to tell object types apart.
    for (cl_kernel bad : {static_cast<cl_kernel>(nullptr), reinterpret_cast<cl_kernel>(buffer)}) {
        EXPECT_EQ(clSetKernelArg(bad, 0, sizeof(number), &number), CL_INVALID_KERNEL);
        // The address is that of an ordinary local variable, which does not matter here because
        // the kernel handle is refused first.
        EXPECT_EQ(clSetKernelArgSVMPointer(bad, 0, &number), CL_INVALID_KERNEL);
        cl_uint count = 0;
        EXPECT_EQ(clGetKernelInfo(bad, CL_KERNEL_NUM_ARGS, sizeof(count), &count, nullptr), CL_INVALID_KERNEL);
        char name[8] = {};
        EXPECT_EQ(clGetKernelArgInfo(bad, 0, CL_KERNEL_ARG_NAME, sizeof(name), name, nullptr), CL_INVALID_KERNEL);
        size_t size = 0;
        EXPECT_EQ(clGetKernelWorkGroupInfo(bad, s.m_gpu, CL_KERNEL_WORK_GROUP_SIZE, sizeof(size), &size, nullptr),
                  CL_INVALID_KERNEL);
        // Cloning reports through the out parameter, so both the null result and the written
        // status are checked.
        cl_int status = 1;
        EXPECT_EQ(clCloneKernel(bad, &status), nullptr);
        EXPECT_EQ(status, CL_INVALID_KERNEL);
    }
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
}

// Kernel commands refused by the runtime before any backend is given the command.
enum class QueueIs { kNull, kBuffer, kCpu, kGpu };
// kBuiltForCpuOnly is a kernel of the right context whose program was built for the CPU device
// alone, which sets it apart from kOtherContext when used on the GPU queue.
enum class KernelIs { kNull, kBuffer, kBuiltOnBoth, kOtherContext, kBuiltForCpuOnly };
enum class WaitIs { kNothing, kOtherContextEvent, kCountWithoutList };

// One combination of queue, kernel and wait list. Each row runs through both
// clEnqueueNDRangeKernel and clEnqueueTask and must give the same status from both.
struct CommandCheck {
    const char* m_name;
    QueueIs m_queue;
    KernelIs m_kernel;
    WaitIs m_wait;
    cl_int m_expected;
};

// Most rows have a single fault. OtherContextEventBeforeBadKernel has two, an event of another
// context and a buffer in place of the kernel, and expects CL_INVALID_CONTEXT: this pins down that
// the wait list is checked before the kernel.
const CommandCheck kCommandChecks[] = {
    {"NullQueue", QueueIs::kNull, KernelIs::kBuiltOnBoth, WaitIs::kNothing, CL_INVALID_COMMAND_QUEUE},
    {"BufferAsQueue", QueueIs::kBuffer, KernelIs::kBuiltOnBoth, WaitIs::kNothing, CL_INVALID_COMMAND_QUEUE},
    {"NullKernel", QueueIs::kGpu, KernelIs::kNull, WaitIs::kNothing, CL_INVALID_KERNEL},
    {"BufferAsKernel", QueueIs::kCpu, KernelIs::kBuffer, WaitIs::kNothing, CL_INVALID_KERNEL},
    {"OtherContextEventBeforeBadKernel", QueueIs::kGpu, KernelIs::kBuffer, WaitIs::kOtherContextEvent,
     CL_INVALID_CONTEXT},
    {"OtherContextEvent", QueueIs::kCpu, KernelIs::kBuiltOnBoth, WaitIs::kOtherContextEvent, CL_INVALID_CONTEXT},
    {"CountWithoutList", QueueIs::kGpu, KernelIs::kBuiltOnBoth, WaitIs::kCountWithoutList, CL_INVALID_EVENT_WAIT_LIST},
    {"KernelOfOtherContextOnCpu", QueueIs::kCpu, KernelIs::kOtherContext, WaitIs::kNothing, CL_INVALID_CONTEXT},
    {"KernelOfOtherContextOnGpu", QueueIs::kGpu, KernelIs::kOtherContext, WaitIs::kNothing, CL_INVALID_CONTEXT},
    {"ProgramNotBuiltOnTheQueuesBackend", QueueIs::kGpu, KernelIs::kBuiltForCpuOnly, WaitIs::kNothing,
     CL_INVALID_PROGRAM_EXECUTABLE},
};

void PrintTo(const CommandCheck& c, std::ostream* out)
{
    *out << c.m_name;
}

// The row, as an NDRange (false) or a task (true).
class BadCommand : public ::testing::TestWithParam<std::tuple<CommandCheck, bool>> {};

// Builds the same source three ways (for both devices, for the CPU only, in another context),
// picks the queue, kernel and wait list of the row, and enqueues once. The refusal must leave the
// event parameter untouched and reach no backend.
TEST_P(BadCommand, RefusedBeforeAnyBackendCommand)
{
    const CommandCheck& c = std::get<0>(GetParam());
    const bool task = std::get<1>(GetParam());
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    KernelSetup other;
    ASSERT_TRUE(other.Ready());
    cl_program program = s.Build(kArgsSource);
    // The program belongs to the same context as the queues, so enqueuing its kernel on the GPU
    // queue fails for lack of a build there and not for a wrong context.
    cl_program cpuOnly = s.Build(kArgsSource, {s.m_cpu});
    cl_program otherProgram = other.Build(kArgsSource);
    cl_kernel kernel = CreateKernel(program, "Empty");
    cl_kernel cpuOnlyKernel = CreateKernel(cpuOnly, "Empty");
    cl_kernel otherKernel = CreateKernel(otherProgram, "Empty");
    cl_mem buffer = s.Buffer(16);
    cl_int status = 1;
    cl_event otherEvent = clCreateUserEvent(other.m_context, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // The event is completed up front, so nothing could block on it and the refusal is down to its
    // context, not its state.
    ASSERT_EQ(clSetUserEventStatus(otherEvent, CL_COMPLETE), CL_SUCCESS);

    cl_command_queue queue = nullptr;
    switch (c.m_queue) {
    case QueueIs::kNull: break;
    case QueueIs::kBuffer: queue = reinterpret_cast<cl_command_queue>(buffer); break;
    case QueueIs::kCpu: queue = s.m_cpuQueue; break;
    case QueueIs::kGpu: queue = s.m_gpuQueue; break;
    }
    cl_kernel target = nullptr;
    switch (c.m_kernel) {
    case KernelIs::kNull: break;
    case KernelIs::kBuffer: target = reinterpret_cast<cl_kernel>(buffer); break;
    case KernelIs::kBuiltOnBoth: target = kernel; break;
    case KernelIs::kOtherContext: target = otherKernel; break;
    case KernelIs::kBuiltForCpuOnly: target = cpuOnlyKernel; break;
    }
    // The defaults, count 0 and a null list, are the valid way to wait for nothing.
    cl_uint count = 0;
    const cl_event* waits = nullptr;
    if (c.m_wait == WaitIs::kOtherContextEvent) {
        count = 1;
        waits = &otherEvent;
    } else if (c.m_wait == WaitIs::kCountWithoutList) {
        // The list stays null while the count is 1, a pair that OpenCL forbids.
        count = 1;
    }

    ResetCallLog();
    // A recognisable value that is neither null nor a real event: the check after the call then
    // catches both a stored event and a stored null.
    cl_event event = reinterpret_cast<cl_event>(buffer);
    const size_t one = 1;
    if (task) {
        EXPECT_EQ(clEnqueueTask(queue, target, count, waits, &event), c.m_expected);
    } else {
        EXPECT_EQ(clEnqueueNDRangeKernel(queue, target, 1, nullptr, &one, nullptr, count, waits, &event), c.m_expected);
    }
    EXPECT_EQ(event, reinterpret_cast<cl_event>(buffer));  // no event given back
    // Both command names are counted for either form, so a task forwarded as an NDRange, or the
    // reverse, would be noticed too.
    for (const char* base : {"quellor", "tarnix"}) {
        EXPECT_EQ(CountCalls(log, std::string(base) + " clEnqueueNDRangeKernel"), 0) << base;
        EXPECT_EQ(CountCalls(log, std::string(base) + " clEnqueueTask"), 0) << base;
    }

    EXPECT_EQ(clReleaseEvent(otherEvent), CL_SUCCESS);
    EXPECT_EQ(clReleaseMemObject(buffer), CL_SUCCESS);
    for (cl_kernel k : {kernel, cpuOnlyKernel, otherKernel}) EXPECT_EQ(clReleaseKernel(k), CL_SUCCESS);
    for (cl_program p : {program, cpuOnly, otherProgram}) EXPECT_EQ(clReleaseProgram(p), CL_SUCCESS);
}

// Combine pairs each of the 10 rows with false and true, which makes 20 tests.
INSTANTIATE_TEST_SUITE_P(Rows,
                         BadCommand,
                         ::testing::Combine(::testing::ValuesIn(kCommandChecks), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<CommandCheck, bool>>& info) {
                             // The suffix keeps the names unique, since each row occurs twice:
                             // NullQueue becomes NullQueueNDRange and NullQueueTask.
                             return std::string(std::get<0>(info.param).m_name) +
                                    (std::get<1>(info.param) ? "Task" : "NDRange");
                         });

// Work sizes are the backend's to judge: a shared queue answers exactly what a one-device
// context of the same device answers, after one backend call.
struct RangeCheck {
    const char* m_name;
    cl_uint m_workDim;
    // Four entries, one more than the usual three dimensions, so that WorkDim4 still passes an
    // array long enough for its dimension count. Entries a row leaves out are zero.
    size_t m_global[4];
    // Tells a missing local size from a zero one: false passes a null pointer, while LocalSizeZero
    // passes an array whose first entry is 0.
    bool m_withLocal;
    size_t m_local[4];
    // Set where the one-device context must itself refuse. In the other rows the backend may
    // accept or refuse, and only the equality of the two answers is tested.
    bool m_mustFail;
};

// 10 is no multiple of 4, and in the two-dimensional row 8 divides by 4 but 9 does not divide by
// 2. LocalSizeLargerThanTheDevices uses 1 << 20 = 1048576 for both sizes, so the local size
// divides the global one and only the device's limit is left to refuse it.
const RangeCheck kRangeChecks[] = {
    {"WorkDim0", 0, {4, 1, 1, 1}, false, {}, true},
    {"WorkDim4", 4, {4, 1, 1, 1}, false, {}, true},
    {"GlobalSizeZero", 1, {0}, false, {}, false},
    {"GlobalSizeZeroInSecondDimension", 2, {4, 0}, false, {}, false},
    {"LocalSizeNotDividingGlobal", 1, {10}, true, {4}, false},
    {"LocalSizeNotDividingSecondDimension", 2, {8, 9}, true, {4, 2}, false},
    {"LocalSizeLargerThanTheDevices", 1, {1 << 20}, true, {1 << 20}, true},
    {"LocalSizeZero", 1, {8}, true, {0}, false},
};

void PrintTo(const RangeCheck& c, std::ostream* out)
{
    *out << c.m_name;
}

class BadRange : public ::testing::TestWithParam<RangeCheck> {};

// Shared by the reference run and the run under test, so both make the identical call. An accepted
// command is waited for and its event released; a refused one leaves the event null and only the
// status is returned.
cl_int Enqueue(cl_command_queue queue, cl_kernel kernel, const RangeCheck& c)
{
    cl_event event = nullptr;
    const cl_int status = clEnqueueNDRangeKernel(queue, kernel, c.m_workDim, nullptr, c.m_global,
                                                 c.m_withLocal ? c.m_local : nullptr, 0, nullptr, &event);
    if (event != nullptr) {
        EXPECT_EQ(clWaitForEvents(1, &event), CL_SUCCESS);
        EXPECT_EQ(clReleaseEvent(event), CL_SUCCESS);
    }
    return status;
}

// Takes the expected status from the device itself instead of a table, because backends may differ
// in which sizes they accept.
TEST_P(BadRange, BackendsAnswerPassesThrough)
{
    const RangeCheck& c = GetParam();
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    cl_kernel kernel = CreateKernel(program, "Empty");
    ASSERT_NE(kernel, nullptr);
    const cl_device_id devices[2] = {s.m_cpu, s.m_gpu};
    const cl_command_queue queues[2] = {s.m_cpuQueue, s.m_gpuQueue};
    const char* bases[2] = {"quellor", "tarnix"};
    // Index 0 pairs the CPU device and queue with quellor, index 1 the GPU device and queue with
    // tarnix; the three arrays must keep the same order.
    for (int i = 0; i < 2; ++i) {
        SingleDevice alone(devices[i], kArgsSource, "Empty");
        ASSERT_TRUE(alone.Ready());
        const cl_int expected = Enqueue(alone.m_queue, alone.m_kernel, c);
        if (c.m_mustFail) {
            EXPECT_NE(expected, CL_SUCCESS);
        }
        // The reference run has to come before this reset, otherwise its own enqueue would be
        // counted and the expected single call would be exceeded.
        ResetCallLog();
        EXPECT_EQ(Enqueue(queues[i], kernel, c), expected) << bases[i];
        EXPECT_EQ(CountCalls(log, std::string(bases[i]) + " clEnqueueNDRangeKernel"), 1) << bases[i];
    }
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         BadRange,
                         ::testing::ValuesIn(kRangeChecks),
                         [](const ::testing::TestParamInfo<RangeCheck>& info) { return info.param.m_name; });

// Exec info goes to the kernel of the backend of the platform's first GPU device only.
TEST(KernelExecInfo, OnlyTheGpuBackendIsTold)
{
    // Compares a kernel built on both devices with one built for the CPU only, then checks bad
    // input. Success is not assumed: the status must equal what the GPU gives in a one-device
    // context.
    const std::string log = EnableCallLog();
    KernelSetup s;
    ASSERT_TRUE(s.Ready());
    cl_program program = s.Build(kArgsSource);
    cl_program cpuOnly = s.Build(kArgsSource, {s.m_cpu});
    cl_kernel kernel = CreateKernel(program, "Scale");
    cl_kernel cpuKernel = CreateKernel(cpuOnly, "Scale");
    ASSERT_NE(kernel, nullptr);
    ASSERT_NE(cpuKernel, nullptr);
    const cl_bool fineGrain = CL_FALSE;
    SingleDevice alone(s.m_gpu, kArgsSource, "Scale");
    ASSERT_TRUE(alone.Ready());
    // Asked before the log is reset, so this reference call to tarnix does not count.
    const cl_int expected =
        clSetKernelExecInfo(alone.m_kernel, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof(fineGrain), &fineGrain);

    ResetCallLog();
    EXPECT_EQ(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof(fineGrain), &fineGrain),
              expected);
    EXPECT_EQ(CountCalls(log, "tarnix clSetKernelExecInfo"), 1);
    EXPECT_EQ(CountCalls(log, "quellor clSetKernelExecInfo"), 0);

    // One reset covers the four refused calls below, none of which may reach a backend.
    ResetCallLog();
    EXPECT_EQ(clSetKernelExecInfo(cpuKernel, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof(fineGrain), &fineGrain),
              CL_INVALID_OPERATION);
    EXPECT_EQ(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof(fineGrain), nullptr),
              CL_INVALID_VALUE);
    EXPECT_EQ(clSetKernelExecInfo(nullptr, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof(fineGrain), &fineGrain),
              CL_INVALID_KERNEL);
    // Both the kernel and the value are null here; CL_INVALID_KERNEL shows that the kernel is
    // checked before the value.
    EXPECT_EQ(clSetKernelExecInfo(nullptr, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof(fineGrain), nullptr),
              CL_INVALID_KERNEL);
    EXPECT_EQ(CountCalls(log, "tarnix clSetKernelExecInfo"), 0);
    EXPECT_EQ(CountCalls(log, "quellor clSetKernelExecInfo"), 0);

    EXPECT_EQ(clReleaseKernel(cpuKernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(cpuOnly), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
}

// A shared context without the GPU device (tarnix also shows a CPU device here): no kernel
// of its programs has a backend kernel on the first GPU device's backend.
TEST(KernelExecInfo, ContextWithoutTheGpuDevice)
{
    // Must precede the device query below, which expects two CPU devices and would otherwise stop
    // the test at the count check.
    SetEnv("TARNIX_DEVICES", "gpu,cpu");
    const std::string log = EnableCallLog();
    std::vector<cl_device_id> cpus(2);
    cl_uint count = 0;
    // The count is that of all matching devices, not of those stored, so a third CPU device would
    // be noticed although the array has room for two.
    ASSERT_EQ(clGetDeviceIDs(RuntimePlatform(), CL_DEVICE_TYPE_CPU, 2, cpus.data(), &count), CL_SUCCESS);
    ASSERT_EQ(count, 2u);
    SharedContext s;
    s.Create(cpus[0], cpus[1]);
    ASSERT_TRUE(s.Ready());
    const char* source = kArgsSource;
    cl_int status = 1;
    cl_program program = clCreateProgramWithSource(s.m_context, 1, &source, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // No device list means that the program is built for each device of the context, so the
    // refusal below is not due to a missing build.
    ASSERT_EQ(clBuildProgram(program, 0, nullptr, "", nullptr, nullptr), CL_SUCCESS);
    cl_kernel kernel = CreateKernel(program, "Scale");
    ASSERT_NE(kernel, nullptr);
    ResetCallLog();
    const cl_bool fineGrain = CL_FALSE;
    EXPECT_EQ(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, sizeof(fineGrain), &fineGrain),
              CL_INVALID_OPERATION);
    EXPECT_EQ(CountCalls(log, "tarnix clSetKernelExecInfo"), 0);
    EXPECT_EQ(CountCalls(log, "quellor clSetKernelExecInfo"), 0);
    EXPECT_EQ(clReleaseKernel(kernel), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    // Release gives back several statuses, each of which must be a success; the kernel and program
    // are released before it.
    for (cl_int released : s.Release()) EXPECT_EQ(released, CL_SUCCESS);
}

}  // namespace
