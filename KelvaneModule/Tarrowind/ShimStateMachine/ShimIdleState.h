#pragma once
// The shim's resting state: it removes the finished request and restores the triggers on entry,
// disables both triggers for a coming action on exit, starts the front request once the machine
// is ready, and queues a poll of the memory slots every second.

#include <chrono>
#include <map>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimState.h"

class ShimIdleState : public ShimState {
  public:
    explicit ShimIdleState(ShimData* inData);

    // Keeps the client, reads (or first writes) the modifiability file and rebuilds the flags.
    // False when the file could not be written.
    bool InitializeData(KelvaneApi::BusPublisher* client);

    void Enter() override;
    void Exit() override;
    void Update() override;

    // Queues a poll: all memory slots after a settings reset in PC mode, else the active one.
    bool Poll();

    std::map<ShimActionRequest::RequestCode, State*> nextStates;
    const std::chrono::seconds POLL_DELAY{1};
    std::chrono::steady_clock::time_point timeOfLastPoll;

  private:
    bool IsApiInitialized() { return FindReasonNotReady(false) == nullptr; }
};
