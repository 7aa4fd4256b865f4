// Definition of RunEnqueueFrame; included by crt_enqueue_frame.h only.
#pragma once

template <typename BackendCall>
cl_int RunEnqueueFrame(CrtQueue* queue,
                       cl_uint numEvents,
                       const cl_event* waitList,
                       cl_event* eventArg,
                       bool blocking,
                       BackendCall&& backendCall)
{
    CrtWaitList list;
    cl_uint count = 0;
    const cl_event* translated = nullptr;
    cl_int result = CL_SUCCESS;
    // Most commands wait on nothing: no translation to run for them.
    if (numEvents != 0 || waitList != nullptr) {
        result = TranslateWaitList(list, queue, numEvents, waitList, blocking, &count, &translated);
        if (result != CL_SUCCESS) return result;  // the list's destructor cleans up
    }

    CrtEvent* event = PrepareEvent(queue, eventArg, &result);
    if (result != CL_SUCCESS) return result;

    result = FlushBeforeBlocking(queue, blocking);
    if (result == CL_SUCCESS) {
        result = backendCall(count, translated, event != nullptr ? &event->m_backendEvent : nullptr);
    }
    if (event != nullptr) {
        if (result == CL_SUCCESS) result = PublishEvent(event, eventArg);
        if (result != CL_SUCCESS) DiscardEvent(event);
    }
    return result;
}
