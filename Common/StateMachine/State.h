#pragma once
// The base of the states of a state machine. The owning machine installs its transition hook
// and decides when Enter, Update and Exit run; the base never calls them.

#include <functional>
#include <string>

class State {
  public:
    // Called by the owner with the state to leave and the state to enter.
    using TransitionFunction = std::function<void(State* from, State* to)>;

    State() = default;
    // A copy belongs to the same machine (previous state, transition hook) but is a state of its
    // own: it starts without a name and without an error state.
    State(const State& other);
    // Takes the machine links only; the name and the error state stay this state's own.
    State& operator=(const State& other);
    virtual ~State() = default;

    virtual void Enter() = 0;
    virtual void Exit() = 0;
    virtual void Update() = 0;

    std::string name;
    State* previousState = nullptr;
    State* errorState = nullptr;
    TransitionFunction transitionFunction;
};
