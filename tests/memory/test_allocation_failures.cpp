// Allocation failures on the paths of the entry points of shared contexts: the n-th heap
// allocation the runtime makes on the calling thread fails (operator new throws, or returns
// NULL in its nothrow form), for every n along the call. Each call must answer a status
// (never let an exception out) and leave nothing behind when it fails. Allocations of the
// stand-ins and of the C++ library are not failed: only the runtime's own code is tested.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

#include "memory_test_support.h"

namespace {

// Allocations on this thread still to succeed before one fails; negative: none fails.
thread_local long t_allocationsLeft = -1;
// Tells the tests whether the planned failure was reached. Only the allocating thread's flag is
// set, so failures and counts on other threads do not mix.
thread_local bool t_failed = false;

// True when `code` lies in the runtime library.
bool InRuntime(const void* code)
{
    // The image that holds clCreateContext is taken as the runtime. Its load address is looked up
    // once and kept for the later comparisons.
    static const void* s_runtimeBase = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<const void*>(&clCreateContext), &info) != 0 ? info.dli_fbase : nullptr;
    }();
    Dl_info info{};
    return dladdr(code, &info) != 0 && info.dli_fbase == s_runtimeBase;
}

// `caller`: the code that called operator new.
void* Allocate(size_t size, size_t alignment, const void* caller)
{
    // The order of the tests matters: an unarmed thread skips the address lookup, and only
    // allocations by the runtime count down. Armed with 2, the runtime's first two allocations see
    // 2 and 1 and succeed, the third sees 0 and fails. That leaves -1, so the counter has disarmed
    // itself and exactly one allocation fails per arming.
    if (t_allocationsLeft >= 0 && InRuntime(caller) && t_allocationsLeft-- == 0) {
        t_failed = true;
        return nullptr;
    }
    // malloc(0) may return NULL, which the callers would take for a failed allocation.
    if (size == 0) size = 1;
    // malloc already aligns this far. The operators without an alignment pass 0 and end here too.
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* block = nullptr;
    // posix_memalign reports failure through its result, so `block` is used only when that is 0.
    // Its blocks are given back with free, which lets every operator delete below be the same.
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

// Serves the throwing operators. The caller's address is handed in rather than taken here, where
// it would point into the operator new of this program and no allocation would count as the
// runtime's.
void* AllocateOrThrow(size_t size, size_t alignment, const void* caller)
{
    void* block = Allocate(size, alignment, caller);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

// The whole process allocates through these, the runtime and the stand-ins included. They
// pair malloc with free on purpose, which the compiler would otherwise warn about.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    // The return address has to be taken in the operator itself, where it is the place that asked
    // for memory.
    return AllocateOrThrow(size, 0, __builtin_return_address(0));
}
void* operator new[](size_t size)
{
    // The array form is replaced too: the default one calls the plain operator new, and the return
    // address seen there would no longer be that of the code that wrote new[].
    return AllocateOrThrow(size, 0, __builtin_return_address(0));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    // This operator is noexcept, so it hands the NULL on; a bad_alloc leaving it would end the
    // process.
    return Allocate(size, 0, __builtin_return_address(0));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, 0, __builtin_return_address(0));
}
void* operator new(size_t size, std::align_val_t alignment)
{
    // Over-aligned types arrive here. The alignment goes on to Allocate, which chooses between
    // malloc and posix_memalign by it.
    return AllocateOrThrow(size, size_t(alignment), __builtin_return_address(0));
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, size_t(alignment), __builtin_return_address(0));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    // As in the other nothrow forms, an injected failure is a NULL result and t_failed is still
    // set.
    return Allocate(size, size_t(alignment), __builtin_return_address(0));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Allocate(size, size_t(alignment), __builtin_return_address(0));
}
void operator delete(void* block) noexcept
{
    // free takes NULL as well as blocks of malloc and of posix_memalign, so no form of delete
    // needs to know how its block was made.
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, size_t) noexcept
{
    // The size is not needed, since the heap keeps its own record of each block.
    std::free(block);
}
void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    // A nothrow new expression calls this form when the constructor throws after the memory was
    // obtained.
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}

using namespace memory_test;

namespace {

// Sums the objects of both backends, so a test need not know which kinds of object an operation
// makes.
int LiveBackendObjects()
{
    return LiveObjects("quellor", "all") + LiveObjects("tarnix", "all");
}

// Waits (bounded) for the backends to hold `count` objects again; the count then.
int SettleTo(int count)
{
    // Waits at most about a second (500 times 2 ms), since backend objects may go on other threads
    // after the release has returned. The count is read again for the result, so a failed check
    // prints the real number.
    for (int i = 0; i < 500 && LiveBackendObjects() != count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return LiveBackendObjects();
}

// One entry-point call under test: returns its status and, on success, how to undo it.
using Operation = std::function<cl_int(SharedSetup&, std::function<void()>& undo)>;

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct OperationCase {
    const char* m_name;
    Operation m_run;
};

// Each operation starts with the failure counter armed. One that needs other objects first saves
// the counter, sets it to -1 while it makes them, and restores it just before the call under test.
// An operation that has something to release sets `undo`, even after a failure if its helper
// objects exist; otherwise `undo` stays empty. Storing the lambda in `undo` allocates from the
// test's code, so it does not use up the count.
const OperationCase kOperations[] = {
    {"SharedContext",
     [](SharedSetup& s, std::function<void()>& undo) {
         const cl_device_id both[] = {s.m_cpu, s.m_gpu};
         cl_int status = 1;
         // One device of each kind makes this a context over both backends, so creating it goes
         // through the work for each of them.
         cl_context context = clCreateContext(nullptr, 2, both, nullptr, nullptr, &status);
         if (context != nullptr)
             undo = [context] {
                 clReleaseContext(context);
             };
         return status;
     }},
    {"Queue",
     [](SharedSetup& s, std::function<void()>& undo) {
         cl_int status = 1;
         cl_command_queue queue = clCreateCommandQueue(s.m_context, s.m_gpu, 0, &status);
         if (queue != nullptr)
             undo = [queue] {
                 clReleaseCommandQueue(queue);
             };
         return status;
     }},
    {"Buffer",
     [](SharedSetup& s, std::function<void()>& undo) {
         cl_int status = 1;
         cl_mem buffer = clCreateBuffer(s.m_context, CL_MEM_READ_WRITE, 4096, nullptr, &status);
         if (buffer != nullptr)
             undo = [buffer] {
                 clReleaseMemObject(buffer);
             };
         return status;
     }},
    {"SubBuffer",
     [](SharedSetup& s, std::function<void()>& undo) {
         cl_int status = 1;
         const long armed = t_allocationsLeft;
         t_allocationsLeft = -1;  // the parent is not under test
         cl_mem parent = clCreateBuffer(s.m_context, CL_MEM_READ_WRITE, 8192, nullptr, &status);
         t_allocationsLeft = armed;
         const cl_buffer_region region = {4096, 4096};
         cl_mem sub = clCreateSubBuffer(parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
         t_allocationsLeft = -1;
         // Set whether or not the sub-buffer was made, because the parent exists either way and
         // would otherwise count as left behind.
         undo = [parent, sub] {
             if (sub != nullptr) clReleaseMemObject(sub);
             clReleaseMemObject(parent);
         };
         return status;
     }},
    {"Pipe",
     [](SharedSetup& s, std::function<void()>& undo) {
         cl_int status = 1;
         // Room for 8 packets of 16 bytes each.
         cl_mem pipe = clCreatePipe(s.m_context, 0, 16, 8, nullptr, &status);
         if (pipe != nullptr)
             undo = [pipe] {
                 clReleaseMemObject(pipe);
             };
         return status;
     }},
    {"Image",
     [](SharedSetup& s, std::function<void()>& undo) {
         // 40 by 10 pixels of four bytes each, 1600 bytes. The descriptor's row pitch stays 0,
         // which means tightly packed rows of 160 bytes.
         static unsigned char host[40 * 10 * 4];
         const cl_image_format format = {CL_RGBA, CL_UNSIGNED_INT8};
         cl_image_desc desc = {};
         desc.image_type = CL_MEM_OBJECT_IMAGE2D;
         desc.image_width = 40;
         desc.image_height = 10;
         cl_int status = 1;
         cl_mem image = clCreateImage(s.m_context, CL_MEM_COPY_HOST_PTR, &format, &desc, host, &status);
         if (image != nullptr)
             undo = [image] {
                 clReleaseMemObject(image);
             };
         return status;
     }},
    {"SupportedImageFormats",
     [](SharedSetup& s, std::function<void()>&) {
         cl_uint count = 0;
         // A pure query of the number of formats: nothing is created, so `undo` is left empty.
         return clGetSupportedImageFormats(s.m_context, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &count);
     }},
    {"MapImageWithEvent",
     [](SharedSetup& s, std::function<void()>& undo) {
         const long armed = t_allocationsLeft;
         t_allocationsLeft = -1;  // the image is not under test
         const cl_image_format format = {CL_RGBA, CL_UNSIGNED_INT8};
         cl_image_desc desc = {};
         desc.image_type = CL_MEM_OBJECT_IMAGE2D;
         desc.image_width = 16;
         desc.image_height = 16;
         cl_int status = 1;
         cl_mem image = clCreateImage(s.m_context, CL_MEM_READ_WRITE, &format, &desc, nullptr, &status);
         t_allocationsLeft = armed;
         // Starts one pixel in from the left and the top. For a 2D image the third origin must be
         // 0 and the third extent 1.
         const size_t origin[3] = {1, 1, 0};
         const size_t region[3] = {4, 4, 1};
         cl_event event = nullptr;
         void* mapped = clEnqueueMapImage(s.m_gpuQueue, image, CL_TRUE, CL_MAP_READ, origin, region, nullptr, nullptr,
                                          0, nullptr, &event, &status);
         t_allocationsLeft = -1;
         undo = [&s, image, mapped, event] {
             cl_uint count = 0;
             clGetMemObjectInfo(image, CL_MEM_MAP_COUNT, sizeof(count), &count, nullptr);
             // A map that failed must not be counted: the count is 1 only if a pointer was handed
             // out.
             EXPECT_EQ(count, mapped != nullptr ? 1u : 0u);
             if (mapped != nullptr) clEnqueueUnmapMemObject(s.m_gpuQueue, image, mapped, 0, nullptr, nullptr);
             if (event != nullptr) clReleaseEvent(event);
             // Lets the unmap finish before the image loses its last reference here.
             clFinish(s.m_gpuQueue);
             clReleaseMemObject(image);
         };
         return status;
     }},
    {"UnmapOfSeparateHostCopy",
     [](SharedSetup& s, std::function<void()>& undo) {
         // Static because the buffer goes on using this memory after the operation has returned,
         // until `undo` releases it. The 8 extra bytes make room for the shifted start: bytes 8 to
         // 4103 are used.
         static unsigned char host[4096 + 8];
         const long armed = t_allocationsLeft;
         t_allocationsLeft = -1;  // the buffer and its map are not under test
         cl_int status = 1;
         cl_mem buffer = clCreateBuffer(s.m_context, CL_MEM_USE_HOST_PTR, 4096, host + 8, &status);
         void* mapped =
             clEnqueueMapBuffer(s.m_cpuQueue, buffer, CL_TRUE, CL_MAP_WRITE, 0, 64, 0, nullptr, nullptr, &status);
         t_allocationsLeft = armed;
         cl_event event = nullptr;
         // The map was made on the CPU queue and is ended on the GPU queue, so the call has to
         // work across the two backends.
         status = clEnqueueUnmapMemObject(s.m_gpuQueue, buffer, mapped, 0, nullptr, &event);
         t_allocationsLeft = -1;
         // `status` is captured by value, since the local is gone when `undo` runs.
         undo = [&s, buffer, mapped, event, status] {
             cl_uint count = 0;
             clGetMemObjectInfo(buffer, CL_MEM_MAP_COUNT, sizeof(count), &count, nullptr);
             // A failed unmap must leave the map as it was, still counted once. It is then ended
             // through the CPU queue, now with no failure armed.
             EXPECT_EQ(count, status == CL_SUCCESS ? 0u : 1u);
             if (status != CL_SUCCESS) clEnqueueUnmapMemObject(s.m_cpuQueue, buffer, mapped, 0, nullptr, nullptr);
             if (event != nullptr) clReleaseEvent(event);
             clFinish(s.m_gpuQueue);
             clFinish(s.m_cpuQueue);
             clReleaseMemObject(buffer);
         };
         return status;
     }},
    {"DestructorCallback",
     [](SharedSetup& s, std::function<void()>& undo) {
         cl_int status = 1;
         const long armed = t_allocationsLeft;
         t_allocationsLeft = -1;  // the buffer is not under test
         cl_mem buffer = clCreateBuffer(s.m_context, CL_MEM_READ_WRITE, 4096, nullptr, &status);
         t_allocationsLeft = armed;
         status = clSetMemObjectDestructorCallback(
             buffer, [](cl_mem, void*) {}, nullptr);
         t_allocationsLeft = -1;
         // The buffer has to be released even if the registration failed, and must still be
         // releasable then.
         undo = [buffer] {
             clReleaseMemObject(buffer);
         };
         return status;
     }},
    {"BridgedMigration",
     [](SharedSetup& s, std::function<void()>& undo) {
         cl_event first = nullptr;
         cl_int status = 1;
         const long armed = t_allocationsLeft;
         t_allocationsLeft = -1;  // the buffer and the CPU marker waited on are not under test
         cl_mem buffer = clCreateBuffer(s.m_context, CL_MEM_READ_WRITE, 4096, nullptr, &status);
         clEnqueueMarkerWithWaitList(s.m_cpuQueue, 0, nullptr, &first);
         t_allocationsLeft = armed;
         cl_event migrated = nullptr;
         // The wait list holds an event of the CPU queue while the command goes to the GPU queue,
         // so the runtime has to carry the dependency from one backend to the other.
         status = clEnqueueMigrateMemObjects(s.m_gpuQueue, 1, &buffer, 0, 1, &first, &migrated);
         t_allocationsLeft = -1;
         undo = [&s, buffer, first, migrated] {
             // Both queues are drained before the events and the buffer are released, so nothing
             // is still running when the objects are counted.
             clFinish(s.m_gpuQueue);
             clFinish(s.m_cpuQueue);
             clReleaseEvent(first);
             if (migrated != nullptr) clReleaseEvent(migrated);
             clReleaseMemObject(buffer);
         };
         return status;
     }},
    {"UserEvent",
     [](SharedSetup& s, std::function<void()>& undo) {
         cl_int status = 1;
         // The event is never completed, which does no harm here because no command waits on it.
         cl_event event = clCreateUserEvent(s.m_context, &status);
         if (event != nullptr)
             undo = [event] {
                 clReleaseEvent(event);
             };
         return status;
     }},
    {"BridgedMarker",
     [](SharedSetup& s, std::function<void()>& undo) {
         cl_event first = nullptr;
         const long armed = t_allocationsLeft;
         t_allocationsLeft = -1;  // the CPU marker waited on is not under test
         clEnqueueMarkerWithWaitList(s.m_cpuQueue, 0, nullptr, &first);
         t_allocationsLeft = armed;
         cl_event marker = nullptr;
         const cl_int status = clEnqueueMarkerWithWaitList(s.m_gpuQueue, 1, &first, &marker);
         t_allocationsLeft = -1;
         undo = [&s, first, marker] {
             // When the marker was enqueued, finishing the GPU queue implies that the CPU marker
             // it waits on has completed as well.
             clFinish(s.m_gpuQueue);
             clReleaseEvent(first);
             if (marker != nullptr) clReleaseEvent(marker);
         };
         // After a failure nothing on the GPU queue waits for the CPU marker, so the CPU queue is
         // finished directly.
         if (status != CL_SUCCESS) {
             clFinish(s.m_cpuQueue);
         }
         return status;
     }},
};

class AllocationFailure : public ::testing::TestWithParam<OperationCase> {};

// Repeats one operation with the failure moved one allocation further each time. All rounds use
// the same context and queues, so a failed call that damaged them would also disturb the rounds
// after it.
TEST_P(AllocationFailure, EveryFailureAnswersAStatusAndLeavesNothing)
{
    SharedSetup s;
    ASSERT_TRUE(s.Ready());
    // Taken after the setup, so its own contexts and queues are part of the number every round
    // must return to.
    const int baseline = LiveBackendObjects();
    int failures = 0;
    for (long n = 0; n < 200; ++n) {
        std::function<void()> undo;
        // Cleared each round, since the flag is only ever set by Allocate.
        t_failed = false;
        t_allocationsLeft = n;
        const cl_int status = GetParam().m_run(s, undo);
        // Disarmed before `undo` and the checks, for a call with fewer than n + 1 allocations
        // leaves the counter armed.
        t_allocationsLeft = -1;
        const bool failed = t_failed;
        if (status != CL_SUCCESS) {
            // An error without an injected failure is an error of its own. The reverse is allowed:
            // a call may succeed although one of its allocations failed.
            EXPECT_TRUE(failed) << "n=" << n << " status " << status;
            ++failures;
        }
        if (undo) undo();
        EXPECT_EQ(SettleTo(baseline), baseline) << "n=" << n << " status " << status;
        // If a call makes 7 allocations, n = 0 to 6 each fail one of them and n = 7 ends the loop.
        // The check comes last so that the undisturbed round is undone and counted too.
        if (!failed) break;  // the call made fewer than n + 1 allocations: every one was tried
    }
    EXPECT_GT(failures, 0);  // the call does allocate, and its failures were seen
}

// Platform initialization, once per process: each n runs in a child process of its own,
// made before this process has initialized anything.
TEST(AllocationFailureAtInitialization, EveryFailureAnswersAStatus)
{
    int failures = 0;
    for (long n = 0; n < 400; ++n) {
        // The child inherits a process in which the platform is not yet initialized, so each n
        // meets a first initialization.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            t_allocationsLeft = n;
            cl_platform_id platform = nullptr;
            const cl_int status = clGetPlatformIDs(1, &platform, nullptr);
            t_allocationsLeft = -1;
            // The exit code carries the result to the parent: 10 for success with no failure
            // reached, 13 for an error with none reached, 0 for success in spite of a failure, 1
            // for a lasting out-of-memory status, 12 for a second call that answers differently,
            // 11 for another status. _exit skips the exit handlers inherited from the parent.
            if (!t_failed) _exit(status == CL_SUCCESS ? 10 : 13);
            // The outcome stays: a failed initialization is not retried, a platform stays there.
            cl_platform_id again = nullptr;
            // Made with the counter disarmed, so a changed answer cannot come from a new failure.
            const cl_int second = clGetPlatformIDs(1, &again, nullptr);
            if (status == CL_SUCCESS) _exit(second == CL_SUCCESS && again == platform ? 0 : 12);
            if (status == CL_OUT_OF_HOST_MEMORY) _exit(second == CL_OUT_OF_HOST_MEMORY ? 1 : 12);
            _exit(11);
        }
        int waitStatus = 0;
        ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
        // An exception escaping the entry point would abort the child, which shows here as an end
        // by signal.
        ASSERT_TRUE(WIFEXITED(waitStatus)) << "n=" << n << " ended by signal " << WTERMSIG(waitStatus);
        const int code = WEXITSTATUS(waitStatus);
        // Has to come before the check below, which accepts only 0 and 1.
        if (code == 10) break;  // every allocation of the initialization was tried
        ASSERT_LE(code, 1) << "n=" << n << " exit code " << code;
        // Adds 1 for each child that got the out-of-memory status and 0 for each that succeeded
        // anyway.
        failures += code;
    }
    EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls,
                         AllocationFailure,
                         ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<OperationCase>& info) { return info.param.m_name; });

}  // namespace
