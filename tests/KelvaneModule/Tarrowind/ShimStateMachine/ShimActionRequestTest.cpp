/*
 * Checks a queue that holds at most eight requests, and the request record that travels through
 * it. Requests go in at the back and can be removed at either end; an empty queue reports NONE and
 * a full one drops what is pushed. The second test queues a filled request and copies it on,
 * changing the source after each step to see that nothing is shared.
 */
#include <gtest/gtest.h>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimActionRequest.h"

namespace {

ShimActionRequest requestOf(ShimActionRequest::RequestCode code) {
    ShimActionRequest request;
    request.requestCode = code;
    return request;
}

TEST(ShimActionRequestQueueTest, HoldsEightInArrivalOrder) {
    ShimActionRequestQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetFrontRequestCode(), ShimActionRequest::NONE);
    EXPECT_EQ(queue.GetBackRequestCode(), ShimActionRequest::NONE);
    // Both pops must leave an empty queue at size zero: were the size to wrap, the count of eight
    // below would not come out.
    queue.PopFront();
    queue.PopBack();

    // Only the first request has a code of its own, so the front shows whether the oldest entry
    // survived the overflow.
    for (int i = 0; i < 8; ++i) {
        queue.SafelyPushBack(
            requestOf(i == 0 ? ShimActionRequest::RETRIEVE_MEMORY_SLOTS : ShimActionRequest::POLL));
    }
    // This code has not been pushed before, so it would show at the back had it replaced the
    // eighth.
    queue.SafelyPushBack(requestOf(ShimActionRequest::DOWNLOAD_GLOBAL_SETTINGS));
    EXPECT_EQ(queue.GetSize(), 8u) << "the ninth push is dropped";
    EXPECT_EQ(queue.GetBackRequestCode(), ShimActionRequest::POLL);
    EXPECT_EQ(queue.GetFrontRequestCode(), ShimActionRequest::RETRIEVE_MEMORY_SLOTS);

    queue.PopFront();
    EXPECT_EQ(queue.GetFrontRequestCode(), ShimActionRequest::POLL);
    // The pop left seven entries, so this push fits again.
    queue.SafelyPushBack(requestOf(ShimActionRequest::DOWNLOAD_WELD_CONTROL));
    EXPECT_EQ(queue.GetBackRequestCode(), ShimActionRequest::DOWNLOAD_WELD_CONTROL);
    queue.PopBack();
    EXPECT_EQ(queue.GetBackRequestCode(), ShimActionRequest::POLL);
}

TEST(ShimActionRequestQueueTest, RequestsAreCopiedWhole) {
    ShimActionRequest request;
    EXPECT_EQ(request.requestCode, ShimActionRequest::NONE);
    EXPECT_EQ(request.numberOfFleetManagementSlotsToDownload, 1u);

    request.requestCode = ShimActionRequest::DOWNLOAD_FLEET_MANAGEMENT;
    request.virtualSlots = {0xFC01, 0xFC81};
    request.numberOfFleetManagementSlotsToDownload = 2;
    Kelvane::FleetManagementDownloadRequest slot;
    slot.set_Id(3);
    slot.set_presetSynergic(1);
    slot.setId("abc");
    slot.setSequenceTag(7);
    request.fleetManagementSlotsToDownload.push_back(slot);
    request.weldControlSlotToDownload.set_Voltage(215);
    request.globalSlotToDownload.set_MetricUnits(2);

    ShimActionRequestQueue queue;
    queue.SafelyPushBack(request);
    // These changes would show in the queued request if its vectors were shared, not copied.
    request.virtualSlots.clear();
    request.fleetManagementSlotsToDownload[0].set_Id(9);
    request.weldControlSlotToDownload.set_Voltage(0);

    ShimActionRequest& queued = queue.Front();
    EXPECT_EQ(queued.virtualSlots, (std::vector<uint16_t>{0xFC01, 0xFC81}));
    ASSERT_EQ(queued.fleetManagementSlotsToDownload.size(), 1u);
    EXPECT_EQ(queued.fleetManagementSlotsToDownload[0].get_Id(), 3u);
    EXPECT_EQ(queued.fleetManagementSlotsToDownload[0].getId(), "abc");
    EXPECT_EQ(queued.fleetManagementSlotsToDownload[0].getSequenceTag(), 7);
    EXPECT_EQ(queued.weldControlSlotToDownload.get_Voltage(), 215u);

    ShimActionRequest copy;
    copy.Copy(queued);
    queued.globalSlotToDownload.set_MetricUnits(1);
    EXPECT_EQ(copy.globalSlotToDownload.get_MetricUnits(), 2u);
    EXPECT_EQ(copy.numberOfFleetManagementSlotsToDownload, 2u);
    EXPECT_EQ(copy.requestCode, ShimActionRequest::DOWNLOAD_FLEET_MANAGEMENT);
}

}  // namespace
