/*
 * Copies the previous state and transition hook between states; the pointers are shared, not the
 * states behind them.
 */
#include "Common/StateMachine/State.h"

State::State(const State& other)
    : previousState(other.previousState), transitionFunction(other.transitionFunction) {}

State& State::operator=(const State& other) {
    if (this != &other) {
        previousState = other.previousState;
        transitionFunction = other.transitionFunction;
    }
    return *this;
}
