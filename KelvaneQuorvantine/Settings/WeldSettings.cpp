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
    readSetting(object, kWeldIdKey, wWeldID);
#define QUORVANTINE_WELD_SETTINGS_READ_(type, name, defaultValue, key) readSetting(object, key, name);
    QUORVANTINE_WELD_SETTINGS_MEMBERS(QUORVANTINE_WELD_SETTINGS_READ_)
#undef QUORVANTINE_WELD_SETTINGS_READ_
    weldLimits.ReadFromJSON(object);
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
    text += " #: " + std::to_string(thePowerSupplySetting) + "\n";

    text += "    Vcmd?: " + ConvertBoolToTF(isVoltageCommandEnabled);
    if (isVoltageCommandEnabled) {
        text += " " + ConvertFloatToString(fVoltageCommand, 1) + "V";
    }
    text += "   ALcmd?: " + ConvertBoolToTF(isArcLengthCommandEnabled);
    if (isArcLengthCommandEnabled) {
        text += " " + ConvertFloatToString(fArcLengthCommand, 2) + " ";
    }
    text += "   WScmd?: " + ConvertBoolToTF(isWireSpeedCommandEnabled);
    if (isWireSpeedCommandEnabled) {
        text += " " + ConvertFloatToString(fWireSpeedCommand, 1) + "ipm";
    }
    text += "   ACcmd?: " + ConvertBoolToTF(isArcControlCommandEnabled);
    if (isArcControlCommandEnabled) {
        text += " " + ConvertFloatToString(fArcControlCommand, 2) + " ";
    }
    return text;
}
