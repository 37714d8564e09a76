/*
 * Hands weld processing's device-status calls straight to the wrapped DeviceStatus and broadcasts
 * its PC messages over the link.
 */
#include "KelvaneQuorvantine/WeldProcessingSeams.h"

#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"

bool DeviceStatusWelds::IsSPDevice() const { return mStatus.IsSPDevice(); }
bool DeviceStatusWelds::IsIgnoreWeldsOn() const { return mStatus.IsIgnoreWeldsOn(); }
void DeviceStatusWelds::SetCurrentWeldID(uint16_t weldId) { mStatus.SetCurrentWeldID(weldId); }
bool DeviceStatusWelds::IsLastWeldAMatch(uint16_t weldId) const { return mStatus.IsLastWeldAMatch(weldId); }
void DeviceStatusWelds::StartWeld() { mStatus.StartWeld(); }
void DeviceStatusWelds::EndWeld() { mStatus.EndWeld(); }

// The link is tested first, so the connection is looked up only once a link is set.
bool PcLinkReportSink::CanSend() const { return mLink != nullptr && IsQuorvantineConnected(); }

void PcLinkReportSink::Send(Quorvantine::QuorvantineMessage& message) {
    // Without a link the message is dropped.
    if (mLink != nullptr) {
        mLink->Broadcast_NewFormatMessage(&message);
    }
}
