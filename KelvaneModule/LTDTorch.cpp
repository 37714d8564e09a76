/*
 * Turns each torch's stream of input bytes into button events. Both sides pass through the same
 * sampling routine, which drops repeats, shifts the history and compares the newest states with
 * gesture patterns. A gesture is recognised at the sample that completes it and is published at
 * once.
 */
#include "KelvaneModule/LTDTorch.h"

#include <iostream>

#include "KelvaneLib/EventTypes.h"
#include "KelvaneLib/KelvaneErrorLog.h"

void LTDTorch::UpdateLeftLTDTorchInputState(BYTE in) {
    // The braces bind this side's members by reference, newest first, so Sample() updates them in
    // place although it takes the History by value.
    Sample({mLastLeftTorchUpdateWasAt,
            mNumberOfLeftTorchUpdates,
            {&mLeftIn, &mLeftIn_1, &mLeftIn_2, &mLeftIn_3, &mLeftIn_4}},
           in);
}

void LTDTorch::UpdateRightLTDTorchInputState(BYTE in) {
    Sample({mLastRightTorchUpdateWasAt,
            mNumberOfRightTorchUpdates,
            {&mRightIn, &mRightIn_1, &mRightIn_2, &mRightIn_3, &mRightIn_4}},
           in);
}

// The counts must go back to zero with the bytes: they keep Sample() from reading cleared places
// as real states.
void LTDTorch::ClearHistories() {
    mNumberOfLeftTorchUpdates = 0;
    mNumberOfRightTorchUpdates = 0;
    mLeftIn = mLeftIn_1 = mLeftIn_2 = mLeftIn_3 = mLeftIn_4 = 0;
    mRightIn = mRightIn_1 = mRightIn_2 = mRightIn_3 = mRightIn_4 = 0;
}

void LTDTorch::Sample(History side, BYTE sample) {
    // A valid byte that repeats the newest is no new state; invalid bytes always count.
    if ((sample & valid) != 0 && sample == *side.in[0]) {
        return;
    }
    side.at = std::chrono::steady_clock::now();
    // The count stops at five, the depth of the history.
    if (side.count < 5) {
        ++side.count;
    }
    // Shifting starts at the oldest place; the other direction would copy the newest byte into all
    // of them.
    for (int i = 4; i > 0; --i) {
        *side.in[i] = *side.in[i - 1];
    }
    *side.in[0] = sample;

    const BYTE in = *side.in[0], in1 = *side.in[1], in2 = *side.in[2], in3 = *side.in[3], in4 = *side.in[4];
    auto isValid = [this](BYTE b) { return (b & valid) != 0; };
    auto has = [](BYTE b, BYTE mask) { return (b & mask) != 0; };

    if (side.count > 1 && isValid(in) && isValid(in1) && has(in, ignore) != has(in1, ignore)) {
        SendLTDTorchButtonRequest(3);
    }
    // Samples 1, 5, 1 send event 1: advance went down and up with the trigger released throughout.
    if (side.count > 2 && isValid(in) && isValid(in1) && isValid(in2) && has(in1, advance) &&
        !has(in, advance) && !has(in2, advance) && !has(in, trigger) && !has(in1, trigger) &&
        !has(in2, trigger)) {
        SendLTDTorchButtonRequest(1);
    }
    // Samples 1, 5, 7, 5, 1 send event 2, and only once advance is released. Event 1 stays out, as
    // advance was still down two samples back.
    if (side.count > 4 && isValid(in) && isValid(in1) && isValid(in2) && isValid(in3) && has(in1, advance) &&
        has(in2, advance) && has(in3, advance) && !has(in, advance) && !has(in4, advance) &&
        has(in2, trigger) && !has(in, trigger) && !has(in1, trigger) && !has(in3, trigger) &&
        !has(in4, trigger)) {
        SendLTDTorchButtonRequest(2);
    }
}

void LTDTorch::SendLTDTorchButtonRequest(int event) {
    if (mpClient == nullptr) {
        KLOG_ERROR("LTDTorch::SendLTDTorchButtonRequest() - No Pub/Sub enabled.");
        return;
    }
    std::cout << "=== Publishing LTD Torch Button Request message === " << event << std::endl;
    Kelvane::LtdTorchButtonRequest request;
    request.set_EventEnum(static_cast<uint32_t>(event));
    mpClient->Publish("ltd_torch_button_request", request);
}
