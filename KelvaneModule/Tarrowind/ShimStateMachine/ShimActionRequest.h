#pragma once
// One memory-slot action for the shim's state machine, and the queue the actions wait in.
// Requests are plain values: every copy is deep (the bus payload records included).

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "KelvaneLib/EventTypes.h"

class ShimActionRequest {
  public:
    enum RequestCode {
        NONE = 0,
        RETRIEVE_MEMORY_SLOTS = 1,
        DOWNLOAD_WELD_CONTROL = 2,
        DOWNLOAD_FLEET_MANAGEMENT = 3,
        DOWNLOAD_GLOBAL_SETTINGS = 4,
        POLL = 5,
    };

    void Copy(const ShimActionRequest& other) { *this = other; }

    RequestCode requestCode = NONE;
    // Virtual slots whose read-only fields are read back with the action.
    std::vector<uint16_t> virtualSlots;
    // A fleet-management download announces its slot count; one until it does.
    size_t numberOfFleetManagementSlotsToDownload = 1;
    std::vector<Kelvane::FleetManagementDownloadRequest> fleetManagementSlotsToDownload;
    Kelvane::WeldControlDownloadRequest weldControlSlotToDownload;
    Kelvane::GlobalMemorySlotDownload globalSlotToDownload;
};

// First in, first out, at most MAX_QUEUE_SIZE requests. Main thread only.
class ShimActionRequestQueue {
  public:
    static constexpr size_t MAX_QUEUE_SIZE = 8;

    // Appends a copy while fewer than MAX_QUEUE_SIZE wait; a push into a full queue is dropped.
    void SafelyPushBack(const ShimActionRequest& request);
    // Only for a queue that is not empty.
    ShimActionRequest& Front() { return requestQueue.front(); }
    void PopFront();
    void PopBack();
    bool IsEmpty() const { return requestQueue.empty(); }
    size_t GetSize() const { return requestQueue.size(); }
    // NONE for an empty queue.
    ShimActionRequest::RequestCode GetFrontRequestCode() const;
    ShimActionRequest::RequestCode GetBackRequestCode() const;

    std::list<ShimActionRequest> requestQueue;
};
