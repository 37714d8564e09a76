// TCP keeps no message boundaries: a frame cut anywhere, its pieces apart in time, still reaches
// its handler whole, and the connection stays.

#include <gtest/gtest.h>

#include "LinkFixture.h"

namespace Quorvantine::test {
namespace {

using QuorvantineInterfaceStreamTest = LinkFixture;

TEST_F(QuorvantineInterfaceStreamTest, FramesCutAtEveryByteArriveWhole) {
    record(0x20);
    record(0x93);
    auto peer = connectPeer();
    // Each byte equals its index, and 240 values fit in a byte without repeating, so a lost,
    // doubled or shifted piece shows in the comparison.
    Bytes body(240);
    for (size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<uint8_t>(i);
    }
    const Bytes configuration = QuorvantinePeer::encodeNewFormat(0, 0x20, body);
    const Bytes empty = QuorvantinePeer::encodeNewFormat(0, 0x93, {});
    size_t expected = 0;
    for (const Bytes* frame : {&empty, &configuration}) {
        // Cuts run from 1 to size - 1 so that neither piece is empty: the 9-byte empty frame gives
        // 8 cuts.
        for (size_t cut = 1; cut < frame->size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "frame of " << frame->size() << " cut at " << cut);
            // The 50 ms pause parts the pieces in time yet stays far below the deadline for an
            // unfinished frame, about 2 s.
            ASSERT_TRUE(peer->sendSplit(*frame, {cut}, milliseconds(50)));
            ++expected;
            // Waiting here before the next send ties a failure to its cut and makes back() this
            // frame.
            ASSERT_TRUE(pump([&] { return handledCount() == expected; }));
            const HandledFrame last = handledFrames().back();
            if (frame == &empty) {
                EXPECT_EQ(last.bodyWithSlack, (Bytes{0, 0}));
            } else {
                ASSERT_EQ(last.length, 240);
                // The handler's buffer runs past the body, so only the first 240 bytes are
                // compared.
                EXPECT_EQ(Bytes(last.bodyWithSlack.begin(), last.bodyWithSlack.begin() + 240), body);
            }
        }
    }
    EXPECT_EQ(link->ConnectedHosts(), 1);
    EXPECT_EQ(disconnectCount(), 0);
    EXPECT_EQ(connectCount(), 1u);
}

}  // namespace
}  // namespace Quorvantine::test
