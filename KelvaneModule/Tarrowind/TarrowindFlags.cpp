/*
 * Holds the wanted control word and indicator word in memory. The setters only change bits there;
 * Update then compares the words with what the machine holds or was last sent, writes the
 * differences and finally publishes replies. The getters for control bits ask the machine object
 * instead, so a change made by a setter shows in them only after Update has written it. The
 * replies take their values from the machine object in the same way, which is why they come after
 * the writes.
 */
#include "KelvaneModule/Tarrowind/TarrowindFlags.h"

#include <cstdio>
#include <iostream>

#include "KelvaneLib/EventTypes.h"

namespace KelvaneApi {

namespace {

// The bit must be 0 to 15; a number from 16 to 31 would be cut to zero by the cast and so change
// nothing. Bit 13 gives 0x2000.
constexpr uint16_t bitOf(int bit) { return static_cast<uint16_t>(1u << bit); }

void setBit(uint16_t& word, int bit, bool on) {
    word = on ? static_cast<uint16_t>(word | bitOf(bit)) : static_cast<uint16_t>(word & ~bitOf(bit));
}

bool hasBit(uint16_t word, int bit) { return (word & bitOf(bit)) != 0; }

}  // namespace

TarrowindFlags::TarrowindFlags(MachinePort* machine, BusPublisher* publisher, ModuleClock& clock)
    : kmt(machine), client(publisher), mClock(&clock) {
    if (kmt != nullptr) {
        updatedSystemMonitor = kmt->GetSystemMonitor();
        // Starting from the word read back keeps the bits that no setter here touches, such as
        // AUTOMATION, from being cleared by the first Update.
        updatedSystemControlFlags = kmt->GetSystemControlFlags(eSystemControlFlagSet1, true);
    }
}

bool TarrowindFlags::Update(bool isQuorvantineEnabled, bool forceIndicatorFlagUpdate) {
    if (kmt == nullptr) {
        return false;
    }
    updatedSystemMonitor = isQuorvantineEnabled ? KelvaneMachineCommon::eSystemMonitorQuorvantine
                                                : KelvaneMachineCommon::eSystemMonitorVirn;
    // Both bits are set anew on each pass, so the mode passed in decides them: 0x0003 becomes
    // 0x0000 when PC mode ends, with the other bits left alone.
    setBit(updatedSystemControlFlags, ADTF_SYSTEM_CONTROL1_CONFIGURED, isQuorvantineEnabled);
    setBit(updatedSystemControlFlags, ADTF_SYSTEM_CONTROL1_QUORVANTINE, isQuorvantineEnabled);

    // Normally the requested word the machine object holds; every 4 s the word the machine
    // actually sent back, so that a machine that went its own way is set right again.
    const unsigned long now = mClock->SteadyMilliseconds();
    // The unsigned subtraction stays right when the counter wraps round. With the last check at
    // 10000, a pass at 13999 is not due and one at 14000 is.
    const bool readBackDue =
        now - timeOfLastCheckForActualControlFlags >= CHECK_ACTUAL_CONTROL_FLAGS_INTERVAL_MILLISECONDS;
    if (readBackDue) {
        timeOfLastCheckForActualControlFlags = now;
    }
    // On a read-back pass a wanted 0x0003 against a reported 0x0001 counts as a change below,
    // which is what sends the word again.
    const uint16_t oldControlFlags = kmt->GetSystemControlFlags(eSystemControlFlagSet1, readBackDue);

    if (kmt->GetSystemMonitor() != updatedSystemMonitor) {
        kmt->SetSystemMonitor(updatedSystemMonitor);
    }
    const bool controlChanged = oldControlFlags != updatedSystemControlFlags;
    if (controlChanged) {
        if (__DEBUG) {
            std::printf("TarrowindFlags control word 0x%04X -> 0x%04X\n", oldControlFlags,
                        updatedSystemControlFlags);
        }
        // A refusal ends the pass before the replies, so none reports a word the machine did not
        // take; the publish flags stay set for a later pass.
        if (!kmt->SetSystemControlFlags(updatedSystemControlFlags, eSystemControlFlagSet1)) {
            return false;
        }
    }
    // A mode switch alters the control word but may leave the indicator word equal, so a control
    // change also sends the indicator word again, together with the current mode.
    if (updatedKelvaneStatusIndicatorFlags != oldKelvaneStatusIndicatorFlags || controlChanged ||
        forceIndicatorFlagUpdate) {
        if (__DEBUG) {
            std::printf("TarrowindFlags indicator word 0x%04X -> 0x%04X\n", oldKelvaneStatusIndicatorFlags,
                        updatedKelvaneStatusIndicatorFlags);
        }
        if (!kmt->SetIndicatorFlags(
                updatedKelvaneStatusIndicatorFlags,
                updatedSystemMonitor == KelvaneMachineCommon::eSystemMonitorQuorvantine)) {
            return false;
        }
        // Recorded only after a successful write, so a changed word that was refused still differs
        // on the next pass.
        oldKelvaneStatusIndicatorFlags = updatedKelvaneStatusIndicatorFlags;
    }
    PublishUpdates(oldControlFlags);
    return true;
}

void TarrowindFlags::PublishUpdates(uint16_t oldControlFlags) {
    // Returning here leaves the publish flags set, so a torch reply asked for outside PC mode goes
    // out once that mode is on.
    if (client == nullptr || !RequestedBit(ADTF_SYSTEM_CONTROL1_QUORVANTINE)) {
        return;
    }
    if (publishTorchDisableState) {
        publishTorchDisableState = false;
        std::cout << "KelvaneModule ==== Publishing TORCH_DISABLE_STATE message ====" << std::endl;
        Kelvane::TorchDisable state;
        state.set_DisableLeft(RequestedBit(ADTF_SYSTEM_CONTROL1_DISABLE_LEFT));
        state.set_DisableRight(RequestedBit(ADTF_SYSTEM_CONTROL1_DISABLE_RIGHT));
        client->Publish("torch_disable_state", state);
    }
    // The lock has no publish flag: its reply follows from a difference between the word before
    // this pass and the one held now. On a read-back pass this includes a machine that had dropped
    // the lock by itself.
    if (hasBit(oldControlFlags, ADTF_SYSTEM_CONTROL1_LOCK_MEMORY) !=
        RequestedBit(ADTF_SYSTEM_CONTROL1_LOCK_MEMORY)) {
        std::cout << "KelvaneModule ==== Publishing SYSTEM_LOCK_MEMORY_STATE message ====" << std::endl;
        Kelvane::SystemLockMemoryState state;
        state.set_Lock(RequestedBit(ADTF_SYSTEM_CONTROL1_LOCK_MEMORY));
        client->Publish("system_lock_memory_reply", state);
    }
    if (publishLtdTorchEnableState) {
        publishLtdTorchEnableState = false;
        std::cout << "KelvaneModule ==== Publishing LTD_TORCH_CONFIGURATION_REPLY message ====" << std::endl;
        Kelvane::LtdTorchConfiguration state;
        state.set_EnabledLeft(RequestedBit(ADTF_SYSTEM_CONTROL1_LTD_LEFT));
        state.set_EnabledRight(RequestedBit(ADTF_SYSTEM_CONTROL1_LTD_RIGHT));
        client->Publish("ltd_torch_configuration_reply", state);
    }
}

// The requested word the machine object holds.
bool TarrowindFlags::RequestedBit(int bit) const {
    return kmt != nullptr && hasBit(kmt->GetSystemControlFlags(eSystemControlFlagSet1, false), bit);
}

void TarrowindFlags::SetSystemTriggerDisable(bool left, bool right, bool publishState) {
    setBit(updatedSystemControlFlags, ADTF_SYSTEM_CONTROL1_DISABLE_LEFT, left);
    setBit(updatedSystemControlFlags, ADTF_SYSTEM_CONTROL1_DISABLE_RIGHT, right);
    // Replaces the pending flag, so the last call before Update decides whether a reply is sent.
    publishTorchDisableState = publishState;
}

void TarrowindFlags::SetSystemLTDTorchEnable(bool left, bool right, bool publishState) {
    setBit(updatedSystemControlFlags, ADTF_SYSTEM_CONTROL1_LTD_LEFT, left);
    setBit(updatedSystemControlFlags, ADTF_SYSTEM_CONTROL1_LTD_RIGHT, right);
    publishLtdTorchEnableState = publishState;
}

void TarrowindFlags::SetSystemLockMemory(bool lock) {
    setBit(updatedSystemControlFlags, ADTF_SYSTEM_CONTROL1_LOCK_MEMORY, lock);
}

void TarrowindFlags::SetSystemLockAdjust(bool lock) {
    setBit(updatedSystemControlFlags, ADTF_SYSTEM_CONTROL1_LOCK_ADJUST, lock);
}

// With actual true the answer comes from the word the machine sent back, otherwise from the
// requested one.
bool TarrowindFlags::GetIsSystemTriggerDisabledLeft(bool actual) const {
    return kmt != nullptr && hasBit(kmt->GetSystemControlFlags(eSystemControlFlagSet1, actual),
                                    ADTF_SYSTEM_CONTROL1_DISABLE_LEFT);
}

bool TarrowindFlags::GetIsSystemTriggerDisabledRight(bool actual) const {
    return kmt != nullptr && hasBit(kmt->GetSystemControlFlags(eSystemControlFlagSet1, actual),
                                    ADTF_SYSTEM_CONTROL1_DISABLE_RIGHT);
}

bool TarrowindFlags::GetIsSystemQuorvantine() const { return RequestedBit(ADTF_SYSTEM_CONTROL1_QUORVANTINE); }

bool TarrowindFlags::GetIsSystemLtdTorchEnabledLeft() const {
    return RequestedBit(ADTF_SYSTEM_CONTROL1_LTD_LEFT);
}

bool TarrowindFlags::GetIsSystemLtdTorchEnabledRight() const {
    return RequestedBit(ADTF_SYSTEM_CONTROL1_LTD_RIGHT);
}

bool TarrowindFlags::GetIsSystemLockMemory() const { return RequestedBit(ADTF_SYSTEM_CONTROL1_LOCK_MEMORY); }

// Compares all 16 bits, so a difference in a bit that no setter here touches also gives false.
bool TarrowindFlags::AreActualFlagsEqualToRequestedFlags() const {
    return kmt != nullptr && kmt->GetSystemControlFlags(eSystemControlFlagSet1, false) ==
                                 kmt->GetSystemControlFlags(eSystemControlFlagSet1, true);
}

// The two low bits of the network number go to separate flags: MONITOR (1) sets NETWORK1, ETHERNET
// (2) sets NETWORK2 and WIFI (3) sets both. Higher bits are ignored, so 0 and 4 both clear the two
// flags.
void TarrowindFlags::SetQuorvantineNetworkIcon(uint8_t network, bool amber) {
    setBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_NETWORK1, (network & 0x01) != 0);
    setBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_NETWORK2, (network & 0x02) != 0);
    setBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_NETWORK3, amber);
}

void TarrowindFlags::SetQuorvantinePartIcon(bool arrowCircle, bool amber) {
    setBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_PART1, arrowCircle);
    setBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_PART3, amber);
}

void TarrowindFlags::SetQuorvantineTriggerIcon(bool trigger, bool gear, bool amber) {
    setBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_TRIGGER1, trigger);
    setBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_TRIGGER2, gear);
    setBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_TRIGGER3, amber);
}

void TarrowindFlags::SetQuorvantineOperatorIcon(bool user, bool amber) {
    setBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_OPERATOR1, user);
    setBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_OPERATOR3, amber);
}

// Answers from the wanted word, so it follows SetQuorvantinePartIcon at once, before Update.
// 0x0008 gives true, 0x0028 gives false because the amber bit is set.
bool TarrowindFlags::GetIsQuorvantinePartClamped() const {
    return hasBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_PART1) &&
           !hasBit(updatedKelvaneStatusIndicatorFlags, ADTF_KELVANE_QV_FLAG_PART3);
}

// Replaces the whole word that the icon setters edit bit by bit, so icon bits set earlier are lost
// and GetIsQuorvantinePartClamped then reads these flags instead.
void TarrowindFlags::SetVirnStatusIndicatorFlags(uint16_t flags) {
    updatedKelvaneStatusIndicatorFlags = flags;
}

}  // namespace KelvaneApi
