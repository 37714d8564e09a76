/*
 * Sends user interface events to the node that supplies the display, and answers interface
 * commands that other nodes send to this one. The client half holds a single event: a queue call
 * encodes it and raises a flag, the update step sends and resends it, and a matching response or
 * the last timeout frees the slot. The periodic task drives the timeout and the age of the last
 * event. The host half hands received commands on, answers them, and keeps its own change counter.
 */
#include "MainInterface/MainBasicInterface.h"

#include <cstring>

#include "MainClass/MainClassInterface.h"
#include "MainInterface/MainBasicDisplayClient.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainSystem.h"

MB_INTERFACE_CLIENT_DATA_T MainBasicInterfaceClientData;

namespace {

constexpr uint8_t kEventLink = 0;
constexpr uint8_t kMaxRetries = 3;

MB_INTERFACE_CLIENT_DATA_T& c = MainBasicInterfaceClientData;
uint8_t gHostChangeCounter = 1;

bool linkIsUp(void) {
    return GetMainSystemLinkNodeID(kEventLink) < AN_NODE_NONE &&
           MainNetworkData[kEventLink].SystemNodeCount >= 2;
}

// Runs at queueing, so the last event's data say what the user did, not what was delivered. The
// age restarts at 0.
void record(uint16_t eventId, uint16_t token, uint16_t symbol, int16_t count) {
    c.LastEventID = eventId;
    c.LastEventToken = token;
    c.LastEventSymbol = symbol;
    c.LastEventCount = count;
    c.LastEvent1ms = 0;
}

void drop(void) {
    // Clears only the event bit, so the client stays active; the record of the last event is kept
    // too.
    c.Flags = static_cast<uint16_t>(c.Flags & ~MBIC_FLAG_VALID_EVENT);
    c.State = MBIC_STATE_IDLE;
    c.Timer1ms = 0;
    c.RetryCount = 0;
}

// The target is looked up for each try, so a resend follows a change of display source. Without a
// source the event is dropped, as nobody is there to take it.
void send(void) {
    const uint8_t target = GetMainBasicDisplayClientAddress();
    if (target == AN_NODE_NONE) {
        drop();
        return;
    }
    const uint8_t tag = GetMainSystemLinkTag(kEventLink, false);
    AN_SYS_TX_T* txRecord = nullptr;
    uint8_t* frame =
        QueueMainSystemTx(kEventLink, tag, target, AN_SYS_COMMAND_INTERFACE16, c.EventPaySize, &txRecord);
    // The event stays flagged in IDLE, so the next update tries again.
    if (frame == nullptr) {
        return;
    }
    GetMainSystemLinkTag(kEventLink, true);
    // The event answers the display as it is now.
    c.Interface16[1] = GetMainBasicDisplayClientCounter();
    std::memcpy(frame + AN_SYS_FRAME_HEADER, c.Interface16, c.EventPaySize);
    c.CommandLink = kEventLink;
    c.CommandNode = target;
    c.CommandType = tag;
    c.State = MBIC_STATE_RESPONSE_WAIT;
    c.Timer1ms = MBIC_RESPONSE_1MS;
    FlushMainSystemTx(txRecord, frame, c.EventPaySize);
}

}  // namespace

void InitializeMainBasicInterfaceClient(void) {
    std::memset(&c, 0, sizeof(c));
    ResetMainBasicInterfaceClient();
}

void ResetMainBasicInterfaceClient(void) {
    c.State = MBIC_STATE_RESET;
    c.Flags = 0;
    c.Timer1ms = 0;
    c.RetryCount = 0;
    c.CommandNode = AN_NODE_NONE;
}

void UpdateMainBasicInterfaceClient(void) {
    if (!linkIsUp()) {
        // Losing the link discards a waiting event; the test avoids repeating the reset while the
        // link stays down.
        if (c.State != MBIC_STATE_RESET || c.Flags != 0) {
            ResetMainBasicInterfaceClient();
        }
        return;
    }
    switch (c.State) {
        case MBIC_STATE_RESET:
            c.State = MBIC_STATE_IDLE;
            // Replaces all flags, so an event queued before this step is discarded.
            c.Flags = MBIC_FLAG_ACTIVE;
            break;
        case MBIC_STATE_IDLE:
            if ((c.Flags & MBIC_FLAG_VALID_EVENT) != 0) {
                send();
            }
            break;
        case MBIC_STATE_RESPONSE_WAIT:
            if (c.Timer1ms == 0) {
                // Gives three resends after the first send; then the event is dropped so that
                // later ones can be queued.
                if (c.RetryCount < kMaxRetries) {
                    c.RetryCount++;
                    // A resend that gets no transmit frame must be found in IDLE at the next
                    // update.
                    c.State = MBIC_STATE_IDLE;
                    send();
                } else {
                    drop();
                }
            }
            break;
        default:
            ResetMainBasicInterfaceClient();
            break;
    }
}

void PeriodicMainBasicInterfaceClientTask(uint16_t elapsed1ms) {
    c.Timer1ms = c.Timer1ms > elapsed1ms ? static_cast<uint16_t>(c.Timer1ms - elapsed1ms) : 0;
    // A sum smaller than the old value means overflow, and the age then stays at the maximum:
    // 0xFFFFFFFE plus 5 would wrap to 3, which would look like a fresh event.
    c.LastEvent1ms = c.LastEvent1ms + elapsed1ms < c.LastEvent1ms ? 0xFFFFFFFFu : c.LastEvent1ms + elapsed1ms;
}

// The response only confirms delivery: its payload is not read, and a match on tag, node and
// command frees the slot.
void MainBasicInterfaceClientRx(uint8_t link, const uint8_t* frame, uint16_t) {
    if (c.State != MBIC_STATE_RESPONSE_WAIT || link >= MAIN_NETWORK_LINK_COUNT ||
        frame[AN_SYS_FRAME_TYPE] != (c.CommandType | AN_SYS_TYPE_RESPONSE) ||
        frame[AN_SYS_FRAME_SOURCE] != c.CommandNode ||
        frame[AN_SYS_FRAME_TARGET] != GetMainSystemLinkNodeID(link) ||
        frame[AN_SYS_FRAME_COMMAND] != AN_SYS_COMMAND_INTERFACE16) {
        return;
    }
    drop();
}

// Returns 0 only while another event holds the slot, so the caller can try again. An event that is
// out of range or not enabled returns 1 as well, because repeating it would not help. The adjust
// and modify calls use the same codes.
uint8_t QueueMainBasicInterfaceButtonEvent(uint16_t eventId, uint16_t buttonId, const AD_SYS_FIELD16_T* pairs,
                                           uint16_t count) {
    if (eventId < ADS_UI_EVENT_BUTTON_PRESS || eventId > ADS_UI_EVENT_BUTTON_SHORT ||
        !MainDataEventIsEnabled(eventId, buttonId)) {
        return 1;
    }
    if ((c.Flags & MBIC_FLAG_VALID_EVENT) != 0) {
        return 0;
    }
    c.EventPaySize = PutMainInterfaceButtonEvent(c.Interface16, GetMainBasicDisplayClientCounter(), eventId,
                                                 buttonId, pairs, count);
    record(eventId, 0, buttonId, 1);
    c.RetryCount = 0;
    c.Flags |= MBIC_FLAG_VALID_EVENT;
    return 1;
}

uint8_t QueueMainBasicInterfaceAdjustEvent(uint16_t token, uint16_t unit, uint16_t oldValue, int16_t count) {
    if (!MainDataEventIsEnabled(ADS_UI_EVENT_ADJUST, token)) {
        return 1;
    }
    if ((c.Flags & MBIC_FLAG_VALID_EVENT) != 0) {
        return 0;
    }
    // The signed count travels as 16 raw bits, so -1 is sent as 65535.
    c.EventPaySize =
        PutMainInterfaceValueEvent(c.Interface16, GetMainBasicDisplayClientCounter(), ADS_UI_EVENT_ADJUST,
                                   token, unit, oldValue, static_cast<uint16_t>(count));
    // An adjust event with count 0 is still sent, but it neither replaces the last event nor
    // restarts its age.
    if (count != 0) {
        record(ADS_UI_EVENT_ADJUST, token, unit, count);
    }
    c.RetryCount = 0;
    c.Flags |= MBIC_FLAG_VALID_EVENT;
    return 1;
}

uint8_t QueueMainBasicInterfaceModifyEvent(uint16_t token, uint16_t unit, uint16_t oldValue,
                                           uint16_t newValue) {
    if (!MainDataEventIsEnabled(ADS_UI_EVENT_MODIFY, token)) {
        return 1;
    }
    if ((c.Flags & MBIC_FLAG_VALID_EVENT) != 0) {
        return 0;
    }
    c.EventPaySize = PutMainInterfaceValueEvent(c.Interface16, GetMainBasicDisplayClientCounter(),
                                                ADS_UI_EVENT_MODIFY, token, unit, oldValue, newValue);
    // The count is always 1 here, since a modify event carries the new value itself rather than a
    // number of steps.
    record(ADS_UI_EVENT_MODIFY, token, unit, 1);
    c.RetryCount = 0;
    c.Flags |= MBIC_FLAG_VALID_EVENT;
    return 1;
}

// Tells whether a new event should wait, not just whether one is queued: it is also true outside
// IDLE and before the module reaches ready mode. This covers the reset state, in which a queued
// event would be lost.
bool MainBasicInterfaceEventIsQueued(void) {
    return (c.Flags & MBIC_FLAG_VALID_EVENT) != 0 || c.State != MBIC_STATE_IDLE ||
           GetMainModeIndex() < MAIN_MODE_READY;
}

uint32_t GetMainBasicInterfaceEventTime(void) { return c.LastEvent1ms; }
uint16_t GetMainBasicInterfaceEventID(void) { return c.LastEventID; }
uint16_t GetMainBasicInterfaceEventToken(void) { return c.LastEventToken; }
uint16_t GetMainBasicInterfaceEventSymbol(void) { return c.LastEventSymbol; }
int16_t GetMainBasicInterfaceEventCount(void) { return c.LastEventCount; }
int16_t ConsumeMainBasicInterfaceAdjust(void) { return 0; }
uint16_t ConsumeMainBasicInterfaceButton(void) { return 0; }

void InitializeMainBasicInterfaceHost(void) { gHostChangeCounter = 1; }

// A reset leaves the change counter running; only initialization sets it back to 1.
void ResetMainBasicInterfaceHost(void) {}

void MainBasicInterfaceHostRx(uint8_t link, const uint8_t* frame, uint16_t size) {
    // Frames without tag bits in the type byte are neither processed nor answered.
    if (link >= MAIN_NETWORK_LINK_COUNT || (frame[AN_SYS_FRAME_TYPE] & AN_SYS_TYPE_TAG_MASK) == 0) {
        return;
    }
    MainDataInterfaceRxCommand(link, frame[AN_SYS_FRAME_SOURCE], frame + AN_SYS_FRAME_HEADER,
                               size < AN_ENET_PAYLOAD_MAX ? size : AN_ENET_PAYLOAD_MAX);
    // Sent after the command has been handed on, whatever came of it, as no result is checked.
    SendMainSystemEmptyResponse(link, frame);
}

uint8_t GetMainBasicInterfaceChangeCounter(void) { return gHostChangeCounter; }

// Returns the current value and then advances, so the plain getter shows what the next call will
// return. The sequence runs from 1 to 255 and back to 1, leaving out 0.
uint8_t GetNextMainBasicInterfaceChangeCounter(void) {
    const uint8_t counter = gHostChangeCounter;
    gHostChangeCounter = static_cast<uint8_t>(counter >= 255 ? 1 : counter + 1);
    return counter;
}
