/*
 * Resets, copies, reads and writes the weld limits by expanding the one member list in the header,
 * each time with a different macro. A member added to that list is therefore handled by all four
 * methods without a change here. Reading starts from the defaults, so nothing from an earlier weld
 * survives a missing key.
 */
#include "KelvaneQuorvantine/Settings/WeldLimits.h"

#include "KelvaneQuorvantine/Settings/SettingsJsonValues.h"

using Quorvantine::detail::readSetting;
using Quorvantine::detail::writeSetting;

void WeldLimits::SetDefaults() {
#define QUORVANTINE_WELD_LIMITS_DEFAULT_(type, name, defaultValue, key) name = defaultValue;
    QUORVANTINE_WELD_LIMITS_MEMBERS(QUORVANTINE_WELD_LIMITS_DEFAULT_)
#undef QUORVANTINE_WELD_LIMITS_DEFAULT_
}

bool WeldLimits::CopyFrom(const WeldLimits* source) {
    if (source == nullptr) {
        return false;
    }
#define QUORVANTINE_WELD_LIMITS_COPY_(type, name, defaultValue, key) name = source->name;
    QUORVANTINE_WELD_LIMITS_MEMBERS(QUORVANTINE_WELD_LIMITS_COPY_)
#undef QUORVANTINE_WELD_LIMITS_COPY_
    return true;
}

bool WeldLimits::ReadFromJSON(cJSON* object) {
    if (object == nullptr) {
        return false;
    }
    SetDefaults();
// The member's type picks the overload, so a new type in the list needs its own readSetting and
// writeSetting.
#define QUORVANTINE_WELD_LIMITS_READ_(type, name, defaultValue, key) readSetting(object, key, name);
    QUORVANTINE_WELD_LIMITS_MEMBERS(QUORVANTINE_WELD_LIMITS_READ_)
#undef QUORVANTINE_WELD_LIMITS_READ_
    return true;
}

bool WeldLimits::WriteToJSON(cJSON* object) const {
    if (object == nullptr) {
        return false;
    }
#define QUORVANTINE_WELD_LIMITS_WRITE_(type, name, defaultValue, key) writeSetting(object, key, name);
    QUORVANTINE_WELD_LIMITS_MEMBERS(QUORVANTINE_WELD_LIMITS_WRITE_)
#undef QUORVANTINE_WELD_LIMITS_WRITE_
    return true;
}
