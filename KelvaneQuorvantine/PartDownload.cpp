#include "KelvaneQuorvantine/PartDownload.h"

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"
#include "KelvaneQuorvantine/Settings/SettingsRepository.h"

namespace Quorvantine {

namespace {

void completePart(BridgeContext& context) {
    PartSettings& received = context.receivePartSettings;
    PartSettings& current = context.currentPartSettings;
    // A part announced without welds is stored as its file reads back, with the one default
    // weld, so that part tracking sees the same part now and after a restart.
    received.AddDefaultWeldWhenEmpty();
    context.settingsRepository.AddOrUpdate(&received);
    if (current.IsUnInitialized()) {
        detail::printStatusLine(
            "Initializing Current Part Settings with the first valid Part Settings received via download.");
        current.CopyFrom(&received);
    }
    if (current.GetPartID() == received.GetPartID()) {
        detail::printStatusLine("Re-Loading Current Part Settings with Part Settings received via download.");
        current.CopyFrom(&received);
    }
    context.flags.SmartPartDownloadInProgress = false;
    context.deviceStatus.RequestEnableOrDisableMemorySlotSelectionsOnVeskarUI(
        current.IsMemoryButtonsDisabled());
}

}  // namespace

bool ReceivePartConfiguration(BridgeContext& context, const uint8_t* pBYTE, int length) {
    PartSettings& received = context.receivePartSettings;
    if (!received.ReceivePartConfigMessage(pBYTE, length)) {
        return false;
    }
    context.flags.SmartPartDownloadInProgress = true;
    if (received.GetNumberOfWeldsToReceive() <= received.GetNumberOfWeldsReceivedSoFar()) {
        detail::printStatusLine("Saving 0 Weld Part (" + std::to_string(received.GetPartID()) +
                                ") to the Settings Repository.");
        completePart(context);
    }
    return true;
}

bool ReceiveWeldConfiguration(BridgeContext& context, const uint8_t* pBYTE, int length) {
    // Outside a download a weld would be added to the part last stored (and the part saved
    // again with it), or, before any part, stored as a part 0 of its own.
    if (!context.flags.SmartPartDownloadInProgress) {
        KLOG_ERROR("ERROR - weld configuration received while no part download is in progress; length= {}",
                   length);
        return false;
    }
    PartSettings& received = context.receivePartSettings;
    if (!received.ReceiveWeldConfigMessage(pBYTE, length)) {
        return false;
    }
    if (received.IsPartDownloadReadyToSave()) {
        detail::printStatusLine("Saving Part (" + std::to_string(received.GetPartID()) +
                                ") to the Settings Repository.");
        completePart(context);
    }
    return true;
}

}  // namespace Quorvantine
