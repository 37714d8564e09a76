// The hub's actions on the part in production: part selection.
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"
#include "KelvaneQuorvantine/ModuleWrites.h"
#include "KelvaneQuorvantine/QuorvantineActions.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"
#include "KelvaneQuorvantine/Settings/SettingsRepository.h"

namespace Quorvantine {

bool QuorvantineActions::ActionSelectNewPartID(uint16_t partid) {
    PartSettings& current = mContext.currentPartSettings;
    const bool loaded = mContext.settingsRepository.LoadFromPartID(partid, &current);
    std::string line = "Action: Select new PartID:# " + std::to_string(partid);
    if (!loaded) {
        line += "  ERROR: Unable to load Part Settings.";
        KLOG_ERROR("{}", line);
        detail::printStatusLine(line);
        return false;
    }
    line += "  Part Settings Loaded successfully.";
    DeviceStatus& status = mContext.deviceStatus;
    status.SetlastSelectedPartId(partid, current.GetAccessLevel());
    status.RequestEnableOrDisableMemorySlotSelectionsOnVeskarUI(current.IsMemoryButtonsDisabled());
    const bool written =
        ModuleWrites(mContext).rta([&](RtaInterface& rta) { return rta.WritePartIdToRTAModule(partid & 0xFF); }).ok();
    detail::printStatusLine(line);
    return written;
}

}  // namespace Quorvantine
