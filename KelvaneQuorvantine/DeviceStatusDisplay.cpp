// The device status on the machine display: six status lines in the selected language on
// "uimenu_status" and the icon flags on "quorvantine_led_flags".

#include <string>

#include "EventClient.h"
#include "EventEnums.h"
#include "EventTypes.h"
#include "Internationalization/Languages.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"

// Reserved ids keep their places, so that the numbering of the language files holds.
const std::vector<std::string> I18N_QUORVANTINE_FALLBACK_LANGUAGE = {
    "not connected.",                        // 0
    "CONNECTED",                             // 1
    "",                                      // 2 reserved
    "",                                      // 3 reserved
    "",                                      // 4 reserved
    "",                                      // 5 reserved
    "",                                      // 6 reserved
    "",                                      // 7 reserved
    "Part-Tracking:",                        // 8
    "Auditing Mode:",                        // 9
    "Part in-progress, ID:",                 // 10
    "Selected Part ID:",                     // 11
    "Memory locked",                         // 12
    "non Part-Tracking mode.",               // 13
    "",                                      // 14 reserved
    "",                                      // 15 reserved
    "Active Faults:",                        // 16
    "WELD",                                  // 17
    "PART",                                  // 18
    "no active faults",                      // 19
    "IGNORE WELDS ON",                       // 20
    "ignore welds off",                      // 21
    "Torch:",                                // 22
    "Torch DISABLED",                        // 23
    "Invalid-Operator",                      // 24
    "No-Operator",                           // 25
    "Weld-Fault",                            // 26
    "Part-Fault",                            // 27
    "RTA",                                   // 28
    "EIP/PLC",                               // 29
    "Workflow",                              // 30
    "Quorvantine-Not-Connected",             // 31
    "Right Disabled",                        // 32
    "Left Disabled",                         // 33
    "enabled",                               // 34
    "(Disabled-requested)",                  // 35
    "(Enable-requested)",                    // 36
    "",                                      // 37 reserved
    "",                                      // 38 reserved
    "no memory slot control",                // 39
    "Quorvantine Controlling memory slot.",  // 40
    "No Quorvantine Operators.",             // 41
    "The Operator is:",                      // 42
    "Operators:",                            // 43
};

namespace {

// Message ids of the display texts.
enum TextId : size_t {
    // Each value is the index of its text in the fallback table above, such as 16 for "Active
    // Faults:". Moving an entry there without changing its id here would show the wrong text.
    kNotConnected = 0,
    kConnected = 1,
    kPartTracking = 8,
    kAuditingMode = 9,
    kPartInProgress = 10,
    kSelectedPart = 11,
    kMemoryLocked = 12,
    kNonPartTracking = 13,
    kActiveFaults = 16,
    kWeld = 17,
    kPart = 18,
    kNoActiveFaults = 19,
    kIgnoreWeldsOn = 20,
    kIgnoreWeldsOff = 21,
    kTorch = 22,
    kTorchDisabled = 23,
    // The display adds the bit number of a disable reason to this id, so the eight texts 24 to 31
    // must stay together and in the order of the bits.
    kFirstReason = 24,  // 24 to 31, one per reason bit
    kRightDisabled = 32,
    kLeftDisabled = 33,
    kEnabled = 34,
    kDisableRequested = 35,
    kEnableRequested = 36,
    kNoMemoryControl = 39,
    kMemoryControl = 40,
    kNoOperators = 41,
    kTheOperator = 42,
    kOperators = 43,
};

// These are plain C strings, so an expression has to join them to a std::string such as text()
// returns; two of them cannot be added to each other.
const char* const kS4 = "    ";
const char* const kS1 = " ";
// The line feed at the end puts the connection text that follows on a row of its own.
const char* const kFallbackNotice = "Quorvantine: Language Selection Failed To Load. Using Default.\n";

}  // namespace

std::string DeviceStatus::text(size_t id) const { return translator.FetchMessage(id); }

// Publishes one display line, but only when it differs from the text last sent for it or when
// forced. The caller passes the cache that belongs to statusType; mixing them up would suppress
// changes or repeat unchanged lines.
void DeviceStatus::handleLine(int statusType, std::string& cache, const std::string& line, bool force) {
    if (!force && line == cache) {
        return;
    }
    cache = line;
    Kelvane::UIMenuStatus status;
    status.set_statusType(statusType);
    status.set_statusInfo(line);
    mpClient->Publish("uimenu_status", status);
}

// Builds all six lines from the current state and lets handleLine decide which of them go out, so
// callers may call it after any change. With force_update all six are sent. Without a client it
// returns before any cache is touched, so the texts still count as new once a client exists. The
// variable line is shared by the sections, and each must begin with an assignment, or the text
// before it would be carried over.
void DeviceStatus::UpdateTarrowindUI(bool force_update) {
    if (mpClient == nullptr) {
        return;
    }
    // The notice is part of the compared text, so line one is sent again when the fallback
    // language comes into or goes out of use, even if the connection has not changed.
    std::string line = translator.IsFallbackActive() ? kFallbackNotice : "";
    line += kS4 + text(IsQuorvantineConnected() ? kConnected : kNotConnected);
    handleLine(Kelvane::UIMenuStatusString_QuorvantineLine01, qvLine01, line, force_update);

    const DeviceConfiguration& configuration = g_DeviceConfiguration;
    if (configuration.IsPartTrackingMode()) {
        line = kS4 + text(configuration.IsAuditingMode() ? kAuditingMode : kPartTracking) + kS1;
        // A running part shows the id StartPart set; otherwise the last selected id is shown. Part
        // 12 in progress reads "    Part-Tracking:     Part in-progress, ID: 12" in the fallback
        // language.
        if (partInProgress) {
            line += kS4 + text(kPartInProgress) + kS1 + std::to_string(currentPartID);
        } else {
            line += kS4 + text(kSelectedPart) + kS1 + std::to_string(lastSelectedPartId);
        }
        // The memory lock is shown only in part-tracking mode; the other branch replaces the whole
        // line.
        if (mMemorySlotSelectionsOnVeskarUIDisabled) {
            line += kS4 + text(kMemoryLocked);
        }
    } else {
        line = kS4 + text(kNonPartTracking);
    }
    handleLine(Kelvane::UIMenuStatusString_QuorvantineLine02, qvLine02, line, force_update);

    if (!mWeldFaultActive && !mPartFaultActive) {
        line = kS4 + text(kNoActiveFaults);
    } else {
        // Both faults can stand together: each adds its word with a space on either side, giving "
        // Active Faults: WELD  PART " in the fallback language.
        line = kS4 + text(kActiveFaults);
        if (mWeldFaultActive) {
            line += kS1 + text(kWeld) + kS1;
        }
        if (mPartFaultActive) {
            line += kS1 + text(kPart) + kS1;
        }
    }
    line += kS4 + text(ignoreWeldsOn ? kIgnoreWeldsOn : kIgnoreWeldsOff);
    handleLine(Kelvane::UIMenuStatusString_QuorvantineLine03, qvLine03, line, force_update);

    if (AreBothTorchesDisabled()) {
        line = kS4 + text(kTorchDisabled);
        // Every set reason bit adds its text, lowest bit first. With mTorchDisabledBecause at 5,
        // bits 0 and 2 are set, so ids 24 and 26 follow and the line reads "    Torch DISABLED
        // Invalid-Operator Weld-Fault" in the fallback language. With no bit set, only the
        // disabled text remains.
        for (size_t bit = 0; bit < 8; ++bit) {
            if ((mTorchDisabledBecause >> bit) & 1) {
                line += kS1 + text(kFirstReason + bit);
            }
        }
    } else {
        line = kS4 + text(kTorch);
        // Reason texts are left out here, since this branch runs only when the torches are not
        // both disabled; it names the one side that is off, or says enabled.
        if (mIsLeftTorchDisabled) {
            line += kS1 + text(kLeftDisabled);
        } else if (mIsRightTorchDisabled) {
            line += kS1 + text(kRightDisabled);
        } else {
            line += kS1 + text(kEnabled);
        }
    }
    // Pending requests are added after either branch, so the line can show the present torch state
    // together with the change that has been asked for.
    if (mTorchesDisableWasRequested) {
        line += kS1 + text(kDisableRequested) + kS1;
    }
    if (mTorchesEnableWasRequested) {
        line += kS1 + text(kEnableRequested) + kS1;
    }
    handleLine(Kelvane::UIMenuStatusString_QuorvantineLine04, qvLine04, line, force_update);

    line = kS4 + text(mIsQuorvantineInControl ? kMemoryControl : kNoMemoryControl);
    handleLine(Kelvane::UIMenuStatusString_QuorvantineLine05, qvLine05, line, force_update);

    const int operators = GetNumberOfOperators();
    if (operators == 0) {
        line = kS4 + text(kNoOperators);
    } else {
        // The singular heading is used for exactly one operator; the names come from the occupied
        // slots, separated by commas.
        line = kS4 + text(operators == 1 ? kTheOperator : kOperators) + kS1 + GetOperatorNamesString();
    }
    handleLine(Kelvane::UIMenuStatusString_QuorvantineLine06, qvLine06, line, force_update);
}

// Publishes the icon flags from the current state. Unlike the text lines they have no cache, so
// each call sends a message whenever there is a client.
void DeviceStatus::UpdateTarrowindQVIcons() {
    if (mpClient == nullptr) {
        return;
    }
    const bool bothDisabled = AreBothTorchesDisabled();
    // Gear and trigger are exact opposites, so one of the two icons is always chosen. The gear
    // needs the PC to be in control and at least one torch usable; with both torches disabled the
    // trigger is chosen and turns amber, whoever is in control.
    const bool gear = mIsQuorvantineInControl && !bothDisabled;
    Kelvane::QuorvantineLedFlags flags;
    flags.set_LedFlags(0);
    flags.set_Network(1);
    flags.set_NetworkAmber(!IsQuorvantineConnected());
    flags.set_PartArrowCircle(true);
    // The amber flags mark what is absent: the part arrow is amber while no part runs, as the
    // network icon is without a connection and the user icon without an operator.
    flags.set_PartAmber(!partInProgress);
    flags.set_Trigger(!gear);
    flags.set_Gear(gear);
    flags.set_TriggerGearAmber(bothDisabled);
    flags.set_User(true);
    flags.set_UserAmber(!IsAnyOperatorLoggedIn());
    mpClient->Publish("quorvantine_led_flags", flags);
}

// Returns the translator's own result for a value in the table, and ENOLANG for any other value,
// which also leaves a warning in the log.
int DeviceStatus::setLanguage(uint8_t value) {
    // A value the language table does not hold keeps the language in force. It is looked up
    // as a number: most bytes are not values of the enumeration at all.
    for (const auto& entry : I18N::LANGUAGE_INDEX_TO_NAME) {
        if (static_cast<int>(entry.first) == value) {
            return translator.SetLanguage(entry.first);
        }
    }
    KLOG_WARN("DeviceStatus - unknown language value {}: the current language is kept", value);
    return I18N::TextTranslator::ENOLANG;
}

void DeviceStatus::InitializeLanguage(uint8_t value) {
    // The fallback texts go in before the language is chosen, so that the translator already holds
    // them if the selection fails or the value is unknown.
    translator.SetFallbackLanguage(I18N_QUORVANTINE_FALLBACK_LANGUAGE);
    setLanguage(value);
    // The update is forced, so all six lines go out even if the texts match those in the caches.
    UpdateTarrowindUI(true);
}

// Changes the language at run time; the fallback table from InitializeLanguage stays in place. An
// unknown value is logged with its error code, and the lines are sent again in the language kept.
void DeviceStatus::UpdateLangauge(uint8_t value) {
    const int result = setLanguage(value);
    KLOG_INFO("[WATCHING] Set language. error code (0 == OK): {}", result);
    UpdateTarrowindUI(true);
}
