/*
 * Checks the status reports of the two attached modules. The first is packed by an explicit call
 * before it is serialised, while the second takes a whole module state in its constructor and
 * copies both of its data images into the body.
 */
#include <gtest/gtest.h>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/ModuleStatusReports.h"
#include "MessageBytes.h"
#include "PcBodies.h"

namespace Quorvantine {
namespace {

using test::Bytes;

TEST(ModuleStatusReports, AdamStatusIsStatusInputsOutputs) {
    QuorvantineMessage_AdamStatusReport message;
    EXPECT_EQ(message.GetMessageType(), 0x44);
    // The arguments go in the opposite order to the bytes: the last one, the status 2, comes
    // first, then 0x0A05 low byte first, then 0x36.
    EXPECT_EQ(message.PackAdamStatusReportMessageBody(0x36, 0x0A05, 2), 4);
    EXPECT_EQ(test::throughPeer(message), (Bytes{0x02, 0x05, 0x0A, 0x36}));
}

TEST(ModuleStatusReports, RtaStatusCarriesBothImages) {
    RTAData state;
    state.input.JobID = 0x11;
    state.input.CurrentWeldID = 0x2233;
    state.input.CellState3.AssignBitsFromUint8(0x44);
    state.output.WeldConfidence = 0x55;
    state.output.ArcDuration = 0x01020304;
    QuorvantineMessage_RTAModuleStatusReport message(2, state);
    EXPECT_EQ(message.GetMessageType(), 0x45);
    const Bytes body = test::throughPeer(message);
    // One status byte, two images of 64 bytes and a two-byte tail make 131.
    ASSERT_EQ(body.size(), 131u);

    uint8_t inbound[64];
    uint8_t outbound[64];
    // The expected images come from the state's own ToArray, so these comparisons show that the
    // images are carried whole; the fixed offsets below pin the layout itself.
    ASSERT_EQ(state.input.ToArray(inbound, sizeof inbound, 0), 64u);
    ASSERT_EQ(state.output.ToArray(outbound, sizeof outbound, 0), 64u);
    const auto decoded = QuorvantinePeer::decodeRtaStatus(body);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, 2);
    EXPECT_EQ(decoded->inbound, Bytes(inbound, inbound + 64));
    EXPECT_EQ(decoded->outbound, Bytes(outbound, outbound + 64));
    EXPECT_EQ(decoded->tail, (Bytes{0, 0}));
    // The inbound image starts at body offset 1, so image offset 2 is body[3]. The weld id 0x2233
    // sits at 7 and 8, low byte first.
    EXPECT_EQ(body[3], 0x11);
    EXPECT_EQ(body[7], 0x33);
    EXPECT_EQ(body[8], 0x22);
    EXPECT_EQ(body[14], 0x44);
    EXPECT_EQ(Bytes(body.begin() + 15, body.begin() + 65), Bytes(50, 0));

    QuorvantineMessage_RTAModuleStatusReport empty;
    EXPECT_EQ(test::serialized(empty), Bytes(131, 0));
}

}  // namespace
}  // namespace Quorvantine
