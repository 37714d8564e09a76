#include "KelvaneQuorvantine/WeldDataPump.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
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
constexpr uint32_t kNoMachineWeld = 0xFFFFFFFF;
constexpr uint64_t kNotLooked = ~uint64_t{0};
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
Kelvane::DateTime DataBufferBlockSource::GetReadBufferWallTime() {
    const int64_t ns = mBuffer.GetReadBufferWallTimeNs();
    return Kelvane::DateTime(Kelvane::Timespec64(ns / 1000000000LL, static_cast<int32_t>(ns % 1000000000LL)),
                             false);
}

WeldDataPump::WeldDataPump(Collaborators collaborators)
    : c(std::move(collaborators)),
      mStartMetricsPending(c.sourceInitialized),
      mLastPass(c.monotonicNow()),
      mQuietSince(mLastPass),
      mLastPacketTime(c.monotonicNow()) {
    mDropsAccounted = c.receiver->GetNumberOfWeldsDropped();
    const uint32_t oldest = c.receiver->GetOldestWeldSerial();
    mExpectedSerial = oldest != 0 ? oldest : c.receiver->GetNextWeldSerial();
    c.processing->SetMachineWeld(kNoMachineWeld);
}

bool WeldDataPump::rtaEnabled() const {
    return c.rta != nullptr && c.configuration != nullptr && c.configuration->IsRTAInterfaceEnabled();
}

bool WeldDataPump::isSPDevice() const { return c.deviceStatus != nullptr && c.deviceStatus->IsSPDevice(); }

bool WeldDataPump::holdingBlocksForTheEnd() {
    return !mTransferActive && mEndMetricsPending &&
           Kelvane::DateTime::GetDifferenceMilliseconds(c.monotonicNow(), mLastPacketTime) < kEndRecordWaitMs &&
           !endOfThisWeldAvailable();
}

bool WeldDataPump::RunSpiSection(bool poweringDown) {
    const Kelvane::DateTime now = c.monotonicNow();
    const int64_t gapMs = Kelvane::DateTime::GetDifferenceMilliseconds(now, mLastPass);
    mLastPass = now;
    if (gapMs > kPassGapMs) {
        mQuietSince = now;
        mQuietAfterAStandstill = true;
    }
    const bool blockWaiting = !poweringDown && c.source->IsDataAvailable();
    if (blockWaiting) {
        // Blocks held for the end of the weld before came when they came: the passes that held
        // them say nothing of a backlog.
        if (!mHeldBlocks) {
            const int64_t quietMs = Kelvane::DateTime::GetDifferenceMilliseconds(now, mQuietSince);
            mQuietLongEnoughBeforeBlock =
                quietMs >= (mQuietAfterAStandstill ? kQuietAfterAStandstillMs : kQuietBeforeALiveWeldMs);
        }
        mQuietSince = now;
        mQuietAfterAStandstill = false;
    }
    mHeldBlocks = blockWaiting && holdingBlocksForTheEnd();
    if (blockWaiting && !mHeldBlocks) {
        if (takeBlock()) {
            whileTransferActive(false);
        }
        return true;
    }
    if (!mTransferActive && mEndMetricsPending) {
        // Nothing that tells the end can change until a record comes.
        const uint64_t records = c.receiver->GetRecordCount();
        if (records != mRecordsLooked) {
            if (endOfThisWeldAvailable()) {
                finishWeldOnEndRecord();
                return false;
            }
            mRecordsLooked = records;
        }
        idle(true);
    } else {
        idle(mEndMetricsPending);
    }
    if (mTransferActive) {
        whileTransferActive(!poweringDown && c.source->IsDataAvailable());
    }
    return false;
}

void WeldDataPump::idle(bool awaitingRecord) {
    // Counted before the work, so that a record that comes meanwhile ends the wait at once.
    const uint64_t seen = c.receiver->GetRecordCount();
    if (mIdleWork && mIdleWork()) {
        return;
    }
    if (awaitingRecord && c.awaitRecord) {
        c.awaitRecord(seen, kIdlePause);
    } else {
        c.sleep(kIdlePause);
    }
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
    const Kelvane::DateTime stamp = c.source->GetReadBufferWallTime();
    const bool stamped = stamp.isSet();
    const Kelvane::DateTime blockTime = stamped ? stamp : c.wallNow ? c.wallNow() : Kelvane::DateTime();
    // Packets 0 and 1 both open a weld: the step from 0 to 1 goes on with the same one, and only
    // a start packet after a later one (or after a finished or lost transfer) begins another.
    const bool sameWeldStart = index < 2 && mTransferActive && mLastIndex < 2;
    mLastIndex = index;
    if (index < 2) {
        if (!sameWeldStart) {
            // Before anything of the new weld: the weld before it is finished or given up.
            beginRawWeld();
            mRawStamped = stamped;
            mRawFirstWall = blockTime;
        }
        ++mWeldCount;
        if (c.deviceStatus != nullptr) {
            c.deviceStatus->StartWeld();
        }
        std::printf("SPI (at weld start) -- num welds since startup: %" PRIu32 "\n", mWeldCount);
        std::printf("SPI (at weld start) -- packet index: %u\n", static_cast<unsigned>(index));
        // The time of day, as the PC's report has it (the monotonic clock would read as a day in 1970).
        std::printf("%s\n", (c.wallNow ? c.wallNow() : blockTime).ToISO8601String().c_str());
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
        }
    }
    mLastPacketTime = c.monotonicNow();
    mRawLastWall = blockTime;
    ++mRawPackets;
    if (mPairedSerial == 0 && !mRawGivenUp) {
        // Its own machine weld's trace goes with the packet, when it is already there.
        pairMachineWeld();
    }
    c.processing->ReceiveAnSPIMessage(size, block, false);
    if (rtaEnabled()) {
        c.rta->WriteWeldDataToRTAModule();
    }
    if (index == kLastPacketIndex) {
        if (c.deviceStatus != nullptr) {
            c.deviceStatus->EndWeld();
        }
        mRawEndedWithLastPacket = mRawWhole;
        mTransferActive = false;
        mEndMetricsPending = true;
        mRecordsLooked = kNotLooked;
        mStartMetricsPending = true;
        return false;
    }
    mTransferActive = true;
    return true;
}

void WeldDataPump::beginRawWeld() {
    if (mTransferActive) {
        // The carrier counts anew without having closed the weld: what the machine made of it
        // is still one weld, whose start this one keeps; its length says nothing.
        mRawWhole = false;
    } else {
        if (mEndMetricsPending) {
            // A bridge that fell behind takes the next weld's packets straight after the last
            // one's: the end that is there is processed first.
            if (endOfThisWeldAvailable()) {
                finishWeldOnEndRecord();
            } else if (mRawKeptPace) {
                // Steady running: a machine weld it took that started before its last packet is
                // its own, only its end is late; one that started after is the next weld's, given
                // back; with none, the module missed the whole weld (a lossy machine link). The raw
                // weld is reported with what is there rather than lost, and its own machine weld
                // goes with it, so that its end, when it comes, closes no later weld.
                if (mPairedSerial != 0 && !startedBeforeTheLastPacket(mPairedSerial)) {
                    mExpectedSerial = mPairedSerial;
                    pairWith(0);
                    c.processing->TakeMachineStartValues();
                }
                KLOG_WARN(
                    "Raw weld {} of {} packets has no end from the machine as the next weld begins (it took machine "
                    "weld {}); it is reported without the machine's end figures",
                    mWeldCount, mRawPackets, mPairedSerial);
                finishWeldOnEndRecord();
            } else {
                KLOG_WARN(
                    "Raw weld {} of {} packets has no end from the machine as the next weld begins (it took machine "
                    "weld {}, whose end gives {} s of arc); it is not reported",
                    mWeldCount, mRawPackets, mPairedSerial,
                    mPairedSerial != 0 ? c.receiver->GetArcDurationSeconds() : 0.0);
                // The machine weld it took stays: it may be the new raw weld's (this one had none),
                // which the new weld pairs afresh to tell.
                mEndMetricsPending = false;
            }
        }
        pairWith(0);
        mRawWhole = true;
        mRawGivenUp = false;
    }
    mStartMetricsPending = mPairedSerial == 0;
    mRawPackets = 0;
    mRawEndedWithLastPacket = false;
    mRawKeptPace = c.wallNow && mQuietLongEnoughBeforeBlock;
}

void WeldDataPump::pairWith(uint32_t serial) {
    mPairedSerial = serial;
    c.processing->SetMachineWeld(serial != 0 ? serial : kNoMachineWeld);
    if (serial != 0) {
        mExpectedSerial = serial + 1;
    }
}

bool WeldDataPump::owedToAnOverflow(uint32_t oldestSerial) {
    const uint32_t dropped = c.receiver->GetNumberOfWeldsDropped();
    if (oldestSerial <= mExpectedSerial || dropped <= mDropsAccounted || mRawKeptPace) {
        return false;
    }
    KLOG_WARN("Raw weld {} goes without a machine weld: the full queue dropped weld {} ({} dropped)",
              mWeldCount, mExpectedSerial, dropped);
    ++mExpectedSerial;
    ++mDropsAccounted;
    return true;
}

void WeldDataPump::dropOldestMachineWeld(const char* why) {
    const uint32_t serial = c.receiver->GetOldestWeldSerial();
    KLOG_WARN("Machine weld {} dropped ({}): raw weld {} is not its own", serial, why, mWeldCount);
    c.receiver->ClearData(serial);
    mExpectedSerial = std::max(mExpectedSerial, serial + 1);
}

bool WeldDataPump::pairMachineWeld() {
    // An open machine weld with a later one behind it lost its end (a module stopped mid-weld, or
    // a send that failed): no raw weld can be reported with it.
    auto endLost = [this] {
        return !c.receiver->AreWeldEndMetricsAvailable() && c.receiver->GetQueuedWelds() > 1;
    };
    if (mRawGivenUp) {
        return false;
    }
    bool rePairing = false;
    if (mPairedSerial != 0) {
        if (c.receiver->GetOldestWeldSerial() != mPairedSerial) {
            // Gone only when the receiver's queue overflowed: this raw weld stays unreported, and
            // that drop is accounted for.
            ++mDropsAccounted;
            mRawGivenUp = true;
            return false;
        }
        if (!endLost()) {
            return true;
        }
        dropOldestMachineWeld("its end never came");
        pairWith(0);
        rePairing = true;
    }
    for (;;) {
        const uint32_t serial = c.receiver->GetOldestWeldSerial();
        if (serial == 0) {
            return false;
        }
        if (owedToAnOverflow(serial)) {
            mRawGivenUp = true;
            return false;
        }
        if (!c.receiver->AreWeldStartMetricsAvailable()) {
            dropOldestMachineWeld("its start never came");
            continue;
        }
        if (endLost()) {
            dropOldestMachineWeld("its end never came");
            continue;
        }
        const Kelvane::DateTime start = c.receiver->GetStartTime();
        const bool startKnown = start.isSet();
        if ((c.wallNow || mRawStamped) && startKnown) {
            if (Kelvane::DateTime::GetDifferenceMilliseconds(start, mRawLastWall) > kStartAfterLastPacketMs) {
                return false;  // a later weld's
            }
            // A stamp is when the bridge read the block: after a stall it comes late, and only
            // a weld taken as it came shows when it began.
            if (mRawKeptPace &&
                Kelvane::DateTime::GetDifferenceMilliseconds(mRawFirstWall, start) > kStartBeforeFirstPacketMs) {
                dropOldestMachineWeld("it started well before this raw weld");
                continue;
            }
        }
        pairWith(serial);
        if (rePairing && mStartProcessed) {
            // The start values the weld was given were the dropped weld's.
            c.processing->TakeMachineStartValues();
        }
        return true;
    }
}

bool WeldDataPump::startedBeforeTheLastPacket(uint32_t serial) const {
    const Kelvane::DateTime start = c.receiver->GetWeld(serial).start.startTime;
    const bool startKnown = start.isSet();
    return !startKnown || Kelvane::DateTime::GetDifferenceMilliseconds(start, mRawLastWall) <= 0;
}

bool WeldDataPump::arcTimeMatches(double machineSeconds) const {
    if (machineSeconds <= 0 || !mRawEndedWithLastPacket) {
        return true;  // nothing to compare
    }
    // The carrier adds the configured tenths before and after the arc; the machine's own
    // figure may be off by a few tenths of either end.
    double slackS = 0.3 + 0.1 * machineSeconds;
    if (c.configuration != nullptr) {
        slackS += (c.configuration->GetpreWeldDataTenthSeconds() + c.configuration->GetpostWeldDataTenthSeconds()) / 10.0;
    }
    return std::fabs(mRawPackets / 10.0 - machineSeconds) <= slackS;
}

bool WeldDataPump::endOfThisWeldAvailable() {
    if (!pairMachineWeld() || !c.receiver->AreWeldEndMetricsAvailable()) {
        return false;
    }
    if (arcTimeMatches(c.receiver->GetArcDurationSeconds())) {
        return true;
    }
    if (mRawKeptPace &&
        (c.receiver->GetQueuedWelds() == 1 || !c.receiver->GetWeld(mPairedSerial + 1).hasEnd)) {
        // Steady running: the one machine weld there is this raw weld's, whatever its figures
        // (one that started since, still open, is the next raw weld's).
        return true;
    }
    // Another weld's end. When the machine weld after it has this raw weld's length, the one held
    // lost its raw data; otherwise this raw weld may have no machine weld (the one held is the
    // next raw weld's), or the next records have not come yet: it waits, until the next raw weld
    // gives it up.
    const double next = c.receiver->GetNextArcDurationSeconds();
    if (next > 0 && arcTimeMatches(next)) {
        dropOldestMachineWeld("its arc time is not this raw weld's");
        pairWith(c.receiver->GetOldestWeldSerial());
        // The start values this weld was given were the dropped weld's.
        c.processing->TakeMachineStartValues();
        return true;
    }
    return false;
}

void WeldDataPump::finishWeldOnEndRecord() {
    mRecordsLooked = kNotLooked;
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
    // Only the weld reported: had a full queue dropped it meanwhile, the next one is not taken unread.
    if (mPairedSerial != 0) {
        c.receiver->ClearData(mPairedSerial);
    }
    mEndMetricsPending = false;
    mStartMetricsPending = true;
    mStartProcessed = false;
    pairWith(0);
}

void WeldDataPump::whileTransferActive(bool packetWaiting) {
    if (mStartMetricsPending && pairMachineWeld()) {
        c.processing->WMMWeldStartProcessing();
        mStartMetricsPending = false;
        mStartProcessed = true;
    }
    const Kelvane::DateTime now = c.monotonicNow();
    // A packet waiting came while this thread was held off the processor (a pass's pause can
    // outlast the time-out on a loaded machine): the carrier was not silent, and timed out here
    // its weld would be closed on the machine's end record without its last packets.
    if (!packetWaiting && Kelvane::DateTime::GetDifferenceMilliseconds(now, mLastPacketTime) >= kPacketTimeoutMs) {
        c.processing->IncementSpiPacketDroppedCount();
        mLastPacketTime = now;
        logAndPrint(kTimeoutText);
        mEndMetricsPending = true;
        mRecordsLooked = kNotLooked;
        mTransferActive = !endOfThisWeldAvailable();
        if (!mTransferActive && c.deviceStatus != nullptr) {
            // The machine closed the weld: the status report must stop saying welding.
            c.deviceStatus->EndWeld();
        }
    }
}
