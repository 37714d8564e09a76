#pragma once
// The buttons of the two LTD torches: each torch's input byte, sampled whenever the machine's
// input record changes, is kept in a five-deep history, and three gestures found in it are
// published as "ltd_torch_button_request": 1 advance pressed and released, 2 trigger tapped
// while advance is held, 3 ignore switch toggled.
//
// Main thread only. The publisher is not owned and may be null (events are then logged and
// dropped). The main loop clears the histories when the machine is lost.

#include <chrono>
#include <cstdint>

#include "KelvaneModule/Tarrowind/BusPublisher.h"

class LTDTorch {
  public:
    using BYTE = uint8_t;

    virtual ~LTDTorch() = default;

    void UpdateLeftLTDTorchInputState(BYTE in);
    void UpdateRightLTDTorchInputState(BYTE in);
    void SendLTDTorchButtonRequest(int event);
    // Forgets both histories: samples from before a machine loss must not complete a gesture
    // with the first ones after it.
    void ClearHistories();

    // Bits of a torch input byte.
    const BYTE valid = 1;
    const BYTE trigger = 2;
    const BYTE advance = 4;
    const BYTE ignore = 8;

    KelvaneApi::BusPublisher* mpClient = nullptr;
    bool bInitialized = false;
    std::chrono::steady_clock::time_point mLastLeftTorchUpdateWasAt{};
    BYTE mLastLeftTorchUpdateWas = 0;
    std::chrono::steady_clock::time_point mLastRightTorchUpdateWasAt{};
    BYTE mLastRightTorchUpdateWas = 0;
    int mNumberOfLeftTorchUpdates = 0;
    int mNumberOfRightTorchUpdates = 0;
    // Newest first: mLeftIn is the latest sample, mLeftIn_4 the oldest kept.
    BYTE mLeftIn = 0, mLeftIn_1 = 0, mLeftIn_2 = 0, mLeftIn_3 = 0, mLeftIn_4 = 0;
    BYTE mRightIn = 0, mRightIn_1 = 0, mRightIn_2 = 0, mRightIn_3 = 0, mRightIn_4 = 0;

  private:
    // One side's history, newest first.
    struct History {
        std::chrono::steady_clock::time_point& at;
        int& count;
        BYTE* in[5];
    };
    void Sample(History side, BYTE in);
};
