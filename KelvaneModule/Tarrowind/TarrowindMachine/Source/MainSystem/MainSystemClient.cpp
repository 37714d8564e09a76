// The one-request client for the facade: a queued request is sent with the link's next tag,
// sent again up to three times 100 ms apart, and its response kept for 3 s.
#include <cstring>

#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainSystem.h"

namespace {

// A request runs IDLE, RESPONSE_WAIT, RESPONSE_READY and back to IDLE. Queueing leaves the state
// at IDLE and only sets MSCL_FLAG_VALID_COMMAND; the next UpdateMainSystemClient sends it, and
// MainSystemClientRx moves it on. Each round ends in toIdle(), which draws a new serial so that
// the old one no longer matches.
enum : uint8_t {
    MSCL_STATE_RESET = 0,
    MSCL_STATE_IDLE = 1,
    MSCL_STATE_RESPONSE_WAIT = 2,
    MSCL_STATE_RESPONSE_READY = 3,
};

// VALID_COMMAND guards the request in Frame from queueing until the answer arrives or the request
// is given up. VALID_RESPONSE then replaces it and is cleared when the answer is taken.
enum : uint8_t {
    MSCL_FLAG_VALID_COMMAND = 0x01,
    MSCL_FLAG_VALID_RESPONSE = 0x02,
};

constexpr uint16_t kResponse1ms = 100;
constexpr uint16_t kReady1ms = 3000;
// Counts the repeats after the first send: four sends in all, so an unanswered request is dropped
// after about 400 ms.
constexpr uint8_t kRetries = 3;
constexpr uint16_t kMiniPayload = 16;

// Frame and PayloadSize serve both directions: they hold the request until the response is copied
// over it.
struct {
    uint8_t State;
    uint32_t RequestSerial;
    uint16_t Timer1ms;
    uint16_t PayloadSize;
    uint8_t Flags;
    uint8_t RetryCount;
    uint8_t NetworkLink;
    uint8_t Target;
    uint8_t Command;
    // Tag of the latest send. An answer carrying the tag of an earlier send does not match it.
    uint8_t Tag;
    bool Sent;  // a send of the current request is due (first or again)
    uint8_t Frame[MAIN_SYSTEM_FRAME_SIZE];
} MainSystemClientData;

uint32_t gNextSerial = 1;

void drawSerial() {
    MainSystemClientData.RequestSerial = gNextSerial++;
    // 0 means "refused" to callers, so the counter goes from 4294967295 to 1.
    if (gNextSerial == 0) {
        gNextSerial = 1;
    }
}

void toIdle() {
    MainSystemClientData.State = MSCL_STATE_IDLE;
    MainSystemClientData.Flags = 0;
    MainSystemClientData.Timer1ms = 0;
    drawSerial();
}

// Sends the request with a fresh tag; false when no transmit frame was free.
bool sendRequest() {
    auto& c = MainSystemClientData;
    // The tag is only read here and advanced once a frame is reserved, so a failed attempt uses up
    // no tag.
    const uint8_t tag = GetMainSystemLinkTag(c.NetworkLink, false);
    AN_SYS_TX_T* record = nullptr;
    uint8_t* frame = QueueMainSystemTx(c.NetworkLink, tag, c.Target, c.Command, c.PayloadSize, &record);
    if (frame == nullptr) {
        return false;
    }
    // The payload is copied and stays in c.Frame, because a repeat sends it again from there.
    std::memcpy(frame + 4, c.Frame + 4, c.PayloadSize);
    GetMainSystemLinkTag(c.NetworkLink, true);
    c.Tag = tag;
    c.Timer1ms = kResponse1ms;
    c.State = MSCL_STATE_RESPONSE_WAIT;
    FlushMainSystemTx(record, frame, c.PayloadSize);
    return true;
}

}  // namespace

void InitializeMainSystemClient(void) {
    std::memset(&MainSystemClientData, 0, sizeof(MainSystemClientData));
    gNextSerial = 1;
    ResetMainSystemClient();
}

void ResetMainSystemClient(void) { MainSystemClientData.State = MSCL_STATE_RESET; }

void UpdateMainSystemClient(void) {
    auto& c = MainSystemClientData;
    switch (c.State) {
        case MSCL_STATE_RESET:
            toIdle();
            break;
        case MSCL_STATE_IDLE: {
            if ((c.Flags & MSCL_FLAG_VALID_COMMAND) == 0) {
                break;
            }
            // A request for a link without a node ID or without a second node stays queued, with
            // no time limit.
            const bool linkReady = c.NetworkLink < MAIN_NETWORK_LINK_COUNT &&
                                   MainNetworkData[c.NetworkLink].SystemNodeID != AN_NODE_NONE &&
                                   MainNetworkData[c.NetworkLink].SystemNodeCount > 1;
            const bool valid = c.Target < 255 && c.Command != 0 && c.PayloadSize <= AN_ENET_PAYLOAD_MAX;
            if (!valid) {
                toIdle();
            } else if (linkReady) {
                c.RetryCount = 0;
                // Without a free frame the state stays IDLE and the flag stays set, so the next
                // update tries again.
                sendRequest();
            }
            break;
        }
        case MSCL_STATE_RESPONSE_WAIT:
            if (c.Timer1ms == 0) {
                if (c.RetryCount >= kRetries) {
                    toIdle();
                } else if (sendRequest()) {
                    // Only a send that got its frame counts as a retry.
                    c.RetryCount++;
                }
            }
            break;
        case MSCL_STATE_RESPONSE_READY:
            if (c.Timer1ms == 0 || (c.Flags & MSCL_FLAG_VALID_RESPONSE) == 0) {
                toIdle();
            }
            break;
        default:
            c.State = MSCL_STATE_RESET;
            break;
    }
}

void PeriodicMainSystemClientTask(uint16_t elapsed1ms) {
    auto& c = MainSystemClientData;
    // Stops at 0: with 30 ms left and 50 elapsed, a plain subtraction would wrap to 65516.
    c.Timer1ms = c.Timer1ms > elapsed1ms ? static_cast<uint16_t>(c.Timer1ms - elapsed1ms) : 0;
}

uint8_t* GetMainSystemClientFullPayload(uint16_t size) {
    const auto& c = MainSystemClientData;
    // A pending request may still be sent again from this buffer, so it is not handed out for
    // writing.
    if ((c.Flags & MSCL_FLAG_VALID_COMMAND) != 0 || size > AN_ENET_PAYLOAD_MAX) {
        return nullptr;
    }
    return MainSystemClientData.Frame + 4;
}

uint8_t* GetMainSystemClientMiniPayload(uint16_t size) {
    return size > kMiniPayload ? nullptr : GetMainSystemClientFullPayload(size);
}

uint32_t QueueMainSystemClientMessage(uint8_t link, uint8_t target, uint8_t command, uint16_t size) {
    auto& c = MainSystemClientData;
    // The link is checked first because it indexes MainNetworkData in the next condition.
    if (link >= MAIN_NETWORK_LINK_COUNT || target >= MainNetworkData[link].SystemNodeCount || command == 0 ||
        size > AN_ENET_PAYLOAD_MAX || (c.Flags & MSCL_FLAG_VALID_COMMAND) != 0) {
        return 0;
    }
    if (c.RequestSerial == 0) {
        drawSerial();
    }
    c.NetworkLink = link;
    c.Target = target;
    c.Command = command;
    c.PayloadSize = size;
    c.Flags = MSCL_FLAG_VALID_COMMAND;
    return c.RequestSerial;
}

bool MainSystemClientMessageIsQueued(uint32_t serial) {
    const auto& c = MainSystemClientData;
    const bool queued = (c.Flags & MSCL_FLAG_VALID_COMMAND) != 0;
    // Serial 0 asks whether the client is busy at all. For a real serial, false means answered or
    // given up; GetMainSystemClientResponse tells which.
    if (serial == 0) {
        return queued || c.State != MSCL_STATE_IDLE;
    }
    return serial == c.RequestSerial && queued &&
           (c.State == MSCL_STATE_IDLE || c.State == MSCL_STATE_RESPONSE_WAIT);
}

const uint8_t* GetMainSystemClientResponse(uint32_t serial, uint16_t* size) {
    auto& c = MainSystemClientData;
    // A response can be taken once. The pointer leads into the client's own buffer, so its content
    // must be used before the next request is written there.
    if (serial != c.RequestSerial || c.State != MSCL_STATE_RESPONSE_READY ||
        (c.Flags & MSCL_FLAG_VALID_RESPONSE) == 0) {
        return nullptr;
    }
    if (size != nullptr) {
        *size = c.PayloadSize;
    }
    // Taken: the client returns to idle on its next update.
    c.Flags &= static_cast<uint8_t>(~MSCL_FLAG_VALID_RESPONSE);
    return c.Frame;
}

void FlushMainSystemClient(uint32_t serial) {
    if (serial == 0 || serial == MainSystemClientData.RequestSerial) {
        toIdle();
    }
}

bool MainSystemClientRx(uint8_t link, const uint8_t* frame, uint16_t size) {
    auto& c = MainSystemClientData;
    // Answers to link 0's requests are delivered on link 1 (the node's messages live there): the
    // link is not compared, the own ID is.
    if (c.State != MSCL_STATE_RESPONSE_WAIT || link >= MAIN_NETWORK_LINK_COUNT ||
        frame[AN_SYS_FRAME_TYPE] != (c.Tag | AN_SYS_TYPE_RESPONSE) ||
        frame[AN_SYS_FRAME_SOURCE] != c.Target ||
        frame[AN_SYS_FRAME_TARGET] != MainNetworkData[c.NetworkLink].SystemNodeID ||
        (frame[AN_SYS_FRAME_COMMAND] != c.Command && frame[AN_SYS_FRAME_COMMAND] != 0)) {
        return false;
    }
    // Longer responses are cut to the buffer's payload size. The match above also accepts command
    // 0, so an error response ends the wait like a normal one.
    const uint16_t kept = size < AN_ENET_PAYLOAD_MAX ? size : AN_ENET_PAYLOAD_MAX;
    std::memcpy(c.Frame, frame, 4u + kept);
    c.PayloadSize = kept;
    c.Flags = MSCL_FLAG_VALID_RESPONSE;
    c.State = MSCL_STATE_RESPONSE_READY;
    c.Timer1ms = kReady1ms;
    return true;
}
