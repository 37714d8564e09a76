/*
 * Checks when a resync to an earlier weld begins and how it ends. The tests fill the list of laid
 * welds directly, call Resync and Next, and read the outcome back through IsResyncing and
 * GetResyncingWeldId.
 */
#include <gtest/gtest.h>

#include "KelvaneQuorvantine/State/PartTrackingState.h"

namespace Quorvantine {
namespace {

WeldReportBody weld(uint16_t id) {
    WeldReportBody body;
    ClearWeldReportBody(body);
    body.WeldID = id;
    return body;
}

TEST(PartTrackingState, ResyncStartsOnlyOnAnOrdinaryIdAlreadyLaid) {
    struct Case {
        const char* name;
        uint16_t id;
        // The answer and the resyncing state differ: id 30 is accepted with true, yet starts no
        // resync because that weld is not laid.
        bool answer;
        bool resyncing;
    };
    const Case cases[] = {
        {"laid", 20, true, true},
        {"not laid yet", 30, true, false},
        {"the highest ordinary id, laid", 65531, true, true},
        {"after clamp, laid", 65532, false, false},
        {"ignored", 65533, false, false},
        {"extra, laid", 65534, false, false},
        {"false arc", 65535, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PartTrackingState state;
        // 65532 and 65534 are laid too, so their refusal comes from the id itself and not from a
        // missing weld.
        for (uint16_t id : {10, 20, 65531, 65532, 65534}) {
            state.weldsLaidInCurrentPartSoFar.push_back(weld(id));
        }
        EXPECT_EQ(state.Resync(c.id), c.answer);
        EXPECT_EQ(state.IsResyncing(), c.resyncing);
        EXPECT_EQ(state.GetResyncingWeldId(), c.resyncing ? c.id : 0);
    }
}

TEST(PartTrackingState, NextEndsResyncingOnce) {
    PartTrackingState state;
    EXPECT_FALSE(state.Next());
    state.weldsLaidInCurrentPartSoFar.push_back(weld(10));
    state.weldsLaidInCurrentPartSoFar.push_back(weld(20));
    ASSERT_TRUE(state.Resync(10));
    // A second Resync replaces the target of the first; they do not stack, so a single Next ends
    // resyncing.
    ASSERT_TRUE(state.Resync(20));
    EXPECT_EQ(state.GetResyncingWeldId(), 20);
    EXPECT_TRUE(state.WasWeldLaid(20));
    EXPECT_FALSE(state.WasWeldLaid(30));
    EXPECT_TRUE(state.Next());
    EXPECT_FALSE(state.IsResyncing());
    EXPECT_EQ(state.GetResyncingWeldId(), 0);
    EXPECT_FALSE(state.Next());
}

}  // namespace
}  // namespace Quorvantine
