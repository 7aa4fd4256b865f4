// The queue lists of a CrtContext and the mapping from a backend queue to the runtime's
// on-device queue. The engine here makes no on-device queues, so this mapping is checked on
// the objects themselves (no backend is called: the backend queues are placeholders).
#include <gtest/gtest.h>

#include "crt/context/crt_context.h"
#include "crt/context/crt_queue.h"

namespace {

cl_command_queue Placeholder(uintptr_t value)
{
    return reinterpret_cast<cl_command_queue>(value);
}

TEST(QueueLists, DeviceQueueHandleFoundByItsBackendQueue)
{
    CrtContext* context = new CrtContext;
    cl_device_id device = reinterpret_cast<cl_device_id>(uintptr_t{0x100});
    CrtQueue* host = new CrtQueue(Placeholder(0x10), device, context, false);
    CrtQueue* first = new CrtQueue(Placeholder(0x20), device, context, true);
    CrtQueue* second = new CrtQueue(Placeholder(0x30), device, context, true);
    EXPECT_EQ(context->InternalRefs(), 4);
    for (CrtQueue* queue : {host, first, second}) ASSERT_EQ(context->AddQueue(queue), CL_SUCCESS);
    EXPECT_EQ(context->m_hostQueues, std::vector<cl_command_queue>{Placeholder(0x10)});
    EXPECT_EQ(context->m_deviceQueues, (std::vector<CrtQueue*>{first, second}));

    EXPECT_EQ(context->FindDeviceQueueHandle(Placeholder(0x30)), second->Handle());
    EXPECT_EQ(context->FindDeviceQueueHandle(Placeholder(0x20)), first->Handle());
    // A host queue, or a queue the runtime did not make, maps to nothing.
    EXPECT_EQ(context->FindDeviceQueueHandle(Placeholder(0x10)), nullptr);
    EXPECT_EQ(context->FindDeviceQueueHandle(Placeholder(0x40)), nullptr);
    EXPECT_EQ(context->FindDeviceQueueHandle(nullptr), nullptr);

    // The queues hold the context: it goes with the last of them.
    context->m_deviceQueues.clear();
    context->m_hostQueues.clear();
    EXPECT_EQ(context->Release(), 0);
    EXPECT_EQ(context->InternalRefs(), 3);
    for (CrtQueue* queue : {host, first, second}) EXPECT_EQ(queue->Release(), 0);
}

}  // namespace
