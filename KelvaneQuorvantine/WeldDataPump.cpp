#include "KelvaneQuorvantine/WeldDataPump.h"

#include <cinttypes>
#include <cstdio>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"
#include "KelvaneQuorvantine/RtaWeldOutputs.h"
#include "KelvaneQuorvantine/WeldProcessing.h"
#include "KelvaneQuorvantine/spi/DataBuffer.h"
#include "ModuleWeldDataReceiver.h"

namespace {

constexpr uint16_t kLastPacketIndex = 0xFFFF;
constexpr std::chrono::microseconds kEndRecordPause{100};
constexpr std::chrono::microseconds kIdlePause{5000};
constexpr const char* kTimeoutText = "SPI Transfer ERROR - Time Out without __END_OF_WELD__ flag.";
constexpr const char* kSecondStartText = "SPI Transfer ?error? - First SPI occurs when spiTransferIsActive is true";

void logAndPrint(const char* text) {
    KLOG_ERROR(text);
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("%s\n", text);
    }
}

}  // namespace

bool DataBufferBlockSource::IsDataAvailable() { return mBuffer.IsDataAvailable(); }
const uint8_t* DataBufferBlockSource::GetNextReadBuffer() { return mBuffer.GetNextReadBuffer(); }
uint32_t DataBufferBlockSource::GetReadBufferDataLenth() { return mBuffer.GetReadBufferDataLenth(); }

WeldDataPump::WeldDataPump(Collaborators collaborators)
    : c(std::move(collaborators)), mStartMetricsPending(c.sourceInitialized), mLastPacketTime(c.monotonicNow()) {}

bool WeldDataPump::rtaEnabled() const {
    return c.rta != nullptr && c.configuration != nullptr && c.configuration->IsRTAInterfaceEnabled();
}

bool WeldDataPump::isSPDevice() const { return c.deviceStatus != nullptr && c.deviceStatus->IsSPDevice(); }

bool WeldDataPump::RunSpiSection(bool poweringDown) {
    if (!poweringDown && c.source->IsDataAvailable()) {
        if (takeBlock()) {
            whileTransferActive();
        }
        return true;
    }
    if (!mTransferActive && mEndMetricsPending) {
        if (endOfThisWeldAvailable()) {
            finishWeldOnEndRecord();
            return false;
        }
        idle(kEndRecordPause);
    } else {
        idle(mEndMetricsPending ? kEndRecordPause : kIdlePause);
    }
    if (mTransferActive) {
        whileTransferActive();
    }
    return false;
}

void WeldDataPump::idle(std::chrono::microseconds pause) {
    if (mIdleWork && mIdleWork()) {
        return;
    }
    c.sleep(pause);
}

// Returns true when the transfer goes on after this block.
bool WeldDataPump::takeBlock() {
    const uint8_t* block = c.source->GetNextReadBuffer();
    const int size = static_cast<int>(c.source->GetReadBufferDataLenth());
    if (size < 4) {
        // No packet index: weld processing logs the size, and the block says nothing more.
        c.processing->ReceiveAnSPIMessage(size, block, false);
        return mTransferActive;
    }
    const uint16_t index = Quorvantine::UnpackUint16(block + 2);
    // Packets 0 and 1 both open a weld: the step from 0 to 1 goes on with the same one, and only
    // a start packet after a later one (or after a finished or lost transfer) begins another.
    const bool sameWeldStart = index < 2 && mTransferActive && mLastIndex < 2;
    mLastIndex = index;
    if (index < 2) {
        ++mWeldCount;
        if (c.deviceStatus != nullptr) {
            c.deviceStatus->StartWeld();
        }
        std::printf("SPI (at weld start) -- num welds since startup: %" PRIu32 "\n", mWeldCount);
        std::printf("SPI (at weld start) -- packet index: %u\n", static_cast<unsigned>(index));
        std::printf("%s\n", c.monotonicNow().ToISO8601String().c_str());
        if (rtaEnabled()) {
            c.rta->WriteWeldStartToRTAModule();
        }
        if (mTransferActive) {
            logAndPrint(kSecondStartText);
        }
        // Each raw weld starts from nothing, even when the machine's start comes late; but the
        // machine's start may come between packets 0 and 1, and what it set up must stay.
        if (!sameWeldStart) {
            c.processing->ResetWeldAccumulation();
            mStartProcessed = false;
            mStartWeldCounter = 0;
        }
    }
    mLastPacketTime = c.monotonicNow();
    c.processing->ReceiveAnSPIMessage(size, block, false);
    if (rtaEnabled()) {
        c.rta->WriteWeldDataToRTAModule();
    }
    if (index == kLastPacketIndex) {
        if (c.deviceStatus != nullptr) {
            c.deviceStatus->EndWeld();
        }
        mTransferActive = false;
        mEndMetricsPending = true;
        mStartMetricsPending = true;
        return false;
    }
    mTransferActive = true;
    return true;
}

// Ends queue in the receiver, so an end left over from a weld whose raw data never came (the
// bridge stalled, or started in the middle of it) would close the next raw weld early and pair
// every later weld with the end before its own. An end of a start older than the one this weld
// took is dropped instead.
bool WeldDataPump::endOfThisWeldAvailable() {
    while (c.receiver->AreWeldEndMetricsAvailable()) {
        const size_t endWeld = c.receiver->GetEndWeldCounter();
        if (mStartWeldCounter == 0 || endWeld >= mStartWeldCounter) {
            return true;
        }
        KLOG_WARN("Weld end of machine weld {} dropped: raw weld {} started with machine weld {}", endWeld,
                  mWeldCount, mStartWeldCounter);
        c.receiver->ClearData();
    }
    return false;
}

void WeldDataPump::finishWeldOnEndRecord() {
    if (!isSPDevice()) {
        if (!mStartProcessed) {
            // The machine's start came after the weld's last packet: its settings still apply.
            c.processing->TakeWeldStartSettings();
        }
        c.processing->WMMWeldEndProcessing(false);
    }
    if (rtaEnabled()) {
        c.rta->WriteWeldEndMetricsToRTAModule();
    }
    c.receiver->ClearData();
    mEndMetricsPending = false;
    mStartMetricsPending = true;
    mStartProcessed = false;
    mStartWeldCounter = 0;
}

void WeldDataPump::whileTransferActive() {
    if (mStartMetricsPending && c.receiver->AreWeldStartMetricsAvailable()) {
        c.processing->WMMWeldStartProcessing();
        mStartMetricsPending = false;
        mStartProcessed = true;
        mStartWeldCounter = c.receiver->GetWeldCounter();
    }
    const Kelvane::DateTime now = c.monotonicNow();
    if (Kelvane::DateTime::GetDifferenceMilliseconds(now, mLastPacketTime) >= kPacketTimeoutMs) {
        c.processing->IncementSpiPacketDroppedCount();
        mLastPacketTime = now;
        logAndPrint(kTimeoutText);
        mEndMetricsPending = true;
        mTransferActive = !endOfThisWeldAvailable();
        if (!mTransferActive && c.deviceStatus != nullptr) {
            // The machine closed the weld: the status report must stop saying welding.
            c.deviceStatus->EndWeld();
        }
    }
}
