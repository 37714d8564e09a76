/*
 * Joins the bridge's objects at start-up and later feeds the PC its uploads one step at a time.
 * WireBridgeContext has to run before the objects call one another; RunUploadStep then works from
 * the shared flags, pass by pass.
 */
#include "KelvaneQuorvantine/BridgeContext.h"

#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/ModuleInterfaces/ADAMInterface.h"
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/RtaInterface.h"
#include "KelvaneQuorvantine/PartTracking.h"
#include "KelvaneQuorvantine/QuorvantineActions.h"
#include "KelvaneQuorvantine/WeldProcessing.h"

namespace Quorvantine {

void RunUploadStep(BridgeContext& context) {
    MainLoopFlags& flags = context.flags;
    // While the identity has not come, the later uploads wait as well.
    if (flags.UploadDeviceIdentity) {
        // The identity must have arrived before an upload is tried; a false result keeps the flag,
        // so the next pass tries again.
        if (context.deviceStatus.IsDeviceIdentityReceived() &&
            context.deviceStatus.UpdateQuorvantineDeviceIdentity()) {
            flags.UploadDeviceIdentity = false;
        }
    } else if (flags.UploadWeldLibrary) {
        // False means unfinished: the flag stays and the memory slots wait. With all three flags
        // set, they start on the pass after the library is complete.
        if (context.deviceSlots.UpdateQuorvantineWeldLibrary()) {
            flags.UploadWeldLibrary = false;
        }
    } else if (flags.UploadAllMemorySlots) {
        if (context.deviceSlots.UpdateQuorvantineAllMemorySlots()) {
            flags.UploadAllMemorySlots = false;
        }
    }
}

void WireBridgeContext(BridgeContext& context, QuorvantineActions& actions) {
    // The setters take addresses, so the actions must live as long as the objects wired here.
    context.deviceStatus.SetAlarmResetActions(&actions);
    context.deviceStatus.SetPartTrackingView(&context.partTracking);
    context.deviceSlots.SetDeviceStatus(&context.deviceStatus);
    PartTracking& tracking = context.partTracking;
    tracking.SetDeviceStatus(&context.deviceStatus);
    tracking.SetDeviceSlots(&context.deviceSlots);
    tracking.SetBridgeActions(&actions);
    tracking.SetSelectedPartSettings(&context.currentPartSettings);
    WeldProcessing& welds = context.weldProcessing;
    welds.SetDeviceConfiguration(&context.deviceConfiguration);
    welds.SetDeviceSlots(&context.deviceSlots);
    welds.SetPartTracking(&tracking);
    welds.SetBridgeActions(&actions);
    // The casts give the list one common element type, as the two modules are different classes.
    for (ModuleInterface* module : {static_cast<ModuleInterface*>(&context.adamInterface),
                                    static_cast<ModuleInterface*>(&context.eipInterface)}) {
        module->SetDeviceConfiguration(&context.deviceConfiguration);
        module->SetBridgeActions(&actions);
    }
}

}  // namespace Quorvantine
