/*
 * Turns operator events from display nodes into changes of the node's standby and service flags
 * and its change counter. An event must carry the current counter, so moving the counter on makes
 * later events with the old value fall through. Standby is checked before an event's own meaning,
 * so the event that wakes the node has no other effect. The remaining functions tie event sending
 * and the active flag to the basic display client.
 */
#include "MainClass/MainClassInterface.h"

#include "Functions/ByteOrder.h"
#include "MainInterface/MainBasicDisplayClient.h"
#include "MainInterface/MainBasicInterface.h"
#include "MainInterface/MainInterfaceWire.h"
#include "MainNetwork/MainNetworkTypes.h"
#include "MainSystem/MainStatus.h"

namespace {

void toggle(uint16_t flag) {
    if (MainStatusFlagIsSet(flag)) {
        ClearMainStatusFlag(flag);
    } else {
        SetMainStatusFlag(flag);
    }
}

}  // namespace

void MainDataInterfaceRxCommand(uint8_t link, uint8_t source, const uint8_t* event, uint16_t size) {
    // The size is tested before byte 1 is read, so a short event is never read past its end.
    if (link > 1 || source == AN_NODE_NONE || event == nullptr || size < 4 ||
        event[1] != GetMainBasicInterfaceChangeCounter()) {
        return;
    }
    const uint16_t eventId = GetU16Le(event + 2);
    const bool standby = MainStatusFlagIsSet(MAIN_STATUS_FLAG_STANDBY);
    if (eventId == ADS_UI_EVENT_ADJUST || eventId == ADS_UI_EVENT_MODIFY) {
        // The four words at bytes 4 to 11 must all be there; a shorter event is dropped without
        // moving the counter.
        if (size < 12) {
            return;
        }
        GetNextMainBasicInterfaceChangeCounter();
        if (standby) {
            ClearMainStatusFlag(MAIN_STATUS_FLAG_STANDBY);
        } else {
            ModifyMainDataToken(GetU16Le(event + 4), GetU16Le(event + 6), GetU16Le(event + 8),
                                GetU16Le(event + 10));
        }
        return;
    }
    if (eventId < ADS_UI_EVENT_BUTTON_PRESS || eventId > ADS_UI_EVENT_BUTTON_LAST_ACCEPTED) {
        return;
    }
    // A display node may push without naming a button: that still wakes the node from standby,
    // and outside standby counts as a push of some other button.
    const uint16_t button = size >= 6 ? GetU16Le(event + 4) : 0;
    if (standby) {
        // A press or a hold alone does not wake the node; a push or the release after a hold does.
        if (eventId == ADS_UI_EVENT_BUTTON_PUSH || eventId == ADS_UI_EVENT_BUTTON_HOLD_RELEASE ||
            eventId == ADS_UI_EVENT_BUTTON_LONG_RELEASE) {
            ClearMainStatusFlag(MAIN_STATUS_FLAG_STANDBY);
        }
        return;
    }
    if (eventId == ADS_UI_EVENT_BUTTON_PUSH && button == ADS_UI_BUTTON_STANDBY) {
        toggle(MAIN_STATUS_FLAG_STANDBY);
    } else if (eventId == ADS_UI_EVENT_BUTTON_PUSH && button == ADS_UI_BUTTON_SERVICE) {
        toggle(MAIN_STATUS_FLAG_SERVICE);
    } else if (eventId == ADS_UI_EVENT_BUTTON_PUSH || eventId == ADS_UI_EVENT_BUTTON_HOLD) {
        GetNextMainBasicInterfaceChangeCounter();
    }
}

bool MainDataEventIsEnabled(uint16_t, uint16_t) { return GetMainBasicDisplayClientAddress() != AN_NODE_NONE; }

void ModifyMainDataToken(uint16_t, uint16_t, uint16_t, uint16_t) {}

void CheckMainDataDisplayClientRx(void) {}

void MainDataDisplayRx(const AD_SYS_DISPLAY16_BASIC_T*, uint16_t) {}

bool MainDataClassIsSynchronizing(void) { return false; }

// The flag changes only when this runs, so it has to be called repeatedly to follow the client.
void UpdateMainDataClassActive(void) {
    if (MainBasicDisplayClientIsActive()) {
        SetMainStatusFlag(MAIN_STATUS_FLAG_ACTIVE);
    } else {
        ClearMainStatusFlag(MAIN_STATUS_FLAG_ACTIVE);
    }
}
