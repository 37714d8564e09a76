/*
 * Holds what other nodes last sent and builds the own node's broadcast. A received message goes
 * through MainDataClassControl16Rx into the single control record or one of the feedback stores; a
 * nonzero Timer1ms marks a record as held, and the field and step getters refuse it otherwise.
 * PeriodicMainDataClassTask runs these timers down and empties what has expired, while
 * UpdateMainDataControl advances the clocks that pace sending. UpdateMainDataClassControl16 packs
 * MainDataClassData into a payload. InitializeMainDataClass must run first, and the records are
 * shared without locks.
 */
#include "MainClass/Base/MainDataControl.h"

#include <cstring>

#include "Functions/ByteOrder.h"
#include "MainClass/Base/MainDataTrace.h"
#include "MainClass/MainClassFile.h"
#include "MainClass/MainClassInterface.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"

MD_CLASS_DATA_T MainDataClassData;
MAIN_DATA_CONTROL_T MainDataControl;
MAIN_DATA_FEEDBACK_T MainDataFeedback[MAIN_DATA_FEEDBACK_COUNT];

namespace {

// Hold times. An active command lapses 250 ms after its last message, so it does not long outlive
// a silent sender; feedback lasts 4000 ms, ten of the node's own 400 ms broadcast periods.
constexpr uint16_t kControlActiveHold1ms = 250;
constexpr uint16_t kControlIdleHold1ms = 2000;
constexpr uint16_t kFeedbackHold1ms = 4000;
constexpr uint16_t kActive1ms = 1500;
constexpr uint32_t kBroadcast1us = 400000;
// After a change, five messages are due 400 us apart instead of 400 ms, so the loss of one matters
// little.
constexpr uint32_t kRepeat1us = 400;
constexpr uint8_t kRepeats = 5;
constexpr uint8_t AD_SYS_CLASS_ADVANCED_CONTROL = 22;
constexpr uint8_t AD_SYS_CLASS_SYSTEM_CONTROL = 24;
constexpr uint16_t ADT_SYSTEM_CONTROL_1 = 1123;
constexpr uint16_t ADT_QUORVANTINE_INDICATOR = 1093;
constexpr uint16_t ADT_VIRN_INDICATOR = 1095;
constexpr uint16_t ADT_OPERATOR_ID_COUNT = 1120;
// Mode symbols a control word's step names: run (active) and fault.
constexpr uint16_t kModeRunSymbol = 4102;
constexpr uint16_t kModeFaultSymbol = 4105;

// A zero word, NONE and RESET all count as inactive, which gives a message the longer idle hold
// time.
bool commandIsActive(uint16_t command) {
    return command != 0 && command != ADS_COMMAND_NONE && command != ADS_COMMAND_RESET;
}

void resetStep(AD_SYS_CONTROL16_T* control) {
    std::memset(control, 0, sizeof(*control));
    // Zero is not the empty value of these three members, so they are set after the memset; 255
    // stands for no node.
    control->Step.Node = 255;
    control->Step.SystemMode = ADS_MODE_NONE;
    control->Step.Command = ADS_COMMAND_NONE;
}

// The step takes bytes 0 to 11 and pair i starts at 12 + 4 * i, so pair 2 has its token at 20 and
// its field at 22. No length is passed: the payload must hold 12 + 4 * pairs bytes. Unused pairs
// are zeroed so that nothing of an earlier message survives.
void unpack(AD_SYS_CONTROL16_T* control, const uint8_t* payload, uint8_t pairs) {
    control->Step.Node = payload[0];
    control->Step.ChangeCounter = payload[1];
    control->Step.SystemMode = GetU16Le(payload + 2);
    control->Step.Command = GetU16Le(payload + 4);
    control->Step.PresentValue = GetU16Le(payload + 6);
    control->Step.TargetValue = GetU16Le(payload + 8);
    control->Step.TimeLeft1ms = GetU16Le(payload + 10);
    for (uint8_t i = 0; i < AD_SYS_CONTROL16_PAIRS; i++) {
        control->Field[i].Token = i < pairs ? GetU16Le(payload + 12 + 4 * i) : 0;
        control->Field[i].Field = i < pairs ? GetU16Le(payload + 14 + 4 * i) : 0;
    }
}

// The search stops at `count` because unused pairs hold token 0 and would match a search for 0.
// The first match wins, and a null `value` makes this a plain presence test.
bool findPair(const AD_SYS_CONTROL16_T& control, uint8_t count, uint16_t token, uint16_t* value) {
    for (uint8_t i = 0; i < count && i < AD_SYS_CONTROL16_PAIRS; i++) {
        if (control.Field[i].Token == token) {
            if (value != nullptr) {
                *value = control.Field[i].Field;
            }
            return true;
        }
    }
    return false;
}

// Never gives the base store, which is reserved for the copy of the own broadcast.
uint8_t storeOf(uint8_t nodeClass) {
    if (nodeClass >= 31 && nodeClass <= 33) {
        return MAIN_DATA_FEEDBACK_USER_INTERFACE;
    }
    if (nodeClass == 28) {
        return MAIN_DATA_FEEDBACK_WIRE_FEEDER;
    }
    if (nodeClass == 29) {
        return MAIN_DATA_FEEDBACK_REMOTE_OPERATOR;
    }
    return MAIN_DATA_FEEDBACK_OTHER;
}

void countDown(uint16_t* timer, uint16_t elapsed1ms) {
    *timer = *timer > elapsed1ms ? static_cast<uint16_t>(*timer - elapsed1ms) : 0;
}

}  // namespace

void PeriodicMainDataControlTask(uint16_t elapsed1ms) {
    MAIN_DATA_CONTROL_T& c = MainDataControl;
    if (c.Timer1ms != 0) {
        countDown(&c.Timer1ms, elapsed1ms);
        if (c.Timer1ms == 0) {
            // An expiring control message takes all feedback stores with it, the base store
            // included, so the loop below then finds no timer left to count.
            ResetMainDataControl();
            ResetAllMainDataFeedbacks();
        }
    }
    countDown(&c.Active1ms, elapsed1ms);
    for (uint8_t s = 0; s < MAIN_DATA_FEEDBACK_COUNT; s++) {
        MAIN_DATA_FEEDBACK_T& f = MainDataFeedback[s];
        if (f.Timer1ms == 0) {
            continue;
        }
        countDown(&f.Timer1ms, elapsed1ms);
        if (f.Timer1ms == 0) {
            // Has to come before the reset, which sets Source to 255. A control step that names
            // the silent node is pointed at no node.
            if (c.Control16.Step.Node == f.Source) {
                c.Control16.Step.Node = 255;
            }
            ResetMainDataFeedback(s);
        }
    }
    const uint8_t mode = GetMainModeIndex();
    // A new mode is sent at the fast repeat pace instead of waiting for the next regular
    // broadcast.
    if (mode != c.LastMainMode) {
        c.LastMainMode = mode;
        c.Repeats = kRepeats;
    }
}

namespace {

void updateFaults() {
    MD_CLASS_DATA_T& d = MainDataClassData;
    const MAIN_MODE_ENUM mode = GetMainModeIndex();
    // Outside this mode range and during the self test a manual fault is neither raised nor
    // withdrawn.
    if (mode < MAIN_MODE_SYSTEM || mode > MAIN_MODE_FAULT || MainStateFlagIsSet(MAIN_STATE_FLAG_SELF_TEST)) {
        return;
    }
    if (d.ManualFaultCode != 0) {
        const uint16_t bit = static_cast<uint16_t>(d.ManualFaultCode / 100);
        // The fault bit is the code's hundreds: 1142 gives bit 11, mask 0x800. Codes from 3200 up
        // are reported without a bit, as shifting a 32-bit value by 32 or more is undefined.
        SetMainModeFault(d.ManualFaultCode, bit < 32 ? (1u << bit) : 0u, false);
        d.ActiveFaultSources |= MAIN_DATA_FAULT_SOURCE_MANUAL;
    } else if ((d.ActiveFaultSources & MAIN_DATA_FAULT_SOURCE_MANUAL) != 0) {
        // The source flag records that the fault was raised here, so a code of 0 withdraws it once
        // and does not keep clearing faults set elsewhere.
        d.ActiveFaultSources &= ~MAIN_DATA_FAULT_SOURCE_MANUAL;
        SetMainModeFault(0, 0, false);
    }
}

}  // namespace

void InitializeMainDataClass(void) {
    std::memset(&MainDataClassData, 0, sizeof(MainDataClassData));
    std::memset(&MainDataControl, 0, sizeof(MainDataControl));
    InitializeMainDataTrace();
    InitializeMainDataClassFile();
    // Must follow the memset, which leaves the node members at 0 where the empty value is 255.
    ResetMainDataClass();
}

void ResetMainDataClass(void) {
    ResetMainDataControl();
    ResetAllMainDataFeedbacks();
    MainDataClassData.ActiveFaultSources = 0;
    MainDataClassData.ManualFaultCode = 0;
    MainDataClassData.KelvaneQuorvantineIndicator = 0;
    MainDataClassData.KelvaneVirnIndicator = 0;
    MainDataClassData.KelvaneIdCount = 0;
    MainDataClassData.SystemControl = 0;
}

void ResetMainDataControl(void) {
    MAIN_DATA_CONTROL_T& c = MainDataControl;
    c.FieldCount = 0;
    c.Timer1ms = 0;
    c.Active1ms = 0;
    c.Command = 0;
    c.Source = 255;
    c.Class = 0;
    resetStep(&c.Control16);
}

void ResetMainDataFeedback(uint8_t store) {
    if (store >= MAIN_DATA_FEEDBACK_COUNT) {
        return;
    }
    MAIN_DATA_FEEDBACK_T& f = MainDataFeedback[store];
    f.FieldCount = 0;
    f.Timer1ms = 0;
    f.Command = 0;
    f.Source = 255;
    f.Class = 0;
    resetStep(&f.Control16);
}

void ResetAllMainDataFeedbacks(void) {
    for (uint8_t s = 0; s < MAIN_DATA_FEEDBACK_COUNT; s++) {
        ResetMainDataFeedback(s);
    }
}

void UpdateMainDataControl(uint32_t elapsed1us) {
    MAIN_DATA_CONTROL_T& c = MainDataControl;
    // Both stop short of wrapping: only "long ago" matters beyond a minute.
    c.LastTime1us = c.LastTime1us > 0xF0000000u ? c.LastTime1us : c.LastTime1us + elapsed1us;
    c.RxTime1us = c.RxTime1us > 0xF0000000u ? c.RxTime1us : c.RxTime1us + elapsed1us;
    // The 1500 ms tail bridges a change to an idle command, but not the loss of the control
    // message, whose reset zeroes Active1ms at once.
    if (c.Timer1ms != 0 && commandIsActive(c.Control16.Step.Command)) {
        c.Active1ms = kActive1ms;
    }
}

void PeriodicMainDataClassTask(uint16_t elapsed1ms) {
    PeriodicMainDataControlTask(elapsed1ms);
    UpdateMainDataClassActive();
    updateFaults();
    // One sample per elapsed millisecond, so a call with 10 takes ten in a row and the sample
    // count keeps pace with time when the task runs late.
    for (uint16_t ms = 0; ms < elapsed1ms; ms++) {
        SampleMainDataTrace();
    }
    PeriodicMainDataClassFileTask(elapsed1ms);
}

bool MainDataControl16Rx(uint8_t link, uint8_t command, uint8_t source, uint8_t nodeClass,
                         const uint8_t* payload, uint8_t pairs) {
    if (!MainDataClassControl16Rx(link, command, source, nodeClass, payload, pairs)) {
        return false;
    }
    MAIN_DATA_CONTROL_T& c = MainDataControl;
    c.MessageCount++;
    // The counter skips 0 when it wraps, so 0 keeps meaning that no message was accepted since
    // initialisation.
    if (c.MessageCount == 0) {
        c.MessageCount = 1;
    }
    return true;
}

bool MainDataClassControl16Rx(uint8_t link, uint8_t command, uint8_t source, uint8_t nodeClass,
                              const uint8_t* payload, uint8_t pairs) {
    // The link is range checked before it indexes MainNetworkData, and nothing is accepted on a
    // link without an own node address.
    if ((command != 96 && command != 98 && command != AN_SYS_COMMAND_FAULT16 &&
         command != AN_SYS_COMMAND_STATUS16) ||
        source == 255 || payload == nullptr || link >= MAIN_NETWORK_LINK_COUNT ||
        MainNetworkData[link].SystemNodeID == AN_NODE_NONE) {
        return false;
    }
    if (pairs > AD_SYS_CONTROL16_PAIRS) {
        pairs = AD_SYS_CONTROL16_PAIRS;
    }
    MAIN_DATA_CONTROL_T& c = MainDataControl;
    const bool controlHeld = c.Timer1ms != 0 && c.Source != 255;
    // One control node at a time: the first to send takes the record and keeps it until its timer
    // runs out. Meanwhile a second control node's message falls through and is treated as feedback
    // for the other store.
    if ((nodeClass == AD_SYS_CLASS_ADVANCED_CONTROL || nodeClass == AD_SYS_CLASS_SYSTEM_CONTROL) &&
        (!controlHeld || source == c.Source)) {
        c.Command = command;
        c.Source = source;
        c.Class = nodeClass;
        c.RxTime1us = 0;
        unpack(&c.Control16, payload, pairs);
        c.FieldCount = pairs;
        c.Timer1ms = commandIsActive(c.Control16.Step.Command) ? kControlActiveHold1ms : kControlIdleHold1ms;
        return true;
    }
    MAIN_DATA_FEEDBACK_T& f = MainDataFeedback[storeOf(nodeClass)];
    // A held store changes owner only for a lower class number: class 31 takes the user interface
    // store from 33, but 32 cannot take it from 31. The present owner passes at any time.
    if (f.Timer1ms != 0 && f.Source != source && f.Class <= nodeClass) {
        return false;
    }
    // Read from the raw payload, because a refused message must leave the store untouched.
    // Feedback naming a node other than the held control node is dropped; 255 names none and is
    // accepted.
    const uint8_t stepNode = payload[0];
    if (controlHeld && stepNode != 255 && stepNode != c.Source) {
        return false;
    }
    f.Command = command;
    f.Source = source;
    f.Class = nodeClass;
    unpack(&f.Control16, payload, pairs);
    f.FieldCount = pairs;
    if (command == 98) {
        f.Timer1ms = commandIsActive(f.Control16.Step.Command) ? kControlActiveHold1ms : kControlIdleHold1ms;
    } else {
        f.Timer1ms = kFeedbackHold1ms;
    }
    return true;
}

// On false `*value` is left unwritten, so callers preset it.
bool GetMainDataControlField16(uint16_t token, uint16_t* value) {
    const MAIN_DATA_CONTROL_T& c = MainDataControl;
    return c.Timer1ms != 0 && findPair(c.Control16, c.FieldCount, token, value);
}

bool GetMainDataFeedbackField16(uint8_t store, uint16_t token, uint16_t* value) {
    if (store >= MAIN_DATA_FEEDBACK_COUNT || MainDataFeedback[store].Timer1ms == 0) {
        return false;
    }
    return findPair(MainDataFeedback[store].Control16, MainDataFeedback[store].FieldCount, token, value);
}

uint8_t UpdateMainDataControl16(uint8_t* payload, uint8_t maxPairs, uint8_t* pairs) {
    return UpdateMainDataClassControl16(payload, maxPairs, pairs);
}

uint8_t UpdateMainDataClassControl16(uint8_t* payload, uint8_t maxPairs, uint8_t* pairs) {
    MAIN_DATA_CONTROL_T& c = MainDataControl;
    const uint32_t due = c.Repeats > 0 ? kRepeat1us : kBroadcast1us;
    // A return of 0 means nothing to send and leaves `*pairs` unwritten. LastTime1us grows only
    // through UpdateMainDataControl, so without that call no further broadcast falls due.
    if (payload == nullptr || c.LastTime1us < due) {
        return 0;
    }
    c.LastTime1us = 0;
    if (c.Repeats > 0) {
        c.Repeats--;
    }
    const MD_CLASS_DATA_T& d = MainDataClassData;
    const bool faults = GetMainModeActiveFaults() != 0 || GetMainModeFaultCode() != 0;
    AD_SYS_CONTROL16_PAIR_T list[AD_SYS_CONTROL16_PAIRS];
    uint8_t count = 0;
    // Pairs beyond the limit are dropped without a sign, so the order of the calls is their
    // priority: with maxPairs 5 a faulted node sends both fault masks but neither the fault ID nor
    // the code.
    auto add = [&](uint16_t token, uint16_t value) {
        if (count < maxPairs && count < AD_SYS_CONTROL16_PAIRS) {
            list[count++] = {token, value};
        }
    };
    add(ADT_SYSTEM_CONTROL_1, d.SystemControl);
    if ((d.SystemControl & 0x02) != 0) {
        add(ADT_QUORVANTINE_INDICATOR, d.KelvaneQuorvantineIndicator);
    } else {
        add(ADT_VIRN_INDICATOR, d.KelvaneVirnIndicator);
    }
    add(ADT_OPERATOR_ID_COUNT, d.KelvaneIdCount);
    if (faults) {
        const uint32_t active = GetMainModeActiveFaults();
        // The 32-bit mask travels as two halves, low one first: 0x00030800 becomes 0x0800 and
        // 0x0003.
        add(ADT_ACTIVE_FAULT_1, static_cast<uint16_t>(active));
        add(ADT_ACTIVE_FAULT_2, static_cast<uint16_t>(active >> 16));
        add(ADT_ACTIVE_FAULT_ID, GetMainModeFaultID(0));
        add(ADT_ACTIVE_FAULT_CODE, GetMainModeFaultCode());
    }
    // The step names the held control node and carries the own mode.
    AD_SYS_CONTROL16_T own;
    resetStep(&own);
    own.Step.Node = c.Timer1ms != 0 ? c.Source : static_cast<uint8_t>(255);
    own.Step.SystemMode = GetMainModeID();
    payload[0] = own.Step.Node;
    payload[1] = 0;
    PutU16Le(payload + 2, own.Step.SystemMode);
    PutU16Le(payload + 4, ADS_COMMAND_NONE);
    std::memset(payload + 6, 0, 6);
    for (uint8_t i = 0; i < count; i++) {
        PutU16Le(payload + 12 + 4 * i, list[i].Token);
        PutU16Le(payload + 14 + 4 * i, list[i].Field);
        own.Field[i] = list[i];
    }
    // The own message is stored as if it had been received, so the feedback getters serve the
    // node's own values in the same way as those of others.
    MAIN_DATA_FEEDBACK_T& base = MainDataFeedback[MAIN_DATA_FEEDBACK_BASE];
    base.Control16 = own;
    base.FieldCount = count;
    base.Timer1ms = kFeedbackHold1ms;
    base.Source = MainNetworkData[0].SystemNodeID;
    base.Class = MainNetworkData[0].NodeClass;
    *pairs = count;
    base.Command = faults ? AN_SYS_COMMAND_FAULT16 : AN_SYS_COMMAND_STATUS16;
    return base.Command;
}

void SetMainDataSystemControlFlags(uint8_t set, uint16_t flags) {
    // Unchanged flags return early, so a caller may set them on every cycle without setting off
    // fast repeats each time.
    if (set != 0 || MainDataClassData.SystemControl == flags) {
        return;
    }
    MainDataClassData.SystemControl = flags;
    MainDataControl.Repeats = kRepeats;
}

uint16_t GetMainDataControlRxTime1ms(void) {
    const uint32_t ms = MainDataControl.RxTime1us / 1000;
    // Saturates instead of wrapping: from about 65.5 s after the last control message the answer
    // stays 65535.
    return static_cast<uint16_t>(ms > 65535 ? 65535 : ms);
}

// Either sign is enough: run mode with an idle command still counts as active.
bool MainDataControlIsActive(void) {
    const MAIN_DATA_CONTROL_T& c = MainDataControl;
    return c.Timer1ms != 0 &&
           (c.Control16.Step.SystemMode == kModeRunSymbol || commandIsActive(c.Control16.Step.Command));
}

bool MainDataControlHasActiveFault(void) {
    const MAIN_DATA_CONTROL_T& c = MainDataControl;
    return c.Timer1ms != 0 && c.Control16.Step.SystemMode == kModeFaultSymbol;
}

bool GetMainDataFeedbackStep(uint8_t store, AD_SYS_CONTROL16_STEP_T* step) {
    if (store >= MAIN_DATA_FEEDBACK_COUNT || step == nullptr || MainDataFeedback[store].Timer1ms == 0) {
        return false;
    }
    *step = MainDataFeedback[store].Control16.Step;
    return true;
}

bool ReleaseMainDataFeedbackNode(uint8_t store) {
    if (store >= MAIN_DATA_FEEDBACK_COUNT) {
        return false;
    }
    // Only the node named in the step is cleared. The store stays held, and the next message
    // accepted into it writes the node again.
    MainDataFeedback[store].Control16.Step.Node = 255;
    return true;
}
