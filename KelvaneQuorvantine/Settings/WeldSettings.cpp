/*
 * Resets, copies, reads, writes and describes one weld. The member list in the header drives the
 * first four, while the weld id is handled by hand beside it because a reset must not change it.
 * Each of those four then passes on to the weld's limits, whose keys share the same flat JSON
 * object, so a key used in both lists would collide.
 */
#include "KelvaneQuorvantine/Settings/WeldSettings.h"

#include "Common/Helper/CommonTextFunctions.h"
#include "KelvaneQuorvantine/Settings/SettingsJsonValues.h"

using Quorvantine::detail::readSetting;
using Quorvantine::detail::writeSetting;

namespace {

constexpr const char* kWeldIdKey = "WeldID";

}  // namespace

void WeldSettings::SetDefaults() {
#define QUORVANTINE_WELD_SETTINGS_DEFAULT_(type, name, defaultValue, key) name = defaultValue;
    QUORVANTINE_WELD_SETTINGS_MEMBERS(QUORVANTINE_WELD_SETTINGS_DEFAULT_)
#undef QUORVANTINE_WELD_SETTINGS_DEFAULT_
    weldLimits.SetDefaults();
}

bool WeldSettings::CopyFrom(const WeldSettings* source) {
    if (source == nullptr) {
        return false;
    }
    // The id is not in the member list, so the expansion below would leave it out.
    wWeldID = source->wWeldID;
#define QUORVANTINE_WELD_SETTINGS_COPY_(type, name, defaultValue, key) name = source->name;
    QUORVANTINE_WELD_SETTINGS_MEMBERS(QUORVANTINE_WELD_SETTINGS_COPY_)
#undef QUORVANTINE_WELD_SETTINGS_COPY_
    return weldLimits.CopyFrom(&source->weldLimits);
}

bool WeldSettings::ReadFromJSON(cJSON* object) {
    if (object == nullptr) {
        return false;
    }
    SetDefaults();
    // SetDefaults has not touched the id, so a missing "WeldID" leaves the one the object already
    // had.
    readSetting(object, kWeldIdKey, wWeldID);
#define QUORVANTINE_WELD_SETTINGS_READ_(type, name, defaultValue, key) readSetting(object, key, name);
    QUORVANTINE_WELD_SETTINGS_MEMBERS(QUORVANTINE_WELD_SETTINGS_READ_)
#undef QUORVANTINE_WELD_SETTINGS_READ_
    weldLimits.ReadFromJSON(object);
    // The result of the limits' read needs no check, since it is false only for a null object,
    // which was refused above.
    return true;
}

bool WeldSettings::WriteToJSON(cJSON* object) const {
    if (object == nullptr) {
        return false;
    }
    writeSetting(object, kWeldIdKey, wWeldID);
#define QUORVANTINE_WELD_SETTINGS_WRITE_(type, name, defaultValue, key) writeSetting(object, key, name);
    QUORVANTINE_WELD_SETTINGS_MEMBERS(QUORVANTINE_WELD_SETTINGS_WRITE_)
#undef QUORVANTINE_WELD_SETTINGS_WRITE_
    weldLimits.WriteToJSON(object);
    return true;
}

std::string WeldSettings::GetDetailsOfMemoryControlSettings() const {
    std::string text = "    Memory Control Settings: ";
    text += " HSData?: " + ConvertBoolToTF(isHighSampleRateDataEnabled);
    text += " Left?: " + ConvertBoolToTF(isLeftGunSelected);
    text += " Right?: " + ConvertBoolToTF(isRightGunSelected);
    text += " Synergic?: " + ConvertBoolToTF(isSynergic);
    text += " Use#?: " + ConvertBoolToTF(useAPowerSupplySetting);
    // The conversion to text matters: a BYTE appended directly would go in as a character, not as
    // a number.
    text += " #: " + std::to_string(thePowerSupplySetting) + "\n";

    // Each command: its flag, then, when given, its value with the decimals and unit it is shown with.
    const struct {
        const char* label;
        bool given;
        float value;
        int decimals;
        const char* unit;
    } commands[] = {
        {"    Vcmd?: ", isVoltageCommandEnabled, fVoltageCommand, 1, "V"},
        {"   ALcmd?: ", isArcLengthCommandEnabled, fArcLengthCommand, 2, " "},
        {"   WScmd?: ", isWireSpeedCommandEnabled, fWireSpeedCommand, 1, "ipm"},
        {"   ACcmd?: ", isArcControlCommandEnabled, fArcControlCommand, 2, " "},
    };
    for (const auto& command : commands) {
        text += command.label + ConvertBoolToTF(command.given);
        // A command that is not given shows only its flag, so a value left in the member is not
        // mistaken for an active one. A given voltage of 24.5 adds " 24.5V".
        if (command.given) {
            text += " " + ConvertFloatToString(command.value, command.decimals) + command.unit;
        }
    }
    return text;
}
