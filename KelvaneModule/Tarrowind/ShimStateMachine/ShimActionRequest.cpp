/*
 * Keeps waiting slot actions in a list of bounded length. Pops on an empty list do nothing and the
 * two code getters then return NONE, so callers can poll without testing first.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimActionRequest.h"

void ShimActionRequestQueue::SafelyPushBack(const ShimActionRequest& request) {
    if (requestQueue.size() < MAX_QUEUE_SIZE) {
        requestQueue.push_back(request);
    }
}

void ShimActionRequestQueue::PopFront() {
    if (!requestQueue.empty()) {
        requestQueue.pop_front();
    }
}

// Takes back the newest request, leaving older ones in their order.
void ShimActionRequestQueue::PopBack() {
    if (!requestQueue.empty()) {
        requestQueue.pop_back();
    }
}

ShimActionRequest::RequestCode ShimActionRequestQueue::GetFrontRequestCode() const {
    return requestQueue.empty() ? ShimActionRequest::NONE : requestQueue.front().requestCode;
}

ShimActionRequest::RequestCode ShimActionRequestQueue::GetBackRequestCode() const {
    return requestQueue.empty() ? ShimActionRequest::NONE : requestQueue.back().requestCode;
}
