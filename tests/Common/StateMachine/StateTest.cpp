/*
 * Checks which members a State hands over when it is copied, assigned or assigned to itself:
 * previousState and transitionFunction travel, while name and errorState stay with each object.
 */
#include <gtest/gtest.h>

#include "Common/StateMachine/State.h"

namespace {

class Idle : public State {
  public:
    void Enter() override {}
    void Exit() override {}
    void Update() override {}
};

TEST(State, CopiesTakeTheMachineLinksButNotTheIdentity) {
    Idle previous, error;
    State* seenFrom = nullptr;
    Idle original;
    original.name = "Idle";
    original.previousState = &previous;
    original.errorState = &error;
    original.transitionFunction = [&](State* from, State*) { seenFrom = from; };

    Idle copy(original);
    EXPECT_EQ(copy.name, "");
    EXPECT_EQ(copy.errorState, nullptr);
    EXPECT_EQ(copy.previousState, &previous);
    ASSERT_TRUE(copy.transitionFunction);
    // The lambda captured seenFrom by reference, so calling the copy's function still writes this
    // test's local variable.
    copy.transitionFunction(&copy, nullptr);
    EXPECT_EQ(seenFrom, &copy);

    Idle assigned;
    assigned.name = "Assigned";
    // Differs from original's errorState, so an assignment that wrongly carried it over would
    // show.
    assigned.errorState = &previous;
    assigned = original;
    EXPECT_EQ(assigned.name, "Assigned");
    EXPECT_EQ(assigned.errorState, &previous);
    EXPECT_EQ(assigned.previousState, &previous);
    EXPECT_TRUE(assigned.transitionFunction);

    Idle& self = original;
    // Self-assignment must not empty the function or the links while copying them.
    original = self;
    EXPECT_EQ(original.name, "Idle");
    EXPECT_EQ(original.errorState, &error);
    EXPECT_TRUE(original.transitionFunction);
}

}  // namespace
