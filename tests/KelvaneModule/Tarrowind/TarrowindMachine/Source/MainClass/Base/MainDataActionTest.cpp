// The actions other nodes ask for, judged by the access their requester holds: a requester
// without a node address never acts with the access another node was granted.
#include <gtest/gtest.h>

#include "MainClass/Base/MainDataAction.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

// The rows are one sequence on a single node: access taken in one row decides the results of later
// ones, so moving or dropping a row changes what the others prove. Each grant to node 4 is
// followed by the same request from requester 255, which must still be refused.
TEST(MainDataAction, AccessIsTheRequestersOwnAndNoneForRequester255) {
    struct Step {
        const char* name;
        uint8_t requester;
        uint16_t action;
        uint16_t argument1;
        uint8_t result;
    };
    // Result 0 is success, 8 a requester without the needed access, 24 a system reset outside the
    // service mode, 27 an access mode out of range and 25 an unknown action.
    const Step steps[] = {
        {"reset fault without access", 4, ADS_ACT_RESET_FAULT, 0, 8},
        {"node 4 takes the fault access", 4, ADS_ACT_SET_ACCESS_MODE, ADS_ACCESS_FAULT, 0},
        {"node 4 resets faults", 4, ADS_ACT_RESET_FAULT, 0, 0},
        {"another node is judged with 448", 5, ADS_ACT_RESET_FAULT, 0, 8},
        {"requester 255 does not borrow node 4's access", 255, ADS_ACT_RESET_FAULT, 0, 8},
        {"requester 255 asks for an access mode", 255, ADS_ACT_SET_ACCESS_MODE, ADS_ACCESS_FAULT, 0},
        {"and still holds none", 255, ADS_ACT_RESET_FAULT, 0, 8},
        {"node 4 takes the life access", 4, ADS_ACT_SET_ACCESS_MODE, ADS_ACCESS_LIFE, 0},
        {"requester 255 may not reset the life counters", 255, ADS_ACT_RESET_LIFE, 0, 8},
        {"node 4 may", 4, ADS_ACT_RESET_LIFE, 0, 0},
        {"node 4 takes the service access", 4, ADS_ACT_SET_ACCESS_MODE, ADS_ACCESS_SERVICE, 0},
        {"requester 255 may not reset the system", 255, ADS_ACT_RESET_SYSTEM, 0, 8},
        {"node 4 is refused outside the service mode", 4, ADS_ACT_RESET_SYSTEM, 0, 24},
        {"an access mode out of range", 4, ADS_ACT_SET_ACCESS_MODE, 512, 27},
        {"requester 255 may sync", 255, ADS_ACT_SYNC, 0, 0},
        {"an unknown action", 255, ADS_ACT_RESET_ALL, 0, 25},
    };
    NodeRig rig(false);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        uint32_t taskResult = 0;
        // The outcome is the return value. taskResult starts at 0 in each pass and must become 1
        // even for a refused action, so it shows completion and not success.
        EXPECT_EQ(RunMainDataAction(&taskResult, s.action, s.argument1, 0, s.requester), s.result);
        EXPECT_EQ(taskResult, 1u) << "every action completes at once";
    }
}

}  // namespace
