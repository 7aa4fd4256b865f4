// Many threads creating, using and releasing contexts and queues on one platform at once.
#include <atomic>
#include <thread>

#include "context_test_support.h"

using namespace context_test;

namespace {

// Eight threads run twelve rounds each, alternating two-device and one-device contexts, and half
// of them start with the other kind. Both kinds are therefore created and released side by side
// while queues come and go on one common context. Afterwards no object may be left alive.
TEST(ContextThreads, EightThreadsCreateAndReleaseContextsAndQueues)
{
    const cl_device_id cpu = Cpu();
    const cl_device_id gpu = Gpu();
    ASSERT_NE(cpu, nullptr);
    ASSERT_NE(gpu, nullptr);
    constexpr int kThreads = 8;
    constexpr int kRounds = 12;
    // Workers count failures here and the main thread checks the total after joining, because an
    // ASSERT inside a worker would only leave its lambda.
    std::atomic<int> failures{0};
    // One shared context every thread also makes queues on, beside its own contexts.
    cl_context common = MakeContext({cpu, gpu});
    ASSERT_NE(common, nullptr);

    auto work = [&](int index) {
        for (int round = 0; round < kRounds; ++round) {
            // OpenCL status codes are zero or negative, so a leftover 1 shows that the call never
            // wrote its result.
            cl_int error = 1;
            const cl_device_id devices[] = {cpu, gpu};
            // Thread 0 makes two-device contexts in even rounds, thread 1 in odd ones.
            const bool shared = (index + round) % 2 == 0;
            // The one-device form passes a pointer into the array: thread 3 starts at devices + 1
            // and gets the GPU alone.
            cl_context context = clCreateContext(nullptr, shared ? 2 : 1, shared ? devices : devices + (index % 2),
                                                 nullptr, nullptr, &error);
            if (context == nullptr || error != CL_SUCCESS) {
                ++failures;
                // No context was made, so the release at the end of the round must be skipped.
                continue;
            }
            if (shared) {
                // In this branch round and index have the same parity, so both queues land on the
                // same device: the CPU for even threads, the GPU for odd ones.
                cl_command_queue own = clCreateCommandQueue(context, devices[round % 2], 0, &error);
                cl_command_queue onCommon = clCreateCommandQueue(common, devices[index % 2], 0, &error);
                if (own == nullptr || onCommon == nullptr) {
                    ++failures;
                } else {
                    // The pair must leave the reference count as it was, since later steps still
                    // use the context.
                    if (clRetainContext(context) != CL_SUCCESS || clReleaseContext(context) != CL_SUCCESS) ++failures;
                    if (clFlush(onCommon) != CL_SUCCESS || clFinish(own) != CL_SUCCESS) ++failures;
                    // The query's status isn't checked; starting from null makes a call that
                    // writes nothing fail the comparison below.
                    cl_context reported = nullptr;
                    clGetCommandQueueInfo(onCommon, CL_QUEUE_CONTEXT, sizeof(reported), &reported, nullptr);
                    if (reported != common) ++failures;
                    // Release the context first on odd rounds: the queue keeps the object.
                    if (round % 2 == 1 && clReleaseContext(context) != CL_SUCCESS) ++failures;
                    if (clReleaseCommandQueue(onCommon) != CL_SUCCESS) ++failures;
                    if (clReleaseCommandQueue(own) != CL_SUCCESS) ++failures;
                    // The context was already released above in odd rounds, so falling through
                    // would release it a second time.
                    if (round % 2 == 1) continue;
                }
            } else {
                if (clRetainContext(context) != CL_SUCCESS || clReleaseContext(context) != CL_SUCCESS) ++failures;
                cl_uint count = 0;
                if (clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof(count), &count, nullptr) != CL_SUCCESS ||
                    count != 1) {
                    ++failures;
                }
            }
            // Reached by one-device rounds, even two-device rounds and rounds where a queue could
            // not be made; each still holds its creation reference.
            if (clReleaseContext(context) != CL_SUCCESS) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(work, i);
    // The workers capture locals of this test by reference, so all must be joined before it reads
    // the total or returns.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The common context goes last, after every worker has finished with it; only then can the
    // live counts be zero.
    EXPECT_EQ(clReleaseContext(common), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "all"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "all"), 0);
}

TEST(ContextThreads, ConcurrentReleasesOfOnePassThroughContext)
{
    // Every thread holds one reference; the last of the racing releases must retire the
    // runtime's record, so the handle is unknown afterwards.
    cl_context context = MakeContext({Cpu()});
    ASSERT_NE(context, nullptr);
    constexpr int kThreads = 8;
    // Creation gives one reference and this loop adds seven, one for each of the eight threads. It
    // runs before any thread starts, so a failing ASSERT leaves no thread unjoined.
    for (int i = 1; i < kThreads; ++i) ASSERT_EQ(clRetainContext(context), CL_SUCCESS);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            if (clReleaseContext(context) != CL_SUCCESS) ++failures;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(LiveObjects("quellor", "context"), 0);
    // Nothing is asked to be returned, so the call tests only the handle: the dead context must be
    // rejected by lookup.
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, 0, nullptr, nullptr), CL_INVALID_CONTEXT);
}

TEST(ContextThreads, ConcurrentReleasesOfOneSharedContextAndItsQueues)
{
    // Every thread holds a reference on the context and on one common queue, and owns a
    // queue of its own; all let go at once, the context first. Exactly one release of each
    // object tears it down, and the last queue takes the context object with it.
    const std::string log = EnableCallLog();
    const cl_device_id devices[] = {Cpu(), Gpu()};
    cl_int error = 1;
    cl_context context = clCreateContext(nullptr, 2, devices, nullptr, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    cl_command_queue common = clCreateCommandQueue(context, devices[0], 0, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    constexpr int kThreads = 8;
    std::vector<cl_command_queue> own(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        own[i] = clCreateCommandQueue(context, devices[i % 2], 0, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        // Thread 0 uses the references from creation; the other seven each add one to the context
        // and to the common queue.
        if (i > 0) {
            ASSERT_EQ(clRetainContext(context), CL_SUCCESS);
            ASSERT_EQ(clRetainCommandQueue(common), CL_SUCCESS);
        }
    }
    // Clears what the setup logged, so the counts below cover only the racing releases.
    ResetCallLog();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is captured by value because the loop changes it while threads are starting.
        threads.emplace_back([&, i] {
            if (clReleaseContext(context) != CL_SUCCESS) ++failures;
            // This thread has already given up its context reference, and the others may have too,
            // so its own queue must keep the context usable.
            if (clFlush(own[i]) != CL_SUCCESS) ++failures;
            if (clReleaseCommandQueue(common) != CL_SUCCESS) ++failures;
            if (clReleaseCommandQueue(own[i]) != CL_SUCCESS) ++failures;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Eight releases of the two-device context must end in exactly one logged call under each
    // name.
    EXPECT_EQ(CountCalls(log, "quellor clReleaseContext"), 1);
    EXPECT_EQ(CountCalls(log, "tarnix clReleaseContext"), 1);
    // The threads make sixteen queue releases, but only nine may be logged: one for each of the
    // eight own queues and one for the common queue. The sum is used because the queues are split
    // over both devices.
    EXPECT_EQ(CountCalls(log, "quellor clReleaseCommandQueue") + CountCalls(log, "tarnix clReleaseCommandQueue"),
              kThreads + 1);
    EXPECT_EQ(LiveObjects("quellor", "all"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "all"), 0);
}

// Threads querying one pass-through and one shared context while other threads create,
// query and release contexts of their own: the lookups run beside writes of the context
// map (and of its index, whose slots the new contexts share) and must never see another
// context's answer or miss a live context.
TEST(ContextThreads, QueriesOfLiveContextsWhileOthersComeAndGo)
{
    const cl_device_id cpu = Cpu();
    const cl_device_id gpu = Gpu();
    ASSERT_NE(cpu, nullptr);
    ASSERT_NE(gpu, nullptr);
    cl_context passThrough = MakeContext({gpu});
    cl_context shared = MakeContext({cpu, gpu});
    ASSERT_NE(passThrough, nullptr);
    ASSERT_NE(shared, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            // Readers 0 and 2 watch the one-device context, 1 and 3 the two-device one. The
            // differing expected counts expose an answer that came from the other context.
            cl_context context = i % 2 == 0 ? passThrough : shared;
            const cl_uint expected = i % 2 == 0 ? 1u : 2u;
            while (!done.load()) {
                cl_uint count = 0;
                if (clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof(count), &count, nullptr) != CL_SUCCESS ||
                    count != expected) {
                    ++failures;
                }
            }
        });
    }
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&, i] {
            for (int round = 0; round < 40; ++round) {
                // The choice holds for the whole round, so one expected count fits the batch.
                // Writer 0 makes two-device contexts in rounds 0, 3, 6 and so on.
                const bool two = (i + round) % 3 == 0;
                // Up to four contexts per writer are alive together before the first is released,
                // so the map grows and shrinks while readers look things up.
                std::vector<cl_context> made;
                for (int k = 0; k < 4; ++k) {
                    const cl_device_id devices[] = {cpu, gpu};
                    cl_int error = 1;
                    cl_context context = clCreateContext(nullptr, two ? 2 : 1, two ? devices : devices + (k % 2),
                                                         nullptr, nullptr, &error);
                    if (context == nullptr || error != CL_SUCCESS) {
                        ++failures;
                        // A failed creation never enters made, so the loop below only queries and
                        // releases real contexts.
                        continue;
                    }
                    made.push_back(context);
                }
                for (cl_context context : made) {
                    cl_uint count = 0;
                    if (clGetContextInfo(context, CL_CONTEXT_NUM_DEVICES, sizeof(count), &count, nullptr) !=
                            CL_SUCCESS ||
                        count != (two ? 2u : 1u)) {
                        ++failures;
                    }
                    if (clReleaseContext(context) != CL_SUCCESS) ++failures;
                }
            }
        });
    }
    // Writers are joined first, then the flag is set, then readers are joined. Joining the readers
    // before setting the flag would wait forever, and setting it early would end the lookups while
    // writes still go on.
    for (std::thread& writer : writers) writer.join();
    done.store(true);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(failures.load(), 0);
    // The two watched contexts may only be released once the readers have stopped, since those
    // count any failed query as an error.
    EXPECT_EQ(clReleaseContext(shared), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(passThrough), CL_SUCCESS);
    EXPECT_EQ(LiveObjects("quellor", "all"), 0);
    EXPECT_EQ(LiveObjects("tarnix", "all"), 0);
}

}  // namespace
